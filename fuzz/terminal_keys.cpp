// The keyboard's decoding of a terminal's bytes: escape sequences, UTF-8 and
// everything else a terminal (or a paste) may send. Decoded key by key as
// the keyboard does, whatever the bytes: every step consumes at least one
// byte and no more than it has, waits only while more may come, and types
// only DOS keys: one byte, or 0 and a scan code; from UTF-8, only a byte of
// 128 or more.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/host/keyboard.h"

namespace {

constexpr size_t INPUT_MAX = 4096;

void decode_all(std::string_view input, bool complete) {
    const auto& sequences = host::ansi_key_sequences();
    while (!input.empty()) {
        const host::DecodeResult result = host::decode_terminal_key(input, complete, sequences);
        if (result.status == host::DecodeStatus::NEED_MORE) {
            FUZZ_CHECK(!complete);
            FUZZ_CHECK(result.consumed == 0);
            return;  // the keyboard waits for the rest here
        }
        FUZZ_CHECK(result.consumed >= 1 && result.consumed <= input.size());
        if (result.status == host::DecodeStatus::TOO_LONG) {
            FUZZ_CHECK(result.consumed == host::MAX_SEQUENCE_BYTES);
        }
        if (result.status == host::DecodeStatus::KEY) {
            FUZZ_CHECK(result.key.size() == 1 || (result.key.size() == 2 && result.key[0] == 0));
            if (uint8_t(input[0]) >= 0x80) {
                FUZZ_CHECK(result.key.size() == 1 && uint8_t(result.key[0]) >= 0x80);
            }
        } else {
            FUZZ_CHECK(result.key.empty());
        }
        input.remove_prefix(result.consumed);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INPUT_MAX) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    decode_all(input, false);
    decode_all(input, true);
    return 0;
}
