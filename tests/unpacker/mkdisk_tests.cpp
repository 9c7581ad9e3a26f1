// The disk mastering tool as a command: the disk it builds, read by our
// reader and by unzip, and the input it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "tests/harness/setup.h"
#include "tests/unpacker/tool_support.h"

using namespace unpacker_test;

namespace {

// Runs mkdisk as a command and judges it by its exit code, its two output streams and the files it
// leaves. Application lays out a good input folder and the command line for it; a test runs that
// as it is, or first spoils the folder or the arguments and expects a refusal. The packed programs
// are read back through list, which uses the project's own zip reader, and through unzip.
// StandInBuild adds a build tree around a copy of mkdisk for the tests of the programs it finds by
// itself, and mtools reads back the floppy images. The last test looks instead at the sample disk
// the build has already made.
const std::string MKDISK = KIT_MKDISK;

// An application folder with known contents and times, and a stand-in for
// the unpacker (the bytes before the archive).
struct Application {
    TempDir dir{"mkdisk_test"};
    // Kept in memory as well as on disk, so that a test can compare the front of each packed
    // program with it. The fixed seed gives the same bytes on each run.
    Bytes unpacker = random_bytes(3000, 77);
    // An even second, because DOS stores seconds in steps of two: 30 is kept as 15 and nothing is
    // lost.
    std::time_t stamp = local_time(1991, 9, 1, 10, 20, 30);

    // names.dbf and install.com are in lower case on purpose: the disk must show them as NAMES.DBF
    // and INSTALL.COM. Only the files of the two sets get the fixed time, since only their times
    // are checked.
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

    // The constructor does not create this folder. The refusal tests depend on that: if it exists
    // after a run, mkdisk made it.
    fs::path out() const { return dir.path / "disk"; }

    // The order matters to the tests that edit this list. The program is at index 0, so extra
    // options go in at index 1; each option is followed by its one value, so drop_option can take
    // two words; and --out comes last, so cutting two words off the end removes it.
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

// Parallel lists: data[i] holds the unpacked bytes of entries[i].
struct Listing {
    std::vector<unpacker::ZipEntry> entries;
    std::vector<Bytes> data;
};

// The sink that list hands to zip_extract. The context is the Bytes to fill, and each call adds
// its piece at the end, so a file that arrives in several pieces comes out whole and in order.
bool append_to(void* context, const uint8_t* data, uint16_t count) {
    Bytes& out = *static_cast<Bytes*>(context);
    out.insert(out.end(), data, data + count);
    return true;
}

// Reads the whole program into memory, opens the archive behind the unpacker and extracts each
// entry in turn. The checks are EXPECT and not ASSERT because gtest's ASSERT macros return without
// a value, which a function returning a Listing cannot do.
Listing list(const fs::path& program) {
    MemoryArchive archive{read_bytes(program)};
    Listing listing;
    unpacker::ZipArchive zip;
    EXPECT_EQ(unpacker::zip_open(zip, archive.file()), unpacker::ZIP_OK);
    unpacker::ZipEntry entry;
    // Ends at the first result other than ZIP_OK. The listing is then as long as the entries read,
    // which is why callers check its size or its names.
    while (unpacker::zip_next_entry(zip, entry) == unpacker::ZIP_OK) {
        Bytes data;
        EXPECT_EQ(unpacker::zip_extract(zip, entry, {append_to, &data}).status,
                  unpacker::EXTRACT_OK);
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
    // Asserted, not expected: the lines below index the entries and would read past a shorter
    // list.
    ASSERT_EQ(startup.entries.size(), 2u);
    EXPECT_STREQ(startup.entries[0].name, "MT.EXE");
    EXPECT_STREQ(startup.entries[1].name, "NAMES.DBF");
    EXPECT_TRUE(startup.data[1] == read_bytes(app.dir.path / "startup" / "names.dbf"));
    for (const unpacker::ZipEntry& entry : startup.entries) {
        // DOS packs the time as hours, minutes and half seconds: 10:20:30 gives 10, 20 and 15.
        EXPECT_EQ(entry.dos_time, (10 << 11) | (20 << 5) | 15) << entry.name;
        // The year counts from 1980, so 1991 is 11, followed by month 9 and day 1.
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
        // Must hold before the comparison below, which walks the unpacker's length through the
        // program and would run past the end of a shorter one.
        ASSERT_GT(program.size(), app.unpacker.size());
        EXPECT_TRUE(std::equal(app.unpacker.begin(), app.unpacker.end(), program.begin())) << name;
        EXPECT_NE(fs::status(app.out() / name).permissions() & fs::perms::owner_exec,
                  fs::perms::none);
    }
    EXPECT_TRUE(read_bytes(app.out() / "CONFIG.SYS") == read_bytes(app.dir.path / "CONFIG.SYS"));
    // The program is copied unchanged under its DOS name, and its permissions come along: the 0755
    // set by Application is checked next.
    EXPECT_TRUE(read_bytes(app.out() / "INSTALL.COM") == read_bytes(app.dir.path / "install.com"));
    EXPECT_EQ(fs::status(app.out() / "INSTALL.COM").permissions() & fs::perms::all,
              fs::perms(0755));
}

TEST(Mkdisk, UnzipListsAndTestsTheDiskWithoutWarnings) {
    // A trial run that only finds out whether unzip is there.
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
            // unzip succeeds but prints a warning when the archive's offsets do not count the
            // bytes in front of it. No warning therefore shows that the offsets are measured from
            // the start of the program, with the 3000 bytes of unpacker included.
            EXPECT_EQ(result->out.find("warning"), std::string::npos) << result->out;
            EXPECT_EQ(result->err, "");
        }
    }
    CommandResult listed = run_command({"unzip", "-l", (app.out() / "GRADE1.COM").string()});
    // unzip lists times to the minute; the seconds are covered by the dos_time check in
    // BuildsTheInstallDisk.
    EXPECT_NE(listed.out.find("1991-09-01 10:20   MT.EXE"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("NAMES.DBF"), std::string::npos);
}

// A way to spoil the application or the command line, and the message of
// the refusal that follows.
struct Refusal {
    const char* name;
    // A plain function pointer, so the lambdas in the tables cannot capture anything: they reach
    // the folder and the command line through these two parameters alone.
    void (*spoil)(Application& app, std::vector<std::string>& args);
    // Looked for anywhere in the line, because mkdisk may put a path of the temporary folder in
    // front of it.
    const char* message;
};

// Each spoiled command fails with one line naming the fault, and writes nothing.
template <size_t N>
void expect_refusals(const Refusal (&cases)[N]) {
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that one case's damage cannot cause the next one's
        // refusal.
        Application app;
        std::vector<std::string> args = app.arguments();
        // Runs after the arguments are built, so a case can change the files, the command line or
        // both.
        c.spoil(app, args);
        CommandResult result = run_command(args);
        EXPECT_EQ(result.exit_code, 1);
        std::vector<std::string> lines = lines_of(result.err);
        // Guards lines[0] below. A failure here leaves the function, and the remaining cases of
        // the table are not run.
        ASSERT_EQ(lines.size(), 1u) << result.err;
        EXPECT_EQ(lines[0].rfind("mkdisk: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
        EXPECT_FALSE(fs::exists(app.out()));
        EXPECT_EQ(result.out, "");
    }
}

// Takes an option and its value off the command line.
void drop_option(std::vector<std::string>& args, const std::string& option) {
    auto at = std::find(args.begin(), args.end(), option);
    // Without this check a missing option would make the erase below start at end(), which is
    // undefined.
    ASSERT_NE(at, args.end()) << option;
    args.erase(at, at + 2);
}

TEST(Mkdisk, RefusesWhatTheUnpackerWouldRefuse) {
    using Case = Refusal;
    // These faults lie in the names, the folders and the command line. The names are those of
    // files on the host, whose file system must tell upper case from lower for the cases with the
    // same name twice.
    const Case cases[] = {
        {"long_name",
         [](Application& app, std::vector<std::string>&) {
             // Four letters after the dot, one more than 8.3 allows.
             write_bytes(app.dir.path / "startup" / "PROGRESS.DBFX", {1});
         },
         "\"PROGRESS.DBFX\" is not a plain 8.3 DOS file name"},
        {"device_name",
         [](Application& app, std::vector<std::string>&) {
             // DOS takes CON for the console whatever extension follows it, so the name is refused
             // although it has the 8.3 form.
             write_bytes(app.dir.path / "control" / "CON.DBF", {1});
         },
         "\"CON.DBF\" is not a plain 8.3 DOS file name"},
        {"hidden_file",
         [](Application& app, std::vector<std::string>&) {
             // Nothing stands before the dot, so there is no base name; that the file is also
             // empty plays no part in the message.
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
             // Beside MT.EXE this is a second file on the host, but both names become the same one
             // in upper case.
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
             // The folder is made again so that it exists and is empty; a folder that is not there
             // gives a different message, tested by missing_set.
             fs::create_directories(app.dir.path / "startup");
         },
         "is empty"},
        {"no_overlay",
         [](Application& app, std::vector<std::string>&) {
             // Renamed rather than removed: the set still holds a file, so the refusal is about
             // the missing name and not about an empty set.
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
             // Put in right after the program's name, in front of the valid options.
             args.insert(args.begin() + 1, {"--level", "9"});
         },
         "unknown option --level"},
    };
    expect_refusals(cases);
}

// What the installer or TUTORKIT would fail with: each refusal names the
// file and says why.
TEST(Mkdisk, RefusesWhatTheInstallerWouldReject) {
    const Refusal cases[] = {
        {"no_program",
         [](Application& app, std::vector<std::string>&) {
             fs::rename(app.dir.path / "startup" / "MT.EXE", app.dir.path / "startup" / "MT40.EXE");
         },
         "startup has no MT.EXE, which INSTALL looks for after grade1"},
        {"config_among_the_startup_set",
         [](Application& app, std::vector<std::string>&) {
             write_bytes(app.dir.path / "startup" / "config.sys", {'F'});
         },
         "startup holds CONFIG.SYS: it would replace the CONFIG.SYS that INSTALL copies"},
        {"data_among_the_control_set",
         [](Application& app, std::vector<std::string>&) {
             // A plain file, unlike the DATA folder in the test above, so here it is the name
             // itself that is refused. The mixed case shows that names are compared as DOS would
             // see them.
             write_bytes(app.dir.path / "control" / "Data", {'F'});
         },
         "control holds DATA"},
        {"work_directory_name",
         [](Application& app, std::vector<std::string>&) {
             write_bytes(app.dir.path / "control" / "unpack.$$$", {'F'});
         },
         "control holds UNPACK.$$$"},
        {"no_config_option",
         [](Application&, std::vector<std::string>& args) { drop_option(args, "--config"); },
         "--config is missing"},
        {"no_config_file",
         [](Application& app, std::vector<std::string>&) {
             fs::remove(app.dir.path / "CONFIG.SYS");
         },
         "CONFIG.SYS: no such file"},
        {"config_a_directory",
         [](Application& app, std::vector<std::string>&) {
             fs::remove(app.dir.path / "CONFIG.SYS");
             // A folder takes the file's name: the path exists, so the message has to be "not a
             // plain file" and not "no such file".
             fs::create_directories(app.dir.path / "CONFIG.SYS");
         },
         "CONFIG.SYS: not a plain file"},
        {"no_doc_option",
         [](Application&, std::vector<std::string>& args) { drop_option(args, "--doc"); },
         "--doc is missing"},
        {"doc_a_directory",
         [](Application& app, std::vector<std::string>&) {
             fs::remove(app.dir.path / "tutorial.txt");
             fs::create_directories(app.dir.path / "tutorial.txt");
         },
         "tutorial.txt: not a plain file"},
        {"bad_target",
         [](Application&, std::vector<std::string>& args) {
             args.insert(args.begin() + 1, {"--for", "win"});
         },
         "--for takes host or dos, not win"},
    };
    expect_refusals(cases);
}

// A build tree of its own: a copy of mkdisk, and stand-ins for the host
// build's programs (Linux executables) and the DOS build's beside it.
struct StandInBuild {
    // Must stay in front of mkdisk below: members are initialized in the order they are declared,
    // and that path is built from this one.
    TempDir dir{"mkdisk_build"};
    fs::path mkdisk = dir.path / "mkdisk";

    // Random bytes with the signature written over the first ones. The size must be at least the
    // signature's length, and strlen leaves the closing zero out.
    static Bytes signed_bytes(const char* signature, size_t size, uint32_t seed) {
        Bytes bytes = random_bytes(size, seed);
        std::copy(signature, signature + std::strlen(signature), bytes.begin());
        return bytes;
    }

    StandInBuild() {
        fs::copy_file(MKDISK, mkdisk);
        fs::create_directories(dir.path / "dos");
        fs::create_directories(dir.path / "programs");
        // Only the DOS unpacker is an .EXE and needs the MZ header; a .COM program has none, so
        // the two below are plain random bytes.
        write_bytes(dir.path / "dos/UNPACK.EXE", signed_bytes("MZ", 2000, 11));
        write_bytes(dir.path / "dos/INSTALL.COM", random_bytes(900, 12));
        write_bytes(dir.path / "dos/TUTORKIT.COM", random_bytes(700, 13));
        // The literal is split because a hex escape takes in every hex digit that follows: written
        // in one piece, the E of ELF would become part of the escape.
        write_bytes(dir.path / "programs/UNPACK.COM", signed_bytes("\x7F"
                                                                   "ELF",
                                                                   5000, 14));
        write_bytes(dir.path / "programs/INSTALL.COM", signed_bytes("\x7F"
                                                                    "ELF",
                                                                    6000, 15));
        write_bytes(dir.path / "programs/TUTORKIT.COM", signed_bytes("\x7F"
                                                                     "ELF",
                                                                     5500, 16));
    }

    // The application's command for this mkdisk, with the programs left to
    // mkdisk and extra words in front.
    std::vector<std::string> arguments(const Application& app,
                                       const std::vector<std::string>& extra) const {
        // Starts from the full command and takes out the two options that name programs, so mkdisk
        // has to find them itself. A test that wants one of them back passes it in extra, and it
        // is then given only once.
        std::vector<std::string> args = app.arguments();
        args[0] = mkdisk.string();
        drop_option(args, "--unpacker");
        drop_option(args, "--program");
        args.insert(args.begin() + 1, extra.begin(), extra.end());
        return args;
    }
};

bool begins_with(const Bytes& bytes, const Bytes& prefix) {
    // The sizes are compared first, since std::equal walks the whole prefix and would read past
    // the end of a shorter file. An empty prefix matches everything.
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

TEST(Mkdisk, ForTakesTheBuildsOwnProgramsBesideIt) {
    struct Case {
        // Words added to the command. The first case adds none and expects the same as "--for
        // host", which fixes the default.
        std::vector<std::string> extra;
        const char* folder;
        const char* unpacker;
        // Part of the output that tells the user which kind of disk was made.
        const char* says;
    };
    const Case cases[] = {
        {{}, "programs", "UNPACK.COM", "(for dosrun)"},
        {{"--for", "host"}, "programs", "UNPACK.COM", "(for dosrun)"},
        {{"--for", "dos"}, "dos", "UNPACK.EXE", "(for DOS)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        Application app;
        StandInBuild build;
        CommandResult result = run_command(build.arguments(app, c.extra));
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const fs::path from = build.dir.path / c.folder;
        for (const char* name : {"GRADE1.COM", "GRADE2.COM", "MTDOC.COM"}) {
            EXPECT_TRUE(begins_with(read_bytes(app.out() / name), read_bytes(from / c.unpacker)))
                << name;
        }
        // These two are copied as they are, so the whole file is compared and not just its
        // beginning.
        for (const char* name : {"INSTALL.COM", "TUTORKIT.COM"}) {
            EXPECT_TRUE(read_bytes(app.out() / name) == read_bytes(from / name)) << name;
        }
        EXPECT_NE(result.out.find(c.says), std::string::npos) << result.out;
    }
}

TEST(Mkdisk, ForDosRefusesHostProgramsAndMissingOnes) {
    struct Case {
        const char* name;
        // Pairs of an option and a path relative to the build's folder. The loop below steps by
        // two, so the count must be even.
        std::vector<std::string> extra;  // beside --for dos
        const char* missing;             // a program of the build taken away
        const char* message;
    };
    const Case cases[] = {
        {"host_unpacker",
         {"--unpacker", "programs/UNPACK.COM"},
         "",
         "programs/UNPACK.COM is a host program (for dosrun), not a DOS one"},
        {"host_program",
         {"--program", "programs/INSTALL.COM"},
         "",
         "programs/INSTALL.COM is a host program (for dosrun), not a DOS one"},
        {"unpacker_not_an_exe",
         {"--unpacker", "dos/INSTALL.COM"},
         "",
         "dos/INSTALL.COM is not a DOS .EXE (no MZ header)"},
        {"no_unpacker_built", {}, "dos/UNPACK.EXE", "no UNPACK.EXE beside mkdisk (" /* path */},
        {"no_program_built", {}, "dos/TUTORKIT.COM", "no TUTORKIT.COM beside mkdisk ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Application app;
        StandInBuild build;
        std::vector<std::string> extra = {"--for", "dos"};
        for (size_t i = 0; i < c.extra.size(); i += 2) {
            extra.push_back(c.extra[i]);
            // The path is completed here because the temporary folder has a different name on each
            // run. The messages start at the relative part for the same reason.
            extra.push_back((build.dir.path / c.extra[i + 1]).string());
        }
        // An empty name means that the build stays whole.
        if (c.missing[0] != 0) {
            fs::remove(build.dir.path / c.missing);
        }
        CommandResult result = run_command(build.arguments(app, extra));
        EXPECT_EQ(result.exit_code, 1);
        std::vector<std::string> lines = lines_of(result.err);
        ASSERT_EQ(lines.size(), 1u) << result.err;
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
        EXPECT_FALSE(fs::exists(app.out()));
    }
}

// mtools on a floppy image, without a configuration file of its own.
CommandResult mtools(std::vector<std::string> argv) {
    // env runs the tool with two mtools settings: no long-name entries are written, and the sanity
    // checks on the image's format are skipped.
    argv.insert(argv.begin(), {"env", "MTOOLS_NO_VFAT=1", "MTOOLS_SKIP_CHECK=1"});
    return run_command(argv);
}

TEST(Mkdisk, ImagesHoldTheDiskOnEachFloppyItFits) {
    ASSERT_EQ(mtools({"mformat", "--version"}).exit_code, 0)
        << "mtools does not run (the configure step requires it)";
    const char* const formats[] = {"1440", "720", "360"};
    const char* const names[] = {"GRADE1.COM", "GRADE2.COM", "MTDOC.COM", "CONFIG.SYS",
                                 "INSTALL.COM"};
    {
        Application app;
        std::vector<std::string> args = app.arguments();
        args.push_back("--images");
        CommandResult result = run_command(args);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        for (const char* kilobytes : formats) {
            SCOPED_TRACE(kilobytes);
            // The images stand beside the output folder and take its name: "disk" gives
            // disk1440.img.
            const fs::path image = app.dir.path / (std::string("disk") + kilobytes + ".img");
            ASSERT_TRUE(fs::exists(image));
            // An image has the full size of the floppy however little it holds: 360 * 1024 =
            // 368640 bytes, more than the 362496 open to files.
            EXPECT_EQ(fs::file_size(image), std::stoul(kilobytes) * 1024);
            EXPECT_NE(result.out.find(image.string()), std::string::npos) << result.out;
            for (const char* name : names) {
                const fs::path back = app.dir.path / "back";
                // mcopy asks before it overwrites a file, and a copy left from the round before
                // could also pass for this one.
                fs::remove(back);
                CommandResult copied = mtools(
                    {"mcopy", "-i", image.string(), std::string("::/") + name, back.string()});
                ASSERT_EQ(copied.exit_code, 0) << name << ": " << copied.err;
                EXPECT_TRUE(read_bytes(back) == read_bytes(app.out() / name)) << name;
            }
            // No file with the image's name and .part added may be left once the image is
            // finished.
            EXPECT_FALSE(fs::exists(image.string() + ".part"));
        }
    }
    // A disk too large for a 360K floppy: no 360K image, not even one of an
    // earlier disk, and the summary says why.
    Application app;
    // 400000 random bytes are more than the 362496 that a 360K floppy has for files, yet well
    // within the 730112 of a 720K one.
    write_bytes(app.dir.path / "install.com", random_bytes(400000, 9));
    // Plays the image left by an earlier run. It must be gone afterwards, or it would be taken for
    // an image of the new disk.
    write_bytes(app.dir.path / "disk360.img", Bytes(100, 0));
    std::vector<std::string> args = app.arguments();
    args.push_back("--images");
    CommandResult result = run_command(args);
    // One floppy being too small is not a failure as long as another holds the disk.
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(fs::exists(app.dir.path / "disk1440.img"));
    EXPECT_TRUE(fs::exists(app.dir.path / "disk720.img"));
    EXPECT_FALSE(fs::exists(app.dir.path / "disk360.img"));
    EXPECT_NE(result.out.find("no 360K image: the disk's files would not fit an image (a 360K "
                              "floppy): they take "),
              std::string::npos)
        << result.out;
}

// Images asked for of a disk that fits no floppy: refused before anything
// is written.
TEST(Mkdisk, ImagesOfADiskLargerThanAnyFloppyAreRefused) {
    Application app;
    // A program rides on the disk as it is: no packing makes it smaller.
    write_bytes(app.dir.path / "install.com", random_bytes(1500000, 9));
    // --images is what turns the size into an error: it asks for something that cannot be made, as
    // 1500000 bytes exceed the 1457664 of the largest format.
    std::vector<std::string> args = app.arguments();
    args.push_back("--images");
    CommandResult result = run_command(args);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("mkdisk: --images: no floppy holds this disk: the install disk's "
                              "files would not fit an image (a 1.44M floppy): they take "),
              std::string::npos)
        << result.err;
    // The message names the room needed, yet no output folder exists: the sizes are worked out
    // before the disk is written.
    EXPECT_FALSE(fs::exists(app.out()));
    EXPECT_EQ(result.out, "");
}

// mtools failing half-way through an image: the failure is mkdisk's, with
// mtools' own words, and no image nor a piece of one is left.
TEST(Mkdisk, ImageThatMtoolsCannotMakeFailsAndLeavesNothing) {
    // The real mformat is looked up now, since mkdisk will run with a PATH that holds only the
    // tools folder.
    const std::string mformat = run_command({"sh", "-c", "command -v mformat"}).out;
    ASSERT_FALSE(mformat.empty()) << "no mformat (the configure step requires mtools)";
    Application app;
    const fs::path tools = app.dir.path / "tools";
    fs::create_directories(tools);
    // The shell's answer ends in a newline, which cannot be part of the link's target.
    fs::create_symlink(mformat.substr(0, mformat.find('\n')), tools / "mformat");
    {
        // The inner block closes the stream before mkdisk runs. Otherwise the text could still sit
        // in the buffer, and Linux refuses to execute a file that is open for writing.
        std::ofstream script(tools / "mcopy");
        // Uses only the shell's built-in commands and an absolute path to the shell, so it works
        // with the narrowed PATH.
        script << "#!/bin/sh\necho 'Disk full' >&2\nexit 1\n";
    }
    fs::permissions(tools / "mcopy", fs::perms(0755));
    std::vector<std::string> args = app.arguments();
    args.push_back("--images");
    // env goes in front of the whole command, so the changed PATH reaches mkdisk and the tools it
    // starts but not the test itself.
    args.insert(args.begin(), {"env", "PATH=" + tools.string()});
    CommandResult result = run_command(args);
    EXPECT_EQ(result.exit_code, 1);
    // The 1.44M image is the first one made, so it is the one the message names.
    EXPECT_NE(result.err.find("mkdisk: the 1.44M image " +
                              (app.dir.path / "disk1440.img").string() +
                              ": mcopy failed: Disk full"),
              std::string::npos)
        << result.err;
    for (const fs::directory_entry& entry : fs::directory_iterator(app.dir.path)) {
        // Looks for ".img" anywhere in the path, which also finds a half-made image whose name
        // goes on after it, such as one ending in .img.part.
        EXPECT_EQ(entry.path().string().find(".img"), std::string::npos) << entry.path();
    }
}

TEST(Mkdisk, EndsWithASummaryOfFilesRoomAndImages) {
    Application app;
    CommandResult result = run_command(app.arguments());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::vector<std::string> lines = lines_of(result.out);
    // Each file of the disk with its size, as the disk has it.
    for (const char* name :
         {"GRADE1.COM", "GRADE2.COM", "MTDOC.COM", "CONFIG.SYS", "INSTALL.COM"}) {
        std::string size = std::to_string(fs::file_size(app.out() / name));
        // Puts in commas from the right: 1234567 becomes 1234,567 and then 1,234,567. The position
        // is a signed int because a size of one digit, such as CONFIG.SYS's 8, gives -2; an
        // unsigned value would wrap round to a huge position.
        for (int at = static_cast<int>(size.size()) - 3; at > 0; at -= 3) {
            size.insert(static_cast<size_t>(at), ",");
        }
        const bool listed = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            // The row has to start with the name, and the blank in front of the size keeps 500
            // from matching the end of 1,500.
            return line.rfind(std::string("  ") + name, 0) == 0 &&
                   line.find(" " + size + " bytes") != std::string::npos;
        });
        EXPECT_TRUE(listed) << name << " " << size << "\n" << result.out;
    }
    // Each group's room on the three formats; the control set's 5000 bytes
    // take 5 clusters of 1 KiB of a 360K floppy's 354.
    bool control_row = false;
    for (const std::string& line : lines) {
        if (line.rfind("  CONTROL set ", 0) == 0) {
            // Shows that the row was found; without it the checks inside the loop would pass when
            // no line matched.
            control_row = true;
            EXPECT_NE(line.find("5.0K of 354.0K"), std::string::npos) << line;
            EXPECT_NE(line.find("5.0K of 713.0K"), std::string::npos) << line;
            // 2847 clusters of 512 bytes make 1423.5K. The 5000 bytes take 10 of them, 5120 bytes,
            // which is 5.0K again.
            EXPECT_NE(line.find("5.0K of 1423.5K"), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(control_row) << result.out;
    for (const char* row : {"  STARTUP set + CONFIG.SYS ", "  both sets + CONFIG.SYS ", "  MT.DOC ",
                            "  the install disk "}) {
        EXPECT_NE(result.out.find(row), std::string::npos) << row;
    }
    EXPECT_NE(result.out.find("Images: none made (--images makes them)"), std::string::npos);
}

TEST(Mkdisk, HelpExplainsTheTool) {
    CommandResult result = run_command({MKDISK, "--help"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out.rfind("Usage: mkdisk", 0), 0u);
    // Options, required names and limits that the help must mention; only their presence is
    // checked, not their order or the wording around them.
    for (const char* word :
         {"--unpacker", "--startup", "--control", "--config", "--doc", "--program", "--out",
          "--for host|dos", "--images", "MT.EXE", "MT1.OVL", "8.3", "dos/UNPACK.EXE",
          "programs/UNPACK.COM", "DIR1440.img", "8 MiB"}) {
        EXPECT_NE(result.out.find(word), std::string::npos) << word;
    }
    // The host unpacker is not "the" unpacker: a DOS disk needs the DOS one.
    EXPECT_EQ(result.out.find("the unpacker program (build/programs/UNPACK.COM)"),
              std::string::npos);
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
    // The temporary Listing lives until the loop ends, because the range is bound to a member of
    // it. The names are copied into strings that outlast it.
    for (const unpacker::ZipEntry& entry : list(disk / "GRADE1.COM").entries) {
        startup.push_back(entry.name);
    }
    for (const char* name : {"MT.EXE", "STATUS.DBF", "NAMES.DBF", "DESCRIBE.DBF", "PROGRESS.DBF",
                             "MENU.DBF", "MASTER.DBF", "GRADE.DBF", "PRINT.DBF", "MTFONT.BIN"}) {
        // Each name must be there, in any place; further files in the set are allowed.
        EXPECT_NE(std::find(startup.begin(), startup.end(), name), startup.end()) << name;
    }
    Listing control = list(disk / "GRADE2.COM");
    // Guards entries[0] in the next line.
    ASSERT_FALSE(control.entries.empty());
    EXPECT_STREQ(control.entries[0].name, "MT1.OVL");
    bool large = false;
    for (const unpacker::ZipEntry& entry : control.entries) {
        // At least one control file must unpack to 204800 bytes or more.
        large = large || entry.size >= 200 * 1024;
    }
    EXPECT_TRUE(large) << "no member large enough for the counting figure";
    Listing doc = list(disk / "MTDOC.COM");
    ASSERT_EQ(doc.entries.size(), 1u);
    std::string text(doc.data[0].begin(), doc.data[0].end());
    // The tutorial's text must have DOS line ends.
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    Bytes config = read_bytes(disk / "CONFIG.SYS");
    std::string config_text(config.begin(), config.end());
    EXPECT_NE(config_text.find("FILES="), std::string::npos);
    EXPECT_NE(config_text.find("BUFFERS="), std::string::npos);
    // Without unzip this part is left out, and the checks above still count.
    if (run_command({"unzip", "-v"}).exit_code == 0) {
        for (const char* name : {"GRADE1.COM", "GRADE2.COM", "MTDOC.COM"}) {
            CommandResult tested = run_command({"unzip", "-tq", (disk / name).string()});
            EXPECT_EQ(tested.exit_code, 0) << tested.out;
            EXPECT_EQ(tested.out.find("warning"), std::string::npos) << tested.out;
        }
    }
}

}  // namespace
