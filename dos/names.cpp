// 8.3 names and device names.
#include "dos/names.h"

#include "dos/characters.h"

namespace dos_rules {
namespace {

struct DeviceEntry {
    const char* name;
    DeviceName device;
};

constexpr DeviceEntry DEVICES[] = {
    {"CON", DeviceName::CON},      {"PRN", DeviceName::PRN},   {"AUX", DeviceName::AUX},
    {"NUL", DeviceName::NUL},      {"COM1", DeviceName::COM1}, {"COM2", DeviceName::COM2},
    {"COM3", DeviceName::COM3},    {"COM4", DeviceName::COM4}, {"LPT1", DeviceName::LPT1},
    {"LPT2", DeviceName::LPT2},    {"LPT3", DeviceName::LPT3}, {"LPT4", DeviceName::LPT4},
    {"CLOCK$", DeviceName::CLOCK},
};

}  // namespace

bool is_plain_name(const char* name, uint16_t length, NameByteRule rule) {
    uint16_t base = 0;
    while (base < length && name[base] != '.') {
        ++base;
    }
    if (base == 0 || base > NAME_LENGTH) {
        return false;
    }
    if (base < length) {
        const uint16_t extension = static_cast<uint16_t>(length - base - 1);
        if (extension == 0 || extension > EXTENSION_LENGTH) {
            return false;
        }
    }
    // No rule takes a full stop, so a second one fails here.
    for (uint16_t i = 0; i < length; ++i) {
        if (i != base && !rule(static_cast<uint8_t>(name[i]))) {
            return false;
        }
    }
    return true;
}

DeviceName device_name_of(const char* base, uint16_t length) {
    for (const DeviceEntry& entry : DEVICES) {
        uint16_t i = 0;
        while (i < length && entry.name[i] != 0 && fold_upper(base[i]) == entry.name[i]) {
            ++i;
        }
        if (i == length && entry.name[i] == 0) {
            return entry.device;
        }
    }
    return DeviceName::NONE;
}

}  // namespace dos_rules
