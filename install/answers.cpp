// The checks that stand between an answer and its use as a drive or a path.
// An answer that fails them is never run, joined into a path or made a
// directory: the question that took it is asked again.
#include "dos/characters.h"
#include "dos/names.h"
#include "dos/texts.h"
#include "install/install_script.h"

namespace {

constexpr char COLON = ':';
constexpr char BACKSLASH = '\\';

// The longest name the procedure appends to the destination path
// ("\describe.dbf", "\progress.dbf").
constexpr uint16_t LONGEST_APPENDED_NAME = 13;

// True when the component [begin, end) is one DOS name of the bytes the
// installer takes in an answer (dos::is_installer_name_byte): not
// blanks, wildcards, separators or control characters; nor "[", so an
// accepted answer never forms an escape sequence when it is echoed. "." and
// ".." fail here, as does an empty component.
bool is_plain_name(const char* begin, const char* end) {
    return dos::is_plain_name(begin, static_cast<uint16_t>(end - begin),
                              dos::is_installer_name_byte);
}

// True when [begin, end) is one or more plain names separated by single
// backslashes.
bool is_directory_path(const char* begin, const char* end) {
    if (begin == end) {
        return false;
    }
    const char* component = begin;
    for (const char* p = begin;; ++p) {
        if (p == end || *p == BACKSLASH) {
            if (!is_plain_name(component, p)) {
                return false;
            }
            if (p == end) {
                return true;
            }
            component = p + 1;
        }
    }
}

}  // namespace

bool is_drive_answer(const char* answer) {
    return dos::is_letter(answer[0]) && answer[1] == COLON && answer[2] == 0;
}

DirectoryAnswer judge_directory_answer(const char* drive, const char* answer) {
    const uint16_t length = dos::length_to_nul(answer);
    if (length == 0) {
        // The root of the drive: the copy of config.sys would replace the
        // drive's own.
        return DirectoryAnswer::REFUSED;
    }

    // The destination path and the longest name appended to it must fit the
    // 64-byte path buffer of the file searches with its NUL; a path that did
    // not would be found nowhere, and an earlier installation would be
    // missed.
    const uint16_t path_length = static_cast<uint16_t>(dos::length_to_nul(drive) + 1u + length);
    if (path_length + LONGEST_APPENDED_NAME + 1u > PATH_BUFFER_SIZE) {
        return DirectoryAnswer::REFUSED;
    }

    const char* end = answer + length;
    const bool trailing_backslash = answer[length - 1] == BACKSLASH;
    if (trailing_backslash) {
        --end;
    }
    // A colon (another drive), a leading backslash (a path from the root that
    // would not be the one made), ".", "..", blanks and wildcards all fail
    // here.
    if (!is_directory_path(answer, end)) {
        return DirectoryAnswer::REFUSED;
    }
    return trailing_backslash ? DirectoryAnswer::TRAILING_BACKSLASH : DirectoryAnswer::USABLE;
}
