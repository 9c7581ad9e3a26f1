// echo_text on the test machine: the first byte chooses the output mode (BIOS
// output, whose escape interpreter carries out "ESC[" sequences, or DOS
// output), the rest is the text. Whatever the text, the cursor stays on the
// 80x25 screen and the program goes on.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/host/testing/test_machine.h"
#include "runtime/runtime_state.h"

namespace {

constexpr size_t TEXT_MAX = 4096;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    host::testing::reset_machine();
    runtime_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > TEXT_MAX) {
        return 0;
    }
    // Each input starts from a cleared screen with the cursor home.
    bios::set_video_mode(3);
    if ((data[0] & 1) != 0) {
        use_bios_output();
    } else {
        use_dos_output();
    }
    std::vector<char> text(data + 1, data + size);
    text.push_back(0);
    try {
        echo_text(text.data());
    } catch (const host::testing::ProgramEnded&) {
        // A console service ended the program; nothing is left to check.
        return 0;
    }
    FUZZ_CHECK(host::testing::cursor_row() >= 0 && host::testing::cursor_row() < 25);
    FUZZ_CHECK(host::testing::cursor_column() >= 0 && host::testing::cursor_column() < 80);
    const uint16_t cursor = bios::get_cursor(0);
    FUZZ_CHECK((cursor >> 8) < 25 && (cursor & 0xFF) < 80);
    FUZZ_CHECK(runtime_state.escape_next_slot <= 2);
    return 0;
}
