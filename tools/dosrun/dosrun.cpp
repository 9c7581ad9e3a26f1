// dosrun: builds a virtual DOS machine from host directories and runs one
// program of it in this terminal, the way an emulator starts with its drives
// mounted.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dos/characters.h"
#include "platform/host/child_process.h"
#include "platform/host/disks.h"
#include "platform/host/dos_paths.h"
#include "platform/host/exec_records.h"
#include "platform/host/far_memory.h"
#include "platform/host/host_environment.h"
#include "platform/host/snapshots.h"
#include "platform/host/state_tree.h"
#include "platform/host/system_state.h"
#include "platform/host/terminal.h"
#include "platform/host/terminal_handover.h"
#include "platform/host/usage_log.h"
#include "platform/services.h"
#include "tools/dosrun/launch_options.h"

namespace {

// The statuses dosrun ends with besides the program's own exit code.
constexpr int STATUS_KEYBOARD_ENDED = 124;
constexpr int STATUS_DOSRUN_ERROR = 125;
constexpr int STATUS_NOT_STARTED = 126;
constexpr int STATUS_CTRL_C = 130;
constexpr int STATUS_ABNORMAL_END = 131;

const char HELP[] =
    "Usage: dosrun [OPTION]... [--] PROGRAM [ARGUMENT]...\n"
    "Runs PROGRAM, a program of the virtual DOS (a DOS path such as A:INSTALL),\n"
    "on drives that are host directories, and exits with its DOS exit code.\n"
    "\n"
    "  --drive L=DIR          mount host directory DIR as drive L: (A to Z, each\n"
    "                         letter once)\n"
    "  --disk L=DIR           one disk of floppy drive L:, a host directory;\n"
    "                         give it once per disk, in order: the first is in\n"
    "                         the drive at the start, and Ctrl-F4 puts in the\n"
    "                         next (after the last, the first again)\n"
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
    "  --version              show dosrun's version\n"
    "\n"
    "A PROGRAM without an extension is looked for as .COM, then as .EXE. The\n"
    "ARGUMENTS become its command line, joined by blanks. The .COM and .EXE files\n"
    "of the drives are host programs (the kit's host builds), run as they are;\n"
    "a genuine real-mode DOS program needs a real DOS, such as DOSBox. The host's\n"
    "PATH is never searched, and no host environment variable reaches the program.\n"
    "\n"
    "The screen: with the keyboard a terminal, dosrun draws the 80x25 screen on\n"
    "it (a UTF-8 terminal of at least 80x25 is expected; a smaller one shows the\n"
    "rows around the cursor). When standard output is not a terminal, the screen\n"
    "is still drawn on the keyboard's terminal and standard output gets nothing.\n"
    "TERM unset or unknown draws with plain ANSI sequences, after a warning; a\n"
    "terminal that cannot place its cursor (TERM=dumb) is refused (status 125).\n"
    "With standard input not a terminal, its bytes are the keys and nothing is\n"
    "drawn: --screens records what the screen showed.\n"
    "\n"
    "Disks: Ctrl-F4 changes the disk in every drive given more than one --disk,\n"
    "and the drive starts again at its root; a line at the bottom of the screen\n"
    "shows which disk is in the drive for a moment. While a program holds a\n"
    "file open on such a drive the change is refused with the bell. With keys\n"
    "from a file or a pipe, the bytes 0 and 97 (61h, the key's scan code) make\n"
    "the change at that point of the input.\n"
    "\n"
    "The printer: a print command that takes no bytes for 30 seconds, or does not\n"
    "end within 30 seconds of the whole job, is DOS's \"Not ready\" error (Abort,\n"
    "Retry, Ignore, Fail); TALLYMARK_PRINTER_TIMEOUT=SECONDS in dosrun's own\n"
    "environment sets that time. What the command writes to its standard error is\n"
    "shown once the program has ended.\n"
    "\n"
    "Exit status:\n"
    "  N     the program's exit code, when it ended normally\n"
    "  124   the keyboard input (redirected standard input) ran out\n"
    "  125   dosrun's own error (a bad option, a missing directory, a terminal\n"
    "        that cannot show the screen)\n"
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

// Standard output is not a terminal but the keyboard is: the screen is
// drawn on the keyboard's terminal, as full-screen terminal programs do, and
// every program of the machine inherits it as its standard output.
void draw_on_the_keyboards_terminal() {
    const char* name = ::ttyname(STDIN_FILENO);
    const int terminal = name != nullptr ? ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC) : -1;
    if (terminal < 0) {
        fail(std::string("standard output is not a terminal, and the keyboard's terminal "
                         "cannot be opened to draw the screen: ") +
             std::strerror(errno));
    }
    ::dup2(terminal, STDOUT_FILENO);
    ::close(terminal);
}

// Takes the keyboard's terminal for the screen. Gives the warning to show
// about its type (empty when there is none); a type that cannot show the
// screen ends dosrun here.
std::string take_the_terminal() {
    if (!::isatty(STDOUT_FILENO)) {
        draw_on_the_keyboards_terminal();
    }
    std::string message;
    switch (host::check_terminal_type(std::getenv("TERM"), message)) {
    case host::TerminalTypeCheck::UNUSABLE:
        fail(message);
    case host::TerminalTypeCheck::FALLBACK:
        break;
    case host::TerminalTypeCheck::USABLE:
        message.clear();
        break;
    }
    // A warning on the terminal itself would be wiped by the screen: it is
    // shown once the terminal is given back.
    if (!message.empty() && !::isatty(STDERR_FILENO)) {
        std::fprintf(stderr, "dosrun: warning: %s\n", message.c_str());
        message.clear();
    }
    host::launcher_settings().terminal_active = true;
    host::terminal_open();
    return message;
}

// Gives the terminal back and shows the warning kept for then.
void give_the_terminal_back(const std::string& warning) {
    host::terminal_close();
    if (!warning.empty()) {
        std::fprintf(stderr, "dosrun: warning: %s\n", warning.c_str());
    }
}

// True when a file that load-and-execute refused as no host program looks
// like a real-mode DOS program: an MZ header, or a .COM that is not text.
bool looks_like_a_dos_program(const std::string& dos_path) {
    const host::DosPath file = host::resolve_path(dos_path.c_str(), host::Wildcards::REFUSED);
    if (file.error != 0 || !file.has_name || !file.exists || file.device != host::Device::NONE) {
        return false;
    }
    const int fd = host::open_read_file(file.target);  // never through a link, nor a directory
    if (fd < 0) {
        return false;
    }
    unsigned char head[256];
    const ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    if (got >= 2 && ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M'))) {
        return true;
    }
    if (std::memcmp(file.name.data() + 8, "COM", 3) != 0) {  // the 8.3 name's extension
        return false;
    }
    for (ssize_t i = 0; i < got; ++i) {
        const unsigned char c = head[i];
        if (c != '\t' && c != '\n' && c != '\r' && (c < 32 || c > 126)) {
            return true;
        }
    }
    return false;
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

bool has_extension(const std::string& dos_path) {
    const size_t name = dos_path.find_last_of("\\:");
    return dos_path.find('.', name == std::string::npos ? 0 : name + 1) != std::string::npos;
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
    if (options.version) {
        std::printf("dosrun %s, the launcher of the TALLYMARK installation kit's virtual DOS\n",
                    KIT_VERSION);
        return 0;
    }

    host::SystemState& state = host::system_state();
    host::LauncherSettings& settings = host::launcher_settings();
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
        if (!host::hold_disk_root(system, disk, error)) {
            fail("system drive " + system + ": " + error);
        }
        host::DriveState& drive = state.drives['Z' - 'A'];
        drive.mounted = true;
        drive.disks = {disk};
    }

    if (!options.print_command.empty()) {
        settings.printer.command = dosrun::split_on_blanks(options.print_command);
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
    if (!options.screens_directory.empty()) {
        std::error_code made;
        std::filesystem::create_directories(options.screens_directory, made);
        if (made) {
            fail("--screens " + options.screens_directory + ": " + made.message());
        }
        settings.screens_directory =
            existing_directory("--screens " + options.screens_directory, options.screens_directory);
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

    // The static parts of the parameter block, as a DOS program keeps them.
    static std::vector<uint8_t> tail;
    static std::array<uint8_t, dos::FCB_SIZE> fcb1;
    static std::array<uint8_t, dos::FCB_SIZE> fcb2;
    if (!dosrun::build_tail(options.arguments, tail)) {
        fail("the arguments are longer than DOS's 126 characters");
    }
    dosrun::fill_fcbs(tail, fcb1, fcb2);
    services::ExecBlock block{};
    block.environment_segment =
        services::far_read_word(services::program_segment(), host::PSP_ENVIRONMENT);
    block.tail_address = services::far_pointer_to(tail.data());
    block.fcb1_address = services::far_pointer_to(fcb1.data());
    block.fcb2_address = services::far_pointer_to(fcb2.data());

    install_signal_handlers();
    host::set_child_group(host::ChildGroup::OWN_GROUP);
    const std::string warning = ::isatty(STDIN_FILENO) ? take_the_terminal() : std::string();

    services::Result started{0, services::ERR_FILE_NOT_FOUND};
    std::string tried = options.program;
    if (has_extension(options.program)) {
        started = services::load_and_execute(options.program.c_str(), &block);
    } else {
        for (const char* extension : {".COM", ".EXE"}) {
            tried = options.program + extension;
            started = services::load_and_execute(tried.c_str(), &block);
            if (started.error != services::ERR_FILE_NOT_FOUND) {
                break;
            }
        }
    }
    if (!started.ok()) {
        give_the_terminal_back(warning);
        std::fprintf(stderr, "dosrun: %s: %s\n", options.program.c_str(),
                     host::start_failure().empty() ? dosrun::error_text(started.error)
                                                   : host::start_failure().c_str());
        if (started.error == services::ERR_INVALID_FORMAT && looks_like_a_dos_program(tried)) {
            std::fprintf(stderr,
                         "dosrun: %s looks like a real-mode DOS program; dosrun runs "
                         "only host programs, such as the kit's host builds. Run a DOS "
                         "program under DOSBox (README.md: \"The real DOS build\").\n",
                         tried.c_str());
        }
        return STATUS_NOT_STARTED;
    }

    host::take_screen_snapshot();
    give_the_terminal_back(warning);
    const uint16_t result = services::last_child_result();
    if (state.keyboard_input_ended) {
        std::fprintf(stderr, "dosrun: keyboard input ended\n");
        return STATUS_KEYBOARD_ENDED;
    }
    switch (result >> 8) {
    case 1:
        return STATUS_CTRL_C;
    case 2:
        if (const int signal_number = host::last_child_signal(); signal_number > 0) {
            std::fprintf(stderr, "dosrun: %s ended abnormally (signal %d)\n",
                         options.program.c_str(), signal_number);
        }
        return STATUS_ABNORMAL_END;
    default:
        return result & 0xFF;
    }
}
