#include "tools/exepack/exe_pack.h"
#include "tools/exepack/lz_pack.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The packed format read as the 8086 depacker reads it; false for data that
// runs out, or a match reaching before the output's start.
bool unpack(const Bytes& packed, size_t at, Bytes& out) {
    auto byte = [&](uint8_t& value) {
        if (at >= packed.size()) {
            return false;
        }
        value = packed[at++];
        return true;
    };
    auto count = [&](uint32_t nibble, uint32_t& value) {
        value = nibble;
        uint8_t more = 255;
        while (nibble == 15 && more == 255) {
            if (!byte(more)) {
                return false;
            }
            value += more;
        }
        return true;
    };
    out.clear();
    for (;;) {
        uint8_t token, low, high;
        uint32_t literals, length;
        if (!byte(token) || !count(token >> 4, literals)) {
            return false;
        }
        for (uint32_t i = 0; i < literals; ++i) {
            uint8_t literal;
            if (!byte(literal)) {
                return false;
            }
            out.push_back(literal);
        }
        if (!byte(low) || !byte(high)) {
            return false;
        }
        const uint32_t distance = low | high << 8;
        if (distance == 0) {
            return true;
        }
        if (!count(token & 15, length) || distance > out.size()) {
            return false;
        }
        for (uint32_t i = 0; i < length + exepack::MIN_MATCH; ++i) {
            out.push_back(out[out.size() - distance]);
        }
    }
}

Bytes random_bytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    return bytes;
}

Bytes read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint16_t word_at(const Bytes& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

struct RoundTripCase {
    const char* name;
    Bytes data;
};

Bytes text_like() {
    std::string text;
    for (int i = 0; i < 400; ++i) {
        text += "Grade " + std::to_string(i % 13) + " for pupil " + std::to_string(i * 7 % 101) +
                "\r\n";
    }
    return Bytes(text.begin(), text.end());
}

Bytes mixed() {
    Bytes bytes = random_bytes(300, 1);  // a literal run past a count's first further byte
    bytes.insert(bytes.end(), 5000, 0);  // a match that overlaps itself, distance 1
    const Bytes again(bytes.begin(), bytes.begin() + 290);
    bytes.insert(bytes.end(), again.begin(), again.end());  // a long match far back
    bytes.push_back(7);
    return bytes;
}

void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, UnpacksToWhatWasPacked) {
    const Bytes& data = GetParam().data;
    const Bytes packed = exepack::lz_pack(data);
    Bytes out;
    ASSERT_TRUE(unpack(packed, 0, out));
    EXPECT_EQ(out, data);
}

std::vector<RoundTripCase> round_trip_cases() {
    Bytes counts = random_bytes(15, 3);  // a literal count of 15: one further byte, 0
    counts.insert(counts.end(), 19, 9);  // a match of 18: length nibble 15, byte 0
    const Bytes tail = random_bytes(270, 4);
    counts.insert(counts.end(), tail.begin(), tail.end());
    return {
        {"empty", {}},
        {"one_byte", {42}},
        {"two_bytes", {1, 1}},
        {"random", random_bytes(20000, 2)},
        {"zeros_longest", Bytes(exepack::LARGEST_INPUT, 0)},
        {"text", text_like()},
        {"mixed", mixed()},
        {"counts_at_15_18_and_270", counts},
    };
}

INSTANTIATE_TEST_SUITE_P(Inputs, RoundTrip, ::testing::ValuesIn(round_trip_cases()),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                             return info.param.name;
                         });

TEST(LzPack, RefusesMoreThanOneSegment) {
    const Bytes too_large(exepack::LARGEST_INPUT + 1, 0);
    EXPECT_THROW(exepack::lz_pack(too_large), std::length_error);
}

TEST(LzPack, PacksTheUnpackerSmallerThanItIs) {
    const Bytes exe = read_file(KIT_LINKED_UNPACKER);
    ASSERT_GT(exe.size(), 32u);
    const Bytes image(exe.begin() + 32, exe.end());
    const Bytes packed = exepack::lz_pack(image);
    EXPECT_LT(packed.size(), image.size() * 4 / 5);
    Bytes out;
    ASSERT_TRUE(unpack(packed, 0, out));
    EXPECT_EQ(out, image);
}

// A one-segment .EXE as the kit links them: a 32-byte header, the image, and
// memory for data and stack up to SP.
Bytes small_exe(const Bytes& image, uint16_t extra_paragraphs, uint16_t entry) {
    Bytes exe(32, 0);
    const uint32_t file_bytes = 32 + static_cast<uint32_t>(image.size());
    auto put = [&](size_t at, uint32_t value) {
        exe[at] = static_cast<uint8_t>(value);
        exe[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    exe[0] = 'M';
    exe[1] = 'Z';
    put(2, file_bytes % 512);
    put(4, (file_bytes + 511) / 512);
    put(8, 2);
    put(10, extra_paragraphs);
    put(12, extra_paragraphs);
    put(16, static_cast<uint32_t>(image.size()) + extra_paragraphs * 16u);
    put(20, entry);
    put(24, 0x1C);
    exe.insert(exe.end(), image.begin(), image.end());
    return exe;
}

TEST(PackExe, HeaderLoadsTheDepackerWhichFindsRoomAboveTheImage) {
    const Bytes image = text_like();  // 16-byte multiple below
    Bytes padded(image.begin(), image.begin() + (image.size() & ~size_t{15}));
    const uint16_t extra = 0x800;  // 32 KiB of data and stack
    const Bytes exe = small_exe(padded, extra, 0x123);
    const Bytes depacker = read_file(KIT_DEPACKER);
    const exepack::PackedExe result = exepack::pack_exe(exe, depacker);
    ASSERT_EQ(result.error, "");
    ASSERT_TRUE(result.packed);
    const Bytes& file = result.file;
    ASSERT_LT(file.size(), exe.size());

    const uint32_t loaded = word_at(file, 2) == 0
                                ? word_at(file, 4) * 512u
                                : (word_at(file, 4) - 1) * 512u + word_at(file, 2);
    EXPECT_EQ(loaded, file.size());
    const uint32_t moved = static_cast<uint32_t>(file.size()) - 32;
    EXPECT_EQ(moved % 16, 0u);
    const uint32_t memory = padded.size() + extra * 16u;
    EXPECT_EQ(word_at(file, 10), (memory - moved) / 16);
    EXPECT_EQ(word_at(file, 12), word_at(file, 10));
    EXPECT_EQ(word_at(file, 16), memory);  // SP: the same top
    EXPECT_EQ(word_at(file, 20), 0);       // IP: the depacker
    EXPECT_EQ(word_at(file, 14), 0);
    EXPECT_EQ(word_at(file, 22), 0);

    // The depacker's words: what to move, where to, and where to go after.
    EXPECT_EQ(word_at(file, 32 + exepack::DEPACKER_MOVE_WORDS) * 2u, moved);
    const uint32_t moved_to = word_at(file, 32 + exepack::DEPACKER_MOVE_PARAGRAPHS) * 16u;
    EXPECT_GE(moved_to, padded.size());
    EXPECT_LE(moved_to + moved + exepack::DEPACKER_STACK, memory);
    EXPECT_EQ(word_at(file, 32 + exepack::DEPACKER_ENTRY_OFFSET), 0x123);
    EXPECT_TRUE(std::equal(depacker.begin() + exepack::DEPACKER_ENTRY_OFFSET + 2, depacker.end(),
                           file.begin() + 32 + exepack::DEPACKER_ENTRY_OFFSET + 2));

    Bytes out;
    ASSERT_TRUE(unpack(file, 32 + depacker.size(), out));
    EXPECT_EQ(out, padded);
}

TEST(PackExe, LeavesAProgramAsItIsWhenPackingGainsNothingOrHasNoRoom) {
    const Bytes depacker = read_file(KIT_DEPACKER);
    struct Case {
        const char* name;
        Bytes exe;
    };
    const Case cases[] = {
        {"incompressible", small_exe(random_bytes(4096, 5), 0x100, 0)},
        // Zeros pack to almost nothing, but the memory ends at the image.
        {"no room above the image", small_exe(Bytes(4096, 0), 0, 0)},
    };
    for (const Case& c : cases) {
        const exepack::PackedExe result = exepack::pack_exe(c.exe, depacker);
        EXPECT_EQ(result.error, "") << c.name;
        EXPECT_FALSE(result.packed) << c.name;
        EXPECT_EQ(result.file, c.exe) << c.name;
    }
}

TEST(PackExe, RefusesWhatItCannotPack) {
    const Bytes depacker = read_file(KIT_DEPACKER);
    const Bytes good = small_exe(Bytes(4096, 0), 0x100, 0);
    auto with = [&](size_t at, uint8_t value) {
        Bytes exe = good;
        exe[at] = value;
        return exe;
    };
    struct Case {
        const char* name;
        Bytes exe;
    };
    const Case cases[] = {
        {"no signature", with(0, 'X')},
        {"relocations", with(6, 1)},
        {"a larger header", with(8, 4)},
        {"a stack segment of its own", with(14, 1)},
        {"a maximum allocation of its own", with(12, 0xFF)},
        {"SP below the top", with(16, 0x10)},
        {"a truncated file", Bytes(good.begin(), good.end() - 1)},
        {"too short", Bytes(good.begin(), good.begin() + 20)},
    };
    for (const Case& c : cases) {
        EXPECT_NE(exepack::pack_exe(c.exe, depacker).error, "") << c.name;
    }
    EXPECT_NE(exepack::pack_exe(good, Bytes(4, 0)).error, "");
}

// Images whose header passes the layout's first checks but that no depacker
// can unpack: each gives an error, none an exception.
TEST(PackExe, RefusesHostileImagesWithAnError) {
    const Bytes depacker = read_file(KIT_DEPACKER);
    auto sp = [](Bytes exe, uint16_t value) {
        exe[16] = static_cast<uint8_t>(value);
        exe[17] = static_cast<uint8_t>(value >> 8);
        return exe;
    };
    struct Case {
        const char* name;
        Bytes exe;
    };
    const Case cases[] = {
        // SP 0 stands for the top of a full segment, which the image fills.
        {"a full segment of zeros", sp(small_exe(Bytes(65536, 0), 0, 0), 0)},
        {"a full segment of noise", sp(small_exe(random_bytes(65536, 9), 0, 0), 0)},
        {"a segment and a paragraph", small_exe(Bytes(65552, 0), 0, 0)},
        {"an image not ending on a paragraph", small_exe(Bytes(4095, 0), 0x100, 0)},
    };
    for (const Case& c : cases) {
        exepack::PackedExe result;
        EXPECT_NO_THROW(result = exepack::pack_exe(c.exe, depacker)) << c.name;
        EXPECT_NE(result.error, "") << c.name;
        EXPECT_FALSE(result.packed) << c.name;
    }
}

// The tool on the full-segment image: a line that says why, status 1.
TEST(ExepackTool, SaysWhyItRefusesAFullSegment) {
    const std::string folder = ::testing::TempDir() + "exepack_tool";
    std::filesystem::create_directories(folder);
    const std::string program = folder + "/FULL.EXE", packed = folder + "/PACKED.EXE";
    const Bytes exe = small_exe(Bytes(65536, 0), 0, 0);
    std::ofstream(program, std::ios::binary)
        .write(reinterpret_cast<const char*>(exe.data()), static_cast<std::streamsize>(exe.size()));
    const std::string command =
        std::string(KIT_EXEPACK) + " " + KIT_DEPACKER + " " + program + " " + packed + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        said += buffer;
    }
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_EQ(WEXITSTATUS(status), 1) << said;
    EXPECT_NE(said.find("FULL.EXE: an image larger than the depacker can unpack"),
              std::string::npos)
        << said;
    EXPECT_FALSE(std::filesystem::exists(packed));
}

}  // namespace
