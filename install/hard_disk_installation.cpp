// Menu choice 1: the installation into a directory of a hard disk (or of any
// disk that holds directories).
#include "dos/error_texts.h"
#include "install/install_script.h"

namespace {

// The end of every failure of this procedure: what this run set aside goes
// back, then the error screen. Defined below, with the earlier installation's
// other steps.
[[noreturn]] void installation_failed();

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

// Where the earlier installation's files wait while the new one is made: a
// work directory of the kit's own in the destination (runtime: the work
// directory), so that moving them there and back is a rename on one drive,
// which costs no space, and nothing of them is ever seen as an application
// file. Every run makes it fresh and holds its mark, which makes the run the
// only one in that destination. The files come back when the procedure ends
// in its error screen. When the new installation is whole, one record in
// the mark says so, and from then on they are only ever deleted: a run cut
// short before that record leaves the earlier installation for the next run
// to put back first of all, and one cut short after it leaves only files for
// the next run to delete.
constexpr const char EARLIER_FILES[] = "\\EARLIER.$$$";
// copy_file's work directory, in the current directory.
constexpr const char COPY_FILES[] = "COPY.$$$";
// What the copy of config.sys replaces belongs to the earlier installation
// as well, whether or not one was found.
constexpr const char CONFIG_SYS[] = "\\config.sys";

// scratch := destination_path followed by name. The directory answer was
// judged short enough for every name appended here; should a join still be
// refused, the procedure ends rather than use a shorter path.
const char* in_destination(const char* name) {
    if (!join(destination_path, name)) {
        installation_failed();
    }
    return scratch;
}

// scratch := install_drive followed by name (a drive answer and a short name
// always fit).
const char* from_install_disk(const char* name) {
    if (!join(install_drive, name)) {
        installation_failed();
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

// reason := "NAME: what", on the error screen's reason row.
[[noreturn]] void refuse(const char* name, const char* what, const char* why = "") {
    if (join(name, what, why)) {
        text_copy(scratch, unpacking_reason);
    }
    installation_failed();
}

// " (the reason)" for a DOS error number, and after it what follows, kept
// apart from scratch, which refuse joins into.
ScriptString g_error_detail;
const char* in_brackets(uint16_t error, const char* after = "") {
    if (!join(" (", dos::dos_error_reason(error), ")") || !text_copy(scratch, g_error_detail) ||
        !text_append(after, g_error_detail)) {
        g_error_detail[0] = 0;
    }
    return g_error_detail;
}

// The destination becomes this run's: what a run cut short left aside comes
// back (or, when that run's new installation was whole, goes), and a fresh
// EARLIER.$$$ is made and held. Whatever stops this leaves the destination
// as it was.
void claim_destination() {
    const uint16_t taken = take_leftover_work_dir(in_destination(EARLIER_FILES));
    if (taken == services::ERR_NONE) {
        if (!put_back_work_dir(destination_path)) {
            release_work_dir();
            refuse(EARLIER_FILES + 1, ": the earlier files could not all be put back");
        }
        clear_work_dir();
    } else if (taken == services::ERR_ACCESS_DENIED) {
        refuse(EARLIER_FILES + 1, ": another installation into this directory is under way");
    } else if (taken != services::ERR_INVALID_DATA) {
        // A run cut short before its mark was written left it empty.
        remove_dir(in_destination(EARLIER_FILES));
    }
    const uint16_t made = make_work_dir(in_destination(EARLIER_FILES));
    if (made != services::ERR_NONE) {
        if (name_taken(in_destination(EARLIER_FILES))) {
            refuse(EARLIER_FILES + 1, ": in the way (not made by Install); nothing was changed");
        }
        refuse(EARLIER_FILES + 1, ": cannot be made", in_brackets(made, "; nothing was changed"));
    }
}

// The files the removal of an earlier installation deletes, moved aside
// instead, and read-only files stay where they are either way. One that
// cannot be moved ends the procedure, with what was moved put back.
void set_aside(const char* pattern) {
    const AsideOutcome outcome = set_aside_files(in_destination(pattern));
    if (outcome == AsideOutcome::TWIN) {
        refuse(set_aside_name(), ": two files of that name, in different case");
    }
    if (outcome == AsideOutcome::FAILED) {
        refuse(set_aside_name(), ": cannot be set aside", in_brackets(set_aside_error()));
    }
}

void move_earlier_installation_aside() {
    for (const char* pattern : OLD_PROGRAM_FILES) {
        set_aside(pattern);
    }
}

// Each unpacking program's share is judged by its result and by the file it
// was to deliver (see unpacked): either failure is a failed installation,
// never reported as done.
void run_unpacking_program(const char* program, const char* delivered_file) {
    set_command_tail();
    run_command(from_install_disk(program), command_tail);
    if (!unpacked(delivered_file)) {
        installation_failed();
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
        installation_failed();
    }
    working_screen();

    // The data subdirectory of an existing directory. On a directory not
    // made yet this makes nothing.
    if (!file_exists(in_destination("\\data"))) {
        make_dir(in_destination("\\data"));
    }

    if (!switch_to_drive(hard_drive)) {
        installation_failed();  // nothing made: the directory would land elsewhere
    }
    set_command_tail();
    run_command("cd\\", command_tail);
    make_dir(directory);
    if (!join("\\", directory)) {
        installation_failed();
    }
    if (!change_dir(scratch)) {
        installation_failed();
    }

    // The destination is entered: it is this run's from here on, and the
    // earlier installation goes aside, config.sys with it.
    claim_destination();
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
    set_aside(CONFIG_SYS);

    copying_screen();
    copy_files(from_install_disk("config.sys"), "");
    if (!file_exists("config.sys")) {
        // The copy's own work directory may be a name of somebody else's.
        if (name_taken(COPY_FILES)) {
            refuse(COPY_FILES, ": in the way (not made by Install); nothing was changed");
        }
        installation_failed();
    }

    run_unpacking_program("grade1", "mt.exe");
    run_unpacking_program("grade2", "mt1.ovl");
    // The new installation is whole: from this record on the earlier one's
    // files only go, as if they had been deleted before the unpacking.
    const uint16_t marked = mark_work_dir_for_clearing();
    if (marked != services::ERR_NONE) {
        refuse(EARLIER_FILES + 1, ": cannot be marked done", in_brackets(marked));
    }
    clear_work_dir();
    done_screen();
}

namespace {

// The earlier installation's program files, moved aside while the procedure
// makes the new one, go back to their places (in place of any new file of
// their names). Nothing happens before the destination is known.
void put_back_earlier_installation() {
    if (!work_dir_held()) {
        return;  // nothing of this run's is aside
    }
    if (put_back_work_dir(destination_path)) {
        clear_work_dir();
    } else {
        release_work_dir();  // what could not go back stays, listed, for the next run
    }
}

void installation_failed() {
    put_back_earlier_installation();
    error_directory_screen();
}

}  // namespace
