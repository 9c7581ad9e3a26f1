// The environment block read through the far accessors: variables, the
// PATH walk and the program's own path behind the block. Each test lays its
// block out byte by byte in a segment of the host platform's memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/environment.h"
#include "platform/services.h"

namespace {

// A segment of conventional memory no test machine uses.
constexpr uint16_t SEGMENT = 0x3000;

class Environment : public testing::Test {
  protected:
    // Writes the bytes at offset 0 and zeros behind them up to the limit.
    void lay_out(const std::string& bytes) {
        for (uint32_t i = 0; i < dos::ENVIRONMENT_LIMIT + 16u; ++i) {
            services::far_write_byte(SEGMENT, uint16_t(i),
                                     i < bytes.size() ? uint8_t(bytes[i]) : 0);
        }
    }
    // Entries "NAME=VALUE", each with its NUL, then the empty entry.
    void entries(const std::vector<std::string>& texts) {
        std::string bytes;
        for (const std::string& text : texts) {
            bytes += text;
            bytes.push_back('\0');
        }
        bytes.push_back('\0');
        lay_out(bytes);
    }
    std::string text_at(uint16_t offset) {
        std::string text;
        while (services::far_read_byte(SEGMENT, offset) != 0) {
            text.push_back(char(services::far_read_byte(SEGMENT, offset++)));
        }
        return text;
    }
};

TEST_F(Environment, FindsVariablesInEitherCase) {
    entries({"COMSPEC=Z:\\COMMAND.COM", "PATHX=1", "PATH=C:\\DOS", "lower=v", "EMPTY="});
    struct Case {
        const char* name;
        bool found;
        const char* value;
    };
    const Case cases[] = {
        {"PATH", true, "C:\\DOS"}, {"path", true, "C:\\DOS"},
        {"LOWER", true, "v"},      {"ComSpec", true, "Z:\\COMMAND.COM"},
        {"EMPTY", true, ""},       {"PAT", false, ""},
        {"PATHXY", false, ""},     {"", false, ""},
    };
    for (const Case& c : cases) {
        const dos::VariableValue value = dos::find_variable(SEGMENT, c.name);
        EXPECT_EQ(value.found, c.found) << c.name;
        EXPECT_EQ(text_at(value.offset), c.value) << c.name;
    }
}

TEST_F(Environment, NotFoundGivesTheBlocksEnd) {
    entries({"A=1", "B=2"});
    const dos::VariableValue value = dos::find_variable(SEGMENT, "C");
    EXPECT_FALSE(value.found);
    EXPECT_EQ(value.offset, 8);  // "A=1\0B=2\0" and the empty entry
    entries({});
    EXPECT_EQ(dos::find_variable(SEGMENT, "PATH").offset, 0);
}

TEST_F(Environment, ABlockWithoutAnEndIsReadNoFurtherThanItsLimit) {
    std::string endless(dos::ENVIRONMENT_LIMIT + 16u, 'x');
    lay_out(endless);
    const dos::VariableValue value = dos::find_variable(SEGMENT, "PATH");
    EXPECT_FALSE(value.found);
    EXPECT_EQ(value.offset, 0);
    EXPECT_FALSE(dos::has_path_entry(SEGMENT, dos::ENVIRONMENT_LIMIT));
}

TEST_F(Environment, ANameThatReachesTheLimitIsNotFound) {
    // The name's last byte is the block's last within the limit; its "="
    // would lie beyond.
    const std::string name(dos::ENVIRONMENT_LIMIT, 'A');
    lay_out(name + "=v");
    const dos::VariableValue value = dos::find_variable(SEGMENT, name.c_str());
    EXPECT_FALSE(value.found);
    EXPECT_EQ(value.offset, 0);
    // One byte shorter, it is there.
    lay_out(name.substr(1) + "=v");
    EXPECT_TRUE(dos::find_variable(SEGMENT, name.c_str() + 1).found);
}

// Every entry of a PATH value, as the walk gives it.
std::vector<std::string> walk(uint16_t offset, uint16_t capacity) {
    std::vector<std::string> walked;
    char directory[128];
    while (dos::has_path_entry(SEGMENT, offset)) {
        const dos::PathEntry entry = dos::next_path_entry(SEGMENT, offset, directory, capacity);
        walked.push_back(entry.fits ? std::string(directory, entry.length) : "(too long)");
        EXPECT_TRUE(!entry.fits || directory[entry.length] == 0);
    }
    return walked;
}

TEST_F(Environment, WalksThePathEntryByEntry) {
    struct Case {
        const char* value;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"C:\\ONE;D:\\TWO\\", {"C:\\ONE", "D:\\TWO\\"}},
        {"", {}},
        {";C:\\", {"", "C:\\"}},  // an empty entry comes back empty
        {"C:\\;;D:\\", {"C:\\", "", "D:\\"}},
        {"C:\\;", {"C:\\"}},                      // a final semicolon ends the walk
        {"A:\\LONGER;B:", {"(too long)", "B:"}},  // cut short, then the next one
    };
    for (const Case& c : cases) {
        entries({std::string("PATH=") + c.value});
        EXPECT_EQ(walk(5, 8), c.entries) << c.value;
    }
}

TEST_F(Environment, AnEntryFillsItsBufferExactly) {
    entries({"PATH=ABCDEFG;ABCDEFGH"});
    EXPECT_EQ(walk(5, 8), (std::vector<std::string>{"ABCDEFG", "(too long)"}));
}

TEST_F(Environment, FindsTheProgramsOwnPathBehindTheBlock) {
    struct Case {
        const char* name;
        std::string bytes;
        uint16_t capacity;
        const char* path;  // nullptr: not found
    };
    const Case cases[] = {
        {"behind_entries", std::string("A=1\0\0\1\0C:\\GRADE1.COM\0", 21), 64, "C:\\GRADE1.COM"},
        {"empty_block", std::string("\0\1\0A:\\X.COM\0", 12), 64, "A:\\X.COM"},
        {"word_of_two", std::string("\0\2\0A:\\X.COM\0", 12), 64, "A:\\X.COM"},
        {"word_of_zero", std::string("\0\0\0A:\\X.COM\0", 12), 64, nullptr},
        {"empty_path", std::string("\0\1\0\0", 4), 64, nullptr},
        {"exact_fit", std::string("\0\1\0A:\\X.COM\0", 12), 9, "A:\\X.COM"},
        {"off_by_one", std::string("\0\1\0A:\\X.COM\0", 12), 8, nullptr},
    };
    for (const Case& c : cases) {
        lay_out(c.bytes);
        char out[64];
        const bool found = dos::read_program_path(SEGMENT, out, c.capacity);
        EXPECT_EQ(found, c.path != nullptr) << c.name;
        if (found && c.path != nullptr) {
            EXPECT_STREQ(out, c.path) << c.name;
        }
    }
}

TEST_F(Environment, NoProgramPathBehindABlockWithoutAnEnd) {
    lay_out(std::string(dos::ENVIRONMENT_LIMIT + 16u, 'x'));
    char out[64];
    EXPECT_FALSE(dos::read_program_path(SEGMENT, out, sizeof out));
}

}  // namespace
