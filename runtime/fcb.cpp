// The two file control blocks a child receives: its first two arguments
// parsed as drive, name and extension.
#include "runtime/script_runtime.h"

namespace {

constexpr uint8_t FCB_DRIVE = 0;
constexpr uint8_t FCB_NAME = 1;
constexpr uint8_t FCB_NAME_SIZE = 8;
constexpr uint8_t FCB_EXTENSION = 9;
constexpr uint8_t FCB_EXTENSION_SIZE = 3;

uint8_t fold_upper(char c) {
    const uint8_t byte = static_cast<uint8_t>(c);
    return (byte >= 'a' && byte <= 'z') ? static_cast<uint8_t>(byte - 32) : byte;
}

// The argument text ends at its carriage return; a NUL is taken as an end too.
bool ends_arguments(char c) {
    return c == CHAR_CARRIAGE_RETURN || c == 0;
}

void clear_fcb(uint8_t* fcb) {
    for (uint16_t i = 0; i < FCB_SIZE; ++i) {
        fcb[i] = 0;
    }
    for (uint8_t i = 0; i < FCB_NAME_SIZE + FCB_EXTENSION_SIZE; ++i) {
        fcb[FCB_NAME + i] = ' ';
    }
}

}  // namespace

void fill_fcbs(const char* arguments) {
    uint8_t* const blocks[2] = {runtime_state.launcher.fcb1, runtime_state.launcher.fcb2};
    clear_fcb(blocks[0]);
    clear_fcb(blocks[1]);

    const char* p = arguments;
    for (uint8_t* fcb : blocks) {
        while (*p == ' ') {
            ++p;
        }
        if (ends_arguments(*p)) {
            return;
        }
        if (p[1] == ':') {
            fcb[FCB_DRIVE] = static_cast<uint8_t>(fold_upper(*p) - 64);
            p += 2;
        }
        // Characters beyond the field's width are read and dropped.
        uint8_t stored = 0;
        while (!ends_arguments(*p) && *p != ' ' && *p != '.') {
            if (stored < FCB_NAME_SIZE) {
                fcb[FCB_NAME + stored++] = fold_upper(*p);
            }
            ++p;
        }
        if (*p == '.') {
            ++p;
            stored = 0;
            while (!ends_arguments(*p) && *p != ' ') {
                if (stored < FCB_EXTENSION_SIZE) {
                    fcb[FCB_EXTENSION + stored++] = fold_upper(*p);
                }
                ++p;
            }
        }
        if (*p != ' ') {
            return;
        }
    }
}
