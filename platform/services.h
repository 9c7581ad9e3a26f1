// The machine as the kit's programs see it: one function per DOS (INT 21h) or
// BIOS video (INT 10h) service, with the function number beside each name.
//
// Two implementations exist: platform/host (a virtual DOS over Linux files, a
// terminal and processes) and platform/real (the real interrupts, for the
// 16-bit DOS build). Everything above this header is freestanding C++ and
// must not know which one it runs on.
//
// Conventions:
//  - Texts are NUL-terminated byte strings in code page 437.
//  - A service that can fail gives a Result: `error` is 0 on success, or the
//    DOS error number (what DOS leaves in AX with the carry flag set).
//  - Near buffers are ordinary pointers to the program's own static data.
//    Memory that DOS hands out in segments is reached only through the far_*
//    accessors below, never through a pointer.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace services {

// DOS error numbers, as DOS leaves them in AX.
enum Error : uint16_t {
    ERR_NONE = 0,
    ERR_INVALID_FUNCTION = 1,
    ERR_FILE_NOT_FOUND = 2,
    ERR_PATH_NOT_FOUND = 3,
    ERR_TOO_MANY_OPEN_FILES = 4,
    ERR_ACCESS_DENIED = 5,
    ERR_INVALID_HANDLE = 6,
    ERR_MCB_DESTROYED = 7,
    ERR_INSUFFICIENT_MEMORY = 8,
    ERR_INVALID_BLOCK = 9,
    ERR_INVALID_ENVIRONMENT = 10,
    ERR_INVALID_FORMAT = 11,
    ERR_INVALID_ACCESS_CODE = 12,
    ERR_INVALID_DATA = 13,
    ERR_INVALID_DRIVE = 15,
    ERR_CURRENT_DIRECTORY = 16,
    ERR_NOT_SAME_DEVICE = 17,
    ERR_NO_MORE_FILES = 18,
    // DOS's extended error for a disk without room. No service gives it; the
    // kit names a write that fell short by it.
    ERR_DISK_FULL = 39,
    ERR_FILE_EXISTS = 80,
};

// Outcome of a call: the value DOS gives in AX on success, or an error number.
struct Result {
    uint16_t value;
    uint16_t error;
    bool ok() const { return error == ERR_NONE; }
};

// Outcome of a call that gives a 32-bit value (DX:AX).
struct LongResult {
    uint32_t value;
    uint16_t error;
    bool ok() const { return error == ERR_NONE; }
};

// A segment:offset address as DOS stores it in a parameter block or gives it
// from 2Fh. Opaque to the caller: on the real platform the low word is the
// offset and the high word the segment; the host platform keeps a host
// address in it. Only far_pointer_to() makes one from a near object.
struct FarPointer {
    uintptr_t raw;
};

// The far address of an object in the program's own data.
FarPointer far_pointer_to(const void* near_object);

// Attribute bits of a directory entry.
enum Attribute : uint8_t {
    ATTR_READ_ONLY = 0x01,
    ATTR_HIDDEN = 0x02,
    ATTR_SYSTEM = 0x04,
    ATTR_VOLUME = 0x08,
    ATTR_DIRECTORY = 0x10,
    ATTR_ARCHIVE = 0x20,
    ATTR_DEVICE = 0x40,  // what DOS's search gives for a device found by its name
};

// Layout of the find record (the transfer area of 4Eh/4Fh): 43 bytes, of
// which the kit reads the attribute, stamp, size and name.
enum FindRecordOffset : uint8_t {
    FIND_ATTRIBUTE = 21,
    FIND_TIME = 22,
    FIND_DATE = 24,
    FIND_SIZE = 26,
    FIND_NAME = 30,
    FIND_RECORD_SIZE = 43,
};

// Standard handles every program starts with.
enum StandardHandle : uint16_t {
    HANDLE_STDIN = 0,
    HANDLE_STDOUT = 1,
    HANDLE_STDERR = 2,
    HANDLE_STDAUX = 3,
    HANDLE_STDPRN = 4,
};

// The access code in bits 0 to 2; bits 4 to 6 the sharing mode of DOS 3,
// of which the kit uses deny-all alone: no other open of the file succeeds
// while the handle is open.
enum OpenMode : uint8_t {
    OPEN_READ = 0,
    OPEN_WRITE = 1,
    OPEN_READ_WRITE = 2,
    OPEN_READ_WRITE_DENY_ALL = 0x12,
};

enum SeekOrigin : uint8_t { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };

// The parameter block of load-and-execute (4Bh, 00h), 14 bytes on DOS.
struct __attribute__((packed)) ExecBlock {
    uint16_t environment_segment;
    FarPointer tail_address;
    FarPointer fcb1_address;
    FarPointer fcb2_address;
};

// A file's date and time in DOS's packed words.
struct FileStamp {
    uint16_t time;
    uint16_t date;
    uint16_t error;
    bool ok() const { return error == ERR_NONE; }
};

// 02h: write one character to standard output; DOS checks for Ctrl-C here.
void output_char(uint8_t character);

// 08h: wait for one key without echo. An extended key gives 0, then its scan
// code on the next call. Ctrl-C ends the program as DOS's default handler does.
uint8_t read_key_no_echo();

// 0Ah: buffered line input into record (byte 0: maximum including the
// carriage return; byte 1: count typed; then the text ended by a carriage
// return). Echoes as it goes; Ctrl-C ends the program.
void read_line_buffered(uint8_t* record);

// 0Dh: disk reset. DOS writes out every disk buffer it holds and forgets
// them all, so that the next access reads the disk now in the drive. Asked
// for after the user has been told to change disks: a DOS that still held
// the earlier disk's FAT and directory would write them onto the new one.
void reset_disks();

// 0Eh: select the current drive (0 = A). A drive that does not exist leaves
// the current drive as it was.
void select_drive(uint8_t drive);

// 19h: the current drive (0 = A).
uint8_t current_drive();

// 1Ah: make the area the disk transfer area.
void set_transfer_area(FarPointer area);

// 25h for vector 23h: the function DOS calls when Ctrl-C ends the program,
// before it ends it. It may use the file services; when it returns, the
// program ends as DOS's default handler ends it (termination type 1).
void set_ctrl_c_handler(void (*handler)());

// 2Fh: the disk transfer area in force.
FarPointer get_transfer_area();

// 39h: make a directory.
Result make_directory(const char* path);

// 3Ah: remove an empty directory.
Result remove_directory(const char* path);

// 3Bh: change the current directory of the path's drive.
Result change_directory(const char* path);

// 3Ch: create or empty a file (or open a device by name); gives a handle.
Result create_file(const char* path, uint8_t attribute);

// 5Bh: create a file that is not there yet; refused with ERR_FILE_EXISTS
// when anything has the name, which is never emptied.
Result create_new_file(const char* path, uint8_t attribute);

// 3Dh: open a file or device; gives a handle.
Result open_file(const char* path, OpenMode mode);

// 3Eh: close a handle.
Result close_handle(uint16_t handle);

// 3Fh: read into a near buffer; gives the count read, 0 at the end.
Result read_handle(uint16_t handle, void* buffer, uint16_t count);

// 3Fh: read into segment:offset.
Result read_handle_far(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count);

// 40h: write from a near buffer; gives the count written.
Result write_handle(uint16_t handle, const void* buffer, uint16_t count);

// 40h: write from segment:offset.
Result write_handle_far(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count);

// 41h: delete a file.
Result delete_file(const char* path);

// 42h: move a handle's file pointer; gives the new position.
LongResult seek_handle(uint16_t handle, int32_t distance, SeekOrigin origin);

// 45h: duplicate a handle; gives the new handle.
Result duplicate_handle(uint16_t handle);

// 46h: make target refer to what handle refers to (target is closed first).
Result force_duplicate_handle(uint16_t handle, uint16_t target);

// 47h: the current directory of a drive (0 = default, 1 = A) into a 64-byte
// buffer, without drive or leading backslash; empty for the root.
Result current_directory(uint8_t drive, char* buffer64);

// 48h: allocate paragraphs; gives the segment. On error 8, `value` holds the
// size of the largest free block in paragraphs.
Result allocate_memory(uint16_t paragraphs);

// 49h: free a block.
Result free_memory(uint16_t segment);

// 4Ah: resize a block. On error 8, `value` holds the largest size possible.
Result resize_memory(uint16_t segment, uint16_t paragraphs);

// 4Bh, 00h: load and execute a program and wait for it to end.
Result load_and_execute(const char* path, const ExecBlock* block);

// 4Ch: end the program with an exit code.
[[noreturn]] void terminate(uint8_t exit_code);

// 4Dh: the last child's return code (low byte) and termination type (high
// byte: 0 normal, 1 Ctrl-C, 2 critical error, 3 stayed resident).
uint16_t last_child_result();

// 4Eh: find the first entry matching pattern and attribute; the record lands
// in the transfer area.
Result find_first_entry(const char* pattern, uint8_t attribute);

// 4Fh: the next match of the search in the transfer area.
Result find_next_entry();

// 56h: rename a file.
Result rename_file(const char* old_path, const char* new_path);

// 5Ah: create a new file, of a name DOS makes up, in the directory that path
// names (a path that ends in a backslash, a drive and a colon, or the empty
// text for the current directory). DOS writes the name (up to 12 characters
// and a NUL) behind the path, so the buffer needs 13 bytes to spare. Gives a
// handle.
Result create_temporary_file(char* path, uint8_t attribute);

// 57h, 00h: a file's date and time.
FileStamp get_file_stamp(uint16_t handle);

// 57h, 01h: set a file's date and time.
Result set_file_stamp(uint16_t handle, uint16_t time, uint16_t date);

// The program segment prefix (in a .COM: the code segment).
uint16_t program_segment();

// The paragraph where the program's stack area starts; the program's memory
// block needs to reach STACK_PARAGRAPHS above it (the 1.5 KiB stack area).
uint16_t stack_segment();
constexpr uint16_t STACK_PARAGRAPHS = 96;

// Bytes and words of memory outside the program's data: the environment
// block, the program segment prefix, blocks from allocate_memory.
uint8_t far_read_byte(uint16_t segment, uint16_t offset);
uint16_t far_read_word(uint16_t segment, uint16_t offset);
void far_write_byte(uint16_t segment, uint16_t offset, uint8_t value);
// Copies count bytes from segment:offset into a near buffer (a span that
// leaves conventional memory gives zeros).
void far_read_bytes(uint16_t segment, uint16_t offset, void* destination, uint16_t count);

}  // namespace services

namespace bios {

struct VideoMode {
    uint8_t mode;
    uint8_t columns;
    uint8_t page;
};

// INT 10h, 00h: set the video mode; clears the screen and homes the cursor.
void set_video_mode(uint8_t mode);

// INT 10h, 02h: place the cursor (0-based row and column).
void set_cursor(uint8_t page, uint8_t row, uint8_t column);

// INT 10h, 03h: the cursor's row (high byte) and column (low byte).
uint16_t get_cursor(uint8_t page);

// INT 10h, 08h: the character (low byte) and attribute (high byte) at the
// cursor.
uint16_t read_char_attribute(uint8_t page);

// INT 10h, 09h: write a character with an attribute at the cursor, count
// times, without moving the cursor.
void write_char_attribute(uint8_t character, uint8_t page, uint8_t attribute, uint16_t count);

// INT 10h, 0Eh: teletype output: carriage return, line feed, backspace and
// bell act; other characters are written and the cursor advances, wrapping
// at column 80 and scrolling at row 25.
void teletype(uint8_t character, uint8_t page);

// INT 10h, 0Fh: the current video mode, columns and page.
VideoMode get_video_mode();

}  // namespace bios

// The program's entry point, called by the platform after start-up. Each
// program of the kit defines it. Returning ends the program with code 0.
void program_main();
