// read_command_line, apart from the rest of command_line.cpp: it alone
// reads the program segment prefix through the platform, and the other
// functions also serve host tools that link no platform.
#include "dos/characters.h"
#include "dos/command_line.h"
#include "platform/services.h"

namespace dos {

uint16_t read_command_line(char* out, uint16_t capacity) {
    if (capacity == 0) {
        return 0;
    }
    const uint16_t psp = services::program_segment();
    uint16_t count = services::far_read_byte(psp, PSP_TAIL);
    if (count > PSP_TAIL_AREA) {
        count = PSP_TAIL_AREA;
    }
    if (count > capacity - 1) {
        count = static_cast<uint16_t>(capacity - 1);
    }
    uint16_t length = 0;
    while (length < count) {
        const uint8_t c =
            services::far_read_byte(psp, static_cast<uint16_t>(PSP_TAIL + 1 + length));
        if (c == CARRIAGE_RETURN) {
            break;
        }
        out[length++] = static_cast<char>(c);
    }
    out[length] = 0;
    return length;
}

}  // namespace dos
