# Shared by the terminal tests: a tmux server of the test's own in $work
# (which the test makes), failure counting, waiting, and reading the pane.
# The pane is the session "kit"; tmux_ talks to the test's own server.

socket="$work/tmux.socket"
tmux_() { tmux -S "$socket" "$@"; }
trap 'tmux_ kill-server 2>/dev/null; rm -rf "$work"' EXIT

# No user configuration and a common terminal type.
printf 'set -g default-terminal tmux-256color\n' >"$work/tmux.conf"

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

pane_shows() { tmux_ capture-pane -p -t kit | grep -qF -- "$1"; }

# Row N (1-based) of the pane, as text.
pane_row() { tmux_ capture-pane -p -t kit | sed -n "$1p"; }

# Starts the session: an 80x25 pane running the script $work/pane.sh.
start_pane() {
    TERM=xterm tmux_ -f "$work/tmux.conf" new-session -d -x 80 -y 25 -s kit "sh $work/pane.sh"
}
