// Menu choices 2 and 3: the installation onto one 720K (3.5" or high
// density) floppy, and onto two 360K floppies.
#include "install/install_script.h"

namespace {

// scratch := first followed by second and third. The floppy procedures join
// only drive answers (a letter and a colon) with short constant texts, which
// always fit; should a join still be refused, the procedure ends rather than
// use a cut text.
const char* joined(const char* first, const char* second, const char* third = "") {
    if (!join(first, second, third)) {
        error_copy_screen();
    }
    return scratch;
}

// Fills floppy_drive with a drive answer; any other answer rings the bell
// and asks again, since the answer is run as a drive switch and copied to.
void floppy_drive_question(FloppySize size) {
    for (;;) {
        title_block(size);
        echo_line(" Type the letter of the drive you will be installing this program to,");
        if (size == FloppySize::K720) {
            echo_line(" Followed by a Colon (:)");
            echo_line(" \xFF");
            echo_line("                  eg.       B:");
            locate("12", "38");
        } else {
            echo_line(" followed by a Colon (:).");
            echo_line(" \xFF");
            echo_line("                  eg.       B:");
            echo_blank();
            echo_text(" Destination Disk Drive:  \xFF");
        }
        read_line(floppy_drive);
        if (is_drive_answer(floppy_drive)) {
            return;
        }
        ring_bell();
    }
}

void insert_disk_screen() {
    title_block(FloppySize::K720);
    echo_blank();
    echo_line(joined("Put your newly formatted disk labeled TALLYMARK in DRIVE ", floppy_drive));
    pause_for_disk();
}

void first_disk_screen() {
    title_block(FloppySize::K360);
    echo_blank();
    echo_line("Put your first newly formatted disk labeled TALLYMARK STARTUP");
    echo_line(joined("in DRIVE ", floppy_drive, " and"));
    echo_blank();
    pause_for_disk();
}

// Written below whatever grade1 printed, without clearing the screen.
void second_disk_prompt() {
    echo_blank();
    echo_line(
        joined("Put the next formatted disk labeled TALLYMARK CONTROL in DRIVE ", floppy_drive));
    echo_blank();
    pause_for_disk();
}

// Runs an unpacking program of the install disk in the current directory of
// the floppy. Its share is judged by its result and by the file it was to
// deliver (see unpacked): either failure is a failed installation, never
// reported as done.
void unpack_onto_floppy(const char* program, const char* delivered_file) {
    set_command_tail();
    run_command(joined(install_drive, program), command_tail);
    if (!unpacked(delivered_file)) {
        error_copy_screen();
    }
}

}  // namespace

void one_disk_installation() {
    install_disk_question(InstallDiskVariant::HARD_DISK_AND_ONE_DISK);
    quit_prompt(FloppySize::K720);
    floppy_drive_question(FloppySize::K720);
    insert_disk_screen();
    echo_line("Working . . .");
    echo_line(joined("Installing to drive ", floppy_drive));
    echo_blank();
    // config.sys from the directory install was started in (normally the
    // install disk's).
    copy_files("config.sys", floppy_drive);
    // Were the switch to fail, the config.sys found would be the one copied
    // from, and the unpacking would go onto the drive installed from.
    if (!switch_to_drive(floppy_drive) || !file_exists("config.sys")) {
        error_copy_screen();
    }
    unpack_onto_floppy("grade1", "mt.exe");
    unpack_onto_floppy("grade2", "mt1.ovl");
    done_screen();
}

void two_disk_installation() {
    quit_prompt(FloppySize::K360);
    install_disk_question(InstallDiskVariant::TWO_DISK);
    floppy_drive_question(FloppySize::K360);
    first_disk_screen();
    echo_line("Working . . .");
    if (!switch_to_drive(floppy_drive)) {
        error_copy_screen();  // nothing copied: the copy would go elsewhere
    }
    copy_files(joined(install_drive, "config.sys"), "");
    if (!file_exists("config.sys")) {
        error_copy_screen();
    }
    // The STARTUP disk: grade1's share is looked for before the user is
    // asked to change disks.
    unpack_onto_floppy("grade1", "mt.exe");
    second_disk_prompt();
    echo_line("Working . . .");
    unpack_onto_floppy("grade2", "mt1.ovl");
    done_screen();
}
