// The command interpreter of the virtual DOS (COMMAND.COM on drive Z:).
//
// It carries out the one command of "/C command": a drive switch, CD or
// CHDIR, or a program found in the current directory or along the DOS PATH.
// Written on platform/services.h alone, freestanding: fixed buffers, every
// write into them checked.
#include "platform/services.h"

namespace {

constexpr uint8_t CARRIAGE_RETURN = 13;
constexpr uint16_t PSP_ENVIRONMENT = 0x2C;
constexpr uint16_t PSP_TAIL = 0x80;
constexpr uint16_t TAIL_TEXT_MAX = 126;
constexpr uint16_t FCB_SIZE = 37;
constexpr uint16_t CANDIDATE_SIZE = 128;
constexpr uint16_t ENVIRONMENT_LIMIT = 32768;

// The command line after "/C", NUL-ended.
char g_line[TAIL_TEXT_MAX + 1];
// The program path being tried, NUL-ended.
char g_candidate[CANDIDATE_SIZE];
// The tail record and FCBs handed to the program.
uint8_t g_tail[TAIL_TEXT_MAX + 2];
uint8_t g_fcb1[FCB_SIZE];
uint8_t g_fcb2[FCB_SIZE];
// The parameter block of load-and-execute.
dos::ExecBlock g_block;
// 47h's answer.
char g_directory[64];

uint8_t upper(uint8_t c) {
    return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

uint16_t length_of(const char* text) {
    uint16_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

void write_text(const char* text) {
    dos::write_handle(dos::HANDLE_STDOUT, text, length_of(text));
}

void write_line(const char* text) {
    write_text(text);
    write_text("\r\n");
}

[[noreturn]] void fail_with(const char* message) {
    write_line(message);
    dos::terminate(1);
}

// Reads the command tail of the PSP into g_line.
void read_tail() {
    const uint16_t psp = dos::program_segment();
    uint8_t count = dos::far_read_byte(psp, PSP_TAIL);
    if (count > TAIL_TEXT_MAX) {
        count = TAIL_TEXT_MAX;
    }
    uint16_t n = 0;
    while (n < count) {
        const uint8_t c = dos::far_read_byte(psp, uint16_t(PSP_TAIL + 1 + n));
        if (c == CARRIAGE_RETURN) {
            break;
        }
        g_line[n++] = char(c);
    }
    g_line[n] = 0;
}

const char* skip_blanks(const char* p) {
    while (is_blank(*p)) {
        ++p;
    }
    return p;
}

// Drops the blanks at the end of g_line.
void trim_line() {
    uint16_t n = length_of(g_line);
    while (n > 0 && is_blank(g_line[n - 1])) {
        g_line[--n] = 0;
    }
}

// If text begins with word (any case) followed by the end, a blank, a
// backslash or a full stop, gives what follows the word; else nullptr.
const char* after_cd_word(const char* text, const char* word) {
    uint16_t i = 0;
    for (; word[i] != 0; ++i) {
        if (upper(uint8_t(text[i])) != uint8_t(word[i])) {
            return nullptr;
        }
    }
    const char next = text[i];
    if (next == 0 || is_blank(next) || next == '\\' || next == '.') {
        return text + i;
    }
    return nullptr;
}

bool is_drive_alone(const char* text) {
    const uint8_t letter = upper(uint8_t(text[0]));
    return letter >= 'A' && letter <= 'Z' && text[1] == ':' && *skip_blanks(text + 2) == 0;
}

[[noreturn]] void switch_drive(const char* text) {
    const uint8_t drive = uint8_t(upper(uint8_t(text[0])) - 'A');
    dos::select_drive(drive);
    if (dos::current_drive() != drive) {
        fail_with("Invalid drive specified");
    }
    dos::terminate(0);
}

// Shows drive (0 = A) and its current directory: "C:\GRADES".
[[noreturn]] void show_directory(uint8_t drive) {
    if (!dos::current_directory(uint8_t(drive + 1), g_directory).ok()) {
        fail_with("Invalid drive specified");
    }
    g_directory[sizeof g_directory - 1] = 0;
    const char prefix[4] = {char('A' + drive), ':', '\\', 0};
    write_text(prefix);
    write_line(g_directory);
    dos::terminate(0);
}

[[noreturn]] void change_directory(const char* argument) {
    argument = skip_blanks(argument);
    if (*argument == 0) {
        show_directory(dos::current_drive());
    }
    if (is_drive_alone(argument)) {
        show_directory(uint8_t(upper(uint8_t(argument[0])) - 'A'));
    }
    if (!dos::change_directory(argument).ok()) {
        fail_with("Invalid directory");
    }
    dos::terminate(0);
}

// Fills the two FCBs from the first two arguments, as DOS does.
void fill_fcbs(const char* text) {
    for (uint16_t i = 0; i < FCB_SIZE; ++i) {
        g_fcb1[i] = g_fcb2[i] = 0;
    }
    for (uint16_t i = 1; i < 12; ++i) {
        g_fcb1[i] = g_fcb2[i] = ' ';
    }
    uint8_t* fcb = g_fcb1;
    for (;;) {
        text = skip_blanks(text);
        if (*text == 0) {
            return;
        }
        if (text[1] == ':') {
            fcb[0] = uint8_t(upper(uint8_t(text[0])) - 64);
            text += 2;
        }
        for (uint16_t n = 0; *text != 0 && !is_blank(*text) && *text != '.'; ++text) {
            if (n < 8) {
                fcb[1 + n++] = upper(uint8_t(*text));
            }
        }
        if (*text == '.') {
            ++text;
            for (uint16_t n = 0; *text != 0 && !is_blank(*text); ++text) {
                if (n < 3) {
                    fcb[9 + n++] = upper(uint8_t(*text));
                }
            }
        }
        if (*text == 0 || fcb == g_fcb2) {
            return;
        }
        fcb = g_fcb2;
    }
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
    if (dos::load_and_execute(g_candidate, &g_block).ok()) {
        dos::terminate(uint8_t(dos::last_child_result() & 0xFF));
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

// Offset of PATH's value in the environment block, or -1.
int32_t find_path_value(uint16_t environment) {
    const char name[] = "PATH=";
    uint16_t offset = 0;
    while (offset < ENVIRONMENT_LIMIT && dos::far_read_byte(environment, offset) != 0) {
        uint16_t i = 0;
        while (i < 5 &&
               upper(dos::far_read_byte(environment, uint16_t(offset + i))) == uint8_t(name[i])) {
            ++i;
        }
        if (i == 5) {
            return offset + 5;
        }
        while (offset < ENVIRONMENT_LIMIT && dos::far_read_byte(environment, offset) != 0) {
            ++offset;
        }
        ++offset;
    }
    return -1;
}

[[noreturn]] void run_program(const char* command) {
    // The name runs to the first blank; the rest of the line, its blank
    // included, is the program's tail.
    uint16_t name_length = 0;
    while (command[name_length] != 0 && !is_blank(command[name_length])) {
        ++name_length;
    }
    const char* arguments = command + name_length;
    uint16_t argument_length = length_of(arguments);
    if (argument_length > TAIL_TEXT_MAX) {
        argument_length = TAIL_TEXT_MAX;
    }
    g_tail[0] = uint8_t(argument_length);
    for (uint16_t i = 0; i < argument_length; ++i) {
        g_tail[1 + i] = uint8_t(arguments[i]);
    }
    g_tail[1 + argument_length] = CARRIAGE_RETURN;
    fill_fcbs(arguments);

    const uint16_t environment = dos::far_read_word(dos::program_segment(), PSP_ENVIRONMENT);
    g_block.environment_segment = environment;
    g_block.tail_address = dos::far_pointer_to(g_tail);
    g_block.fcb1_address = dos::far_pointer_to(g_fcb1);
    g_block.fcb2_address = dos::far_pointer_to(g_fcb2);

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
            runnable_extension =
                name_length - i == 4 &&
                ((upper(uint8_t(command[i + 1])) == 'C' && upper(uint8_t(command[i + 2])) == 'O' &&
                  upper(uint8_t(command[i + 3])) == 'M') ||
                 (upper(uint8_t(command[i + 1])) == 'E' && upper(uint8_t(command[i + 2])) == 'X' &&
                  upper(uint8_t(command[i + 3])) == 'E'));
            break;
        }
    }
    if (name_length == 0 || (has_extension && !runnable_extension)) {
        fail_with("Bad command or file name");
    }

    try_in("", 0, command, name_length, has_extension);
    if (!has_place) {
        const int32_t path = find_path_value(environment);
        uint16_t at = path < 0 ? uint16_t(ENVIRONMENT_LIMIT) : uint16_t(path);
        char directory[CANDIDATE_SIZE];
        while (at < ENVIRONMENT_LIMIT && dos::far_read_byte(environment, at) != 0) {
            uint16_t n = 0;
            bool fits = true;
            uint8_t c;
            while (at < ENVIRONMENT_LIMIT && (c = dos::far_read_byte(environment, at)) != 0 &&
                   c != ';') {
                if (n + 1 < CANDIDATE_SIZE) {
                    directory[n++] = char(c);
                } else {
                    fits = false;
                }
                ++at;
            }
            if (dos::far_read_byte(environment, at) == ';') {
                ++at;
            }
            if (fits && n > 0) {
                try_in(directory, n, command, name_length, has_extension);
            }
        }
    }
    fail_with("Bad command or file name");
}

}  // namespace

void program_main() {
    read_tail();
    trim_line();
    const char* p = skip_blanks(g_line);
    if (p[0] != '/' || upper(uint8_t(p[1])) != 'C') {
        // Only "/C command" is carried out; there is no interactive prompt.
        dos::terminate(0);
    }
    const char* command = skip_blanks(p + 2);
    if (*command == 0) {
        dos::terminate(0);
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
