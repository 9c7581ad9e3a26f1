// The harness itself: temporary directories that go whole without reaching
// outside, processes that get their keys, environment and limits, and
// snapshots read back as dosrun writes them, and a missing tool of the
// set-up failing where CI is set.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "tests/harness/host_files.h"
#include "tests/harness/host_process.h"
#include "tests/harness/program_run.h"
#include "tests/harness/setup.h"
#include "tests/harness/snapshots.h"
#include "tests/harness/temporary_directory.h"

namespace fs = std::filesystem;

namespace {

using harness::Command;
using harness::Ended;
using harness::read_host_file;
using harness::TemporaryDirectory;
using harness::write_host_file;

// Sets an environment variable for the life of the object, as a test's
// environment would.
class EnvironmentVariable {
  public:
    EnvironmentVariable(const char* name, const std::string& value) : name_(name) {
        const char* was = std::getenv(name);
        had_ = was != nullptr;
        was_ = had_ ? was : "";
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentVariable() {
        if (had_) {
            ::setenv(name_, was_.c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    bool had_;
    std::string was_;
};

TEST(TemporaryDirectory, IsMadeUnderTmpdirAndGoesWithReadOnlyDirectoriesInIt) {
    const TemporaryDirectory outer("harness-outer");
    fs::path made;
    {
        const EnvironmentVariable tmpdir("TMPDIR", outer.path().string());
        const TemporaryDirectory directory("harness-test");
        made = directory.path();
        EXPECT_EQ(made.parent_path(), outer.path());
        EXPECT_EQ(made.filename().string().rfind("harness-test-", 0), 0u) << made;
        fs::create_directories(made / "LOCKED" / "INNER");
        write_host_file(made / "LOCKED" / "INNER" / "FILE.TXT", "kept in");
        fs::permissions(made / "LOCKED" / "INNER", fs::perms::owner_read | fs::perms::owner_exec);
        fs::permissions(made / "LOCKED", fs::perms::none);
    }
    EXPECT_FALSE(fs::exists(made));
}

TEST(TemporaryDirectory, NeverReachesThroughALinkToTheOutside) {
    const TemporaryDirectory outside("harness-outside");
    fs::create_directory(outside / "READONLY");
    write_host_file(outside / "READONLY" / "KEEP.TXT", "outside");
    fs::permissions(outside / "READONLY", fs::perms::owner_read | fs::perms::owner_exec);
    {
        const TemporaryDirectory directory("harness-test");
        fs::create_directory_symlink(outside / "READONLY", directory / "LINK");
        fs::create_symlink(outside / "READONLY" / "KEEP.TXT", directory / "FILE.LNK");
    }
    EXPECT_EQ(read_host_file(outside / "READONLY" / "KEEP.TXT"), "outside");
    EXPECT_EQ(fs::status(outside / "READONLY").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(outside / "READONLY", fs::perms::owner_all);
}

TEST(Process, GetsItsKeysAndKeepsItsOutput) {
    Command command;
    command.argv = {"/bin/sh", "-c", "cat; echo said >&2; exit 3"};
    command.keys = std::string("keys\r\0;", 7);
    const Ended ended = harness::run(command);
    EXPECT_EQ(ended.status, 3);
    EXPECT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.output, command.keys);
    EXPECT_EQ(ended.errors, "said\n");
}

TEST(Process, EnvironmentEntriesTakeThePlaceOfTheirNames) {
    Command inherited;
    inherited.argv = {"/bin/sh", "-c", "echo \"$HARNESS_MARK|$PATH\""};
    inherited.environment = {"HARNESS_MARK=set", "PATH=/nowhere"};
    EXPECT_EQ(harness::run(inherited).output, "set|/nowhere\n");

    Command alone;
    alone.argv = {"/usr/bin/env"};
    alone.environment = {"ONLY=this"};
    alone.base = harness::Environment::EMPTY;
    EXPECT_EQ(harness::run(alone).output, "ONLY=this\n");
}

TEST(Process, ASignalEndIsToldApart) {
    Command command;
    command.argv = {"/bin/sh", "-c", "kill -TERM $$"};
    const Ended ended = harness::run(command);
    EXPECT_EQ(ended.signal, SIGTERM);
    EXPECT_EQ(ended.status, 128 + SIGTERM);
}

TEST(Process, AFileSizeLimitMakesLargerWritesFail) {
    const TemporaryDirectory directory("harness-test");
    Command command;
    command.argv = {"/bin/sh", "-c", "head -c 2000 /dev/zero > \"$0\"",
                    (directory / "OUT").string()};
    command.file_size_limit = 512;
    const Ended ended = harness::run(command);
    EXPECT_EQ(ended.signal, 0);
    EXPECT_NE(ended.status, 0);
    EXPECT_EQ(fs::file_size(directory / "OUT"), 512u);
}

TEST(Process, ASilentPipeNeverEndsTheInput) {
    Command command;
    command.argv = {"/bin/cat"};
    command.keys = "never read";
    command.keyboard = harness::Keyboard::SILENT_PIPE;
    harness::Process process(command);
    ASSERT_GT(process.pid(), 0);
    EXPECT_FALSE(harness::has_ended(process.pid(), 20));
    ::kill(process.pid(), SIGKILL);
    const Ended ended = process.wait();
    EXPECT_EQ(ended.signal, SIGKILL);
    EXPECT_EQ(ended.output, "");
}

TEST(Process, AProgramThatCannotStartEnds127) {
    Command command;
    command.argv = {"/nonexistent/program"};
    EXPECT_EQ(harness::run(command).status, 127);
}

TEST(Snapshots, AreReadInOrderWithCursorBellsAndCells) {
    const TemporaryDirectory directory("harness-test");
    std::string rows;
    for (int row = 1; row <= harness::SCREEN_ROWS; ++row) {
        rows += row == 2 ? "  Hello\n" : "\n";
    }
    write_host_file(directory / "001.txt", rows + "cursor 2,8\nbells 0\n");
    write_host_file(directory / "002.txt", rows + "cursor 3,1\nbells 2\n");
    std::string cells(harness::SCREEN_ROWS * harness::SCREEN_COLUMNS * 2, '\0');
    cells[(1 * harness::SCREEN_COLUMNS + 2) * 2] = 'H';
    cells[(1 * harness::SCREEN_COLUMNS + 2) * 2 + 1] = 0x1E;
    write_host_file(directory / "002.cells", cells);
    write_host_file(directory / "004.txt", "after a gap: not read\n");

    const std::vector<harness::Screen> screens = harness::read_snapshots(directory.path());
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].rows.size(), size_t(harness::SCREEN_ROWS));
    EXPECT_EQ(screens[0].find("Hello"), 2);
    EXPECT_EQ(screens[0].cursor_row, 2);
    EXPECT_EQ(screens[0].cursor_column, 8);
    EXPECT_EQ(screens[0].bells, 0);
    EXPECT_EQ(screens[0].character(2, 3), -1);  // no cells file
    EXPECT_EQ(screens[1].bells, 2);
    EXPECT_EQ(screens[1].character(2, 3), 'H');
    EXPECT_EQ(screens[1].attribute(2, 3), 0x1E);
    EXPECT_EQ(screens[1].character(26, 1), -1);
    EXPECT_EQ(harness::last_snapshot(directory.path()).cursor_row, 3);
    EXPECT_TRUE(harness::last_snapshot(directory / "none").rows.empty());
}

TEST(DosrunWords, NameTheDrivesOptionsAndProgramInOrder) {
    harness::RunOptions options;
    options.cwd = "A:\\";
    options.environment = {"LEVEL=3"};
    options.print_command = "lp -d office";
    options.arguments = {"one", "--two"};
    const std::vector<std::string> words =
        harness::dosrun_words({{'C', "/c"}, {'A', "/a"}}, "A:INSTALL", options, "/s", "/p");
    EXPECT_EQ(words, (std::vector<std::string>{"--drive", "A=/a", "--drive", "C=/c", "--cwd",
                                               "A:\\", "--env", "LEVEL=3", "--screens", "/s",
                                               "--printer", "/p", "--print-command", "lp -d office",
                                               "--", "A:INSTALL", "one", "--two"}));
    // A printer file the test names takes the place of the run's own.
    options.printer = "/dev/full";
    const std::vector<std::string> named =
        harness::dosrun_words({{'A', "/a"}}, "A:INSTALL", options, "/s", "/p");
    EXPECT_NE(std::find(named.begin(), named.end(), "/dev/full"), named.end());
    EXPECT_EQ(std::find(named.begin(), named.end(), "/p"), named.end());
}

TEST(ShellWord, QuotesEveryCharacter) {
    EXPECT_EQ(harness::shell_word("it's $HOME"), "'it'\\''s $HOME'");
    EXPECT_EQ(harness::lines_of("one\r\ntwo\nthree"),
              (std::vector<std::string>{"one", "two", "three"}));
}

// A tool of the set-up that is missing where CI is set fails the test, and
// says what is missing and why it is required.
void without_a_tool() {
    MISSING_SETUP("the tool is not installed");
}

TEST(MissingSetup, FailsWhereCiIsSet) {
    const EnvironmentVariable ci("CI", "true");
    EXPECT_FATAL_FAILURE(without_a_tool(),
                         "the tool is not installed: required here, because CI is set");
}

}  // namespace
