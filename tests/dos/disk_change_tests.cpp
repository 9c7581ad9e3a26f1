// The two-disk installation (menu choice 3) with a real change of disks
// between its two pauses, on both DOS machines: the STARTUP disk in drive B:
// for the first pause, the CONTROL disk put in while the second pause waits.
//
// Neither machine takes a change from outside while it runs headless, so
// DISKSWAP (disk_swap.S), resident, makes the change: at the first keyboard
// read after the installer's first child (GRADE1) has returned, it runs
// T:\SWAP.BAT, the machine's own commands: DOSBox-X swaps to the second
// image of B: (IMGSWAP); DOSBox 0.74 unmounts B: and mounts the second
// image, and DISKSWAP makes B: current again. Each image must hold its own
// share and pass fsck.fat; together they hold what dosrun's one B: folder
// holds, byte for byte.
#include <gtest/gtest.h>

#include <set>

#include "tests/dos/dos_machines.h"

using namespace dos_test;

namespace {

const char* const KEYS = "3\rxA:\rB:\rxx";

struct ChangeCase {
    const char* name;
    Layout layout;
};

void PrintTo(const ChangeCase& c, std::ostream* out) {
    *out << c.name;
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& [path, listed] : list_drive(folder)) {
        names.insert(path);
    }
    return names;
}

// The STARTUP disk's share: GRADE1's members and CONFIG.SYS.
std::set<std::string> startup_share() {
    std::set<std::string> names = names_in(SAMPLE_STARTUP_DIR);
    names.insert("CONFIG.SYS");
    return names;
}

std::string swap_commands(const Layout& layout, const fs::path& control_image) {
    if (layout.machine == Machine::DOSBOX_X) {
        return "@echo off\r\nimgswap b > nul\r\n";
    }
    return "@echo off\r\nimgmount -u b > nul\r\nimgmount b " +
           fs::absolute(control_image).string() + " -t floppy > nul\r\n";
}

class DosDiskChange : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(DosDiskChange, EachDiskGetsItsShare) {
    const Layout& layout = GetParam().layout;
    const fs::path work = fs::path(DOS_TEST_WORK) / (std::string("disk_change_") + GetParam().name);

    MachineRun dos;
    dos.root = work / "dos";
    fs::remove_all(dos.root);
    fs::create_directories(dos.root / "T");
    const fs::path disk = layout.install_disk == FOLDER ? dos.root / "A" : dos.root / "A.fixture";
    copy_tree_keeping_times(DOS_DISK_DIR, disk);
    std::string options;
    if (layout.install_disk == FOLDER) {
        options = drive_option('A', disk, FOLDER);
    } else {
        make_floppy_image(dos.root / "A.img", layout.install_disk, disk, "TALLYMARK");
        options = drive_option('A', dos.root / "A.img", layout.install_disk);
    }
    fs::create_directories(dos.root / "blank");
    const fs::path startup = dos.root / "STARTUP.img", control = dos.root / "CONTROL.img";
    make_floppy_image(startup, K360, dos.root / "blank", "");
    make_floppy_image(control, K360, dos.root / "blank", "");
    options += drive_option('B', startup, K360);
    if (layout.machine == Machine::DOSBOX_X) {
        options += drive_option('B', control, K360);  // B:'s second disk
    }
    fs::copy_file(fs::path(DOS_PROGRAMS_DIR) / "DISKSWAP.COM", dos.root / "T" / "DISKSWAP.COM");
    write_host_file(dos.root / "T" / "SWAP.BAT", swap_commands(layout, control));
    write_host_file(dos.root / "keys.txt", KEYS);
    const std::string resident = "T:\\DISKSWAP.COM Z:\\COMMAND.COM /C T:\\SWAP.BAT";
    if (!run_on_dos_machine(dos, layout, options, "A:\\INSTALL.COM",
                            " --resident " + shell_word(resident))) {
        MISSING_SETUP(layout.machine == Machine::DOSBOX ? "DOSBox is not installed"
                                                        : "DOSBox-X is not installed");
    }
    extract_floppy_image(startup, dos.root / "STARTUP");
    extract_floppy_image(control, dos.root / "CONTROL");
    check_images(dos, layout);

    MachineRun host;
    host.root = work / "host";
    fs::remove_all(host.root);
    copy_tree_keeping_times(HOST_DISK_DIR, host.root / "A");
    fs::create_directories(host.root / "B");
    write_host_file(host.root / "keys.txt", KEYS);
    run_on_host(host, {{'A', host.root / "A"}, {'B', host.root / "B"}}, "A:\\INSTALL.COM");

    EXPECT_EQ(host.screen, dos.screen) << "the final screen";
    EXPECT_EQ(host.state, dos.state) << "cursor, current drive and directory, exit code";
    EXPECT_EQ(dos.input_left, "input 0") << "keys the program did not read";

    const std::set<std::string> on_startup = names_in(dos.root / "STARTUP");
    const std::set<std::string> on_control = names_in(dos.root / "CONTROL");
    EXPECT_EQ(on_startup, startup_share()) << "the STARTUP disk";
    std::set<std::string> control_share = names_in(host.root / "B");
    for (const std::string& name : startup_share()) {
        control_share.erase(name);
    }
    EXPECT_TRUE(control_share.count("MT1.OVL")) << "GRADE2's set on dosrun's B:";
    EXPECT_EQ(on_control, control_share) << "the CONTROL disk";
    std::set<std::string> both = on_startup;
    both.insert(on_control.begin(), on_control.end());
    EXPECT_EQ(both, names_in(host.root / "B")) << "the two disks together, against dosrun's B:";
    // Bytes on both machines; dates where the machine keeps the dates a
    // program sets (DOSBox 0.74 does not).
    const auto on_host = list_drive(host.root / "B");
    for (const char* disk : {"STARTUP", "CONTROL"}) {
        for (const auto& [name, listed] : list_drive(dos.root / disk)) {
            const std::string where = std::string(disk) + ":" + name;
            expect_same_bytes(host.root / "B" / name, dos.root / disk / name, where);
            if (layout.machine == Machine::DOSBOX_X && on_host.count(name)) {
                EXPECT_EQ(on_host.at(name).stamp, listed.stamp) << where;
            }
        }
    }
}

const ChangeCase CHANGE_CASES[] = {
    {"dosbox", Layout{Machine::DOSBOX, Configuration::TESTS, FOLDER, K360}},
    {"dosbox_x", Layout{Machine::DOSBOX_X, Configuration::TESTS, K360, K360}},
};

INSTANTIATE_TEST_SUITE_P(TwoDisks, DosDiskChange, ::testing::ValuesIn(CHANGE_CASES),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
