// The self-extracting unpacker: this program's own file is the program
// followed by a ZIP archive, whose members it writes into the directory that
// its argument names.
//
//   GRADE1              into the current directory
//   GRADE1 B:           into drive B's current directory
//   GRADE1 C:\GRADES\   into C:\GRADES (any path that ends in a backslash)
//
// It lists every member and checks names and headers before it writes
// anything (unpacker_names.cpp); then it unpacks each member with its CRC
// and size checked and its stored date and time set, through its own work
// directory (unpacker_work_files.cpp). A run that fails or is stopped by
// Ctrl-C removes what it made, one line says why, and the program ends with
// one of the exit codes of unpacker_program.h.
#include "dos/command_line.h"
#include "dos/environment.h"
#include "unpacker/unpacker_program.h"

namespace unpacker {

char g_program_path[PATH_CAPACITY];
uint16_t g_archive_handle;
ZipArchive g_archive;
ZipEntry g_entry;
char g_member_path[PATH_CAPACITY + DOS_NAME_CAPACITY];

namespace {

// Members at least this large show a figure that counts up while they unpack.
constexpr uint32_t PROGRESS_THRESHOLD = 65536;

bool g_output_short;      // the disk took fewer bytes than it was given
uint16_t g_output_error;  // DOS error of a failed write
uint32_t g_output_written;
int16_t g_shown_percent;  // the figure on the screen, -1 when none is shown

// The program's own full path, which DOS puts after the environment's last
// entry, its empty entry and a word holding 1.
bool find_program_path() {
    const uint16_t environment =
        services::far_read_word(services::program_segment(), dos::PSP_ENVIRONMENT);
    return dos::read_program_path(environment, g_program_path, PATH_CAPACITY);
}

bool write_output(void*, const uint8_t* data, uint16_t count) {
    services::Result written = services::write_handle(g_output_handle, data, count);
    if (!written.ok()) {
        g_output_error = written.error;
        return false;
    }
    if (written.value != count) {
        g_output_short = true;
        return false;
    }
    g_output_written += count;
    if (g_shown_percent >= 0) {
        uint32_t percent = g_entry.size >= 0x01000000u
                               ? (g_output_written >> 8) * 100 / (g_entry.size >> 8)
                               : g_output_written * 100 / g_entry.size;
        if (static_cast<int16_t>(percent) != g_shown_percent) {
            g_shown_percent = static_cast<int16_t>(percent);
            show_member_line(g_shown_percent);
        }
    }
    return true;
}

void unpack_member() {
    g_member_path[0] = '\0';
    dos::append_text(g_destination, g_member_path, sizeof g_member_path);
    dos::append_text(g_entry.name, g_member_path, sizeof g_member_path);

    g_shown_percent = g_entry.size >= PROGRESS_THRESHOLD ? 0 : -1;
    show_member_line(g_shown_percent);

    services::Result created = make_member_file();
    if (!created.ok()) {
        line_start();
        line_end();
        remove_own_files();
        line_start();
        line_put("  ");
        line_put(g_entry.name);
        line_put(": cannot create ");
        line_put(g_member_path);  // the name the user knows it by
        line_put(" (");
        line_put(dos_error_reason(created.error));
        line_put(")");
        line_end();
        services::close_handle(g_archive_handle);
        fail(EXIT_WRITE_FAILED);
    }
    g_output_short = false;
    g_output_error = 0;
    g_output_written = 0;

    ExtractOutcome outcome = zip_extract(g_archive, g_entry, {write_output, nullptr});
    if (outcome.status == EXTRACT_READ_FAILED) {
        member_failed("cannot read the archive", "read error", EXIT_READ_FAILED);
    }
    if (outcome.status == EXTRACT_WRITE_FAILED) {
        member_failed("write failed",
                      g_output_short ? "disk full" : dos_error_reason(g_output_error),
                      EXIT_WRITE_FAILED);
    }
    if (outcome.status != EXTRACT_OK) {
        member_failed("damaged archive", extract_status_text(outcome), EXIT_DAMAGED);
    }
    if (!services::set_file_stamp(g_output_handle, g_entry.dos_time, g_entry.dos_date).ok()) {
        member_failed("write failed", "cannot set the date", EXIT_WRITE_FAILED);
    }
    g_output_open = false;
    services::Result closed = services::close_handle(g_output_handle);
    if (!closed.ok()) {
        member_failed("write failed", dos_error_reason(closed.error), EXIT_WRITE_FAILED);
    }
    give_member_its_name();
    line_start();
    line_end();
}

// This program's own file, opened, with the read-ahead started and the
// archive's directory found.
void open_archive() {
    if (!find_program_path()) {
        line_start();
        line_put("Cannot find this program's own file");
        line_end();
        fail(EXIT_NO_ARCHIVE);
    }
    services::Result opened = services::open_file(g_program_path, services::OPEN_READ);
    services::LongResult size{0, 1};
    if (opened.ok()) {
        g_archive_handle = opened.value;
        size = services::seek_handle(g_archive_handle, 0, services::SEEK_FROM_END);
    }
    if (!opened.ok() || !size.ok()) {
        line_start();
        line_put("Cannot open ");
        line_put(g_program_path);
        line_put(" (");
        line_put(dos_error_reason(opened.ok() ? size.error : opened.error));
        line_put(")");
        line_end();
        fail(EXIT_NO_ARCHIVE);
    }
    g_archive_position = size.value;
    g_archive_size = size.value;
    start_read_ahead();

    const ZipStatus status = zip_open(g_archive, ArchiveFile{read_archive_at, nullptr, size.value});
    if (status != ZIP_OK) {
        walk_failed(status);
    }
}

}  // namespace

}  // namespace unpacker

using namespace unpacker;

void program_main() {
    read_destination();
    open_archive();
    check_directory();
    claim_work_directory();
    // The second walk reads what the first checked, but a disk can still
    // fail it: only its end is a success.
    for (;;) {
        const ZipStatus status = zip_next_entry(g_archive, g_entry);
        if (status == ZIP_END) {
            break;
        }
        if (status != ZIP_OK) {
            walk_failed(status);
        }
        unpack_member();
    }
    finish_work_directory();
    services::close_handle(g_archive_handle);
    services::terminate(EXIT_OK);
}
