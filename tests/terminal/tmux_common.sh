# Shared by the terminal tests: their arguments, what they need, a work
# folder with a tmux server of the test's own in it, failure counting,
# waiting, reading the pane and the end. A test sources this, calls
# take_arguments, then start_work with the files it needs, and ends with
# end_test. The pane is the session "kit"; tmux_ talks to the test's own
# server.

source "$(dirname "${BASH_SOURCE[0]}")/../setup_required.sh"

# The test's usage is the header that opens it: --help prints it and ends
# the test; fewer than COUNT arguments print it on standard error and end it
# with status 2.
#   take_arguments COUNT "$@"
usage() { sed -n '2,/^set /s/^# \{0,1\}//p' "$0"; }
take_arguments() {
    local count=$1
    shift
    case "${1:-}" in -h | --help) usage; exit 0 ;; esac
    [ $# -ge "$count" ] || { usage >&2; exit 2; }
}

# Fails the test when one of the files is not there: the build makes them.
require_built() {
    for needed in "$@"; do
        if [ ! -e "$needed" ]; then
            echo "$needed is not built" >&2
            exit 1
        fi
    done
}

# A missing tmux fails the test where the set-up is required, and skips it
# (exit code 77) elsewhere.
require_tmux() {
    command -v tmux >/dev/null || missing_setup "tmux is not installed"
}

tmux_() { tmux -S "$socket" "$@"; }

# Checks that the FILES are built and tmux is there, then makes $work (under
# TMPDIR), removed with the test's tmux server when the test ends, and the
# server's configuration: no user configuration, a common terminal type, and
# a line in $work/bells for every bell the pane rings.
#   start_work FILE...
start_work() {
    require_built "$@"
    require_tmux
    work=$(mktemp -d)
    socket="$work/tmux.socket"
    trap 'tmux_ kill-server 2>/dev/null; rm -rf "$work"' EXIT
    cat >"$work/tmux.conf" <<CONF
set -g default-terminal tmux-256color
set -g monitor-bell on
set -g bell-action any
set-hook -g alert-bell 'run-shell "echo bell >> $work/bells"'
CONF
}

# Drive A: as a copy of the install disk DISK and an empty drive C:, as
# $work/A and $work/C.
#   copy_install_disk DISK
copy_install_disk() {
    mkdir -p "$work/A" "$work/C"
    cp -a "$1"/. "$work/A"
}

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# Waits (up to about ten seconds) until the command succeeds.
wait_until() {
    for _ in $(seq 100); do
        if "$@"; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Waits (up to about three seconds) until the command succeeds: what a key
# shows is drawn well within that, and no further key is sent meanwhile.
wait_briefly() {
    for _ in $(seq 30); do
        if "$@"; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

pane_shows() { tmux_ capture-pane -p -t kit | grep -qF -- "$1"; }

# Row N (1-based) of the pane, as text.
pane_row() { tmux_ capture-pane -p -t kit | sed -n "$1p"; }

# The cursor of the pane, 0-based: "ROW,COLUMN".
pane_cursor() { tmux_ display-message -p -t kit '#{cursor_y},#{cursor_x}'; }

row_is() { [ "$(pane_row "$1")" = "$2" ]; }
cursor_is() { [ "$(pane_cursor)" = "$1" ]; }

# The bells the pane has rung so far.
bells_rung() { if [ -e "$work/bells" ]; then wc -l <"$work/bells"; else echo 0; fi; }
bells_are() { [ "$(bells_rung)" -eq "$1" ]; }

# What a key must show at once: row ROW (1-based) reads TEXT and the cursor
# stands at CURSOR (0-based "ROW,COLUMN"), with no other key sent after it.
#   expect_shown WHAT ROW TEXT CURSOR
expect_shown() {
    if ! wait_briefly row_is "$2" "$3" || ! wait_briefly cursor_is "$4"; then
        fail "after $1: row $2 reads '$(pane_row "$2")', not '$3'; the cursor is at $(pane_cursor), not $4"
    fi
}

# Waits for a text on the screen, then types the keys.
#   answer_when_shown TEXT KEY...
answer_when_shown() {
    wait_until pane_shows "$1" || fail "the screen never showed '$1'"
    tmux_ send-keys -t kit "${@:2}"
}

# Writes the pane's script, $work/pane.sh: the terminal's modes into
# $work/stty.before and $work/stty.after around the COMMAND (shell text,
# dosrun with its words and a host redirection, when any), its status into
# $work/status, then $work/finished; the pane stays open after it.
# write_pane_showing_status also shows "status N" where the shell goes on.
#   write_pane COMMAND
#   write_pane_showing_status COMMAND
write_pane() { write_pane_script "$1" ""; }
write_pane_showing_status() { write_pane_script "$1" 'echo "status $status"'; }
write_pane_script() {
    cat >"$work/pane.sh" <<PANE
stty -g > "$work/stty.before"
$1
status=\$?
$2
echo \$status > "$work/status"
stty -g > "$work/stty.after"
touch "$work/finished"
exec sleep 600
PANE
}

# Starts the session: a pane of COLUMNS x ROWS (default 80x25) running the
# script $work/pane.sh.
start_pane() {
    TERM=xterm tmux_ -f "$work/tmux.conf" new-session -d -x "${1:-80}" -y "${2:-25}" -s kit \
        "sh $work/pane.sh"
}

# TUTORKIT from its first screen to printing MT.DOC from C:\.
tutorkit_to_printing() {
    answer_when_shown "Strike a key when ready" Space
    answer_when_shown "Your choice:" H Enter
    answer_when_shown "Type the Destination PATH" C: Enter
    answer_when_shown "Your Choice:" Y Enter
    answer_when_shown "TURN ON YOUR PRINTER AND" Space
}

# A CHECK the test does not know ends it with status 2.
unknown_check() {
    echo "unknown check $1"
    exit 2
}

# Ends the test: with status 1 and what the pane shows when something
# failed, else with the line "passed" and the WORDS.
#   end_test [WORDS]
end_test() {
    if [ "$failures" -ne 0 ]; then
        echo "--- the pane:"
        tmux_ capture-pane -p -t kit 2>/dev/null
        exit 1
    fi
    echo "passed${1:+: $1}"
}
