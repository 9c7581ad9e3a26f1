// The environment block over the far accessors.
#include "dos/environment.h"

#include "dos/characters.h"
#include "platform/services.h"

namespace dos {
namespace {

// The offset behind the NUL of the entry at offset; ENVIRONMENT_LIMIT when
// the entry has no end before it.
uint16_t after_entry(uint16_t segment, uint16_t offset) {
    while (services::far_read_byte(segment, offset) != 0) {
        if (++offset >= ENVIRONMENT_LIMIT) {
            return ENVIRONMENT_LIMIT;
        }
    }
    return static_cast<uint16_t>(offset + 1);
}

}  // namespace

VariableValue find_variable(uint16_t segment, const char* name) {
    uint16_t offset = 0;
    while (offset < ENVIRONMENT_LIMIT) {
        uint8_t byte = services::far_read_byte(segment, offset);
        if (byte == 0) {
            return {false, offset};  // the empty entry that ends the block
        }
        const char* wanted = name;
        while (byte != 0 && fold_upper(byte) == fold_upper(static_cast<uint8_t>(*wanted))) {
            ++wanted;
            if (++offset >= ENVIRONMENT_LIMIT) {
                return {false, 0};
            }
            byte = services::far_read_byte(segment, offset);
        }
        if (byte == '=' && *wanted == 0) {
            return {true, static_cast<uint16_t>(offset + 1)};
        }
        offset = after_entry(segment, offset);
    }
    return {false, 0};
}

bool has_path_entry(uint16_t segment, uint16_t cursor) {
    return cursor < ENVIRONMENT_LIMIT && services::far_read_byte(segment, cursor) != 0;
}

PathEntry next_path_entry(uint16_t segment, uint16_t& cursor, char* directory, uint16_t capacity) {
    PathEntry entry{0, true};
    while (cursor < ENVIRONMENT_LIMIT) {
        const uint8_t c = services::far_read_byte(segment, cursor);
        if (c == 0) {
            break;
        }
        ++cursor;
        if (c == ';') {
            break;
        }
        if (entry.length + 1u < capacity) {
            directory[entry.length++] = static_cast<char>(c);
        } else {
            entry.fits = false;
        }
    }
    if (capacity > 0) {
        directory[entry.length] = 0;
    }
    return entry;
}

bool read_program_path(uint16_t segment, char* out, uint16_t capacity) {
    // The block ends at a NUL that follows another NUL, or at its first byte.
    uint16_t end = 0;
    for (uint8_t previous = 0;; ++end) {
        if (end >= ENVIRONMENT_LIMIT) {
            return false;
        }
        const uint8_t byte = services::far_read_byte(segment, end);
        if (byte == 0 && previous == 0) {
            break;
        }
        previous = byte;
    }
    uint16_t offset = static_cast<uint16_t>(end + 1);  // the word behind the empty entry
    if (offset > ENVIRONMENT_LIMIT - 2 || services::far_read_word(segment, offset) < 1) {
        return false;
    }
    offset = static_cast<uint16_t>(offset + 2);
    for (uint16_t i = 0; i < capacity && offset + i < ENVIRONMENT_LIMIT; ++i) {
        out[i] =
            static_cast<char>(services::far_read_byte(segment, static_cast<uint16_t>(offset + i)));
        if (out[i] == 0) {
            return i > 0;
        }
    }
    return false;
}

}  // namespace dos
