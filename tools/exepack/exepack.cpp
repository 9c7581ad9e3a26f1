// exepack DEPACKER.BIN PROGRAM.EXE PACKED.EXE
//
// Writes PROGRAM.EXE packed behind the depacker (or as it is, when packing
// gains nothing) to PACKED.EXE, and says which and how large.
#include "tools/exepack/exe_pack.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

bool read_file(const char* path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.good() || in.eof();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: exepack DEPACKER.BIN PROGRAM.EXE PACKED.EXE\n");
        return 2;
    }
    std::vector<uint8_t> depacker, program;
    if (!read_file(argv[1], depacker) || !read_file(argv[2], program)) {
        std::fprintf(stderr, "exepack: cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    const exepack::PackedExe result = exepack::pack_exe(program, depacker);
    if (!result.error.empty()) {
        std::fprintf(stderr, "exepack: %s: %s\n", argv[2], result.error.c_str());
        return 1;
    }
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(result.file.data()),
              static_cast<std::streamsize>(result.file.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "exepack: cannot write %s\n", argv[3]);
        return 1;
    }
    std::printf("exepack: %s %s, %zu bytes to %zu\n", argv[2],
                result.packed ? "packed" : "left as it is (packing gains nothing)", program.size(),
                result.file.size());
    return 0;
}
