// HOLDER.COM: a stand-in for an unpacking program of the install disk, so
// that a test can act while the installation waits for it. It makes
// A:\HOLDING.TXT, which tells the test that it runs, waits for a key and
// ends with code 1, as an unpacking that failed.
#include "platform/services.h"

void program_main() {
    const services::Result made = services::create_file("A:\\HOLDING.TXT", 0);
    if (made.ok()) {
        services::close_handle(made.value);
    }
    services::read_key_no_echo();
    services::terminate(1);
}
