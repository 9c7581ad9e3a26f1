// The report a test program of the virtual DOS writes for its test (PROBE,
// ESCAPE): text put together in a fixed buffer, then written into a file in
// one go. Written on services.h alone, as the programs are; a global Report
// needs no constructor.
#pragma once

#include <stdint.h>

#include "platform/services.h"

namespace test_program {

template <uint16_t CAPACITY>
class Report {
  public:
    // Adds a character; what does not fit is dropped.
    void put(char c) {
        if (length_ + 1u < CAPACITY) {
            text_[length_++] = c;
        }
    }
    // Adds a NUL-terminated text.
    void put_text(const char* text) {
        while (*text != '\0') {
            put(*text++);
        }
    }
    // Adds a number in decimal.
    void put_number(uint32_t n) {
        char digits[10];
        int count = 0;
        do {
            digits[count++] = char('0' + n % 10);
            n /= 10;
        } while (n != 0);
        while (count > 0) {
            put(digits[--count]);
        }
    }
    // Forgets what was put so far.
    void clear() { length_ = 0; }
    // Writes the report into a new file at path (DOS's create), if it can.
    void write_to(const char* path) const {
        const services::Result file = services::create_file(path, 0);
        if (file.ok()) {
            services::write_handle(file.value, text_, length_);
            services::close_handle(file.value);
        }
    }

  private:
    char text_[CAPACITY];
    uint16_t length_;  // < CAPACITY
};

}  // namespace test_program
