#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "runtime_fixture.h"

namespace runtime_test {
namespace {

using host::testing::ExecCall;

constexpr uint16_t FILE_NOT_FOUND = 2;

// Records every load-and-execute; the paths in `startable` start and end
// with `child_result`, every other path is not found.
class Launcher : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        drive_c = mount('C');
        host::testing::observe_exec([this](const ExecCall& call, uint16_t& result) -> uint16_t {
            calls.push_back(call);
            if (startable.count(call.path) != 0) {
                result = child_result;
                return 0;
            }
            return FILE_NOT_FOUND;
        });
    }

    // command_tail holds `arguments`; run_command(command, command_tail).
    void run(const char* command, const char* arguments) {
        std::strcpy(command_tail, arguments);
        run_command(command, command_tail);
    }

    std::vector<std::string> paths() const {
        std::vector<std::string> result;
        for (const auto& call : calls) {
            result.push_back(call.path);
        }
        return result;
    }

    std::vector<ExecCall> calls;
    std::set<std::string> startable;
    uint16_t child_result = 0;
    fs::path drive_c;
};

const std::string COMSPEC = "COMSPEC=Z:\\COMMAND.COM";

TEST_F(Launcher, CommandWithoutFullStopTriesBothExtensionsAlongPath) {
    start({"PATH=C:\\ONE;D:\\TWO\\", COMSPEC});
    run("grade1", " \r");
    const std::vector<std::string> expected = {
        "grade1.com",          "grade1.exe",          "C:\\ONE\\grade1.com", "C:\\ONE\\grade1.exe",
        "D:\\TWO\\grade1.com", "D:\\TWO\\grade1.exe", "Z:\\COMMAND.COM"};
    EXPECT_EQ(paths(), expected);
}

TEST_F(Launcher, FirstAttemptThatStartsEndsTheSearch) {
    start({"PATH=C:\\ONE;D:\\TWO", COMSPEC});
    startable = {"C:\\ONE\\grade1.exe"};
    child_result = 2;
    run("grade1", " \r");
    const std::vector<std::string> expected = {"grade1.com", "grade1.exe", "C:\\ONE\\grade1.com",
                                               "C:\\ONE\\grade1.exe"};
    EXPECT_EQ(paths(), expected);
    EXPECT_EQ(errorlevel, 2);
}

TEST_F(Launcher, MissingOrEmptyPathTriesTheCommandAloneThenTheInterpreter) {
    for (const std::vector<std::string>& environment :
         {std::vector<std::string>{COMSPEC}, std::vector<std::string>{"PATH=", COMSPEC}}) {
        calls.clear();
        start(environment);
        run("mtdoc", " A:\r");
        const std::vector<std::string> expected = {"mtdoc.com", "mtdoc.exe", "Z:\\COMMAND.COM"};
        EXPECT_EQ(paths(), expected);
    }
}

TEST_F(Launcher, EmptyPathEntryMeansTheRootAndATrailingSemicolonEndsTheWalk) {
    start({"PATH=;C:\\A;;", COMSPEC});
    run("x", " \r");
    const std::vector<std::string> expected = {"x.com",   "x.exe",        "\\x.com",
                                               "\\x.exe", "C:\\A\\x.com", "C:\\A\\x.exe",
                                               "\\x.com", "\\x.exe",      "Z:\\COMMAND.COM"};
    EXPECT_EQ(paths(), expected);
}

TEST_F(Launcher, BatchFilesAreLeftToTheInterpreter) {
    start({"PATH=C:\\ONE", COMSPEC});
    for (const char* command : {"setup.bat", "SETUP.BAT", "setup.Batch", "C:\\D.BATS\\x"}) {
        calls.clear();
        run(command, " \r");
        ASSERT_EQ(calls.size(), 1u) << command;
        EXPECT_EQ(calls[0].path, "Z:\\COMMAND.COM");
    }
}

TEST_F(Launcher, FullStopInADirectoryDoesNotLetABatchFileThrough) {
    // The first full stop is the directory's; the command's own extension
    // still keeps the batch file from load-and-execute.
    start({"PATH=C:\\TOOLS.D", COMSPEC});
    run("go.bat", " \r");
    EXPECT_EQ(paths(), std::vector<std::string>{"Z:\\COMMAND.COM"});
    calls.clear();
    run("..\\go.bat", " \r");
    EXPECT_EQ(paths(), std::vector<std::string>{"Z:\\COMMAND.COM"});
}

TEST_F(Launcher, FullStopInAPathDirectoryStartsTheCommandAsNamed) {
    start({"PATH=C:\\TOOLS.D", COMSPEC});
    run("grade1", " \r");
    const std::vector<std::string> expected = {"grade1.com", "grade1.exe", "C:\\TOOLS.D\\grade1",
                                               "Z:\\COMMAND.COM"};
    EXPECT_EQ(paths(), expected);
}

TEST_F(Launcher, OtherExtensionIsStartedAsNamed) {
    start({"PATH=C:\\ONE;C:\\TWO", COMSPEC});
    startable = {"C:\\TWO\\tool.exe"};
    run("tool.exe", " \r");
    const std::vector<std::string> expected = {"tool.exe", "C:\\ONE\\tool.exe",
                                               "C:\\TWO\\tool.exe"};
    EXPECT_EQ(paths(), expected);
}

TEST_F(Launcher, OverlongPathEntryIsPassedOver) {
    const std::string long_directory = "C:\\" + std::string(60, 'D');
    start({"PATH=" + long_directory + ";C:\\OK", COMSPEC});
    run("x", " \r");
    const std::vector<std::string> expected = {"x.com", "x.exe", "C:\\OK\\x.com", "C:\\OK\\x.exe",
                                               "Z:\\COMMAND.COM"};
    EXPECT_EQ(paths(), expected);
}

TEST_F(Launcher, CandidateWithoutRoomForItsExtensionIsPassedOver) {
    // 58 characters of directory, a backslash and "x": no room for ".com".
    const std::string directory = "C:\\" + std::string(55, 'D');
    start({"PATH=" + directory + ";C:\\OK", COMSPEC});
    run("x", " \r");
    const std::vector<std::string> expected = {"x.com", "x.exe", "C:\\OK\\x.com", "C:\\OK\\x.exe",
                                               "Z:\\COMMAND.COM"};
    EXPECT_EQ(paths(), expected);
}

TEST_F(Launcher, OverlongCommandSkipsTheDirectAttemptsAndTheInterpreter) {
    start({"PATH=C:\\OK", COMSPEC});
    const std::string command(62, 'c');
    run(command.c_str(), " \r");
    EXPECT_TRUE(calls.empty());
}

TEST_F(Launcher, CdBackslashReachesTheInterpreterWithCount7) {
    start({"PATH=Z:\\", COMSPEC});
    runtime_state.errorlevel = 99;
    run("cd\\", " \r");
    ASSERT_FALSE(calls.empty());
    const ExecCall& call = calls.back();
    EXPECT_EQ(call.path, "Z:\\COMMAND.COM");
    ASSERT_GE(call.command_tail.size(), 9u);
    EXPECT_EQ(call.command_tail[0], 7);
    EXPECT_EQ(std::string(call.command_tail.begin() + 1, call.command_tail.begin() + 9),
              "/C cd\\ \r");
    EXPECT_NE(errorlevel, 99);  // fetched after the interpreter, whatever it reports
}

TEST_F(Launcher, InterpreterPathStopsAtBlankOrSlash) {
    for (const char* comspec :
         {"COMSPEC=C:\\DOS\\SHELL.COM /P /E:512", "COMSPEC=C:\\SHELL.COM/P"}) {
        calls.clear();
        start({comspec});
        run("dir", " \r");
        ASSERT_FALSE(calls.empty());
        const std::string expected =
            std::strchr(comspec, ' ') ? "C:\\DOS\\SHELL.COM" : "C:\\SHELL.COM";
        EXPECT_EQ(calls.back().path, expected);
    }
}

TEST_F(Launcher, OverlongComspecStartsNoInterpreter) {
    start({"COMSPEC=C:\\" + std::string(57, 'S')});
    run("dir", " \r");
    EXPECT_EQ(paths(), (std::vector<std::string>{"dir.com", "dir.exe"}));
    calls.clear();
    start({"COMSPEC=C:\\" + std::string(56, 'S')});  // 59 characters: fits
    run("dir", " \r");
    EXPECT_EQ(paths().back(), "C:\\" + std::string(56, 'S'));
}

TEST_F(Launcher, OverlongInterpreterTailStartsNoInterpreterButFetchesTheResult) {
    start({COMSPEC});
    run("echo", (" " + std::string(60, 'a') + "\r").c_str());
    EXPECT_EQ(paths(), (std::vector<std::string>{"echo.com", "echo.exe"}));
}

TEST_F(Launcher, TailRecordCountsAndTurnsTrailingBlanksIntoCarriageReturns) {
    start({COMSPEC});
    startable = {"p.com"};
    const std::pair<std::string, uint8_t> cases[] = {
        {" \r", 0}, {" A: \r", 3}, {" one two\r", 8}, {"  lead\r", 6}, {" x   \r", 2}};
    for (const auto& [arguments, count] : cases) {
        calls.clear();
        run("p", arguments.c_str());
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].command_tail[0], count) << arguments;
        EXPECT_EQ(runtime_state.dta.tail.command_tail_count, count);
        EXPECT_EQ(command_tail[count], '\r');
    }
}

TEST_F(Launcher, ChildsResultLandsInErrorlevel) {
    start({COMSPEC});
    startable = {"p.com"};
    child_result = 2;
    run("p", " \r");
    EXPECT_EQ(errorlevel, 2);
    child_result = 0x0100;  // ended by Ctrl-C
    run("p", " \r");
    EXPECT_GE(errorlevel, 256);
}

TEST_F(Launcher, DriveSwitchSelectsTheDriveAndStartsNothing) {
    mount('D');
    start({COMSPEC});
    runtime_state.errorlevel = 5;
    std::strcpy(command_tail, "untouched");
    runtime_state.dta.tail.command_tail_count = 77;
    run_command("d:", command_tail);
    EXPECT_EQ(services::current_drive(), 3);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(errorlevel, 5);
    EXPECT_STREQ(command_tail, "untouched");
    EXPECT_EQ(runtime_state.dta.tail.command_tail_count, 77);
    run_command("C:", command_tail);
    EXPECT_EQ(services::current_drive(), 2);
}

TEST_F(Launcher, DriveSwitchToANonLetterSelectsNothing) {
    start({COMSPEC});
    for (const char* command : {"1:", "@:", "[:", "{:"}) {
        run_command(command, command_tail);
        EXPECT_EQ(services::current_drive(), 2) << command;
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(Launcher, DriveSwitchToAMissingDriveLeavesTheCurrentDrive) {
    start({COMSPEC});
    run_command("q:", command_tail);
    EXPECT_EQ(services::current_drive(), 2);
}

// ---- File control blocks ---------------------------------------------------

std::string fcb_text(const uint8_t* fcb) {
    return std::string(reinterpret_cast<const char*>(fcb) + 1, 11);
}

bool fcb_tail_zero(const uint8_t* fcb) {
    for (int i = 12; i < FCB_SIZE; ++i) {
        if (fcb[i] != 0) {
            return false;
        }
    }
    return true;
}

// The cases of the FCB rule are in the dos_rules tests (Fcbs.*); here, that
// the run time fills the launcher's blocks, breaking only at blanks (a tab is
// a name byte), and clears what follows the name.
TEST(FillFcbs, FillsTheLaunchersBlocksBreakingOnlyAtBlanks) {
    std::memset(runtime_state.launcher.fcb1, 0x55, FCB_SIZE);
    std::memset(runtime_state.launcher.fcb2, 0x55, FCB_SIZE);
    fill_fcbs(" one\ttwo b:x.d\r");
    EXPECT_EQ(runtime_state.launcher.fcb1[0], 0);
    EXPECT_EQ(fcb_text(runtime_state.launcher.fcb1), "ONE\tTWO    ");
    EXPECT_EQ(runtime_state.launcher.fcb2[0], 2);
    EXPECT_EQ(fcb_text(runtime_state.launcher.fcb2), "X       D  ");
    EXPECT_TRUE(fcb_tail_zero(runtime_state.launcher.fcb1));
    EXPECT_TRUE(fcb_tail_zero(runtime_state.launcher.fcb2));
}

TEST_F(Launcher, ChildReceivesTheFileControlBlocks) {
    start({COMSPEC});
    startable = {"p.com"};
    run("p", " a:file.ext second\r");
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].fcb1.size(), 37u);
    EXPECT_EQ(calls[0].fcb1[0], 1);
    EXPECT_EQ(std::string(calls[0].fcb1.begin() + 1, calls[0].fcb1.begin() + 12), "FILE    EXT");
    EXPECT_EQ(std::string(calls[0].fcb2.begin() + 1, calls[0].fcb2.begin() + 12), "SECOND     ");
}

}  // namespace
}  // namespace runtime_test

namespace runtime_test {
namespace {

// run_program: the program file found first, where the command leads and
// then along PATH, is started, and nothing else; never the interpreter.
class ProgramFiles : public Launcher {
  protected:
    void SetUp() override {
        Launcher::SetUp();
        c_root = drive_c;
    }
    bool run_program_with(const char* command, const char* arguments) {
        std::strcpy(command_tail, arguments);
        return run_program(command, command_tail);
    }
    fs::path c_root;
};

TEST_F(ProgramFiles, TheFirstProgramFileFoundIsStarted) {
    fs::create_directories(c_root / "ONE");
    fs::create_directories(c_root / "TWO");
    write_file(c_root / "TWO" / "MTDOC.EXE", "program");
    write_file(c_root / "ONE" / "MTDOC.TXT", "no program");
    start({"PATH=C:\\ONE;C:\\TWO;C:\\THREE", COMSPEC});
    startable = {"C:\\TWO\\MTDOC.exe"};
    child_result = 3;
    EXPECT_TRUE(run_program_with("MTDOC", " C:\\DOCS\\ \r"));
    EXPECT_EQ(paths(), std::vector<std::string>{"C:\\TWO\\MTDOC.exe"});
    EXPECT_EQ(errorlevel, 3);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(std::string(calls[0].command_tail.begin() + 1, calls[0].command_tail.end()),
              " C:\\DOCS\\\r");
}

TEST_F(ProgramFiles, OneThatCannotStartEndsTheSearch) {
    write_file(c_root / "MTDOC.COM", "not a program");
    fs::create_directories(c_root / "BIN");
    write_file(c_root / "BIN" / "MTDOC.COM", "a program");
    start({"PATH=C:\\BIN", COMSPEC});
    errorlevel = 7;
    EXPECT_FALSE(run_program_with("MTDOC", " A:\r"));
    EXPECT_EQ(paths(), std::vector<std::string>{"MTDOC.com"});
    EXPECT_EQ(errorlevel, 7);
}

TEST_F(ProgramFiles, NothingFoundStartsNothingAndNoInterpreter) {
    fs::create_directories(c_root / "MTDOC.COM");  // a directory is no program
    write_file(c_root / "MTDOC.BAT", "a command file");
    start({"PATH=C:\\;C:\\NOSUCH", COMSPEC});
    EXPECT_FALSE(run_program_with("MTDOC", " A:\r"));
    EXPECT_FALSE(run_program_with("MTDOC.BAT", " A:\r"));
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace runtime_test
