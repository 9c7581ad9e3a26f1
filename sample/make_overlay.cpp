// Writes the sample's large overlay stand-in: deterministic bytes that look
// roughly like code and data (so that deflate has work to do), large enough
// for the unpacker to show its counting figure.
//
//   make_overlay FILE SIZE
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_overlay FILE SIZE\n");
        return 2;
    }
    long size = std::strtol(argv[2], nullptr, 10);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || size <= 0) {
        std::fprintf(stderr, "make_overlay: cannot write %s\n", argv[1]);
        return 1;
    }
    const std::string header = "FBOV\x02\x00TALLYMARK overlay 2 (stand-in)";
    std::fwrite(header.data(), 1, header.size(), out);
    const uint8_t opcodes[] = {0x8B, 0x46, 0xFE, 0x50, 0xE8, 0x89, 0x5E, 0xC3,
                               0x55, 0x8B, 0xEC, 0x83, 0xC4, 0x02, 0x26, 0xC4};
    uint32_t state = 19910901;
    for (long i = static_cast<long>(header.size()); i < size; ++i) {
        state = state * 1103515245u + 12345u;
        uint32_t r = state >> 16;
        // Mostly a small alphabet, now and then any byte.
        uint8_t byte = (r & 7) == 0 ? static_cast<uint8_t>(r >> 3) : opcodes[(r >> 3) & 15];
        std::fputc(byte, out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
