// run_command's tail record and fill_fcbs, with nothing started: every
// load-and-execute is seen by an observer that answers "file not found", so
// the command is tried along PATH and handed to COMSPEC too. An input is a
// command (up to the first line feed, at most 127 bytes) and an argument text
// of at most 127 bytes, put in command_tail with a carriage return behind it.
// Every record handed on has a count of at most 127 that its text matches,
// and both FCBs hold a drive byte, upper-case blank-padded fields and zeros.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/host/testing/test_machine.h"
#include "runtime/runtime_state.h"

namespace {

constexpr uint16_t FILE_NOT_FOUND = 2;
constexpr size_t TEXT_MAX = 127;
using dos::CARRIAGE_RETURN;

bool is_lower(uint8_t c) {
    return c >= 'a' && c <= 'z';
}

// A field of an FCB: characters, then blanks to its end.
void check_field(const uint8_t* field, size_t width) {
    bool blank_seen = false;
    for (size_t i = 0; i < width; ++i) {
        FUZZ_CHECK(!is_lower(field[i]));
        if (field[i] == ' ') {
            blank_seen = true;
        } else {
            FUZZ_CHECK(!blank_seen);
        }
    }
}

void check_fcb(const uint8_t* fcb) {
    check_field(fcb + 1, 8);
    check_field(fcb + 9, 3);
    for (size_t i = 12; i < FCB_SIZE; ++i) {
        FUZZ_CHECK(fcb[i] == 0);
    }
}

void check_tail(const std::vector<uint8_t>& tail) {
    FUZZ_CHECK(tail.size() >= 2 && tail.size() <= 128);
    FUZZ_CHECK(tail[0] <= 127);
    FUZZ_CHECK(size_t(tail[0]) + 2 <= tail.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    host::testing::reset_machine();
    host::testing::set_environment(
        {"PATH=C:\\ONE;D:\\TWO\\;;C:\\A\\VERY\\LONG\\PATH\\ENTRY", "COMSPEC=Z:\\COMMAND.COM"});
    runtime_start();
    host::testing::observe_exec([](const host::testing::ExecCall& call, uint16_t&) -> uint16_t {
        check_tail(call.command_tail);
        FUZZ_CHECK(call.fcb1.size() == FCB_SIZE && call.fcb2.size() == FCB_SIZE);
        check_fcb(call.fcb1.data());
        check_fcb(call.fcb2.data());
        FUZZ_CHECK(!call.path.empty() && call.path.size() < PATH_BUFFER_SIZE);
        return FILE_NOT_FOUND;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* line_feed = static_cast<const uint8_t*>(std::memchr(data, '\n', size));
    const size_t command_length = line_feed != nullptr ? size_t(line_feed - data) : 0;
    const uint8_t* arguments = line_feed != nullptr ? line_feed + 1 : data;
    const size_t arguments_length = size - size_t(arguments - data);
    if (command_length > TEXT_MAX || arguments_length > TEXT_MAX) {
        return 0;
    }
    ScriptString command{};
    std::memcpy(command, data, command_length);
    if (command[0] == 0) {
        std::strcpy(command, "grade1");
    }

    // command_tail: the argument text and its carriage return (the last byte
    // when the text has 127 bytes).
    std::memset(command_tail, 0, SCRIPT_STRING_SIZE);
    std::memcpy(command_tail, arguments, arguments_length);
    command_tail[arguments_length] = char(CARRIAGE_RETURN);

    fill_fcbs(command_tail);
    check_fcb(runtime_state.launcher.fcb1);
    check_fcb(runtime_state.launcher.fcb2);

    run_command(command, command_tail);
    FUZZ_CHECK(runtime_state.dta.tail.command_tail_count <= 127);
    check_fcb(runtime_state.launcher.fcb1);
    check_fcb(runtime_state.launcher.fcb2);
    return 0;
}
