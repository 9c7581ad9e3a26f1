// Packs file sets as mkdisk does and prints each archive's size beside the
// same archive with every member packed by zopfli at 15 iterations (the
// goal: within 0.5 % of it), by libdeflate at level 12, and beside `zip -9`
// of the same files; and the time the packing took.
//
//   bench_pack LABEL=DIRECTORY...
//
// One line per set: "PACK<TAB>label<TAB>files<TAB>bytes<TAB>ours<TAB>zopfli
// <TAB>libdeflate<TAB>zip9<TAB>seconds" (zip9 is 0 when zip is missing).
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <libdeflate.h>
#include <zopfli/zopfli.h>

#include "tools/mkdisk/zip_writer.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t zopfli_size(const Bytes& data) {
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    options.numiterations = 15;
    unsigned char* out = nullptr;
    size_t size = 0;
    ZopfliCompress(&options, ZOPFLI_FORMAT_DEFLATE, data.data(), data.size(), &out, &size);
    std::free(out);
    return size;
}

size_t libdeflate_size(const Bytes& data) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(12);
    Bytes out(libdeflate_deflate_compress_bound(compressor, data.size()));
    size_t size =
        libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size());
    libdeflate_free_compressor(compressor);
    return size;
}

// The archive's size with each member's data packed by a peer: the archive
// mkdisk writes, less its own packed data, plus the peer's (or the member
// stored, as mkdisk does where packing does not pay).
size_t peer_archive(size_t ours, const std::vector<mkdisk::ZipMember>& members,
                    const std::vector<size_t>& our_packed, size_t (*peer)(const Bytes&)) {
    std::vector<size_t> packed(members.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < members.size(); ++i) {
        threads.emplace_back([&, i]() { packed[i] = peer(members[i].data); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    size_t size = ours;
    for (size_t i = 0; i < members.size(); ++i) {
        size = size - our_packed[i] + std::min(packed[i], members[i].data.size());
    }
    return size;
}

}  // namespace

int main(int argc, char** argv) {
    for (int arg = 1; arg < argc; ++arg) {
        std::string argument = argv[arg];
        size_t equals = argument.find('=');
        if (equals == std::string::npos) {
            std::fprintf(stderr, "usage: bench_pack LABEL=DIRECTORY...\n");
            return 2;
        }
        std::string label = argument.substr(0, equals);
        fs::path directory = argument.substr(equals + 1);
        std::vector<fs::path> paths;
        for (const fs::directory_entry& item : fs::directory_iterator(directory)) {
            if (item.is_regular_file()) {
                paths.push_back(item.path());
            }
        }
        std::sort(paths.begin(), paths.end());
        std::vector<mkdisk::ZipMember> members;
        size_t bytes = 0;
        for (const fs::path& path : paths) {
            mkdisk::ZipMember member;
            member.name = path.filename().string();
            member.data = read_bytes(path);
            bytes += member.data.size();
            members.push_back(std::move(member));
        }
        auto start = std::chrono::steady_clock::now();
        Bytes ours = mkdisk::build_zip({}, members);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Each member's packed size in our archive, from its local header.
        std::vector<size_t> our_packed;
        size_t at = 0;
        for (size_t i = 0; i < members.size(); ++i) {
            size_t compressed = size_t(ours[at + 18]) | size_t(ours[at + 19]) << 8 |
                                size_t(ours[at + 20]) << 16 | size_t(ours[at + 21]) << 24;
            our_packed.push_back(compressed);
            at += 30 + members[i].name.size() + compressed;
        }
        size_t zopfli = peer_archive(ours.size(), members, our_packed, zopfli_size);
        size_t libdeflate = peer_archive(ours.size(), members, our_packed, libdeflate_size);
        fs::path zip_path =
            fs::temp_directory_path() / ("bench_pack_" + std::to_string(getpid()) + ".zip");
        fs::remove(zip_path);
        std::string command = "cd '" + directory.string() + "' && zip -9 -q -X '" +
                              zip_path.string() + "' * >/dev/null 2>&1";
        int status = std::system(command.c_str());
        size_t zip9 = status == 0 && fs::exists(zip_path) ? fs::file_size(zip_path) : 0;
        fs::remove(zip_path);
        std::printf("PACK\t%s\t%zu\t%zu\t%zu\t%zu\t%zu\t%zu\t%.2f\n", label.c_str(), members.size(),
                    bytes, ours.size(), zopfli, libdeflate, zip9, seconds);
        std::fflush(stdout);
    }
    return 0;
}
