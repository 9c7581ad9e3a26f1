// CON, NUL, AUX and PRN through the handle services, and the printer's
// targets: the test machine's printer file, a file and a print command.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/host/devices.h"
#include "platform/host/files.h"
#include "platform/host/printer_messages.h"
#include "platform/host/system_state.h"
#include "platform/host/testing/test_machine.h"
#include "platform/services.h"
#include "tests/host/drive_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace t = host::testing;

class DeviceTest : public host_files_test::DriveTest {
  protected:
    void SetUp() override {
        DriveTest::SetUp();
        fs::create_directory(root_ / "DOCS");
    }
    void TearDown() override {
        host::files_close_all();
        DriveTest::TearDown();
    }
    // Sends PRN to these targets instead of the test machine's printer file.
    void use_real_printer(const std::string& file, const std::vector<std::string>& command) {
        host::launcher_settings().printer.file = file;
        host::launcher_settings().printer.command = command;
    }
    uint16_t create(const char* path) {
        const services::Result result = services::create_file(path, 0);
        EXPECT_TRUE(result.ok()) << path;
        return result.value;
    }
    // The document printed the way the tutorial preparer prints: PRN made,
    // standard output saved and pointed at it, written, then put back.
    void print_through_standard_output(const std::string& document) {
        const uint16_t printer = create("PRN");
        const services::Result saved = services::duplicate_handle(1);
        ASSERT_TRUE(saved.ok());
        ASSERT_TRUE(services::force_duplicate_handle(printer, 1).ok());
        const services::Result written =
            services::write_handle(1, document.data(), uint16_t(document.size()));
        EXPECT_EQ(written.value, document.size());
        ASSERT_TRUE(services::force_duplicate_handle(saved.value, 1).ok());
        ASSERT_TRUE(services::close_handle(saved.value).ok());
        ASSERT_TRUE(services::close_handle(printer).ok());
    }
};

TEST_F(DeviceTest, ConsoleWritesReachTheScreen) {
    ASSERT_EQ(services::write_handle(1, "STANDARD", 8).value, 8);
    ASSERT_TRUE(services::write_handle(2, "\r\n", 2).ok());
    const uint16_t con = create("C:\\DOCS\\CON.TXT");
    ASSERT_EQ(services::write_handle(con, "BY NAME", 7).value, 7);
    services::close_handle(con);
    EXPECT_EQ(t::screen_rows()[0], "STANDARD");
    EXPECT_EQ(t::screen_rows()[1], "BY NAME");
    EXPECT_FALSE(fs::exists(root_ / "DOCS" / "CON.TXT"));
}

TEST_F(DeviceTest, ConsoleReadsGiveOneLineOfKeys) {
    t::feed_keys("AB\rCD");
    char buffer[16];
    const services::Result line = services::read_handle(0, buffer, sizeof buffer);
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(std::string(buffer, line.value), "AB\r");
    const services::Result rest = services::read_handle(0, buffer, 1);
    ASSERT_TRUE(rest.ok());
    EXPECT_EQ(std::string(buffer, rest.value), "C");
}

TEST_F(DeviceTest, NulAndAuxTakeEverythingAndGiveNothing) {
    for (const char* name : {"NUL", "C:\\DOCS\\NUL.DAT", "AUX"}) {
        const services::Result opened = services::open_file(name, services::OPEN_READ_WRITE);
        ASSERT_TRUE(opened.ok()) << name;
        EXPECT_EQ(services::write_handle(opened.value, "gone", 4).value, 4) << name;
        char buffer[4];
        const services::Result got = services::read_handle(opened.value, buffer, 4);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(got.value, 0) << name;
        EXPECT_TRUE(services::seek_handle(opened.value, 100, services::SEEK_FROM_START).ok());
        ASSERT_TRUE(services::get_file_stamp(opened.value).ok());
        EXPECT_TRUE(services::set_file_stamp(opened.value, 0, 0x21).ok());
        services::close_handle(opened.value);
    }
    EXPECT_EQ(services::write_handle(services::HANDLE_STDAUX, "x", 1).value, 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "DOCS"), fs::directory_iterator()), 0);
    EXPECT_EQ(t::screen_rows()[0], "");
}

TEST_F(DeviceTest, PrinterBytesReachTheTestMachinesPrinterFile) {
    const std::string document("page one\r\n\x0C\x00\x1A end", 17);
    print_through_standard_output(document);
    ASSERT_EQ(services::write_handle(services::HANDLE_STDPRN, "+4", 2).value, 2);
    const uint16_t lpt = create("C:\\DOCS\\LPT1.LST");
    ASSERT_EQ(services::write_handle(lpt, "+L", 2).value, 2);
    services::close_handle(lpt);
    EXPECT_EQ(t::printer_output(), document + "+4+L");
    EXPECT_EQ(t::screen_rows()[0], "");
}

TEST_F(DeviceTest, PrinterFileGetsTheBytesAppendedUnchanged) {
    const fs::path file = outside_ / "printer.out";
    std::ofstream(file, std::ios::binary) << "earlier job|";
    use_real_printer(file.string(), {});
    const std::string document("\x1B@bold\r\n\x00\xFF", 10);
    print_through_standard_output(document);
    print_through_standard_output("second");
    EXPECT_EQ(read_host(file), "earlier job|" + document + "second");
    EXPECT_EQ(t::printer_output(), "");

    // A printer file that cannot be opened takes nothing, and says so: the
    // user answers Fail.
    use_real_printer((outside_ / "missing" / "printer.out").string(), {});
    t::feed_keys("f");
    const uint16_t printer = create("PRN");
    const services::Result written = services::write_handle(printer, "lost", 4);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(written.value, 0);
    services::close_handle(printer);
}

TEST_F(DeviceTest, PrintCommandIsStartedWithoutAShellAndWaitedFor) {
    const fs::path file = outside_ / "printed by tee";
    // The argument holds blanks and a shell character: no shell may see it.
    use_real_printer("", {"tee", (outside_ / "printed by tee").string() + ";"});
    print_through_standard_output(std::string("line 1\r\nline 2\r\n\x00\x0C", 18));
    // The job ended with the last handle that printed: the command has been
    // waited for, so its output is complete now.
    EXPECT_EQ(read_host(file.string() + ";"), std::string("line 1\r\nline 2\r\n\x00\x0C", 18));
    EXPECT_FALSE(fs::exists(file));

    // A second job starts the command afresh: tee empties its file again.
    print_through_standard_output("job 2");
    EXPECT_EQ(read_host(file.string() + ";"), "job 2");

    // Standard handle 4 prints too; files_close_all ends that job.
    ASSERT_EQ(services::write_handle(services::HANDLE_STDPRN, "job 3", 5).value, 5);
    host::files_close_all();
    EXPECT_EQ(read_host(file.string() + ";"), "job 3");
}

TEST_F(DeviceTest, APrintCommandThatFailsCostsOnlyItsBytes) {
    use_real_printer("", {"/nonexistent/print-command"});
    t::feed_keys(std::string(25, 'f'));  // Fail, whenever the printer is at fault
    const uint16_t printer = create("PRN");
    services::Result written = services::write_handle(printer, "lost", 4);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(written.value, 0);
    services::close_handle(printer);

    // A command that stops reading: the writes come up short, the program lives on.
    use_real_printer("", {"true"});
    const uint16_t again = create("PRN");
    const std::string block(60000, 'p');
    size_t total = 0;
    for (int i = 0; i < 20; ++i) {
        written = services::write_handle(again, block.data(), uint16_t(block.size()));
        ASSERT_TRUE(written.ok());
        total += written.value;
    }
    EXPECT_LT(total, 20 * block.size());
    // The faults were answered as they came: the job's end asks nothing more.
    const std::vector<std::string> before_close = t::screen_rows();
    services::close_handle(again);
    EXPECT_EQ(t::screen_rows(), before_close);
}

// A print command that ends with a status other than 0, or writes to its
// standard error, has not printed the job: that is DOS's critical error for
// PRN. What the command wrote is kept for the launcher to show once the
// program has ended, never written over the screen meanwhile.
TEST_F(DeviceTest, APrintCommandThatFailsTheJobIsACriticalError) {
    const struct {
        const char* name;
        std::string script;
        const char* complaint;
    } commands[] = {
        {"exit_status", "cat >/dev/null; exit 3", ""},
        {"standard_error", "cat >/dev/null; echo paper jammed >&2", "paper jammed\n"},
        {"killed", "kill -9 $$", ""},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        t::reset_machine();
        t::mount_drive('C', root_.string());
        t::set_current_drive('C');
        use_real_printer("", {"sh", "-c", c.script});
        t::feed_keys("i");
        const fs::path errors = outside_ / "stderr";
        const int saved = dup(STDERR_FILENO);
        const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, STDERR_FILENO);
        host::take_kept_printer_messages();
        print_through_standard_output("a page\r\n");
        dup2(saved, STDERR_FILENO);
        ::close(file);
        ::close(saved);
        const std::vector<std::string> rows = t::screen_rows();
        EXPECT_NE(std::find(rows.begin(), rows.end(), "Write fault error writing device PRN"),
                  rows.end());
        EXPECT_NE(std::find(rows.begin(), rows.end(), "Abort, Retry, Ignore, Fail?i"), rows.end());
        EXPECT_EQ(read_host(errors), "");
        EXPECT_EQ(host::take_kept_printer_messages(), c.complaint);
    }
}

// Retry starts the command again with the whole job.
TEST_F(DeviceTest, RetryPrintsTheWholeJobAgain) {
    const fs::path printed = outside_ / "printed";
    const fs::path once = outside_ / "failed once";
    use_real_printer("", {"sh", "-c",
                          "cat >> '" + printed.string() + "'; [ -e '" + once.string() +
                              "' ] || { touch '" + once.string() + "'; exit 1; }"});
    t::feed_keys("r");
    print_through_standard_output("the whole job");
    EXPECT_EQ(read_host(printed), "the whole jobthe whole job");
    EXPECT_TRUE(fs::exists(once));
}

// The printer's timeout for one test, short.
class PrinterTimeout {
  public:
    explicit PrinterTimeout(const char* seconds) {
        ::setenv("TALLYMARK_PRINTER_TIMEOUT", seconds, 1);
    }
    ~PrinterTimeout() { ::unsetenv("TALLYMARK_PRINTER_TIMEOUT"); }
};

// The process id a print command wrote into file, -1 when none.
pid_t pid_in(const fs::path& file) {
    std::ifstream in(file);
    pid_t pid = -1;
    in >> pid;
    return pid;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A print command that takes no bytes for the printer's timeout, or does not
// end once it has the whole job, is DOS's not-ready critical error. Retry
// waits for it again; Ignore and Fail give it up, and it is ended.
TEST_F(DeviceTest, APrintCommandThatHangsIsNotReady) {
    const PrinterTimeout timeout("0.3");
    const fs::path pid_file = outside_ / "pid";
    const struct {
        const char* name;
        std::string script;
        const char* keys;
        size_t job_bytes;
        int questions;
    } commands[] = {
        // Never reads: the job fills what the connection holds, then waits.
        {"never_reads", "echo $$ > '" + pid_file.string() + "'; exec sleep 30", "fi", 4 << 20, 2},
        // Takes the job, then never ends: asked again after a retry.
        {"never_ends", "cat >/dev/null; echo $$ > '" + pid_file.string() + "'; exec sleep 30", "ri",
         1000, 2},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        t::reset_machine();
        t::mount_drive('C', root_.string());
        t::set_current_drive('C');
        fs::remove(pid_file);
        use_real_printer("", {"sh", "-c", c.script});
        t::feed_keys(c.keys);
        const auto start = std::chrono::steady_clock::now();
        const uint16_t printer = create("PRN");
        const std::string block(60000, 'p');
        size_t total = 0;
        for (size_t sent = 0; sent < c.job_bytes; sent += block.size()) {
            const size_t piece = std::min(block.size(), c.job_bytes - sent);
            const services::Result written =
                services::write_handle(printer, block.data(), uint16_t(piece));
            ASSERT_TRUE(written.ok());
            total += written.value;
            if (written.value < piece) {
                break;  // failed: the rest of the job is not tried
            }
        }
        services::close_handle(printer);
        EXPECT_LT(seconds_since(start), 10.0);
        const std::vector<std::string> rows = t::screen_rows();
        EXPECT_EQ(std::count(rows.begin(), rows.end(), "Not ready error writing device PRN"),
                  c.questions);
        for (const char key : std::string(c.keys)) {
            EXPECT_NE(std::find(rows.begin(), rows.end(),
                                std::string("Abort, Retry, Ignore, Fail?") + key),
                      rows.end())
                << key;
        }
        const pid_t command = pid_in(pid_file);
        ASSERT_GT(command, 0);
        EXPECT_NE(::kill(command, 0), 0) << "the print command still runs";
        ::kill(command, SIGKILL);  // should the test fail, nothing is left running
    }
}

// Abort at a command that hangs ends the program; the program's end (which
// closes its files) gives the command up instead of waiting for it again.
TEST_F(DeviceTest, AbortAtAPrintCommandThatHangsEndsItWithTheProgram) {
    const PrinterTimeout timeout("0.3");
    const fs::path pid_file = outside_ / "pid";
    use_real_printer(
        "", {"sh", "-c", "cat >/dev/null; echo $$ > '" + pid_file.string() + "'; exec sleep 30"});
    t::feed_keys("a");
    const uint16_t printer = create("PRN");
    ASSERT_EQ(services::write_handle(printer, "a page", 6).value, 6);
    try {
        services::close_handle(printer);
        ADD_FAILURE() << "Abort did not end the program";
    } catch (const t::ProgramEnded& ended) {
        EXPECT_EQ(ended.termination_type, 2);
    }
    const auto start = std::chrono::steady_clock::now();
    host::files_close_all();  // as the end of a program does
    EXPECT_LT(seconds_since(start), 0.25);
    const std::vector<std::string> rows = t::screen_rows();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Not ready error writing device PRN"), 1);
    const pid_t command = pid_in(pid_file);
    ASSERT_GT(command, 0);
    EXPECT_NE(::kill(command, 0), 0) << "the print command still runs";
    ::kill(command, SIGKILL);
}

// The job ends when the command does, even while something it left running
// in the background still holds its standard error.
TEST_F(DeviceTest, ABackgroundChildOfThePrintCommandDoesNotHoldTheJob) {
    const fs::path printed = outside_ / "printed";
    const fs::path background = outside_ / "background";
    use_real_printer("", {"sh", "-c",
                          "cat > '" + printed.string() + "'; sleep 20 & echo $! > '" +
                              background.string() + "'; exit 0"});
    const auto start = std::chrono::steady_clock::now();
    print_through_standard_output("a page\r\n");
    EXPECT_LT(seconds_since(start), 5.0);
    EXPECT_EQ(read_host(printed), "a page\r\n");
    const std::vector<std::string> rows = t::screen_rows();
    EXPECT_EQ(std::find(rows.begin(), rows.end(), "Write fault error writing device PRN"),
              rows.end());
    const pid_t left = pid_in(background);
    ASSERT_GT(left, 0);
    EXPECT_EQ(::kill(left, 0), 0) << "what the command left running is its own affair";
    ::kill(left, SIGKILL);
}

}  // namespace
