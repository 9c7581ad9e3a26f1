// The screens every procedure shares: the title block, the install-disk
// question and the quit prompt; and the installer's small helpers.
#include "dos/characters.h"
#include "install/install_script.h"

ScriptString choice;
ScriptString install_drive;
ScriptString floppy_drive;
ScriptString hard_drive;
ScriptString directory;
ScriptString destination_path;
ScriptString unpacking_reason;

namespace {

constexpr uint16_t KEY_Q = 81;
constexpr uint16_t KEY_LOWER_Q = 113;

const char CARRIAGE_RETURN_TEXT[] = {CHAR_CARRIAGE_RETURN, 0};

// The current drive and directory after a drive switch, to see where the
// switch left the program.
char g_current_place[SCRIPT_STRING_SIZE];

// Lines 1, 4 and 5 are the same in every form.
void title_line_1() {
    echo_line("                        LECTERNCRAFT TALLYMARK");
}

void title_lines_4_and_5() {
    echo_line("                      Automatic Install Program");
    echo_blank();
}

}  // namespace

void title_block(TitleForm form) {
    clear_screen();
    title_line_1();
    if (form == TitleForm::MENU) {
        echo_line("                            Version 4.01");
    } else {
        echo_line("                            Version 4.0");
    }
    echo_blank();
    title_lines_4_and_5();
}

void title_block(FloppySize size) {
    clear_screen();
    title_line_1();
    echo_line("                            Version 4.0");
    if (size == FloppySize::K360) {
        echo_line("\xFF"
                  "                               360K");
    } else {
        echo_line("\xFF"
                  "                               720K");
    }
    title_lines_4_and_5();
}

void install_disk_question(InstallDiskVariant variant) {
    for (;;) {
        if (variant == InstallDiskVariant::TWO_DISK) {
            title_block(TitleForm::MENU);
            echo_blank();
            echo_line("                      Where is the INSTALL DISK?");
        } else {
            title_block(TitleForm::PLAIN);
            echo_blank();
            echo_line("                     Where is the INSTALL DISK?");
        }
        echo_blank();
        echo_blank();
        echo_line("Which floppy drive is this INSTALL DISK on?");
        echo_line("    Type the drive letter followed by a colon (:)");
        echo_blank();
        echo_line("           eg.   A:");
        echo_line("");
        echo_blank();
        echo_text(" Install Disk Drive:  \xFF");
        read_line(install_drive);
        // The install drive is run as a drive switch and put before the
        // names of the unpacking programs: only a letter and a colon may be.
        if (is_drive_answer(install_drive)) {
            return;
        }
        ring_bell();
    }
}

void quit_prompt(FloppySize size) {
    if (size == FloppySize::K360) {
        title_block(TitleForm::MENU);
        echo_line("   To run off a 360K floppy system, you will need TWO newly formatted");
        echo_line("   program disks.  Please make sure that neither is a SYSTEM disk.   If");
        echo_line("   you do not have these two disks prepared, press Q to quit this program.");
        echo_line("   If you are ready to go, press any other key.");
    } else {
        title_block(TitleForm::PLAIN);
        echo_line("   To run off a 720K floppy system, you will need one newly formatted");
        echo_line("   floppy disk.  This disk should NOT be a SYSTEM disk.  If you do");
        echo_line("   not have this disks prepared, press  Q  to quit this program.  If");
        echo_line("   you are ready to go, press any other key.");
    }
    echo_blank();
    echo_line("          Press  Q  to quit, any other key to continue.");
    locate("12", "38");
    get_key();
    if (errorlevel == KEY_Q || errorlevel == KEY_LOWER_Q) {
        exit_with("");
    }
}

void set_command_tail() {
    text_copy(" ", command_tail);
    text_append(CARRIAGE_RETURN_TEXT, command_tail);
}

void ring_bell() {
    echo_text(BELL_TEXT);
}

bool join(const char* first, const char* second, const char* third) {
    if (text_copy(first, scratch) && text_append(second, scratch) && text_append(third, scratch)) {
        return true;
    }
    scratch[0] = 0;
    return false;
}

void echo_joined_line(const char* first, const char* second, const char* third) {
    if (join(first, second, third)) {
        echo_line(scratch);
        return;
    }
    echo_text(first);
    echo_text(second);
    echo_line(third);
}

bool unpacked(const char* delivered_file) {
    const bool ended_well = errorlevel == 0;
    if (ended_well && file_exists(delivered_file)) {
        return true;
    }
    // A program that failed said why in its last line, which the error
    // screen that follows would wipe.
    if (!ended_well) {
        keep_row_above_cursor(unpacking_reason);
    }
    return false;
}

bool switch_to_drive(const char* drive) {
    set_command_tail();
    run_command(drive, command_tail);
    // A switch to a drive that does not exist leaves the current drive as it
    // was, and says nothing.
    const char wanted = dos::fold_upper(drive[0]);
    return full_dos_path("", g_current_place, sizeof g_current_place) &&
           g_current_place[0] == wanted;
}
