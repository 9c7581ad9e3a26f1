// The image check of the DOS scenarios on images made to order: clean ones,
// and ones damaged by hand in the FAT, so that only what DOSBox 0.74's known
// faults leave (exactly one cluster too many on a file of whole clusters; a
// zeroed cluster of its own that nothing reaches) is named as such, and any
// other damage is a fault.
#include <gtest/gtest.h>

#include "tests/dos/dos_machines.h"
#include "tests/dos/fat_image.h"

using namespace dos_test;

namespace {

enum class Damage {
    NONE,
    LONGER_CHAIN,    // file's chain gets count clusters more
    LOST_CLUSTERS,   // count free clusters become a chain that nothing reaches
    LOST_SINGLES,    // count free clusters become chains of one that nothing reaches
    LOST_WITH_DATA,  // file is deleted and its one cluster marked in use again
};

struct ChainCase {
    const char* name;
    Medium medium;  // FOLDER: a partitioned FAT16 hard-disk image
    Damage damage;
    const char* file;
    uint32_t count;
    bool in_first_fat_only;
    std::vector<std::string> long_chains;
    std::vector<std::string> lost_clusters;
    size_t other_faults;
};

void PrintTo(const ChainCase& c, std::ostream* out) {
    *out << c.name;
}

uint32_t read16(const std::string& bytes, uint64_t at) {
    return uint8_t(bytes[at]) | uint32_t(uint8_t(bytes[at + 1])) << 8;
}

// Sets one FAT entry in the first FAT, or in every FAT, as DOS keeps them:
// the boot sector's reserved sectors, FAT count and FAT size say where.
void set_fat_entry(std::string& bytes, uint64_t volume, bool fat16, uint32_t cluster,
                   uint32_t value, bool first_fat_only) {
    const uint32_t sector = read16(bytes, volume + 11);
    const uint64_t fat_start = volume + uint64_t(read16(bytes, volume + 14)) * sector;
    const uint32_t fat_bytes = read16(bytes, volume + 22) * sector;
    const uint32_t fats = first_fat_only ? 1 : uint8_t(bytes[volume + 16]);
    for (uint32_t fat = 0; fat < fats; ++fat) {
        const uint64_t base = fat_start + uint64_t(fat) * fat_bytes;
        if (fat16) {
            bytes[base + cluster * 2] = char(value & 0xFF);
            bytes[base + cluster * 2 + 1] = char(value >> 8);
            continue;
        }
        const uint64_t at = base + uint64_t(cluster) * 3 / 2;
        uint32_t pair = read16(bytes, at);
        pair = cluster % 2 == 1 ? (pair & 0x000F) | (value << 4) : (pair & 0xF000) | value;
        bytes[at] = char(pair & 0xFF);
        bytes[at + 1] = char(pair >> 8);
    }
}

// A FAT16 hard-disk image as the DOSBox-X runner makes one: a partition
// table and one partition from sector 63.
void make_hard_disk_image(const fs::path& image, const fs::path& folder) {
    const uint32_t heads = 16, sectors = 63, cylinders = 20;
    const uint32_t total = cylinders * heads * sectors, count = total - sectors;
    std::string disk(size_t(total) * 512, '\0');
    disk[446] = char(0x80);
    disk[446 + 4] = 0x04;
    for (int i = 0; i < 4; ++i) {
        disk[446 + 8 + i] = char(sectors >> (8 * i));
        disk[446 + 12 + i] = char(count >> (8 * i));
    }
    disk[510] = char(0x55);
    disk[511] = char(0xAA);
    write_host_file(image, disk);
    const std::string target = shell_word(image.string() + "@@" + std::to_string(sectors * 512));
    const std::string format = "MTOOLS_NO_VFAT=1 MTOOLS_SKIP_CHECK=1 mformat -i " + target +
                               " -T " + std::to_string(count) +
                               " -h 16 -s 63 -H 63 -M 512 :: && "
                               "MTOOLS_NO_VFAT=1 MTOOLS_SKIP_CHECK=1 mcopy -s -m -Q -i " +
                               target + " " + shell_word(folder.string()) + "/* ::/";
    ASSERT_EQ(std::system(format.c_str()), 0) << format;
}

class ImageCheckTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ImageCheckTest, NamesOnlyTheKnownFaultAsSuch) {
    const ChainCase& row = GetParam();
    const fs::path work = fs::path(DOS_TEST_WORK) / "image_check" / row.name;
    fs::remove_all(work);
    // Files of whole clusters at every cluster size used here (1024 to
    // 4096), and one that ends inside its last cluster.
    write_fixture_files(work / "files", {{"WHOLE.BIN", std::string(4096, 'w')},
                                         {"PART.BIN", std::string(1500, 'p')},
                                         {"SUB/DEEP.BIN", std::string(6144, 'd')},
                                         {"ONE.BIN", std::string(100, 'o')}});
    const fs::path image = work / "disk.img";
    if (row.medium == FOLDER) {
        make_hard_disk_image(image, work / "files");
    } else {
        make_floppy_image(image, row.medium, work / "files", "");
    }
    if (HasFatalFailure()) {
        return;
    }
    if (row.damage == Damage::LOST_WITH_DATA) {
        const auto before = FatVolume::open(image);
        ASSERT_TRUE(before);
        const auto chain = before->chain(row.file);
        ASSERT_TRUE(chain && chain->clusters == 1) << row.file;
        const std::string remove = "MTOOLS_NO_VFAT=1 MTOOLS_SKIP_CHECK=1 mdel -i " +
                                   shell_word(image.string()) + " ::" + row.file;
        ASSERT_EQ(std::system(remove.c_str()), 0) << remove;
        std::string bytes = read_host_file(image);
        set_fat_entry(bytes, before->offset(), before->clusters() >= 4085, chain->last,
                      before->clusters() >= 4085 ? 0xFFFF : 0xFFF, false);
        write_host_file(image, bytes);
    }
    if (row.damage == Damage::LONGER_CHAIN || row.damage == Damage::LOST_CLUSTERS ||
        row.damage == Damage::LOST_SINGLES) {
        const auto volume = FatVolume::open(image);
        ASSERT_TRUE(volume);
        std::string bytes = read_host_file(image);
        const bool fat16 = volume->clusters() >= 4085;
        // The volume's last clusters are free on a disk this empty.
        uint32_t last = 0;
        if (row.damage == Damage::LONGER_CHAIN) {
            const auto chain = volume->chain(row.file);
            ASSERT_TRUE(chain) << row.file;
            last = chain->last;
        }
        for (uint32_t i = 0; i < row.count; ++i) {
            const uint32_t added = volume->clusters() + 1 - i;
            if (row.damage == Damage::LOST_SINGLES) {
                set_fat_entry(bytes, volume->offset(), fat16, added, fat16 ? 0xFFFF : 0xFFF, false);
                continue;
            }
            if (last != 0) {
                set_fat_entry(bytes, volume->offset(), fat16, last, added, row.in_first_fat_only);
            }
            last = added;
        }
        if (last != 0) {
            set_fat_entry(bytes, volume->offset(), fat16, last, fat16 ? 0xFFFF : 0xFFF,
                          row.in_first_fat_only);
        }
        write_host_file(image, bytes);
    }
    const ImageCheck check = check_image(image);
    EXPECT_EQ(check.long_chains, row.long_chains) << check.report;
    EXPECT_EQ(check.lost_clusters, row.lost_clusters) << check.report;
    EXPECT_EQ(check.other_faults.size(), row.other_faults) << check.report;
}

const ChainCase CHAIN_CASES[] = {
    {"Clean360k", K360, Damage::NONE, "", 0, false, {}, {}, 0},
    {"Clean1440k", K1440, Damage::NONE, "", 0, false, {}, {}, 0},
    {"CleanHardDisk", FOLDER, Damage::NONE, "", 0, false, {}, {}, 0},
    {"OneClusterTooMany",
     K720,
     Damage::LONGER_CHAIN,
     "/WHOLE.BIN",
     1,
     false,
     {"/WHOLE.BIN: 4096 bytes in 5 clusters of 1024 bytes"},
     {},
     0},
    {"OneClusterTooManyInASubdirectory",
     K360,
     Damage::LONGER_CHAIN,
     "/SUB/DEEP.BIN",
     1,
     false,
     {"/SUB/DEEP.BIN: 6144 bytes in 7 clusters of 1024 bytes"},
     {},
     0},
    {"OneClusterTooManyOnAHardDisk",
     FOLDER,
     Damage::LONGER_CHAIN,
     "/WHOLE.BIN",
     1,
     false,
     {"/WHOLE.BIN: 4096 bytes in 2 clusters of 4096 bytes"},
     {},
     0},
    {"TwoClustersTooMany", K720, Damage::LONGER_CHAIN, "/WHOLE.BIN", 2, false, {}, {}, 1},
    {"OneClusterTooManyOnAPartCluster",
     K1440,
     Damage::LONGER_CHAIN,
     "/PART.BIN",
     1,
     false,
     {},
     {},
     1},
    // fsck.fat goes by the first FAT, and says that the second differs.
    {"TheFatsDiffer",
     K720,
     Damage::LONGER_CHAIN,
     "/WHOLE.BIN",
     1,
     true,
     {"/WHOLE.BIN: 4096 bytes in 5 clusters of 1024 bytes"},
     {},
     1},
    {"OneLostZeroedCluster", K720, Damage::LOST_CLUSTERS, "", 1, false, {}, {"cluster 714"}, 0},
    {"TwoLostZeroedClusters",
     K360,
     Damage::LOST_SINGLES,
     "",
     2,
     false,
     {},
     {"cluster 354", "cluster 355"},
     0},
    {"OneLostZeroedClusterOnAHardDisk",
     FOLDER,
     Damage::LOST_CLUSTERS,
     "",
     1,
     false,
     {},
     {"cluster 2507"},
     0},
    {"ALostChainOfTwo", K720, Damage::LOST_CLUSTERS, "", 2, false, {}, {}, 1},
    {"ALostClusterWithData", K720, Damage::LOST_WITH_DATA, "/ONE.BIN", 0, false, {}, {}, 1},
};

INSTANTIATE_TEST_SUITE_P(Images, ImageCheckTest, ::testing::ValuesIn(CHAIN_CASES),
                         [](const ::testing::TestParamInfo<ChainCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
