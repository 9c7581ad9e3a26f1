// What the tutorial preparer checks before a destination answer is used, and
// how it starts mtdoc.
#include "tutorkit/tutorkit_script.h"

namespace {

const char RULE[] = "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
                    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
                    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
                    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD";
static_assert(sizeof(RULE) == 70 + 1, "the rule is 70 characters wide");

// The longest name tested or printed behind a hard-disk path: "\mt.doc".
constexpr uint16_t DOCUMENT_NAME_LENGTH = 7;

const char CARRIAGE_RETURN_TEXT[] = {CHAR_CARRIAGE_RETURN, 0};

// The unpacking program, named with its extension so that exactly that file
// is the candidate run_command starts.
constexpr const char* const MTDOC_PROGRAMS[] = {"MTDOC.COM", "MTDOC.EXE"};

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

void echo_rule() {
    echo_line(RULE);
}

void echo_joined_line(const char* first, const char* second, const char* third) {
    if (text_copy(first, scratch) && text_append(second, scratch) && text_append(third, scratch)) {
        echo_line(scratch);
        return;
    }
    echo_text(first);
    echo_text(second);
    echo_line(third);
}

bool is_floppy_letter(const char* answer) {
    return is_letter(answer[0]) && answer[1] == 0;
}

bool is_hard_disk_path(const char* answer) {
    uint16_t length = 0;
    for (; answer[length] != 0; ++length) {
        const uint8_t c = static_cast<uint8_t>(answer[length]);
        if (c <= ' ') {
            return false;
        }
    }
    // The path of MT.DOC behind it must fit the file searches' 64-byte path
    // buffer with its NUL, DOS's own limit on a path.
    return length + DOCUMENT_NAME_LENGTH + 1u <= PATH_BUFFER_SIZE;
}

void run_mtdoc(const char* destination, const char* separator) {
    // Only an ordinary file of that name in the current directory counts
    // (no directory of that name): a command that does not start as a
    // program would be handed, answer and all, to the command interpreter.
    const char* program = nullptr;
    for (const char* candidate : MTDOC_PROGRAMS) {
        if (find_first_matching(candidate, DirectoryRetry::NONE)) {
            program = candidate;
            break;
        }
    }
    if (program == nullptr) {
        return;
    }
    // Built after the search, whose find record overlies command_tail.
    if (!text_copy(" ", command_tail) || !text_append(destination, command_tail) ||
        !text_append(separator, command_tail) || !text_append(" ", command_tail) ||
        !text_append(CARRIAGE_RETURN_TEXT, command_tail)) {
        return;
    }
    run_command(program, command_tail);
}
