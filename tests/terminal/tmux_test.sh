#!/bin/bash
# Runs a program of the virtual DOS through dosrun in a detached tmux pane of
# 80x25 and checks what the terminal shows, and that the terminal's modes
# (stty -g inside the pane) are the same after the program as before.
#
#   tmux_test.sh keys DOSRUN DRIVE_DIR KEYCODES   function and cursor keys
#   tmux_test.sh menu DOSRUN DRIVE_DIR INSTALL    the installer's menu screen
#
# Fails when dosrun or the program is not built; tmux_common.sh says when a
# missing tmux skips.
set -u
. "$(dirname "$0")/tmux_common.sh"
take_arguments 4 "$@"

check=$1 dosrun=$2 drive=$3 program=$4

start_work "$dosrun" "$drive/$program.COM"

write_pane "'$dosrun' --drive A='$drive' A:$program"

start_pane

case $check in
keys)
    wait_until pane_shows "Press keys, Enter ends" || fail "the program never asked for keys"
    tmux_ capture-pane -p -e -t kit >"$work/colours.txt"
    # Bright yellow on blue as the bright colour 93 on 44; a double line in
    # code page 437 as U+2550; character 255 as a blank.
    grep -qF $'\e[93m\e[44mColours' "$work/colours.txt" ||
        fail "the attribute 1Eh is not bright yellow on blue"
    [ "$(pane_row 1)" = "Colours ═══ |" ] || fail "the glyphs are wrong: '$(pane_row 1)'"
    # All at once, as a fast typist or a paste sends them: Esc followed by
    # DEL is still the Esc key, then Backspace.
    tmux_ send-keys -t kit F1 Up q F12 PageDown Escape BSpace Enter
    wait_until test -e "$work/finished" || fail "the program did not end"
    tmux_ capture-pane -p -t kit >"$work/screen.txt"
    expected=$(printf '%s\n' "key 0 59" "key 0 72" "key 113" "key 0 134" "key 0 81" "key 27" \
        "key 8" "key 13")
    actual=$(sed -n '3,10p' "$work/screen.txt")
    [ "$actual" = "$expected" ] || fail "keys read: $(printf '\n%s' "$actual")"
    # The shell goes on below the program's last line of text.
    cursor=$(tmux_ display-message -p -t kit '#{cursor_y},#{cursor_x}')
    [ "$cursor" = "10,0" ] || fail "the cursor was left at $cursor, not below the last line"
    ;;
menu)
    wait_until pane_shows "Automatic Install Program" || fail "the menu never appeared"
    # The answer is read at row 12, column 38.
    wait_until cursor_is 11,37 || fail "the menu never waited for its answer"
    tmux_ capture-pane -p -t kit >"$work/screen.txt"
    tmux_ capture-pane -p -e -t kit >"$work/colours.txt"
    [ "$(pane_row 1)" = "                        LECTERNCRAFT TALLYMARK" ] ||
        fail "title row: '$(pane_row 1)'"
    [ "$(pane_row 2)" = "                            Version 4.01" ] ||
        fail "version row: '$(pane_row 2)'"
    # Character 255 (the blank lines) shows as a blank, not as a glyph or a
    # raw byte; everything else is valid UTF-8 without stray control bytes.
    [ -z "$(pane_row 3)" ] || fail "the blank-line row shows '$(pane_row 3)'"
    iconv -f UTF-8 -t UTF-8 "$work/screen.txt" >/dev/null || fail "the screen is not valid UTF-8"
    ! grep -q $'\u00ff\|\u00a0' "$work/screen.txt" || fail "character 255 shows as a glyph"
    ! grep -q '[[:cntrl:]]' <(tr -d '\n' <"$work/screen.txt") || fail "control bytes on the screen"
    # The menu is in attribute 07h: light grey on black, and no other colour.
    grep -qF $'\e[37m\e[40m' "$work/colours.txt" || fail "attribute 07h is not grey on black"
    others=$(grep -o $'\e\\[[0-9;]*m' "$work/colours.txt" | sort -u |
        grep -vxF -e $'\e[37m' -e $'\e[40m' -e $'\e[39m' -e $'\e[49m' -e $'\e[0m' -e $'\e[m')
    [ -z "$others" ] || fail "other colours on the menu: $(printf '%q' "$others")"
    tmux_ send-keys -t kit 4 Enter
    wait_until test -e "$work/finished" || fail "the installer did not end on choice 4"
    ;;
*) unknown_check "$check" ;;
esac

if [ -e "$work/finished" ]; then
    [ "$(cat "$work/status")" = 0 ] || fail "dosrun's status is $(cat "$work/status")"
    cmp -s "$work/stty.before" "$work/stty.after" ||
        fail "terminal modes changed: $(cat "$work/stty.before") -> $(cat "$work/stty.after")"
fi

end_test "$check"
