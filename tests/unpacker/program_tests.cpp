// The unpacker as a program of the virtual DOS, run through dosrun on a disk
// that mkdisk built: where it writes, the dates it sets, what it shows, and
// what it leaves when something is wrong.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "tests/harness/build_tree.h"
#include "tests/harness/program_run.h"
#include "tests/harness/settings.h"
#include "tests/harness/setup.h"
#include "tests/unpacker/tool_support.h"
#include "tools/mkdisk/zip_writer.h"

using namespace unpacker_test;

namespace {

const std::string MKDISK = KIT_MKDISK;
const std::string UNPACKER = KIT_UNPACKER;

struct Outcome {
    int exit_code;
    std::vector<std::string> screen;  // the rows of the last screen snapshot
};

// A disk built from a small application, and the drives to unpack onto.
class UnpackerProgram : public ::testing::Test {
  protected:
    TempDir dir{"unpacker_program"};
    std::time_t stamp = local_time(1992, 3, 14, 15, 9, 26);
    struct File {
        const char* name;  // as stored on DOS
        Bytes data;
    };
    std::vector<File> startup = {{"EMPTY.TXT", {}},
                                 {"MT.EXE", mixed_bytes(150000, 1)},
                                 {"NAMES.DBF", text_bytes(5000, 2)},
                                 {"STATUS.DBF", text_bytes(700, 3)}};

    void SetUp() override {
        // The build makes both: one missing fails the test.
        ASSERT_TRUE(fs::exists(harness::dosrun_path()))
            << harness::dosrun_path() << " is not built";
        ASSERT_TRUE(fs::exists(UNPACKER)) << UNPACKER << " is not built";
        for (const char* sub : {"app/startup", "app/control", "disk", "c/GRADES", "b"}) {
            fs::create_directories(dir.path / sub);
        }
        for (const File& file : startup) {
            std::string host_name = file.name;
            if (host_name == "STATUS.DBF") {
                host_name = "status.dbf";  // lands in upper case all the same
            }
            write_bytes(dir.path / "app/startup" / host_name, file.data);
            set_mtime(dir.path / "app/startup" / host_name, stamp);
        }
        write_bytes(dir.path / "app/control/MT1.OVL", random_bytes(900, 4));
        write_bytes(dir.path / "app/CONFIG.SYS", {'F'});
        write_bytes(dir.path / "app/MT.DOC", text_bytes(3000, 5));
        CommandResult made = run_command(
            {MKDISK, "--unpacker", UNPACKER, "--startup", (dir.path / "app/startup").string(),
             "--control", (dir.path / "app/control").string(), "--config",
             (dir.path / "app/CONFIG.SYS").string(), "--doc", (dir.path / "app/MT.DOC").string(),
             "--out", (dir.path / "disk").string()});
        ASSERT_EQ(made.exit_code, 0) << made.err;
    }

    // Runs arguments[0] through dosrun on A: (the disk), B: and C:, with the
    // rest as its command line.
    Outcome unpack(const std::vector<std::string>& arguments, const std::string& cwd = "") {
        harness::RunOptions options;
        options.cwd = cwd;
        options.arguments.assign(arguments.begin() + 1, arguments.end());
        const harness::Outcome result = harness::run_program(drives(), arguments[0], options);
        EXPECT_FALSE(result.screens.empty()) << result.errors;
        return {result.status, result.last().rows};
    }

    harness::DriveMap drives() const {
        return {{'A', dir.path / "disk"}, {'B', dir.path / "b"}, {'C', dir.path / "c"}};
    }

    int screen_lines_with(const Outcome& run, const std::string& text) {
        return static_cast<int>(
            std::count_if(run.screen.begin(), run.screen.end(), [&](const std::string& line) {
                return line.find(text) != std::string::npos;
            }));
    }

    // Every member of the startup set in a host directory, with its date.
    void expect_startup_in(const fs::path& where) {
        for (const File& file : startup) {
            SCOPED_TRACE(file.name);
            ASSERT_TRUE(fs::exists(where / file.name));
            EXPECT_TRUE(read_bytes(where / file.name) == file.data);
            EXPECT_EQ(mtime_of(where / file.name), stamp);
        }
    }

    void expect_no_files_in(const fs::path& where) { EXPECT_TRUE(fs::is_empty(where)) << where; }

    static std::vector<std::string> names_in(const fs::path& where) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(where)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // A copy of GRADE1.COM on the disk with one byte changed in a member's data.
    void damage_member(const char* name, uint32_t offset_in_data) {
        MemoryArchive archive{read_bytes(dir.path / "disk/GRADE1.COM")};
        unpacker::ZipArchive zip;
        ASSERT_EQ(unpacker::zip_open(zip, archive.file()), unpacker::ZIP_OK);
        unpacker::ZipEntry entry;
        while (unpacker::zip_next_entry(zip, entry) == unpacker::ZIP_OK) {
            if (std::strcmp(entry.name, name) == 0) {
                ASSERT_LT(offset_in_data, entry.compressed_size);
                archive.bytes[entry.data_offset + offset_in_data] ^= 0x20;
                write_bytes(dir.path / "disk/GRADE1.COM", archive.bytes);
                return;
            }
        }
        FAIL() << name << " is not in GRADE1.COM";
    }
};

TEST_F(UnpackerProgram, IntoADirectoryEndingInABackslash) {
    Outcome run = unpack({"A:GRADE1", "C:\\GRADES\\"});
    EXPECT_EQ(run.exit_code, 0);
    expect_startup_in(dir.path / "c/GRADES");
    // One line per member, in the archive's order, below what was there.
    EXPECT_EQ(run.screen[0], "  Extracting: EMPTY.TXT");
    EXPECT_EQ(run.screen[1], "  Inflating:  MT.EXE        100%");
    EXPECT_EQ(run.screen[2], "  Inflating:  NAMES.DBF");
    EXPECT_EQ(run.screen[3], "  Inflating:  STATUS.DBF");
}

// The member data comes from DOS in pieces of 32 KiB (at least 16 KiB, or
// what is left of the file), not in the decoder's 4 KiB; what the pieces
// hold is handed over from there. Seen through strace: each DOS read of the
// virtual DOS is one pread64 of the archive.
TEST_F(UnpackerProgram, ReadsItsArchiveInLargePieces) {
    if (run_command({"strace", "-V"}).exit_code != 0) {
        MISSING_SETUP("strace is not installed");
    }
    if (KIT_SANITIZED) {
        // The leak check cannot run under ptrace, and would report that.
        GTEST_SKIP() << "not with the sanitizers: strace traces the programs";
    }
    const fs::path log = dir.path / "reads.log";
    CommandResult result = run_command(
        {"strace", "-f", "-y", "-e", "trace=pread64", "-o", log.string(),
         harness::dosrun_path().string(), "--drive", "A=" + (dir.path / "disk").string(), "--drive",
         "C=" + (dir.path / "c").string(), "--", "A:GRADE1", "C:\\"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    expect_startup_in(dir.path / "c");
    const Bytes text = read_bytes(log);
    const uintmax_t archive_size = fs::file_size(dir.path / "disk/GRADE1.COM");
    uintmax_t large_bytes = 0;
    int large_reads = 0;
    int small_reads = 0;
    for (const std::string& line : lines_of(std::string(text.begin(), text.end()))) {
        if (line.find("GRADE1.COM>") == std::string::npos) {
            continue;
        }
        // ... COUNT, OFFSET) = READ
        const size_t close = line.rfind(") = ");
        const size_t offset_at = line.rfind(", ", close);
        const size_t count_at = line.rfind(", ", offset_at - 1);
        ASSERT_TRUE(close != std::string::npos && offset_at != std::string::npos &&
                    count_at != std::string::npos)
            << line;
        const uintmax_t count = std::stoull(line.substr(count_at + 2, offset_at - count_at - 2));
        const uintmax_t offset = std::stoull(line.substr(offset_at + 2, close - offset_at - 2));
        if (count < 1024) {
            ++small_reads;  // headers
            continue;
        }
        ++large_reads;
        large_bytes += count;
        EXPECT_TRUE(count >= 16384 || offset + count == archive_size) << line;
    }
    // MT.EXE alone packs to far more than 32 KiB, so the pieces are used.
    EXPECT_GE(large_reads, 2);
    EXPECT_LE(large_reads, static_cast<int>(archive_size / 16384) + 2);
    EXPECT_GT(small_reads, 0);
    EXPECT_LE(large_bytes, archive_size + 4 * 4096);
}

TEST_F(UnpackerProgram, IntoADrive) {
    Outcome run = unpack({"A:GRADE1", "B:"});
    EXPECT_EQ(run.exit_code, 0);
    expect_startup_in(dir.path / "b");
}

TEST_F(UnpackerProgram, IntoTheCurrentDirectory) {
    Outcome run = unpack({"A:GRADE1"}, "C:\\GRADES");
    EXPECT_EQ(run.exit_code, 0);
    expect_startup_in(dir.path / "c/GRADES");
    expect_no_files_in(dir.path / "b");
}

TEST_F(UnpackerProgram, IntoTheRootOfTheCurrentDrive) {
    Outcome run = unpack({"A:GRADE1", "\\"}, "C:\\GRADES");
    EXPECT_EQ(run.exit_code, 0);
    expect_startup_in(dir.path / "c");
    expect_no_files_in(dir.path / "c/GRADES");
}

TEST_F(UnpackerProgram, TheDocumentProgramTakesTheSameDestinations) {
    Outcome run = unpack({"A:MTDOC", "C:\\GRADES\\"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(read_bytes(dir.path / "c/GRADES/MT.DOC") == read_bytes(dir.path / "app/MT.DOC"));
}

TEST_F(UnpackerProgram, ADamagedMemberLeavesNoPartialFile) {
    damage_member("NAMES.DBF", 40);
    Outcome run = unpack({"A:GRADE1", "C:\\GRADES\\"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_FALSE(fs::exists(dir.path / "c/GRADES/NAMES.DBF"));
    EXPECT_FALSE(fs::exists(dir.path / "c/GRADES/STATUS.DBF"));  // it stops there
    EXPECT_TRUE(fs::exists(dir.path / "c/GRADES/MT.EXE"));       // whole and checked
    EXPECT_EQ(screen_lines_with(run, "NAMES.DBF: damaged archive ("), 1);
    EXPECT_EQ(screen_lines_with(run, "damaged"), 1);
    EXPECT_FALSE(fs::exists(dir.path / "c/GRADES/UNPACK.$$$"));
}

TEST_F(UnpackerProgram, ALargeDamagedMemberIsRemovedHalfway) {
    damage_member("MT.EXE", 40000);
    Outcome run = unpack({"A:GRADE1", "C:\\GRADES\\"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_FALSE(fs::exists(dir.path / "c/GRADES/MT.EXE"));
    EXPECT_EQ(screen_lines_with(run, "MT.EXE: damaged archive ("), 1);
}

TEST_F(UnpackerProgram, ATruncatedArchiveWritesNothing) {
    Bytes program = read_bytes(dir.path / "disk/GRADE1.COM");
    program.resize(program.size() - 100);
    write_bytes(dir.path / "disk/GRADE1.COM", program);
    Outcome run = unpack({"A:GRADE1", "C:\\GRADES\\"});
    EXPECT_EQ(run.exit_code, 1);
    expect_no_files_in(dir.path / "c/GRADES");
    EXPECT_EQ(screen_lines_with(run, "GRADE1.COM: damaged archive (no archive directory found)"),
              1);
}

TEST_F(UnpackerProgram, ARefusedNameWritesNothing) {
    // mkdisk refuses such names, so this archive is written directly.
    std::vector<mkdisk::ZipMember> members(2);
    members[0].name = "GOOD.TXT";
    members[0].data = text_bytes(100, 6);
    members[1].name = "..\\EVIL.BAT";
    members[1].data = text_bytes(100, 7);
    write_bytes(dir.path / "disk/BAD.COM", mkdisk::build_zip(read_bytes(UNPACKER), members));
    fs::permissions(dir.path / "disk/BAD.COM", fs::perms(0755));
    Outcome run = unpack({"A:BAD", "C:\\GRADES\\"});
    EXPECT_EQ(run.exit_code, 4);
    expect_no_files_in(dir.path / "c/GRADES");
    EXPECT_FALSE(fs::exists(dir.path / "c/EVIL.BAT"));
    EXPECT_FALSE(fs::exists(dir.path / "c/GRADES/GOOD.TXT"));
    EXPECT_EQ(screen_lines_with(run, "..\\EVIL.BAT: refused (not a plain 8.3 file name)"), 1);
}

TEST_F(UnpackerProgram, BadDestinationsAreRefused) {
    for (const char* destination : {"A::", "C:\\GRADES", "GRADES", "C:\\GR*\\", "CC:\\"}) {
        SCOPED_TRACE(destination);
        Outcome run = unpack({"A:GRADE1", destination});
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(screen_lines_with(run, std::string("Bad destination: ") + destination), 1);
        expect_no_files_in(dir.path / "c/GRADES");
    }
}

// Two members of one name, also in different case, would be one file: the
// archive is refused before anything is written. The twin comes right after
// its name, or after a name that sorts before it, once the names before it
// were in order and once not.
TEST_F(UnpackerProgram, TwoMembersOfOneNameAreRefused) {
    const std::vector<std::vector<std::string>> arrangements = {
        {"GOOD.TXT", "TWIN.TXT", "LATE.TXT"},
        {"TWIN.TXT", "GOOD.TXT", "LATE.TXT"},
        {"ABLE.TXT", "TWIN.TXT", "GOOD.TXT", "HALF.TXT", "LATE.TXT"},
    };
    for (const std::vector<std::string>& names : arrangements) {
        SCOPED_TRACE(names[1] + " then " + names[2]);
        std::vector<mkdisk::ZipMember> members(names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            members[i].name = names[i];
            members[i].data = text_bytes(100, 8);
        }
        // The writer refuses such an archive, so its last name is changed after.
        Bytes bytes = mkdisk::build_zip(read_bytes(UNPACKER), members);
        const std::string from = "LATE.TXT";
        const std::string to = "twin.txt";
        for (size_t at = 0; at + from.size() <= bytes.size(); ++at) {
            if (std::equal(from.begin(), from.end(), bytes.begin() + long(at))) {
                std::copy(to.begin(), to.end(), bytes.begin() + long(at));
            }
        }
        write_bytes(dir.path / "disk/TWINS.COM", bytes);
        fs::permissions(dir.path / "disk/TWINS.COM", fs::perms(0755));
        Outcome run = unpack({"A:TWINS", "C:\\GRADES\\"});
        EXPECT_EQ(run.exit_code, 4);
        expect_no_files_in(dir.path / "c/GRADES");
        EXPECT_EQ(screen_lines_with(run, "twin.txt: refused (a second member of that name)"), 1);
    }
}

// An archive that is whole but of a kind the unpacker does not take is named
// for what it is.
TEST_F(UnpackerProgram, UnsupportedArchivesAreNamedAsSuch) {
    const Bytes clean = read_bytes(dir.path / "disk/GRADE1.COM");
    const size_t end = clean.size() - 22;
    const uint32_t directory = uint32_t(clean[end + 16]) | uint32_t(clean[end + 17]) << 8 |
                               uint32_t(clean[end + 18]) << 16 | uint32_t(clean[end + 19]) << 24;
    const struct {
        const char* name;
        size_t offset;
        size_t width;
        const char* shown;
    } cases[] = {
        {"several_disks", end + 4, 1,
         "GRADE1.COM: unsupported archive (spread over several disks)"},
        {"zip64_count", end + 10, 2, "GRADE1.COM: unsupported archive (ZIP64 format)"},
        {"zip64_member_size", directory + 24, 4, "EMPTY.TXT: unsupported archive (ZIP64 format)"},
        {"method", directory + 10, 1,
         "EMPTY.TXT: unsupported archive (unsupported packing method)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = clean;
        for (size_t i = 0; i < c.width; ++i) {
            bytes[c.offset + i] = 0xFF;
        }
        write_bytes(dir.path / "disk/GRADE1.COM", bytes);
        Outcome run = unpack({"A:GRADE1", "C:\\GRADES\\"});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(screen_lines_with(run, c.shown), 1);
        EXPECT_EQ(screen_lines_with(run, "damaged"), 0);
        expect_no_files_in(dir.path / "c/GRADES");
    }
}

// An older file of a member's name is replaced by renaming, never deleted
// first, also when the host spells it in other case. Afterwards DOS sees the
// new file, and nothing of the old ones or of the unpacker's own is left.
// An older file whose member fails stays as it was.
TEST_F(UnpackerProgram, OlderFilesGiveWayToTheNewOnes) {
    write_bytes(dir.path / "c/GRADES/MT.EXE", {'o', 'l', 'd'});
    write_bytes(dir.path / "c/GRADES/Names.Dbf", {'o', 'l', 'd'});
    Outcome run = unpack({"A:GRADE1", "C:\\GRADES\\"});
    EXPECT_EQ(run.exit_code, 0);
    expect_startup_in(dir.path / "c/GRADES");
    EXPECT_EQ(names_in(dir.path / "c/GRADES"),
              (std::vector<std::string>{"EMPTY.TXT", "MT.EXE", "NAMES.DBF", "STATUS.DBF"}));

    // The member before the one that fails keeps its new file.
    write_bytes(dir.path / "c/GRADES/MT.EXE", {'o', 'l', 'd'});
    write_bytes(dir.path / "c/GRADES/NAMES.DBF", {'o', 'l', 'd'});
    damage_member("NAMES.DBF", 40);
    run = unpack({"A:GRADE1", "C:\\GRADES\\"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(read_bytes(dir.path / "c/GRADES/MT.EXE") == startup[1].data);
    EXPECT_TRUE(read_bytes(dir.path / "c/GRADES/NAMES.DBF") == Bytes({'o', 'l', 'd'}));
    EXPECT_FALSE(fs::exists(dir.path / "c/GRADES/UNPACK.$$$"));
}

// MT.EXE and mt.exe on the host are one name to DOS, and the second shows
// once the first has gone aside: the member is not written over either,
// the run stops, and both files are kept (the one set aside waits, listed,
// in UNPACK.$$$, which a later run then refuses to clear).
TEST_F(UnpackerProgram, ATwinOfAnotherSpellingIsNeverDeleted) {
    write_bytes(dir.path / "c/GRADES/MT.EXE", {'o', 'l', 'd'});
    write_bytes(dir.path / "c/GRADES/mt.exe", {'o', 'l', 'd', 'e', 'r'});
    for (const char* message : {"MT.EXE: cannot replace the older file (",
                                "UNPACK.$$$: holds an older file that cannot go back"}) {
        SCOPED_TRACE(message);
        Outcome run = unpack({"A:GRADE1", "C:\\GRADES\\"});
        EXPECT_EQ(run.exit_code, 3);
        EXPECT_EQ(screen_lines_with(run, message), 1);
        std::multiset<std::string> kept;
        for (const fs::path& at : {dir.path / "c/GRADES", dir.path / "c/GRADES/UNPACK.$$$"}) {
            for (const char* name : {"MT.EXE", "mt.exe"}) {
                if (fs::exists(at / name)) {
                    const Bytes bytes = read_bytes(at / name);
                    kept.insert(std::string(bytes.begin(), bytes.end()));
                }
            }
        }
        EXPECT_EQ(kept, (std::multiset<std::string>{"old", "older"}));
    }
}

// What a run cut short left in UNPACK.$$$ is settled through the kit's
// mark, as its records say: an older file moved aside goes back (over the
// new file, if that had taken the name), unless a record says the new file
// had it for good; the part of a member goes. Here the next run unpacks
// MTDOC, which has no member of that name.
TEST_F(UnpackerProgram, ALeftoverIsSettledAsItsMarkSays) {
    const struct {
        const char* name;
        bool new_file_named;  // killed after the member took its name
        bool let_go;          // and after the record that the older file goes
        const char* expected;
    } cases[] = {
        {"killed_before_the_name", false, false, "older"},
        {"killed_after_the_name", true, false, "older"},
        {"killed_after_the_record", true, true, "newer"},
    };
    const fs::path grades = dir.path / "c/GRADES";
    const fs::path work = grades / "UNPACK.$$$";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(grades);
        fs::create_directories(work);
        std::string mark = "KIT WORK FILES\r\n";
        for (const std::string& record :
             {std::string("NUNPACK.$$$"), std::string("AMT.EXE"), std::string("GMT.EXE")}) {
            if (record[0] == 'G' && !c.let_go) {
                break;
            }
            mark += record + std::string(14 - record.size(), '\0') + "\r\n";
        }
        write_bytes(work / "MARK.$$$", Bytes(mark.begin(), mark.end()));
        write_bytes(work / "UNPACK.$$$", random_bytes(5000, 9));
        write_bytes(work / "MT.EXE", {'o', 'l', 'd', 'e', 'r'});
        if (c.new_file_named) {
            write_bytes(grades / "MT.EXE", {'n', 'e', 'w', 'e', 'r'});
        }
        Outcome run = unpack({"A:MTDOC", "C:\\GRADES\\"});
        EXPECT_EQ(run.exit_code, 0) << ::testing::PrintToString(run.screen);
        const Bytes kept = read_bytes(grades / "MT.EXE");
        EXPECT_EQ(std::string(kept.begin(), kept.end()), c.expected);
        EXPECT_EQ(names_in(grades), (std::vector<std::string>{"MT.DOC", "MT.EXE"}));
    }
}

// Without the kit's mark, UNPACK.$$$ is somebody else's; with a mark that
// another run holds, that run is under way. Either way the run is refused
// before it writes anything, and nothing in the directory is touched.
TEST_F(UnpackerProgram, AWorkDirectoryNotToBeHadIsLeftAlone) {
    const fs::path work = dir.path / "c/GRADES/UNPACK.$$$";
    fs::create_directories(work);
    write_bytes(work / "QWERTYUI", random_bytes(5000, 9));
    Outcome refused = unpack({"A:GRADE1", "C:\\GRADES\\"});
    EXPECT_EQ(refused.exit_code, 3);
    EXPECT_EQ(screen_lines_with(refused, "UNPACK.$$$: in the way (not made by the unpacker)"), 1);
    EXPECT_TRUE(read_bytes(work / "QWERTYUI") == random_bytes(5000, 9));
    EXPECT_FALSE(fs::exists(dir.path / "c/GRADES/MT.EXE"));

    const std::string mark = "KIT WORK FILES\r\n";
    write_bytes(work / "MARK.$$$", Bytes(mark.begin(), mark.end()));
    const int held = ::open((work / "MARK.$$$").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    refused = unpack({"A:GRADE1", "C:\\GRADES\\"});
    ::close(held);
    EXPECT_EQ(refused.exit_code, 3);
    EXPECT_EQ(screen_lines_with(refused,
                                "UNPACK.$$$: another unpacking into this directory is under way"),
              1);
    EXPECT_EQ(names_in(work), (std::vector<std::string>{"MARK.$$$", "QWERTYUI"}));
    EXPECT_EQ(names_in(dir.path / "c/GRADES"), (std::vector<std::string>{"UNPACK.$$$"}));
}

// An installation's EARLIER.$$$ in the destination: its mark held by a
// run under way refuses an unpacking that did not inherit it, before it
// writes anything; a leftover whose mark nobody holds stops nothing. Either
// way EARLIER.$$$ is left as it was.
TEST_F(UnpackerProgram, AnInstallationUnderWayRefusesAnUnpackingNotItsOwn) {
    const fs::path grades = dir.path / "c/GRADES";
    const fs::path earlier = grades / "EARLIER.$$$";
    const std::string mark = "KIT WORK FILES\r\n";
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "a leftover");
        fs::remove_all(grades);
        fs::create_directories(earlier);
        write_bytes(earlier / "MARK.$$$", Bytes(mark.begin(), mark.end()));
        write_bytes(earlier / "MT.EXE", {'o', 'l', 'd'});
        const int hold = ::open((earlier / "MARK.$$$").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(hold, 0);
        if (held) {
            ASSERT_EQ(::flock(hold, LOCK_EX | LOCK_NB), 0);
        }
        const Outcome run = unpack({"A:GRADE1", "C:\\GRADES\\"});
        ::close(hold);
        if (held) {
            EXPECT_EQ(run.exit_code, 3);
            EXPECT_EQ(screen_lines_with(
                          run, "EARLIER.$$$: an installation into this directory is under way"),
                      1)
                << ::testing::PrintToString(run.screen);
            EXPECT_EQ(names_in(grades), (std::vector<std::string>{"EARLIER.$$$"}));
        } else {
            EXPECT_EQ(run.exit_code, 0) << ::testing::PrintToString(run.screen);
            EXPECT_TRUE(fs::exists(grades / "MT.EXE"));
        }
        EXPECT_EQ(names_in(earlier), (std::vector<std::string>{"MARK.$$$", "MT.EXE"}));
        EXPECT_TRUE(read_bytes(earlier / "MARK.$$$") == Bytes(mark.begin(), mark.end()));
    }
}

// Two runs into one directory at once, each of its own archive, started 0
// to 20 ms apart: never both in it at a time. Each run either unpacks every
// member of its own with exactly its bytes, or, finding the other under
// way, says so and writes nothing; nothing of either is left. Runs that met
// must have been refused at least once. KIT_PAIR_RUNS pairs (10 when
// unset); one line "unpacker pairs: M of N met, W with a wrong outcome".
TEST_F(UnpackerProgram, TwoRunsIntoOneDirectoryNeverShareIt) {
    std::map<std::string, std::map<std::string, Bytes>> members_of;
    for (const char* program : {"ONE", "TWO"}) {
        std::vector<mkdisk::ZipMember> members(4);
        for (size_t i = 0; i < members.size(); ++i) {
            members[i].name = std::string(program) + char('1' + i) + ".DAT";
            members[i].data = mixed_bytes(1 << 20, uint32_t(program[1] * 10 + i));
            members_of[program][members[i].name] = members[i].data;
        }
        const fs::path file = dir.path / "disk" / (std::string(program) + ".COM");
        write_bytes(file, mkdisk::build_zip(read_bytes(UNPACKER), members));
        fs::permissions(file, fs::perms(0755));
    }
    const int pairs = harness::positive_setting("KIT_PAIR_RUNS", 10);
    int met = 0;
    int wrong = 0;
    for (int pair = 0; pair < pairs; ++pair) {
        const fs::path grades = dir.path / "c/GRADES";
        fs::remove_all(grades);
        fs::create_directories(grades);
        const harness::DriveMap disk_and_c = {{'A', dir.path / "disk"}, {'C', dir.path / "c"}};
        harness::RunOptions options;
        options.arguments = {"C:\\GRADES\\"};
        std::vector<std::unique_ptr<harness::ProgramRun>> runs;
        for (const char* program : {"A:ONE", "A:TWO"}) {
            runs.push_back(std::make_unique<harness::ProgramRun>(disk_and_c, program, options));
            ::usleep(useconds_t(pair * 20000 / std::max(1, pairs - 1)));
        }
        bool all_well = true;
        bool refused = false;
        for (size_t i = 0; i < runs.size(); ++i) {
            const harness::Outcome outcome = runs[i]->wait();
            const bool unpacked = outcome.status == 0;
            const bool under_way =
                outcome.status == 3 &&
                outcome.last().contains(
                    "UNPACK.$$$: another unpacking into this directory is under way");
            refused = refused || under_way;
            if (!unpacked && !under_way) {
                std::printf("pair %d, run %zu: status %d\n%s\n", pair, i + 1, outcome.status,
                            outcome.last().text().c_str());
            }
            all_well = all_well && (unpacked || under_way);
            for (const auto& [name, data] : members_of[i == 0 ? "ONE" : "TWO"]) {
                const bool there = fs::exists(grades / name);
                all_well =
                    all_well && there == unpacked && (!there || read_bytes(grades / name) == data);
            }
        }
        all_well = all_well && !fs::exists(grades / "UNPACK.$$$");
        if (!all_well) {
            for (const auto& entry : fs::recursive_directory_iterator(grades)) {
                std::printf("pair %d left %s\n", pair, entry.path().string().c_str());
            }
        }
        met += refused ? 1 : 0;
        wrong += all_well ? 0 : 1;
    }
    std::printf("unpacker pairs: %d of %d met, %d with a wrong outcome\n", met, pairs, wrong);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(met, 0) << "no pair met: the runs never overlapped";
}

// A destination so deep that UNPACK.$$$ would be past DOS's longest
// directory path: the members are written in the destination itself and take
// their names when whole; with nowhere to move an older file aside, an
// older file is never written over, and the run stops at it.
TEST_F(UnpackerProgram, TooDeepForAWorkDirectoryTheMembersStillComeWhole) {
    const std::string deep = "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF";
    const fs::path there = dir.path / "c" / deep;
    fs::create_directories(there);
    const std::string destination =
        "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\";
    ASSERT_GT(destination.size() + std::strlen("UNPACK.$$$"), 64u);  // past DOS's longest
    Outcome run = unpack({"A:GRADE1", destination});
    EXPECT_EQ(run.exit_code, 0) << ::testing::PrintToString(run.screen);
    expect_startup_in(there);
    EXPECT_EQ(names_in(there),
              (std::vector<std::string>{"EMPTY.TXT", "MT.EXE", "NAMES.DBF", "STATUS.DBF"}));

    run = unpack({"A:GRADE1", destination});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(screen_lines_with(run, "EMPTY.TXT: cannot give the file its name ("), 1);
    expect_startup_in(there);
    EXPECT_EQ(names_in(there),
              (std::vector<std::string>{"EMPTY.TXT", "MT.EXE", "NAMES.DBF", "STATUS.DBF"}));
}

TEST_F(UnpackerProgram, AMissingDirectoryIsAWriteFailure) {
    Outcome run = unpack({"A:GRADE1", "C:\\NOWHERE\\"});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(screen_lines_with(run, "EMPTY.TXT: cannot create C:\\NOWHERE\\EMPTY.TXT"), 1);
    EXPECT_FALSE(fs::exists(dir.path / "c/NOWHERE"));
}

}  // namespace
