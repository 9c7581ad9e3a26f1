#include <algorithm>
#include <string>
#include <vector>

#include "runtime_fixture.h"

namespace runtime_test {
namespace {

class FileSets : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        c_root = mount('C');
        start();
    }

    // Every path the iteration yields, in the order found, sorted.
    static std::vector<std::string> walk(const char* pattern) {
        std::vector<std::string> found;
        if (find_first(pattern)) {
            do {
                found.push_back(runtime_state.launcher.path_buffer);
            } while (find_next());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path c_root;
};

using Paths = std::vector<std::string>;

TEST_F(FileSets, EmptyOrBlankPatternFindsNothing) {
    write_file(c_root / "A.TXT", "a");
    EXPECT_FALSE(find_first(""));
    EXPECT_FALSE(find_first(" "));
    EXPECT_FALSE(file_exists(""));
}

TEST_F(FileSets, PlainNameGivesTheNameAsDosWritesIt) {
    write_file(c_root / "CONFIG.SYS", "x");
    EXPECT_EQ(walk("config.sys"), Paths{"CONFIG.SYS"});
    EXPECT_EQ(runtime_state.name_position, 0);
    EXPECT_TRUE(file_exists("CONFIG.SYS"));
    EXPECT_FALSE(file_exists("OTHER.SYS"));
}

TEST_F(FileSets, WildcardsKeepTheDirectoryPart) {
    fs::create_directory(c_root / "GRADES");
    write_file(c_root / "GRADES" / "A.DBF", "a");
    write_file(c_root / "GRADES" / "B.DBF", "b");
    write_file(c_root / "GRADES" / "C.TXT", "c");
    EXPECT_EQ(walk("C:\\GRADES\\*.DBF"), (Paths{"C:\\GRADES\\A.DBF", "C:\\GRADES\\B.DBF"}));
    EXPECT_EQ(walk("c:grades\\?.txt"), (Paths{"c:grades\\C.TXT"}));
}

TEST_F(FileSets, TrailingBackslashWalksTheDirectory) {
    fs::create_directory(c_root / "GRADES");
    write_file(c_root / "GRADES" / "A.DBF", "a");
    write_file(c_root / "GRADES" / "README", "r");
    EXPECT_EQ(walk("C:\\GRADES\\"), (Paths{"C:\\GRADES\\A.DBF", "C:\\GRADES\\README"}));
}

TEST_F(FileSets, DirectoryWithoutWildcardsIsWalkedByTheRetry) {
    fs::create_directory(c_root / "GRADES");
    write_file(c_root / "GRADES" / "A.DBF", "a");
    EXPECT_EQ(walk("C:\\GRADES"), Paths{"C:\\GRADES\\A.DBF"});
    EXPECT_TRUE(file_exists("grades"));
    fs::create_directory(c_root / "EMPTY");
    EXPECT_FALSE(file_exists("C:\\EMPTY"));
}

TEST_F(FileSets, DriveAloneWalksItsRoot) {
    write_file(c_root / "ONE.TXT", "1");
    fs::create_directory(c_root / "SUB");
    EXPECT_EQ(walk("C:"), Paths{"C:\\ONE.TXT"});
}

TEST_F(FileSets, WildcardsThatMatchNothingGetNoRetry) {
    fs::create_directory(c_root / "DATA.X");
    write_file(c_root / "DATA.X" / "IN.TXT", "i");
    EXPECT_FALSE(find_first("DATA.?"));
    EXPECT_FALSE(find_first("*.X"));
    EXPECT_TRUE(find_first("DATA.X"));  // without wildcards: the directory's files
}

TEST_F(FileSets, HiddenSystemAndDirectoriesNeverAppear) {
    write_file(c_root / "SHOWN.TXT", "s");
    write_file(c_root / "HIDDEN.TXT", "h");
    write_file(c_root / "SYSTEM.TXT", "y");
    write_file(c_root / "READONLY.TXT", "r");
    set_dos_attributes(c_root / "HIDDEN.TXT", services::ATTR_HIDDEN);
    set_dos_attributes(c_root / "SYSTEM.TXT", services::ATTR_SYSTEM);
    fs::permissions(c_root / "READONLY.TXT", fs::perms::owner_read);
    fs::create_directory(c_root / "DIR.TXT");
    EXPECT_EQ(walk("*.*"), (Paths{"READONLY.TXT", "SHOWN.TXT"}));
    EXPECT_FALSE(file_exists("HIDDEN.TXT"));
    EXPECT_FALSE(file_exists("SYSTEM.TXT"));
}

TEST_F(FileSets, MissingDriveOrPathFindsNothing) {
    EXPECT_FALSE(find_first("Q:\\*.*"));
    EXPECT_FALSE(find_first("C:\\NOWHERE\\*.*"));
    EXPECT_FALSE(find_first("C:\\NOWHERE"));
}

TEST_F(FileSets, PatternsTooLongForThePathBufferFindNothing) {
    fs::path deep = c_root;
    std::string dos_path = "C:";
    // Eight-character directories, nested until the path is 61 characters.
    for (int i = 0; i < 6; ++i) {
        const std::string name = "DIRECTO" + std::to_string(i);
        deep /= name;
        dos_path += "\\" + name;
    }
    fs::create_directories(deep);
    write_file(deep / "LONGNAME.TXT", "x");
    write_file(deep / "A", "x");
    ASSERT_EQ(dos_path.size(), 56u);
    // The pattern fits, but the found name behind the directory would not.
    EXPECT_FALSE(find_first((dos_path + "\\L*").c_str()));
    // Short names still fit.
    EXPECT_TRUE(find_first((dos_path + "\\A").c_str()));
    EXPECT_EQ(std::string(runtime_state.launcher.path_buffer), dos_path + "\\A");
    // "*.*" appended to a trailing backslash would not fit.
    const std::string long_pattern = dos_path + "\\" + std::string(4, 'X') + "\\";
    EXPECT_FALSE(find_first(long_pattern.c_str()));
    // A pattern longer than the buffer itself.
    EXPECT_FALSE(find_first(std::string(70, 'A').c_str()));
}

TEST_F(FileSets, DirectoryRetryThatWouldNotFitFindsNothing) {
    fs::path deep = c_root;
    std::string dos_path = "C:";
    for (int i = 0; i < 6; ++i) {
        const std::string name = "DIRECTO" + std::to_string(i);
        deep /= name;
        dos_path += "\\" + name;
    }
    fs::create_directories(deep / "ABC");
    write_file(deep / "ABC" / "X", "x");
    // 60 characters fit, but with "\*.*" behind them 65 do not.
    EXPECT_FALSE(find_first((dos_path + "\\ABC").c_str()));
    EXPECT_TRUE(find_first((dos_path + "\\ABC\\X").c_str()));
}

TEST_F(FileSets, NextAfterTheLastFindsNothing) {
    write_file(c_root / "ONLY.TXT", "o");
    ASSERT_TRUE(find_first("*.TXT"));
    EXPECT_FALSE(find_next());
}

}  // namespace
}  // namespace runtime_test
