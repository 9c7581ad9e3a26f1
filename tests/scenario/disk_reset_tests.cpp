// The disk reset after each pause that asks for a disk: the installer's
// floppy procedures and TUTORKIT's floppy branch tell the user to put a disk
// in, wait for a key, and must then reset the disks before the drive is
// used, or a DOS that kept the earlier disk's buffers writes them onto the
// new one. The usage log records each program's end and each reset in the
// order they happen, which shows where the resets fall.
#include <sstream>

#include "tests/scenario/scenario_harness.h"

namespace scenario {
namespace {

struct ResetCase {
    const char* name;
    const char* program;
    std::string keys;
    int status;  // 124: the keys run out at a pause
    // The usage log: "NAME reset" for a reset, NAME for a program's end.
    std::vector<std::string> events;
};

void PrintTo(const ResetCase& c, std::ostream* out) {
    *out << c.name;
}

const ResetCase RESET_CASES[] = {
    // Keys that end at a pause leave no reset behind: the reset follows the
    // key, never the screen.
    {"OneDiskEndsAtThePause", "INSTALL", "2\rA:\r B:\r", 124, {"INSTALL.COM", "STEPS.COM"}},
    {"OneDisk",
     "INSTALL",
     "2\rA:\r B:\r ",
     0,
     {"INSTALL.COM reset", "GRADE1.COM", "GRADE2.COM", "INSTALL.COM", "STEPS.COM"}},
    {"TwoDisksEndAtTheFirstPause", "INSTALL", "3\r A:\rB:\r", 124, {"INSTALL.COM", "STEPS.COM"}},
    {"TwoDisksEndAtTheSecondPause",
     "INSTALL",
     "3\r A:\rB:\r ",
     124,
     {"INSTALL.COM reset", "GRADE1.COM", "INSTALL.COM", "STEPS.COM"}},
    // The CONTROL disk's reset comes between GRADE1's end and GRADE2.
    {"TwoDisks",
     "INSTALL",
     "3\r A:\rB:\r  ",
     0,
     {"INSTALL.COM reset", "GRADE1.COM", "INSTALL.COM reset", "GRADE2.COM", "INSTALL.COM",
      "STEPS.COM"}},
    // The welcome pause and the printer's pause ask for no disk.
    {"TutorkitFloppyEndsAtThePause", "TUTORKIT", "xF\rB\r", 124, {"TUTORKIT.COM", "STEPS.COM"}},
    {"TutorkitFloppy",
     "TUTORKIT",
     "xF\rB\r Y\r ",
     0,
     {"TUTORKIT.COM reset", "MTDOC.COM", "TUTORKIT.COM", "STEPS.COM"}},
    {"TutorkitHardDisk",
     "TUTORKIT",
     "xH\rC:\\\rN\r",
     0,
     {"MTDOC.COM", "TUTORKIT.COM", "STEPS.COM"}},
};

class DiskReset : public KitDrivesTest, public ::testing::WithParamInterface<ResetCase> {};

// The log's lines as events; dosrun's own line, always last, left out.
std::vector<std::string> events_of(const std::string& log) {
    std::vector<std::string> events;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name, second;
        words >> name >> second;
        if (name == "DOSRUN") {
            continue;
        }
        events.push_back(second == "reset-disks" ? name + " reset" : name);
    }
    return events;
}

TEST_P(DiskReset, FollowsEachPauseThatAsksForADisk) {
    const ResetCase& row = GetParam();
    const fs::path log = drives.path('C').parent_path() / "usage.log";
    RunOptions options{row.keys, "A:\\", {"run:" + std::string(row.program)}, {}};
    options.host_environment = {"TALLYMARK_USAGE_LOG=" + log.string()};
    const Outcome outcome = drives.run(std::string(1, TOOLS_DRIVE) + ":STEPS", options);
    EXPECT_EQ(outcome.status, row.status) << outcome.errors;
    EXPECT_EQ(events_of(read_host_file(log)), row.events);
}

INSTANTIATE_TEST_SUITE_P(Pauses, DiskReset, ::testing::ValuesIn(RESET_CASES),
                         [](const ::testing::TestParamInfo<ResetCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace scenario
