// Reader of a ZIP archive that holds plain DOS files: the end record, the
// central directory, each member's local header, and the member data through
// the inflater with its CRC and size checked.
//
// The archive may follow other bytes in its file (the unpacker's own code);
// its offsets count from the start of that file. Only what DOS can take is
// accepted: methods 0 (stored) and 8 (deflate), no encryption, no ZIP64, and
// member names that are plain 8.3 names.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dos/names.h"
#include "unpacker/inflate.h"

namespace unpacker {

// The file that holds the archive: gives true when exactly count bytes at
// offset were read.
struct ArchiveFile {
    bool (*read_at)(void* context, uint32_t offset, uint8_t* buffer, uint16_t count);
    void* context;
    uint32_t size;
};

enum ZipStatus : uint8_t {
    ZIP_OK = 0,
    ZIP_END,               // no more members
    ZIP_NO_DIRECTORY,      // no end record: not an archive, or cut short
    ZIP_BAD_DIRECTORY,     // the central directory is damaged or cut short
    ZIP_BAD_LOCAL_HEADER,  // a member's local header is missing or disagrees
    ZIP_UNSUPPORTED,       // a packing method other than 0 and 8
    ZIP_ZIP64,             // ZIP64 fields (sizes, offsets or counts too large for ZIP)
    ZIP_SEVERAL_DISKS,     // an archive spread over several disks
    ZIP_ENCRYPTED,         // a member is encrypted
    ZIP_BAD_NAME,          // a member name that is not a plain 8.3 name
    ZIP_READ_FAILED,       // the file could not be read
};

constexpr uint16_t DOS_NAME_CAPACITY = dos::NAME_TEXT_SIZE;  // "NAME.EXT" and its NUL
constexpr uint16_t SHOWN_NAME_CAPACITY = 41;                 // a refused name as messages show it
// The most members the unpacker takes in one archive; the disk mastering
// tool refuses a set of more.
constexpr uint16_t MEMBERS_MAX = 4096;

struct ZipArchive {
    ArchiveFile file;
    uint16_t entry_count;
    uint16_t entries_read;
    uint32_t directory_offset;
    uint32_t directory_end;
    uint32_t next_entry;  // file offset of the next central directory header
};

struct ZipEntry {
    char name[DOS_NAME_CAPACITY];          // the upper-case 8.3 name to write
    char shown_name[SHOWN_NAME_CAPACITY];  // the name as stored, printable, cut at 40
    uint16_t method;
    uint16_t flags;
    uint16_t dos_time;
    uint16_t dos_date;
    uint32_t crc;
    uint32_t compressed_size;
    uint32_t size;
    uint32_t data_offset;  // file offset of the member's data
};

// Finds the end record within the last 64 KiB and 22 bytes of the file and
// positions the archive at its first member.
ZipStatus zip_open(ZipArchive& archive, ArchiveFile file);

// Goes back to the first member.
void zip_rewind(ZipArchive& archive);

// Reads the next member's central and local headers into entry. Gives ZIP_END
// after the last one. On ZIP_BAD_NAME, entry.shown_name tells which.
ZipStatus zip_next_entry(ZipArchive& archive, ZipEntry& entry);

// The upper-case DOS form of a member name of length bytes into out (13
// bytes), or false when the name is not a plain 8.3 name: a base of 1 to 8
// and an optional extension of 1 to 3 of the unpacker's name bytes
// (dos::is_unpacker_name_byte), no path, no drive, not "." or "..",
// and not a device name such as CON or PRN.
bool dos_name_of_member(const char* name, uint16_t length, char* out);

enum ExtractStatus : uint8_t {
    EXTRACT_OK = 0,
    EXTRACT_BAD_DATA,  // the deflate data is damaged: see inflate_status
    EXTRACT_CRC_ERROR,
    EXTRACT_SIZE_ERROR,  // fewer or more bytes than the directory says
    EXTRACT_READ_FAILED,
    EXTRACT_WRITE_FAILED,  // the sink refused a piece
};

struct ExtractOutcome {
    ExtractStatus status;
    InflateStatus inflate_status;
    uint32_t bytes_written;
};

// Decodes entry's data into sink and checks its size and CRC. The sink sees
// at most entry.size bytes; on any status but EXTRACT_OK what it received
// must be thrown away.
ExtractOutcome zip_extract(const ZipArchive& archive, const ZipEntry& entry, InflateSink sink);

const char* zip_status_text(ZipStatus status);

// True for the statuses of an archive that is whole but uses what this
// reader does not take (a packing method, ZIP64, several disks, encryption).
bool zip_status_is_unsupported(ZipStatus status);
const char* extract_status_text(const ExtractOutcome& outcome);

}  // namespace unpacker
