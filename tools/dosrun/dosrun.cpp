// dosrun: builds a virtual DOS machine from host directories and runs one
// program of it in this terminal, the way an emulator starts with its drives
// mounted.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host/child_process.h"
#include "platform/host/dos_paths.h"
#include "platform/host/snapshots.h"
#include "platform/host/state_tree.h"
#include "platform/host/system_state.h"
#include "platform/host/terminal.h"
#include "platform/host/terminal_handover.h"
#include "platform/host/usage_log.h"
#include "platform/services.h"
#include "tools/dosrun/exit_status.h"
#include "tools/dosrun/launch_options.h"
#include "tools/dosrun/machine_setup.h"

using namespace dosrun;

namespace {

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

// Ends the child's process group and gives the terminal back, then dies of
// the same signal.
void on_fatal_signal(int signal_number) {
    // Zero or less means there is no child to end. The test matters because kill with a process id
    // of 0 signals the caller's own group, which is dosrun's.
    const int group = host::running_child_group();
    if (group > 0) {
        ::kill(-group, SIGKILL);
        ::waitpid(group, nullptr, 0);  // the group's leader is dosrun's child
        // The wait above has already reaped the leader, so it can no longer run while its state is
        // discarded.
        host::discard_child_state();
    }
    // Programs run in a process group of their own (see set_child_group in main), so the terminal
    // is reclaimed before it is restored.
    host::reclaim_terminal();
    // The signal raised below is blocked while its own handler runs, and so takes effect when this
    // function returns. dosrun's parent then sees a death by signal, not an exit status, and the
    // atexit usage log is not written.
    host::terminal_close();
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// Standard output is not a terminal but the keyboard is: the screen is
// drawn on the keyboard's terminal, as full-screen terminal programs do, and
// every program of the machine inherits it as its standard output.
void draw_on_the_keyboards_terminal() {
    // A null name leaves `terminal` at -1 without an open, so the errno in the refusal comes from
    // whichever of ttyname and open failed.
    const char* name = ::ttyname(STDIN_FILENO);
    // O_NOCTTY keeps the open from changing dosrun's controlling terminal. O_CLOEXEC concerns only
    // this descriptor: the copy that dup2 makes does not carry the flag, and that copy is the one
    // the programs inherit.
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
    // Must come before the terminal is opened, since from here on standard output is taken to be a
    // terminal.
    if (!::isatty(STDOUT_FILENO)) {
        draw_on_the_keyboards_terminal();
    }
    std::string message;
    switch (host::check_terminal_type(std::getenv("TERM"), message)) {
    case host::TerminalTypeCheck::UNUSABLE:
        // fail does not return, so control cannot run on into the next case.
        fail(message);
    case host::TerminalTypeCheck::FALLBACK:
        // The message stays as the warning about the type; the usable case below clears it.
        break;
    case host::TerminalTypeCheck::USABLE:
        message.clear();
        break;
    }
    // A warning on the terminal itself would be wiped by the screen: it is
    // shown once the terminal is given back.
    if (!message.empty() && !::isatty(STDERR_FILENO)) {
        // Standard error goes elsewhere, so the screen cannot wipe the warning and it is written
        // now. Clearing it keeps give_the_terminal_back from showing it a second time.
        std::fprintf(stderr, "dosrun: warning: %s\n", message.c_str());
        message.clear();
    }
    host::launcher_settings().terminal_active = true;
    host::terminal_open();
    return message;
}

// Gives the terminal back and shows the warning kept for then.
void give_the_terminal_back(const std::string& warning) {
    // Also called when the keyboard is no terminal and nothing was taken; the warning is then
    // empty. Closing comes before printing, or the text would go onto the program's screen.
    host::terminal_close();
    if (!warning.empty()) {
        std::fprintf(stderr, "dosrun: warning: %s\n", warning.c_str());
    }
}

// True when a file that load-and-execute refused as no host program looks
// like a real-mode DOS program: an MZ header, or a .COM that is not text.
bool looks_like_a_dos_program(const std::string& dos_path) {
    // The path is resolved again from its DOS form because load-and-execute hands back only an
    // error code. Anything but an existing plain file, a device name for instance, gets no hint.
    const host::DosPath file = host::resolve_path(dos_path.c_str(), host::Wildcards::REFUSED);
    if (file.error != 0 || !file.has_name || !file.exists || file.device != host::Device::NONE) {
        return false;
    }
    const int fd = host::open_read_file(file.target);  // never through a link, nor a directory
    if (fd < 0) {
        return false;
    }
    // The start of the file is enough for a guess. If the read fails, `got` is -1: neither the
    // header test nor the loop below looks at the buffer, and the answer is false.
    unsigned char head[256];
    const ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    if (got >= 2 && ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M'))) {
        return true;
    }
    // The name is held as eight characters and three of extension without a dot, so the extension
    // starts at index 8. memcmp is used because no terminating zero is relied on.
    if (std::memcmp(file.name.data() + 8, "COM", 3) != 0) {  // the 8.3 name's extension
        return false;
    }
    // One byte outside printable ASCII, tab and line ends decides it: a .COM starting with 0xE9
    // (233, above 126) counts as a DOS program, while a shell script named .COM does not. An empty
    // file gives false.
    for (ssize_t i = 0; i < got; ++i) {
        const unsigned char c = head[i];
        if (c != '\t' && c != '\n' && c != '\r' && (c < 32 || c > 126)) {
            return true;
        }
    }
    return false;
}

void install_signal_handlers() {
    // The zeroed flags leave out SA_RESTART and SA_NODEFER: a signal stays blocked during its own
    // handler. The empty mask still lets another signal of the list interrupt it.
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGABRT, SIGFPE}) {
        sigaction(s, &action, nullptr);
    }
}

// Only the last path component counts: "C:\V1.0\SETUP" has no extension. A bare final dot, as in
// "SETUP.", does count, and main then tries the name just as given.
bool has_extension(const std::string& dos_path) {
    const size_t name = dos_path.find_last_of("\\:");
    return dos_path.find('.', name == std::string::npos ? 0 : name + 1) != std::string::npos;
}

// Starts the program by its DOS path; a name without an extension is
// looked for as .COM, then as .EXE. `tried` gets the path last tried.
services::Result start_the_program(const std::string& program, services::ExecBlock& block,
                                   std::string& tried) {
    services::Result started{0, services::ERR_FILE_NOT_FOUND};
    tried = program;
    if (has_extension(program)) {
        return services::load_and_execute(program.c_str(), &block);
    }
    for (const char* extension : {".COM", ".EXE"}) {
        tried = program + extension;
        started = services::load_and_execute(tried.c_str(), &block);
        if (started.error != services::ERR_FILE_NOT_FOUND) {
            break;
        }
    }
    return started;
}

// Says why the program could not be started, and what to do where it looks
// like a real-mode DOS program.
void report_not_started(const std::string& program, const std::string& tried, uint16_t error) {
    std::fprintf(stderr, "dosrun: %s: %s\n", program.c_str(),
                 host::start_failure().empty() ? error_text(error) : host::start_failure().c_str());
    if (error == services::ERR_INVALID_FORMAT && looks_like_a_dos_program(tried)) {
        std::fprintf(stderr,
                     "dosrun: %s looks like a real-mode DOS program; dosrun runs "
                     "only host programs, such as the kit's host builds. Run a DOS "
                     "program under DOSBox (README.md: \"The real DOS build\").\n",
                     tried.c_str());
    }
}

// dosrun's status once the program has ended: its exit code, or what ended it.
int status_of_the_ended_program(const std::string& program) {
    const uint16_t result = services::last_child_result();
    if (host::system_state().keyboard_input_ended) {
        std::fprintf(stderr, "dosrun: keyboard input ended\n");
        return STATUS_KEYBOARD_ENDED;
    }
    switch (result >> 8) {
    case 1:
        return STATUS_CTRL_C;
    case 2:
        if (const int signal_number = host::last_child_signal(); signal_number > 0) {
            std::fprintf(stderr, "dosrun: %s ended abnormally (signal %d)\n", program.c_str(),
                         signal_number);
        }
        return STATUS_ABNORMAL_END;
    default:
        return result & 0xFF;
    }
}

}  // namespace

void dosrun::fail(const std::string& message) {
    host::terminal_close();
    std::fprintf(stderr, "dosrun: %s\n", message.c_str());
    std::exit(STATUS_DOSRUN_ERROR);
}

int main(int argc, char** argv) {
    std::signal(SIGXFSZ, SIG_IGN);
    std::atexit([] { host::log_own_usage("DOSRUN"); });
    LaunchOptions options;
    std::string error;
    if (!parse_options(argc, argv, options, error)) {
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

    mount_the_drives(options);
    set_up_the_printer(options);
    set_up_the_screens_directory(options);
    give_dosrun_its_environment(options);
    choose_the_current_drive(options);
    services::ExecBlock& block = the_parameter_block(options);

    install_signal_handlers();
    host::set_child_group(host::ChildGroup::OWN_GROUP);
    const std::string warning = ::isatty(STDIN_FILENO) ? take_the_terminal() : std::string();
    std::string tried;
    const services::Result started = start_the_program(options.program, block, tried);
    if (!started.ok()) {
        give_the_terminal_back(warning);
        report_not_started(options.program, tried, started.error);
        return STATUS_NOT_STARTED;
    }
    host::take_screen_snapshot();
    give_the_terminal_back(warning);
    return status_of_the_ended_program(options.program);
}
