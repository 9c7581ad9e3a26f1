// The unpacker's archive reader on any file: the end record, the central
// directory, the local headers and each member's data through the inflater.
// Every status is one of the reader's own; a member it accepts has a plain
// upper-case 8.3 name ended within its 13 bytes, its shown name ends within
// 41, and extraction hands the sink at most the member's size.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "unpacker/zip_reader.h"

namespace {

constexpr int MEMBERS_MAX = 64;

struct Memory {
    const uint8_t* data;
    size_t size;
};

bool read_at(void* context, uint32_t offset, uint8_t* buffer, uint16_t count) {
    const Memory& memory = *static_cast<const Memory*>(context);
    if (offset > memory.size || count > memory.size - offset) {
        return false;
    }
    std::memcpy(buffer, memory.data + offset, count);
    return true;
}

bool take_piece(void* context, const uint8_t*, uint16_t count) {
    *static_cast<uint32_t*>(context) += count;
    return true;
}

bool is_name_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr);
}

void check_dos_name(const char* name) {
    const void* end = std::memchr(name, 0, unpacker::DOS_NAME_CAPACITY);
    FUZZ_CHECK(end != nullptr);
    const size_t length = size_t(static_cast<const char*>(end) - name);
    FUZZ_CHECK(length >= 1 && length <= 12);
    const char* stop = std::strchr(name, '.');
    const size_t base = stop != nullptr ? size_t(stop - name) : length;
    FUZZ_CHECK(base >= 1 && base <= 8);
    if (stop != nullptr) {
        FUZZ_CHECK(length - base - 1 >= 1 && length - base - 1 <= 3);
        FUZZ_CHECK(std::strchr(stop + 1, '.') == nullptr);
    }
    for (size_t i = 0; i < length; ++i) {
        FUZZ_CHECK(name[i] == '.' || is_name_character(name[i]));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) {
        return 0;
    }
    // The name rule alone, on the first bytes.
    char name[unpacker::DOS_NAME_CAPACITY];
    std::memset(name, 0x5A, sizeof name);
    const uint16_t length = size > 64 ? 64 : uint16_t(size);
    if (unpacker::dos_name_of_member(reinterpret_cast<const char*>(data), length, name)) {
        check_dos_name(name);
    }

    Memory memory{data, size};
    unpacker::ZipArchive archive{};
    const unpacker::ZipStatus opened =
        unpacker::zip_open(archive, unpacker::ArchiveFile{read_at, &memory, uint32_t(size)});
    FUZZ_CHECK(opened <= unpacker::ZIP_READ_FAILED);
    FUZZ_CHECK(unpacker::zip_status_text(opened) != nullptr);
    if (opened != unpacker::ZIP_OK) {
        return 0;
    }
    for (int member = 0; member < MEMBERS_MAX; ++member) {
        unpacker::ZipEntry entry{};
        const unpacker::ZipStatus status = unpacker::zip_next_entry(archive, entry);
        FUZZ_CHECK(status <= unpacker::ZIP_READ_FAILED);
        FUZZ_CHECK(std::memchr(entry.shown_name, 0, unpacker::SHOWN_NAME_CAPACITY) != nullptr);
        if (status != unpacker::ZIP_OK) {
            break;
        }
        check_dos_name(entry.name);
        uint32_t received = 0;
        const unpacker::ExtractOutcome outcome =
            unpacker::zip_extract(archive, entry, unpacker::InflateSink{take_piece, &received});
        FUZZ_CHECK(outcome.status <= unpacker::EXTRACT_WRITE_FAILED);
        FUZZ_CHECK(received <= entry.size);
        FUZZ_CHECK(outcome.bytes_written == received);
        FUZZ_CHECK(unpacker::extract_status_text(outcome) != nullptr);
    }
    return 0;
}
