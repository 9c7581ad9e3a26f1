// The unpacker's checks of names: the destination its argument gives, and
// the members' names, each a plain 8.3 name and none of them twice, all
// before anything is written.
#include "dos/characters.h"
#include "dos/command_line.h"
#include "unpacker/unpacker_program.h"

namespace unpacker {

char g_destination[PATH_CAPACITY];

namespace {

// The unpacker's name bytes, and the full stop and backslash of a path.
bool is_path_character(char c) {
    return dos::is_unpacker_name_byte(static_cast<uint8_t>(c)) || c == '.' || c == '\\';
}

// A drive and a colon, or a path that ends in a backslash (with or without
// a drive). Wildcards and other characters DOS does not allow are refused.
bool valid_destination(const char* text, uint16_t length) {
    if (length == 2 && dos::is_letter(text[0]) && text[1] == ':') {
        return true;
    }
    if (length == 0 || text[length - 1] != '\\') {
        return false;
    }
    for (uint16_t i = 0; i < length; ++i) {
        if (i == 1 && text[1] == ':' && dos::is_letter(text[0])) {
            continue;
        }
        if (!is_path_character(text[i])) {
            return false;
        }
    }
    return true;
}

// Members whose names were seen, by a hash of the name: a bit that is
// clear proves a name new; a bit that is set is checked against the
// members before it. Archives of more than unpacker::MEMBERS_MAX members are
// refused, which keeps the check quick whatever the names. A quarter as
// many bits as members at most: the segment has little room to spare, and
// archives whose names come in order, as mkdisk writes them, never walk at
// all.
constexpr uint16_t NAME_BITS = 1024;
uint8_t g_names_seen[NAME_BITS / 8];
ZipArchive g_earlier;
ZipEntry g_earlier_entry;
// The name of the member before, and whether every name so far sorted after
// the one before it, as mkdisk writes them: a name that sorts after all the
// earlier ones is none of them, so such an archive needs no walk at all,
// however many members share a bit.
char g_previous_name[DOS_NAME_CAPACITY];
bool g_names_ascending = true;

// True when a sorts after b, byte by byte (a prefix before the longer text).
bool sorts_after(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const uint8_t left = static_cast<uint8_t>(*a);
        const uint8_t right = static_cast<uint8_t>(*b);
        if (left != right) {
            return left > right;
        }
        if (left == 0) {
            return false;
        }
    }
}

uint16_t name_hash(const char* name) {
    uint16_t hash = 5381;
    for (; *name != '\0'; ++name) {
        hash = static_cast<uint16_t>(hash * 33 + static_cast<uint8_t>(*name));
    }
    return static_cast<uint16_t>(hash % NAME_BITS);
}

// Sets taken when a member before the one just read (the index-th) has its
// name. Names are compared in DOS's upper-case form, so that two that differ
// only in case, which would land in one file, count as one. Gives the status
// of the walk over the earlier members: a read that fails there fails the
// run as any other.
ZipStatus check_name_taken(uint16_t index, bool& taken) {
    taken = false;
    const uint16_t hash = name_hash(g_entry.name);
    const uint8_t bit = static_cast<uint8_t>(1u << (hash % 8));
    const bool bit_was_clear = (g_names_seen[hash / 8] & bit) == 0;
    g_names_seen[hash / 8] |= bit;
    g_names_ascending =
        g_names_ascending && (index == 0 || sorts_after(g_entry.name, g_previous_name));
    dos::copy_text(g_entry.name, g_previous_name, sizeof g_previous_name);
    if (bit_was_clear || g_names_ascending) {
        return ZIP_OK;
    }
    g_earlier = g_archive;
    zip_rewind(g_earlier);
    for (uint16_t i = 0; i < index; ++i) {
        const ZipStatus status = zip_next_entry(g_earlier, g_earlier_entry);
        if (status != ZIP_OK) {
            return status;
        }
        if (dos::equal_text(g_earlier_entry.name, g_entry.name)) {
            taken = true;
            return ZIP_OK;
        }
    }
    return ZIP_OK;
}

}  // namespace

// The first argument of the command tail: the whole command line is read
// into g_destination (a 127-byte tail always fits), then its first word
// moved to the front.
void read_destination() {
    // A NUL in the tail is kept, and refused as no character of a path.
    const uint16_t length = dos::read_command_line(g_destination, PATH_CAPACITY);
    uint16_t i = 0;
    while (i < length && (g_destination[i] == ' ' || g_destination[i] == '\t')) {
        ++i;
    }
    uint16_t kept = 0;
    while (i < length && g_destination[i] != ' ' && g_destination[i] != '\t') {
        g_destination[kept++] = g_destination[i++];  // never ahead of i
    }
    g_destination[kept] = '\0';
    if (kept != 0 && !valid_destination(g_destination, kept)) {
        line_start();
        line_put("Bad destination: ");
        line_put(g_destination);
        line_put("  (give a drive such as B: or a directory ending in \\)");
        line_end();
        fail(EXIT_BAD_ARGUMENT);
    }
}

void check_directory() {
    static_assert(MEMBERS_MAX == 4096, "the message names the figure");
    if (g_archive.entry_count > MEMBERS_MAX) {
        line_start();
        line_put("  ");
        line_put(program_name());
        line_put(": unsupported archive (more than 4096 members)");
        line_end();
        services::close_handle(g_archive_handle);
        fail(EXIT_DAMAGED);
    }
    for (uint8_t& byte : g_names_seen) {
        byte = 0;
    }
    g_names_ascending = true;
    for (uint16_t index = 0;; ++index) {
        ZipStatus status = zip_next_entry(g_archive, g_entry);
        if (status == ZIP_END) {
            break;
        }
        if (status == ZIP_OK && dos::equal_text(g_entry.name, WORK_DIRECTORY_NAME)) {
            // Its own unpacking works in a directory of that name.
            status = ZIP_BAD_NAME;
        }
        bool duplicate = false;
        if (status == ZIP_OK) {
            status = check_name_taken(index, duplicate);
        }
        if (status != ZIP_OK) {
            walk_failed(status);
        }
        if (!duplicate) {
            continue;
        }
        line_start();
        line_put("  ");
        line_put(g_entry.shown_name);
        line_put(": refused (a second member of that name)");
        line_end();
        services::close_handle(g_archive_handle);
        fail(EXIT_REFUSED_NAME);
    }
    zip_rewind(g_archive);
}

}  // namespace unpacker
