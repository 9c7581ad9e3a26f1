// The console dialogue of a critical error.
#include "platform/host/critical_error.h"

#include "platform/host/console.h"
#include "platform/host/program_end.h"
#include "platform/services.h"

namespace host {
namespace {

void console_text(const char* text) {
    for (; *text != 0; ++text) {
        console_write(uint8_t(*text));
    }
}

}  // namespace

CriticalAction ask_critical_error(const char* message) {
    console_text("\r\n");
    console_text(message);
    for (;;) {
        console_text("\r\nAbort, Retry, Ignore, Fail?");
        const uint8_t key = services::read_key_no_echo();
        if (key == 0) {
            services::read_key_no_echo();  // an extended key's scan code: no answer
            continue;
        }
        console_write(key);
        console_text("\r\n");
        switch (key | 0x20) {
        case 'a':
            end_process({0, 2});
        case 'r':
            return CriticalAction::RETRY;
        case 'i':
            return CriticalAction::IGNORE;
        case 'f':
            return CriticalAction::FAIL;
        default:
            break;
        }
    }
}

}  // namespace host
