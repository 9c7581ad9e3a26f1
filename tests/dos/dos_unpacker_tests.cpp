// The DOS build's unpacker on a machine whose reads go wrong. DOSBox 0.74
// with two FAT images mounted reads one image through the other's FAT (its
// one cached FAT sector): GRADE1 from the install disk's 1.44M image onto a
// blank 720K image meets a short read of its own file halfway. Whatever the
// machine does, the unpacker must either unpack every member or end with
// exit code 6 and leave only whole members, each as the STARTUP set has it.
#include <gtest/gtest.h>

#include <set>

#include "tests/dos/dos_machines.h"

using namespace dos_test;

namespace {

TEST(DosUnpacker, AReadFailureIsNeverReportedAsSuccess) {
    MachineRun run;
    run.root = fs::path(DOS_TEST_WORK) / "unpacker_between_two_images";
    fs::remove_all(run.root);
    copy_tree_keeping_times(DOS_DISK_DIR, run.root / "A.fixture");
    make_floppy_image(run.root / "A.img", K1440, run.root / "A.fixture", "TALLYMARK");
    fs::create_directories(run.root / "B.fixture");
    make_floppy_image(run.root / "B.img", K720, run.root / "B.fixture", "");
    write_host_file(run.root / "keys.txt", "");
    const Layout layout = {Machine::DOSBOX, Configuration::TESTS, K1440, K720};
    if (!run_on_dos_machine(run, layout,
                            drive_option('A', run.root / "A.img", K1440) +
                                drive_option('B', run.root / "B.img", K720),
                            "'A:\\GRADE1.COM' B:")) {
        GTEST_SKIP() << "DOSBox is not installed";
    }
    extract_floppy_image(run.root / "B.img", run.root / "B");

    ASSERT_GE(run.state.size(), 3u);
    const std::string exit_line = run.state[2];  // "exit CODE TYPE"
    std::set<std::string> members;
    for (const auto& entry : fs::directory_iterator(SAMPLE_STARTUP_DIR)) {
        members.insert(entry.path().filename().string());
    }
    std::set<std::string> unpacked;
    for (const auto& entry : fs::directory_iterator(run.root / "B")) {
        const std::string name = entry.path().filename().string();
        unpacked.insert(name);
        ASSERT_TRUE(members.count(name)) << "left on the disk: " << name;
        EXPECT_EQ(read_host_file(entry.path()), read_host_file(fs::path(SAMPLE_STARTUP_DIR) / name))
            << name << " is not whole";
    }
    if (exit_line == "exit 0 0") {
        EXPECT_EQ(unpacked, members) << "a success without every member";
    } else {
        EXPECT_EQ(exit_line, "exit 6 0");
        bool said = false;
        for (const std::string& row : run.screen) {
            said = said || row.find(": cannot read the archive (read error)") != std::string::npos;
        }
        EXPECT_TRUE(said) << "no line says why";
    }
}

}  // namespace
