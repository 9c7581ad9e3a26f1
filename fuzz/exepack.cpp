// The .EXE packer on any file, behind a stand-in depacker: it gives an error
// or a program, never an exception. A refused file comes with its reason and
// no bytes; a program left as it is comes back unchanged; a packed one is
// smaller and its header loads exactly the file it heads.
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/exepack/exe_pack.h"

namespace {

uint32_t word_at(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The depacker's words are filled in by the packer; its code is not run.
    const std::vector<uint8_t> depacker(64, 0x90);
    const std::span<const uint8_t> exe(data, size);
    const exepack::PackedExe result = exepack::pack_exe(exe, depacker);
    if (!result.error.empty()) {
        FUZZ_CHECK(result.file.empty() && !result.packed);
        return 0;
    }
    if (!result.packed) {
        FUZZ_CHECK(result.file.size() == size &&
                   std::equal(result.file.begin(), result.file.end(), data));
        return 0;
    }
    const std::vector<uint8_t>& file = result.file;
    FUZZ_CHECK(file.size() < size && file.size() > 32 + depacker.size());
    const uint32_t last = word_at(file, 2), pages = word_at(file, 4);
    FUZZ_CHECK(last < 512 && pages != 0);
    FUZZ_CHECK((last == 0 ? pages * 512 : (pages - 1) * 512 + last) == file.size());
    FUZZ_CHECK(word_at(file, 20) == 0);
    FUZZ_CHECK(word_at(file, 32 + exepack::DEPACKER_MOVE_WORDS) * 2 == file.size() - 32);
    return 0;
}
