// dosrun's machine, built from its command line: see machine_setup.h.
#include "tools/dosrun/machine_setup.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "dos/characters.h"
#include "platform/host/disks.h"
#include "platform/host/dos_paths.h"
#include "platform/host/exec_records.h"
#include "platform/host/far_memory.h"
#include "platform/host/host_environment.h"
#include "platform/host/system_state.h"
#include "tools/dosrun/exit_status.h"

namespace dosrun {

namespace {

// The parameter block's parts, as a DOS program keeps them.
std::vector<uint8_t> g_tail;
std::array<uint8_t, dos::FCB_SIZE> g_fcb1;
std::array<uint8_t, dos::FCB_SIZE> g_fcb2;
services::ExecBlock g_block{};

std::string host_working_directory() {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) {
        fail(std::string("cannot read the current directory: ") + std::strerror(errno));
    }
    return buffer;
}

std::string absolute(const std::string& path) {
    return !path.empty() && path[0] == '/' ? path : host_working_directory() + "/" + path;
}

// A host directory that must exist, canonical, without a final slash.
// `shown_as` names it in a refusal as the command line gave it
// ("--drive A=/x", "--screens /x").
std::string existing_directory(const std::string& shown_as, const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        fail(shown_as + ": " + std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        fail(shown_as + ": not a directory");
    }
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        fail(shown_as + ": " + std::strerror(errno));
    }
    return resolved;
}

std::string default_system_directory() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        fail("cannot find where dosrun is: " + error.message());
    }
    return (self.parent_path() / "system").string();
}

// Mounts a drive's disks, each a host directory opened here once and held
// for the whole run; the first is in the drive. `shown_as` names the option
// in a refusal ("--drive A", "--disk B").
void mount(char letter, const std::string& shown_as, const std::vector<std::string>& directories) {
    host::DriveState& drive = host::system_state().drives[size_t(letter - 'A')];
    drive.mounted = true;
    drive.disk_in_drive = 0;
    drive.current_directory.clear();
    for (const std::string& directory : directories) {
        host::DiskRoot disk;
        std::string error;
        if (!host::hold_disk_root(directory, disk, error)) {
            fail(shown_as + "=" + directory + ": " + error);
        }
        drive.disks.push_back(disk);
    }
}

// 0 when the program a print command names can be started as execvp would
// start it (a path, or a name along the host's PATH), else why not.
int print_command_error(const std::string& program) {
    auto startable = [](const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            return errno;
        }
        return S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0 ? 0 : EACCES;
    };
    if (program.find('/') != std::string::npos) {
        return startable(program);
    }
    const char* path = std::getenv("PATH");
    std::string directories =
        path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
    int error = ENOENT;
    for (size_t start = 0; start <= directories.size();) {
        size_t end = directories.find(':', start);
        end = end == std::string::npos ? directories.size() : end;
        const std::string directory = end > start ? directories.substr(start, end - start) : ".";
        const int found = startable(directory + "/" + program);
        if (found == 0) {
            return 0;
        }
        error = found == EACCES ? EACCES : error;
        start = end + 1;
    }
    return error;
}

uint8_t drive_of(const std::string& dos_path) {
    return dos_path.size() >= 2 && dos_path[1] == ':' ? dos::drive_of_letter(dos_path[0])
                                                      : dos::NO_DRIVE;
}

void make_current(const std::string& cwd) {
    host::SystemState& state = host::system_state();
    const uint8_t drive = drive_of(cwd);
    if (drive != dos::NO_DRIVE) {
        if (!state.drives[drive].mounted) {
            fail("--cwd " + cwd + ": no drive " + cwd.substr(0, 2) + " is mounted");
        }
        state.current_drive = drive;
    }
    const host::ResolvedPath place = host::resolve_dos_path(cwd.c_str());
    if (place.error != 0 || !place.exists || !place.is_directory) {
        fail("--cwd " + cwd + ": " +
             dosrun::error_text(place.error != 0 ? place.error
                                                 : uint16_t(services::ERR_PATH_NOT_FOUND)));
    }
    state.current_drive = place.drive;
    // "C:\GRADES\DATA" keeps "GRADES\DATA"; the root keeps nothing.
    state.drives[place.drive].current_directory =
        place.dos_path.size() > 3 ? place.dos_path.substr(3) : std::string();
}

}  // namespace

void mount_the_drives(const LaunchOptions& options) {
    host::SystemState& state = host::system_state();
    for (const auto& [letter, directory] : options.drives) {
        mount(letter, std::string("--drive ") + letter, {directory});
    }
    for (const auto& [letter, directory] : options.disks) {
        if (!state.drives[size_t(letter - 'A')].mounted) {
            std::vector<std::string> disks;
            for (const auto& [other, other_directory] : options.disks) {
                if (other == letter) {
                    disks.push_back(other_directory);
                }
            }
            mount(letter, std::string("--disk ") + letter, disks);
        }
    }
    if (!state.drives['Z' - 'A'].mounted) {
        const std::string system = options.system_directory.empty() ? default_system_directory()
                                                                    : options.system_directory;
        host::DiskRoot disk;
        std::string error;
        if (!host::hold_disk_root(system, disk, error)) {
            fail("system drive " + system + ": " + error);
        }
        host::DriveState& drive = state.drives['Z' - 'A'];
        drive.mounted = true;
        drive.disks = {disk};
    }
}

void set_up_the_printer(const LaunchOptions& options) {
    host::LauncherSettings& settings = host::launcher_settings();
    if (!options.print_command.empty()) {
        settings.printer.command = split_on_blanks(options.print_command);
        if (settings.printer.command.empty()) {
            fail("--print-command names no command");
        }
        // Known at once, not when the program first prints.
        if (const int error = print_command_error(settings.printer.command[0]); error != 0) {
            fail("--print-command " + settings.printer.command[0] + ": " + std::strerror(error));
        }
    } else {
        settings.printer.file =
            absolute(options.printer_file.empty() ? "dosrun-printer.txt" : options.printer_file);
        const std::string directory =
            settings.printer.file.substr(0, settings.printer.file.find_last_of('/') + 1);
        struct stat st {};
        if (::stat(directory.c_str(), &st) != 0) {
            fail("--printer " + settings.printer.file + ": " + std::strerror(errno));
        }
        if (!S_ISDIR(st.st_mode)) {
            fail("--printer " + settings.printer.file + ": not in a directory");
        }
    }
}

void set_up_the_screens_directory(const LaunchOptions& options) {
    if (!options.screens_directory.empty()) {
        std::error_code made;
        std::filesystem::create_directories(options.screens_directory, made);
        if (made) {
            fail("--screens " + options.screens_directory + ": " + made.message());
        }
        host::launcher_settings().screens_directory =
            existing_directory("--screens " + options.screens_directory, options.screens_directory);
    }
}

void give_dosrun_its_environment(const LaunchOptions& options) {
    std::vector<std::string> environment = {"COMSPEC=Z:\\COMMAND.COM", "PATH=Z:\\"};
    std::string error;
    if (!apply_environment(options.environment, environment, error)) {
        fail(error);
    }
    host::ExecRequest own;
    own.program_path = "Z:\\DOSRUN";
    own.environment = host::environment_entries(environment);
    own.command_tail = {0, uint8_t(dos::CARRIAGE_RETURN)};
    if (!host::start_process_memory(own, error)) {
        fail("the DOS environment is too large");
    }
}

void choose_the_current_drive(const LaunchOptions& options) {
    host::SystemState& state = host::system_state();
    // The first mounted drive, unless the program or --cwd names another.
    for (uint8_t d = 0; d < host::DRIVE_COUNT; ++d) {
        if (state.drives[d].mounted) {
            state.current_drive = d;
            break;
        }
    }
    if (!options.drives.empty() || !options.disks.empty()) {
        state.current_drive =
            uint8_t((!options.drives.empty() ? options.drives : options.disks).front().first - 'A');
    }
    if (!options.cwd.empty()) {
        make_current(options.cwd);
    } else if (const uint8_t d = drive_of(options.program);
               d != dos::NO_DRIVE && state.drives[d].mounted) {
        state.current_drive = d;
    }
}

services::ExecBlock& the_parameter_block(const LaunchOptions& options) {
    if (!build_tail(options.arguments, g_tail)) {
        fail("the arguments are longer than DOS's 126 characters");
    }
    fill_fcbs(g_tail, g_fcb1, g_fcb2);
    g_block.environment_segment =
        services::far_read_word(services::program_segment(), host::PSP_ENVIRONMENT);
    g_block.tail_address = services::far_pointer_to(g_tail.data());
    g_block.fcb1_address = services::far_pointer_to(g_fcb1.data());
    g_block.fcb2_address = services::far_pointer_to(g_fcb2.data());
    return g_block;
}

}  // namespace dosrun
