// What the tutorial preparer checks before a destination answer is used, and
// how it starts mtdoc.
#include "dos/characters.h"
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

// The unpacking program: a program file of that name, MTDOC.COM or
// MTDOC.EXE, found in the current directory or along PATH.
constexpr const char MTDOC[] = "MTDOC";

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
    return dos::is_letter(answer[0]) && answer[1] == 0;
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
    if (!text_copy(" ", command_tail) || !text_append(destination, command_tail) ||
        !text_append(separator, command_tail) || !text_append(" ", command_tail) ||
        !text_append(CARRIAGE_RETURN_TEXT, command_tail)) {
        return;
    }
    // Never through the command interpreter, which would take the answer as
    // part of a command line: when mtdoc cannot be started, the test for
    // MT.DOC fails and the failure screen follows.
    run_program(MTDOC, command_tail);
}
