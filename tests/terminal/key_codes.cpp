// KEYCODES.COM: a test program of the virtual DOS for the terminal tests,
// written on services.h alone. It shows a line of coloured glyphs, asks for
// keys and prints the code of each key read with 08h ("key 0 59" for F1,
// "key 113" for q) until Enter arrives.
#include "platform/services.h"

namespace {

void print(const char* text) {
    while (*text != '\0') {
        services::output_char(uint8_t(*text++));
    }
}

void print_number(uint8_t value) {
    char digits[4];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value = uint8_t(value / 10);
    } while (value != 0);
    while (count > 0) {
        services::output_char(uint8_t(digits[--count]));
    }
}

// Bright yellow on blue, then a double line: the colours and code page 437
// as the terminal shows them.
void show_colours() {
    const char* text = "Colours";
    for (; *text != '\0'; ++text) {
        bios::write_char_attribute(uint8_t(*text), 0, 0x1E, 1);
        bios::teletype(uint8_t(*text), 0);
    }
    bios::teletype(' ', 0);
    for (int i = 0; i < 3; ++i) {
        bios::teletype(205, 0);
    }
    bios::teletype(255, 0);
    bios::teletype('|', 0);
    print("\r\n");
}

}  // namespace

void program_main() {
    show_colours();
    print("Press keys, Enter ends\r\n");
    for (;;) {
        const uint8_t key = services::read_key_no_echo();
        print("key ");
        if (key == 0) {
            print("0 ");
            print_number(services::read_key_no_echo());
        } else {
            print_number(key);
        }
        print("\r\n");
        if (key == 13) {
            return;
        }
    }
}
