// Programs of the virtual DOS run through dosrun on temporary drives: what a
// child receives, what outlasts it, how it ends, and the launcher's statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

extern char** environ;

namespace {

struct Outcome {
    int status = -1;  // exit status, or 128 + signal
    std::string error_output;
};

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class DosrunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/dosrun-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        drive_a_ = root_ / "a";
        fs::create_directories(drive_a_ / "SUB");
        install_probe(drive_a_ / "PROBE.COM");
    }
    void TearDown() override { fs::remove_all(root_); }

    static void install_probe(const fs::path& where) {
        fs::copy_file(KIT_PROBE, where, fs::copy_options::overwrite_existing);
        fs::permissions(where, fs::perms::owner_all);
    }

    // Runs dosrun with A: mounted, the keys as standard input and extra
    // host environment entries.
    Outcome dosrun(std::vector<std::string> arguments, const std::string& keys = "",
                   const std::vector<std::string>& host_environment = {}) {
        const fs::path input = root_ / "keys";
        const fs::path errors = root_ / "stderr";
        write_text(input, keys);
        std::vector<std::string> argv = {KIT_DOSRUN, "--drive", "A=" + drive_a_.string(),
                                         "--printer", (root_ / "printer.txt").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> envp = host_environment;
        for (char** e = environ; *e; ++e) {
            envp.emplace_back(*e);
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int in = ::open(input.c_str(), O_RDONLY);
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int out = ::open("/dev/null", O_WRONLY);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            std::vector<char*> a;
            for (auto& s : argv) {
                a.push_back(s.data());
            }
            a.push_back(nullptr);
            std::vector<char*> e;
            for (auto& s : envp) {
                e.push_back(s.data());
            }
            e.push_back(nullptr);
            ::execve(KIT_DOSRUN, a.data(), e.data());
            ::_exit(99);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        Outcome outcome;
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcome.error_output = read_text(errors);
        return outcome;
    }

    // The A:\RESULT.TXT that "PROBE run" leaves.
    std::string result() { return read_text(drive_a_ / "RESULT.TXT"); }

    // The last screen snapshot in dir.
    std::string last_snapshot(const fs::path& dir) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir)) {
            files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        return files.empty() ? std::string() : read_text(files.back());
    }

    fs::path root_;
    fs::path drive_a_;
};

TEST_F(DosrunTest, ChildReceivesTailFcbsEnvironmentAndItsOwnPath) {
    const Outcome run =
        dosrun({"--env", "level=3", "A:PROBE", "report", "b:x.dat", "C:DATA"}, "", {"HOSTONLY=1"});
    ASSERT_EQ(run.status, 0) << run.error_output;
    EXPECT_EQ(read_text(drive_a_ / "REPORT.TXT"), "TAIL=22: report b:x.dat C:DATA|\r\n"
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
    EXPECT_NE(last_snapshot(screens).find("HELLO-CHILD"), std::string::npos);
}

TEST_F(DosrunTest, ProgramsThatCannotStartAreRefused) {
    fs::create_directory(drive_a_ / "DIR.COM");
    write_text(drive_a_ / "TEXT.COM", "not a program\n");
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
        const Outcome run = dosrun({c.program});
        EXPECT_EQ(run.status, 126) << c.program;
        EXPECT_EQ(run.error_output, c.message);
    }
    // Mode bits count only for a user that they bind.
    if (::geteuid() != 0) {
        EXPECT_EQ(dosrun({"A:NOEXEC.COM"}).error_output, "dosrun: A:NOEXEC.COM: Access denied\n");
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
    const Outcome direct = dosrun({"ONLYHOST.COM"}, "", {path});
    EXPECT_EQ(direct.status, 126);
    EXPECT_EQ(direct.error_output, "dosrun: ONLYHOST.COM: File not found\n");

    const fs::path screens = root_ / "screens";
    ASSERT_EQ(dosrun({"--screens", screens.string(), "A:PROBE", "run", "Z:\\COMMAND.COM", "/C",
                      "ONLYHOST"},
                     "", {path})
                  .status,
              0);
    EXPECT_NE(result().find("RESULT=1\r\n"), std::string::npos) << result();
    EXPECT_NE(last_snapshot(screens).find("Bad command or file name"), std::string::npos);
}

TEST_F(DosrunTest, StatusWhenTheKeyboardInputRunsOut) {
    const Outcome run = dosrun({"A:PROBE", "key"});
    EXPECT_EQ(run.status, 124);
    EXPECT_EQ(run.error_output, "dosrun: keyboard input ended\n");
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
    };
    for (const auto& line : lines) {
        const Outcome run = dosrun(line);
        EXPECT_EQ(run.status, 125) << line[0];
        EXPECT_EQ(run.error_output.rfind("dosrun: ", 0), 0u) << run.error_output;
        EXPECT_EQ(std::count(run.error_output.begin(), run.error_output.end(), '\n'), 1)
            << run.error_output;
    }
    EXPECT_FALSE(fs::exists(root_ / "missing"));
}

// A start that fails on the host's side names the cause, where DOS could
// only say "Insufficient memory": a TMPDIR that does not exist, or a file
// size limit too small for the machine's state.
TEST_F(DosrunTest, AStartThatFailsOnTheHostNamesTheCause) {
    const Outcome missing =
        dosrun({"A:PROBE", "exit", "0"}, "", {"TMPDIR=" + (root_ / "missing").string()});
    EXPECT_EQ(missing.status, 126);
    EXPECT_EQ(missing.error_output, "dosrun: A:PROBE: cannot make a directory for the machine's "
                                    "state in " +
                                        (root_ / "missing").string() +
                                        " (TMPDIR): No such file or directory\n");

    const fs::path errors = root_ / "limited.err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err, 2);
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small {
            512, 512
        };
        ::setrlimit(RLIMIT_FSIZE, &small);
        ::execl(KIT_DOSRUN, KIT_DOSRUN, "--drive", ("A=" + drive_a_.string()).c_str(), "A:PROBE",
                "exit", "0", static_cast<char*>(nullptr));
        ::_exit(99);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 126);
    const std::string said = read_text(errors);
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
        EXPECT_NE(last_snapshot(screens).find(c.shown), std::string::npos) << c.command;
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

// A program started outside dosrun, or with a damaged state file, says so on
// its standard error and ends without touching anything.
TEST_F(DosrunTest, ProgramRefusesAMissingOrDamagedState) {
    const fs::path state = root_ / "state";
    write_text(state, "TMDOSSTF garbage");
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
        const fs::path errors = root_ / "stderr";
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(err, 2);
            std::vector<std::string> env = c.environment;
            std::vector<char*> e;
            for (auto& s : env) {
                e.push_back(s.data());
            }
            e.push_back(nullptr);
            char name[] = "PROBE.COM";
            char* argv[] = {name, nullptr};
            ::execve((drive_a_ / "PROBE.COM").c_str(), argv, e.data());
            ::_exit(99);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 125);
        EXPECT_NE(read_text(errors).find(c.message), std::string::npos) << read_text(errors);
    }
    EXPECT_EQ(read_text(state), "TMDOSSTF garbage");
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
    int keys[2];
    ASSERT_EQ(::pipe(keys), 0);
    std::string dosrun_path = KIT_DOSRUN;
    std::vector<std::string> argv = {
        dosrun_path, "--drive", "A=" + drive_a_.string(), "A:PROBE", "run", "PROBE.COM", "key"};
    const std::string tmpdir = "TMPDIR=" + temporary.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(keys[0], 0);
        ::close(keys[1]);
        const int out = ::open("/dev/null", O_WRONLY);
        ::dup2(out, 1);
        ::dup2(out, 2);
        std::vector<char*> a;
        for (auto& s : argv) {
            a.push_back(s.data());
        }
        a.push_back(nullptr);
        char* e[] = {const_cast<char*>(tmpdir.c_str()), nullptr};
        ::execve(KIT_DOSRUN, a.data(), e);
        ::_exit(99);
    }
    ::close(keys[0]);
    // The grandchild's state directory lies inside the child's.
    for (int i = 0; i < 500 && directories_below(temporary) < 2; ++i) {
        ::usleep(10000);
    }
    EXPECT_EQ(directories_below(temporary), 2);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(keys[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_TRUE(fs::is_empty(temporary)) << directories_below(temporary) << " left";
}

namespace {

// Starts dosrun on drive A: with the arguments, its standard input an open
// pipe that never delivers, TMPDIR set; gives its process.
pid_t start_dosrun(const fs::path& drive, const fs::path& temporary,
                   const std::vector<std::string>& arguments) {
    int keys[2];
    if (::pipe(keys) != 0) {
        return -1;
    }
    std::vector<std::string> argv = {KIT_DOSRUN, "--drive", "A=" + drive.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::string tmpdir = "TMPDIR=" + temporary.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(keys[0], 0);
        const int out = ::open("/dev/null", O_WRONLY);
        ::dup2(out, 1);
        ::dup2(out, 2);
        std::vector<char*> a;
        for (auto& s : argv) {
            a.push_back(s.data());
        }
        a.push_back(nullptr);
        char* e[] = {const_cast<char*>(tmpdir.c_str()), nullptr};
        ::execve(KIT_DOSRUN, a.data(), e);
        ::_exit(99);
    }
    ::close(keys[0]);  // the write end stays open in this process: no end of input
    return pid;
}

// The first child of a process, 0 when it has none (yet).
pid_t child_of(pid_t parent) {
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                           "/children");
    pid_t child = 0;
    children >> child;
    return child;
}

bool process_gone(pid_t pid) {
    for (int i = 0; i < 100; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t state = line.rfind(')');
        if (!stat || (state != std::string::npos && line.compare(state, 4, ") Z ") == 0)) {
            return true;
        }
        ::usleep(10000);
    }
    return false;
}

int setting(const char* name, int fallback) {
    const char* text = std::getenv(name);
    const int value = text != nullptr ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

}  // namespace

// A program killed while a program it started runs: the started program
// dies with it and writes nothing afterwards, dosrun reports the abnormal
// end, and no state is left behind.
TEST_F(DosrunTest, AKilledProgramsChildWritesNothingAfterIt) {
    const fs::path temporary = root_ / "tmp";
    fs::create_directories(temporary);
    const pid_t dosrun =
        start_dosrun(drive_a_, temporary, {"A:PROBE", "run", "PROBE.COM", "grow", "A:\\GROW.TXT"});
    ASSERT_GT(dosrun, 0);
    const fs::path grown = drive_a_ / "GROW.TXT";
    for (int i = 0; i < 500 && !(fs::exists(grown) && fs::file_size(grown) > 0); ++i) {
        ::usleep(10000);
    }
    ASSERT_TRUE(fs::exists(grown));
    const pid_t program = child_of(dosrun);
    ASSERT_GT(program, 0);
    const pid_t grandchild = child_of(program);
    ASSERT_GT(grandchild, 0);
    ::kill(program, SIGKILL);
    int status = 0;
    ::waitpid(dosrun, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 131);
    EXPECT_TRUE(process_gone(grandchild)) << "the program it started still runs";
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
        const pid_t dosrun = start_dosrun(drive_a_, temporary, arguments);
        ASSERT_GT(dosrun, 0);
        ::waitpid(dosrun, nullptr, 0);
        longest_us =
            std::max<long>(longest_us, std::chrono::duration_cast<std::chrono::microseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count());
    }
    const int runs = setting("KIT_TERM_RUNS", 30);
    int left = 0;
    for (int run = 0; run < runs; ++run) {
        const pid_t dosrun = start_dosrun(drive_a_, temporary, arguments);
        ASSERT_GT(dosrun, 0);
        ::usleep(useconds_t(longest_us * 3 / 2 * run / runs));
        ::kill(dosrun, SIGTERM);
        ::waitpid(dosrun, nullptr, 0);
        if (!fs::is_empty(temporary)) {
            ++left;
            fs::remove_all(temporary);
            fs::create_directories(temporary);
        }
    }
    std::printf("terminated runs: %d of %d left state\n", left, runs);
    EXPECT_EQ(left, 0);
}
