// The printer block: standard output led to PRN and back, and whole files
// written to standard output.
#include "runtime/runtime_state.h"

namespace {

constexpr const char PRINTER_DEVICE[] = "PRN";
constexpr const char CONSOLE_DEVICE[] = "CON";
constexpr uint16_t NO_HANDLE = 0xFFFF;

}  // namespace

OutputRedirection redirect_output_to_printer() {
    OutputRedirection redirection{NO_HANDLE, NO_HANDLE};
    const services::Result printer = services::create_file(PRINTER_DEVICE, 0);
    if (!printer.ok()) {
        return redirection;  // standard output stays where it was
    }
    const services::Result saved = services::duplicate_handle(services::HANDLE_STDOUT);
    if (!saved.ok()) {
        services::close_handle(printer.value);
        return redirection;
    }
    redirection.printer_handle = printer.value;
    redirection.saved_output_handle = saved.value;
    services::force_duplicate_handle(printer.value, services::HANDLE_STDOUT);
    return redirection;
}

void type_files(const char* pattern) {
    if (!find_first(pattern)) {
        return;
    }
    do {
        copy_file(runtime_state.launcher.path_buffer, CONSOLE_DEVICE, CopyWhen::ALWAYS);
    } while (find_next());
}

void restore_output(OutputRedirection redirection) {
    if (redirection.saved_output_handle != NO_HANDLE) {
        services::force_duplicate_handle(redirection.saved_output_handle, services::HANDLE_STDOUT);
        services::close_handle(redirection.saved_output_handle);
    }
    if (redirection.printer_handle != NO_HANDLE) {
        services::close_handle(redirection.printer_handle);
    }
}
