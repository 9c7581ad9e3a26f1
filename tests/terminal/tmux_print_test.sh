#!/bin/bash
# Prints the tutorial from TUTORKIT in a detached tmux pane of 80x25, with a
# print command that takes the document and then, while the program still
# waits for the printer, records what the terminal shows. The printed bytes
# must be MT.DOC's, and "PRINTING . . ." must be on the screen until the last
# of them has been handed over.
#
#   tmux_print_test.sh DOSRUN DISK_DIR MT.DOC
#
# Fails when dosrun or TUTORKIT is not built; tmux_common.sh says when a
# missing tmux skips.
set -u
. "$(dirname "$0")/tmux_common.sh"
take_arguments 3 "$@"

dosrun=$1 disk=$2 document=$3

start_work "$dosrun" "$disk/TUTORKIT.COM" "$disk/MTDOC.COM"
copy_install_disk "$disk"

# The print command: started by dosrun without a shell, so it is a script
# of its own. It reads the job to its end, then captures the pane while
# TUTORKIT waits for it to finish.
cat >"$work/printer.sh" <<PRINTER
#!/bin/sh
cat > "$work/printed"
tmux -S "$socket" capture-pane -p -t kit > "$work/screen-while-printing"
PRINTER
chmod +x "$work/printer.sh"

write_pane "'$dosrun' --drive A='$work/A' --drive C='$work/C' \
    --print-command '$work/printer.sh' A:TUTORKIT"

start_pane

tutorkit_to_printing
wait_until test -e "$work/finished" || fail "TUTORKIT did not end"

[ "$(cat "$work/status" 2>/dev/null)" = 0 ] || fail "exit status $(cat "$work/status" 2>/dev/null)"
cmp -s "$work/printed" "$document" || fail "the printed bytes are not MT.DOC's"
grep -qF "PRINTING . . ." "$work/screen-while-printing" ||
    fail "the screen did not show PRINTING . . . while printing:
$(cat "$work/screen-while-printing" 2>/dev/null)"
cmp -s "$work/stty.before" "$work/stty.after" || fail "the terminal's modes were not given back"

end_test
