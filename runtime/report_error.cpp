// The one-line report of a DOS error number.
#include "dos/error_texts.h"
#include "runtime/runtime_state.h"

namespace {

constexpr const char ERROR_HEADER[] = "*** ERROR ***  ";

// Shown for 14 (which DOS reserves) and for any number outside 1 to 18.
constexpr const char UNKNOWN_ERROR[] = "Unknown error";

}  // namespace

void report_error(uint16_t code) {
    const char* message = dos::dos_error_message(code);
    if (message == nullptr) {
        message = UNKNOWN_ERROR;
    }
    echo_text(ERROR_HEADER);
    echo_text(message);
    echo_text(NEWLINE_TEXT);
}
