// move_files, clear_away_dir and remove_dir: files moved aside and back
// between directories of a drive, and a directory cleared away; and
// keep_row_above_cursor, which keeps what a program last showed.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime_fixture.h"

namespace runtime_test {
namespace {

class FileMoves : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        c_root = mount('C');
        start();
        fs::create_directories(c_root / "GRADES" / "ASIDE");
    }

    std::vector<std::string> names_in(const fs::path& directory) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path c_root;
};

TEST_F(FileMoves, MoveFilesMovesWhatDeleteFilesWouldDelete) {
    write_file(c_root / "GRADES" / "MT.EXE", "program");
    write_file(c_root / "GRADES" / "MT40.EXE", "older program");
    write_file(c_root / "GRADES" / "NOTES.TXT", "the user's");
    write_file(c_root / "GRADES" / "MTLOCK.EXE", "protected");
    chmod((c_root / "GRADES" / "MTLOCK.EXE").c_str(), 0444);
    write_file(c_root / "GRADES" / "MTHIDE.EXE", "hidden");
    set_dos_attributes(c_root / "GRADES" / "MTHIDE.EXE", dos::ATTR_HIDDEN);
    const std::time_t before =
        fs::last_write_time(c_root / "GRADES" / "MT.EXE").time_since_epoch().count();

    move_files("C:\\GRADES\\mt*.exe", "C:\\GRADES\\ASIDE", MoveOver::NEVER);
    EXPECT_EQ(names_in(c_root / "GRADES" / "ASIDE"),
              (std::vector<std::string>{"MT.EXE", "MT40.EXE"}));
    EXPECT_EQ(read_file(c_root / "GRADES" / "ASIDE" / "MT.EXE"), "program");
    EXPECT_EQ(
        fs::last_write_time(c_root / "GRADES" / "ASIDE" / "MT.EXE").time_since_epoch().count(),
        before);
    // What delete_files leaves, move_files leaves: read-only and hidden files.
    EXPECT_EQ(names_in(c_root / "GRADES"),
              (std::vector<std::string>{"ASIDE", "MTHIDE.EXE", "MTLOCK.EXE", "NOTES.TXT"}));
    EXPECT_EQ(screen_text(), "");
}

TEST_F(FileMoves, ANameAlreadyThereStopsTheMoveOrIsReplaced) {
    write_file(c_root / "GRADES" / "ASIDE" / "MT.EXE", "earlier");
    write_file(c_root / "GRADES" / "ASIDE" / "MT1.OVL", "earlier overlay");
    write_file(c_root / "GRADES" / "MT.EXE", "new");
    write_file(c_root / "GRADES" / "MT1.OVL", "new overlay");
    chmod((c_root / "GRADES" / "MT1.OVL").c_str(), 0444);

    move_files("C:\\GRADES\\MT.EXE", "C:\\GRADES\\ASIDE", MoveOver::NEVER);
    EXPECT_EQ(read_file(c_root / "GRADES" / "ASIDE" / "MT.EXE"), "earlier");
    EXPECT_EQ(read_file(c_root / "GRADES" / "MT.EXE"), "new");

    // Back, in place of the new ones; a read-only new one stays, and so does
    // the earlier file that would have replaced it.
    move_files("C:\\GRADES\\ASIDE\\*.*", "C:\\GRADES", MoveOver::REPLACING);
    EXPECT_EQ(read_file(c_root / "GRADES" / "MT.EXE"), "earlier");
    EXPECT_EQ(read_file(c_root / "GRADES" / "MT1.OVL"), "new overlay");
    EXPECT_EQ(names_in(c_root / "GRADES" / "ASIDE"), std::vector<std::string>{"MT1.OVL"});
    remove_dir("C:\\GRADES\\ASIDE");  // not empty: it stays
    EXPECT_TRUE(fs::exists(c_root / "GRADES" / "ASIDE" / "MT1.OVL"));
}

TEST_F(FileMoves, PathsLongerThanTheFileSearchesBufferAreMoved) {
    // 44 characters of directory and EARLIER.$$$: with a name behind it,
    // past 64 bytes.
    std::string deep = "C:";
    fs::path host = c_root;
    for (const char* part : {"DIRECTOR", "DIRECTOR", "DIRECTOR", "DIRECTOR", "DIRECTOR"}) {
        deep += std::string("\\") + part;
        host /= part;
    }
    fs::create_directories(host / "EARLIER.$$$");
    write_file(host / "DESCRIBE.DBF", "described");
    move_files((deep + "\\describe.dbf").c_str(), (deep + "\\EARLIER.$$$").c_str(),
               MoveOver::NEVER);
    EXPECT_EQ(read_file(host / "EARLIER.$$$" / "DESCRIBE.DBF"), "described");
    clear_away_dir((deep + "\\EARLIER.$$$").c_str());
    EXPECT_FALSE(fs::exists(host / "EARLIER.$$$"));
}

TEST_F(FileMoves, ClearAwayDirRemovesItsFilesAndThenItself) {
    write_file(c_root / "GRADES" / "ASIDE" / "ONE.DAT", "1");
    write_file(c_root / "GRADES" / "ASIDE" / "TWO.DAT", "2");
    clear_away_dir("C:\\GRADES\\ASIDE");
    EXPECT_FALSE(fs::exists(c_root / "GRADES" / "ASIDE"));
    // A file DOS does not let go keeps the directory.
    fs::create_directories(c_root / "GRADES" / "KEPT");
    write_file(c_root / "GRADES" / "KEPT" / "LOCKED.DAT", "locked");
    chmod((c_root / "GRADES" / "KEPT" / "LOCKED.DAT").c_str(), 0444);
    write_file(c_root / "GRADES" / "KEPT" / "FREE.DAT", "free");
    clear_away_dir("C:\\GRADES\\KEPT");
    EXPECT_EQ(names_in(c_root / "GRADES" / "KEPT"), std::vector<std::string>{"LOCKED.DAT"});
    EXPECT_EQ(screen_text(), "");
}

TEST_F(FileMoves, AFileSetWalkedMeanwhileIsNotDisturbed) {
    write_file(c_root / "GRADES" / "A.TXT", "a");
    write_file(c_root / "GRADES" / "B.TXT", "b");
    write_file(c_root / "GRADES" / "ASIDE" / "X.DAT", "x");
    ASSERT_TRUE(find_first("C:\\GRADES\\*.TXT"));
    clear_away_dir("C:\\GRADES\\ASIDE");
    ASSERT_TRUE(find_next());
    EXPECT_STREQ(runtime_state.launcher.path_buffer, "C:\\GRADES\\B.TXT");
}

TEST_F(FileMoves, TheRowAboveTheCursorIsKept) {
    echo_line("  MT2.OVL: damaged archive (CRC error)  ");
    echo_text("next line, not taken");
    char kept[SCRIPT_STRING_SIZE];
    keep_row_above_cursor(kept);
    EXPECT_STREQ(kept, "  MT2.OVL: damaged archive (CRC error)");
    EXPECT_EQ(bios::get_cursor(0), uint16_t(1 << 8 | 20));  // where it was
    // Control characters come back as blanks; the first row has no row above.
    clear_screen();
    bios::write_char_attribute(7, 0, 7, 1);
    echo_line("");
    keep_row_above_cursor(kept);
    EXPECT_STREQ(kept, "");
    clear_screen();
    keep_row_above_cursor(kept);
    EXPECT_STREQ(kept, "");
}

// A program's row may hold what echo_text takes for its own sequences (a
// name from a damaged archive): kept, their backslashes are shown as '?',
// and they neither clear the screen nor ring the bell.
TEST_F(FileMoves, AKeptRowCarriesOutNoSequenceOfEchoText) {
    const std::string shown = "  B\\#[2J\\\\7.OVL: refused";
    for (const char c : shown) {
        bios::teletype(static_cast<uint8_t>(c), 0);
    }
    echo_line("");
    const int bells_before = host::testing::bells_rung();
    char kept[SCRIPT_STRING_SIZE];
    keep_row_above_cursor(kept);
    echo_line(kept);
    const std::vector<std::string> rows = host::testing::screen_rows();
    EXPECT_EQ(rows[0].substr(0, shown.size()), shown);
    EXPECT_EQ(rows[1].substr(0, shown.size()), "  B?#[2J?\\7.OVL: refused");
    EXPECT_EQ(host::testing::bells_rung(), bells_before);
}

}  // namespace
}  // namespace runtime_test
