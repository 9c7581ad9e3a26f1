#include <string>

#include "runtime_fixture.h"

namespace runtime_test {
namespace {

class Directories : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        c_root = mount('C');
        a_root = mount('A');
        start();
    }

    static std::string current_directory_of(uint8_t drive) {
        char buffer[64] = {};
        services::current_directory(drive, buffer);
        return buffer;
    }

    fs::path c_root;
    fs::path a_root;
};

TEST_F(Directories, ChangeDirChangesAndSaysNothing) {
    fs::create_directories(c_root / "GRADES" / "DATA");
    EXPECT_TRUE(change_dir("C:\\GRADES"));
    EXPECT_EQ(current_directory_of(3), "GRADES");
    EXPECT_TRUE(change_dir("data"));
    EXPECT_EQ(current_directory_of(3), "GRADES\\DATA");
    EXPECT_EQ(screen_text(), "");
}

TEST_F(Directories, ChangeDirToARootOfAnotherDriveKeepsTheCurrentDrive) {
    fs::create_directory(a_root / "SUB");
    services::change_directory("A:\\SUB");
    EXPECT_TRUE(change_dir("A:\\"));
    EXPECT_EQ(current_directory_of(1), "");
    EXPECT_EQ(services::current_drive(), 2);
    EXPECT_EQ(screen_text(), "");
}

TEST_F(Directories, ChangeDirToAMissingDirectoryReportsAndKeepsTheDirectory) {
    fs::create_directory(c_root / "GRADES");
    ASSERT_TRUE(change_dir("GRADES"));
    EXPECT_FALSE(change_dir("C:\\NOWHERE"));
    EXPECT_EQ(screen_text(), "*** ERROR ***  Path not found");
    EXPECT_EQ(current_directory_of(3), "GRADES");
}

TEST_F(Directories, ShowFormsShowTheDrivesDirectory) {
    EXPECT_TRUE(change_dir(""));
    fs::create_directory(c_root / "GRADES");
    services::change_directory("C:\\GRADES");
    EXPECT_TRUE(change_dir(""));
    EXPECT_TRUE(change_dir("a:"));
    EXPECT_TRUE(change_dir("C:"));
    const auto rows = host::testing::screen_rows();
    EXPECT_EQ(rows[0], "C:\\");
    EXPECT_EQ(rows[1], "C:\\GRADES");
    EXPECT_EQ(rows[2], "A:\\");
    EXPECT_EQ(rows[3], "C:\\GRADES");
    EXPECT_EQ(host::testing::cursor_row(), 4);
}

TEST_F(Directories, ShowOfADriveThatDoesNotExistShowsNoStaleDirectory) {
    fs::create_directory(c_root / "GRADES");
    services::change_directory("C:\\GRADES");
    ASSERT_TRUE(change_dir(""));
    EXPECT_TRUE(change_dir("q:"));
    EXPECT_EQ(host::testing::screen_rows()[1], "Q:\\");
}

TEST_F(Directories, ShowOfTheLongestDirectoryStaysInItsBuffer) {
    std::string dos_path;
    fs::path host_path = c_root;
    for (int i = 0; i < 7; ++i) {
        const std::string name = "DIRECTO" + std::to_string(i);
        host_path /= name;
        dos_path += (i ? "\\" : "") + name;
    }
    fs::create_directories(host_path);
    ASSERT_TRUE(change_dir(("C:\\" + dos_path).c_str()));
    runtime_state.destination_name[0] = 'K';  // the field behind cd_text
    EXPECT_TRUE(change_dir(""));
    EXPECT_EQ(host::testing::screen_rows()[0], "C:\\" + dos_path);
    EXPECT_EQ(runtime_state.destination_name[0], 'K');
}

TEST_F(Directories, MakeDirMakesAndIgnoresAnExistingDirectory) {
    make_dir("C:\\GRADES");
    EXPECT_TRUE(fs::is_directory(c_root / "GRADES"));
    write_file(c_root / "GRADES" / "KEEP.TXT", "k");
    make_dir("C:\\GRADES");
    make_dir("C:\\MISSING\\CHILD");
    EXPECT_TRUE(fs::exists(c_root / "GRADES" / "KEEP.TXT"));
    EXPECT_FALSE(fs::exists(c_root / "MISSING"));
    EXPECT_EQ(screen_text(), "");
}

class DeleteFiles : public Directories {};

TEST_F(DeleteFiles, DeletesOrdinaryMatchingFilesOnly) {
    for (const char* name :
         {"A.DBF", "B.DBF", "KEEP.TXT", "LOCKED.DBF", "HIDDEN.DBF", "SYSTEM.DBF"}) {
        write_file(c_root / name, name);
    }
    fs::permissions(c_root / "LOCKED.DBF", fs::perms::owner_read);
    set_dos_attributes(c_root / "HIDDEN.DBF", services::ATTR_HIDDEN);
    set_dos_attributes(c_root / "SYSTEM.DBF", services::ATTR_SYSTEM);
    delete_files("C:\\*.DBF");
    EXPECT_FALSE(fs::exists(c_root / "A.DBF"));
    EXPECT_FALSE(fs::exists(c_root / "B.DBF"));
    EXPECT_TRUE(fs::exists(c_root / "KEEP.TXT"));
    EXPECT_TRUE(fs::exists(c_root / "LOCKED.DBF"));
    EXPECT_TRUE(fs::exists(c_root / "HIDDEN.DBF"));
    EXPECT_TRUE(fs::exists(c_root / "SYSTEM.DBF"));
    EXPECT_EQ(screen_text(), "");
}

TEST_F(DeleteFiles, BlankOrEmptyPatternDeletesNothing) {
    write_file(c_root / "A.TXT", "a");
    delete_files("");
    delete_files(" ");
    EXPECT_TRUE(fs::exists(c_root / "A.TXT"));
}

TEST_F(DeleteFiles, DirectoryNameIsNotWidenedToItsFiles) {
    fs::create_directory(c_root / "GRADES");
    write_file(c_root / "GRADES" / "A.DBF", "a");
    delete_files("C:\\GRADES");
    EXPECT_TRUE(fs::exists(c_root / "GRADES" / "A.DBF"));
    // A trailing backslash does name all of its files.
    delete_files("C:\\GRADES\\");
    EXPECT_FALSE(fs::exists(c_root / "GRADES" / "A.DBF"));
    EXPECT_TRUE(fs::is_directory(c_root / "GRADES"));
}

TEST_F(DeleteFiles, SingleNameDeletesThatFile) {
    write_file(c_root / "STATUS.DBF", "s");
    write_file(c_root / "OTHER.DBF", "o");
    delete_files("status.dbf");
    EXPECT_FALSE(fs::exists(c_root / "STATUS.DBF"));
    EXPECT_TRUE(fs::exists(c_root / "OTHER.DBF"));
}

TEST_F(DeleteFiles, ManyFilesAreAllDeleted) {
    for (int i = 0; i < 300; ++i) {
        write_file(c_root / ("F" + std::to_string(i) + ".TMP"), "x");
        write_file(c_root / ("K" + std::to_string(i) + ".KEP"), "x");
    }
    delete_files("*.TMP");
    EXPECT_FALSE(file_exists("*.TMP"));
    EXPECT_EQ(std::distance(fs::directory_iterator(c_root), fs::directory_iterator()), 300);
}

}  // namespace
}  // namespace runtime_test
