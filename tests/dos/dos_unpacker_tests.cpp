// The DOS build's unpacker on a machine whose reads go wrong. DOSBox 0.74
// with two FAT images mounted reads one image through the other's FAT (its
// one cached FAT sector): GRADE2 from the install disk's 1.44M image onto a
// blank 720K image meets a short read of its own file once its first 32 KiB
// read is done and it has written to the other image. The unpacker must end
// with exit code 6, say why, and leave only whole members, each as the
// CONTROL set has it.
#include <gtest/gtest.h>

#include <algorithm>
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
    // More than one read of the archive: the failure comes after the first.
    ASSERT_GT(fs::file_size(run.root / "A.fixture" / "GRADE2.COM"), 32u * 1024u);
    if (!run_on_dos_machine(run, layout,
                            drive_option('A', run.root / "A.img", K1440) +
                                drive_option('B', run.root / "B.img", K720),
                            "'A:\\GRADE2.COM' B:")) {
        MISSING_SETUP("DOSBox is not installed");
    }
    extract_floppy_image(run.root / "B.img", run.root / "B");

    ASSERT_GE(run.state.size(), 3u);
    EXPECT_EQ(run.state[2], "exit 6 0") << "the exit code and type";
    const bool said = std::any_of(run.screen.begin(), run.screen.end(), [](const std::string& row) {
        return row.find("GRADE2.COM: cannot read the archive (read error)") != std::string::npos;
    });
    EXPECT_TRUE(said) << "no line says why";
    std::set<std::string> members;
    for (const auto& entry : fs::directory_iterator(SAMPLE_CONTROL_DIR)) {
        members.insert(entry.path().filename().string());
    }
    for (const auto& entry : fs::directory_iterator(run.root / "B")) {
        const std::string name = entry.path().filename().string();
        ASSERT_TRUE(members.count(name)) << "left on the disk: " << name;
        EXPECT_EQ(read_host_file(entry.path()), read_host_file(fs::path(SAMPLE_CONTROL_DIR) / name))
            << name << " is not whole";
    }
}

}  // namespace
