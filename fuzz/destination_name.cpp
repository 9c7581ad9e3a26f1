// map_destination_name with a destination pattern and a source name,
// each a script text (at most 127 bytes and its NUL), split at the input's
// first NUL. Drive C: holds a directory, so that a destination naming one is
// completed with "\*.*". The mapped name always ends within its 64 bytes, a
// name that did not fit is given as empty, and the transfer area is the
// caller's again afterwards.
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "fuzz/fuzz_support.h"
#include "platform/host/testing/test_machine.h"
#include "runtime/runtime_state.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string drive = fuzz::make_temporary_directory("fuzz-destination");
    std::filesystem::create_directories(drive + "/GRADES/DATA");
    fuzz::write_host_file(drive + "/GRADES/STATUS.DBF", "x");
    host::testing::reset_machine();
    host::testing::mount_drive('C', drive);
    host::testing::set_current_drive('C');
    runtime_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScriptString destination{};
    ScriptString source{};
    const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t destination_length = split != nullptr ? size_t(split - data) : size;
    const size_t source_length = split != nullptr ? size - destination_length - 1 : 0;
    if (destination_length >= SCRIPT_STRING_SIZE || source_length >= SCRIPT_STRING_SIZE) {
        return 0;
    }
    std::memcpy(destination, data, destination_length);
    if (split != nullptr) {
        std::memcpy(source, split + 1, source_length);
    }
    const uint64_t transfer_area = services::get_transfer_area().raw;
    const bool fitted = try_map_destination_name(destination, source);
    const char* name = runtime_state.destination_name;
    FUZZ_CHECK(std::memchr(name, 0, DESTINATION_NAME_SIZE) != nullptr);
    if (!fitted) {
        FUZZ_CHECK(name[0] == 0);
    }
    // The directory probe borrows the transfer area and gives it back.
    FUZZ_CHECK(services::get_transfer_area().raw == transfer_area);
    map_destination_name(destination, source);
    FUZZ_CHECK(std::memchr(name, 0, DESTINATION_NAME_SIZE) != nullptr);
    return 0;
}
