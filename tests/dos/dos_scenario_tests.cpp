// The installer's and TUTORKIT's scenarios on two kinds of machine: the
// virtual DOS (dosrun, the host build) and a real DOS (the DOS build under
// DOSBox 0.74 or DOSBox-X). Each scenario starts both from the same drives
// and the same keys, and the two must end alike: the same final screen and
// cursor, the same current drive and directory, the same exit code, the same
// files with the same sizes, bytes and dates on every drive and, on DOSBox-X,
// the same printer output. Where the DOS machine has a drive as a FAT floppy
// image, the files on it are read back with mtools, and every image it had
// is checked with fsck.fat: clean on DOSBox-X, and on DOSBox 0.74 nothing
// but its known faults, each named in the output (tests/dos/fat_image.h).
//
// The DOS machine's side of a scenario is one of several layouts: its drives
// as folders, the install disk as each of the three floppy images, the
// destination floppy as a blank image of the size its procedure names, under
// DOSBox with the tests' configuration or its own, and under DOSBox-X, where
// every drive is an image. The host's side always has folders.
//
// Left out of the comparison, because DOSBox 0.74 differs from DOS there
// (never copied into the virtual DOS); DOSBox-X has the first two, and they
// are compared there:
//  - the dates of files written during the run: DOSBox 0.74 ignores setting
//    a file's date and time (57h, 01h), so a copied or unpacked file carries
//    the time it was written on a folder, and no date at all on an image;
//  - what reaches PRN: DOSBox 0.74 throws printer output away;
//  - the errorlevel its COMMAND.COM /C gives back (always 0): no scenario
//    shows it on the screen;
//  - the sizes of the install disk's programs, which are each machine's own
//    build;
//  - Ctrl-C: a Ctrl-C byte in redirected input hangs DOSBox 0.74, so no
//    scenario here ends by Ctrl-C;
//  - input that ends before the program stops asking: DOSBox's line input
//    can wait for ever at the end of redirected input, so every scenario
//    gives all the keys its program asks for;
//  - two floppy images at once under DOSBox 0.74, which reads one image
//    through the other's FAT (tests/dos/dosbox_run.sh): one side of its
//    layouts is a folder, and DOSBox-X takes the image-to-image runs.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/dos/dos_machines.h"

using namespace dos_test;

namespace {

struct Scenario {
    const char* name;
    const char* program;  // started with A: current
    std::string keys;
    std::vector<Drive> drives;    // besides A:, the install disk
    std::vector<Layout> layouts;  // the DOS machines it runs on
    // Files taken off the install disk before the run.
    std::vector<std::string> removed_from_disk = {};
};

// One scenario on one DOS machine.
struct Case {
    std::string name;
    const Scenario* scenario;
    Layout layout;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

bool has_floppy_drive(const Scenario& scenario) {
    return std::any_of(scenario.drives.begin(), scenario.drives.end(),
                       [](const Drive& drive) { return drive.letter == 'B'; });
}

Medium medium_of(const Layout& layout, char letter) {
    if (letter == 'A') {
        return layout.install_disk;
    }
    return letter == 'B' ? layout.floppy : FOLDER;
}

// Lays out the DOS machine's drives: folders, or images made from the same
// fixture files.
void prepare_dos(MachineRun& run, const Scenario& scenario, const Layout& layout) {
    fs::remove_all(run.root);
    fs::create_directories(run.root / "T");
    const fs::path disk = layout.install_disk == FOLDER ? run.root / "A" : run.root / "A.fixture";
    copy_tree_keeping_times(DOS_DISK_DIR, disk);
    for (const std::string& name : scenario.removed_from_disk) {
        ASSERT_TRUE(fs::remove(disk / name)) << name;
    }
    if (layout.install_disk != FOLDER) {
        make_floppy_image(run.root / "A.img", layout.install_disk, disk, "TALLYMARK");
    }
    for (const Drive& drive : scenario.drives) {
        const std::string letter(1, drive.letter);
        const Medium medium = medium_of(layout, drive.letter);
        const fs::path folder = run.root / (medium == FOLDER ? letter : letter + ".fixture");
        write_fixture_files(folder, drive.files);
        if (medium != FOLDER) {
            make_floppy_image(run.root / (letter + ".img"), medium, folder, "");
        }
    }
    write_host_file(run.root / "keys.txt", scenario.keys);
}

std::string dos_drive_options(const MachineRun& run, const Scenario& scenario,
                              const Layout& layout) {
    std::string options;
    std::vector<char> letters = {'A'};
    for (const Drive& drive : scenario.drives) {
        letters.push_back(drive.letter);
    }
    for (char letter : letters) {
        const Medium medium = medium_of(layout, letter);
        const std::string name(1, letter);
        options +=
            drive_option(letter, run.root / (medium == FOLDER ? name : name + ".img"), medium);
    }
    return options;
}

// After the run, each image's files into the folder of its letter.
void read_back_images(const MachineRun& run, const Scenario& scenario, const Layout& layout) {
    if (layout.install_disk != FOLDER) {
        extract_floppy_image(run.root / "A.img", run.root / "A");
    }
    for (const Drive& drive : scenario.drives) {
        const std::string letter(1, drive.letter);
        if (medium_of(layout, drive.letter) != FOLDER) {
            extract_floppy_image(run.root / (letter + ".img"), run.root / letter);
        }
    }
}

void prepare_host(MachineRun& run, const Scenario& scenario) {
    fs::remove_all(run.root);
    copy_tree_keeping_times(HOST_DISK_DIR, run.root / "A");
    for (const std::string& name : scenario.removed_from_disk) {
        ASSERT_TRUE(fs::remove(run.root / "A" / name)) << name;
    }
    for (const Drive& drive : scenario.drives) {
        write_fixture_files(run.root / std::string(1, drive.letter), drive.files);
    }
    write_host_file(run.root / "keys.txt", scenario.keys);
}

DriveMap host_drives(const MachineRun& run, const Scenario& scenario) {
    DriveMap drives = {{'A', run.root / "A"}};
    for (const Drive& drive : scenario.drives) {
        drives[drive.letter] = run.root / std::string(1, drive.letter);
    }
    return drives;
}

// A year before 1980: DOSBox 0.74 gave a file it wrote on an image no date.
bool undated(time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return local.tm_year + 1900 < 1980;
}

void compare_drive(char letter, const MachineRun& host, const MachineRun& dos,
                   const Layout& layout) {
    const std::string name(1, letter);
    const auto on_host = list_drive(host.root / name);
    const auto on_dos = list_drive(dos.root / name);
    std::vector<std::string> host_names, dos_names;
    for (const auto& [path, listed] : on_host) {
        host_names.push_back(path);
    }
    for (const auto& [path, listed] : on_dos) {
        dos_names.push_back(path);
    }
    ASSERT_EQ(host_names, dos_names) << "the files on drive " << letter;
    for (const auto& [path, listed] : on_host) {
        const Listed& other = on_dos.at(path);
        EXPECT_EQ(listed.directory, other.directory) << letter << ":" << path;
        const bool own_program =
            letter == 'A' && (path.ends_with(".COM") || path.ends_with(".EXE"));
        if (!listed.directory && !own_program) {
            EXPECT_EQ(listed.size, other.size) << letter << ":" << path;
            expect_same_bytes(host.root / name / path, dos.root / name / path, name + ":" + path);
        }
        // A file DOSBox 0.74 wrote during the run has the time of writing, or
        // no date, whatever date the program set.
        const bool dates_lost = layout.machine == Machine::DOSBOX &&
                                (other.time + 2 >= dos.started || undated(other.time));
        if (!listed.directory && !dates_lost) {
            EXPECT_EQ(listed.stamp, other.stamp) << letter << ":" << path;
        }
    }
}

std::string joined(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) {
        text += row + "\n";
    }
    return text;
}

class DosScenario : public ::testing::TestWithParam<Case> {};

TEST_P(DosScenario, EndsAlikeOnBothMachines) {
    const Scenario& scenario = *GetParam().scenario;
    const Layout& layout = GetParam().layout;
    ASSERT_FALSE(layout.machine == Machine::DOSBOX && layout.install_disk != FOLDER &&
                 layout.floppy != FOLDER && has_floppy_drive(scenario))
        << "DOSBox 0.74 cannot take two floppy images at once";
    const fs::path work = fs::path(DOS_TEST_WORK) / GetParam().name;

    MachineRun dos;
    dos.root = work / "dos";
    prepare_dos(dos, scenario, layout);
    if (!run_on_dos_machine(dos, layout, dos_drive_options(dos, scenario, layout),
                            shell_word(scenario.program))) {
        MISSING_SETUP(layout.machine == Machine::DOSBOX ? "DOSBox is not installed"
                                                        : "DOSBox-X is not installed");
    }
    read_back_images(dos, scenario, layout);
    check_images(dos, layout);
    MachineRun host;
    host.root = work / "host";
    prepare_host(host, scenario);
    run_on_host(host, host_drives(host, scenario), scenario.program);

    EXPECT_EQ(joined(host.screen), joined(dos.screen)) << "the final screen";
    EXPECT_EQ(host.state, dos.state) << "cursor, current drive and directory, exit code";
    // Every scenario gives the keys its program asks for, and no more: a key
    // left over was never asked for (or a pause took half of one).
    EXPECT_EQ(dos.input_left, "input 0") << "keys the program did not read";
    compare_drive('A', host, dos, layout);
    for (const Drive& drive : scenario.drives) {
        compare_drive(drive.letter, host, dos, layout);
    }
    if (layout.machine == Machine::DOSBOX_X) {
        EXPECT_EQ(read_host_file(host.root / "printer.txt"),
                  read_host_file(dos.root / "printer.txt"))
            << "what reached the printer";
    }
}

// The layouts: DOSBox with folders (every scenario), DOSBox with an image on
// one side, DOSBox with its own configuration, DOSBox-X with images.
const Layout FOLDERS{};

Layout dosbox(Medium install_disk, Medium floppy = FOLDER) {
    return Layout{Machine::DOSBOX, Configuration::TESTS, install_disk, floppy};
}

Layout dosbox_default(Medium install_disk, Medium floppy = FOLDER) {
    return Layout{Machine::DOSBOX, Configuration::DEFAULT, install_disk, floppy};
}

Layout dosbox_x(Medium install_disk, Medium floppy = FOLDER) {
    return Layout{Machine::DOSBOX_X, Configuration::TESTS, install_disk, floppy};
}

std::string layout_name(const Layout& layout) {
    if (layout.machine == Machine::DOSBOX && layout.configuration == Configuration::TESTS &&
        layout.install_disk == FOLDER && layout.floppy == FOLDER) {
        return "";
    }
    std::string name = layout.machine == Machine::DOSBOX_X ? "_dosbox_x" : "_dosbox";
    if (layout.configuration == Configuration::DEFAULT) {
        name += "_default";
    }
    if (layout.install_disk != FOLDER) {
        name += "_a" + std::to_string(layout.install_disk) + "k";
    }
    if (layout.floppy != FOLDER) {
        name += "_b" + std::to_string(layout.floppy) + "k";
    }
    return name;
}

const std::vector<FixtureFile> EARLIER_INSTALLATION = {
    {"GRADES/MT.EXE", "old program"},     {"GRADES/MT1.OVL", "old overlay"},
    {"GRADES/STATUS.DBF", "old status"},  {"GRADES/DATA/CLASS1.DBF", "a teacher's grades"},
    {"AUTOEXEC.BAT", "PATH C:\\DOS\r\n"},
};

// The earlier installation and more.
std::vector<FixtureFile> earlier_and(const std::vector<FixtureFile>& more) {
    std::vector<FixtureFile> files = EARLIER_INSTALLATION;
    files.insert(files.end(), more.begin(), more.end());
    return files;
}

// Extended keys as redirected input gives them: 0, then the scan code.
const std::string UP(std::string("\0H", 2));
const std::string LEFT(std::string("\0K", 2));
const std::string DOWN(std::string("\0P", 2));

const Scenario SCENARIOS[] = {
    {"install_hard_disk",
     "A:\\INSTALL.COM",
     "1\rA:\rC:\rGRADES\r",
     {{'C', {}}},
     {FOLDERS, dosbox(K1440), dosbox_default(K720), dosbox_x(K1440)}},
    {"install_hard_disk_nested",
     "A:\\INSTALL.COM",
     "1\rA:\rC:\rSCHOOL\\GRADES\r",
     {{'C', {{"SCHOOL/", ""}}}},
     {FOLDERS, dosbox_x(K720)}},
    {"install_hard_disk_over_earlier",
     "A:\\INSTALL.COM",
     "1\ra:\rc:\rgrades\r",
     {{'C', EARLIER_INSTALLATION}},
     {FOLDERS, dosbox_x(K360)}},
    // A make of EARLIER.$$$ cut short before its rename leaves its mark
    // under the making name: cleared, and the installation goes on.
    {"install_hard_disk_after_a_make_cut_short",
     "A:\\INSTALL.COM",
     "1\rA:\rC:\rGRADES\r",
     {{'C', earlier_and({{"GRADES/EARLIER.$$~/MARK.$$$", "KIT WO"}})}},
     {FOLDERS, dosbox_x(K720)}},
    // An EARLIER.$$$ whose mark is empty is not the kit's: refused, and
    // nothing is touched.
    {"install_hard_disk_half_marked_earlier",
     "A:\\INSTALL.COM",
     "1\rA:\rC:\rGRADES\r",
     {{'C', earlier_and({{"GRADES/EARLIER.$$$/MARK.$$$", ""}})}},
     {FOLDERS, dosbox_x(K1440)}},
    {"install_hard_disk_trailing_backslash",
     "A:\\INSTALL.COM",
     "1\rA:\rC:\rGRADES\\\r",
     {{'C', {}}},
     {FOLDERS, dosbox_x(K1440)}},
    {"install_hard_disk_missing_parent",
     "A:\\INSTALL.COM",
     "1\rA:\rC:\rNOSUCH\\GRADES\r",
     {{'C', {}}},
     {FOLDERS, dosbox_x(K720)}},
    {"install_hard_disk_without_config_sys",
     "A:\\INSTALL.COM",
     "1\rA:\rC:\rGRADES\r",
     {{'C', {}}},
     {FOLDERS, dosbox_x(K360)},
     {"CONFIG.SYS"}},
    {"install_hard_disk_refused_answers",
     "A:\\INSTALL.COM",
     "1\rA\rA:\rCC\rC:\r\\GRADES\rGRADES\r",
     {{'C', {}}},
     {FOLDERS, dosbox_x(K1440)}},
    {"install_hard_disk_keeps_other_files",
     "A:\\INSTALL.COM",
     "1\rA:\rC:\rGRADES\r",
     {{'C', {{"GRADES/NOTES.DBF", "a note"}, {"GRADES/LETTER.TXT", "a letter"}}}},
     {FOLDERS, dosbox_x(K720)}},
    // The hard-disk procedure with a floppy as its destination.
    {"install_hard_disk_onto_floppy",
     "A:\\INSTALL.COM",
     "1\rA:\rB:\rGRADES\r",
     {{'B', {}}},
     {FOLDERS, dosbox(FOLDER, K720), dosbox_x(K1440, K720)}},
    {"install_wrong_answers_then_exit",
     "A:\\INSTALL.COM",
     "7\r\r4\r",
     {},
     {FOLDERS, dosbox_x(K360)}},
    {"install_one_floppy",
     "A:\\INSTALL.COM",
     "2\rA:\rxB:\rx",
     {{'B', {}}},
     {FOLDERS, dosbox(K720), dosbox(FOLDER, K720), dosbox_default(FOLDER, K720),
      dosbox_x(K720, K720), dosbox_x(K1440, K720)}},
    {"install_one_floppy_quit",
     "A:\\INSTALL.COM",
     "2\rA:\rq",
     {{'B', {}}},
     {FOLDERS, dosbox_x(K1440, K720)}},
    {"install_two_floppies",
     "A:\\INSTALL.COM",
     "3\rxA:\rB:\rxx",
     {{'B', {}}},
     {FOLDERS, dosbox(K360), dosbox_default(FOLDER, K360), dosbox_x(K360, K360),
      dosbox_x(K1440, K360)}},
    {"install_two_floppies_quit",
     "A:\\INSTALL.COM",
     "3\rQ",
     {{'B', {}}},
     {FOLDERS, dosbox_x(K720, K360)}},
    // An arrow at the STARTUP disk's pause: the CONTROL disk's pause takes
    // the next key.
    {"install_two_floppies_arrow_at_pause",
     "A:\\INSTALL.COM",
     "3\rxA:\rB:\r" + UP + "x",
     {{'B', {}}},
     {FOLDERS, dosbox_x(K360, K360)}},
    {"tutorkit_floppy",
     "A:\\TUTORKIT.COM",
     "xF\rB\rxN\r",
     {{'B', {}}},
     {FOLDERS, dosbox(K360), dosbox(FOLDER, K720), dosbox_default(FOLDER, K360),
      dosbox_x(K360, K360)}},
    {"tutorkit_floppy_bad_letter",
     "A:\\TUTORKIT.COM",
     "xf\rB:\rxx",
     {{'B', {}}},
     {FOLDERS, dosbox_x(K720, K720)}},
    {"tutorkit_floppy_print",
     "A:\\TUTORKIT.COM",
     "xF\rB\rxY\rx",
     {{'B', {}}},
     {FOLDERS, dosbox_x(K1440, K720)}},
    // Arrows at the first pause and at the pause before unpacking leave no
    // letter in the answers after them.
    {"tutorkit_floppy_arrows_at_pauses",
     "A:\\TUTORKIT.COM",
     LEFT + "F\rB\r" + DOWN + "N\r",
     {{'B', {}}},
     {FOLDERS, dosbox_x(K720, K360)}},
    {"tutorkit_hard_disk",
     "A:\\TUTORKIT.COM",
     "xH\rC:\\GRADES\rn\r",
     {{'C', {{"GRADES/", ""}}}},
     {FOLDERS, dosbox_default(K1440), dosbox_x(K1440)}},
    {"tutorkit_hard_disk_missing_directory",
     "A:\\TUTORKIT.COM",
     "xH\rC:\\NOSUCH\\DOCS\rx",
     {{'C', {}}},
     {FOLDERS, dosbox_x(K360)}},
    {"tutorkit_hard_disk_print",
     "A:\\TUTORKIT.COM",
     "xh\rC:\\GRADES\ry\rx",
     {{'C', {{"GRADES/", ""}}}},
     {FOLDERS, dosbox_default(FOLDER), dosbox_x(K720)}},
};

std::vector<Case> all_cases() {
    std::vector<Case> cases;
    for (const Scenario& scenario : SCENARIOS) {
        for (const Layout& layout : scenario.layouts) {
            cases.push_back(Case{scenario.name + layout_name(layout), &scenario, layout});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, DosScenario, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return info.param.name;
                         });

}  // namespace
