// Making and changing directories, showing a drive's current directory, and
// deleting a set of files.
#include "dos/characters.h"
#include "runtime/runtime_state.h"

namespace {

char* shown_directory() {
    return runtime_state.cd_text + 3;  // behind the letter, colon and backslash
}

}  // namespace

void make_dir(const char* path) {
    services::make_directory(path);
}

bool change_dir(const char* text) {
    runtime_state.cd_drive = static_cast<uint8_t>(services::current_drive() + 1);
    if (text[0] != 0) {
        if (text[1] == ':' && text[2] == 0) {
            // A is 1; a byte that is no letter names no drive, which DOS
            // then refuses to show.
            runtime_state.cd_drive =
                static_cast<uint8_t>(dos::fold_upper(static_cast<uint8_t>(text[0])) - 64);
        } else {
            const services::Result changed = services::change_directory(text);
            if (!changed.ok()) {
                report_error(changed.error);
                return false;
            }
            return true;
        }
    }

    // Show. Cleared first, so that a drive DOS cannot answer for shows an
    // empty directory rather than the one shown last.
    for (uint16_t i = 0; i < CD_BUFFER_SIZE; ++i) {
        shown_directory()[i] = 0;
    }
    services::current_directory(runtime_state.cd_drive, shown_directory());
    shown_directory()[CD_BUFFER_SIZE - 1] = 0;
    runtime_state.cd_text[0] = static_cast<char>(runtime_state.cd_drive + 64);
    runtime_state.cd_text[1] = ':';
    runtime_state.cd_text[2] = '\\';
    echo_text(runtime_state.cd_text);
    echo_text(NEWLINE_TEXT);
    return true;
}

void delete_files(const char* pattern) {
    // Without the directory retry: a pattern that names a directory deletes
    // nothing rather than every file inside it.
    if (!find_first_matching(pattern, DirectoryRetry::NONE)) {
        return;
    }
    do {
        services::delete_file(runtime_state.launcher.path_buffer);
    } while (find_next());
}
