#!/bin/bash
# TUTORKIT printing in a detached tmux pane of 80x25 to a print command that
# misbehaves:
#   ctrl_c     the command takes the document and never ends: Ctrl-C at
#              "PRINTING . . ." ends TUTORKIT (status 130) and the command.
#   complaint  the command says "lp: printer not found" on its standard error
#              and fails: the critical error's screen does not show those
#              words, which appear once dosrun has ended.
#
#   tmux_print_hang_test.sh CHECK DOSRUN DISK_DIR MT.DOC
#
# Exits 77 (skipped) when dosrun, TUTORKIT or tmux is not there.
set -u
. "$(dirname "$0")/tmux_common.sh"
take_arguments 4 "$@"

check=$1 dosrun=$2 disk=$3 document=$4

start_work "$dosrun" "$disk/TUTORKIT.COM" "$disk/MTDOC.COM"
copy_install_disk "$disk"

case "$check" in
ctrl_c)
    cat >"$work/printer.sh" <<PRINTER
#!/bin/sh
echo \$\$ > "$work/printer.pid"
cat > "$work/printed"
exec sleep 600
PRINTER
    ;;
complaint)
    cat >"$work/printer.sh" <<PRINTER
#!/bin/sh
cat > /dev/null
echo "lp: printer not found" >&2
exit 1
PRINTER
    ;;
*) unknown_check "$check" ;;
esac
chmod +x "$work/printer.sh"

# Only Ctrl-C may end a command that hangs: the printer's timeout is far off.
cat >"$work/pane.sh" <<PANE
TALLYMARK_PRINTER_TIMEOUT=300 "$dosrun" --drive A="$work/A" --drive C="$work/C" \
    --print-command "$work/printer.sh" A:TUTORKIT
echo \$? > "$work/status"
touch "$work/finished"
exec sleep 600
PANE

start_pane
tutorkit_to_printing

case "$check" in
ctrl_c)
    wait_until cmp -s "$work/printed" "$document" || fail "the command never had the whole document"
    wait_until pane_shows "PRINTING . . ." || fail "the screen never showed PRINTING . . ."
    tmux_ send-keys -t kit C-c
    wait_until test -e "$work/finished" || fail "Ctrl-C did not end TUTORKIT"
    [ "$(cat "$work/status" 2>/dev/null)" = 130 ] ||
        fail "exit status $(cat "$work/status" 2>/dev/null), not 130 (Ctrl-C)"
    pid=$(cat "$work/printer.pid" 2>/dev/null)
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -9 "$pid"
        fail "the print command still ran"
    fi
    ;;
complaint)
    wait_until pane_shows "Abort, Retry, Ignore, Fail?" || fail "no critical error was asked"
    if pane_shows "printer not found"; then
        fail "the command's complaint is on the drawn screen:
$(tmux_ capture-pane -p -t kit)"
    fi
    tmux_ send-keys -t kit i
    wait_until test -e "$work/finished" || fail "TUTORKIT did not end"
    [ "$(cat "$work/status" 2>/dev/null)" = 0 ] || fail "exit status $(cat "$work/status" 2>/dev/null)"
    wait_until pane_shows "lp: printer not found" ||
        fail "the complaint was not shown after the end:
$(tmux_ capture-pane -p -t kit)"
    ;;
esac

end_test
