// dosrun: builds a virtual DOS machine from host directories and runs one
// program of it in this terminal, the way an emulator starts with its drives
// mounted.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host/host_environment.h"
#include "platform/host/machine.h"
#include "platform/host/process.h"
#include "platform/services.h"
#include "tools/dosrun/launch_options.h"

namespace {

// The statuses dosrun ends with besides the program's own exit code.
constexpr int STATUS_KEYBOARD_ENDED = 124;
constexpr int STATUS_DOSRUN_ERROR = 125;
constexpr int STATUS_NOT_STARTED = 126;
constexpr int STATUS_CTRL_C = 130;
constexpr int STATUS_ABNORMAL_END = 131;

const char HELP[] = "Usage: dosrun [OPTION]... [--] PROGRAM [ARGUMENT]...\n"
                    "Runs PROGRAM, a program of the virtual DOS (a DOS path such as A:INSTALL),\n"
                    "on drives that are host directories, and exits with its DOS exit code.\n"
                    "\n"
                    "  --drive L=DIR          mount host directory DIR as drive L: (A to Z)\n"
                    "  --cwd D:\\PATH          make drive D: and its directory PATH current\n"
                    "                         (default: the program's drive, at its root)\n"
                    "  --env NAME=VALUE       set a variable of the DOS environment; an empty\n"
                    "                         VALUE removes it (defaults: COMSPEC=Z:\\COMMAND.COM\n"
                    "                         and PATH=Z:\\)\n"
                    "  --printer FILE         append what is printed on PRN to FILE (default:\n"
                    "                         dosrun-printer.txt in the current host directory)\n"
                    "  --print-command 'CMD ARGS'\n"
                    "                         send what is printed on PRN to the standard input\n"
                    "                         of CMD (split on blanks, started without a shell)\n"
                    "  --screens DIR          write a snapshot of the text screen at every\n"
                    "                         keyboard read and at the end (created if missing)\n"
                    "  --system DIR           the system drive Z: with COMMAND.COM (default:\n"
                    "                         the directory 'system' beside dosrun)\n"
                    "  --help                 show this text\n"
                    "\n"
                    "A PROGRAM without an extension is looked for as .COM, then as .EXE. The\n"
                    "ARGUMENTS become its command line, joined by blanks. The host's PATH is\n"
                    "never searched, and no host environment variable reaches the program.\n"
                    "\n"
                    "Exit status:\n"
                    "  N     the program's exit code, when it ended normally\n"
                    "  124   the keyboard input (redirected standard input) ran out\n"
                    "  125   dosrun's own error (a bad option, a missing directory)\n"
                    "  126   the program could not be started (DOS's error is shown)\n"
                    "  130   the program was ended by Ctrl-C typed at the keyboard\n"
                    "  131   the program ended abnormally (it was killed or crashed)\n";

[[noreturn]] void fail(const std::string& message) {
    host::terminal_close();
    std::fprintf(stderr, "dosrun: %s\n", message.c_str());
    std::exit(STATUS_DOSRUN_ERROR);
}

// Ends the child's process group and gives the terminal back, then dies of
// the same signal.
void on_fatal_signal(int signal_number) {
    const int group = host::running_child_group();
    if (group > 0) {
        ::kill(-group, SIGKILL);
        ::waitpid(group, nullptr, 0);  // the group's leader is dosrun's child
        host::discard_child_state();
    }
    host::reclaim_terminal();
    host::terminal_close();
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGABRT, SIGFPE}) {
        sigaction(s, &action, nullptr);
    }
}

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
std::string existing_directory(const std::string& what, const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        fail(what + " " + path + ": " + std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        fail(what + " " + path + ": not a directory");
    }
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        fail(what + " " + path + ": " + std::strerror(errno));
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

void mount(char letter, const std::string& root) {
    host::DriveState& drive = host::system_state().drives[size_t(letter - 'A')];
    drive.mounted = true;
    drive.host_root = root;
    drive.current_directory.clear();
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
    if (dos_path.size() >= 2 && dos_path[1] == ':') {
        const char c = char(std::toupper(static_cast<unsigned char>(dos_path[0])));
        if (c >= 'A' && c <= 'Z') {
            return uint8_t(c - 'A');
        }
    }
    return 0xFF;
}

bool has_extension(const std::string& dos_path) {
    const size_t name = dos_path.find_last_of("\\:");
    return dos_path.find('.', name == std::string::npos ? 0 : name + 1) != std::string::npos;
}

void make_current(const std::string& cwd) {
    host::SystemState& state = host::system_state();
    const uint8_t drive = drive_of(cwd);
    if (drive != 0xFF) {
        if (!state.drives[drive].mounted) {
            fail("--cwd " + cwd + ": no drive " + cwd.substr(0, 2) + " is mounted");
        }
        state.current_drive = drive;
    }
    const host::ResolvedPath place = host::resolve_dos_path(cwd.c_str());
    if (place.error != 0 || !place.exists || !place.is_directory) {
        fail("--cwd " + cwd + ": " +
             (place.error != 0 ? dosrun::dos_error_message(place.error) : "Path not found"));
    }
    state.current_drive = place.drive;
    // "C:\GRADES\DATA" keeps "GRADES\DATA"; the root keeps nothing.
    state.drives[place.drive].current_directory =
        place.dos_path.size() > 3 ? place.dos_path.substr(3) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGXFSZ, SIG_IGN);
    std::atexit([] { host::log_own_usage("DOSRUN"); });
    dosrun::LaunchOptions options;
    std::string error;
    if (!dosrun::parse_options(argc, argv, options, error)) {
        fail(error);
    }
    if (options.help) {
        std::fputs(HELP, stdout);
        return 0;
    }

    host::SystemState& state = host::system_state();
    for (const auto& [letter, directory] : options.drives) {
        mount(letter, existing_directory(std::string("--drive ") + letter + "=", directory));
    }
    if (!state.drives['Z' - 'A'].mounted) {
        const std::string system = options.system_directory.empty() ? default_system_directory()
                                                                    : options.system_directory;
        mount('Z', existing_directory("system drive", system));
    }

    if (!options.print_command.empty()) {
        state.printer.command = dosrun::split_on_blanks(options.print_command);
        if (state.printer.command.empty()) {
            fail("--print-command names no command");
        }
        // Known at once, not when the program first prints.
        if (const int error = print_command_error(state.printer.command[0]); error != 0) {
            fail("--print-command " + state.printer.command[0] + ": " + std::strerror(error));
        }
    } else {
        state.printer.file =
            absolute(options.printer_file.empty() ? "dosrun-printer.txt" : options.printer_file);
        const std::string directory =
            state.printer.file.substr(0, state.printer.file.find_last_of('/') + 1);
        struct stat st {};
        if (::stat(directory.c_str(), &st) != 0) {
            fail("--printer " + state.printer.file + ": " + std::strerror(errno));
        }
        if (!S_ISDIR(st.st_mode)) {
            fail("--printer " + state.printer.file + ": not in a directory");
        }
    }
    if (!options.screens_directory.empty()) {
        std::error_code made;
        std::filesystem::create_directories(options.screens_directory, made);
        if (made) {
            fail("--screens " + options.screens_directory + ": " + made.message());
        }
        state.screens_directory = existing_directory("--screens", options.screens_directory);
    }

    std::vector<std::string> environment = {"COMSPEC=Z:\\COMMAND.COM", "PATH=Z:\\"};
    if (!dosrun::apply_environment(options.environment, environment, error)) {
        fail(error);
    }
    host::ExecRequest own;
    own.program_path = "Z:\\DOSRUN";
    own.environment = host::environment_entries(environment);
    own.command_tail = {0, 13};
    if (!host::start_process_memory(own, error)) {
        fail("the DOS environment is too large");
    }

    // The first mounted drive, unless the program or --cwd names another.
    for (uint8_t d = 0; d < host::DRIVE_COUNT; ++d) {
        if (state.drives[d].mounted) {
            state.current_drive = d;
            break;
        }
    }
    if (!options.drives.empty()) {
        state.current_drive = uint8_t(options.drives.front().first - 'A');
    }
    if (!options.cwd.empty()) {
        make_current(options.cwd);
    } else if (const uint8_t d = drive_of(options.program); d != 0xFF && state.drives[d].mounted) {
        state.current_drive = d;
    }

    // The static parts of the parameter block, as a DOS program keeps them.
    static std::vector<uint8_t> tail;
    static std::array<uint8_t, 37> fcb1;
    static std::array<uint8_t, 37> fcb2;
    if (!dosrun::build_tail(options.arguments, tail)) {
        fail("the arguments are longer than DOS's 126 characters");
    }
    dosrun::fill_fcbs(tail, fcb1, fcb2);
    dos::ExecBlock block{};
    block.environment_segment = dos::far_read_word(dos::program_segment(), host::PSP_ENVIRONMENT);
    block.tail_address = dos::far_pointer_to(tail.data());
    block.fcb1_address = dos::far_pointer_to(fcb1.data());
    block.fcb2_address = dos::far_pointer_to(fcb2.data());

    install_signal_handlers();
    host::set_child_group(host::ChildGroup::OWN_GROUP);
    if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) {
        state.terminal_active = true;
        host::terminal_open();
    }

    dos::Result started{0, dos::ERR_FILE_NOT_FOUND};
    if (has_extension(options.program)) {
        started = dos::load_and_execute(options.program.c_str(), &block);
    } else {
        for (const char* extension : {".COM", ".EXE"}) {
            const std::string candidate = options.program + extension;
            started = dos::load_and_execute(candidate.c_str(), &block);
            if (started.error != dos::ERR_FILE_NOT_FOUND) {
                break;
            }
        }
    }
    if (!started.ok()) {
        host::terminal_close();
        std::fprintf(stderr, "dosrun: %s: %s\n", options.program.c_str(),
                     host::start_failure().empty() ? dosrun::dos_error_message(started.error)
                                                   : host::start_failure().c_str());
        return STATUS_NOT_STARTED;
    }

    host::take_screen_snapshot();
    host::terminal_close();
    const uint16_t result = dos::last_child_result();
    if (state.keyboard_input_ended) {
        std::fprintf(stderr, "dosrun: keyboard input ended\n");
        return STATUS_KEYBOARD_ENDED;
    }
    switch (result >> 8) {
    case 1:
        return STATUS_CTRL_C;
    case 2:
        return STATUS_ABNORMAL_END;
    default:
        return result & 0xFF;
    }
}
