#!/bin/bash
# The terminal shows the screen's window exactly, at any size and after any
# resize: the installer runs through dosrun with --screens in a detached tmux
# pane, and after each key (and each resize) the pane must equal the window
# of the snapshot that keyboard read took: the rows of the screen from the
# window's top, cut to the pane's width, every other cell blank, the cursor
# on the screen's. When the program ends the pane shows its last window down
# to the last line of text, the shell's "status N" on the line below and
# nothing under that, whatever a child program wrote there before.
#
#   tmux_window_test.sh CHECK DOSRUN DISK_DIR PROGRAMS_DIR
#
# CHECK is one of:
#   size_COLSxROWS    a hard-disk installation in a pane of that size
#   floppies_80x24    the two-disk installation at 80x24, whose second prompt
#                     comes below what the first unpacking wrote
#   tutorkit_80x25    TUTORKIT to its printing, TERM=xterm-256color: its text
#                     runs up below the unpacker's output, and screens are
#                     cleared to the bottom
#   resize_down_up    at the menu 80x25 -> 60x15 -> 100x30, with TERM=screen
#                     and then with TERM=tmux-256color
#   resize_up_down    at the directory question 60x20 -> 132x43 -> 70x15
#                     -> 80x24, with TERM=xterm-256color (erasing in colour)
#   resize_unpacking  a hard-disk installation resized between its two
#                     unpacking programs, with the first one's output on the
#                     screen: KEYHOLD.COM stands in for GRADE2.COM, waits for
#                     a key while the pane is resized, then runs it
#
# Exits 77 (skipped) when dosrun, the programs or tmux are not there.
set -u
. "$(dirname "$0")/tmux_common.sh"
take_arguments 4 "$@"
export LC_ALL=C.UTF-8  # the pane's rows are cut by characters, not bytes

check=$1 dosrun=$2 disk=$3 programs=$4

start_work "$dosrun" "$disk/INSTALL.COM" "$programs/KEYHOLD.COM"

readonly SCREEN_ROWS=25

# Starts the installer (or $program) on fresh drives with TERM (default:
# tmux's own), its snapshots in $work/screens, in a pane of COLUMNS x ROWS.
# TUTORKIT gets the directory C:\GRADES to unpack into.
#   start_installer COLUMNS ROWS [TERM]
start_installer() {
    tmux_ kill-server 2>/dev/null
    rm -rf "$work/A" "$work/B" "$work/C" "$work/screens" "$work/finished" "$work/status"
    copy_install_disk "$disk"
    mkdir "$work/B"
    [ "${program:-INSTALL}" = TUTORKIT ] && mkdir "$work/C/GRADES"
    if [ "${hold_second_unpacking:-}" = yes ]; then
        mv "$work/A/GRADE2.COM" "$work/A/HELD.COM"
        cp "$programs/KEYHOLD.COM" "$work/A/GRADE2.COM"
    fi
    cat >"$work/pane.sh" <<PANE
TERM=${3:-tmux-256color} '$dosrun' --drive A='$work/A' --drive B='$work/B' --drive C='$work/C' \
    --printer '$work/printer' --screens '$work/screens' A:${program:-INSTALL}
status=\$?
echo "status \$status"
echo \$status > "$work/status"
touch "$work/finished"
exec sleep 600
PANE
    start_pane "$1" "$2"
    reads=0
}

# Loads snapshot N: its 25 rows into snapshot[], its cursor (0-based) into
# snapshot_row and snapshot_column.
load_snapshot() {
    mapfile -t snapshot <"$work/screens/$(printf '%03d' "$1").txt"
    local cursor=${snapshot[SCREEN_ROWS]#cursor }
    snapshot_row=$((${cursor%,*} - 1))
    snapshot_column=$((${cursor#*,} - 1))
}

# Reads the pane: its size, its lines into pane[] and its cursor.
read_pane() {
    read -r pane_rows pane_columns < <(tmux_ display-message -p -t kit \
        '#{pane_height} #{pane_width}')
    mapfile -t pane < <(tmux_ capture-pane -p -t kit)
    cursor_now=$(pane_cursor)
    visible=$((pane_rows < SCREEN_ROWS ? pane_rows : SCREEN_ROWS))
}

# The snapshot's row R as a terminal of the pane's width shows it.
shown_row() {
    local row=${snapshot[$1]:0:pane_columns}
    printf '%s' "${row%"${row##*[! ]}"}"
}

# Writes the lines the pane must show for the window from row TOP into
# $work/expected: the window's rows, blank lines below the screen. With
# STATUS, the program has ended: the rows down to the window's last text,
# then the shell's line, then blank lines (the text scrolled up by one when
# it filled the window).
#   expect_window TOP [STATUS]
expect_window() {
    local top=$1 line last=-1 first=0
    local -a lines=()
    for ((line = 0; line < pane_rows; line++)); do
        if ((line < visible)); then
            lines[line]=$(shown_row $((top + line)))
            [ -n "${lines[line]}" ] && last=$line
        else
            lines[line]=""
        fi
    done
    if [ $# -gt 1 ]; then
        if ((last + 1 >= pane_rows)); then
            first=1
            last=$((pane_rows - 2))
        fi
        for ((line = 0; line < pane_rows; line++)); do
            if ((line <= last)); then
                echo "${lines[line + first]}"
            elif ((line == last + 1)); then
                echo "status $2"
            else
                echo ""
            fi
        done
    else
        printf '%s\n' "${lines[@]}"
    fi >"$work/expected"
}

# True when the pane shows the window of the loaded snapshot from one of
# the tops that keep its cursor in view (with STATUS: as the program left
# it). Leaves the expected lines of the last top tried in $work/expected.
#   pane_shows_window [STATUS]
pane_shows_window() {
    read_pane
    local lowest=$((snapshot_row - visible + 1)) highest=$((SCREEN_ROWS - visible)) top
    ((lowest < 0)) && lowest=0
    ((snapshot_row < highest)) && highest=$snapshot_row
    for ((top = lowest; top <= highest; top++)); do
        expect_window "$top" "$@"
        if [ $# -eq 0 ]; then
            local column=$((snapshot_column < pane_columns ? snapshot_column : pane_columns - 1))
            [ "$cursor_now" = "$((snapshot_row - top)),$column" ] || continue
        fi
        printf '%s\n' "${pane[@]}" | cmp -s - "$work/expected" && return 0
    done
    return 1
}

# What the failure shows: the pane against the window expected.
report_window() {
    fail "$1: the pane (cursor $cursor_now) is not the snapshot's window" \
        "(cursor $snapshot_row,$snapshot_column):"
    printf '%s\n' "${pane[@]}" | diff "$work/expected" - | sed 's/^/    /'
}

# Ends the test at once, with the pane shown: what follows cannot be
# checked, and waiting for it would only run into the test's time limit.
give_up() {
    fail "$1"
    echo "--- the pane:"
    tmux_ capture-pane -p -t kit
    exit 1
}

# Waits for the next keyboard read's snapshot and checks the pane with it.
#   expect_read WHAT
expect_read() {
    reads=$((reads + 1))
    wait_until test -e "$work/screens/$(printf '%03d' $reads).txt" ||
        give_up "$1: the program never read the keyboard again"
    load_snapshot $reads
    wait_briefly pane_shows_window || report_window "$1"
}

# The size of the pane's terminal device, as the program reads it: tmux
# may hand a new size to it some time after the pane has taken it.
tty_size_is() { [ "$(stty -F "$(tmux_ display-message -p -t kit '#{pane_tty}')" size)" = "$1" ]; }

# After a resize, the same snapshot's window at the new size.
#   resize_to COLUMNS ROWS
resize_to() {
    tmux_ resize-window -t kit -x "$1" -y "$2"
    wait_briefly tty_size_is "$2 $1" || fail "the pane's terminal never took the size $1x$2"
    wait_briefly pane_shows_window || report_window "the resize to $1x$2"
}

# Types an answer and Enter; answer checks the read that follows, and
# last_answer is the one the program ends on.
last_answer() {
    tmux_ send-keys -t kit -l "$1"
    tmux_ send-keys -t kit Enter
}
answer() {
    last_answer "$1"
    expect_read "the answer '$1'"
}
# A key alone (Space at "Strike a key"), and the read that follows.
strike_a_key() {
    tmux_ send-keys -t kit Space
    expect_read "$1"
}

# Waits for the end and checks the pane with the last snapshot.
#   expect_end STATUS
expect_end() {
    wait_until test -e "$work/finished" || give_up "the program did not end"
    [ "$(cat "$work/status" 2>/dev/null)" = "$1" ] ||
        fail "dosrun's status is $(cat "$work/status" 2>/dev/null), not $1"
    local last
    last=$(find "$work/screens" -name '*.txt' | wc -l)
    load_snapshot "$last"
    wait_briefly pane_shows_window "$1" || report_window "the end"
}

# The hard-disk installation to its end, with the pane checked at each read.
hard_disk_installation() {
    expect_read "the menu"
    answer 1
    answer A:
    answer C:
    last_answer GRADES
}

case $check in
size_*)
    size=${check#size_}
    start_installer "${size%x*}" "${size#*x}"
    hard_disk_installation
    expect_end 0
    ;;
floppies_80x24)
    start_installer 80 24
    expect_read "the menu"
    answer 3
    strike_a_key "a key at the two-disk screen"
    answer A:
    answer B:
    strike_a_key "a key for the first disk"
    tmux_ send-keys -t kit Space
    expect_end 0
    [ -e "$work/B/MT.EXE" ] && [ -e "$work/B/MT1.OVL" ] ||
        fail "the two unpacking programs did not both run"
    ;;
tutorkit_80x25)
    program=TUTORKIT
    start_installer 80 25 xterm-256color
    expect_read "the first screen"
    strike_a_key "a key at the first screen"
    answer H
    answer 'C:\GRADES'
    answer Y
    tmux_ send-keys -t kit Space  # the printer is on: it prints and ends
    expect_end 0
    [ -s "$work/printer" ] || fail "nothing was printed"
    ;;
resize_down_up)
    for term in screen tmux-256color; do
        start_installer 80 25 "$term"
        expect_read "the menu (TERM=$term)"
        resize_to 60 15
        resize_to 100 30
        last_answer 4
        expect_end 0
    done
    ;;
resize_up_down)
    start_installer 60 20 xterm-256color
    expect_read "the menu"
    answer 1
    answer A:
    answer C:
    resize_to 132 43
    resize_to 70 15
    resize_to 80 24
    last_answer GRADES
    expect_end 0
    ;;
resize_unpacking)
    hold_second_unpacking=yes
    start_installer 80 25 screen
    hard_disk_installation
    expect_read "the first unpacking program's end"
    resize_to 60 15
    resize_to 100 30
    resize_to 80 24
    tmux_ send-keys -t kit Enter
    expect_end 0
    [ -e "$work/C/GRADES/MT1.OVL" ] || fail "the second unpacking program did not run"
    ;;
*) unknown_check "$check" ;;
esac

end_test "$check"
