// The transfer area (1Ah, 2Fh) and find first and next (4Eh, 4Fh).
//
// 4Eh takes a snapshot of the matching entries; the find record keeps only a
// search number and a position in it, so deleting or creating files during a
// walk never disturbs it. The record's first 21 bytes are DOS's own:
//   0      the drive (1 = A)
//   1-11   the pattern in its 11-byte form
//   12     the search attribute
//   13-16  the search number (little-endian)
//   17-20  the position of the next match (little-endian)
#include "platform/host/find.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <deque>
#include <sys/stat.h>
#include <vector>

#include "platform/host/dos_attributes.h"
#include "platform/host/dos_paths.h"
#include "platform/host/dos_time.h"
#include "platform/host/far_memory.h"
#include "platform/services.h"

namespace host {
namespace {

// Searches a program has begun and not yet walked to the end are kept this
// many at a time; an older one ends as if it had found everything.
constexpr size_t SEARCHES_KEPT = 32;

constexpr size_t RECORD_DRIVE = 0;
constexpr size_t RECORD_PATTERN = 1;
constexpr size_t RECORD_ATTRIBUTE = 12;
constexpr size_t RECORD_SEARCH = 13;
constexpr size_t RECORD_POSITION = 17;
constexpr size_t RECORD_NAME_BYTES = 13;

struct Found {
    DosName name;
    uint8_t attribute;
    PackedStamp stamp;
    uint32_t size;
};

struct Search {
    uint32_t number;
    std::vector<Found> matches;
};

// The transfer area in force: a host address on this platform.
services::FarPointer g_transfer_area{0};
// The searches of this program, oldest first.
std::deque<Search> g_searches;
// The number the next search gets; never 0, so that a zeroed record names none.
uint32_t g_next_search = 1;

void put_word(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void put_long(uint8_t* at, uint32_t value) {
    put_word(at, uint16_t(value));
    put_word(at + 2, uint16_t(value >> 16));
}

uint32_t get_long(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

uint8_t* transfer_area() {
    return reinterpret_cast<uint8_t*>(g_transfer_area.raw);
}

void write_record(uint8_t* record, const Found& found, uint32_t search, uint32_t next) {
    put_long(record + RECORD_SEARCH, search);
    put_long(record + RECORD_POSITION, next);
    record[services::FIND_ATTRIBUTE] = found.attribute;
    put_word(record + services::FIND_TIME, found.stamp.time);
    put_word(record + services::FIND_DATE, found.stamp.date);
    put_long(record + services::FIND_SIZE, found.size);
    const std::string name = dos_name_text(found.name);  // at most 12 characters
    memset(record + services::FIND_NAME, 0, RECORD_NAME_BYTES);
    memcpy(record + services::FIND_NAME, name.data(), std::min(name.size(), RECORD_NAME_BYTES - 1));
}

// DOS's rule: ordinary files always; hidden, system and directory entries
// only when the search attribute has each of their bits. Read-only and
// archive do not matter.
bool attribute_admits(uint8_t search, uint8_t attribute) {
    const uint8_t special =
        services::ATTR_HIDDEN | services::ATTR_SYSTEM | services::ATTR_DIRECTORY;
    return (attribute & special & ~search) == 0;
}

Found found_for(const DosName& name, const HostTarget& target) {
    const struct stat& status = target.status;
    Found found{name, dos_attributes(target), pack_dos_stamp(status.st_mtime), 0};
    if (!S_ISDIR(status.st_mode)) {
        found.size = status.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(status.st_size);
    }
    return found;
}

std::vector<Found> matches_of(const DosPath& path, uint8_t search) {
    std::vector<Found> matches;
    if (path.device != Device::NONE) {
        DosName name;
        parse_dos_component(device_name(path.device), Wildcards::REFUSED, name);
        matches.push_back(Found{name, services::ATTR_DEVICE, pack_dos_stamp(time(nullptr)), 0});
        return matches;
    }
    // No volume labels here: a search for labels alone finds nothing.
    if (search == services::ATTR_VOLUME) {
        return matches;
    }
    // The entries "." and ".." belong to subdirectories, not to the root.
    if (!path.directory.empty() && (search & services::ATTR_DIRECTORY) != 0) {
        const std::pair<DosName, const char*> dots[] = {{dot_name(), "."}, {dot_dot_name(), ".."}};
        for (const auto& [name, host_name] : dots) {
            HostTarget target{path.place, host_name, {}};
            if (dos_name_matches(path.name, name) &&
                fstatat(path.place.fd(), host_name, &target.status, 0) == 0) {
                Found found = found_for(name, target);
                if (attribute_admits(search, found.attribute)) {
                    matches.push_back(found);
                }
            }
        }
    }
    // A name without wildcards matches the one entry its resolution found,
    // if any: the directory need not be read, however many entries it has.
    if (!dos_name_has_wildcards(path.name)) {
        if (path.exists) {
            Found found = found_for(path.name, path.target);
            if (attribute_admits(search, found.attribute)) {
                matches.push_back(found);
            }
        }
        return matches;
    }
    std::vector<HostEntry> entries;
    list_host_directory(path.place, entries);
    for (const HostEntry& entry : entries) {
        if (!dos_name_matches(path.name, entry.name)) {
            continue;
        }
        Found found = found_for(entry.name, entry.target);
        if (attribute_admits(search, found.attribute)) {
            matches.push_back(found);
        }
    }
    return matches;
}

}  // namespace

void find_start() {
    g_searches.clear();
    g_transfer_area.raw = reinterpret_cast<uintptr_t>(far_span(PSP_SEGMENT, PSP_TAIL, 128));
}

}  // namespace host

namespace services {

void set_transfer_area(FarPointer area) {
    host::g_transfer_area = area;
}

FarPointer get_transfer_area() {
    return host::g_transfer_area;
}

Result find_first_entry(const char* pattern, uint8_t attribute) {
    const host::DosPath path = host::resolve_path(pattern, host::Wildcards::ALLOWED);
    if (path.error != 0) {
        return Result{0, ERR_PATH_NOT_FOUND};
    }
    // Nothing matching in a directory that exists is "no more files", as
    // DOS 3 and later report it; an empty name matches nothing.
    if (!path.has_name) {
        return Result{0, ERR_NO_MORE_FILES};
    }
    std::vector<host::Found> matches = host::matches_of(path, attribute);
    uint8_t* record = host::transfer_area();
    if (matches.empty() || record == nullptr) {
        return Result{0, ERR_NO_MORE_FILES};
    }
    const uint32_t number = host::g_next_search++;
    if (host::g_next_search == 0) {
        host::g_next_search = 1;
    }
    record[host::RECORD_DRIVE] = uint8_t(path.drive + 1);
    memcpy(record + host::RECORD_PATTERN, path.name.data(), path.name.size());
    record[host::RECORD_ATTRIBUTE] = attribute;
    host::write_record(record, matches[0], number, 1);
    if (matches.size() > 1) {
        if (host::g_searches.size() == host::SEARCHES_KEPT) {
            host::g_searches.pop_front();
        }
        host::g_searches.push_back(host::Search{number, std::move(matches)});
    }
    return Result{0, ERR_NONE};
}

Result find_next_entry() {
    uint8_t* record = host::transfer_area();
    if (record == nullptr) {
        return Result{0, ERR_NO_MORE_FILES};
    }
    const uint32_t number = host::get_long(record + host::RECORD_SEARCH);
    const uint32_t position = host::get_long(record + host::RECORD_POSITION);
    for (auto search = host::g_searches.begin(); search != host::g_searches.end(); ++search) {
        if (search->number != number) {
            continue;
        }
        if (position >= search->matches.size()) {
            break;
        }
        host::write_record(record, search->matches[position], number, position + 1);
        if (position + 1 == search->matches.size()) {
            host::g_searches.erase(search);  // walked to the end
        }
        return Result{0, ERR_NONE};
    }
    return Result{0, ERR_NO_MORE_FILES};
}

}  // namespace services
