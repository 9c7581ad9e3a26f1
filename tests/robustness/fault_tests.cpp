// Faults of disks, files and machines: a full disk at the config.sys copy
// and inside each unpacking, read-only destination files and directories, a
// destination drive that is not mounted, damaged unpacking programs, no
// COMSPEC, a printer file that cannot be written, and Ctrl-C while a child
// unpacks. Each row states its outcome; every run is checked for its exit
// status, its last screen, the files it must and must not leave, and a
// before/after listing of every mounted drive.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <set>

#include "tests/robustness/robustness_harness.h"

namespace robustness {
namespace {

const std::string ERROR_TITLE = "                 * * * * * * * * * ERROR * * * * * * * * *";
const std::string HARD_DISK_KEYS = "1\rA:\rC:\rGRADES\r";
const std::string ONE_DISK_KEYS = "2\rA:\rxB:\r\r";
const std::string TWO_DISK_KEYS = "3\rxA:\rB:\r\r\r";
const std::string TUTORKIT_HARD_DISK_KEYS = "\rh\rC:\\DOCS\r";
const std::string TUTORKIT_FLOPPY_KEYS = "\rf\rB\r\r";

enum class Ends {
    ERROR_DIRECTORY,  // "Install was not able to create the ..."
    ERROR_COPY,       // "Install was not able to copy to drive ..."
    DONE,
    FAILURE_SCREEN,  // TUTORKIT's failure screen; one key, then finish
    PRINT_QUESTION,  // TUTORKIT found MT.DOC and asked to print; N, then finish
    FINISH,          // TUTORKIT ended at finish (after printing)
    ABORTED,         // the user chose Abort at DOS's critical-error prompt
};

const char* name_of(Ends ends) {
    switch (ends) {
    case Ends::ERROR_DIRECTORY:
        return "error_directory_screen";
    case Ends::ERROR_COPY:
        return "error_copy_screen";
    case Ends::DONE:
        return "done_screen";
    case Ends::FAILURE_SCREEN:
        return "failure screen";
    case Ends::PRINT_QUESTION:
        return "print question, answered N";
    case Ends::FINISH:
        return "finish";
    case Ends::ABORTED:
        return "aborted at the critical-error prompt";
    }
    return "?";
}

// The pages of the small disk that the files before a member take, and the
// half of the member's own: the disk runs full inside it.
unsigned long long pages_of_files(const fs::path& directory,
                                  const std::vector<std::string>& names) {
    unsigned long long pages = 0;
    for (const std::string& name : names) {
        pages += pages_of(fs::file_size(directory / name));
    }
    return pages;
}

// Everything grade1 writes, and config.sys before it.
unsigned long long pages_after_grade1() {
    unsigned long long pages = pages_of(fs::file_size(scenario::disk_file("CONFIG.SYS")));
    for (const auto& entry : fs::directory_iterator(startup_set())) {
        pages += pages_of(entry.file_size());
    }
    return pages;
}

void truncate_archive(const fs::path& file) {
    std::string bytes = scenario::read_host_file(file);
    bytes.resize(bytes.size() - 1000);  // the directory and its end record
    fs::remove(file);
    std::ofstream(file, std::ios::binary) << bytes;
    fs::permissions(file, fs::perms::owner_all);
}

void replace_by_text(const fs::path& file) {
    fs::remove(file);
    std::ofstream(file, std::ios::binary) << "This is not a program.\r\n";
    fs::permissions(file, fs::perms::owner_all);
}

void make_read_only(const fs::path& path) {
    ::chmod(path.c_str(), fs::is_directory(path) ? 0555 : 0444);
}

class Fault;

struct FaultRow {
    std::string name;
    std::string program;  // A:INSTALL or A:TUTORKIT
    std::string keys;
    std::function<void(Fault&)> arrange;
    Ends ends;
    std::vector<std::string> may_change;  // "C:\GRADES", "B:"
    std::vector<std::string> present;     // files that must be there afterwards
    std::vector<std::string> absent;      // files that must not be
    std::vector<std::string> environment = {};
    std::string printer = {};
    // Files in a place that may change that must still be as they were.
    std::vector<std::string> unchanged = {};
    // A text that some screen of the run shows.
    std::string shown = {};
    std::string print_command = {};  // --print-command instead of --printer
    // A text dosrun's standard error must hold; when empty, standard error
    // must be empty.
    std::string complained = {};
};

void PrintTo(const FaultRow& row, std::ostream* out) {
    *out << row.name;
}

class Fault : public ::testing::TestWithParam<FaultRow> {
  public:
    // Puts a small disk over a drive that is still empty; false (and the
    // test skipped) where none can be mounted.
    bool small_disk(char letter) {
        disk.emplace(rig.drives.path(letter));
        return disk->available();
    }

    Rig rig;
    std::optional<SmallDisk> disk;  // declared after rig: unmounted before it goes
    unsigned long long leave_free = 0;

  protected:
    void SetUp() override {
        REQUIRE_KIT_BUILT();
        rig.install_disk('A');
        rig.empty('B');
        rig.empty('C');
    }
};

fs::path on(Fault& f, char letter, const std::string& dos_path) {
    return f.rig.drives.host(letter, dos_path);
}

TEST_P(Fault, HasItsOutcome) {
    const FaultRow& row = GetParam();
    SCOPED_TRACE(std::string("outcome expected: ") + name_of(row.ends));
    if (row.arrange) {
        row.arrange(*this);
    }
    if (disk && !disk->available()) {
        GTEST_SKIP() << disk->why_not();
    }
    if (disk) {
        disk->leave_free(leave_free);
    }

    const Listing before = rig.listing();
    RunOptions options;
    options.cwd = "A:\\";
    options.keys = row.keys;
    options.environment = row.environment;
    options.printer = row.printer;
    options.print_command = row.print_command;
    const Outcome outcome = rig.run(row.program, options);
    const Listing after = rig.listing();
    const std::string all = screens_text(outcome.screens);

    EXPECT_EQ(changes_outside(before, after, MayChange{row.may_change}), "");
    const Screen& end = outcome.last();
    switch (row.ends) {
    case Ends::ERROR_DIRECTORY:
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_EQ(end.row(1), ERROR_TITLE) << all;
        EXPECT_TRUE(end.contains("   Install was not able to create the ")) << all;
        break;
    case Ends::ERROR_COPY:
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_EQ(end.row(1), ERROR_TITLE) << all;
        EXPECT_TRUE(end.contains("   Install was not able to copy to drive ")) << all;
        break;
    case Ends::DONE:
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_EQ(end.row(1), "Done . . .") << all;
        break;
    case Ends::FAILURE_SCREEN:
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_TRUE(scenario::at_last_read(outcome).contains("Unable to unarchive MT.DOC to"))
            << all;
        EXPECT_TRUE(end.blank()) << all;
        break;
    case Ends::PRINT_QUESTION:
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_TRUE(scenario::at_last_read(outcome).contains(
            "Do you want to print out the TUTORIAL at this time?"))
            << all;
        EXPECT_TRUE(end.blank()) << all;
        break;
    case Ends::FINISH:
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_TRUE(end.blank()) << all;
        break;
    case Ends::ABORTED:
        // dosrun's status for a program that DOS ended abnormally.
        EXPECT_EQ(outcome.status, 131) << outcome.errors;
        EXPECT_TRUE(end.contains("Abort, Retry, Ignore, Fail?a")) << all;
        break;
    }
    if (!row.shown.empty()) {
        EXPECT_NE(all.find(row.shown), std::string::npos) << row.shown << " never shown\n" << all;
    }
    // Standard error holds what the row names, or nothing at all.
    if (row.complained.empty()) {
        EXPECT_EQ(outcome.errors, "");
    } else {
        EXPECT_NE(outcome.errors.find(row.complained), std::string::npos) << outcome.errors;
    }
    for (const std::string& name : row.unchanged) {
        const auto was = before.find(name);
        const auto is = after.find(name);
        ASSERT_TRUE(was != before.end() && is != after.end()) << name;
        EXPECT_TRUE(was->second == is->second) << name << " changed";
    }
    for (const std::string& name : row.present) {
        EXPECT_TRUE(rig.drives.exists(name[0], name.substr(2))) << name << "\n" << all;
    }
    for (const std::string& name : row.absent) {
        EXPECT_FALSE(rig.drives.exists(name[0], name.substr(2))) << name << "\n" << all;
    }
}

// ---- Arrangements ----------------------------------------------------------------

std::function<void(Fault&)> full_disk(char letter, std::function<unsigned long long()> free_pages,
                                      std::function<void(Fault&)> then = {}) {
    return [=](Fault& f) {
        if (!f.small_disk(letter)) {
            return;
        }
        if (then) {
            then(f);
        }
        f.leave_free = free_pages();
    };
}

unsigned long long nothing_free() {
    return 0;
}

// Inside grade1's largest member, MT.EXE, after config.sys and the four
// members before it.
// The pages the kit's own work directories' marks take on a hard disk while
// the unpacking programs run: EARLIER.$$$'s and UNPACK.$$$'s.
constexpr unsigned long long HARD_DISK_MARK_PAGES = 2;

unsigned long long full_inside_mt_exe() {
    return pages_of(fs::file_size(scenario::disk_file("CONFIG.SYS"))) +
           pages_of_files(startup_set(), {"DESCRIBE.DBF", "GRADE.DBF", "MASTER.DBF", "MENU.DBF"}) +
           pages_of(fs::file_size(startup_set() / "MT.EXE")) / 2;
}

unsigned long long hard_disk_full_inside_mt_exe() {
    return HARD_DISK_MARK_PAGES + full_inside_mt_exe();
}

// Inside grade2's largest member, MT2.OVL, after MT1.OVL was written.
unsigned long long full_inside_mt2_ovl() {
    return pages_after_grade1() + pages_of_files(control_set(), {"MT1.OVL"}) +
           pages_of(fs::file_size(control_set() / "MT2.OVL")) / 2;
}

// Inside MT.DOC.
unsigned long long full_inside_mt_doc() {
    return pages_of(fs::file_size(scenario::sample_file("MT.DOC"))) / 2;
}

std::function<void(Fault&)> damage(const std::string& program, const std::string& how,
                                   const std::string& member = "") {
    return [=](Fault& f) {
        const fs::path file = on(f, 'A', program);
        if (how == "truncate") {
            truncate_archive(file);
        } else if (how == "flip") {
            flip_bit_in_member(file, member);
        } else {
            replace_by_text(file);
        }
    };
}

std::function<void(Fault&)> docs_directory() {
    return [](Fault& f) { f.rig.drives.write('C', "DOCS\\KEEP.TXT", "the user's own"); };
}

const std::vector<std::string> GRADE1_NAMES = {"MT.EXE", "STATUS.DBF", "NAMES.DBF"};

std::vector<std::string> in(const std::string& place, const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        paths.push_back(place + "\\" + name);
    }
    return paths;
}

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> NO_TEMPORARY_FILE = {"C:\\GRADES\\UNPACK.$$$", "B:\\UNPACK.$$$",
                                                    "C:\\DOCS\\UNPACK.$$$"};

std::vector<FaultRow> fault_rows() {
    return {
        // A full disk.
        {"HardDiskFullAtConfigSys",
         "A:INSTALL",
         HARD_DISK_KEYS,
         full_disk('C', nothing_free),
         Ends::ERROR_DIRECTORY,
         {"C:\\GRADES"},
         {},
         plus({"C:\\GRADES\\CONFIG.SYS", "C:\\GRADES\\MT.EXE"}, NO_TEMPORARY_FILE)},
        {"HardDiskFullInsideGrade1",
         "A:INSTALL",
         HARD_DISK_KEYS,
         full_disk('C', hard_disk_full_inside_mt_exe),
         Ends::ERROR_DIRECTORY,
         {"C:\\GRADES"},
         {"C:\\GRADES\\CONFIG.SYS", "C:\\GRADES\\MENU.DBF"},
         plus({"C:\\GRADES\\MT.EXE", "C:\\GRADES\\STATUS.DBF"}, NO_TEMPORARY_FILE)},
        // MT1.OVL arrived, MT2.OVL did not: a failure, not done.
        {"HardDiskFullInsideGrade2",
         "A:INSTALL",
         HARD_DISK_KEYS,
         full_disk('C', full_inside_mt2_ovl),
         Ends::ERROR_DIRECTORY,
         {"C:\\GRADES"},
         {"C:\\GRADES\\MT.EXE", "C:\\GRADES\\MT1.OVL"},
         plus({"C:\\GRADES\\MT2.OVL", "C:\\GRADES\\MT3.OVL"}, NO_TEMPORARY_FILE)},
        {"OneDiskFullAtConfigSys",
         "A:INSTALL",
         ONE_DISK_KEYS,
         full_disk('B', nothing_free),
         Ends::ERROR_COPY,
         {"B:"},
         {},
         plus({"B:\\CONFIG.SYS", "B:\\MT.EXE"}, NO_TEMPORARY_FILE)},
        {"OneDiskFullInsideGrade1",
         "A:INSTALL",
         ONE_DISK_KEYS,
         full_disk('B', full_inside_mt_exe),
         Ends::ERROR_COPY,
         {"B:"},
         {"B:\\CONFIG.SYS"},
         plus({"B:\\MT.EXE"}, NO_TEMPORARY_FILE)},
        {"OneDiskFullInsideGrade2",
         "A:INSTALL",
         ONE_DISK_KEYS,
         full_disk('B', full_inside_mt2_ovl),
         Ends::ERROR_COPY,
         {"B:"},
         {"B:\\MT1.OVL"},
         plus({"B:\\MT2.OVL"}, NO_TEMPORARY_FILE)},
        {"TwoDiskFullAtConfigSys",
         "A:INSTALL",
         TWO_DISK_KEYS,
         full_disk('B', nothing_free),
         Ends::ERROR_COPY,
         {"B:"},
         {},
         plus({"B:\\CONFIG.SYS"}, NO_TEMPORARY_FILE)},
        {"TwoDiskFullInsideGrade2",
         "A:INSTALL",
         TWO_DISK_KEYS,
         full_disk('B', full_inside_mt2_ovl),
         Ends::ERROR_COPY,
         {"B:"},
         {"B:\\MT1.OVL"},
         plus({"B:\\MT2.OVL"}, NO_TEMPORARY_FILE)},
        {"TutorkitHardDiskFullInsideMtDoc",
         "A:TUTORKIT",
         TUTORKIT_HARD_DISK_KEYS + "\r",
         full_disk('C', full_inside_mt_doc, docs_directory()),
         Ends::FAILURE_SCREEN,
         {"C:\\DOCS"},
         {},
         plus({"C:\\DOCS\\MT.DOC"}, NO_TEMPORARY_FILE)},
        {"TutorkitFloppyFull",
         "A:TUTORKIT",
         TUTORKIT_FLOPPY_KEYS + "\r",
         full_disk('B', nothing_free),
         Ends::FAILURE_SCREEN,
         {"B:"},
         {},
         plus({"B:\\MT.DOC"}, NO_TEMPORARY_FILE)},

        // Read-only files and directories in the destination.
        // The earlier installation's read-only MT.EXE can be neither deleted
        // nor replaced: grade1 fails on it and says so; the old file stays.
        {"ReadOnlyMtExeInTheDestination",
         "A:INSTALL",
         HARD_DISK_KEYS,
         [](Fault& f) {
             f.rig.drives.write('C', "GRADES\\MT.EXE", "the old program");
             make_read_only(on(f, 'C', "GRADES\\MT.EXE"));
         },
         Ends::ERROR_DIRECTORY,
         {"C:\\GRADES"},
         {"C:\\GRADES\\CONFIG.SYS"},
         plus({"C:\\GRADES\\MT1.OVL"}, NO_TEMPORARY_FILE),
         {},
         {},
         {"C:\\GRADES\\MT.EXE"}},
        // A read-only CONFIG.SYS of an earlier installation cannot be
        // replaced, and the file test finds it: the installation goes on and
        // ends done, with the old config.sys kept as it was.
        {"ReadOnlyConfigSysInTheDestination",
         "A:INSTALL",
         HARD_DISK_KEYS,
         [](Fault& f) {
             f.rig.drives.write('C', "GRADES\\CONFIG.SYS", "the old config.sys");
             make_read_only(on(f, 'C', "GRADES\\CONFIG.SYS"));
         },
         Ends::DONE,
         {"C:\\GRADES"},
         {"C:\\GRADES\\MT.EXE", "C:\\GRADES\\MT2.OVL"},
         NO_TEMPORARY_FILE,
         {},
         {},
         {"C:\\GRADES\\CONFIG.SYS"}},
        {"ReadOnlyDestinationDirectory",
         "A:INSTALL",
         HARD_DISK_KEYS,
         [](Fault& f) {
             fs::create_directories(on(f, 'C', "GRADES"));
             make_read_only(on(f, 'C', "GRADES"));
         },
         Ends::ERROR_DIRECTORY,
         {},
         {},
         plus({"C:\\GRADES\\CONFIG.SYS"}, NO_TEMPORARY_FILE)},
        {"ReadOnlyFloppyRoot",
         "A:INSTALL",
         ONE_DISK_KEYS,
         [](Fault& f) { make_read_only(f.rig.drives.path('B')); },
         Ends::ERROR_COPY,
         {},
         {},
         {"B:\\CONFIG.SYS"}},
        // TUTORKIT tests only that MT.DOC is there: an older read-only copy
        // that mtdoc cannot replace is found and offered for printing.
        {"TutorkitReadOnlyMtDoc",
         "A:TUTORKIT",
         TUTORKIT_HARD_DISK_KEYS + "n\r",
         [](Fault& f) {
             f.rig.drives.write('C', "DOCS\\MT.DOC", "the old tutorial");
             make_read_only(on(f, 'C', "DOCS\\MT.DOC"));
         },
         Ends::PRINT_QUESTION,
         {"C:\\DOCS"},
         {"C:\\DOCS\\MT.DOC"},
         NO_TEMPORARY_FILE,
         {},
         {},
         {"C:\\DOCS\\MT.DOC"}},
        {"TutorkitReadOnlyDirectory",
         "A:TUTORKIT",
         TUTORKIT_HARD_DISK_KEYS + "\r",
         [](Fault& f) {
             docs_directory()(f);
             make_read_only(on(f, 'C', "DOCS"));
         },
         Ends::FAILURE_SCREEN,
         {},
         {},
         plus({"C:\\DOCS\\MT.DOC"}, NO_TEMPORARY_FILE)},

        // A destination drive that is not mounted: nothing is written
        // anywhere, the install disk least of all.
        {"HardDiskDriveNotMounted",
         "A:INSTALL",
         "1\rA:\rQ:\rGRADES\r",
         {},
         Ends::ERROR_DIRECTORY,
         {},
         {},
         {"A:\\GRADES", "A:\\MT.EXE"}},
        {"OneDiskDriveNotMounted",
         "A:INSTALL",
         "2\rA:\rxQ:\r\r",
         {},
         Ends::ERROR_COPY,
         {},
         {},
         {"A:\\MT.EXE"}},
        {"TwoDiskDriveNotMounted",
         "A:INSTALL",
         "3\rxA:\rQ:\r\r",
         {},
         Ends::ERROR_COPY,
         {},
         {},
         {"A:\\MT.EXE"}},

        // Damaged unpacking programs.
        {"Grade1Truncated",
         "A:INSTALL",
         HARD_DISK_KEYS,
         damage("GRADE1.COM", "truncate"),
         Ends::ERROR_DIRECTORY,
         {"C:\\GRADES"},
         {"C:\\GRADES\\CONFIG.SYS"},
         plus(in("C:\\GRADES", GRADE1_NAMES), NO_TEMPORARY_FILE)},
        {"Grade1BitFlipped",
         "A:INSTALL",
         HARD_DISK_KEYS,
         damage("GRADE1.COM", "flip", "MT.EXE"),
         Ends::ERROR_DIRECTORY,
         {"C:\\GRADES"},
         {"C:\\GRADES\\MENU.DBF"},
         plus({"C:\\GRADES\\MT.EXE", "C:\\GRADES\\STATUS.DBF"}, NO_TEMPORARY_FILE)},
        {"Grade1NotAProgram",
         "A:INSTALL",
         HARD_DISK_KEYS,
         damage("GRADE1.COM", "text"),
         Ends::ERROR_DIRECTORY,
         {"C:\\GRADES"},
         {"C:\\GRADES\\CONFIG.SYS"},
         in("C:\\GRADES", GRADE1_NAMES)},
        {"Grade2Truncated",
         "A:INSTALL",
         HARD_DISK_KEYS,
         damage("GRADE2.COM", "truncate"),
         Ends::ERROR_DIRECTORY,
         {"C:\\GRADES"},
         {"C:\\GRADES\\MT.EXE"},
         plus({"C:\\GRADES\\MT1.OVL"}, NO_TEMPORARY_FILE)},
        // MT1.OVL arrives whole, MT2.OVL fails its check: a failure, not done.
        {"Grade2BitFlipped",
         "A:INSTALL",
         HARD_DISK_KEYS,
         damage("GRADE2.COM", "flip", "MT2.OVL"),
         Ends::ERROR_DIRECTORY,
         {"C:\\GRADES"},
         {"C:\\GRADES\\MT1.OVL"},
         plus({"C:\\GRADES\\MT2.OVL", "C:\\GRADES\\MT3.OVL"}, NO_TEMPORARY_FILE)},
        // The same over an earlier installation: its files were moved aside,
        // not deleted, and the error screen puts every one of them back as it
        // was, with the reason of grade2 in sight below the screen's text.
        {"Grade2BitFlippedOverAnEarlierInstallation",
         "A:INSTALL",
         HARD_DISK_KEYS,
         [](Fault& f) {
             for (const char* name : {"MT.EXE", "MT1.OVL", "MT2.OVL", "MT3.OVL", "STATUS.DBF",
                                      "MTFONT.BIN", "MT40.EXE"}) {
                 f.rig.drives.write('C', std::string("GRADES\\") + name,
                                    std::string("the earlier ") + name);
             }
             damage("GRADE2.COM", "flip", "MT2.OVL")(f);
         },
         Ends::ERROR_DIRECTORY,
         {"C:\\GRADES"},
         {"C:\\GRADES\\MENU.DBF"},
         plus({"C:\\GRADES\\EARLIER.$$$", "C:\\GRADES\\COPY.$$$"}, NO_TEMPORARY_FILE),
         {},
         {},
         in("C:\\GRADES",
            {"MT.EXE", "MT1.OVL", "MT2.OVL", "MT3.OVL", "STATUS.DBF", "MTFONT.BIN", "MT40.EXE"}),
         "MT2.OVL: damaged archive ("},
        {"Grade2NotAProgram",
         "A:INSTALL",
         HARD_DISK_KEYS,
         damage("GRADE2.COM", "text"),
         Ends::ERROR_DIRECTORY,
         {"C:\\GRADES"},
         {"C:\\GRADES\\MT.EXE"},
         {"C:\\GRADES\\MT1.OVL"}},
        {"OneDiskGrade2BitFlipped",
         "A:INSTALL",
         ONE_DISK_KEYS,
         damage("GRADE2.COM", "flip", "MT2.OVL"),
         Ends::ERROR_COPY,
         {"B:"},
         {"B:\\MT1.OVL"},
         plus({"B:\\MT2.OVL"}, NO_TEMPORARY_FILE),
         {},
         {},
         {},
         "MT2.OVL: damaged archive ("},
        {"MtdocTruncated",
         "A:TUTORKIT",
         TUTORKIT_HARD_DISK_KEYS + "\r",
         [](Fault& f) {
             docs_directory()(f);
             damage("MTDOC.COM", "truncate")(f);
         },
         Ends::FAILURE_SCREEN,
         {},
         {},
         plus({"C:\\DOCS\\MT.DOC"}, NO_TEMPORARY_FILE)},
        {"MtdocBitFlipped",
         "A:TUTORKIT",
         TUTORKIT_HARD_DISK_KEYS + "\r",
         [](Fault& f) {
             docs_directory()(f);
             damage("MTDOC.COM", "flip", "MT.DOC")(f);
         },
         Ends::FAILURE_SCREEN,
         {"C:\\DOCS"},
         {},
         plus({"C:\\DOCS\\MT.DOC"}, NO_TEMPORARY_FILE)},
        {"MtdocNotAProgram",
         "A:TUTORKIT",
         TUTORKIT_HARD_DISK_KEYS + "\r",
         [](Fault& f) {
             docs_directory()(f);
             damage("MTDOC.COM", "text")(f);
         },
         Ends::FAILURE_SCREEN,
         {},
         {},
         {"C:\\DOCS\\MT.DOC"}},

        // No COMSPEC: "cd\" cannot be run, but C: is in its root already;
        // the unpacking programs are run as programs and need none.
        {"InstallerWithoutComspec",
         "A:INSTALL",
         HARD_DISK_KEYS,
         {},
         Ends::DONE,
         {"C:\\GRADES"},
         {"C:\\GRADES\\MT.EXE", "C:\\GRADES\\MT3.OVL"},
         NO_TEMPORARY_FILE,
         {"COMSPEC="}},
        {"InstallerWithoutComspecOrGrade1",
         "A:INSTALL",
         HARD_DISK_KEYS,
         [](Fault& f) { f.rig.drives.remove('A', "GRADE1.COM"); },
         Ends::ERROR_DIRECTORY,
         {"C:\\GRADES"},
         {},
         {"C:\\GRADES\\MT.EXE"},
         {"COMSPEC="}},
        {"TutorkitWithoutComspec",
         "A:TUTORKIT",
         TUTORKIT_HARD_DISK_KEYS + "n\r",
         docs_directory(),
         Ends::PRINT_QUESTION,
         {"C:\\DOCS"},
         {"C:\\DOCS\\MT.DOC"},
         {},
         {"COMSPEC="}},

        // A printer file that cannot be written is DOS's critical error:
        // the user is told and chooses. Ignore goes on to finish; Abort
        // ends the program there. Nothing else changes either way.
        {"PrinterFileThatTakesNothingIgnored",
         "A:TUTORKIT",
         TUTORKIT_HARD_DISK_KEYS + "y\r\ri",
         docs_directory(),
         Ends::FINISH,
         {"C:\\DOCS"},
         {"C:\\DOCS\\MT.DOC"},
         {},
         {},
         "/dev/full",
         {},
         "Write fault error writing device PRN"},
        {"PrinterFileThatTakesNothingAborted",
         "A:TUTORKIT",
         TUTORKIT_HARD_DISK_KEYS + "y\r\rxa",
         docs_directory(),
         Ends::ABORTED,
         {"C:\\DOCS"},
         {"C:\\DOCS\\MT.DOC"},
         {},
         {},
         "/dev/full",
         {},
         "Write fault error writing device PRN"},
        // So is a print command that fails the job: it ends with a status
        // other than 0, or complains on its standard error, which reaches
        // dosrun's.
        {"PrintCommandThatFailsIgnored",
         "A:TUTORKIT",
         TUTORKIT_HARD_DISK_KEYS + "y\r\ri",
         docs_directory(),
         Ends::FINISH,
         {"C:\\DOCS"},
         {"C:\\DOCS\\MT.DOC"},
         {},
         {},
         {},
         {},
         "Write fault error writing device PRN",
         "sh -c cat>/dev/null;exit\t3"},
        {"PrintCommandThatComplainsAborted",
         "A:TUTORKIT",
         TUTORKIT_HARD_DISK_KEYS + "y\r\ra",
         docs_directory(),
         Ends::ABORTED,
         {"C:\\DOCS"},
         {"C:\\DOCS\\MT.DOC"},
         {},
         {},
         {},
         {},
         "Write fault error writing device PRN",
         "cat /nonexistent/tray",
         "/nonexistent/tray"},
    };
}

INSTANTIATE_TEST_SUITE_P(Rows, Fault, ::testing::ValuesIn(fault_rows()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace robustness

namespace robustness {
namespace {

// ---- Ctrl-C in a terminal ------------------------------------------------------

struct CtrlCRow {
    std::string name;
    std::string program;
    std::vector<TerminalStep> steps;
    Ends ends;
    std::string place;                // what may change
    std::vector<std::string> absent;  // no partial file under these names
    std::vector<std::string> present;
};

void PrintTo(const CtrlCRow& row, std::ostream* out) {
    *out << row.name;
}

// Typed in raw mode, so Ctrl-C is the byte 3 the programs read; the first
// step always waits for the program's first screen, by which time dosrun
// has the terminal in raw mode.
const std::string CTRL_C_BYTE = "\x03";

class CtrlCInATerminal : public ::testing::TestWithParam<CtrlCRow> {
  protected:
    void SetUp() override {
        REQUIRE_KIT_BUILT();
        if (::access("/bin/sh", X_OK) != 0) {
            GTEST_SKIP() << "no /bin/sh";
        }
        const fs::path disk = big_member_disk();
        ASSERT_TRUE(fs::exists(disk / "GRADE2.COM")) << "the large-member disk could not be made";
        drives['A'] = rig.drives.empty('A');
        for (const auto& entry : fs::directory_iterator(disk)) {
            fs::create_hard_link(entry.path(), drives['A'] / entry.path().filename());
        }
        drives['B'] = rig.drives.empty('B');
        drives['C'] = rig.drives.empty('C');
        rig.drives.write('C', "DOCS\\KEEP.TXT", "the user's own");
    }
    Rig rig;
    std::map<char, fs::path> drives;
};

TEST_P(CtrlCInATerminal, EndsTheRightWayAndGivesTheTerminalBack) {
    const CtrlCRow& row = GetParam();
    SCOPED_TRACE(std::string("outcome expected: ") + name_of(row.ends));
    const Listing before = list_drives(drives);
    const TerminalRun run = run_in_terminal(drives, row.program, {"", "A:\\", {}, {}}, row.steps);
    const Listing after = list_drives(drives);
    const std::string all = screens_text(run.screens);

    EXPECT_EQ(changes_outside(before, after, MayChange{{row.place}}), "");
    ASSERT_FALSE(run.modes_before.empty());
    EXPECT_EQ(run.modes_after, run.modes_before) << "the terminal's modes were not given back";
    ASSERT_FALSE(run.screens.empty()) << run.output;
    const Screen& end = run.screens.back();
    switch (row.ends) {
    case Ends::ERROR_DIRECTORY:
    case Ends::ERROR_COPY:
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(end.row(1), ERROR_TITLE) << all;
        break;
    case Ends::FAILURE_SCREEN:
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(end.blank()) << all;
        EXPECT_TRUE(std::any_of(run.screens.begin(), run.screens.end(), [](const Screen& s) {
            return s.contains("Unable to unarchive MT.DOC to C:\\DOCS\\.");
        })) << all;
        break;
    default:
        // Ctrl-C at a prompt: the program itself ends.
        EXPECT_EQ(run.status, 130);
        EXPECT_TRUE(end.cursor_row >= 2 &&
                    end.row(end.cursor_row - 1).find("^C") != std::string::npos)
            << all;
        break;
    }
    for (const std::string& name : row.absent) {
        EXPECT_FALSE(rig.drives.exists(name[0], name.substr(2))) << name;
    }
    for (const std::string& name : row.present) {
        EXPECT_TRUE(rig.drives.exists(name[0], name.substr(2))) << name;
    }
    // Nothing but the application's own files: no temporary file of the
    // stopped unpacker is left under any name.
    if (!row.place.empty()) {
        const std::set<std::string> known = application_file_names();
        for (const std::string& name :
             rig.drives.entries(row.place[0], row.place.size() > 3 ? row.place.substr(3) : "")) {
            EXPECT_TRUE(known.count(name) != 0) << "left behind: " << name;
        }
    }
    // A later run starts from what this one left: the stale temporary file
    // goes, and nothing the cut run left is taken for a finished file.
    if (row.program == "A:INSTALL" && row.place == "C:\\GRADES") {
        const Outcome again = rig.run("A:INSTALL", "1\rA:\rC:\rGRADES\r");
        EXPECT_EQ(again.status, 0) << again.errors;
        EXPECT_EQ(again.last().row(1), "Done . . .") << again.last().text();
        EXPECT_FALSE(rig.drives.exists('C', "GRADES\\UNPACK.$$$"));
        EXPECT_EQ(fs::file_size(rig.drives.host('C', "GRADES\\MT2.OVL")), BIG_MEMBER_SIZE);
    }
}

const Ends AT_A_PROMPT = Ends::FINISH;  // the program is ended by Ctrl-C itself

INSTANTIATE_TEST_SUITE_P(
    Rows, CtrlCInATerminal,
    ::testing::Values(
        CtrlCRow{"AtTheMenu",
                 "A:INSTALL",
                 {{"Exit Install Program", CTRL_C_BYTE}},
                 AT_A_PROMPT,
                 "",
                 {},
                 {}},
        CtrlCRow{"AtTheDirectoryQuestion",
                 "A:INSTALL",
                 {{"Exit Install Program", "1\r"},
                  {"Install Disk Drive:", "A:\r"},
                  {"Destination Disk Drive:", "C:\r"},
                  {"Directory Choice:", CTRL_C_BYTE}},
                 AT_A_PROMPT,
                 "",
                 {"C:\\GRADES"},
                 {}},
        // The child is ended by Ctrl-C while it writes its large member;
        // the installer sees a child ended by Ctrl-C and ends in its error
        // screen. The member is not left under its own name.
        CtrlCRow{"DuringGrade1",
                 "A:INSTALL",
                 {{"Exit Install Program", "1\r"},
                  {"Install Disk Drive:", "A:\r"},
                  {"Destination Disk Drive:", "C:\r"},
                  {"Directory Choice:", "GRADES\r"},
                  {"MTBIG.BIN", CTRL_C_BYTE}},
                 Ends::ERROR_DIRECTORY,
                 "C:\\GRADES",
                 // The cut member is removed with the unpacker's own
                 // directory.
                 {"C:\\GRADES\\MTBIG.BIN", "C:\\GRADES\\STATUS.DBF", "C:\\GRADES\\UNPACK.$$$"},
                 {"C:\\GRADES\\MT.EXE"}},
        CtrlCRow{"DuringGrade2",
                 "A:INSTALL",
                 {{"Exit Install Program", "1\r"},
                  {"Install Disk Drive:", "A:\r"},
                  {"Destination Disk Drive:", "C:\r"},
                  {"Directory Choice:", "GRADES\r"},
                  {"MT2.OVL", CTRL_C_BYTE}},
                 Ends::ERROR_DIRECTORY,
                 "C:\\GRADES",
                 {"C:\\GRADES\\MT2.OVL", "C:\\GRADES\\MT3.OVL", "C:\\GRADES\\UNPACK.$$$"},
                 {"C:\\GRADES\\MT1.OVL"}},
        CtrlCRow{"DuringGrade2OnOneDisk",
                 "A:INSTALL",
                 {{"Exit Install Program", "2\r"},
                  {"Install Disk Drive:", "A:\r"},
                  {"press any other key", "x"},
                  {"eg.       B:", "B:\r"},
                  {"Strike a key", "\r"},
                  {"MT2.OVL", CTRL_C_BYTE}},
                 Ends::ERROR_COPY,
                 "B:",
                 {"B:\\MT2.OVL", "B:\\UNPACK.$$$"},
                 {"B:\\MT1.OVL"}},
        CtrlCRow{"DuringMtdoc",
                 "A:TUTORKIT",
                 {{"Strike a key", "\r"},
                  {"Your choice:", "h\r"},
                  {"Type the Destination PATH", "C:\\DOCS\r"},
                  {"MT.DOC", CTRL_C_BYTE},
                  {"Unable to unarchive MT.DOC", "\r", true}},
                 Ends::FAILURE_SCREEN,
                 "C:\\DOCS",
                 {"C:\\DOCS\\MT.DOC", "C:\\DOCS\\UNPACK.$$$"},
                 {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace robustness
