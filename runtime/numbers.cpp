// Conversions between decimal texts and numbers.
#include "runtime/runtime_state.h"

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

int32_t parse_long(const char* text) {
    while (*text == ' ') {
        ++text;
    }
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    } else if (*text == '+') {
        ++text;
    }
    uint32_t value = 0;  // unsigned: the accumulation wraps modulo 2^32
    while (is_digit(*text)) {
        value = value * 10u + static_cast<uint32_t>(*text - '0');
        ++text;
    }
    if (negative) {
        value = 0u - value;
    }
    return static_cast<int32_t>(value);
}

char* format_long(int32_t value, char* destination) {
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (magnitude & 0x80000000u) {
        *destination++ = '-';
        magnitude = 0u - magnitude;  // the most negative value keeps its pattern
    }
    bool written = false;
    for (uint32_t power = 1000000000u; power != 0; power /= 10u) {
        char digit = '0';
        while (magnitude >= power) {
            magnitude -= power;
            ++digit;
        }
        if (digit != '0' || written || power == 1u) {
            *destination++ = digit;
            written = true;
        }
    }
    *destination = 0;
    return destination;
}

const char* parse_decimal(const char* position, uint16_t* value) {
    uint16_t accumulated = 0;  // wraps modulo 65,536
    while (is_digit(*position)) {
        accumulated =
            static_cast<uint16_t>(accumulated * 10u + static_cast<uint16_t>(*position - '0'));
        ++position;
    }
    *value = accumulated;
    return position;
}
