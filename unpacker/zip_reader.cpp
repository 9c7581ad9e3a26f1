#include "unpacker/zip_reader.h"

#include "dos/characters.h"
#include "unpacker/crc32.h"

namespace unpacker {

namespace {

constexpr uint32_t END_SIGNATURE = 0x06054B50;      // "PK\5\6"
constexpr uint32_t CENTRAL_SIGNATURE = 0x02014B50;  // "PK\1\2"
constexpr uint32_t LOCAL_SIGNATURE = 0x04034B50;    // "PK\3\4"
constexpr uint16_t END_SIZE = 22;
constexpr uint16_t CENTRAL_SIZE = 46;
constexpr uint16_t LOCAL_SIZE = 30;
constexpr uint32_t MAX_COMMENT = 65535;
constexpr uint16_t SCAN_CHUNK = 512;
constexpr uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr uint16_t FLAG_DATA_DESCRIPTOR = 0x0008;
constexpr uint16_t FLAG_STRONG_ENCRYPTION = 0x0040;
constexpr uint16_t METHOD_STORED = 0;
constexpr uint16_t METHOD_DEFLATE = 8;

// Where the end record is looked for, a chunk at a time from the back.
uint8_t g_scan_buffer[SCAN_CHUNK];
// A central or local header with the start of its name.
uint8_t g_header_buffer[CENTRAL_SIZE + SHOWN_NAME_CAPACITY];

uint16_t word_at(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t long_at(const uint8_t* bytes) {
    return static_cast<uint32_t>(word_at(bytes)) |
           (static_cast<uint32_t>(word_at(bytes + 2)) << 16);
}

// True when [offset, offset + count) lies within [start, end).
bool within(uint32_t offset, uint32_t count, uint32_t start, uint32_t end) {
    return offset >= start && offset <= end && count <= end - offset;
}

// The name as a message may show it: printable ASCII, cut at 40 bytes.
void make_shown_name(const uint8_t* name, uint16_t length, char* out) {
    uint16_t shown = length < SHOWN_NAME_CAPACITY - 1 ? length : SHOWN_NAME_CAPACITY - 1;
    for (uint16_t i = 0; i < shown; ++i) {
        out[i] = (name[i] >= 0x20 && name[i] < 0x7F) ? static_cast<char>(name[i]) : '?';
    }
    out[shown] = '\0';
}

ZipStatus check_end_record(ZipArchive& archive, uint32_t offset) {
    uint8_t record[END_SIZE];
    if (!archive.file.read_at(archive.file.context, offset, record, END_SIZE)) {
        return ZIP_READ_FAILED;
    }
    if (long_at(record) != END_SIGNATURE) {
        return ZIP_NO_DIRECTORY;
    }
    uint16_t comment_length = word_at(record + 20);
    if (static_cast<uint32_t>(comment_length) != archive.file.size - offset - END_SIZE) {
        return ZIP_NO_DIRECTORY;  // the signature inside other data, or a cut comment
    }
    uint16_t disk = word_at(record + 4);
    uint16_t directory_disk = word_at(record + 6);
    uint16_t entries_here = word_at(record + 8);
    uint16_t entries = word_at(record + 10);
    uint32_t directory_size = long_at(record + 12);
    uint32_t directory_offset = long_at(record + 16);
    if (entries == 0xFFFF || directory_size == 0xFFFFFFFFu || directory_offset == 0xFFFFFFFFu) {
        return ZIP_ZIP64;
    }
    if (disk != 0 || directory_disk != 0 || entries_here != entries) {
        return ZIP_SEVERAL_DISKS;
    }
    if (!within(directory_offset, directory_size, 0, offset)) {
        return ZIP_BAD_DIRECTORY;
    }
    archive.entry_count = entries;
    archive.directory_offset = directory_offset;
    archive.directory_end = directory_offset + directory_size;
    zip_rewind(archive);
    return ZIP_OK;
}

// ---- One member's headers -----------------------------------------------------

// What zip_next_entry's steps pass on from the central header besides the
// entry's own fields.
struct CentralRecord {
    uint16_t name_length;
    uint32_t header_length;  // the header with its name, extra field and comment
    uint16_t start_disk;
    uint32_t local_offset;
};

// Reads the central header at archive.next_entry into entry and central: it
// must lie within the directory, name, extra field and comment included.
ZipStatus read_central_header(const ZipArchive& archive, ZipEntry& entry, CentralRecord& central) {
    const ArchiveFile& file = archive.file;
    if (!within(archive.next_entry, CENTRAL_SIZE, archive.directory_offset,
                archive.directory_end)) {
        return ZIP_BAD_DIRECTORY;
    }
    const uint8_t* header = g_header_buffer;
    if (!file.read_at(file.context, archive.next_entry, g_header_buffer, CENTRAL_SIZE)) {
        return ZIP_READ_FAILED;
    }
    if (long_at(header) != CENTRAL_SIGNATURE) {
        return ZIP_BAD_DIRECTORY;
    }
    entry.flags = word_at(header + 8);
    entry.method = word_at(header + 10);
    entry.dos_time = word_at(header + 12);
    entry.dos_date = word_at(header + 14);
    entry.crc = long_at(header + 16);
    entry.compressed_size = long_at(header + 20);
    entry.size = long_at(header + 24);
    central.name_length = word_at(header + 28);
    const uint16_t extra_length = word_at(header + 30);
    const uint16_t comment_length = word_at(header + 32);
    central.start_disk = word_at(header + 34);
    central.local_offset = long_at(header + 42);
    central.header_length =
        static_cast<uint32_t>(CENTRAL_SIZE) + central.name_length + extra_length + comment_length;
    if (!within(archive.next_entry, central.header_length, archive.directory_offset,
                archive.directory_end)) {
        return ZIP_BAD_DIRECTORY;
    }
    return ZIP_OK;
}

// Reads the start of the member's name behind its central header into
// entry.shown_name and moves the archive on to the next member: from here
// on, a refusal names the member.
ZipStatus read_member_name(ZipArchive& archive, ZipEntry& entry, const CentralRecord& central) {
    const ArchiveFile& file = archive.file;
    const uint16_t name_read = central.name_length < SHOWN_NAME_CAPACITY - 1
                                   ? central.name_length
                                   : SHOWN_NAME_CAPACITY - 1;
    uint8_t* name = g_header_buffer + CENTRAL_SIZE;
    if (!file.read_at(file.context, archive.next_entry + CENTRAL_SIZE, name, name_read)) {
        return ZIP_READ_FAILED;
    }
    make_shown_name(name, central.name_length, entry.shown_name);
    archive.next_entry += central.header_length;
    ++archive.entries_read;
    return ZIP_OK;
}

// What the unpacker takes of a member, by its central header: a plain 8.3
// name (into entry.name), no encryption, method 0 or 8, one disk, no ZIP64
// sizes, and a stored member's two sizes equal.
ZipStatus check_member_rules(ZipEntry& entry, const CentralRecord& central) {
    const char* name = reinterpret_cast<const char*>(g_header_buffer + CENTRAL_SIZE);
    if (!dos_name_of_member(name, central.name_length, entry.name)) {
        entry.name[0] = '\0';
        return ZIP_BAD_NAME;
    }
    if ((entry.flags & (FLAG_ENCRYPTED | FLAG_STRONG_ENCRYPTION)) != 0) {
        return ZIP_ENCRYPTED;
    }
    if (entry.method != METHOD_STORED && entry.method != METHOD_DEFLATE) {
        return ZIP_UNSUPPORTED;
    }
    if (central.start_disk != 0) {
        return ZIP_SEVERAL_DISKS;
    }
    if (entry.compressed_size == 0xFFFFFFFFu || entry.size == 0xFFFFFFFFu ||
        central.local_offset == 0xFFFFFFFFu) {
        return ZIP_ZIP64;
    }
    if (entry.method == METHOD_STORED && entry.compressed_size != entry.size) {
        return ZIP_BAD_DIRECTORY;
    }
    return ZIP_OK;
}

// The local header must be where the directory says, before the directory,
// and tell the same: method, encryption, name, and (unless a data
// descriptor follows the data) CRC and sizes. Sets entry.data_offset.
ZipStatus check_local_header(const ZipArchive& archive, ZipEntry& entry,
                             const CentralRecord& central) {
    const ArchiveFile& file = archive.file;
    const uint32_t local_offset = central.local_offset;
    if (!within(local_offset, LOCAL_SIZE, 0, archive.directory_offset)) {
        return ZIP_BAD_LOCAL_HEADER;
    }
    uint8_t* header = g_header_buffer;
    if (!file.read_at(file.context, local_offset, header, LOCAL_SIZE)) {
        return ZIP_READ_FAILED;
    }
    const uint16_t local_flags = word_at(header + 6);
    const uint16_t local_name_length = word_at(header + 26);
    const uint16_t local_extra_length = word_at(header + 28);
    if (long_at(header) != LOCAL_SIGNATURE || word_at(header + 8) != entry.method ||
        (local_flags & FLAG_ENCRYPTED) != 0 || local_name_length != central.name_length) {
        return ZIP_BAD_LOCAL_HEADER;
    }
    if (long_at(header + 18) == 0xFFFFFFFFu || long_at(header + 22) == 0xFFFFFFFFu) {
        return ZIP_ZIP64;  // sizes, as a zip tool writes them when packing a stream
    }
    if ((local_flags & FLAG_DATA_DESCRIPTOR) == 0 &&
        (long_at(header + 14) != entry.crc || long_at(header + 18) != entry.compressed_size ||
         long_at(header + 22) != entry.size)) {
        return ZIP_BAD_LOCAL_HEADER;
    }
    const uint32_t data_offset =
        local_offset + LOCAL_SIZE + central.name_length + local_extra_length;
    if (!within(data_offset, entry.compressed_size, 0, archive.directory_offset)) {
        return ZIP_BAD_LOCAL_HEADER;
    }
    // The name is at most 12 bytes here, so the local name fits beside the
    // header.
    uint8_t* local_name = header + LOCAL_SIZE;
    if (!file.read_at(file.context, local_offset + LOCAL_SIZE, local_name, central.name_length)) {
        return ZIP_READ_FAILED;
    }
    for (uint16_t i = 0; i < central.name_length; ++i) {
        if (local_name[i] != static_cast<uint8_t>(entry.shown_name[i])) {
            return ZIP_BAD_LOCAL_HEADER;
        }
    }
    entry.data_offset = data_offset;
    return ZIP_OK;
}

// ---- Extraction -------------------------------------------------------------

// The member data being read, and the sink it is decoded into.
struct MemberStream {
    const ArchiveFile* file;
    uint32_t offset;
    uint32_t remaining;
    bool read_failed;
    InflateSink sink;
    uint32_t crc;
};
MemberStream g_member;

int32_t read_member(void* context, uint8_t* buffer, uint16_t capacity) {
    MemberStream& stream = *static_cast<MemberStream*>(context);
    uint16_t count =
        stream.remaining < capacity ? static_cast<uint16_t>(stream.remaining) : capacity;
    if (count == 0) {
        return 0;
    }
    if (!stream.file->read_at(stream.file->context, stream.offset, buffer, count)) {
        stream.read_failed = true;
        return -1;
    }
    stream.offset += count;
    stream.remaining -= count;
    return count;
}

bool write_member(void* context, const uint8_t* data, uint16_t count) {
    MemberStream& stream = *static_cast<MemberStream*>(context);
    stream.crc = crc32_update(stream.crc, data, count);
    return stream.sink.write(stream.sink.context, data, count);
}

}  // namespace

bool dos_name_of_member(const char* name, uint16_t length, char* out) {
    // '/', '\\', ':', blanks, wildcards, control and 8-bit bytes all fail.
    if (length > DOS_NAME_CAPACITY - 1 ||
        !dos::is_plain_name(name, length, dos::is_unpacker_name_byte)) {
        return false;
    }
    uint16_t base_length = length;
    for (uint16_t i = 0; i < length; ++i) {
        out[i] = dos::fold_upper(name[i]);
        if (name[i] == '.') {
            base_length = i;
        }
    }
    out[length] = '\0';
    return dos::device_name_of(out, base_length) == dos::DeviceName::NONE;
}

ZipStatus zip_open(ZipArchive& archive, ArchiveFile file) {
    archive.file = file;
    archive.entry_count = 0;
    archive.directory_offset = 0;
    archive.directory_end = 0;
    zip_rewind(archive);
    if (file.size < END_SIZE) {
        return ZIP_NO_DIRECTORY;
    }
    uint32_t last_start = file.size - END_SIZE;  // the last place a record can begin
    uint32_t first_start = last_start > MAX_COMMENT ? last_start - MAX_COMMENT : 0;
    // Chunks from the back; each overlaps the next by 3 bytes so that no
    // signature is split between two.
    uint32_t chunk_end = last_start + 4;
    ZipStatus found = ZIP_NO_DIRECTORY;
    for (;;) {
        uint32_t chunk_start =
            chunk_end - first_start > SCAN_CHUNK ? chunk_end - SCAN_CHUNK : first_start;
        uint16_t length = static_cast<uint16_t>(chunk_end - chunk_start);
        if (!file.read_at(file.context, chunk_start, g_scan_buffer, length)) {
            return ZIP_READ_FAILED;
        }
        for (uint16_t i = static_cast<uint16_t>(length - 4) + 1; i-- > 0;) {
            if (long_at(g_scan_buffer + i) != END_SIGNATURE) {
                continue;
            }
            ZipStatus status = check_end_record(archive, chunk_start + i);
            if (status == ZIP_OK || status == ZIP_READ_FAILED) {
                return status;
            }
            // A record that fits the file but not the rules says more than
            // "none found"; keep looking for a better one further back.
            if (found == ZIP_NO_DIRECTORY) {
                found = status;
            }
        }
        if (chunk_start == first_start) {
            return found;
        }
        chunk_end = chunk_start + 3;
    }
}

void zip_rewind(ZipArchive& archive) {
    archive.entries_read = 0;
    archive.next_entry = archive.directory_offset;
}

ZipStatus zip_next_entry(ZipArchive& archive, ZipEntry& entry) {
    entry.name[0] = '\0';
    entry.shown_name[0] = '\0';
    if (archive.entries_read >= archive.entry_count) {
        return ZIP_END;
    }
    CentralRecord central;
    ZipStatus status = read_central_header(archive, entry, central);
    if (status == ZIP_OK) {
        status = read_member_name(archive, entry, central);
    }
    if (status == ZIP_OK) {
        status = check_member_rules(entry, central);
    }
    if (status == ZIP_OK) {
        status = check_local_header(archive, entry, central);
    }
    return status;
}

ExtractOutcome zip_extract(const ZipArchive& archive, const ZipEntry& entry, InflateSink sink) {
    g_member.file = &archive.file;
    g_member.offset = entry.data_offset;
    g_member.remaining = entry.compressed_size;
    g_member.read_failed = false;
    g_member.sink = sink;
    g_member.crc = 0;
    InflateSource source{read_member, &g_member};
    InflateSink checked{write_member, &g_member};
    InflateOutcome decoded = entry.method == METHOD_STORED
                                 ? copy_stored_stream(source, checked, entry.size)
                                 : inflate_stream(source, checked, entry.size);
    ExtractOutcome outcome{EXTRACT_OK, decoded.status, decoded.bytes_written};
    switch (decoded.status) {
    case INFLATE_OK:
        if (decoded.bytes_written != entry.size) {
            outcome.status = EXTRACT_SIZE_ERROR;
        } else if (g_member.crc != entry.crc) {
            outcome.status = EXTRACT_CRC_ERROR;
        }
        break;
    case INFLATE_OUTPUT_TOO_LARGE:
        outcome.status = EXTRACT_SIZE_ERROR;
        break;
    case INFLATE_READ_FAILED:
        outcome.status = EXTRACT_READ_FAILED;
        break;
    case INFLATE_WRITE_FAILED:
        outcome.status = EXTRACT_WRITE_FAILED;
        break;
    default:
        outcome.status = EXTRACT_BAD_DATA;
        break;
    }
    return outcome;
}

const char* zip_status_text(ZipStatus status) {
    switch (status) {
    case ZIP_OK:
        return "no error";
    case ZIP_END:
        return "no more members";
    case ZIP_NO_DIRECTORY:
        return "no archive directory found";
    case ZIP_BAD_DIRECTORY:
        return "archive directory damaged";
    case ZIP_BAD_LOCAL_HEADER:
        return "member header damaged";
    case ZIP_UNSUPPORTED:
        return "unsupported packing method";
    case ZIP_ZIP64:
        return "ZIP64 format";
    case ZIP_SEVERAL_DISKS:
        return "spread over several disks";
    case ZIP_ENCRYPTED:
        return "member is encrypted";
    case ZIP_BAD_NAME:
        return "not a plain DOS file name";
    case ZIP_READ_FAILED:
        return "read error";
    }
    return "unknown error";
}

bool zip_status_is_unsupported(ZipStatus status) {
    return status == ZIP_UNSUPPORTED || status == ZIP_ZIP64 || status == ZIP_SEVERAL_DISKS ||
           status == ZIP_ENCRYPTED;
}

const char* extract_status_text(const ExtractOutcome& outcome) {
    switch (outcome.status) {
    case EXTRACT_OK:
        return "no error";
    case EXTRACT_BAD_DATA:
        return inflate_status_text(outcome.inflate_status);
    case EXTRACT_CRC_ERROR:
        return "CRC error";
    case EXTRACT_SIZE_ERROR:
        return "wrong size";
    case EXTRACT_READ_FAILED:
        return "read error";
    case EXTRACT_WRITE_FAILED:
        return "write failed";
    }
    return "unknown error";
}

}  // namespace unpacker
