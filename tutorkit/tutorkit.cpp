// The tutorial preparer: its screens and labels, from the welcome screen to
// finish. Every path ends with exit code 0.
#include "tutorkit/tutorkit_script.h"

ScriptString medium_answer;
ScriptString doc_destination;
ScriptString doc_dir;
ScriptString print_answer;

namespace {

// What follows doc_dir in the name of the printed file. On a floppy doc_dir
// is the drive alone, so MT.DOC is printed from the drive's current
// directory, the one it was unpacked to and tested in.
const char* g_printed_name = "\\MT.DOC";

}  // namespace

void program_main() {
    runtime_start();
    welcome_screen();
    medium_question();
}

void welcome_screen() {
    clear_screen();
    echo_blank();
    echo_line("\xFF"
              "                         MT.DOC Preparation Program");
    echo_blank();
    echo_blank();
    echo_blank();
    echo_line("This program Unarchives your tutorial document.  It then asks if you want");
    echo_line("to Print that information out.  Simply follow thin instructions given on");
    echo_line("the screen.");
    echo_blank();
    echo_line("Pressing ^C at any time will abort this program.");
    pause();
}

void medium_question() {
    for (;;) {
        clear_screen();
        echo_line("                      MT.DOC Preparation Program");
        echo_blank();
        echo_blank();
        echo_line("Do you want to send the documentation to a Hard disk or a Floppy disk?");
        echo_blank();
        echo_line("                       Press  H  or  F");
        echo_blank();
        echo_blank();
        echo_text("             Your choice:\xFF");
        read_line(medium_answer);
        if (text_equal_nocase(medium_answer, "h") || text_equal_nocase(medium_answer, "H")) {
            hard_disk_branch();
        }
        if (text_equal_nocase(medium_answer, "f") || text_equal_nocase(medium_answer, "F")) {
            floppy_branch();
        }
        echo_text(BELL_TEXT);
    }
}

void floppy_branch() {
    echo_rule();
    echo_blank();
    echo_blank();
    echo_line("Type the Drive Letter where you want the documentation stored.");
    echo_blank();
    echo_line("    DO NOT type a Colon.");
    echo_blank();
    echo_text("Type the Letter of the Destination Drive ...\xFF\xFF");
    read_line(doc_destination);
    echo_blank();
    echo_blank();
    // Anything but one letter names no drive: mtdoc is not run and the
    // failure screen shows the answer (a letter typed with its colon shows
    // two colons).
    const bool names_a_drive = is_floppy_letter(doc_destination);
    text_copy(doc_destination, doc_dir);
    if (!text_append(":", doc_dir)) {
        doc_dir[0] = 0;  // an answer too long to name a drive; never printed
    }
    g_printed_name = "MT.DOC";
    echo_blank();
    echo_joined_line("Place a formatted floppy disk in drive ", doc_destination, ": and");
    pause_for_disk();
    if (names_a_drive) {
        run_mtdoc(doc_destination, ":");
    }
    if (names_a_drive && text_copy(doc_destination, scratch) && text_append(":mt.doc", scratch) &&
        file_exists(scratch)) {
        print_question();
    }
    floppy_failed_screen();
}

void hard_disk_branch() {
    echo_rule();
    echo_blank();
    echo_blank();
    echo_line("Type the Drive PATH where you want the documentation stored.");
    echo_blank();
    echo_line("    DO NOT type the trailing Backslash (\\).");
    echo_blank();
    echo_line("    EXAMPLE:");
    echo_line("        C:\\GRADES");
    echo_blank();
    echo_text("Type the Destination PATH ...\xFF\xFF");
    read_line(doc_destination);
    text_copy(doc_destination, doc_dir);
    g_printed_name = "\\MT.DOC";
    echo_blank();
    echo_blank();
    // A path that cannot name a directory within DOS's limits is not handed
    // to mtdoc, which might otherwise unpack somewhere else.
    const bool names_a_path = is_hard_disk_path(doc_destination);
    if (names_a_path) {
        run_mtdoc(doc_destination, "\\");
    }
    if (names_a_path && text_copy(doc_destination, scratch) && text_append("\\mt.doc", scratch) &&
        file_exists(scratch)) {
        print_question();
    }
    hard_disk_failed_screen();
}

void print_question() {
    for (;;) {
        echo_rule();
        echo_blank();
        echo_blank();
        echo_line("Do you want to print out the TUTORIAL at this time?");
        echo_line("It takes about 20 pages of paper.");
        echo_blank();
        echo_line("Press   Y   or   N");
        echo_blank();
        echo_text("Your Choice:\xFF");
        read_line(print_answer);
        if (text_equal_nocase(print_answer, "N") || text_equal_nocase(print_answer, "n")) {
            finish();
        }
        if (text_equal_nocase(print_answer, "Y") || text_equal_nocase(print_answer, "y")) {
            print_tutorial();
        }
        echo_text(BELL_TEXT);
    }
}

void print_tutorial() {
    clear_screen();
    echo_line("TURN ON YOUR PRINTER AND");
    pause();
    echo_blank();
    echo_line("PRINTING . . .");
    echo_blank();
    // The file tested after unpacking; doc_dir was judged short enough for it.
    if (!text_copy(doc_dir, scratch) || !text_append(g_printed_name, scratch)) {
        finish();
    }
    const OutputRedirection redirection = redirect_output_to_printer();
    save_output_mode();
    use_dos_output();
    type_files(scratch);
    restore_output_mode();
    restore_output(redirection);
    finish();
}

void floppy_failed_screen() {
    clear_screen();
    echo_joined_line("Unable to unarchive MT.DOC to DRIVE ", doc_destination,
                     ":.  Please check if your");
    echo_line("disk has enough space or if it is properly formatted and try again.");
    pause();
    finish();
}

void hard_disk_failed_screen() {
    clear_screen();
    echo_joined_line("Unable to unarchive MT.DOC to ", doc_destination,
                     "\\.  Please check to see if this");
    echo_line("directory exists and if you have enough space for the file.");
    pause();
    finish();
}

void finish() {
    clear_screen();
    exit_with("");
}
