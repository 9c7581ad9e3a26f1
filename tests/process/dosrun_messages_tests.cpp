// What dosrun itself tells a person: its version, refused command lines,
// a program that crashed, and a genuine DOS program it cannot run.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "tests/harness/host_process.h"
#include "tests/process/probe_drive.h"

namespace fs = std::filesystem;

namespace {

using harness::Ended;

class DosrunMessages : public process_test::ProbeDriveTest {
  protected:
    // dosrun with the words given, no keys, standard output and error kept.
    Ended dosrun(const std::vector<std::string>& words) {
        std::vector<std::string> all = {"--printer", (root_ / "printer").string()};
        all.insert(all.end(), words.begin(), words.end());
        return harness::run(harness::dosrun_command(all));
    }

    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(drive_a_ / name, std::ios::binary) << bytes;
        fs::permissions(drive_a_ / name, fs::perms::owner_all);
    }

    std::string drive_a() const { return "A=" + drive_a_.string(); }
};

TEST_F(DosrunMessages, VersionIsOneLineOnStandardOutput) {
    const Ended run = dosrun({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.rfind("dosrun 1.0, ", 0), 0u) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1);
    EXPECT_EQ(run.errors, "");
}

TEST_F(DosrunMessages, RefusedCommandLinesSayWhatIsWrong) {
    const std::string missing = (root_ / "missing").string();
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    const Case cases[] = {
        {{"--drive", drive_a(), "--drive", "a=" + root_.string(), "A:PROBE"},
         "dosrun: --drive A= is given twice\n"},
        {{"--drive", "A=" + missing, "A:PROBE"},
         "dosrun: --drive A=" + missing + ": No such file or directory\n"},
        {{"--drive", drive_a(), "--screens", (drive_a_ / "PROBE.COM" / "x").string(), "A:PROBE"},
         "dosrun: --screens " + (drive_a_ / "PROBE.COM" / "x").string() + ": Not a directory\n"},
    };
    for (const Case& c : cases) {
        const Ended run = dosrun(c.words);
        EXPECT_EQ(run.status, 125) << c.message;
        EXPECT_EQ(run.errors, c.message);
    }
}

TEST_F(DosrunMessages, AProgramThatCrashesIsNamedWithItsSignal) {
    const Ended run = dosrun({"--drive", drive_a(), "A:PROBE", "crash"});
    EXPECT_EQ(run.status, 131);
    EXPECT_EQ(run.errors,
              "dosrun: A:PROBE ended abnormally (signal " + std::to_string(SIGILL) + ")\n");
}

// The drives' .COM and .EXE files are host programs: a real-mode DOS program
// is refused as DOS refuses a bad image, with a hint where it does run.
TEST_F(DosrunMessages, AGenuineDosProgramGetsAHint) {
    write("REAL.COM", std::string("\xB4\x4C\xCD\x21", 4));  // mov ah,4Ch; int 21h
    write("REAL.EXE", std::string("MZ\x20\x00\x01\x00", 6) + std::string(58, '\0'));
    write("NOTES.COM", "a text file, not a program\r\n");
    for (const std::string program : {"A:REAL.COM", "A:REAL.EXE", "A:NOTES.COM"}) {
        const Ended run = dosrun({"--drive", drive_a(), program});
        EXPECT_EQ(run.status, 126) << program;
        std::string expected = "dosrun: " + program + ": Invalid format\n";
        if (program != "A:NOTES.COM") {
            expected += "dosrun: " + program +
                        " looks like a real-mode DOS program; dosrun runs only host programs, "
                        "such as the kit's host builds. Run a DOS program under DOSBox "
                        "(README.md: \"The real DOS build\").\n";
        }
        EXPECT_EQ(run.errors, expected);
    }
    // Named without its extension, the hint names the file that was tried.
    const Ended run = dosrun({"--drive", drive_a(), "A:REAL"});
    EXPECT_NE(run.errors.find("dosrun: A:REAL.COM looks like a real-mode DOS program"),
              std::string::npos)
        << run.errors;
}

}  // namespace
