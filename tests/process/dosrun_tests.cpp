// Programs of the virtual DOS run through dosrun on temporary drives: what a
// child receives, what outlasts it, how it ends, and the launcher's statuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "platform/host/far_memory.h"
#include "platform/host/state_file.h"
#include "tests/harness/host_files.h"
#include "tests/harness/host_process.h"
#include "tests/harness/settings.h"
#include "tests/harness/snapshots.h"
#include "tests/process/probe_drive.h"

namespace fs = std::filesystem;

using harness::Ended;
using harness::read_host_file;
using harness::write_host_file;

namespace {

class DosrunTest : public process_test::ProbeDriveTest {
  protected:
    void SetUp() override {
        ProbeDriveTest::SetUp();
        fs::create_directories(drive_a_ / "SUB");
    }

    // Runs dosrun with A: mounted, the keys as standard input and extra
    // host environment entries.
    Ended dosrun(const std::vector<std::string>& arguments, const std::string& keys = "",
                 const std::vector<std::string>& host_environment = {}) {
        std::vector<std::string> words = {"--drive", "A=" + drive_a_.string(), "--printer",
                                          (root_ / "printer.txt").string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        harness::Command command = harness::dosrun_command(words);
        command.keys = keys;
        command.environment = host_environment;
        return harness::run(command);
    }

    // dosrun on drive A: with the arguments, its standard input an open pipe
    // that never delivers, and TMPDIR its whole host environment.
    harness::Command silent_dosrun(const fs::path& temporary,
                                   const std::vector<std::string>& arguments) const {
        std::vector<std::string> words = {"--drive", "A=" + drive_a_.string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        harness::Command command = harness::dosrun_command(words);
        command.keyboard = harness::Keyboard::SILENT_PIPE;
        command.environment = {"TMPDIR=" + temporary.string()};
        command.base = harness::Environment::EMPTY;
        return command;
    }

    // The A:\RESULT.TXT that "PROBE run" leaves.
    std::string result() { return read_host_file(drive_a_ / "RESULT.TXT"); }
};

TEST_F(DosrunTest, ChildReceivesTailFcbsEnvironmentAndItsOwnPath) {
    const Ended run =
        dosrun({"--env", "level=3", "A:PROBE", "report", "b:x.dat", "C:DATA"}, "", {"HOSTONLY=1"});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(read_host_file(drive_a_ / "REPORT.TXT"), "TAIL=22: report b:x.dat C:DATA|\r\n"
                                                       "FCB1=00:REPORT     |\r\n"
                                                       "FCB2=02:X       DAT|\r\n"
                                                       "ENV=COMSPEC=Z:\\COMMAND.COM\r\n"
                                                       "ENV=PATH=Z:\\\r\n"
                                                       "ENV=LEVEL=3\r\n"
                                                       "COUNT=1\r\n"
                                                       "SELF=A:\\PROBE.COM\r\n");
}

TEST_F(DosrunTest, ExitCodesReachTheParentAndTheHost) {
    ASSERT_EQ(dosrun({"A:PROBE", "run", "PROBE.COM", "exit", "2"}).status, 0);
    EXPECT_EQ(result(), "ERR=0\r\nRESULT=2\r\nDRIVE=A\r\nCWD=|\r\n");
    EXPECT_EQ(dosrun({"A:PROBE", "exit", "7"}).status, 7);
}

TEST_F(DosrunTest, CtrlCEndsTheChildWithTypeOne) {
    ASSERT_EQ(dosrun({"A:PROBE", "run", "PROBE.COM", "key"}, "\x03").status, 0);
    EXPECT_NE(result().find("RESULT=256\r\n"), std::string::npos) << result();
    EXPECT_EQ(dosrun({"A:PROBE", "key"}, "\x03").status, 130);
}

TEST_F(DosrunTest, ChildThatDiesIsAnAbnormalEnd) {
    ASSERT_EQ(dosrun({"A:PROBE", "run", "PROBE.COM", "crash"}).status, 0);
    EXPECT_NE(result().find("RESULT=767\r\n"), std::string::npos) << result();  // 02FFh
    EXPECT_EQ(dosrun({"A:PROBE", "crash"}).status, 131);
}

TEST_F(DosrunTest, ChildsDirectoryChangeOutlastsIt) {
    ASSERT_EQ(dosrun({"A:PROBE", "run", "PROBE.COM", "cd", "SUB"}).status, 0);
    EXPECT_EQ(result(), "ERR=0\r\nRESULT=0\r\nDRIVE=A\r\nCWD=SUB|\r\n");
}

TEST_F(DosrunTest, ChildsScreenOutputStays) {
    const fs::path screens = root_ / "screens";
    ASSERT_EQ(dosrun({"--screens", screens.string(), "A:PROBE", "run", "PROBE.COM", "print",
                      "HELLO-CHILD"})
                  .status,
              0);
    EXPECT_TRUE(harness::last_snapshot(screens).contains("HELLO-CHILD"));
}

TEST_F(DosrunTest, ProgramsThatCannotStartAreRefused) {
    fs::create_directory(drive_a_ / "DIR.COM");
    write_host_file(drive_a_ / "TEXT.COM", "not a program\n");
    fs::permissions(drive_a_ / "TEXT.COM", fs::perms::owner_all);
    install_probe(drive_a_ / "NOTES.TXT");
    install_probe(drive_a_ / "NOEXEC.COM");
    fs::permissions(drive_a_ / "NOEXEC.COM", fs::perms::owner_read | fs::perms::owner_write);
    struct Case {
        const char* program;
        const char* message;
    };
    const Case cases[] = {
        {"A:NOPE", "dosrun: A:NOPE: File not found\n"},
        {"A:\\NOWHERE\\X.COM", "dosrun: A:\\NOWHERE\\X.COM: Path not found\n"},
        {"A:DIR.COM", "dosrun: A:DIR.COM: Access denied\n"},
        {"A:TEXT.COM", "dosrun: A:TEXT.COM: Invalid format\n"},
        {"A:NOTES.TXT", "dosrun: A:NOTES.TXT: Invalid format\n"},
    };
    for (const Case& c : cases) {
        const Ended run = dosrun({c.program});
        EXPECT_EQ(run.status, 126) << c.program;
        EXPECT_EQ(run.errors, c.message);
    }
    // Mode bits count only for a user that they bind.
    if (::geteuid() != 0) {
        EXPECT_EQ(dosrun({"A:NOEXEC.COM"}).errors, "dosrun: A:NOEXEC.COM: Access denied\n");
    }
    // A child sees the same refusals from load-and-execute.
    ASSERT_EQ(dosrun({"A:PROBE", "run", "NOPE.COM"}).status, 0);
    EXPECT_EQ(result().substr(0, 6), "ERR=2\r");
}

TEST_F(DosrunTest, TheHostPathIsNeverSearched) {
    const fs::path host_bin = root_ / "hostbin";
    fs::create_directory(host_bin);
    install_probe(host_bin / "ONLYHOST.COM");
    const std::string path = "PATH=" + host_bin.string() + ":" + std::getenv("PATH");
    const Ended direct = dosrun({"ONLYHOST.COM"}, "", {path});
    EXPECT_EQ(direct.status, 126);
    EXPECT_EQ(direct.errors, "dosrun: ONLYHOST.COM: File not found\n");

    const fs::path screens = root_ / "screens";
    ASSERT_EQ(dosrun({"--screens", screens.string(), "A:PROBE", "run", "Z:\\COMMAND.COM", "/C",
                      "ONLYHOST"},
                     "", {path})
                  .status,
              0);
    EXPECT_NE(result().find("RESULT=1\r\n"), std::string::npos) << result();
    EXPECT_TRUE(harness::last_snapshot(screens).contains("Bad command or file name"));
}

TEST_F(DosrunTest, StatusWhenTheKeyboardInputRunsOut) {
    const Ended run = dosrun({"A:PROBE", "key"});
    EXPECT_EQ(run.status, 124);
    EXPECT_EQ(run.errors, "dosrun: keyboard input ended\n");
}

TEST_F(DosrunTest, StatusForDosrunsOwnErrors) {
    const std::vector<std::vector<std::string>> lines = {
        {"--bogus", "A:PROBE"},
        {"--drive", "B=" + (root_ / "missing").string(), "A:PROBE"},
        {"--cwd", "A:\\MISSING", "A:PROBE"},
        {"--system", (root_ / "missing").string(), "A:PROBE"},
        // A printer that could never take a byte is known before the start.
        {"--printer", (root_ / "missing" / "printer.txt").string(), "A:PROBE"},
        {"--printer", (root_ / "a" / "PROBE.COM" / "printer.txt").string(), "A:PROBE"},
        {"--print-command", "/nonexistent/lp -d office", "A:PROBE"},
        {"--print-command", "no-such-print-command-anywhere", "A:PROBE"},
        {"--print-command", (root_ / "a" / "SUB").string(), "A:PROBE"},
        {"--disk", "B=" + (root_ / "a").string(), "--disk", "B=" + (root_ / "missing").string(),
         "A:PROBE"},
        {"--disk", "B=" + (root_ / "a" / "PROBE.COM").string(), "A:PROBE"},
        {"--disk", "A=" + (root_ / "a").string(), "A:PROBE"},  // A: is a --drive too
    };
    for (const auto& line : lines) {
        const Ended run = dosrun(line);
        EXPECT_EQ(run.status, 125) << line[0];
        EXPECT_EQ(run.errors.rfind("dosrun: ", 0), 0u) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    }
    EXPECT_FALSE(fs::exists(root_ / "missing"));
}

// A start that fails on the host's side names the cause, where DOS could
// only say "Insufficient memory": a TMPDIR that does not exist, or a file
// size limit too small for the machine's state.
TEST_F(DosrunTest, AStartThatFailsOnTheHostNamesTheCause) {
    const Ended missing =
        dosrun({"A:PROBE", "exit", "0"}, "", {"TMPDIR=" + (root_ / "missing").string()});
    EXPECT_EQ(missing.status, 126);
    EXPECT_EQ(missing.errors, "dosrun: A:PROBE: cannot make a directory for the machine's "
                              "state in " +
                                  (root_ / "missing").string() +
                                  " (TMPDIR): No such file or directory\n");

    harness::Command limited =
        harness::dosrun_command({"--drive", "A=" + drive_a_.string(), "A:PROBE", "exit", "0"});
    limited.file_size_limit = 512;
    const Ended small = harness::run(limited);
    ASSERT_EQ(small.signal, 0);
    EXPECT_EQ(small.status, 126);
    const std::string said = small.errors;
    EXPECT_NE(said.find("cannot write the machine's state"), std::string::npos) << said;
    EXPECT_NE(said.find("File too large"), std::string::npos) << said;
    EXPECT_EQ(said.find("Insufficient memory"), std::string::npos) << said;
}

TEST_F(DosrunTest, CommandInterpreterChangesDirectoriesForItsParent) {
    struct Case {
        std::string cwd;
        std::string command;
        std::string result;  // RESULT.TXT after "PROBE run Z:\COMMAND.COM /C command"
    };
    fs::create_directories(drive_a_ / "SUB" / "DEEP");
    const Case cases[] = {
        {"A:\\SUB", "cd\\", "ERR=0\r\nRESULT=0\r\nDRIVE=A\r\nCWD=|\r\n"},
        {"A:\\SUB", "cd ..", "ERR=0\r\nRESULT=0\r\nDRIVE=A\r\nCWD=|\r\n"},
        {"A:\\", "CHDIR \\SUB\\DEEP", "ERR=0\r\nRESULT=0\r\nDRIVE=A\r\nCWD=SUB\\DEEP|\r\n"},
        {"A:\\", "cd NOSUCH", "ERR=0\r\nRESULT=1\r\nDRIVE=A\r\nCWD=|\r\n"},
        {"A:\\", "Z:", "ERR=0\r\nRESULT=0\r\nDRIVE=Z\r\nCWD=|\r\n"},
        {"A:\\", "q:", "ERR=0\r\nRESULT=1\r\nDRIVE=A\r\nCWD=|\r\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> line = {"--cwd",           c.cwd, "A:\\PROBE", "run",
                                         "Z:\\COMMAND.COM", "/C"};
        std::istringstream words(c.command);
        for (std::string w; words >> w;) {
            line.push_back(w);
        }
        ASSERT_EQ(dosrun(line).status, 0) << c.command;
        EXPECT_EQ(result(), c.result) << c.command;
    }
}

TEST_F(DosrunTest, CommandInterpreterReportsWhatItCannotDo) {
    struct Case {
        std::string command;
        std::string shown;
    };
    const Case cases[] = {
        {"cd", "A:\\SUB"},
        {"cd A:", "A:\\SUB"},
        {"cd NOSUCH", "Invalid directory"},
        {"q:", "Invalid drive specified"},
        {"NOSUCH", "Bad command or file name"},
        {"NOTES.TXT", "Bad command or file name"},
    };
    for (const Case& c : cases) {
        const fs::path screens = root_ / ("screens-" + std::to_string(&c - cases));
        std::vector<std::string> line = {
            "--screens", screens.string(),  "--cwd", "A:\\SUB", "A:\\PROBE",
            "run",       "Z:\\COMMAND.COM", "/C"};
        std::istringstream words(c.command);
        for (std::string w; words >> w;) {
            line.push_back(w);
        }
        ASSERT_EQ(dosrun(line).status, 0) << c.command;
        EXPECT_TRUE(harness::last_snapshot(screens).contains(c.shown)) << c.command;
    }
}

TEST_F(DosrunTest, CommandInterpreterFindsProgramsHereAndAlongThePath) {
    fs::create_directory(drive_a_ / "BIN");
    install_probe(drive_a_ / "BIN" / "TOOL.EXE");
    ASSERT_EQ(dosrun({"A:PROBE", "run", "Z:\\COMMAND.COM", "/C", "probe", "exit", "3"}).status, 0);
    EXPECT_NE(result().find("RESULT=3\r\n"), std::string::npos) << result();
    ASSERT_EQ(dosrun({"--env", "PATH=Z:\\;A:\\BIN", "A:PROBE", "run", "Z:\\COMMAND.COM", "/C",
                      "tool", "exit", "4"})
                  .status,
              0);
    EXPECT_NE(result().find("RESULT=4\r\n"), std::string::npos) << result();
    // Without the directory on the DOS PATH, the same name is not found.
    ASSERT_EQ(dosrun({"A:PROBE", "run", "Z:\\COMMAND.COM", "/C", "tool", "exit", "4"}).status, 0);
    EXPECT_NE(result().find("RESULT=1\r\n"), std::string::npos) << result();
}

// A child inherits its parent's open file on the same handle, sharing its
// file pointer both ways, directly or through the command interpreter, its
// duplicates too; its close leaves the parent's handle open; a file opened
// not to be inherited stays the parent's.
TEST_F(DosrunTest, ChildInheritsItsParentsOpenFiles) {
    struct Case {
        const char* name;
        std::vector<std::string> run;
        const char* handed;
        const char* taken;
    };
    const Case cases[] = {
        {"child",
         {"hand", "DATA.TXT", "PROBE.COM", "take", "5"},
         "BEFORE=01\r\nAFTER=567\r\nHANDLE=5\r\n",
         "TOOK=234\r\nCLOSE=0\r\n"},
        {"through the command interpreter",
         {"hand", "DATA.TXT", "Z:\\COMMAND.COM", "/C", "probe", "take", "5"},
         "BEFORE=01\r\nAFTER=567\r\nHANDLE=5\r\n",
         "TOOK=234\r\nCLOSE=0\r\n"},
        // The child's two handles are one open file: the close of one
        // leaves the other open, at the pointer the first moved.
        {"duplicated",
         {"handd", "DATA.TXT", "PROBE.COM", "take", "6", "5"},
         "BEFORE=01\r\nAFTER=789\r\nHANDLE=5\r\n",
         "TOOK=234\r\nCLOSE=0\r\nTHEN=56\r\n"},
        {"not to be inherited",
         {"handx", "DATA.TXT", "PROBE.COM", "take", "5"},
         "BEFORE=01\r\nAFTER=234\r\nHANDLE=5\r\n",
         "TOOK=error 6\r\nCLOSE=6\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_host_file(drive_a_ / "DATA.TXT", "0123456789");
        fs::remove(drive_a_ / "HANDED.TXT");
        fs::remove(drive_a_ / "TAKEN.TXT");
        std::vector<std::string> words = {"A:PROBE"};
        words.insert(words.end(), c.run.begin(), c.run.end());
        const Ended run = dosrun(words);
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(read_host_file(drive_a_ / "HANDED.TXT"), c.handed);
        EXPECT_EQ(read_host_file(drive_a_ / "TAKEN.TXT"), c.taken);
        EXPECT_EQ(read_host_file(drive_a_ / "DATA.TXT"), "0123456789");
    }
}

// A program started outside dosrun, or with a damaged state file, says so on
// its standard error and ends without touching anything.
TEST_F(DosrunTest, ProgramRefusesAMissingOrDamagedState) {
    const fs::path state = root_ / "state";
    write_host_file(state, "TMDOSSTF garbage");
    struct Case {
        std::vector<std::string> environment;
        const char* message;
    };
    const Case cases[] = {
        {{}, "start it with dosrun"},
        {{"TALLYMARK_DOS_STATE=" + state.string()}, "the machine state cannot be read"},
        {{"TALLYMARK_DOS_STATE=" + (root_ / "missing").string()},
         "the machine state cannot be read"},
    };
    for (const Case& c : cases) {
        harness::Command outside_dosrun;
        outside_dosrun.argv = {(drive_a_ / "PROBE.COM").string()};
        outside_dosrun.environment = c.environment;
        outside_dosrun.base = harness::Environment::EMPTY;
        const Ended ended = harness::run(outside_dosrun);
        ASSERT_EQ(ended.signal, 0);
        EXPECT_EQ(ended.status, 125);
        EXPECT_NE(ended.errors.find(c.message), std::string::npos) << ended.errors;
    }
    EXPECT_EQ(read_host_file(state), "TMDOSSTF garbage");
}

// A state file whose drive names a descriptor the program does not hold
// (the walks start from it) is refused before the program runs.
TEST_F(DosrunTest, ProgramRefusesAStateWhoseDriveRootIsNotHeld) {
    host::SystemState machine;
    machine.drives[0].mounted = true;
    machine.drives[0].disks = {{drive_a_.string(), 99}};
    host::ExecRequest request;
    request.program_path = "A:\\PROBE.COM";
    request.environment = host::environment_entries({});
    request.command_tail = {0, 13};
    const fs::path state = root_ / "state";
    std::string error;
    ASSERT_TRUE(host::state_file::write_file(
        state.string(), host::state_file::encode_request({}, machine, request), error))
        << error;
    harness::Command outside_dosrun;
    outside_dosrun.argv = {(drive_a_ / "PROBE.COM").string()};
    outside_dosrun.environment = {"TALLYMARK_DOS_STATE=" + state.string()};
    outside_dosrun.base = harness::Environment::EMPTY;
    const Ended ended = harness::run(outside_dosrun);
    EXPECT_EQ(ended.status, 125);
    EXPECT_NE(ended.errors.find("the machine state cannot be used: drive A: is not held open"),
              std::string::npos)
        << ended.errors;
}

}  // namespace

namespace {

// Every private directory below dir, at any depth.
int directories_below(const fs::path& dir) {
    int count = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(dir, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        count += it->is_directory() ? 1 : 0;
    }
    return count;
}

}  // namespace

TEST_F(DosrunTest, KilledWhileProgramsRunItLeavesNoStateBehind) {
    // PROBE starts PROBE, which waits for a key that never comes; dosrun is
    // then told to stop, as a closing terminal or a kill would.
    const fs::path temporary = root_ / "tmp";
    fs::create_directories(temporary);
    harness::Process dosrun(silent_dosrun(temporary, {"A:PROBE", "run", "PROBE.COM", "key"}));
    // The grandchild's state directory lies inside the child's.
    for (int i = 0; i < 500 && directories_below(temporary) < 2; ++i) {
        ::usleep(10000);
    }
    EXPECT_EQ(directories_below(temporary), 2);
    ::kill(dosrun.pid(), SIGTERM);
    EXPECT_EQ(dosrun.wait().signal, SIGTERM);
    EXPECT_TRUE(fs::is_empty(temporary)) << directories_below(temporary) << " left";
}

// A program killed while a program it started runs: the started program
// dies with it and writes nothing afterwards, dosrun reports the abnormal
// end, and no state is left behind.
TEST_F(DosrunTest, AKilledProgramsChildWritesNothingAfterIt) {
    const fs::path temporary = root_ / "tmp";
    fs::create_directories(temporary);
    harness::Process dosrun(
        silent_dosrun(temporary, {"A:PROBE", "run", "PROBE.COM", "grow", "A:\\GROW.TXT"}));
    ASSERT_GT(dosrun.pid(), 0);
    const fs::path grown = drive_a_ / "GROW.TXT";
    for (int i = 0; i < 500 && !(fs::exists(grown) && fs::file_size(grown) > 0); ++i) {
        ::usleep(10000);
    }
    ASSERT_TRUE(fs::exists(grown));
    const pid_t program = harness::first_child_of(dosrun.pid());
    ASSERT_GT(program, 0);
    const pid_t grandchild = harness::first_child_of(program);
    ASSERT_GT(grandchild, 0);
    ::kill(program, SIGKILL);
    const Ended ended = dosrun.wait();
    ASSERT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.status, 131);
    EXPECT_TRUE(harness::has_ended(grandchild, 100)) << "the program it started still runs";
    const auto size = fs::file_size(grown);
    ::usleep(200000);
    EXPECT_EQ(fs::file_size(grown), size) << "written after the program was killed";
    EXPECT_TRUE(fs::is_empty(temporary)) << directories_below(temporary) << " left";
    ::kill(grandchild, SIGKILL);  // should the test fail, nothing is left running
}

// SIGTERM at any moment, also just as the program ends, leaves no state
// directory behind: the signal is sent ever later across the run of a short
// program, so that some runs take it just as the program ends. KIT_TERM_RUNS
// runs (30 when unset); one line "terminated runs: L of N left state" for the
// benchmark.
TEST_F(DosrunTest, TerminatedAsAChildEndsItLeavesNoStateBehind) {
    const fs::path temporary = root_ / "tmp";
    fs::create_directories(temporary);
    const std::vector<std::string> arguments = {"A:PROBE", "exit", "0"};
    // How long a run takes here, unsignalled.
    long longest_us = 0;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        harness::Process dosrun(silent_dosrun(temporary, arguments));
        ASSERT_GT(dosrun.pid(), 0);
        dosrun.wait();
        longest_us =
            std::max<long>(longest_us, std::chrono::duration_cast<std::chrono::microseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count());
    }
    const int runs = harness::positive_setting("KIT_TERM_RUNS", 30);
    int left = 0;
    for (int run = 0; run < runs; ++run) {
        harness::Process dosrun(silent_dosrun(temporary, arguments));
        ASSERT_GT(dosrun.pid(), 0);
        ::usleep(useconds_t(longest_us * 3 / 2 * run / runs));
        ::kill(dosrun.pid(), SIGTERM);
        dosrun.wait();
        if (!fs::is_empty(temporary)) {
            ++left;
            fs::remove_all(temporary);
            fs::create_directories(temporary);
        }
    }
    std::printf("terminated runs: %d of %d left state\n", left, runs);
    EXPECT_EQ(left, 0);
}

namespace {

// The names directly in dir.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

}  // namespace

// What "PROBE grow" writes at a time.
constexpr uintmax_t PROBE_GROW_BLOCK = 512;

// dosrun itself killed while a program it started writes to a file, or makes
// one again and again, KIT_KILL_RUNS times each (15 when unset): nothing is
// written or made once dosrun has been reaped (but for one write or create
// already under way), and
// the state it could not clear away is cleared by the next dosrun, which
// leaves alone the state of a dosrun that still runs and every name in
// TMPDIR it did not make.
TEST_F(DosrunTest, KilledItselfNothingIsWrittenAfterAndTheNextClearsItsState) {
    const fs::path temporary = root_ / "tmp";
    fs::create_directories(temporary);
    const int runs = harness::positive_setting("KIT_KILL_RUNS", 15);
    int written_after = 0;
    int in_flight = 0;  // runs in which the one operation under way landed after
    for (int run = 0; run < 2 * runs; ++run) {
        const bool remade = run % 2 == 1;
        const fs::path grown = drive_a_ / "GROW.TXT";
        fs::remove(grown);
        // Three programs deep: the one that writes is a grandchild of
        // dosrun's child, which a parent's death reaches last.
        harness::Process dosrun(
            silent_dosrun(temporary, {"A:PROBE", "run", "PROBE.COM", "run", "PROBE.COM",
                                      remade ? "remake" : "grow", "A:\\GROW.TXT"}));
        ASSERT_GT(dosrun.pid(), 0);
        for (int i = 0; i < 500 && !(fs::exists(grown) && (remade || fs::file_size(grown) > 0));
             ++i) {
            ::usleep(10000);
        }
        ASSERT_TRUE(fs::exists(grown));
        const pid_t program = harness::first_child_of(dosrun.pid());
        const pid_t child = program > 0 ? harness::first_child_of(program) : -1;
        const pid_t grandchild = child > 0 ? harness::first_child_of(child) : -1;
        ::kill(dosrun.pid(), SIGKILL);
        ASSERT_EQ(dosrun.wait().signal, SIGKILL);
        // One operation that had passed its check when dosrun's descriptors
        // closed may still land a moment later; a second may not.
        if (remade) {
            int made_again = 0;
            fs::remove(grown);
            for (int look = 0; look < 500; ++look) {
                if (fs::exists(grown)) {
                    ++made_again;
                    fs::remove(grown);
                }
                ::usleep(100);
            }
            written_after += made_again > 1 ? 1 : 0;
            in_flight += made_again == 1 ? 1 : 0;
        } else {
            const auto size = fs::file_size(grown);
            ::usleep(50000);
            const auto grew = fs::file_size(grown) - size;
            written_after += grew > PROBE_GROW_BLOCK ? 1 : 0;
            in_flight += grew > 0 && grew <= PROBE_GROW_BLOCK ? 1 : 0;
        }
        for (const pid_t left : {program, child, grandchild}) {
            if (left > 0) {
                ::kill(left, SIGKILL);  // should the test fail, nothing is left running
            }
        }
    }
    std::printf("killed dosrun: %d of %d runs went on writing, %d had one operation land after\n",
                written_after, 2 * runs, in_flight);
    EXPECT_EQ(written_after, 0) << "of " << 2 * runs << " runs, written after dosrun was reaped";
    const std::set<std::string> killed = names_in(temporary);
    ASSERT_FALSE(killed.empty()) << "a killed dosrun clears nothing itself";

    // Names that only look like state: a link to a folder outside that
    // holds the owner file of an ended dosrun, and a folder whose owner file
    // lacks the mark.
    const std::string owner = read_host_file(temporary / *killed.begin() / "owner");
    ASSERT_FALSE(owner.empty());
    const fs::path outside = root_ / "outside";
    fs::create_directories(outside);
    write_host_file(outside / "owner", owner);
    write_host_file(outside / "KEEP.TXT", "kept");
    fs::create_directory_symlink(outside, temporary / "tallymark-linked");
    fs::create_directories(temporary / "tallymark-nomark");
    write_host_file(temporary / "tallymark-nomark" / "owner", "the user's own");
    write_host_file(temporary / "tallymark-nomark" / "KEEP.TXT", "kept");
    // The state of another user's dosrun (a folder root gives away here).
    const bool other_user = ::geteuid() == 0;
    if (other_user) {
        fs::create_directories(temporary / "tallymark-others");
        write_host_file(temporary / "tallymark-others" / "owner", owner);
        ASSERT_EQ(::chown((temporary / "tallymark-others").c_str(), 4242, 4242), 0);
    }

    harness::Process live(silent_dosrun(temporary, {"A:PROBE", "key"}));
    ASSERT_GT(live.pid(), 0);
    std::set<std::string> live_state;
    for (int i = 0; i < 500 && live_state.empty(); ++i) {
        ::usleep(10000);
        for (const std::string& name : names_in(temporary)) {
            if (!killed.contains(name) && name.rfind("tallymark-", 0) == 0 &&
                name != "tallymark-linked" && name != "tallymark-nomark" &&
                name != "tallymark-others") {
                live_state.insert(name);
            }
        }
    }
    ASSERT_EQ(live_state.size(), 1u);

    const Ended next = harness::run(silent_dosrun(temporary, {"A:PROBE", "exit", "0"}));
    EXPECT_EQ(next.status, 0) << next.errors;
    std::set<std::string> expected = live_state;
    expected.insert({"tallymark-linked", "tallymark-nomark"});
    if (other_user) {
        expected.insert("tallymark-others");
    }
    EXPECT_EQ(names_in(temporary), expected);
    EXPECT_EQ(read_host_file(outside / "KEEP.TXT"), "kept");
    EXPECT_EQ(read_host_file(temporary / "tallymark-nomark" / "KEEP.TXT"), "kept");

    ::kill(live.pid(), SIGTERM);
    live.wait();
    expected.erase(*live_state.begin());
    EXPECT_EQ(names_in(temporary), expected);
}
