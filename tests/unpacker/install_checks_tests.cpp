// What the disk mastering tool refuses because INSTALL would fail with it,
// and the warnings naming the installations a set is too large for.
#include <gtest/gtest.h>

#include "tools/mkdisk/install_checks.h"

namespace {

// Checks the two answers the tool gives about a pair of file sets: a refusal, which is one string
// and empty when the sets pass, and a list of warnings worked out from the clusters and root
// entries the files take on a floppy. The sets exist only in memory: set_of and sized build a
// FileSet whose names and sizes are parallel lists, entry i of one belonging to entry i of the
// other. The refusal cases vary names and leave the sizes alone; the warning and room cases vary
// sizes and counts, so their expected figures can be worked out by hand.
mkdisk::FileSet set_of(std::vector<std::string> names, uint64_t each_bytes = 1000) {
    mkdisk::FileSet set;
    set.names = std::move(names);
    set.sizes.assign(set.names.size(), each_bytes);
    return set;
}

// Each refused case puts a single fault into otherwise whole sets, so the expected message does
// not depend on the order in which refusal_of_sets makes its checks.
TEST(InstallChecks, RefusesSetsInstallWouldFailWithAndNamesTheFile) {
    struct Case {
        const char* name;
        mkdisk::FileSet startup;
        mkdisk::FileSet control;
        // The beginning of the message is enough: several cases stop early and leave the rest of
        // the wording free.
        const char* refusal;  // "" for none
    };
    const Case cases[] = {
        {"whole", set_of({"MT.EXE", "NAMES.DBF"}), set_of({"MT1.OVL", "MT3.OVL"}), ""},
        {"no_program", set_of({"MT40.EXE", "NAMES.DBF"}), set_of({"MT1.OVL"}),
         "the startup set has no MT.EXE, which INSTALL looks for after grade1: every "
         "installation would end on its error screen"},
        {"program_in_the_wrong_set", set_of({"NAMES.DBF"}), set_of({"MT1.OVL", "MT.EXE"}),
         "the startup set has no MT.EXE"},
        {"no_overlay", set_of({"MT.EXE"}), set_of({"MT2.OVL"}),
         "the control set has no MT1.OVL, which INSTALL looks for after grade2"},
        {"config_in_startup", set_of({"MT.EXE", "CONFIG.SYS"}), set_of({"MT1.OVL"}),
         "the startup set holds CONFIG.SYS: it would replace the CONFIG.SYS that INSTALL "
         "copies from the install disk"},
        {"config_in_control", set_of({"MT.EXE"}), set_of({"MT1.OVL", "CONFIG.SYS"}),
         "the control set holds CONFIG.SYS"},
        {"data_directory", set_of({"MT.EXE", "DATA"}), set_of({"MT1.OVL"}),
         "the startup set holds DATA: the hard-disk installation makes the data subdirectory"},
        {"unpacker_work_directory", set_of({"MT.EXE"}), set_of({"MT1.OVL", "UNPACK.$$$"}),
         "the control set holds UNPACK.$$$: the unpacking programs keep"},
        {"copy_work_directory", set_of({"MT.EXE", "COPY.$$$"}), set_of({"MT1.OVL"}),
         "the startup set holds COPY.$$$: INSTALL's file copy"},
        {"earlier_installation_directory", set_of({"MT.EXE"}), set_of({"MT1.OVL", "EARLIER.$$$"}),
         "the control set holds EARLIER.$$$: the hard-disk installation keeps"},
        {"making_name_of_a_work_directory", set_of({"MT.EXE", "UNPACK.$$~"}), set_of({"MT1.OVL"}),
         "the startup set holds UNPACK.$$~: the unpacking programs make their work directory"},
        // Only the names themselves are taken.
        {"near_names", set_of({"MT.EXE", "CONFIG.SY", "DATA.DBF", "UNPACK.$$"}),
         set_of({"MT1.OVL", "COPY", "EARLIER.$"}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string refusal = mkdisk::refusal_of_sets(c.startup, c.control);
        // The empty string needs its own branch: every string begins with "", so the prefix check
        // below would pass whatever the refusal said.
        if (c.refusal[0] == 0) {
            EXPECT_EQ(refusal, "");
        } else {
            // rfind with position 0 can match only at the start, so this is a prefix test that
            // does not search the rest of the message.
            EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << refusal;
        }
    }
}

// The sizes of one file set of files of bytes each.
mkdisk::FileSet sized(const std::string& first, uint64_t count, uint64_t each_bytes) {
    mkdisk::FileSet set;
    for (uint64_t i = 0; i < count; ++i) {
        // The first file carries the name given, the others become F1.DAT, F2.DAT and so on, so no
        // name comes twice. A count of 0 gives an empty set.
        set.names.push_back(i == 0 ? first : "F" + std::to_string(i) + ".DAT");
        set.sizes.push_back(each_bytes);
    }
    return set;
}

// Each file is rounded up to whole clusters before the sum is taken. On 360K, 362000 bytes take
// 354 clusters and CONFIG.SYS one more: 355 * 1024 = 363520, one cluster over. 361000 bytes take
// 353, and 353 + 1 fills the 354 exactly, which still fits.
TEST(InstallChecks, WarnsOfEachInstallationASetIsTooLargeForAndSaysWhichStillWork) {
    const std::string others =
        "; the hard-disk installation (menu choice 1) and TUTORKIT onto a hard disk are not "
        "affected";
    struct Case {
        const char* name;
        // The two numbers after the sets are the bytes of CONFIG.SYS and of MT.DOC: raising the
        // second from 900 to 400000 is what brings out the TUTORKIT warning.
        mkdisk::Delivery delivery;
        // One line for each group and floppy that do not go together, then a closing line naming
        // the installations that fail; empty when everything fits. With 115 files the one-disk
        // installation fails on 720K (112 entries) but not on 1.44M (224), so the closing line
        // says "on a 720K disk"; when both fail it says "on any disk".
        std::vector<std::string> warnings;
    };
    // 360K: 354 clusters of 1 KiB and 112 root entries; 720K: 713 and 112;
    // 1.44M: 2847 of 512 bytes and 224.
    const Case cases[] = {
        {"everything_fits", {sized("MT.EXE", 10, 20000), sized("MT1.OVL", 3, 100000), 22, 900}, {}},
        {"first_disk_one_cluster_over",
         {sized("MT.EXE", 1, 362000), sized("MT1.OVL", 1, 1000), 22, 900},
         {"the STARTUP set and CONFIG.SYS would not fit the two-disk installation's first disk "
          "(a 360K floppy): they take 363520 bytes of its 362496",
          "these would fail: the two-disk installation (menu choice 3)" + others}},
        {"first_disk_exact_fit",
         {sized("MT.EXE", 1, 361000), sized("MT1.OVL", 1, 1000), 22, 900},
         {}},
        {"roots_full",
         {sized("MT.EXE", 1, 10), sized("MT1.OVL", 113, 10), 22, 900},
         {"the CONTROL set would not fit the two-disk installation's second disk (a 360K "
          "floppy): they are 113 files, and its root holds 112",
          "both sets and CONFIG.SYS would not fit the one-disk installation's disk (a 720K "
          "floppy): they are 115 files, and its root holds 112",
          "these would fail: the two-disk installation (menu choice 3), the one-disk "
          "installation (menu choice 2) on a 720K disk" +
              others}},
        {"one_disk_needs_high_density",
         {sized("MT.EXE", 100, 10), sized("MT1.OVL", 100, 10), 22, 900},
         {"both sets and CONFIG.SYS would not fit the one-disk installation's disk (a 720K "
          "floppy): they are 201 files, and its root holds 112",
          "these would fail: the one-disk installation (menu choice 2) on a 720K disk" + others}},
        {"no_floppy_at_all",
         {sized("MT.EXE", 2, 350000), sized("MT1.OVL", 3, 350000), 22, 900},
         {"the STARTUP set and CONFIG.SYS would not fit the two-disk installation's first disk "
          "(a 360K floppy): they take 701440 bytes of its 362496",
          "the CONTROL set would not fit the two-disk installation's second disk (a 360K "
          "floppy): they take 1050624 bytes of its 362496",
          "both sets and CONFIG.SYS would not fit the one-disk installation's disk (a 720K "
          "floppy): they take 1752064 bytes of its 730112",
          "both sets and CONFIG.SYS would not fit the one-disk installation's disk (a 1.44M "
          "floppy): they take 1751552 bytes of its 1457664",
          "these would fail: the two-disk installation (menu choice 3), the one-disk "
          "installation (menu choice 2) on any disk" +
              others}},
        {"tutorial_needs_720k",
         {sized("MT.EXE", 1, 1000), sized("MT1.OVL", 1, 1000), 22, 400000},
         {"MT.DOC would not fit TUTORKIT's floppy (a 360K floppy): they take 400384 bytes of "
          "its 362496",
          "these would fail: TUTORKIT onto a 360K floppy" + others}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole list is compared, so an extra warning or a changed order fails as well as a
        // missing one.
        EXPECT_EQ(mkdisk::floppy_warnings(c.delivery), c.warnings);
    }
}

// The summary's figures: every group on every format, as floppy_use gives them.
TEST(InstallChecks, RoomsCoverEachGroupOnEachFormat) {
    const mkdisk::Delivery delivery{sized("MT.EXE", 2, 1500), sized("MT1.OVL", 1, 400000), 22, 900};
    const std::vector<mkdisk::Room> rooms = mkdisk::rooms_of(delivery);
    // Four groups on three formats. The count is asserted because the loop below indexes up to
    // rooms[11].
    ASSERT_EQ(rooms.size(), 12u);
    const char* const groups[] = {"STARTUP set + CONFIG.SYS", "CONTROL set",
                                  "both sets + CONFIG.SYS", "MT.DOC"};
    // Cluster bytes of each group on 360K (1 KiB clusters) and 1.44M (512 bytes).
    const uint64_t k360[] = {5 * 1024, 391 * 1024, 396 * 1024, 1024};
    // Two files of 1500 bytes take 3 clusters of 512 each, and CONFIG.SYS 1, which makes 7; 400000
    // bytes take 782, MT.DOC's 900 take 2.
    const uint64_t k1440[] = {7 * 512, 782 * 512, 789 * 512, 2 * 512};
    for (size_t group = 0; group < 4; ++group) {
        SCOPED_TRACE(groups[group]);
        for (size_t format = 0; format < 3; ++format) {
            // The rooms run group by group, each with its formats in the order of FLOPPY_FORMATS:
            // 360K at offset 0, 720K at 1 and 1.44M at 2.
            const mkdisk::Room& room = rooms[group * 3 + format];
            EXPECT_EQ(room.what, groups[group]);
            EXPECT_EQ(room.format, mkdisk::FLOPPY_FORMATS[format]);
        }
        EXPECT_EQ(rooms[group * 3].use.bytes_needed, k360[group]);
        EXPECT_EQ(rooms[group * 3 + 2].use.bytes_needed, k1440[group]);
    }
    EXPECT_FALSE(rooms[3].use.fits);  // the CONTROL set on 360K
    EXPECT_TRUE(rooms[4].use.fits);   // and on 720K
    // Room 7 is both sets on 720K: two startup files, one control file and CONFIG.SYS make 4
    // entries.
    EXPECT_EQ(rooms[7].use.entries_needed, 4u);
}

}  // namespace
