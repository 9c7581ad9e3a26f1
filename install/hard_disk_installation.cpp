// Menu choice 1: the installation into a directory of a hard disk (or of any
// disk that holds directories).
#include "install/install_script.h"

namespace {

const char RULE[] = "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
                    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
                    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
                    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD";
static_assert(sizeof(RULE) == 73 + 1, "the rule is 73 characters wide");

// The names whose presence marks an earlier installation, in the order tested.
constexpr const char* const EARLIER_INSTALLATION_FILES[] = {
    "\\status.dbf",
    "\\MT.exe",
    "\\MT40.exe",
};

// What an earlier installation leaves that a new one replaces. Nothing in
// the data subdirectory is among them.
constexpr const char* const OLD_PROGRAM_FILES[] = {
    "\\mt*.exe",      "\\mt?.ovl",  "\\*.bin",      "\\names.dbf", "\\describe.dbf", "\\status.dbf",
    "\\progress.dbf", "\\menu.dbf", "\\master.dbf", "\\grade.dbf", "\\print.dbf",
};

// Where the earlier installation's program files wait while the new one is
// made: a directory of the destination, so that moving them there and back
// is a rename on one drive, which costs no space, and nothing of them is
// ever seen as an application file. They come back when the procedure ends
// in its error screen, go when it reaches its done screen, and a run cut
// short leaves them there for the next run to put back first of all.
constexpr const char EARLIER_FILES[] = "\\EARLIER.$$$";
constexpr const char ALL_FILES[] = "\\*.*";
ScriptString earlier_files;  // destination_path and EARLIER_FILES; empty until known

// scratch := destination_path followed by name. The directory answer was
// judged short enough for every name appended here; should a join still be
// refused, the procedure ends rather than use a shorter path.
const char* in_destination(const char* name) {
    if (!join(destination_path, name)) {
        error_directory_screen();
    }
    return scratch;
}

// scratch := install_drive followed by name (a drive answer and a short name
// always fit).
const char* from_install_disk(const char* name) {
    if (!join(install_drive, name)) {
        error_directory_screen();
    }
    return scratch;
}

// The destination drive and the directory, on one screen. Returns when both
// answers are usable, with destination_path joined. A refused drive answer
// asks for the drive again; a refused directory answer redraws the screen
// with the accepted drive shown and asks for the directory again.
DirectoryAnswer hard_drive_question() {
    bool drive_accepted = false;
    for (;;) {
        title_block(TitleForm::PLAIN);
        echo_line("");
        echo_line("Type the Drive Letter that you want the program on,");
        echo_line("    Followed by a Colon (:).");
        echo_blank();
        echo_line("    Example:      C:");
        echo_blank();
        echo_text(" Destination Disk Drive:  \xFF");
        if (drive_accepted) {
            echo_line(hard_drive);  // as it stood when it was typed
        } else {
            read_line(hard_drive);
        }
        if (!is_drive_answer(hard_drive)) {
            ring_bell();
            continue;
        }
        drive_accepted = true;
        echo_line(RULE);
        echo_line(" \xFF");
        echo_line("Type in the Directory Name where you wish to store the TallyMark Program.");
        echo_line("Do not use any leading or trailing backslashes.");
        echo_blank();
        echo_line("   eg.         GRADES");
        echo_blank();
        echo_line("If you want to add this subdirectory to one that already exists, you");
        echo_line("must type the two directory names separated by a backslash (\\).");
        echo_blank();
        echo_line("   eg.         SCHOOL\\GRADES");
        echo_blank();
        echo_text("Directory Choice: \xFF\xFF");
        read_line(directory);
        const DirectoryAnswer answer = judge_directory_answer(hard_drive, directory);
        if (answer == DirectoryAnswer::REFUSED) {
            ring_bell();
            continue;
        }
        if (!join(hard_drive, "\\", directory)) {
            ring_bell();
            continue;
        }
        text_copy(scratch, destination_path);
        return answer;
    }
}

// The files the removal of an earlier installation deletes, moved aside
// instead; what cannot be moved (the directory could not be made) is
// deleted as before, and read-only files stay where they are either way.
void move_earlier_installation_aside() {
    make_dir(earlier_files);
    for (const char* pattern : OLD_PROGRAM_FILES) {
        move_files(in_destination(pattern), earlier_files, MoveOver::NEVER);
    }
    for (const char* pattern : OLD_PROGRAM_FILES) {
        delete_files(in_destination(pattern));
    }
}

// Each unpacking program's share is judged by its result and by the file it
// was to deliver (see unpacked): either failure is a failed installation,
// never reported as done.
void run_unpacking_program(const char* program, const char* delivered_file) {
    set_command_tail();
    run_command(from_install_disk(program), command_tail);
    if (!unpacked(delivered_file)) {
        error_directory_screen();
    }
}

void working_screen() {
    clear_screen();
    echo_line("Working . . .");
}

void copying_screen() {
    clear_screen();
    echo_line("Copying Files . . .");
    echo_blank();
}

}  // namespace

void hard_disk_installation() {
    install_disk_question(InstallDiskVariant::HARD_DISK_AND_ONE_DISK);
    if (hard_drive_question() == DirectoryAnswer::TRAILING_BACKSLASH) {
        // The directory cannot be made under the name typed; the error
        // screen tells the user to leave the backslash off. Nothing on the
        // disk has been touched.
        error_directory_screen();
    }
    if (!join(destination_path, EARLIER_FILES)) {
        error_directory_screen();
    }
    text_copy(scratch, earlier_files);
    working_screen();
    // What a run cut short left aside comes back before anything else.
    put_back_earlier_installation();

    // The data subdirectory of an existing directory. On a directory not
    // made yet this makes nothing.
    if (!file_exists(in_destination("\\data"))) {
        make_dir(in_destination("\\data"));
    }

    bool earlier_installation = false;
    for (const char* name : EARLIER_INSTALLATION_FILES) {
        if (file_exists(in_destination(name))) {
            earlier_installation = true;
            break;
        }
    }
    if (earlier_installation) {
        move_earlier_installation_aside();
    }

    if (!switch_to_drive(hard_drive)) {
        error_directory_screen();  // nothing made: the directory would land elsewhere
    }
    set_command_tail();
    run_command("cd\\", command_tail);
    make_dir(directory);
    if (!join("\\", directory)) {
        error_directory_screen();
    }
    if (!change_dir(scratch)) {
        error_directory_screen();
    }

    copying_screen();
    copy_files(from_install_disk("config.sys"), "");
    if (!file_exists("config.sys")) {
        error_directory_screen();
    }

    run_unpacking_program("grade1", "mt.exe");
    run_unpacking_program("grade2", "mt1.ovl");
    // The new installation is whole: the earlier one's files go, as if they
    // had been deleted before the unpacking.
    clear_away_dir(earlier_files);
    done_screen();
}

void put_back_earlier_installation() {
    if (earlier_files[0] == 0 || !join(earlier_files, ALL_FILES)) {
        return;
    }
    move_files(scratch, destination_path, MoveOver::REPLACING);
    remove_dir(earlier_files);  // what could not go back stays for the next run
}
