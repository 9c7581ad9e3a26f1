// The command interpreter of the virtual DOS (COMMAND.COM on drive Z:).
//
// It carries out the one command of "/C command": a drive switch, CD or
// CHDIR, or a program found in the current directory or along the DOS PATH.
// Written on dos/ and platform/services.h alone, freestanding: fixed
// buffers, every write into them checked.
#include "dos/characters.h"
#include "dos/command_line.h"
#include "dos/environment.h"
#include "dos/error_texts.h"
#include "dos/names.h"
#include "dos/texts.h"
#include "platform/services.h"

namespace {

using dos::FCB_SIZE;
using dos::TAIL_TEXT_MAX;

constexpr uint16_t CANDIDATE_SIZE = 128;

// The interpreter's own messages.
constexpr const char BAD_COMMAND[] = "Bad command or file name";
constexpr const char INVALID_DIRECTORY[] = "Invalid directory";

// The command line, NUL-ended.
char g_line[TAIL_TEXT_MAX + 1];
// The program path being tried, NUL-ended.
char g_candidate[CANDIDATE_SIZE];
// The tail record and FCBs handed to the program.
uint8_t g_tail[dos::TAIL_RECORD_SIZE];
uint8_t g_fcb1[FCB_SIZE];
uint8_t g_fcb2[FCB_SIZE];
// The parameter block of load-and-execute.
services::ExecBlock g_block;
// 47h's answer.
char g_directory[64];

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

void write_text(const char* text) {
    services::write_handle(services::HANDLE_STDOUT, text, dos::length_to_nul(text));
}

void write_line(const char* text) {
    write_text(text);
    write_text("\r\n");
}

[[noreturn]] void fail_with(const char* message) {
    write_line(message);
    services::terminate(1);
}

const char* skip_blanks(const char* p) {
    while (is_blank(*p)) {
        ++p;
    }
    return p;
}

// Drops the blanks at the end of g_line.
void trim_line() {
    uint16_t n = dos::length_to_nul(g_line);
    while (n > 0 && is_blank(g_line[n - 1])) {
        g_line[--n] = 0;
    }
}

// If text begins with word (any case) followed by the end, a blank, a
// backslash or a full stop, gives what follows the word; else nullptr.
const char* after_cd_word(const char* text, const char* word) {
    if (!dos::starts_with_nocase(text, word)) {
        return nullptr;
    }
    const char* after = text + dos::length_to_nul(word);
    const char next = *after;
    if (next == 0 || is_blank(next) || next == '\\' || next == '.') {
        return after;
    }
    return nullptr;
}

bool is_drive_alone(const char* text) {
    return dos::is_letter(text[0]) && text[1] == ':' && *skip_blanks(text + 2) == 0;
}

[[noreturn]] void fail_with_invalid_drive() {
    fail_with(dos::dos_error_message(services::ERR_INVALID_DRIVE));
}

[[noreturn]] void switch_drive(const char* text) {
    const uint8_t drive = dos::drive_of_letter(text[0]);
    services::select_drive(drive);
    if (services::current_drive() != drive) {
        fail_with_invalid_drive();
    }
    services::terminate(0);
}

// Shows drive (0 = A) and its current directory: "C:\GRADES".
[[noreturn]] void show_directory(uint8_t drive) {
    if (!services::current_directory(uint8_t(drive + 1), g_directory).ok()) {
        fail_with_invalid_drive();
    }
    g_directory[sizeof g_directory - 1] = 0;
    const char prefix[4] = {char('A' + drive), ':', '\\', 0};
    write_text(prefix);
    write_line(g_directory);
    services::terminate(0);
}

[[noreturn]] void change_directory(const char* argument) {
    argument = skip_blanks(argument);
    if (*argument == 0) {
        show_directory(services::current_drive());
    }
    if (is_drive_alone(argument)) {
        show_directory(dos::drive_of_letter(argument[0]));
    }
    if (!services::change_directory(argument).ok()) {
        fail_with(INVALID_DIRECTORY);
    }
    services::terminate(0);
}

// g_candidate := prefix (count bytes of it), name, extension; false when it
// does not fit.
bool build_candidate(const char* prefix, uint16_t prefix_length, const char* name,
                     uint16_t name_length, const char* extension) {
    uint16_t n = 0;
    auto put = [&n](char c) {
        if (n + 1 >= CANDIDATE_SIZE) {
            return false;
        }
        g_candidate[n++] = c;
        return true;
    };
    for (uint16_t i = 0; i < prefix_length; ++i) {
        if (!put(prefix[i])) {
            return false;
        }
    }
    if (prefix_length > 0 && prefix[prefix_length - 1] != '\\' && !put('\\')) {
        return false;
    }
    for (uint16_t i = 0; i < name_length; ++i) {
        if (!put(name[i])) {
            return false;
        }
    }
    for (uint16_t i = 0; extension[i] != 0; ++i) {
        if (!put(extension[i])) {
            return false;
        }
    }
    g_candidate[n] = 0;
    return true;
}

// Starts g_candidate; on success the interpreter ends with the child's
// return code.
void try_candidate() {
    if (services::load_and_execute(g_candidate, &g_block).ok()) {
        services::terminate(uint8_t(services::last_child_result() & 0xFF));
    }
}

// Tries the name in one place: as it is when it has an extension, else with
// .COM, then with .EXE.
void try_in(const char* prefix, uint16_t prefix_length, const char* name, uint16_t name_length,
            bool has_extension) {
    if (has_extension) {
        if (build_candidate(prefix, prefix_length, name, name_length, "")) {
            try_candidate();
        }
        return;
    }
    if (build_candidate(prefix, prefix_length, name, name_length, ".COM")) {
        try_candidate();
    }
    if (build_candidate(prefix, prefix_length, name, name_length, ".EXE")) {
        try_candidate();
    }
}

[[noreturn]] void run_program(const char* command) {
    // The name runs to the first blank; the rest of the line, its blank
    // included, is the program's tail.
    uint16_t name_length = 0;
    while (command[name_length] != 0 && !is_blank(command[name_length])) {
        ++name_length;
    }
    // The arguments are part of a line of at most 126 characters without a
    // carriage return, so they always make a tail record.
    const char* arguments = command + name_length;
    dos::build_tail_record(arguments, dos::length_to_nul(arguments), g_tail);
    dos::fill_fcbs(arguments, dos::ArgumentBreak::BLANK_OR_TAB, g_fcb1, g_fcb2);

    const uint16_t environment =
        services::far_read_word(services::program_segment(), dos::PSP_ENVIRONMENT);
    g_block.environment_segment = environment;
    g_block.tail_address = services::far_pointer_to(g_tail);
    g_block.fcb1_address = services::far_pointer_to(g_fcb1);
    g_block.fcb2_address = services::far_pointer_to(g_fcb2);

    // Where the name's own part starts decides whether it has an extension
    // and whether it names a place.
    bool has_place = false;
    uint16_t last_part = 0;
    for (uint16_t i = 0; i < name_length; ++i) {
        if (command[i] == '\\' || command[i] == ':') {
            has_place = true;
            last_part = uint16_t(i + 1);
        }
    }
    bool has_extension = false;
    bool runnable_extension = false;
    for (uint16_t i = last_part; i < name_length; ++i) {
        if (command[i] == '.') {
            has_extension = true;
            runnable_extension = dos::is_program_extension(
                command + i + 1, static_cast<uint16_t>(name_length - i - 1));
            break;
        }
    }
    if (name_length == 0 || (has_extension && !runnable_extension)) {
        fail_with(BAD_COMMAND);
    }

    try_in("", 0, command, name_length, has_extension);
    const dos::VariableValue path = dos::find_variable(environment, "PATH");
    if (!has_place && path.found) {
        // An empty entry names no directory here.
        uint16_t at = path.offset;
        char directory[CANDIDATE_SIZE];
        while (dos::has_path_entry(environment, at)) {
            const dos::PathEntry entry =
                dos::next_path_entry(environment, at, directory, CANDIDATE_SIZE);
            if (entry.fits && entry.length > 0) {
                try_in(directory, entry.length, command, name_length, has_extension);
            }
        }
    }
    fail_with(BAD_COMMAND);
}

}  // namespace

void program_main() {
    dos::read_command_line(g_line, sizeof g_line);
    trim_line();
    const char* p = skip_blanks(g_line);
    if (!dos::starts_with_nocase(p, "/C")) {
        // Only "/C command" is carried out; there is no interactive prompt.
        services::terminate(0);
    }
    const char* command = skip_blanks(p + 2);
    if (*command == 0) {
        services::terminate(0);
    }
    if (is_drive_alone(command)) {
        switch_drive(command);
    }
    const char* argument = after_cd_word(command, "CHDIR");
    if (argument == nullptr) {
        argument = after_cd_word(command, "CD");
    }
    if (argument != nullptr) {
        change_directory(argument);
    }
    run_program(command);
}
