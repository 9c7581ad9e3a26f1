// Tail records, the FCBs filled from a command line, and the reading of this
// program's command line from its program segment prefix.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dos/command_line.h"
#include "platform/services.h"

namespace {

constexpr char CR = 13;

std::string record_text(const uint8_t* record) {
    return std::string(reinterpret_cast<const char*>(record), size_t(record[0]) + 2);
}

TEST(TailRecord, BuildsCountTextAndCarriageReturn) {
    struct Case {
        std::string text;
        bool built;
    };
    const Case cases[] = {
        {"", true},
        {" A: x.dat", true},
        {std::string(126, 'x'), true},   // exact fit
        {std::string(127, 'x'), false},  // off by one
        {" a\rb", false},                // a carriage return would end it early
    };
    for (const Case& c : cases) {
        uint8_t record[dos::TAIL_RECORD_SIZE + 1];
        std::memset(record, 0xEE, sizeof record);
        const bool built = dos::build_tail_record(c.text.data(), uint16_t(c.text.size()), record);
        EXPECT_EQ(built, c.built) << c.text;
        EXPECT_EQ(record[dos::TAIL_RECORD_SIZE], 0xEE) << c.text;
        if (c.built) {
            EXPECT_EQ(record_text(record), char(c.text.size()) + c.text + CR);
        } else {
            EXPECT_EQ(record[0], 0xEE) << c.text;  // untouched
        }
    }
}

TEST(TailRecord, SealsAnArgumentTextWhereItStands) {
    struct Case {
        std::string arguments;  // as the script leaves them, NUL behind
        uint8_t count;
        std::string sealed;
    };
    const Case cases[] = {
        {" \r", 0, "\r\r"},
        {" A: \r", 3, " A:\r\r"},
        {"  B:\\X\\  \r", 7, "  B:\\X\\\r\r\r"},  // leading blanks stay
        {" A:", 3, " A:"},                        // a NUL ends it too
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        char buffer[1 + 128] = {};
        buffer[0] = char(0xEE);
        std::memcpy(buffer + 1, c.arguments.data(), c.arguments.size());
        EXPECT_EQ(dos::seal_tail_in_place(buffer + 1, 127), c.count) << c.arguments;
        EXPECT_EQ(uint8_t(buffer[0]), c.count) << c.arguments;
        EXPECT_EQ(std::string(buffer + 1), c.sealed) << c.arguments;
    }
}

TEST(TailRecord, SealCountsNoFurtherThanItsLimit) {
    char buffer[1 + 8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(dos::seal_tail_in_place(buffer + 1, 5), 5);
    EXPECT_EQ(buffer[0], 5);
}

std::string fcb_text(const uint8_t* fcb) {
    return std::to_string(fcb[0]) + ":" + std::string(fcb + 1, fcb + 12);
}

// Every FCB case, for every caller: the run time's launcher and dosrun break
// only at blanks, the command interpreter at tabs too.
struct FcbCase {
    const char* name;
    const char* arguments;
    dos::ArgumentBreak breaks;
    const char* fcb1;  // "drive:name and extension"
    const char* fcb2;
};

// A failure names the row, not its bytes.
void PrintTo(const FcbCase& c, std::ostream* out) {
    *out << c.name;
}

class Fcbs : public testing::TestWithParam<FcbCase> {};

TEST_P(Fcbs, FillFromTheFirstTwoArguments) {
    const FcbCase& c = GetParam();
    uint8_t fcb1[dos::FCB_SIZE];
    uint8_t fcb2[dos::FCB_SIZE];
    std::memset(fcb1, 0xEE, sizeof fcb1);
    std::memset(fcb2, 0xEE, sizeof fcb2);
    dos::fill_fcbs(c.arguments, c.breaks, fcb1, fcb2);
    EXPECT_EQ(fcb_text(fcb1), c.fcb1);
    EXPECT_EQ(fcb_text(fcb2), c.fcb2);
    for (size_t i = 12; i < dos::FCB_SIZE; ++i) {
        EXPECT_EQ(fcb1[i], 0) << i;
        EXPECT_EQ(fcb2[i], 0) << i;
    }
}

constexpr dos::ArgumentBreak BLANK = dos::ArgumentBreak::BLANK;
constexpr dos::ArgumentBreak BLANK_OR_TAB = dos::ArgumentBreak::BLANK_OR_TAB;

INSTANTIATE_TEST_SUITE_P(
    Cases, Fcbs,
    testing::Values(
        FcbCase{"nothing", "\r", BLANK, "0:           ", "0:           "},
        FcbCase{"blank_only", " \r", BLANK, "0:           ", "0:           "},
        FcbCase{"drive_only", " A: \r", BLANK, "1:           ", "0:           "},
        FcbCase{"lower_drive", " c:x\r", BLANK, "3:X          ", "0:           "},
        FcbCase{"cut_to_8_3", " longername.text b:x.d\r", BLANK, "0:LONGERNATEX", "2:X       D  "},
        FcbCase{"cut_to_8_3_again", " abcdefghij.klmn\r", BLANK, "0:ABCDEFGHKLM", "0:           "},
        FcbCase{"two_arguments", " one.txt b:two\r", BLANK, "0:ONE     TXT", "2:TWO        "},
        FcbCase{"third_only_in_tail", " one two three\r", BLANK, "0:ONE        ", "0:TWO        "},
        FcbCase{"second_full_stop_stored", " a.b.c\r", BLANK, "0:A       B.C", "0:           "},
        FcbCase{"punctuation_in_the_extension", " *.?x,;=/\r", BLANK, "0:*       ?X,",
                "0:           "},
        FcbCase{"wildcards_and_punctuation", " *.? x,y;z=\r", BLANK, "0:*       ?  ",
                "0:X,Y;Z=     "},
        FcbCase{"path_taken_as_name", " c:\\grades\\x.dbf\r", BLANK, "3:\\GRADES\\DBF",
                "0:           "},
        FcbCase{"leading_blanks", "    name\r", BLANK, "0:NAME       ", "0:           "},
        FcbCase{"ends_at_nul", " one two", BLANK, "0:ONE        ", "0:TWO        "},
        FcbCase{"high_bytes_not_folded", " \x81x\r", BLANK, "0:\x81X         ", "0:           "},
        // The tab: a name byte for the run time, a break for the interpreter.
        FcbCase{"tab_is_a_name_byte", "\tone\ttwo", BLANK, "0:\tONE\tTWO   ", "0:           "},
        FcbCase{"tab_breaks", "\tone\ttwo", BLANK_OR_TAB, "0:ONE        ", "0:TWO        "},
        FcbCase{"tab_breaks_between_drives", " a:\tb:", BLANK_OR_TAB,
                "1:           ", "2:           "}),
    [](const auto& info) { return std::string(info.param.name); });

// The PSP's tail as DOS leaves it, then what the program reads of it.
class CommandLine : public testing::Test {
  protected:
    void put_tail(uint8_t count, const std::string& bytes) {
        const uint16_t psp = services::program_segment();
        services::far_write_byte(psp, dos::PSP_TAIL, count);
        for (uint16_t i = 0; i < dos::PSP_TAIL_AREA; ++i) {
            const uint8_t byte = i < bytes.size() ? uint8_t(bytes[i]) : uint8_t('#');
            services::far_write_byte(psp, uint16_t(dos::PSP_TAIL + 1 + i), byte);
        }
    }
    std::string read(uint16_t capacity) {
        std::string out(capacity + 1, '\xEE');
        const uint16_t length = dos::read_command_line(out.data(), capacity);
        EXPECT_EQ(out[capacity], '\xEE');  // nothing past the capacity
        EXPECT_EQ(out[length], '\0');
        return out.substr(0, length);
    }
};

TEST_F(CommandLine, ReadsUpToTheCarriageReturn) {
    put_tail(4, " B:\\\r");
    EXPECT_EQ(read(128), " B:\\");
    put_tail(9, " A:\rjunk");  // a count that runs past the carriage return
    EXPECT_EQ(read(128), " A:");
    put_tail(0, "\r");
    EXPECT_EQ(read(128), "");
}

TEST_F(CommandLine, ReadsNoMoreThanTheCountTheAreaOrTheCapacity) {
    put_tail(3, " A:B:");
    EXPECT_EQ(read(128), " A:");
    put_tail(255, std::string(127, 'x'));  // a count no PSP can hold
    EXPECT_EQ(read(200), std::string(127, 'x'));
    put_tail(128, std::string(127, 'x'));  // one more than the area behind the count
    EXPECT_EQ(read(200), std::string(127, 'x'));
    put_tail(10, " 123456789\r");
    EXPECT_EQ(read(6), " 1234");
    EXPECT_EQ(read(1), "");
    std::string untouched = "z";
    EXPECT_EQ(dos::read_command_line(untouched.data(), 0), 0);
    EXPECT_EQ(untouched, "z");
}

}  // namespace
