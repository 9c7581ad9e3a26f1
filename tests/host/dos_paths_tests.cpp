// Resolution of DOS paths over host directories, and the drive and directory
// services built on it (0Eh, 19h, 39h, 3Bh, 47h).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/host/dos_paths.h"
#include "platform/host/system_state.h"
#include "platform/host/testing/test_machine.h"
#include "platform/services.h"
#include "tests/host/drive_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace t = host::testing;

class PathTest : public host_files_test::DriveTest {
  protected:
    void SetUp() override {
        DriveTest::SetUp();
        fs::create_directories(root_ / "GRADES" / "DATA");
        make_file("GRADES/STATUS.DBF", "status");
        make_file("TOP.TXT", "top");
        std::ofstream(outside_ / "SECRET.TXT") << "secret";
        fs::create_directory(outside_ / "DIR");
        std::ofstream(outside_ / "DIR" / "INNER.TXT") << "inner";
    }
    std::string root() const { return root_.string(); }
};

TEST_F(PathTest, ResolvesAgainstTheDrivesCurrentDirectory) {
    host::system_state().drives[2].current_directory = "GRADES";
    const struct {
        const char* path;
        const char* dos_path;
        const char* host_below_root;  // nullptr: do not check
        bool exists;
    } cases[] = {
        {"STATUS.DBF", "C:\\GRADES\\STATUS.DBF", "/GRADES/STATUS.DBF", true},
        {"status.dbf", "C:\\GRADES\\STATUS.DBF", "/GRADES/STATUS.DBF", true},
        {"C:STATUS.DBF", "C:\\GRADES\\STATUS.DBF", "/GRADES/STATUS.DBF", true},
        {".\\DATA\\.\\NEW.TXT", "C:\\GRADES\\DATA\\NEW.TXT", "/GRADES/DATA/NEW.TXT", false},
        {"..\\TOP.TXT", "C:\\TOP.TXT", "/TOP.TXT", true},
        {"..\\..\\..\\TOP.TXT", "C:\\TOP.TXT", "/TOP.TXT", true},
        {"\\GRADES\\DATA", "C:\\GRADES\\DATA", "/GRADES/DATA", true},
        {"c:/grades/status.dbf", "C:\\GRADES\\STATUS.DBF", "/GRADES/STATUS.DBF", true},
        {"\\\\GRADES\\\\STATUS.DBF", "C:\\GRADES\\STATUS.DBF", "/GRADES/STATUS.DBF", true},
        {"DATA\\", "C:\\GRADES\\DATA", "/GRADES/DATA", true},
        {"", "C:\\GRADES", "/GRADES", true},
        {"C:\\", "C:\\", "", true},
        {"..", "C:\\", "", true},
        {"DATA\\.", "C:\\GRADES\\DATA", "/GRADES/DATA", true},
        {"DATA\\..", "C:\\GRADES", "/GRADES", true},
        {"\\GRADES\\STATUSLONGER.DBFX", "C:\\GRADES\\STATUSLO.DBF", "/GRADES/STATUSLO.DBF", false},
        {"new.txt", "C:\\GRADES\\NEW.TXT", "/GRADES/NEW.TXT", false},
    };
    for (const auto& c : cases) {
        const host::ResolvedPath resolved = host::resolve_dos_path(c.path);
        ASSERT_EQ(resolved.error, 0) << c.path;
        EXPECT_EQ(resolved.drive, 2) << c.path;
        EXPECT_EQ(resolved.dos_path, c.dos_path) << c.path;
        EXPECT_EQ(resolved.host_path, root() + c.host_below_root) << c.path;
        EXPECT_EQ(resolved.exists, c.exists) << c.path;
    }
    EXPECT_TRUE(host::resolve_dos_path("DATA").is_directory);
    EXPECT_FALSE(host::resolve_dos_path("STATUS.DBF").is_directory);
}

TEST_F(PathTest, FailsForMissingDirectoriesBadNamesAndDrives) {
    const struct {
        const char* path;
        bool drive_invalid;
    } cases[] = {
        {"C:\\NOSUCH\\X.TXT", false},
        {"C:\\TOP.TXT\\X.TXT", false},
        {"C:\\GR*\\X.TXT", false},
        {"C:\\A+B", false},
        {"C:\\A.B.C", false},
        {"C:\\*.TXT", false},
        {"C:\\NUL\\X.TXT", false},
        {"A:X.TXT", true},
        {"Q:\\", true},
        {"1:X", true},
        {"::X", true},
    };
    for (const auto& c : cases) {
        const host::DosPath path = host::resolve_path(c.path, host::Wildcards::REFUSED);
        EXPECT_EQ(path.error, services::ERR_PATH_NOT_FOUND) << c.path;
        EXPECT_EQ(path.drive_invalid, c.drive_invalid) << c.path;
        EXPECT_EQ(host::resolve_dos_path(c.path).error, services::ERR_PATH_NOT_FOUND) << c.path;
    }
    // Wildcards are for the last component, and only when asked for.
    const host::DosPath pattern = host::resolve_path("C:\\GRADES\\*.DBF", host::Wildcards::ALLOWED);
    ASSERT_EQ(pattern.error, 0);
    EXPECT_TRUE(pattern.has_name);
    EXPECT_EQ(host::dos_path_text(pattern), "C:\\GRADES\\????????.DBF");
}

TEST_F(PathTest, LooksUpHostNamesCaseInsensitivelyAndHidesLongOnes) {
    make_file("mixed.Txt", "m");
    make_file("longfilename.txt", "l");
    make_file("abc", "upper-case wins");
    make_file("ABC", "first in byte order");
    fs::create_directory(root_ / "lower");
    make_file("lower/inner.txt", "i");

    const host::ResolvedPath mixed = host::resolve_dos_path("C:\\MIXED.TXT");
    EXPECT_TRUE(mixed.exists);
    EXPECT_EQ(mixed.host_path, root() + "/mixed.Txt");
    EXPECT_TRUE(host::resolve_dos_path("C:\\LOWER\\INNER.TXT").exists);
    EXPECT_EQ(host::resolve_dos_path("c:\\lower\\INNER.txt").host_path,
              root() + "/lower/inner.txt");
    EXPECT_EQ(host::resolve_dos_path("C:\\abc").host_path, root() + "/ABC");

    // The long name is cut to LONGFILE.TXT, which is no host entry.
    const host::ResolvedPath cut = host::resolve_dos_path("C:\\longfilename.txt");
    EXPECT_FALSE(cut.exists);
    EXPECT_EQ(cut.host_path, root() + "/LONGFILE.TXT");
}

TEST_F(PathTest, NeverLeavesTheDrive) {
    fs::create_symlink(outside_ / "SECRET.TXT", root_ / "LINK.TXT");
    fs::create_symlink(outside_ / "DIR", root_ / "OUT");
    fs::create_symlink(root_ / "GRADES", root_ / "INSIDE");
    fs::create_symlink("../../outside/SECRET.TXT", root_ / "GRADES" / "REL.TXT");
    fs::create_symlink(root_ / "NOWHERE.TXT", root_ / "DANGLE.TXT");

    // Links leading outside are invisible; one that stays inside works.
    EXPECT_FALSE(host::resolve_dos_path("C:\\LINK.TXT").exists);
    EXPECT_FALSE(host::resolve_dos_path("C:\\GRADES\\REL.TXT").exists);
    EXPECT_FALSE(host::resolve_dos_path("C:\\DANGLE.TXT").exists);
    EXPECT_EQ(host::resolve_dos_path("C:\\OUT\\INNER.TXT").error, services::ERR_PATH_NOT_FOUND);
    const host::ResolvedPath inside = host::resolve_dos_path("C:\\INSIDE\\STATUS.DBF");
    EXPECT_TRUE(inside.exists);
    EXPECT_EQ(inside.host_path, root() + "/GRADES/STATUS.DBF");

    // Host paths, `..` past the root and a NUL inside the text stay on C:.
    const char with_nul[] = "C:\\..\0/../outside/SECRET.TXT";
    const char* attempts[] = {"/etc/passwd",
                              "C:/etc",
                              "..\\..\\outside\\SECRET.TXT",
                              "C:\\GRADES\\..\\..\\OUTSIDE\\SECRET.TXT",
                              with_nul,
                              "C:../outside/DIR/INNER.TXT"};
    for (const char* attempt : attempts) {
        const host::ResolvedPath resolved = host::resolve_dos_path(attempt);
        if (resolved.error == 0) {
            EXPECT_EQ(resolved.host_path.compare(0, root().size(), root()), 0) << attempt;
            EXPECT_FALSE(resolved.exists && resolved.host_path.find("outside") != std::string::npos)
                << attempt;
        }
        const services::Result opened = services::open_file(attempt, services::OPEN_READ);
        if (opened.ok()) {
            // Only the drive's own root can be named this way, and it is no file.
            ADD_FAILURE() << attempt << " opened";
            services::close_handle(opened.value);
        }
    }
    EXPECT_EQ(host::resolve_dos_path(with_nul).dos_path, "C:\\");

    // Nothing is created, changed or removed through a link that leads out.
    EXPECT_EQ(services::create_file("C:\\LINK.TXT", 0).error, services::ERR_ACCESS_DENIED);
    EXPECT_EQ(services::open_file("C:\\LINK.TXT", services::OPEN_READ).error,
              services::ERR_FILE_NOT_FOUND);
    EXPECT_EQ(services::delete_file("C:\\LINK.TXT").error, services::ERR_FILE_NOT_FOUND);
    EXPECT_EQ(services::create_file("C:\\DANGLE.TXT", 0).error, services::ERR_ACCESS_DENIED);
    EXPECT_FALSE(fs::exists(root_ / "NOWHERE.TXT"));
    EXPECT_EQ(services::create_file("C:\\OUT\\NEW.TXT", 0).error, services::ERR_PATH_NOT_FOUND);
    EXPECT_EQ(services::change_directory("C:\\OUT").error, services::ERR_PATH_NOT_FOUND);
    EXPECT_EQ(services::make_directory("C:\\OUT\\NEW").error, services::ERR_PATH_NOT_FOUND);
    EXPECT_EQ(services::rename_file("C:\\TOP.TXT", "C:\\OUT\\TOP.TXT").error,
              services::ERR_PATH_NOT_FOUND);
    EXPECT_EQ(read_host(outside_ / "SECRET.TXT"), "secret");
    EXPECT_TRUE(fs::exists(outside_ / "DIR" / "INNER.TXT"));
    EXPECT_EQ(std::distance(fs::directory_iterator(outside_ / "DIR"), fs::directory_iterator()), 1);
}

// Links whose walk stays inside the drive lead where they point, however
// they are written: relative, absolute, through another link, climbing above
// the drive's root along its own path and back, or to the root itself. One
// that passes outside on the way, or loops, leads nowhere.
TEST_F(PathTest, LinksThatStayInsideTheDriveWork) {
    fs::create_directory(root_ / "SUB");
    const std::string drive_name = root_.filename().string();
    const struct {
        const char* link;  // below the root
        std::string target;
        const char* dos_path;  // a file reached through it
        const char* host_below_root;
    } inside[] = {
        {"SUB/REL", "../GRADES", "C:\\SUB\\REL\\STATUS.DBF", "/GRADES/STATUS.DBF"},
        {"ABS", (root_ / "GRADES").string(), "C:\\ABS\\STATUS.DBF", "/GRADES/STATUS.DBF"},
        {"CHAIN", "SUB/REL", "C:\\CHAIN\\STATUS.DBF", "/GRADES/STATUS.DBF"},
        {"SUB/AROUND", "../../" + drive_name + "/GRADES", "C:\\SUB\\AROUND\\STATUS.DBF",
         "/GRADES/STATUS.DBF"},
        {"SUB/TOROOT", "..", "C:\\SUB\\TOROOT\\TOP.TXT", "/TOP.TXT"},
        {"FILE.LNK", "GRADES/../TOP.TXT", "C:\\FILE.LNK", "/TOP.TXT"},
    };
    for (const auto& c : inside) {
        fs::create_symlink(c.target, root_ / c.link);
    }
    for (const auto& c : inside) {
        const host::ResolvedPath resolved = host::resolve_dos_path(c.dos_path);
        EXPECT_TRUE(resolved.exists) << c.dos_path;
        EXPECT_EQ(resolved.host_path, root() + c.host_below_root) << c.dos_path;
        const services::Result opened = services::open_file(c.dos_path, services::OPEN_READ);
        EXPECT_TRUE(opened.ok()) << c.dos_path;
        services::close_handle(opened.value);
    }
    const struct {
        const char* link;
        std::string target;
    } nowhere[] = {
        {"SUB/PAST", "../../outside/../" + drive_name + "/GRADES"},
        {"LOOP", "LOOP"},
        {"SUB/FAR", "../../../../../../../../.." + outside_.string()},
    };
    for (const auto& c : nowhere) {
        fs::create_symlink(c.target, root_ / c.link);
        const std::string dos_path = std::string("C:\\") + c.link;
        EXPECT_FALSE(host::resolve_dos_path(dos_path.c_str()).exists) << c.link;
    }
    fs::remove(root_ / "LOOP");  // the clean-up's walk would stumble on it
}

TEST_F(PathTest, LimitsPathLengthsAsDos) {
    // 127 bytes is the longest text read; a longer one is refused unread.
    std::string longest = "C:\\";
    while (longest.size() < 124) {
        longest += ".\\";
    }
    longest += "TOP.TXT";
    longest.resize(host::DOS_PATH_TEXT_MAX + 1, '\\');
    EXPECT_EQ(host::resolve_dos_path(longest.c_str()).error, services::ERR_PATH_NOT_FOUND);
    longest.resize(host::DOS_PATH_TEXT_MAX);
    EXPECT_EQ(host::resolve_dos_path(longest.c_str()).error, 0);

    // Directories up to 63 characters after "C:\" can be made and entered.
    std::string directory = "C:";
    for (const char* name :
         {"DIRECTOR", "DIRECTOR", "DIRECTOR", "DIRECTOR", "DIRECTOR", "DIRECTOR", "ABCDEF.IJ"}) {
        directory += "\\";
        directory += name;
        ASSERT_TRUE(services::make_directory(directory.c_str()).ok()) << directory;
    }
    ASSERT_TRUE(services::change_directory(directory.c_str()).ok());
    char buffer[64];
    ASSERT_TRUE(services::current_directory(3, buffer).ok());
    EXPECT_EQ(strlen(buffer), 63u);
    EXPECT_EQ(services::make_directory("C:X").error, services::ERR_PATH_NOT_FOUND);
    // A file may still be named in the deepest directory.
    const services::Result file = services::create_file("C:FILE.TXT", 0);
    ASSERT_TRUE(file.ok());
    services::close_handle(file.value);
}

TEST_F(PathTest, DevicesAreNamedInAnyExistingDirectory) {
    const char* devices[] = {"NUL", "C:\\GRADES\\NUL", "C:\\GRADES\\DATA\\PRN.TXT", "con", "LPT1"};
    for (const char* name : devices) {
        const host::ResolvedPath resolved = host::resolve_dos_path(name);
        EXPECT_EQ(resolved.error, 0) << name;
        EXPECT_TRUE(resolved.is_device) << name;
    }
    // As with DOS's "IF EXIST DIR\NUL", the directory must be there.
    EXPECT_EQ(host::resolve_dos_path("C:\\NOSUCH\\NUL").error, services::ERR_PATH_NOT_FOUND);
}

TEST_F(PathTest, HostCurrentDirectoryFollowsTheDrive) {
    EXPECT_EQ(host::host_current_directory(2), root());
    host::system_state().drives[2].current_directory = "GRADES\\DATA";
    EXPECT_EQ(host::host_current_directory(2), root() + "/GRADES/DATA");
    EXPECT_EQ(host::host_current_directory(0), "");
    // A current directory removed behind DOS's back leaves the root.
    fs::remove(root_ / "GRADES" / "DATA");
    EXPECT_EQ(host::host_current_directory(2), root());
}

TEST_F(PathTest, SelectsAndReportsDrives) {
    t::mount_drive('A', outside_.string());
    EXPECT_EQ(services::current_drive(), 2);
    services::select_drive(0);
    EXPECT_EQ(services::current_drive(), 0);
    services::select_drive(1);  // B: is not mounted
    EXPECT_EQ(services::current_drive(), 0);
    services::select_drive(200);
    EXPECT_EQ(services::current_drive(), 0);
    services::select_drive(2);
    EXPECT_EQ(services::current_drive(), 2);
}

TEST_F(PathTest, ChangeDirectoryChangesOnlyThePathsDrive) {
    t::mount_drive('A', outside_.string());
    ASSERT_TRUE(services::change_directory("grades").ok());
    EXPECT_EQ(host::system_state().drives[2].current_directory, "GRADES");
    ASSERT_TRUE(services::change_directory("DATA").ok());
    EXPECT_EQ(host::system_state().drives[2].current_directory, "GRADES\\DATA");
    ASSERT_TRUE(services::change_directory("..\\..\\..").ok());
    EXPECT_EQ(host::system_state().drives[2].current_directory, "");

    ASSERT_TRUE(services::change_directory("A:\\DIR").ok());
    EXPECT_EQ(host::system_state().drives[0].current_directory, "DIR");
    EXPECT_EQ(services::current_drive(), 2);
    ASSERT_TRUE(services::change_directory("A:\\").ok());
    EXPECT_EQ(host::system_state().drives[0].current_directory, "");

    const char* refused[] = {"NOSUCH", "TOP.TXT", "C:\\GRADES\\STATUS.DBF", "B:\\", "NUL", "G*"};
    for (const char* path : refused) {
        EXPECT_EQ(services::change_directory(path).error, services::ERR_PATH_NOT_FOUND) << path;
    }
    EXPECT_EQ(host::system_state().drives[2].current_directory, "");
}

TEST_F(PathTest, CurrentDirectoryFillsAtMost64Bytes) {
    t::mount_drive('A', outside_.string());
    ASSERT_TRUE(services::change_directory("\\GRADES\\DATA").ok());
    char buffer[66];
    memset(buffer, 'x', sizeof buffer);
    const services::Result result = services::current_directory(0, buffer + 1);
    ASSERT_TRUE(result.ok());
    EXPECT_STREQ(buffer + 1, "GRADES\\DATA");
    EXPECT_EQ(buffer[0], 'x');
    ASSERT_TRUE(services::current_directory(3, buffer + 1).ok());
    EXPECT_STREQ(buffer + 1, "GRADES\\DATA");
    ASSERT_TRUE(services::current_directory(1, buffer + 1).ok());
    EXPECT_STREQ(buffer + 1, "");

    // A corrupted, over-long current directory is still cut to the buffer.
    host::system_state().drives[2].current_directory = std::string(100, 'A');
    memset(buffer, 'x', sizeof buffer);
    ASSERT_TRUE(services::current_directory(3, buffer + 1).ok());
    EXPECT_EQ(strlen(buffer + 1), 63u);
    EXPECT_EQ(buffer[65], 'x');

    EXPECT_EQ(services::current_directory(2, buffer).error, services::ERR_INVALID_DRIVE);
    EXPECT_EQ(services::current_directory(27, buffer).error, services::ERR_INVALID_DRIVE);
}

TEST_F(PathTest, RemoveDirectoryRemovesOnlyAnEmptyDirectoryOfTheDrive) {
    fs::create_directories(root_ / "GRADES" / "EMPTY");
    fs::create_directories(root_ / "KEPT");
    fs::create_directory_symlink(root_ / "KEPT", root_ / "ALIAS");
    ASSERT_TRUE(services::remove_directory("c:\\grades\\empty").ok());
    EXPECT_FALSE(fs::exists(root_ / "GRADES" / "EMPTY"));
    host::system_state().drives[2].current_directory = "GRADES\\DATA";
    const struct {
        const char* path;
        uint16_t error;
    } refused[] = {
        {"C:\\GRADES", services::ERR_ACCESS_DENIED},  // not empty
        {"C:\\GRADES\\DATA", services::ERR_CURRENT_DIRECTORY},
        {"C:\\NOSUCH", services::ERR_PATH_NOT_FOUND},
        {"C:\\TOP.TXT", services::ERR_PATH_NOT_FOUND},
        {"C:\\", services::ERR_ACCESS_DENIED},
        {"C:\\ALIAS", services::ERR_ACCESS_DENIED},  // a link, not a directory of its own
        {"C:\\NUL", services::ERR_PATH_NOT_FOUND},
        {"B:\\X", services::ERR_PATH_NOT_FOUND},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(services::remove_directory(c.path).error, c.error) << c.path;
    }
    EXPECT_TRUE(fs::is_directory(root_ / "KEPT"));
    EXPECT_TRUE(fs::is_directory(root_ / "GRADES" / "DATA"));
}

TEST_F(PathTest, MakeDirectoryGivesUpperCaseHostNames) {
    ASSERT_TRUE(services::make_directory("grades\\new").ok());
    EXPECT_TRUE(fs::is_directory(root_ / "GRADES" / "NEW"));
    EXPECT_FALSE(fs::exists(root_ / "GRADES" / "new"));
    ASSERT_TRUE(services::make_directory("C:/Second").ok());
    EXPECT_TRUE(fs::is_directory(root_ / "SECOND"));

    const struct {
        const char* path;
        uint16_t error;
    } refused[] = {
        {"C:\\GRADES", services::ERR_ACCESS_DENIED},
        {"c:\\grades\\new", services::ERR_ACCESS_DENIED},
        {"C:\\TOP.TXT", services::ERR_ACCESS_DENIED},
        {"C:\\", services::ERR_ACCESS_DENIED},
        {"C:\\NUL", services::ERR_ACCESS_DENIED},
        {"C:\\NOSUCH\\NEW", services::ERR_PATH_NOT_FOUND},
        {"C:\\A+B", services::ERR_PATH_NOT_FOUND},
        {"B:\\NEW", services::ERR_PATH_NOT_FOUND},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(services::make_directory(c.path).error, c.error) << c.path;
    }
    // A directory without write bits takes no new entries, even for root.
    fs::permissions(root_ / "GRADES" / "DATA", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(services::make_directory("C:\\GRADES\\DATA\\NEW").error, services::ERR_ACCESS_DENIED);
    EXPECT_FALSE(fs::exists(root_ / "GRADES" / "DATA" / "NEW"));
}

}  // namespace
