// run_command: a drive switch, a program found where the command leads or
// along PATH, or the command handed to the command interpreter.
#include "dos/characters.h"
#include "dos/texts.h"
#include "runtime/runtime_state.h"

namespace {

constexpr const char PATH_NAME[] = "PATH";
constexpr const char COMSPEC_NAME[] = "COMSPEC";
constexpr const char INTERPRETER_SWITCH[] = "/C";
constexpr const char COM_EXTENSION[] = ".com";
constexpr const char EXE_EXTENSION[] = ".exe";
constexpr uint16_t EXTENSION_LENGTH = 4;
// The extension of a command file, which only the command interpreter runs.
constexpr const char COMMAND_FILE_EXTENSION[] = "BAT";

LauncherState& launcher() {
    return runtime_state.launcher;
}

// Appends text at path_buffer[at] and moves at to its NUL; false (nothing
// written) when it would not fit with its NUL.
bool append_to_path(uint16_t& at, const char* text) {
    if (!dos::put_text_at(text, launcher().path_buffer, at, PATH_BUFFER_SIZE)) {
        return false;
    }
    at = static_cast<uint16_t>(at + dos::length_to_nul(text));
    return true;
}

// True when the three characters at text are B, A and T in either case.
bool starts_with_bat(const char* text) {
    return dos::starts_with_nocase(text, COMMAND_FILE_EXTENSION);
}

// The extension test of a candidate. The first full stop of the whole path
// decides, as DOS's own command search does; but when that full stop lies in a
// directory name the command's own extension is tested as well, so that a
// command file never reaches load-and-execute.
bool is_command_file(const char* candidate, const char* first_stop) {
    if (starts_with_bat(first_stop + 1)) {
        return true;
    }
    const char* name = candidate;
    for (const char* p = candidate; *p != 0; ++p) {
        if (*p == '\\' || *p == ':') {
            name = p + 1;
        }
    }
    for (const char* p = name; *p != 0; ++p) {
        if (*p == '.') {
            return starts_with_bat(p + 1);
        }
    }
    return false;
}

bool start_program(const char* program_path) {
    // The platform's load-and-execute gives the caller back its own stack
    // and data segment, so nothing needs keeping here.
    return services::load_and_execute(program_path, &launcher().exec_block).ok();
}

// The attempts for the candidate of length `length` in path_buffer.
bool try_start(uint16_t length) {
    LauncherState& state = launcher();
    state.exec_block.tail_address = services::far_pointer_to(state.tail_record);
    state.exec_block.fcb1_address = services::far_pointer_to(state.fcb1);
    state.exec_block.fcb2_address = services::far_pointer_to(state.fcb2);

    char* candidate = state.path_buffer;
    const char* first_stop = nullptr;
    for (const char* p = candidate; *p != 0; ++p) {
        if (*p == '.') {
            first_stop = p;
            break;
        }
    }
    if (first_stop == nullptr) {
        if (length + EXTENSION_LENGTH + 1u > PATH_BUFFER_SIZE) {
            return false;
        }
        uint16_t at = length;
        append_to_path(at, COM_EXTENSION);
        if (start_program(candidate)) {
            return true;
        }
        at = length;
        append_to_path(at, EXE_EXTENSION);
        return start_program(candidate);
    }
    if (is_command_file(candidate, first_stop)) {
        return false;  // left to the command interpreter
    }
    return start_program(candidate);
}

// Makes the argument text the tail record where it stands: count the
// argument characters, turn trailing blanks into carriage returns, store the
// count in the byte in front.
void seal_tail_record(char* arguments) {
    dos::seal_tail_in_place(arguments, SCRIPT_STRING_SIZE - 1);
    launcher().tail_record = arguments - 1;
}

// Copies the next PATH entry into path_buffer and gives its length, or -1
// when it would not fit (the entry is passed over). Moves path_cursor past
// the entry's semicolon.
int32_t copy_path_entry_to_buffer() {
    LauncherState& state = launcher();
    const dos::PathEntry entry =
        dos::next_path_entry(state.exec_block.environment_segment, state.path_cursor,
                             state.path_buffer, PATH_BUFFER_SIZE);
    return entry.fits ? entry.length : -1;
}

// True while PATH has another entry at path_cursor.
bool more_path_entries() {
    return dos::has_path_entry(launcher().exec_block.environment_segment, launcher().path_cursor);
}

// Where DOS looks for a program: try_here(at) is called with the first `at`
// bytes of path_buffer naming the current directory (none), then each PATH
// directory with its backslash, until it gives true.
template <typename TryHere>
bool in_each_program_directory(TryHere try_here) {
    if (try_here(uint16_t{0})) {
        return true;
    }
    const EnvValue path = env_lookup(PATH_NAME);
    if (!path.found) {
        return false;
    }
    LauncherState& state = launcher();
    state.path_value_offset = path.offset;
    state.path_cursor = path.offset;
    while (more_path_entries()) {
        const int32_t entry = copy_path_entry_to_buffer();
        if (entry < 0) {
            continue;
        }
        uint16_t at = static_cast<uint16_t>(entry);
        if ((at == 0 || state.path_buffer[at - 1] != '\\') && !append_to_path(at, "\\")) {
            continue;
        }
        if (try_here(at)) {
            return true;
        }
    }
    return false;
}

void run_with_interpreter(const char* command, const char* arguments) {
    LauncherState& state = launcher();

    // The interpreter's tail record: count byte, then "/C", a blank, the
    // command, a blank and the whole argument text up to its NUL.
    uint16_t at = 1;
    const bool fits = append_to_path(at, INTERPRETER_SWITCH) && append_to_path(at, " ") &&
                      append_to_path(at, command) && append_to_path(at, " ") &&
                      append_to_path(at, arguments);
    if (!fits) {
        return;
    }
    state.path_buffer[0] = static_cast<char>(text_length(state.path_buffer + 1));
    state.exec_block.tail_address = services::far_pointer_to(state.path_buffer);
    state.exec_block.fcb1_address = services::far_pointer_to(state.fcb1);
    state.exec_block.fcb2_address = services::far_pointer_to(state.fcb2);

    // The program path of COMSPEC, without switches written behind it.
    state.interpreter_path[0] = 0;
    const EnvValue comspec = env_lookup(COMSPEC_NAME);
    if (comspec.found) {
        const uint16_t segment = state.exec_block.environment_segment;
        uint16_t length = 0;
        for (uint16_t offset = comspec.offset;; ++offset) {
            const uint8_t c = services::far_read_byte(segment, offset);
            if (c == 0 || c == ' ' || c == '/') {
                break;
            }
            if (length + 1u >= INTERPRETER_PATH_SIZE) {
                return;  // a program path that does not fit is not started
            }
            state.interpreter_path[length++] = static_cast<char>(c);
        }
        state.interpreter_path[length] = 0;
    }
    start_program(state.interpreter_path);
}

// A command of a letter and a colon: select that drive and start nothing.
bool is_drive_switch(const char* command) {
    return command[0] != 0 && command[1] == ':' && command[2] == 0;
}

// Where a program file search stands: nothing of that name in a directory,
// a program file found and started, or one found that would not start.
enum class Search : uint8_t { NOT_HERE, STARTED, REFUSED };

// True when path_buffer names an ordinary file (a directory of the name is
// no program). The search's record is directory_probe, so that a file set
// walked meanwhile is not disturbed.
bool program_file_there() {
    const services::FarPointer saved = services::get_transfer_area();
    services::set_transfer_area(services::far_pointer_to(runtime_state.directory_probe));
    const bool found = services::find_first_entry(launcher().path_buffer, 0).ok();
    services::set_transfer_area(saved);
    return found;
}

// The program file `command` in the directory already in path_buffer (its
// first `at` bytes): the name as given when it has an extension, else with
// .COM and then with .EXE; the first that is there is started.
Search start_program_file_in(uint16_t at, const char* command, bool has_extension) {
    LauncherState& state = launcher();
    state.exec_block.tail_address = services::far_pointer_to(state.tail_record);
    state.exec_block.fcb1_address = services::far_pointer_to(state.fcb1);
    state.exec_block.fcb2_address = services::far_pointer_to(state.fcb2);
    const char* const extensions[] = {COM_EXTENSION, EXE_EXTENSION};
    for (const char* extension : extensions) {
        uint16_t end = at;
        if (!append_to_path(end, command) || (!has_extension && !append_to_path(end, extension))) {
            return Search::NOT_HERE;
        }
        if (program_file_there()) {
            return start_program(state.path_buffer) ? Search::STARTED : Search::REFUSED;
        }
        if (has_extension) {
            break;
        }
    }
    return Search::NOT_HERE;
}

}  // namespace

bool run_program(const char* command, char* arguments) {
    LauncherState& state = launcher();
    bool has_extension = false;
    for (const char* p = command; *p != 0; ++p) {
        if (*p == '.') {
            has_extension = true;
        } else if (*p == '\\' || *p == ':') {
            has_extension = false;
        }
    }
    // A command file is no program: only the command interpreter runs one.
    for (const char* p = command; has_extension && *p != 0; ++p) {
        if (*p == '.' && starts_with_bat(p + 1)) {
            return false;
        }
    }
    seal_tail_record(arguments);
    fill_fcbs(arguments);
    state.command = command;

    // A program file found that would not start ends the search too.
    Search search = Search::NOT_HERE;
    in_each_program_directory([&](uint16_t at) {
        search = start_program_file_in(at, command, has_extension);
        return search != Search::NOT_HERE;
    });
    if (search != Search::STARTED) {
        return false;
    }
    errorlevel = services::last_child_result();
    return true;
}

void run_command(const char* command, char* arguments) {
    LauncherState& state = launcher();

    if (is_drive_switch(command)) {
        // Only a letter selects anything: DOS would ignore another number,
        // but nothing but a letter names a drive.
        const uint8_t drive = dos::drive_of_letter(command[0]);
        if (drive != dos::NO_DRIVE) {
            services::select_drive(drive);
        }
        return;
    }

    seal_tail_record(arguments);
    fill_fcbs(arguments);
    state.command = command;

    const bool started = in_each_program_directory(
        [command](uint16_t at) { return append_to_path(at, command) && try_start(at); });
    if (!started) {
        run_with_interpreter(command, arguments);
    }
    errorlevel = services::last_child_result();
}
