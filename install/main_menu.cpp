// The installer's start and its menu.
#include "install/install_script.h"

void program_main() {
    runtime_start();
    main_menu();
}

void main_menu() {
    for (;;) {
        title_block(TitleForm::MENU);
        echo_blank();
        echo_line("        1]  Install to a Hard Disk");
        echo_joined_line("        2]  Install to a 3.5", "\"", " or High Density Floppy");
        echo_line("        3]  Install to a 360K Floppy Disk");
        echo_line("        4]  Exit Install Program");
        locate("12", "38");
        read_line(choice);
        if (text_equal_nocase(choice, "4")) {
            exit_with("");
        }
        if (text_equal_nocase(choice, "1")) {
            hard_disk_installation();
        }
        if (text_equal_nocase(choice, "2")) {
            one_disk_installation();
        }
        if (text_equal_nocase(choice, "3")) {
            two_disk_installation();
        }
        ring_bell();
    }
}
