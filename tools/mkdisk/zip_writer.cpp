#include "tools/mkdisk/zip_writer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

#include <libdeflate.h>
#include <zlib.h>
#include <zopfli/zopfli.h>

#include "dos/characters.h"

namespace mkdisk {

namespace {

void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Members larger than this are packed by libdeflate alone: zopfli takes about
// 3 seconds a megabyte, and on files this large its lead is small.
constexpr size_t ZOPFLI_MAX_BYTES = 8u << 20;

// Members up to this size are packed by zopfli a second time without its
// block splitting, which on data whose statistics stay the same throughout
// does better than the splitting (the sample's large overlay: 20 bytes
// less), for about the time of the first run.
constexpr size_t ZOPFLI_UNSPLIT_MAX_BYTES = 1u << 20;
// Members up to this size get 100 iterations instead of 15: a few bytes
// less, in a tenth of a second or so.
constexpr size_t ZOPFLI_LONG_MAX_BYTES = 64u << 10;

enum class BlockSplitting { ON, OFF };

// Raw deflate (no zlib wrapper) by zopfli, the most thorough parse of the
// packers here.
std::vector<uint8_t> zopfli_deflate(const std::vector<uint8_t>& data, int iterations,
                                    BlockSplitting splitting) {
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    options.numiterations = iterations;
    options.blocksplitting = splitting == BlockSplitting::ON;
    unsigned char* packed = nullptr;
    size_t packed_size = 0;
    ZopfliCompress(&options, ZOPFLI_FORMAT_DEFLATE, data.data(), data.size(), &packed,
                   &packed_size);
    if (packed == nullptr && packed_size != 0) {
        throw std::runtime_error("zopfli ran out of memory");
    }
    std::vector<uint8_t> out(packed, packed + packed_size);
    std::free(packed);
    return out;
}

// Raw deflate by libdeflate at its strongest level, 12: near zopfli's size
// in a fraction of its time.
std::vector<uint8_t> libdeflate_deflate(const std::vector<uint8_t>& data) {
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
        libdeflate_alloc_compressor(12), libdeflate_free_compressor);
    if (!compressor) {
        throw std::runtime_error("libdeflate cannot start");
    }
    std::vector<uint8_t> out(libdeflate_deflate_compress_bound(compressor.get(), data.size()));
    size_t size = libdeflate_deflate_compress(compressor.get(), data.data(), data.size(),
                                              out.data(), out.size());
    if (size == 0) {
        throw std::runtime_error("libdeflate deflate failed");
    }
    out.resize(size);
    return out;
}

}  // namespace

std::vector<uint8_t> deflate_smallest(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> best = libdeflate_deflate(data);
    auto consider = [&best](std::vector<uint8_t> other) {
        if (other.size() < best.size()) {
            best.swap(other);
        }
    };
    const int iterations = data.size() <= ZOPFLI_LONG_MAX_BYTES ? 100 : 15;
    if (data.size() <= ZOPFLI_MAX_BYTES) {
        consider(zopfli_deflate(data, iterations, BlockSplitting::ON));
    }
    if (data.size() <= ZOPFLI_UNSPLIT_MAX_BYTES) {
        consider(zopfli_deflate(data, iterations, BlockSplitting::OFF));
    }
    return best;
}

namespace {

// Packs every member's data, several at a time: each is independent, and
// zopfli keeps one processor busy for seconds on a large file.
std::vector<std::vector<uint8_t>> deflate_all(const std::vector<ZipMember>& members) {
    std::vector<std::vector<uint8_t>> packed(members.size());
    std::vector<std::exception_ptr> errors(members.size());
    std::atomic<size_t> next{0};
    auto work = [&]() {
        for (size_t i = next++; i < members.size(); i = next++) {
            try {
                packed[i] = deflate_smallest(members[i].data);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    };
    size_t workers =
        std::min<size_t>(members.size(), std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (size_t i = 1; i < workers; ++i) {
        threads.emplace_back(work);
    }
    work();
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::exception_ptr& error : errors) {
        if (error) {
            std::rethrow_exception(error);
        }
    }
    return packed;
}

constexpr uint16_t VERSION_NEEDED = 20;    // 2.0: deflate
constexpr uint16_t FLAG_MAXIMUM = 0x0002;  // deflated at the strongest level
constexpr uint32_t ATTRIBUTE_ARCHIVE = 0x20;

}  // namespace

void dos_stamp_of(int64_t unix_time, uint16_t& dos_time, uint16_t& dos_date) {
    std::time_t seconds = static_cast<std::time_t>(unix_time);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr || local.tm_year < 80) {
        dos_time = 0;
        dos_date = static_cast<uint16_t>((0 << 9) | (1 << 5) | 1);
        return;
    }
    if (local.tm_year > 80 + 127) {
        local = std::tm{};
        local.tm_year = 80 + 127;
        local.tm_mon = 11;
        local.tm_mday = 31;
        local.tm_hour = 23;
        local.tm_min = 59;
        local.tm_sec = 58;
    }
    dos_time =
        static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    dos_date = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                     local.tm_mday);
}

std::vector<uint8_t> build_zip(const std::vector<uint8_t>& prefix,
                               const std::vector<ZipMember>& members) {
    if (members.size() >= 0xFFFF) {
        throw std::runtime_error("too many files for one archive");
    }
    // Two members of one name, in any case, would be one file on DOS.
    std::set<std::string> names;
    for (const ZipMember& member : members) {
        std::string folded = member.name;
        for (char& c : folded) {
            c = dos::fold_upper(c);
        }
        if (!names.insert(folded).second) {
            throw std::runtime_error(member.name + ": a second member of that name");
        }
    }
    for (const ZipMember& member : members) {
        if (member.data.size() >= 0xFFFFFFFFull || member.name.size() > 0xFFFF) {
            throw std::runtime_error(member.name + ": too large for the archive");
        }
    }
    std::vector<std::vector<uint8_t>> packed_members = deflate_all(members);
    std::vector<uint8_t> out = prefix;
    std::vector<uint8_t> directory;
    for (size_t index = 0; index < members.size(); ++index) {
        const ZipMember& member = members[index];
        uint32_t crc = static_cast<uint32_t>(
            crc32(crc32(0, nullptr, 0), member.data.data(), static_cast<uInt>(member.data.size())));
        const std::vector<uint8_t>& packed = packed_members[index];
        uint16_t method = 8;
        uint16_t flags = FLAG_MAXIMUM;
        const std::vector<uint8_t>* body = &packed;
        if (packed.size() >= member.data.size()) {
            method = 0;
            flags = 0;
            body = &member.data;
        }
        uint64_t offset = out.size();
        if (offset + 30 + member.name.size() + body->size() >= 0xFFFFFFFFull) {
            throw std::runtime_error("the archive would pass 4 GiB");
        }
        auto common = [&](std::vector<uint8_t>& header) {
            put16(header, VERSION_NEEDED);
            put16(header, flags);
            put16(header, method);
            put16(header, member.dos_time);
            put16(header, member.dos_date);
            put32(header, crc);
            put32(header, static_cast<uint32_t>(body->size()));
            put32(header, static_cast<uint32_t>(member.data.size()));
            put16(header, static_cast<uint32_t>(member.name.size()));
            put16(header, 0);  // no extra field
        };
        put32(out, 0x04034B50);
        common(out);
        out.insert(out.end(), member.name.begin(), member.name.end());
        out.insert(out.end(), body->begin(), body->end());

        put32(directory, 0x02014B50);
        put16(directory, VERSION_NEEDED);  // made by: MS-DOS, 2.0
        common(directory);
        put16(directory, 0);  // no comment
        put16(directory, 0);  // disk 0
        put16(directory, 0);  // internal attributes
        put32(directory, ATTRIBUTE_ARCHIVE);
        put32(directory, static_cast<uint32_t>(offset));
        directory.insert(directory.end(), member.name.begin(), member.name.end());
    }
    uint64_t directory_offset = out.size();
    if (directory_offset + directory.size() + 22 >= 0xFFFFFFFFull) {
        throw std::runtime_error("the archive would pass 4 GiB");
    }
    out.insert(out.end(), directory.begin(), directory.end());
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(members.size()));
    put16(out, static_cast<uint32_t>(members.size()));
    put32(out, static_cast<uint32_t>(directory.size()));
    put32(out, static_cast<uint32_t>(directory_offset));
    put16(out, 0);  // no comment
    return out;
}

}  // namespace mkdisk
