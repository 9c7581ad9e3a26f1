// The checks that stand between an answer and its use as a drive or a path.
// An answer that fails them is never run, joined into a path or made a
// directory: the question that took it is asked again.
#include "install/install_script.h"

namespace {

constexpr char COLON = ':';
constexpr char BACKSLASH = '\\';
constexpr char FULL_STOP = '.';

constexpr uint16_t NAME_LIMIT = 8;
constexpr uint16_t EXTENSION_LIMIT = 3;

// The longest name the procedure appends to the destination path
// ("\describe.dbf", "\progress.dbf").
constexpr uint16_t LONGEST_APPENDED_NAME = 13;

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Characters DOS takes in a file or directory name. Blanks, wildcards,
// separators and control characters are not among them; nor is "[", so an
// accepted answer never forms an escape sequence when it is echoed.
bool is_name_character(char c) {
    if (is_letter(c) || (c >= '0' && c <= '9')) {
        return true;
    }
    constexpr const char OTHERS[] = "!#$%&'()-@^_`{}~";
    for (const char* p = OTHERS; *p != 0; ++p) {
        if (*p == c) {
            return true;
        }
    }
    return false;
}

// True when the component [begin, end) is one DOS name: 1 to 8 name
// characters, then optionally a full stop and 1 to 3 more. "." and ".."
// fail here, as does an empty component.
bool is_plain_name(const char* begin, const char* end) {
    uint16_t name_length = 0;
    const char* p = begin;
    for (; p != end && *p != FULL_STOP; ++p) {
        if (!is_name_character(*p)) {
            return false;
        }
        ++name_length;
    }
    if (name_length == 0 || name_length > NAME_LIMIT) {
        return false;
    }
    if (p == end) {
        return true;
    }
    ++p;  // the full stop
    uint16_t extension_length = 0;
    for (; p != end; ++p) {
        if (!is_name_character(*p)) {
            return false;  // a second full stop among them
        }
        ++extension_length;
    }
    return extension_length >= 1 && extension_length <= EXTENSION_LIMIT;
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

uint16_t length_of(const char* text) {
    uint16_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

}  // namespace

bool is_drive_answer(const char* answer) {
    return is_letter(answer[0]) && answer[1] == COLON && answer[2] == 0;
}

DirectoryAnswer judge_directory_answer(const char* drive, const char* answer) {
    const uint16_t length = length_of(answer);
    if (length == 0) {
        // The root of the drive: the copy of config.sys would replace the
        // drive's own.
        return DirectoryAnswer::REFUSED;
    }

    // The destination path and the longest name appended to it must fit the
    // 64-byte path buffer of the file searches with its NUL; a path that did
    // not would be found nowhere, and an earlier installation would be
    // missed.
    const uint16_t path_length = static_cast<uint16_t>(length_of(drive) + 1u + length);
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
