// Packs a 20 MiB mixed payload (text, code, records and noise) as mkdisk
// does and times the decoding of its deflate streams from memory to memory
// by our decoder, libdeflate and zlib, then the unpacking of the archive into
// files by our decoder, by `unzip` and by GRADE1.COM through dosrun. The
// contenders alternate run by run; medians are printed.
//
//   bench_unpack [DOSRUN UNPACK.COM]
//
// Without dosrun the program's unpack time is left out.
#include <sys/wait.h>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/mkdisk/zip_writer.h"
#include "unpacker/zip_reader.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr size_t PAYLOAD_BYTES = 20u << 20;
constexpr int ROUNDS = 7;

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
double seconds_of(Work work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// ---- Decoding from memory to memory -----------------------------------------

struct MemoryStream {
    const Bytes* packed;
    size_t at;
    uint8_t* out;
};

int32_t read_memory(void* context, uint8_t* buffer, uint16_t capacity) {
    MemoryStream& stream = *static_cast<MemoryStream*>(context);
    size_t count = std::min<size_t>(capacity, stream.packed->size() - stream.at);
    std::memcpy(buffer, stream.packed->data() + stream.at, count);
    stream.at += count;
    return static_cast<int32_t>(count);
}

bool write_memory(void* context, const uint8_t* data, uint16_t count) {
    MemoryStream& stream = *static_cast<MemoryStream*>(context);
    std::memcpy(stream.out, data, count);
    stream.out += count;
    return true;
}

bool ours_decode(const Bytes& packed, Bytes& out) {
    MemoryStream stream{&packed, 0, out.data()};
    unpacker::InflateOutcome outcome = unpacker::inflate_stream(
        {read_memory, &stream}, {write_memory, &stream}, static_cast<uint32_t>(out.size()));
    return outcome.status == unpacker::INFLATE_OK && outcome.bytes_written == out.size();
}

bool libdeflate_decode(libdeflate_decompressor* decompressor, const Bytes& packed, Bytes& out) {
    size_t actual = 0;
    return libdeflate_deflate_decompress(decompressor, packed.data(), packed.size(), out.data(),
                                         out.size(), &actual) == LIBDEFLATE_SUCCESS &&
           actual == out.size();
}

bool zlib_decode(const Bytes& packed, Bytes& out) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) {
        return false;
    }
    stream.next_in = const_cast<Bytef*>(packed.data());
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int status = inflate(&stream, Z_FINISH);
    bool ok = status == Z_STREAM_END && stream.total_out == out.size();
    inflateEnd(&stream);
    return ok;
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
    unpacker::ZipArchive archive;
    unpacker::ZipEntry entry;
    bool ok = unpacker::zip_open(archive,
                                 {read_host, &in, static_cast<uint32_t>(fs::file_size(program))}) ==
              unpacker::ZIP_OK;
    while (ok && unpacker::zip_next_entry(archive, entry) == unpacker::ZIP_OK) {
        std::FILE* out = std::fopen((into / entry.name).c_str(), "wb");
        ok = out != nullptr && unpacker::zip_extract(archive, entry, {write_host, out}).status ==
                                   unpacker::EXTRACT_OK;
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

    // The archive as mkdisk writes it, and its members' deflate streams
    // (noise is stored, not deflated, and stays out of the decoding).
    Bytes prefix = unpacker.empty() ? Bytes{} : read_bytes(unpacker);
    auto pack_start = std::chrono::steady_clock::now();
    Bytes program = mkdisk::build_zip(prefix, members);
    double pack_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - pack_start).count();
    std::vector<Bytes> streams;
    std::vector<const mkdisk::ZipMember*> deflated;
    size_t at = prefix.size();
    for (const mkdisk::ZipMember& member : members) {
        auto field = [&](size_t offset, int bytes) {
            size_t value = 0;
            for (int i = bytes - 1; i >= 0; --i) {
                value = value << 8 | program[at + offset + i];
            }
            return value;
        };
        size_t method = field(8, 2);
        size_t compressed = field(18, 4);
        size_t data = at + 30 + field(26, 2);
        if (method == 8) {
            streams.emplace_back(program.begin() + data, program.begin() + data + compressed);
            deflated.push_back(&member);
        }
        at = data + compressed;
    }
    size_t packed_bytes = 0;
    size_t decoded_bytes = 0;
    for (size_t i = 0; i < streams.size(); ++i) {
        packed_bytes += streams[i].size();
        decoded_bytes += deflated[i]->data.size();
    }
    std::printf("payload              %10zu bytes in %zu files (text, code, records, noise)\n",
                PAYLOAD_BYTES, members.size());
    std::printf("packed by mkdisk in  %10.2f s  (%zu bytes with the unpacker)\n", pack_seconds,
                program.size());
    std::printf("deflate streams      %10zu bytes of %zu members, %zu bytes decoded\n",
                packed_bytes, streams.size(), decoded_bytes);

    // Decoding from memory to memory, the three decoders in turn.
    std::vector<Bytes> outputs(streams.size());
    for (size_t i = 0; i < streams.size(); ++i) {
        outputs[i].assign(deflated[i]->data.size(), 0);
    }
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    const char* names[] = {"our decoder", "libdeflate", "zlib"};
    std::vector<double> decode_times[3];
    for (int round = 0; round < ROUNDS; ++round) {
        for (int which = 0; which < 3; ++which) {
            decode_times[which].push_back(seconds_of([&]() {
                for (size_t i = 0; i < streams.size(); ++i) {
                    bool ok = which == 0   ? ours_decode(streams[i], outputs[i])
                              : which == 1 ? libdeflate_decode(decompressor, streams[i], outputs[i])
                                           : zlib_decode(streams[i], outputs[i]);
                    if (!ok || (round == 0 && outputs[i] != deflated[i]->data)) {
                        std::fprintf(stderr, "bench_unpack: %s failed on %s\n", names[which],
                                     deflated[i]->name.c_str());
                        std::exit(1);
                    }
                }
            }));
        }
    }
    libdeflate_free_decompressor(decompressor);
    double decode_median[3];
    std::printf("decoding from memory, %d alternating runs (median, min, max in s; MB/s):\n",
                ROUNDS);
    for (int which = 0; which < 3; ++which) {
        decode_median[which] = median(decode_times[which]);
        std::printf("  %-18s %7.4f %7.4f %7.4f %7.0f\n", names[which], decode_median[which],
                    *std::min_element(decode_times[which].begin(), decode_times[which].end()),
                    *std::max_element(decode_times[which].begin(), decode_times[which].end()),
                    decoded_bytes / decode_median[which] / 1e6);
    }
    std::printf("DECODE\t%zu\t%.4f\t%.4f\t%.4f\n", decoded_bytes, decode_median[0],
                decode_median[1], decode_median[2]);

    // Unpacking the archive into files.
    fs::path program_path = dir / "disk" / "GRADE1.COM";
    write_bytes(program_path, program);
    fs::permissions(program_path, fs::perms(0755));
    std::printf("  as GRADE1.COM      %10zu bytes  (the unpacker is %zu of them)\n", program.size(),
                prefix.size());

    fs::path out = dir / "out";
    auto fresh = [&]() {
        fs::remove_all(out);
        fs::create_directories(out);
    };
    auto check_out = [&](const char* who) {
        for (const mkdisk::ZipMember& member : members) {
            if (read_bytes(out / member.name) != member.data) {
                std::fprintf(stderr, "bench_unpack: %s differs after %s\n", member.name.c_str(),
                             who);
                std::exit(1);
            }
        }
    };
    bool with_dosrun = !dosrun.empty() && fs::exists(dosrun);
    std::vector<double> unzip_times, core_times, program_times;
    for (int round = 0; round < ROUNDS; ++round) {
        fresh();
        unzip_times.push_back(seconds_of([&]() {
            if (run("unzip -q -o " + program_path.string() + " -d " + out.string()) != 0) {
                std::fprintf(stderr, "bench_unpack: unzip failed\n");
                std::exit(1);
            }
        }));
        fresh();
        core_times.push_back(seconds_of([&]() {
            if (!unpack_in_process(program_path, out)) {
                std::fprintf(stderr, "bench_unpack: the decoder failed\n");
                std::exit(1);
            }
        }));
        if (round == 0) {
            check_out("our decoder");
        }
        if (with_dosrun) {
            fresh();
            program_times.push_back(seconds_of([&]() {
                std::string command = dosrun + " --drive A=" + (dir / "disk").string() +
                                      " --drive C=" + out.string() +
                                      " -- A:GRADE1 'C:\\' >/dev/null";
                if (run(command) != 0) {
                    std::fprintf(stderr, "bench_unpack: GRADE1.COM failed\n");
                    std::exit(1);
                }
            }));
            if (round == 0) {
                check_out("GRADE1.COM");
            }
        }
    }
    double unzip_seconds = median(unzip_times);
    double core_seconds = median(core_times);
    std::printf("unpacking into files, %d alternating runs (median s):\n", ROUNDS);
    std::printf("unzip                %10.3f s\n", unzip_seconds);
    std::printf("our decoder          %10.3f s  (%.2f times unzip; in process, host files)\n",
                core_seconds, core_seconds / unzip_seconds);
    if (with_dosrun) {
        double program_seconds = median(program_times);
        std::printf("our GRADE1.COM       %10.3f s  (%.2f times unzip; through dosrun)\n",
                    program_seconds, program_seconds / unzip_seconds);
    } else {
        std::printf("our GRADE1.COM       (not run: dosrun is not built)\n");
    }
    fs::remove_all(dir);
    return 0;
}
