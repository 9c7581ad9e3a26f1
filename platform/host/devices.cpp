// CON, NUL, AUX and PRN; the printer behind PRN is printer.cpp.
#include "platform/host/devices.h"

#include <cstddef>
#include <cstdint>

#include "platform/host/console.h"
#include "platform/host/keyboard.h"
#include "platform/host/printer.h"

namespace host {

Device device_for_name(const DosName& name) {
    size_t length = DOS_NAME_LENGTH;
    while (length > 0 && name[length - 1] == ' ') {
        --length;
    }
    switch (dos::device_name_of(reinterpret_cast<const char*>(name.data()), uint16_t(length))) {
    case dos::DeviceName::CON:
        return Device::CON;
    case dos::DeviceName::NUL:
        return Device::NUL;
    case dos::DeviceName::AUX:
    case dos::DeviceName::COM1:
        return Device::AUX;
    case dos::DeviceName::PRN:
    case dos::DeviceName::LPT1:
        return Device::PRN;
    default:
        // The machine has no second serial port or printer and no clock
        // device: a file may have those names.
        return Device::NONE;
    }
}

const char* device_name(Device device) {
    switch (device) {
    case Device::CON:
        return "CON";
    case Device::NUL:
        return "NUL";
    case Device::AUX:
        return "AUX";
    case Device::PRN:
        return "PRN";
    case Device::NONE:
        break;
    }
    return "";
}

size_t device_read(Device device, uint8_t* buffer, size_t count) {
    if (device != Device::CON) {
        return 0;
    }
    size_t done = 0;
    while (done < count) {
        const int byte = keyboard_read_byte();
        if (byte < 0) {
            break;
        }
        buffer[done++] = uint8_t(byte);
        if (byte == '\r') {
            break;  // a console read gives one line at a time
        }
    }
    return done;
}

size_t device_write(Device device, const uint8_t* bytes, size_t count) {
    switch (device) {
    case Device::CON:
        // A program that writes its progress through a handle can be
        // stopped with Ctrl-C as one that writes character by character.
        check_for_ctrl_c();
        for (size_t i = 0; i < count; ++i) {
            console_write(bytes[i]);
        }
        return count;
    case Device::PRN:
        return printer_write(bytes, count);
    case Device::NUL:
    case Device::AUX:
    case Device::NONE:
        break;
    }
    return count;
}

}  // namespace host
