// Lookup of a variable in the program's environment block.
#include "runtime/script_runtime.h"

namespace {

// DOS keeps an environment within 32 KiB; a block that has no end before
// that is treated as ending there.
constexpr uint16_t ENVIRONMENT_LIMIT = 0x8000;

uint8_t fold_upper(uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
}

}  // namespace

EnvValue env_lookup(const char* name) {
    const uint16_t segment = runtime_state.launcher.exec_block.environment_segment;
    uint16_t offset = 0;
    while (offset < ENVIRONMENT_LIMIT) {
        if (dos::far_read_byte(segment, offset) == 0) {
            return {false, offset};  // the empty entry that ends the block
        }
        const char* wanted = name;
        uint8_t byte = dos::far_read_byte(segment, offset);
        while (byte != 0 && fold_upper(byte) == fold_upper(static_cast<uint8_t>(*wanted))) {
            ++wanted;
            if (++offset >= ENVIRONMENT_LIMIT) {
                return {false, 0};
            }
            byte = dos::far_read_byte(segment, offset);
        }
        if (byte == '=' && *wanted == 0) {
            return {true, static_cast<uint16_t>(offset + 1)};
        }
        // Not this entry: go past its NUL.
        while (dos::far_read_byte(segment, offset) != 0) {
            if (++offset >= ENVIRONMENT_LIMIT) {
                return {false, 0};
            }
        }
        ++offset;
    }
    return {false, 0};
}
