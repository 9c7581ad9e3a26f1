// PLATCHK FILE: walks the services of platform/services.h that a DOS machine
// can answer without a person, and writes one line per result to FILE, made
// its standard output by force-duplicating the handle. Run on real DOS and
// on the virtual DOS, the two outputs must be the same text
// (tests/dos/platform_check.expected).
//
// Started with the argument "CHILD", it only ends with exit code 42, for the
// load-and-execute check.
#include "dos/command_line.h"
#include "platform/services.h"

namespace {

// Shared by put, put_number and end_line: text gathers here and leaves in one write per line. The
// first two stop at 94 of the 96 bytes, which keeps room for the carriage return and line feed
// that end_line adds without a check of its own.
char line[96];
uint16_t line_length;

uint8_t block[16];
char directory[64];
uint8_t find_area[services::FIND_RECORD_SIZE];
uint8_t child_tail[16];
uint8_t fcb[dos::FCB_SIZE];
services::ExecBlock exec_block;
char program_path[80];
// Starts as a directory prefix and comes back with DOS's made-up name appended, so it needs 13
// bytes beyond the prefix: 8 + 13 = 21 of the 32.
char temporary[32];

// Text that does not fit is cut off silently.
void put(const char* text) {
    while (*text != 0 && line_length < sizeof line - 2) {
        line[line_length++] = *text++;
    }
}

// The digits come out lowest first and are copied in reverse. The do loop lets 0 print as "0"; the
// largest 32-bit value has ten digits, so 11 bytes are enough.
void put_number(uint32_t value) {
    char digits[11];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count != 0 && line_length < sizeof line - 2) {
        line[line_length++] = digits[--count];
    }
}

// Writes to standard output, which is FILE only after program_main has forced the handle over.
// Resetting the length is what starts the next line.
void end_line() {
    line[line_length++] = '\r';
    line[line_length++] = '\n';
    services::write_handle(services::HANDLE_STDOUT, line, line_length);
    line_length = 0;
}

void report(const char* name, uint32_t value) {
    put(name);
    put(" ");
    put_number(value);
    end_line();
}

// The program's own path, after the environment's entries.
void find_program_path() {
    // The word at 2Ch of the program segment is the segment of the environment.
    const uint16_t environment = services::far_read_word(services::program_segment(), 0x2C);
    uint16_t offset = 0;
    // Each entry ends in a zero and an empty entry ends the list. With "A=1" and "B=2", the zeros
    // are at 3 and 7, the loop stops at 8, and adding 3 passes the empty entry and the count word
    // to reach the path at 11.
    while (services::far_read_byte(environment, offset) != 0) {
        while (services::far_read_byte(environment, offset) != 0) {
            ++offset;
        }
        ++offset;
    }
    offset += 3;  // the empty entry and the count word
    uint16_t length = 0;
    while (length + 1u < sizeof program_path) {
        const uint8_t byte =
            services::far_read_byte(environment, static_cast<uint16_t>(offset + length));
        if (byte == 0) {
            break;
        }
        program_path[length++] = static_cast<char>(byte);
    }
    program_path[length] = 0;
}

// The steps depend on each other: PCHK.TMP is written, renamed to PCHK2.TMP and read back,
// PCHK3.TMP is made from DOS memory, and the search counts both before they are deleted.
void check_files() {
    static const char data[] = "0123456789";
    services::Result created = services::create_file("PCHK.TMP", 0);
    report("create", created.ok());
    const uint16_t handle = created.value;
    report("write", services::write_handle(handle, data, 10).value);
    report("stamp set", services::set_file_stamp(handle, 0x6000, 0x2A21).ok());
    report("close", services::close_handle(handle).ok());
    // The handle is already closed, so here the error code is the result wanted.
    report("close again", services::close_handle(handle).error);

    services::Result opened = services::open_file("PCHK.TMP", services::OPEN_READ);
    report("open", opened.ok());
    // Seeking gives the new position: 10 at the end of the ten bytes, then 3. The read of 8 from
    // there gets only the 7 bytes left, the first being '3' (51), and the read after it gets 0.
    report("seek end", services::seek_handle(opened.value, 0, services::SEEK_FROM_END).value);
    report("seek start", services::seek_handle(opened.value, 3, services::SEEK_FROM_START).value);
    char buffer[8];
    services::Result read = services::read_handle(opened.value, buffer, 8);
    report("read", read.value);
    report("read byte", static_cast<uint8_t>(buffer[0]));
    report("read at end", services::read_handle(opened.value, buffer, 8).value);
    services::close_handle(opened.value);

    // A missing file and a missing directory have different DOS error codes, hence both cases.
    report("open missing", services::open_file("NOSUCH.TMP", services::OPEN_READ).error);
    report("open no path", services::open_file("NODIR\\NOSUCH.TMP", services::OPEN_READ).error);
    report("rename", services::rename_file("PCHK.TMP", "PCHK2.TMP").ok());

    // Far reads and writes through a block of DOS's memory.
    services::Result allocated = services::allocate_memory(1);
    report("allocate", allocated.ok());
    for (uint16_t i = 0; i < 16; ++i) {
        services::far_write_byte(allocated.value, i, static_cast<uint8_t>('a' + i));
    }
    // The low byte comes first: 'a' (61h) and 'b' (62h) read as 6261h, or 25185.
    report("far word", services::far_read_word(allocated.value, 0));
    opened = services::open_file("PCHK2.TMP", services::OPEN_READ);
    // Puts "0123" at offsets 2 to 5. Offset 2 must then hold '0' (48), while offset 6 still holds
    // 'g' (103), showing that the read stopped at its count.
    report("far read", services::read_handle_far(opened.value, allocated.value, 2, 4).value);
    services::close_handle(opened.value);
    report("far byte", services::far_read_byte(allocated.value, 2));
    report("far byte after", services::far_read_byte(allocated.value, 6));
    created = services::create_file("PCHK3.TMP", 0);
    report("far write", services::write_handle_far(created.value, allocated.value, 0, 8).value);
    services::close_handle(created.value);
    report("free", services::free_memory(allocated.value).ok());
    report("allocate too much", services::allocate_memory(0xFFFF).error);

    opened = services::open_file("PCHK3.TMP", services::OPEN_READ);
    services::read_handle(opened.value, block, 8);
    services::close_handle(opened.value);
    put("far written ");
    // The file holds no terminator and put needs one. The eight bytes are "ab0123gh".
    block[8] = 0;
    put(reinterpret_cast<const char*>(block));
    end_line();

    // Find first and next in an area of our own, and the area given back.
    const services::FarPointer before = services::get_transfer_area();
    services::set_transfer_area(services::far_pointer_to(find_area));
    report("transfer area",
           services::get_transfer_area().raw == services::far_pointer_to(find_area).raw);
    uint32_t found = 0;
    uint32_t sizes = 0;
    for (services::Result r = services::find_first_entry("PCHK?.TMP", 0); r.ok();
         r = services::find_next_entry()) {
        ++found;
        // Adds only the low byte of each size, which is enough for files this small: 10 + 8 = 18.
        sizes += find_area[services::FIND_SIZE];
    }
    report("found", found);
    report("found bytes", sizes);
    report("find missing", services::find_first_entry("NOSUCH.*", 0).error);
    services::set_transfer_area(before);

    report("delete", services::delete_file("PCHK2.TMP").ok());
    report("delete again", services::delete_file("PCHK2.TMP").error);
    services::delete_file("PCHK3.TMP");
}

// Must start in the root directory: PCHKDIR is made relative to the starting directory, but
// reached again from the root after the change to "\".
void check_directories() {
    report("mkdir", services::make_directory("PCHKDIR").ok());
    report("mkdir again", services::make_directory("PCHKDIR").error);
    report("chdir", services::change_directory("PCHKDIR").ok());
    services::current_directory(0, directory);
    put("directory ");
    put(directory);
    end_line();
    report("chdir missing", services::change_directory("NOSUCH").error);
    services::change_directory("\\");
    services::current_directory(0, directory);
    // DOS gives the root as an empty path, so the brackets make the empty result visible.
    put("directory root [");
    put(directory);
    put("]");
    end_line();
    // A file of a name DOS makes up; a directory that holds it stays.
    const char prefix[] = "PCHKDIR\\";
    for (uint16_t i = 0; i < sizeof prefix; ++i) {
        temporary[i] = prefix[i];
    }
    const services::Result made = services::create_temporary_file(temporary, 0);
    report("temporary", made.ok());
    uint16_t name_length = 0;
    // Counts from index 8, just after the backslash. Only the length is reported, because the name
    // itself differs from run to run.
    while (temporary[sizeof prefix - 1 + name_length] != 0) {
        ++name_length;
    }
    report("temporary name", name_length);
    report("temporary write", services::write_handle(made.value, "x", 1).value);
    services::close_handle(made.value);
    report("rmdir not empty", services::remove_directory("PCHKDIR").error);
    report("temporary delete", services::delete_file(temporary).ok());
    report("rmdir", services::remove_directory("PCHKDIR").ok());
    report("rmdir again", services::remove_directory("PCHKDIR").error);
    report("current drive", services::current_drive());
    services::select_drive(24);  // Y: is mounted on neither machine: nothing changes
    report("drive after bad select", services::current_drive());
}

void check_handles() {
    services::Result duplicate = services::duplicate_handle(services::HANDLE_STDOUT);
    report("duplicate", duplicate.ok());
    // The duplicate shares standard output's file position, so this text lands in order between
    // the reports. 23 is 21 characters plus the line end.
    services::write_handle(duplicate.value, "through the duplicate\r\n", 23);
    services::close_handle(duplicate.value);
    report("duplicate bad", services::duplicate_handle(99).error);
}

// Runs this same program again with the tail " CHILD", which program_main answers by ending with
// code 42.
void check_child() {
    find_program_path();
    // The count leaves out the closing carriage return, though the loop copies it as the seventh
    // byte.
    child_tail[0] = 6;
    const char text[] = " CHILD\r";
    for (int i = 0; i < 7; ++i) {
        child_tail[1 + i] = static_cast<uint8_t>(text[i]);
    }
    // An empty FCB: drive 0, eleven blanks for the name and extension, zeros after.
    for (int i = 0; i < dos::FCB_SIZE; ++i) {
        fcb[i] = (i >= 1 && i <= 11) ? ' ' : 0;
    }
    // Zero gives the child a copy of this program's environment.
    exec_block.environment_segment = 0;
    exec_block.tail_address = services::far_pointer_to(child_tail);
    exec_block.fcb1_address = services::far_pointer_to(fcb);
    exec_block.fcb2_address = services::far_pointer_to(fcb);
    report("exec", services::load_and_execute(program_path, &exec_block).ok());
    report("child result", services::last_child_result());
    report("exec missing", services::load_and_execute("NOSUCH.COM", &exec_block).error);
    // The stack and the data came back: a static written before is intact.
    report("after exec", static_cast<uint8_t>(child_tail[2]));
}

}  // namespace

void program_main() {
    const uint16_t psp = services::program_segment();
    // Tested before any file is created, so the child never touches the parent's output file.
    if (services::far_read_byte(psp, 0x80) == 6 && services::far_read_byte(psp, 0x82) == 'C') {
        services::terminate(42);
    }
    char output_name[16];
    uint16_t length = 0;
    const uint8_t count = services::far_read_byte(psp, 0x80);
    // Drops blanks and the carriage return, and keeps at most 15 characters so that the closing
    // zero fits.
    for (uint16_t i = 1; i <= count && length + 1u < sizeof output_name; ++i) {
        const uint8_t c = services::far_read_byte(psp, static_cast<uint16_t>(0x80 + i));
        if (c != ' ' && c != '\r') {
            output_name[length++] = static_cast<char>(c);
        }
    }
    output_name[length] = 0;
    const services::Result output = services::create_file(output_name, 0);
    if (!output.ok() ||
        !services::force_duplicate_handle(output.value, services::HANDLE_STDOUT).ok()) {
        services::terminate(1);
    }
    // Standard output now refers to the file by itself, so closing the first handle does not end
    // the output.
    services::close_handle(output.value);

    // A .COM owns all memory: keep what the program uses, as the run time
    // does, so that blocks can be had from DOS and a child can be loaded.
    services::resize_memory(psp, static_cast<uint16_t>(services::stack_segment() + 96 - psp));

    check_files();
    check_directories();
    check_handles();
    check_child();
    services::output_char('o');
    services::output_char('k');
    services::output_char('\r');
    services::output_char('\n');
}
