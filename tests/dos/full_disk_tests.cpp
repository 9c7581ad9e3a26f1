// The DOS build of INSTALL under DOSBox-X, the hard-disk procedure over an
// earlier installation on a 720K FAT12 image that is full: so full that
// EARLIER.$$$ cannot be made, or with room for the set-aside but not for the
// new members. Either way the installation ends on its error screen with the
// reason on it, the earlier installation is there byte for byte (CONFIG.SYS
// included), no work directory of the kit's is left, fsck.fat finds the
// image clean and mtools reads every file back.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <regex>

#include "tests/dos/dos_machines.h"

using namespace dos_test;

namespace {

// mtools for 8.3 names only, and without a configuration file of its own.
const std::string MTOOLS = "MTOOLS_NO_VFAT=1 MTOOLS_SKIP_CHECK=1 ";
// A 720K floppy's cluster: two sectors.
constexpr uintmax_t CLUSTER = 1024;

int run_shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// What mdir says is free on the image, or -1.
long long bytes_free(const fs::path& image, const fs::path& scratch) {
    const std::string command = MTOOLS + "mdir -i " + shell_word(image.string()) + " :: > " +
                                shell_word(scratch.string()) + " 2>&1";
    if (run_shell(command) != 0) {
        return -1;
    }
    const std::string listing = read_host_file(scratch);
    std::smatch found;
    static const std::regex FREE("([0-9 ]+) bytes free");
    if (!std::regex_search(listing, found, FREE)) {
        return -1;
    }
    std::string digits;
    for (char c : found[1].str()) {
        if (c != ' ') {
            digits += c;
        }
    }
    return std::stoll(digits);
}

// Text of a given size, every byte of it telling where it is from.
std::string earlier_bytes(const std::string& name, size_t size) {
    std::string text;
    while (text.size() < size) {
        text += "the earlier installation's " + name + " ";
    }
    text.resize(size);
    return text;
}

const std::vector<FixtureFile> EARLIER = {
    {"GRADES/MT.EXE", earlier_bytes("MT.EXE", 5000)},
    {"GRADES/MT1.OVL", earlier_bytes("MT1.OVL", 3000)},
    {"GRADES/MT2.OVL", earlier_bytes("MT2.OVL", 30000)},
    {"GRADES/MT9.OVL", earlier_bytes("MT9.OVL", 4000)},
    {"GRADES/STATUS.DBF", earlier_bytes("STATUS.DBF", 700)},
    {"GRADES/NAMES.DBF", earlier_bytes("NAMES.DBF", 1200)},
    {"GRADES/CONFIG.SYS", "DEVICE=C:\\OLD\\EARLIER.SYS\r\nFILES=20\r\n"},
    {"GRADES/NOTES.TXT", "the user's own notes"},
    {"GRADES/DATA/CLASS1.DBF", "a teacher's grades"},
};

struct FullDisk {
    const char* name;
    uintmax_t clusters_free;  // what the filler leaves free
    const char* reason;       // what the error screen gives as the reason
};

void PrintTo(const FullDisk& row, std::ostream* out) {
    *out << row.name;
}

const FullDisk ROWS[] = {
    // Not one cluster for the work directory.
    {"no_room_for_the_set_aside", 0, "EARLIER.$$$: cannot be made ("},
    // Room for the work directory, its mark, config.sys and the STARTUP
    // set, not for GRADE2's large member.
    {"no_room_for_a_member", 40, "MT2.OVL: write failed (disk full)"},
};

class FullFat12Disk : public ::testing::TestWithParam<FullDisk> {};

TEST_P(FullFat12Disk, TheEarlierInstallationStaysWhole) {
    const FullDisk& row = GetParam();
    const Layout layout{Machine::DOSBOX_X, Configuration::TESTS, K1440, K720};
    MachineRun dos;
    dos.root = fs::path(DOS_TEST_WORK) / ("full_disk_" + std::string(row.name));
    fs::remove_all(dos.root);
    fs::create_directories(dos.root / "T");
    copy_tree_keeping_times(DOS_DISK_DIR, dos.root / "A.fixture");
    make_floppy_image(dos.root / "A.img", K1440, dos.root / "A.fixture", "TALLYMARK");
    write_fixture_files(dos.root / "B.fixture", EARLIER);
    const fs::path image = dos.root / "B.img";
    make_floppy_image(image, K720, dos.root / "B.fixture", "");

    // The filler takes all but the row's clusters.
    const long long free_before = bytes_free(image, dos.root / "mdir.txt");
    ASSERT_GT(free_before, 0) << read_host_file(dos.root / "mdir.txt");
    const uintmax_t kept = row.clusters_free * CLUSTER;
    ASSERT_GT(uintmax_t(free_before), kept);
    const fs::path filler = dos.root / "FILLER.DAT";
    write_host_file(filler, std::string(size_t(uintmax_t(free_before) - kept), 'f'));
    const std::string copy = MTOOLS + "mcopy -m -i " + shell_word(image.string()) + " " +
                             shell_word(filler.string()) + " ::/FILLER.DAT";
    ASSERT_EQ(run_shell(copy), 0) << copy;
    ASSERT_EQ(bytes_free(image, dos.root / "mdir.txt"), (long long)kept)
        << read_host_file(dos.root / "mdir.txt");

    write_host_file(dos.root / "keys.txt", "1\rA:\rB:\rGRADES\r");
    if (!run_on_dos_machine(dos, layout,
                            drive_option('A', dos.root / "A.img", K1440) +
                                drive_option('B', image, K720),
                            shell_word("A:\\INSTALL.COM"))) {
        MISSING_SETUP("DOSBox-X is not installed");
    }
    check_images(dos, layout);
    extract_floppy_image(image, dos.root / "B");

    std::string screen;
    for (const std::string& line : dos.screen) {
        screen += line + "\n";
    }
    ASSERT_FALSE(dos.screen.empty());
    EXPECT_EQ(dos.screen[0], "                 * * * * * * * * * ERROR * * * * * * * * *")
        << screen;
    EXPECT_NE(screen.find(row.reason), std::string::npos)
        << "the reason \"" << row.reason << "\" is missing:\n"
        << screen;
    EXPECT_EQ(dos.input_left, "input 0");

    for (const FixtureFile& file : EARLIER) {
        const fs::path path = dos.root / "B" / file.path;
        ASSERT_TRUE(fs::exists(path)) << file.path << " is gone";
        EXPECT_EQ(read_host_file(path), file.text) << file.path << " is not as it was";
    }
    for (const char* own : {"EARLIER.$$$", "COPY.$$$", "UNPACK.$$$"}) {
        EXPECT_FALSE(fs::exists(dos.root / "B" / "GRADES" / own)) << own << " is left";
    }
    EXPECT_EQ(fs::file_size(dos.root / "B" / "FILLER.DAT"), fs::file_size(filler));
}

INSTANTIATE_TEST_SUITE_P(DosboxX, FullFat12Disk, ::testing::ValuesIn(ROWS),
                         [](const ::testing::TestParamInfo<FullDisk>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
