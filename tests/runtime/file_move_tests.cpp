// The work directory (files set aside, put back and cleared through its
// mark), clear_away_dir, a directory cleared away; and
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

TEST_F(FileMoves, SetAsideMovesWhatDeleteFilesWouldDeleteAndListsIt) {
    write_file(c_root / "GRADES" / "MT.EXE", "program");
    write_file(c_root / "GRADES" / "MT40.EXE", "older program");
    write_file(c_root / "GRADES" / "NOTES.TXT", "the user's");
    write_file(c_root / "GRADES" / "MTLOCK.EXE", "protected");
    chmod((c_root / "GRADES" / "MTLOCK.EXE").c_str(), 0444);
    write_file(c_root / "GRADES" / "MTHIDE.EXE", "hidden");
    set_dos_attributes(c_root / "GRADES" / "MTHIDE.EXE", services::ATTR_HIDDEN);
    const std::time_t before =
        fs::last_write_time(c_root / "GRADES" / "MT.EXE").time_since_epoch().count();

    ASSERT_EQ(make_work_dir("C:\\GRADES\\WORK"), services::ERR_NONE);
    EXPECT_EQ(set_aside_files("C:\\GRADES\\mt*.exe"), AsideOutcome::DONE);
    EXPECT_EQ(names_in(c_root / "GRADES" / "WORK"),
              (std::vector<std::string>{"MARK.$$$", "MT.EXE", "MT40.EXE"}));
    EXPECT_EQ(read_file(c_root / "GRADES" / "WORK" / "MT.EXE"), "program");
    EXPECT_EQ(fs::last_write_time(c_root / "GRADES" / "WORK" / "MT.EXE").time_since_epoch().count(),
              before);
    // What delete_files leaves, set_aside_files leaves: read-only and hidden files.
    EXPECT_EQ(names_in(c_root / "GRADES"),
              (std::vector<std::string>{"ASIDE", "MTHIDE.EXE", "MTLOCK.EXE", "NOTES.TXT", "WORK"}));
    // The mark lists each name before its file moved.
    const std::string mark = read_file(c_root / "GRADES" / "WORK" / "MARK.$$$");
    EXPECT_EQ(mark.size(), 48u);
    EXPECT_NE(mark.find("AMT.EXE"), std::string::npos);
    EXPECT_NE(mark.find("AMT40.EXE"), std::string::npos);
    EXPECT_EQ(screen_text(), "");

    // Back, and the directory goes with its mark.
    write_file(c_root / "GRADES" / "MT.EXE", "new");
    EXPECT_TRUE(put_back_work_dir("C:\\GRADES"));
    clear_work_dir();
    EXPECT_FALSE(work_dir_held());
    EXPECT_EQ(read_file(c_root / "GRADES" / "MT.EXE"), "program");
    EXPECT_EQ(read_file(c_root / "GRADES" / "MT40.EXE"), "older program");
    EXPECT_FALSE(fs::exists(c_root / "GRADES" / "WORK"));
}

TEST_F(FileMoves, PutBackReplacesANewFileButNeverAReadOnlyOne) {
    write_file(c_root / "GRADES" / "MT.EXE", "earlier");
    write_file(c_root / "GRADES" / "MT1.OVL", "earlier overlay");
    ASSERT_EQ(make_work_dir("C:\\GRADES\\WORK"), services::ERR_NONE);
    ASSERT_EQ(set_aside_files("C:\\GRADES\\MT*.*"), AsideOutcome::DONE);
    write_file(c_root / "GRADES" / "MT.EXE", "new");
    write_file(c_root / "GRADES" / "MT1.OVL", "new overlay");
    chmod((c_root / "GRADES" / "MT1.OVL").c_str(), 0444);

    EXPECT_FALSE(put_back_work_dir("C:\\GRADES"));
    EXPECT_EQ(read_file(c_root / "GRADES" / "MT.EXE"), "earlier");
    EXPECT_EQ(read_file(c_root / "GRADES" / "MT1.OVL"), "new overlay");
    // What could not go back stays, listed, for a later run to take.
    release_work_dir();
    EXPECT_EQ(read_file(c_root / "GRADES" / "WORK" / "MT1.OVL"), "earlier overlay");
    chmod((c_root / "GRADES" / "MT1.OVL").c_str(), 0644);
    ASSERT_EQ(take_leftover_work_dir("C:\\GRADES\\WORK"), services::ERR_NONE);
    EXPECT_TRUE(put_back_work_dir("C:\\GRADES"));
    clear_work_dir();
    EXPECT_EQ(read_file(c_root / "GRADES" / "MT1.OVL"), "earlier overlay");
    EXPECT_FALSE(fs::exists(c_root / "GRADES" / "WORK"));
}

// Only a directory the kit made and marked is taken, and only once at a time.
TEST_F(FileMoves, AWorkDirectoryIsTakenOnlyByItsMarkAndByOneHolder) {
    ASSERT_EQ(make_work_dir("C:\\GRADES\\WORK"), services::ERR_NONE);
    // A second holder (another run) is refused while the mark is held.
    char other_path[FULL_PATH_SIZE] = "C:\\GRADES\\WORK";
    char other_a[FULL_PATH_SIZE];
    char other_b[FULL_PATH_SIZE];
    dos::WorkDirectory other{other_path, other_a, other_b, FULL_PATH_SIZE, 0, false, nullptr};
    EXPECT_EQ(dos::open_work_directory(other).error, services::ERR_ACCESS_DENIED);
    EXPECT_FALSE(other.held);
    EXPECT_EQ(make_work_dir("C:\\GRADES\\OTHER"), services::ERR_ACCESS_DENIED) << "one at a time";
    release_work_dir();
    EXPECT_EQ(take_leftover_work_dir("C:\\GRADES\\WORK"), services::ERR_NONE);
    release_work_dir();

    // Names of somebody else's: made again they are refused, taken they are
    // not the kit's, and nothing in them is touched.
    fs::create_directories(c_root / "GRADES" / "PLANTED");
    write_file(c_root / "GRADES" / "PLANTED" / "MARK.$$$", "somebody's own text");
    write_file(c_root / "GRADES" / "PLANTED" / "USER.TXT", "the user's");
    EXPECT_NE(make_work_dir("C:\\GRADES\\PLANTED"), services::ERR_NONE);
    EXPECT_EQ(take_leftover_work_dir("C:\\GRADES\\PLANTED"), services::ERR_INVALID_DATA);
    EXPECT_FALSE(work_dir_held());
    fs::create_directories(c_root / "GRADES" / "EMPTY");
    EXPECT_EQ(take_leftover_work_dir("C:\\GRADES\\EMPTY"), services::ERR_FILE_NOT_FOUND);
    EXPECT_EQ(take_leftover_work_dir("C:\\GRADES\\NONE"), services::ERR_PATH_NOT_FOUND);
    clear_work_dir();  // holds nothing: does nothing
    EXPECT_EQ(read_file(c_root / "GRADES" / "PLANTED" / "USER.TXT"), "the user's");
    EXPECT_EQ(read_file(c_root / "GRADES" / "PLANTED" / "MARK.$$$"), "somebody's own text");
}

// A work directory is made under its name with the last character '~' and
// takes its own name once its mark is whole. Under its own name, then, a
// mark cut short is somebody else's; under the making name, where a make
// cut short leaves it, it goes with its directory, and so does an empty
// one, but nothing else found there is touched.
TEST_F(FileMoves, AMarkCutShortIsTheKitsOnlyUnderTheMakingName) {
    const fs::path cut = c_root / "GRADES" / "CUT";
    const fs::path making = c_root / "GRADES" / "CU~";
    const std::string signature = "KIT WORK FILES\r\n";
    for (const std::string& mark : {std::string(), std::string("KIT WO")}) {
        fs::create_directories(cut);
        write_file(cut / "MARK.$$$", mark);
        EXPECT_EQ(take_leftover_work_dir("C:\\GRADES\\CUT"), services::ERR_INVALID_DATA)
            << "\"" << mark << "\"";
        EXPECT_FALSE(work_dir_held());
        EXPECT_NE(make_work_dir("C:\\GRADES\\CUT"), services::ERR_NONE);
        EXPECT_EQ(read_file(cut / "MARK.$$$"), mark);
        EXPECT_FALSE(fs::exists(making));
        fs::remove_all(cut);
    }
    // Left by a kill before the mark was made, or before or after its
    // signature was written.
    const std::pair<bool, std::string> left[] = {
        {false, ""}, {true, ""}, {true, "KIT WO"}, {true, signature}};
    for (const auto& [marked, mark] : left) {
        SCOPED_TRACE(marked ? "the mark \"" + mark + "\"" : "no mark");
        fs::create_directories(making);
        if (marked) {
            write_file(making / "MARK.$$$", mark);
        }
        ASSERT_EQ(make_work_dir("C:\\GRADES\\CUT"), services::ERR_NONE);
        EXPECT_FALSE(fs::exists(making));
        EXPECT_EQ(read_file(cut / "MARK.$$$"), signature);
        clear_work_dir();
        EXPECT_FALSE(fs::exists(cut));
    }
    // Somebody's files under the making name, or a mark that is no mark of
    // the kit's, stay; the work directory is then made under its own name.
    fs::create_directories(making);
    write_file(making / "MARK.$$$", "KIT WORK FILES\r\nmore");
    write_file(making / "USER.TXT", "the user's");
    ASSERT_EQ(make_work_dir("C:\\GRADES\\CUT"), services::ERR_NONE);
    EXPECT_EQ(read_file(cut / "MARK.$$$"), signature);
    clear_work_dir();
    EXPECT_FALSE(fs::exists(cut));
    EXPECT_EQ(read_file(making / "MARK.$$$"), "KIT WORK FILES\r\nmore");
    EXPECT_EQ(read_file(making / "USER.TXT"), "the user's");
}

// A record the mark does not hold in whole, or a name that is no plain 8.3
// name, is passed over: nothing outside the work directory is reached.
TEST_F(FileMoves, OnlyWholeRecordsOfPlainNamesAreFollowed) {
    write_file(c_root / "GRADES" / "MT.EXE", "earlier");
    ASSERT_EQ(make_work_dir("C:\\GRADES\\WORK"), services::ERR_NONE);
    ASSERT_EQ(set_aside_files("C:\\GRADES\\MT.EXE"), AsideOutcome::DONE);
    release_work_dir();
    write_file(c_root / "GRADES" / "NOTES.TXT", "the user's");
    write_file(c_root / "GRADES" / "WORK" / "NOTES.TXT", "planted");
    std::string mark = read_file(c_root / "GRADES" / "WORK" / "MARK.$$$");
    mark += std::string("A..\\NOTES.TXT") + '\0' + "\r\n";
    mark += std::string("ANOTES.TXT");  // cut short
    write_file(c_root / "GRADES" / "WORK" / "MARK.$$$", mark);
    write_file(c_root / "GRADES" / "MT.EXE", "new");
    ASSERT_EQ(take_leftover_work_dir("C:\\GRADES\\WORK"), services::ERR_NONE);
    EXPECT_TRUE(put_back_work_dir("C:\\GRADES"));
    clear_work_dir();
    EXPECT_EQ(read_file(c_root / "GRADES" / "MT.EXE"), "earlier");
    EXPECT_EQ(read_file(c_root / "GRADES" / "NOTES.TXT"), "the user's");
    EXPECT_EQ(read_file(c_root / "GRADES" / "WORK" / "NOTES.TXT"), "planted");
}

// Two host files whose names differ only in case: the second shows under
// the name once the first has gone aside. It is never deleted to make room.
TEST_F(FileMoves, ATwinOfAnotherSpellingIsFoundAndKept) {
    write_file(c_root / "GRADES" / "MT.EXE", "the earlier program");
    write_file(c_root / "GRADES" / "mt.exe", "the user's twin");
    ASSERT_EQ(make_work_dir("C:\\GRADES\\WORK"), services::ERR_NONE);
    EXPECT_EQ(set_aside_files("C:\\GRADES\\MT.EXE"), AsideOutcome::TWIN);
    EXPECT_STREQ(set_aside_name(), "MT.EXE");
    EXPECT_FALSE(put_back_work_dir("C:\\GRADES"));
    release_work_dir();
    EXPECT_EQ(read_file(c_root / "GRADES" / "mt.exe"), "the user's twin");
    EXPECT_EQ(read_file(c_root / "GRADES" / "WORK" / "MT.EXE"), "the earlier program");
}

TEST_F(FileMoves, ASetAsideThatFailsSaysWhichAndWhy) {
    write_file(c_root / "GRADES" / "MT.EXE", "earlier");
    EXPECT_EQ(set_aside_files("C:\\GRADES\\MT.EXE"), AsideOutcome::FAILED) << "nothing held";
    ASSERT_EQ(make_work_dir("C:\\GRADES\\WORK"), services::ERR_NONE);
    write_file(c_root / "GRADES" / "WORK" / "MT.EXE", "in the way");
    EXPECT_EQ(set_aside_files("C:\\GRADES\\MT.EXE"), AsideOutcome::FAILED);
    EXPECT_STREQ(set_aside_name(), "MT.EXE");
    EXPECT_EQ(set_aside_error(), services::ERR_ACCESS_DENIED);
    EXPECT_EQ(read_file(c_root / "GRADES" / "MT.EXE"), "earlier");
    // Listed but never moved: put back takes nothing, and clearing deletes
    // what the mark names in the work directory only.
    EXPECT_TRUE(put_back_work_dir("C:\\GRADES"));
    EXPECT_EQ(read_file(c_root / "GRADES" / "MT.EXE"), "earlier");
    release_work_dir();
}

// A name listed whose move then failed (here the work directory would take
// nothing more) is not the work directory's: put back never frees its
// name in the destination for a file that is not there.
TEST_F(FileMoves, ANameListedButNeverMovedIsLeftWhereItIs) {
    write_file(c_root / "GRADES" / "MT.EXE", "earlier");
    ASSERT_EQ(make_work_dir("C:\\GRADES\\WORK"), services::ERR_NONE);
    chmod((c_root / "GRADES" / "WORK").c_str(), 0555);
    EXPECT_EQ(set_aside_files("C:\\GRADES\\MT.EXE"), AsideOutcome::FAILED);
    EXPECT_EQ(set_aside_error(), services::ERR_ACCESS_DENIED);
    EXPECT_TRUE(put_back_work_dir("C:\\GRADES"));
    EXPECT_EQ(read_file(c_root / "GRADES" / "MT.EXE"), "earlier");
    release_work_dir();
    chmod((c_root / "GRADES" / "WORK").c_str(), 0755);
}

TEST_F(FileMoves, MarkedForClearingTheWorkDirectoryIsOnlyDeleted) {
    write_file(c_root / "GRADES" / "MT.EXE", "earlier");
    ASSERT_EQ(make_work_dir("C:\\GRADES\\WORK"), services::ERR_NONE);
    ASSERT_EQ(set_aside_files("C:\\GRADES\\MT.EXE"), AsideOutcome::DONE);
    write_file(c_root / "GRADES" / "MT.EXE", "new");
    ASSERT_EQ(mark_work_dir_for_clearing(), services::ERR_NONE);
    // Cut short here: a later run that takes it puts nothing back.
    release_work_dir();
    ASSERT_EQ(take_leftover_work_dir("C:\\GRADES\\WORK"), services::ERR_NONE);
    EXPECT_TRUE(put_back_work_dir("C:\\GRADES"));
    EXPECT_EQ(read_file(c_root / "GRADES" / "MT.EXE"), "new");
    clear_work_dir();
    EXPECT_FALSE(fs::exists(c_root / "GRADES" / "WORK"));
    EXPECT_EQ(read_file(c_root / "GRADES" / "MT.EXE"), "new");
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
    fs::create_directories(host);
    write_file(host / "DESCRIBE.DBF", "described");
    ASSERT_EQ(make_work_dir((deep + "\\EARLIER.$$$").c_str()), services::ERR_NONE);
    EXPECT_EQ(set_aside_files((deep + "\\describe.dbf").c_str()), AsideOutcome::DONE);
    EXPECT_EQ(read_file(host / "EARLIER.$$$" / "DESCRIBE.DBF"), "described");
    EXPECT_TRUE(put_back_work_dir(deep.c_str()));
    clear_work_dir();
    EXPECT_EQ(read_file(host / "DESCRIBE.DBF"), "described");
    EXPECT_FALSE(fs::exists(host / "EARLIER.$$$"));
}

// A file made again and again under one name (each time renamed away) is
// listed once; a file of another name gets a record of its own; and what a
// run cut short leaves made there goes when its leftover is cleared.
TEST_F(FileMoves, AFileMadeUnderOneNameIsListedOnceAndClearedAfterACut) {
    char path[FULL_PATH_SIZE] = "C:\\GRADES\\WORK";
    char path_a[FULL_PATH_SIZE];
    char path_b[FULL_PATH_SIZE];
    dos::WorkDirectory work{path, path_a, path_b, FULL_PATH_SIZE, 0, false, nullptr};
    ASSERT_TRUE(dos::make_work_directory(work).ok());
    static const char MADE[] = "NEW.$$$";
    for (const char* destination : {"C:\\GRADES\\ONE.DAT", "C:\\GRADES\\TWO.DAT"}) {
        const services::Result made = dos::make_file(work, MADE);
        ASSERT_TRUE(made.ok());
        services::close_handle(made.value);
        ASSERT_TRUE(dos::take_name(work, MADE, destination).ok());
    }
    // Something of that name that appeared meanwhile is refused, not emptied.
    write_file(c_root / "GRADES" / "WORK" / MADE, "meanwhile");
    EXPECT_EQ(dos::make_file(work, MADE).error, services::ERR_ACCESS_DENIED);
    EXPECT_EQ(read_file(c_root / "GRADES" / "WORK" / MADE), "meanwhile");
    fs::remove(c_root / "GRADES" / "WORK" / MADE);

    const services::Result other = dos::make_file(work, "OTHER.$$$");
    ASSERT_TRUE(other.ok());
    services::close_handle(other.value);

    const std::string mark = read_file(c_root / "GRADES" / "WORK" / "MARK.$$$");
    const auto records_of = [&](const std::string& name) {
        int count = 0;
        for (size_t at = mark.find('N' + name); at != std::string::npos;
             at = mark.find('N' + name, at + 1)) {
            ++count;
        }
        return count;
    };
    EXPECT_EQ(records_of(MADE), 1);
    EXPECT_EQ(records_of("OTHER.$$$"), 1);

    // Cut short here: the next run takes the leftover and clears it.
    dos::release_work_directory(work);
    ASSERT_TRUE(dos::open_work_directory(work).ok());
    dos::clear_work_directory(work);
    EXPECT_FALSE(fs::exists(c_root / "GRADES" / "WORK"));
    EXPECT_EQ(names_in(c_root / "GRADES"),
              (std::vector<std::string>{"ASIDE", "ONE.DAT", "TWO.DAT"}));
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
