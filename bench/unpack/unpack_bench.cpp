// Packs and unpacks a 20 MiB mixed payload (text and binary) and prints our
// archive's size against `zip -9` and our unpack time against `unzip` of the
// same self-extracting program.
//
//   bench_unpack [DOSRUN UNPACK.COM]
//
// Without dosrun the program's unpack time is left out; the decoder's own
// time (in this process, writing host files) is printed in any case.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/mkdisk/zip_writer.h"
#include "unpacker/zip_reader.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr size_t PAYLOAD_BYTES = 20u << 20;
constexpr int ROUNDS = 3;

uint32_t next(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Prose-like text with a vocabulary of a few hundred words.
Bytes text(size_t size, uint32_t seed) {
    std::vector<std::string> words;
    uint32_t state = seed;
    for (int i = 0; i < 400; ++i) {
        std::string word;
        int length = 2 + static_cast<int>(next(state) % 9);
        for (int j = 0; j < length; ++j) {
            word.push_back(static_cast<char>('a' + next(state) % 26));
        }
        words.push_back(word);
    }
    Bytes out;
    while (out.size() < size) {
        // Zipf-like: low indexes much more often.
        uint32_t r = next(state) % 400;
        const std::string& word = words[(r * r) / 400];
        out.insert(out.end(), word.begin(), word.end());
        if (next(state) % 12 == 0) {
            out.push_back('.');
        }
        out.push_back(next(state) % 14 == 0 ? '\r' : ' ');
        if (out.back() == '\r') {
            out.push_back('\n');
        }
    }
    out.resize(size);
    return out;
}

// Code-like bytes: a small alphabet of common opcodes with now and then any byte.
Bytes code(size_t size, uint32_t seed) {
    const uint8_t opcodes[] = {0x8B, 0x46, 0xFE, 0x50, 0xE8, 0x89, 0x5E, 0xC3,
                               0x55, 0x8B, 0xEC, 0x83, 0xC4, 0x02, 0x26, 0xC4};
    uint32_t state = seed;
    Bytes out(size);
    for (uint8_t& byte : out) {
        uint32_t r = next(state);
        byte = (r & 7) == 0 ? static_cast<uint8_t>(r >> 8) : opcodes[(r >> 4) & 15];
    }
    return out;
}

// Fixed-length records with blank padding, as a database file holds them.
Bytes records(size_t size, uint32_t seed) {
    uint32_t state = seed;
    Bytes out;
    while (out.size() < size) {
        char record[64];
        std::snprintf(record, sizeof record, " %06u%-20s%-12s%5.1f%c", next(state) % 1000000,
                      next(state) % 2 ? "ADAMS" : "BAKER", next(state) % 3 ? "ANNA" : "BEN",
                      (next(state) % 1000) / 10.0, next(state) % 2 ? 'T' : 'F');
        out.insert(out.end(), record, record + std::strlen(record));
    }
    out.resize(size);
    return out;
}

Bytes noise(size_t size, uint32_t seed) {
    uint32_t state = seed;
    Bytes out(size);
    for (uint8_t& byte : out) {
        byte = static_cast<uint8_t>(next(state));
    }
    return out;
}

std::vector<mkdisk::ZipMember> payload() {
    struct Piece {
        const char* name;
        Bytes (*make)(size_t, uint32_t);
        size_t size;
    };
    const Piece pieces[] = {
        {"MT.DOC", text, 4u << 20},       {"README.TXT", text, 2u << 20},
        {"MT.EXE", code, 4u << 20},       {"MT1.OVL", code, 2u << 20},
        {"NAMES.DBF", records, 3u << 20}, {"GRADE.DBF", records, 2u << 20},
        {"MTFONT.BIN", noise, 1u << 20},  {"PICTURES.BIN", noise, 2u << 20},
    };
    std::vector<mkdisk::ZipMember> members;
    size_t total = 0;
    uint32_t seed = 20240601;
    for (const Piece& piece : pieces) {
        mkdisk::ZipMember member;
        member.name = piece.name;
        member.data = piece.make(piece.size, seed += 7919);
        member.dos_date = (12 << 9) | (6 << 5) | 1;
        total += member.data.size();
        members.push_back(std::move(member));
    }
    if (total != PAYLOAD_BYTES) {
        std::fprintf(stderr, "bench_unpack: payload is %zu bytes\n", total);
        std::exit(1);
    }
    return members;
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int run(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

template <typename Work>
double best_seconds(Work work) {
    double best = 1e9;
    for (int i = 0; i < ROUNDS; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(end - start).count());
    }
    return best;
}

// ---- The decoder in this process, over a host file --------------------------

struct HostFile {
    std::FILE* file;
};

bool read_host(void* context, uint32_t offset, uint8_t* buffer, uint16_t count) {
    std::FILE* file = static_cast<HostFile*>(context)->file;
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fread(buffer, 1, count, file) == count;
}

bool write_host(void* context, const uint8_t* data, uint16_t count) {
    return std::fwrite(data, 1, count, static_cast<std::FILE*>(context)) == count;
}

bool unpack_in_process(const fs::path& program, const fs::path& into) {
    HostFile in{std::fopen(program.c_str(), "rb")};
    if (in.file == nullptr) {
        return false;
    }
    unpack::ZipArchive archive;
    unpack::ZipEntry entry;
    bool ok = unpack::zip_open(archive,
                               {read_host, &in, static_cast<uint32_t>(fs::file_size(program))}) ==
              unpack::ZIP_OK;
    while (ok && unpack::zip_next_entry(archive, entry) == unpack::ZIP_OK) {
        std::FILE* out = std::fopen((into / entry.name).c_str(), "wb");
        ok = out != nullptr &&
             unpack::zip_extract(archive, entry, {write_host, out}).status == unpack::EXTRACT_OK;
        if (out != nullptr) {
            ok = std::fclose(out) == 0 && ok;
        }
    }
    std::fclose(in.file);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dosrun = argc >= 3 ? argv[1] : "";
    std::string unpacker = argc >= 3 ? argv[2] : "";
    fs::path dir = fs::temp_directory_path() / ("bench_unpack_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "payload");
    fs::create_directories(dir / "disk");

    std::vector<mkdisk::ZipMember> members = payload();
    for (const mkdisk::ZipMember& member : members) {
        write_bytes(dir / "payload" / member.name, member.data);
    }

    // Pack: our archive alone, and as a self-extracting program.
    Bytes prefix = unpacker.empty() ? Bytes{} : read_bytes(unpacker);
    auto pack_start = std::chrono::steady_clock::now();
    Bytes ours = mkdisk::build_zip({}, members);
    double pack_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - pack_start).count();
    Bytes program = mkdisk::build_zip(prefix, members);
    fs::path program_path = dir / "disk" / "GRADE1.COM";
    write_bytes(program_path, program);
    fs::permissions(program_path, fs::perms(0755));

    std::string zip_path = (dir / "theirs.zip").string();
    if (run("cd " + (dir / "payload").string() + " && zip -9 -q " + zip_path + " *") != 0) {
        std::fprintf(stderr, "bench_unpack: zip -9 failed (is zip installed?)\n");
        return 1;
    }
    uintmax_t theirs = fs::file_size(zip_path);

    std::printf("payload              %10zu bytes in %zu files (text, code, records, noise)\n",
                PAYLOAD_BYTES, members.size());
    std::printf("zip -9 archive       %10ju bytes\n", theirs);
    std::printf("our archive          %10zu bytes  (%+.2f%% against zip -9; packed in %.2f s)\n",
                ours.size(), 100.0 * (double(ours.size()) - double(theirs)) / double(theirs),
                pack_seconds);
    std::printf("  as GRADE1.COM      %10zu bytes  (the unpacker is %zu of them)\n", program.size(),
                prefix.size());

    fs::path out = dir / "out";
    auto fresh = [&]() {
        fs::remove_all(out);
        fs::create_directories(out);
    };
    double unzip_seconds = best_seconds([&]() {
        fresh();
        if (run("unzip -q -o " + program_path.string() + " -d " + out.string()) != 0) {
            std::fprintf(stderr, "bench_unpack: unzip failed\n");
            std::exit(1);
        }
    });
    std::printf("unzip                %10.3f s\n", unzip_seconds);

    double core_seconds = best_seconds([&]() {
        fresh();
        if (!unpack_in_process(program_path, out)) {
            std::fprintf(stderr, "bench_unpack: the decoder failed\n");
            std::exit(1);
        }
    });
    std::printf("our decoder          %10.3f s  (%.2f times unzip; in process, host files)\n",
                core_seconds, core_seconds / unzip_seconds);
    for (const mkdisk::ZipMember& member : members) {
        if (read_bytes(out / member.name) != member.data) {
            std::fprintf(stderr, "bench_unpack: %s differs\n", member.name.c_str());
            return 1;
        }
    }

    if (!dosrun.empty() && fs::exists(dosrun)) {
        double program_seconds = best_seconds([&]() {
            fresh();
            std::string command = dosrun + " --drive A=" + (dir / "disk").string() +
                                  " --drive C=" + out.string() + " -- A:GRADE1 'C:\\' >/dev/null";
            if (run(command) != 0) {
                std::fprintf(stderr, "bench_unpack: GRADE1.COM failed\n");
                std::exit(1);
            }
        });
        std::printf("our GRADE1.COM       %10.3f s  (%.2f times unzip; through dosrun)\n",
                    program_seconds, program_seconds / unzip_seconds);
        for (const mkdisk::ZipMember& member : members) {
            if (read_bytes(out / member.name) != member.data) {
                std::fprintf(stderr, "bench_unpack: %s differs after GRADE1.COM\n",
                             member.name.c_str());
                return 1;
            }
        }
    } else {
        std::printf("our GRADE1.COM       (not run: dosrun is not built)\n");
    }
    fs::remove_all(dir);
    return 0;
}
