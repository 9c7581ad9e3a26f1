// The disk mastering tool as a command: the disk it builds, read by our
// reader and by unzip, and the input it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/harness/setup.h"
#include "tests/unpacker/tool_support.h"

using namespace unpacker_test;

namespace {

const std::string MKDISK = KIT_MKDISK;

// An application folder with known contents and times, and a stand-in for
// the unpacker (the bytes before the archive).
struct Application {
    TempDir dir{"mkdisk_test"};
    Bytes unpacker = random_bytes(3000, 77);
    std::time_t stamp = local_time(1991, 9, 1, 10, 20, 30);

    Application() {
        fs::create_directories(dir.path / "startup");
        fs::create_directories(dir.path / "control");
        write_bytes(dir.path / "UNPACK.COM", unpacker);
        write_bytes(dir.path / "startup" / "MT.EXE", mixed_bytes(40000, 1));
        write_bytes(dir.path / "startup" / "names.dbf", text_bytes(2000, 2));
        write_bytes(dir.path / "control" / "MT1.OVL", mixed_bytes(5000, 3));
        write_bytes(dir.path / "CONFIG.SYS", Bytes{'F', 'I', 'L', 'E', 'S', '=', '2', '0'});
        write_bytes(dir.path / "tutorial.txt", text_bytes(4000, 4));
        write_bytes(dir.path / "install.com", random_bytes(500, 5));
        fs::permissions(dir.path / "install.com", fs::perms(0755));
        for (const char* file : {"startup/MT.EXE", "startup/names.dbf", "control/MT1.OVL"}) {
            set_mtime(dir.path / file, stamp);
        }
    }

    fs::path out() const { return dir.path / "disk"; }

    std::vector<std::string> arguments() const {
        return {MKDISK,
                "--unpacker",
                (dir.path / "UNPACK.COM").string(),
                "--startup",
                (dir.path / "startup").string(),
                "--control",
                (dir.path / "control").string(),
                "--config",
                (dir.path / "CONFIG.SYS").string(),
                "--doc",
                (dir.path / "tutorial.txt").string(),
                "--program",
                (dir.path / "install.com").string(),
                "--out",
                out().string()};
    }
};

struct Listing {
    std::vector<unpack::ZipEntry> entries;
    std::vector<Bytes> data;
};

bool append_to(void* context, const uint8_t* data, uint16_t count) {
    Bytes& out = *static_cast<Bytes*>(context);
    out.insert(out.end(), data, data + count);
    return true;
}

Listing list(const fs::path& program) {
    MemoryArchive archive{read_bytes(program)};
    Listing listing;
    unpack::ZipArchive zip;
    EXPECT_EQ(unpack::zip_open(zip, archive.file()), unpack::ZIP_OK);
    unpack::ZipEntry entry;
    while (unpack::zip_next_entry(zip, entry) == unpack::ZIP_OK) {
        Bytes data;
        EXPECT_EQ(unpack::zip_extract(zip, entry, {append_to, &data}).status, unpack::EXTRACT_OK);
        listing.entries.push_back(entry);
        listing.data.push_back(std::move(data));
    }
    return listing;
}

TEST(Mkdisk, BuildsTheInstallDisk) {
    Application app;
    CommandResult result = run_command(app.arguments());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");

    Listing startup = list(app.out() / "GRADE1.COM");
    ASSERT_EQ(startup.entries.size(), 2u);
    EXPECT_STREQ(startup.entries[0].name, "MT.EXE");
    EXPECT_STREQ(startup.entries[1].name, "NAMES.DBF");
    EXPECT_TRUE(startup.data[1] == read_bytes(app.dir.path / "startup" / "names.dbf"));
    for (const unpack::ZipEntry& entry : startup.entries) {
        EXPECT_EQ(entry.dos_time, (10 << 11) | (20 << 5) | 15) << entry.name;
        EXPECT_EQ(entry.dos_date, (11 << 9) | (9 << 5) | 1) << entry.name;
    }
    Listing control = list(app.out() / "GRADE2.COM");
    ASSERT_EQ(control.entries.size(), 1u);
    EXPECT_STREQ(control.entries[0].name, "MT1.OVL");
    Listing doc = list(app.out() / "MTDOC.COM");
    ASSERT_EQ(doc.entries.size(), 1u);
    EXPECT_STREQ(doc.entries[0].name, "MT.DOC");
    EXPECT_TRUE(doc.data[0] == read_bytes(app.dir.path / "tutorial.txt"));

    // Each packed program begins with the unpacker, byte for byte.
    for (const char* name : {"GRADE1.COM", "GRADE2.COM", "MTDOC.COM"}) {
        Bytes program = read_bytes(app.out() / name);
        ASSERT_GT(program.size(), app.unpacker.size());
        EXPECT_TRUE(std::equal(app.unpacker.begin(), app.unpacker.end(), program.begin())) << name;
        EXPECT_NE(fs::status(app.out() / name).permissions() & fs::perms::owner_exec,
                  fs::perms::none);
    }
    EXPECT_TRUE(read_bytes(app.out() / "CONFIG.SYS") == read_bytes(app.dir.path / "CONFIG.SYS"));
    EXPECT_TRUE(read_bytes(app.out() / "INSTALL.COM") == read_bytes(app.dir.path / "install.com"));
    EXPECT_EQ(fs::status(app.out() / "INSTALL.COM").permissions() & fs::perms::all,
              fs::perms(0755));
}

TEST(Mkdisk, UnzipListsAndTestsTheDiskWithoutWarnings) {
    if (run_command({"unzip", "-v"}).exit_code != 0) {
        MISSING_SETUP("unzip is not installed");
    }
    Application app;
    ASSERT_EQ(run_command(app.arguments()).exit_code, 0);
    for (const char* name : {"GRADE1.COM", "GRADE2.COM", "MTDOC.COM"}) {
        std::string path = (app.out() / name).string();
        CommandResult tested = run_command({"unzip", "-t", path});
        EXPECT_EQ(tested.exit_code, 0) << tested.out << tested.err;
        EXPECT_NE(tested.out.find("No errors detected"), std::string::npos) << tested.out;
        CommandResult listed = run_command({"unzip", "-l", path});
        EXPECT_EQ(listed.exit_code, 0) << listed.out << listed.err;
        for (const CommandResult* result : {&tested, &listed}) {
            EXPECT_EQ(result->out.find("warning"), std::string::npos) << result->out;
            EXPECT_EQ(result->err, "");
        }
    }
    CommandResult listed = run_command({"unzip", "-l", (app.out() / "GRADE1.COM").string()});
    EXPECT_NE(listed.out.find("1991-09-01 10:20   MT.EXE"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("NAMES.DBF"), std::string::npos);
}

TEST(Mkdisk, RefusesWhatTheUnpackerWouldRefuse) {
    struct Case {
        const char* name;
        void (*spoil)(Application& app, std::vector<std::string>& args);
        const char* message;
    };
    const Case cases[] = {
        {"long_name",
         [](Application& app, std::vector<std::string>&) {
             write_bytes(app.dir.path / "startup" / "PROGRESS.DBFX", {1});
         },
         "\"PROGRESS.DBFX\" is not a plain 8.3 DOS file name"},
        {"device_name",
         [](Application& app, std::vector<std::string>&) {
             write_bytes(app.dir.path / "control" / "CON.DBF", {1});
         },
         "\"CON.DBF\" is not a plain 8.3 DOS file name"},
        {"hidden_file",
         [](Application& app, std::vector<std::string>&) {
             write_bytes(app.dir.path / "startup" / ".keep", {});
         },
         "\".keep\" is not a plain 8.3 DOS file name"},
        {"subdirectory",
         [](Application& app, std::vector<std::string>&) {
             fs::create_directories(app.dir.path / "startup" / "DATA");
         },
         "DATA is not a plain file"},
        {"same_name_twice",
         [](Application& app, std::vector<std::string>&) {
             write_bytes(app.dir.path / "startup" / "mt.exe", {1});
         },
         "two files are MT.EXE on DOS"},
        {"same_name_in_both_sets",
         [](Application& app, std::vector<std::string>&) {
             write_bytes(app.dir.path / "control" / "Mt.Exe", {1});
         },
         "the startup and control sets both hold MT.EXE"},
        {"empty_set",
         [](Application& app, std::vector<std::string>&) {
             fs::remove_all(app.dir.path / "startup");
             fs::create_directories(app.dir.path / "startup");
         },
         "is empty"},
        {"no_overlay",
         [](Application& app, std::vector<std::string>&) {
             fs::rename(app.dir.path / "control" / "MT1.OVL", app.dir.path / "control" / "MT2.OVL");
         },
         "has no MT1.OVL"},
        {"missing_doc",
         [](Application& app, std::vector<std::string>&) {
             fs::remove(app.dir.path / "tutorial.txt");
         },
         "tutorial.txt: no such file"},
        {"missing_set",
         [](Application& app, std::vector<std::string>&) {
             fs::remove_all(app.dir.path / "control");
         },
         "control: no such directory"},
        {"missing_option",
         [](Application&, std::vector<std::string>& args) { args.resize(args.size() - 2); },
         "--out is missing"},
        {"unknown_option",
         [](Application&, std::vector<std::string>& args) {
             args.insert(args.begin() + 1, {"--level", "9"});
         },
         "unknown option --level"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Application app;
        std::vector<std::string> args = app.arguments();
        c.spoil(app, args);
        CommandResult result = run_command(args);
        EXPECT_EQ(result.exit_code, 1);
        std::vector<std::string> lines = lines_of(result.err);
        ASSERT_EQ(lines.size(), 1u) << result.err;
        EXPECT_EQ(lines[0].rfind("mkdisk: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
        EXPECT_FALSE(fs::exists(app.out() / "GRADE1.COM"));
    }
}

TEST(Mkdisk, HelpExplainsTheTool) {
    CommandResult result = run_command({MKDISK, "--help"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out.rfind("Usage: mkdisk", 0), 0u);
    for (const char* word : {"--unpacker", "--startup", "--control", "--config", "--doc",
                             "--program", "--out", "MT1.OVL", "8.3"}) {
        EXPECT_NE(result.out.find(word), std::string::npos) << word;
    }
}

}  // namespace

namespace {

// The build's own sample disk, which the install_disk target made.
TEST(SampleDisk, HoldsTheApplicationInItsTwoSets) {
    const fs::path disk = KIT_DISK_DIR;
    for (const char* name : {"GRADE1.COM", "GRADE2.COM", "MTDOC.COM", "CONFIG.SYS"}) {
        ASSERT_TRUE(fs::exists(disk / name)) << name;
    }
    std::vector<std::string> startup;
    for (const unpack::ZipEntry& entry : list(disk / "GRADE1.COM").entries) {
        startup.push_back(entry.name);
    }
    for (const char* name : {"MT.EXE", "STATUS.DBF", "NAMES.DBF", "DESCRIBE.DBF", "PROGRESS.DBF",
                             "MENU.DBF", "MASTER.DBF", "GRADE.DBF", "PRINT.DBF", "MTFONT.BIN"}) {
        EXPECT_NE(std::find(startup.begin(), startup.end(), name), startup.end()) << name;
    }
    Listing control = list(disk / "GRADE2.COM");
    ASSERT_FALSE(control.entries.empty());
    EXPECT_STREQ(control.entries[0].name, "MT1.OVL");
    bool large = false;
    for (const unpack::ZipEntry& entry : control.entries) {
        large = large || entry.size >= 200 * 1024;
    }
    EXPECT_TRUE(large) << "no member large enough for the counting figure";
    Listing doc = list(disk / "MTDOC.COM");
    ASSERT_EQ(doc.entries.size(), 1u);
    std::string text(doc.data[0].begin(), doc.data[0].end());
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    Bytes config = read_bytes(disk / "CONFIG.SYS");
    std::string config_text(config.begin(), config.end());
    EXPECT_NE(config_text.find("FILES="), std::string::npos);
    EXPECT_NE(config_text.find("BUFFERS="), std::string::npos);
    if (run_command({"unzip", "-v"}).exit_code == 0) {
        for (const char* name : {"GRADE1.COM", "GRADE2.COM", "MTDOC.COM"}) {
            CommandResult tested = run_command({"unzip", "-tq", (disk / name).string()});
            EXPECT_EQ(tested.exit_code, 0) << tested.out;
            EXPECT_EQ(tested.out.find("warning"), std::string::npos) << tested.out;
        }
    }
}

}  // namespace
