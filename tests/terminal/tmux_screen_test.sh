#!/bin/bash
# What a person sees in a real terminal, key by key: the installer (or
# KEYCODES.COM) runs through dosrun in a detached tmux pane, and after each
# key the pane must show what that key did, with no further key sent. The
# pane's shell then prints "status N", which must land on the row below the
# program's last line, in the terminal's own colours.
#
#   tmux_screen_test.sh CHECK DOSRUN DISK_DIR KEYCODES_DIR
#
# CHECK is one of:
#   typing        single keys, Backspace, Esc, a UTF-8 character and one that
#                 code page 437 lacks, Ctrl-C at the last prompt
#   paste         pasted answers, one of them refused (the bell), one that
#                 carries on to the next screen
#   utf8          the DOS key codes of typed UTF-8 characters
#   resize        a resize from 60x20 to 80x25, then Ctrl-C
#   output_file   standard output redirected to a file, the keyboard a terminal
#   term_types    TERM unset, unknown, dumb, and vt100 (no padding bytes)
#   disk_change   the two-disk installation onto B:, whose disks STARTUP and
#                 CONTROL Ctrl-F4 changes: a notice shows for a moment
#
# Fails when dosrun or the programs are not built; tmux_common.sh says when
# a missing tmux skips.
set -u
. "$(dirname "$0")/tmux_common.sh"
take_arguments 4 "$@"

check=$1 dosrun=$2 disk=$3 keycodes=$4

start_work "$dosrun" "$disk/INSTALL.COM" "$keycodes/KEYCODES.COM"
copy_install_disk "$disk"

installer="'$dosrun' --drive A='$work/A' --drive C='$work/C' --printer '$work/printer' A:INSTALL"

# Waits for the program to end and checks what every run must leave: the
# status, the terminal's modes, and the shell's line right below the
# program's last line of text (LAST_TEXT), in the terminal's own colours.
#   expect_end STATUS LAST_TEXT
expect_end() {
    wait_until test -e "$work/finished" || fail "the program did not end"
    [ "$(cat "$work/status" 2>/dev/null)" = "$1" ] ||
        fail "dosrun's status is $(cat "$work/status" 2>/dev/null), not $1"
    cmp -s "$work/stty.before" "$work/stty.after" ||
        fail "terminal modes changed: $(cat "$work/stty.before") -> $(cat "$work/stty.after")"
    local last
    last=$(tmux_ capture-pane -p -t kit | grep -nxF -- "$2" | tail -1 | cut -d: -f1)
    if [ -z "$last" ]; then
        fail "the program's last line '$2' is not on the terminal"
        return
    fi
    [ "$(pane_row $((last + 1)))" = "status $1" ] ||
        fail "below '$2' the terminal reads '$(pane_row $((last + 1)))', not 'status $1'"
    # The shell writes in the terminal's own colours: its text is drawn in
    # default colours (whatever the blank cells behind it were erased in).
    local line
    line=$(tmux_ capture-pane -p -e -t kit -S "$last" -E "$last" |
        sed -e $'s/^\\(\e\\[[34]9m\\|\e\\[0*m\\)*//' -e $'s/\\(\e\\[[0-9;]*m\\)*$//')
    [ "$line" = "status $1" ] || fail "the shell's line carries colours: $(printf '%q' "$line")"
}

# Types keys into the pane.
keys() { tmux_ send-keys -t kit "$@"; }
# Types text literally (UTF-8 included), as a keyboard does one key at a time.
text() { tmux_ send-keys -t kit -l "$1"; }
# Pastes text in one piece, as a terminal's paste sends it.
paste() {
    tmux_ set-buffer -b kit "$1"
    tmux_ paste-buffer -d -b kit -t kit
}

readonly DRIVE_PROMPT=" Install Disk Drive:  "
readonly DESTINATION_PROMPT=" Destination Disk Drive:  "

case $check in
typing)
    write_pane_showing_status "$installer"
    start_pane
    wait_until cursor_is 11,37 || fail "the menu never waited for its answer"
    keys 1
    expect_shown "1 at the menu" 12 "$(printf '%37s1' '')" 11,38
    keys Enter
    expect_shown "Enter at the menu" 16 " Install Disk Drive:" 15,23
    keys a
    expect_shown "a" 16 "$DRIVE_PROMPT a" 15,24
    keys b
    expect_shown "b" 16 "$DRIVE_PROMPT ab" 15,25
    keys BSpace
    expect_shown "Backspace" 16 "$DRIVE_PROMPT a" 15,24
    text "é"
    expect_shown "é" 16 "$DRIVE_PROMPT aé" 15,25
    text "€"
    wait_briefly bells_are 1 || fail "€, which code page 437 lacks, rang $(bells_rung) bells, not 1"
    expect_shown "€" 16 "$DRIVE_PROMPT aé" 15,25
    keys Escape
    expect_shown "Esc" 16 "$DRIVE_PROMPT aé\\" 16,0
    text "A:"
    expect_shown "A: after Esc" 17 "A:" 16,2
    keys Enter
    expect_shown "Enter at the install disk question" 12 " Destination Disk Drive:" 11,27
    text "C:"
    expect_shown "C:" 12 "$DESTINATION_PROMPT C:" 11,29
    keys Enter
    expect_shown "Enter at the drive question" 25 "Directory Choice:" 24,20
    keys G
    expect_shown "G" 25 "Directory Choice:   G" 24,21
    keys C-c
    expect_end 130 "Directory Choice:   G^C"
    [ "$(bells_rung)" -eq 1 ] || fail "$(bells_rung) bells rang, not 1"
    ;;
paste)
    write_pane_showing_status "$installer"
    start_pane
    wait_until cursor_is 11,37 || fail "the menu never waited for its answer"
    keys 1 Enter
    wait_until cursor_is 15,23 || fail "the install disk question never came"
    paste "A:SCHOOL"
    expect_shown "a paste of A:SCHOOL" 16 "$DRIVE_PROMPT A:SCHOOL" 15,31
    keys Enter
    # Refused: the bell, and the question again.
    expect_shown "Enter after the paste" 16 " Install Disk Drive:" 15,23
    wait_briefly bells_are 1 || fail "the refused answer rang $(bells_rung) bells, not 1"
    # One paste that answers a question and types on into the next screen.
    paste $'A:\rC:'
    expect_shown "a paste of two answers" 12 "$DESTINATION_PROMPT C:" 11,29
    keys Enter
    expect_shown "Enter at the drive question" 25 "Directory Choice:" 24,20
    paste "SCHOOL\\GRADES"
    expect_shown "a paste of a path" 25 "Directory Choice:   SCHOOL\\GRADES" 24,33
    keys C-c
    expect_end 130 "Directory Choice:   SCHOOL\\GRADES^C"
    ;;
utf8)
    write_pane_showing_status "'$dosrun' --drive A='$keycodes' A:KEYCODES"
    start_pane
    wait_until pane_shows "Press keys, Enter ends" || fail "the program never asked for keys"
    text "é"
    expect_shown "é" 3 "key 130" 3,0
    text "Ç"
    expect_shown "Ç" 4 "key 128" 4,0
    text "═"
    expect_shown "═" 5 "key 205" 5,0
    text "€"
    wait_briefly bells_are 1 || fail "€ rang $(bells_rung) bells, not 1"
    expect_shown "€" 6 "" 5,0
    keys Enter
    expect_end 0 "key 13"
    ;;
resize)
    write_pane_showing_status "$installer"
    start_pane 60 20
    wait_until cursor_is 11,37 || fail "the menu never waited for its answer"
    keys 1 Enter
    wait_until cursor_is 15,23 || fail "the install disk question never came"
    text "A:"
    keys Enter
    wait_until cursor_is 11,27 || fail "the drive question never came"
    text "C:"
    keys Enter
    # 20 rows show the screen's rows 6 to 25, the cursor's row at the bottom.
    expect_shown "the directory question in 60x20" 20 "Directory Choice:" 19,20
    tmux_ resize-window -t kit -x 80 -y 25
    expect_shown "the resize to 80x25" 1 "                        LECTERNCRAFT TALLYMARK" 24,20
    expect_shown "the resize to 80x25" 25 "Directory Choice:" 24,20
    keys C-c
    expect_end 130 "Directory Choice:   ^C"
    ;;
disk_change)
    mkdir -p "$work/STARTUP" "$work/CONTROL"
    write_pane_showing_status "'$dosrun' --drive A='$work/A' --disk B='$work/STARTUP' --disk B='$work/CONTROL' \
--printer '$work/printer' A:INSTALL"
    start_pane
    wait_until cursor_is 11,37 || fail "the menu never waited for its answer"
    keys 3 Enter
    wait_until pane_shows "press Q to quit this program." || fail "the two-disk screen never came"
    keys Space
    wait_until cursor_is 15,23 || fail "the install disk question never came"
    text "A:"
    keys Enter
    wait_until pane_shows "Destination Disk Drive:" || fail "the drive question never came"
    text "B:"
    keys Enter
    wait_until pane_shows "labeled TALLYMARK STARTUP" || fail "the first disk was never asked for"
    keys Space
    wait_until pane_shows "labeled TALLYMARK CONTROL in DRIVE B:" ||
        fail "the second disk was never asked for"
    screen_row=$(pane_row 25)
    keys C-F4
    expect_shown "Ctrl-F4" 25 " Disk changed: B: CONTROL, disk 2 of 2" "$(pane_cursor)"
    # The moment passes: the screen's own row is back, with no key.
    wait_until row_is 25 "$screen_row" || fail "the notice stayed: '$(pane_row 25)'"
    keys Space
    expect_end 0 "Enjoy your TallyMark Program."
    [ -e "$work/STARTUP/CONFIG.SYS" ] && [ -e "$work/STARTUP/MT.EXE" ] ||
        fail "the STARTUP disk holds: $(ls "$work/STARTUP")"
    [ -e "$work/CONTROL/MT2.OVL" ] && [ ! -e "$work/CONTROL/MT.EXE" ] ||
        fail "the CONTROL disk holds: $(ls "$work/CONTROL")"
    ;;
output_file)
    write_pane_showing_status "$installer > '$work/log'"
    start_pane
    wait_until cursor_is 11,37 || fail "the menu never waited for its answer"
    [ "$(pane_row 1)" = "                        LECTERNCRAFT TALLYMARK" ] ||
        fail "the menu is not drawn on the terminal: '$(pane_row 1)'"
    keys 1
    expect_shown "1 at the menu" 12 "$(printf '%37s1' '')" 11,38
    keys Enter
    expect_shown "Enter at the menu" 16 " Install Disk Drive:" 15,23
    keys C-c
    expect_end 130 "$DRIVE_PROMPT ^C"
    [ ! -s "$work/log" ] || fail "standard output got $(wc -c <"$work/log") bytes"
    ;;
term_types)
    # The pane runs dosrun once per terminal type, each after a go-file, so
    # that the test can record the pane's bytes from the start, and clears
    # the terminal once the test has read it. "unset-on-screen" leaves
    # standard error on the terminal.
    readonly TERMS="unset unknown dumb vt100 unset-on-screen"
    cat >"$work/pane.sh" <<PANE
stty -g > "$work/stty.before"
for term in $TERMS; do
    while [ ! -e "$work/go-\$term" ]; do sleep 0.05; done
    case \$term in
    unset) env -u TERM $installer 2> "$work/err-\$term" ;;
    unset-on-screen) env -u TERM $installer ;;
    unknown) TERM=no-such-terminal $installer 2> "$work/err-\$term" ;;
    *) TERM=\$term $installer 2> "$work/err-\$term" ;;
    esac
    echo \$? > "$work/status-\$term"
    while [ ! -e "$work/read-\$term" ]; do sleep 0.05; done
    clear
done
stty -g > "$work/stty.after"
touch "$work/finished"
exec sleep 600
PANE
    start_pane
    for term in $TERMS; do
        tmux_ pipe-pane -t kit "cat > '$work/bytes-$term'"
        touch "$work/go-$term"
        if [ $term = dumb ]; then
            wait_until test -e "$work/status-$term" || fail "TERM=$term: dosrun did not end"
        else
            wait_until cursor_is 11,37 || fail "TERM=$term: the menu never waited for its answer"
            [ "$(pane_row 1)" = "                        LECTERNCRAFT TALLYMARK" ] ||
                fail "TERM=$term: the menu is not drawn: '$(pane_row 1)'"
            keys 4 Enter
            wait_until test -e "$work/status-$term" || fail "TERM=$term: dosrun did not end"
        fi
        tmux_ pipe-pane -t kit
        errors=$(cat "$work/err-$term" 2>/dev/null)
        status=$(cat "$work/status-$term" 2>/dev/null)
        case $term in
        unset | unknown)
            [ "$status" = 0 ] || fail "TERM $term: status $status"
            [ "$(printf '%s\n' "$errors" | wc -l)" -eq 1 ] &&
                grep -q "^dosrun: .*plain ANSI sequences" <<<"$errors" ||
                fail "TERM $term: warning '$errors'"
            ;;
        dumb)
            [ "$status" = 125 ] || fail "TERM dumb: status $status, not 125"
            [ "$(printf '%s\n' "$errors" | wc -l)" -eq 1 ] &&
                grep -q "^dosrun: .*'dumb' cannot place the cursor" <<<"$errors" ||
                fail "TERM dumb: message '$errors'"
            ;;
        vt100)
            [ "$status" = 0 ] || fail "TERM vt100: status $status"
            [ -z "$errors" ] || fail "TERM vt100: '$errors'"
            [ -s "$work/bytes-vt100" ] || fail "TERM vt100: no bytes were recorded"
            nuls=$(tr -cd '\000' <"$work/bytes-vt100" | wc -c)
            [ "$nuls" -eq 0 ] || fail "TERM vt100: $nuls NUL padding bytes"
            ;;
        unset-on-screen)
            # Shown once the terminal is given back, right below the
            # program's last line, where the screen does not cover it.
            [ "$status" = 0 ] || fail "TERM unset, standard error on the terminal: status $status"
            row=$(tmux_ capture-pane -p -t kit | grep -n "^dosrun: warning: TERM is not set" |
                cut -d: -f1)
            [ "$row" = 13 ] && [ "$(pane_row 12)" = "$(printf '%37s4' '')" ] ||
                fail "TERM unset: the warning is on row '$row' of the terminal, not 13"
            ;;
        esac
        touch "$work/read-$term"
    done
    wait_until test -e "$work/finished" || fail "the pane's script did not end"
    cmp -s "$work/stty.before" "$work/stty.after" || fail "terminal modes changed"
    ;;
*) unknown_check "$check" ;;
esac

end_test "$check"
