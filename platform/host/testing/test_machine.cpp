// The in-process test machine: the same services as a program, with the
// machine set up by the test instead of by a parent, and its own end of a
// program.
#include "platform/host/testing/test_machine.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "dos/characters.h"
#include "platform/host/disks.h"
#include "platform/host/far_memory.h"
#include "platform/host/files.h"
#include "platform/host/process.h"
#include "platform/host/program_end.h"
#include "platform/host/system_state.h"

namespace host {

// A program of the test machine ends by an exception the test catches: the
// process goes on, with the machine as the program left it.
[[noreturn]] void end_process(ExecOutcome outcome) {
    throw testing::ProgramEnded{outcome.return_code, outcome.termination_type,
                                system_state().keyboard_input_ended};
}

}  // namespace host

namespace host::testing {
namespace {

// The file PRN's bytes go to in a fresh machine: one of this process's own
// in the temporary directory, removed when the process ends.
class PrinterFile {
  public:
    PrinterFile() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "test-machine-printer-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            std::perror("the test machine's printer file");
            std::abort();
        }
        ::close(fd);
        path_ = pattern;
    }
    ~PrinterFile() { ::unlink(path_.c_str()); }
    PrinterFile(const PrinterFile&) = delete;
    PrinterFile& operator=(const PrinterFile&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

const std::string& printer_file() {
    static const PrinterFile file;
    return file.path();
}

// The keyboard reads redirected input when the fed keys run out: here it
// meets the end at once.
void keyboard_input_from_nothing() {
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing >= 0) {
        ::dup2(nothing, STDIN_FILENO);
        ::close(nothing);
    }
}

}  // namespace

void reset_machine() {
    release_held_roots(system_state());
    system_state() = SystemState{};
    launcher_settings() = LauncherSettings{};
    launcher_settings().printer.file = printer_file();
    std::ofstream(printer_file(), std::ios::binary | std::ios::trunc);
    keyboard_input_from_nothing();
    process_reset();
    ExecRequest request;
    request.program_path = "A:\\TEST.COM";
    request.environment = environment_entries({});
    request.command_tail = {0, 13};
    for (size_t i = 1; i < 12; ++i) {
        request.fcb1[i] = ' ';
        request.fcb2[i] = ' ';
    }
    std::string error;
    start_process_memory(request, error);
    files_start();
}

void mount_drive(char letter, const std::string& host_directory) {
    const uint8_t number = dos::drive_of_letter(letter);
    if (number == dos::NO_DRIVE) {
        return;
    }
    DriveState& drive = system_state().drives[number];
    release_held_roots(drive);
    drive = DriveState{};
    drive.mounted = true;
    DiskRoot disk;
    std::string error;
    if (!hold_disk_root(host_directory, disk, error)) {
        // A drive that is not there: no walk on it finds anything.
        char resolved[PATH_MAX];
        disk.host_path = ::realpath(host_directory.c_str(), resolved) ? resolved : host_directory;
    }
    drive.disks.push_back(disk);
}

void set_current_drive(char letter) {
    const uint8_t number = dos::drive_of_letter(letter);
    if (number != dos::NO_DRIVE) {
        system_state().current_drive = number;
    }
}

void set_environment(const std::vector<std::string>& entries) {
    write_environment_block(environment_entries(entries), "A:\\TEST.COM");
}

void feed_keys(const std::string& bytes) {
    system_state().pending_keys += bytes;
}

std::vector<std::string> screen_rows() {
    std::vector<std::string> rows;
    for (const auto& row : system_state().screen.cells) {
        std::string text;
        for (const Cell& cell : row) {
            text.push_back(char(cell.character));
        }
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        rows.push_back(text);
    }
    return rows;
}

uint8_t screen_character(int row, int column) {
    if (row < 0 || row >= SCREEN_ROWS || column < 0 || column >= SCREEN_COLUMNS) {
        return 0;
    }
    return system_state().screen.cells[size_t(row)][size_t(column)].character;
}

uint8_t screen_attribute(int row, int column) {
    if (row < 0 || row >= SCREEN_ROWS || column < 0 || column >= SCREEN_COLUMNS) {
        return 0;
    }
    return system_state().screen.cells[size_t(row)][size_t(column)].attribute;
}

int cursor_row() {
    return system_state().screen.cursor_row;
}

int cursor_column() {
    return system_state().screen.cursor_column;
}

std::string printer_output() {
    std::ifstream file(printer_file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

int bells_rung() {
    return int(system_state().bells_since_snapshot);
}

void observe_exec(ExecObserver observer) {
    set_exec_observer(std::move(observer));
}

}  // namespace host::testing
