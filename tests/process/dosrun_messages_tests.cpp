// What dosrun itself tells a person: its version, refused command lines,
// a program that crashed, and a genuine DOS program it cannot run.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Result {
    int status = -1;
    std::string output;  // standard output
    std::string errors;  // standard error
};

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class DosrunMessages : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/dosrun-messages-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        drive_a_ = root_ / "a";
        fs::create_directories(drive_a_);
        fs::copy_file(KIT_PROBE, drive_a_ / "PROBE.COM");
        fs::permissions(drive_a_ / "PROBE.COM", fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(root_); }

    // dosrun with the words given, no keys, standard output and error kept.
    Result dosrun(const std::vector<std::string>& words) {
        std::vector<std::string> argv = {KIT_DOSRUN, "--printer", (root_ / "printer").string()};
        argv.insert(argv.end(), words.begin(), words.end());
        const fs::path out = root_ / "stdout";
        const fs::path err = root_ / "stderr";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(::open("/dev/null", O_RDONLY), 0);
            ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            std::vector<char*> a;
            for (auto& word : argv) {
                a.push_back(word.data());
            }
            a.push_back(nullptr);
            ::execv(KIT_DOSRUN, a.data());
            ::_exit(99);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read_text(out),
                read_text(err)};
    }

    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(drive_a_ / name, std::ios::binary) << bytes;
        fs::permissions(drive_a_ / name, fs::perms::owner_all);
    }

    std::string drive_a() const { return "A=" + drive_a_.string(); }

    fs::path root_;
    fs::path drive_a_;
};

TEST_F(DosrunMessages, VersionIsOneLineOnStandardOutput) {
    const Result run = dosrun({"--version"});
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
        const Result run = dosrun(c.words);
        EXPECT_EQ(run.status, 125) << c.message;
        EXPECT_EQ(run.errors, c.message);
    }
}

TEST_F(DosrunMessages, AProgramThatCrashesIsNamedWithItsSignal) {
    const Result run = dosrun({"--drive", drive_a(), "A:PROBE", "crash"});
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
        const Result run = dosrun({"--drive", drive_a(), program});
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
    const Result run = dosrun({"--drive", drive_a(), "A:REAL"});
    EXPECT_NE(run.errors.find("dosrun: A:REAL.COM looks like a real-mode DOS program"),
              std::string::npos)
        << run.errors;
}

}  // namespace
