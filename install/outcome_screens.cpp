// The three screens that end the installer. Each leaves the install disk's
// drive current and ends with exit code 0.
#include "install/install_script.h"

namespace {

void switch_to_install_drive() {
    set_command_tail();
    run_command(install_drive, command_tail);
}

}  // namespace

void error_directory_screen() {
    clear_screen();
    echo_line("                 * * * * * * * * * ERROR * * * * * * * * *");
    echo_blank();
    echo_joined_line("   Install was not able to create the ", destination_path,
                     " directory as you");
    echo_line("   requested.  Please check the following:");
    echo_blank();
    echo_line("       o  Did you put in a trailing backslash.  If you did, run the");
    echo_line("           install again and leave the trailing backslash off.");
    echo_blank();
    echo_line("       o  If your requested directory was not on the root directory,");
    echo_line("           all subdirectories above it must already exist.  Use DOS");
    echo_line("           to create the necessary subdirectories or put your chosen");
    echo_line("           subdirectory on the root.");
    echo_blank();
    echo_line("       o  If you are using the Harddisk Install to install to a high");
    echo_joined_line("           density or 3.5", "\"",
                     " floppy, make sure that the disk is properly");
    echo_line("           formatted and try again.");
    echo_blank();
    // What the unpacking program said, on the first free row, so that the
    // user sees the cause (a damaged archive, a full disk).
    if (unpacking_reason[0] != 0) {
        echo_line(unpacking_reason);
    }
    switch_to_install_drive();
    exit_with("");
}

void error_copy_screen() {
    clear_screen();
    echo_line("                 * * * * * * * * * ERROR * * * * * * * * *");
    echo_blank();
    echo_joined_line("   Install was not able to copy to drive ", floppy_drive,
                     ": as you requested.");
    echo_line("   Please check the following:");
    echo_blank();
    echo_line("       o  Did you put in a trailing colon.  If you did, run the");
    echo_line("           install again and leave the trailing colon off.");
    echo_blank();
    echo_line("       o  Is the disk you are installing to properly formatted.  Please");
    echo_line("           check and try again.");
    echo_blank();
    echo_line("       o  Are there any other programs on this disk.  If there are");
    echo_line("           you will not have enough room to store this program.");
    // What the unpacking program said, below a free row, as on the
    // directory error screen.
    if (unpacking_reason[0] != 0) {
        echo_blank();
        echo_line(unpacking_reason);
    }
    switch_to_install_drive();
    exit_with("");
}

void done_screen() {
    switch_to_install_drive();
    clear_screen();
    echo_line("Done . . .");
    echo_blank();
    echo_line("Please make sure that your boot disk has the proper FILES and");
    echo_line("BUFFERS command in the CONFIG.SYS file.  Read the tutorial provided");
    echo_line("by TUTORKIT.EXE for complete instructions.  At the DOS prompt");
    echo_line("format a new floppy to store the manual and type:   TUTORKIT to");
    echo_line("prepare your Tutorial.");
    echo_blank();
    echo_line("Enjoy your TallyMark Program.");
    exit_with("");
}
