// The INT 10h video services of platform/services.h. Some BIOSes lose BP,
// SI and DI when a call scrolls the screen, so every call keeps them itself.
#include "platform/services.h"

namespace bios {
namespace {

struct VideoRegisters {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
};

void int10(VideoRegisters& r) {
    asm volatile("push %%bp\n\t"
                 "push %%si\n\t"
                 "push %%di\n\t"
                 "int $0x10\n\t"
                 "pop %%di\n\t"
                 "pop %%si\n\t"
                 "pop %%bp"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
                 :
                 : "memory");
}

}  // namespace

void set_video_mode(uint8_t mode) {
    VideoRegisters r{mode, 0, 0, 0};
    int10(r);
}

void set_cursor(uint8_t page, uint8_t row, uint8_t column) {
    VideoRegisters r{0x0200, uint16_t(page << 8), 0, uint16_t((row << 8) | column)};
    int10(r);
}

uint16_t get_cursor(uint8_t page) {
    VideoRegisters r{0x0300, uint16_t(page << 8), 0, 0};
    int10(r);
    return r.dx;
}

uint16_t read_char_attribute(uint8_t page) {
    VideoRegisters r{0x0800, uint16_t(page << 8), 0, 0};
    int10(r);
    return r.ax;
}

void write_char_attribute(uint8_t character, uint8_t page, uint8_t attribute, uint16_t count) {
    VideoRegisters r{uint16_t(0x0900 | character), uint16_t((page << 8) | attribute), count, 0};
    int10(r);
}

void teletype(uint8_t character, uint8_t page) {
    VideoRegisters r{uint16_t(0x0E00 | character), uint16_t(page << 8), 0, 0};
    int10(r);
}

VideoMode get_video_mode() {
    VideoRegisters r{0x0F00, 0, 0, 0};
    int10(r);
    return VideoMode{uint8_t(r.ax), uint8_t(r.ax >> 8), uint8_t(r.bx >> 8)};
}

}  // namespace bios
