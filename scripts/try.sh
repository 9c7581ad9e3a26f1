#!/usr/bin/env bash
# Builds what trying needs (dosrun, the command interpreter and the sample
# install disk, not the tests) and starts a program of the sample install
# disk in this terminal: A: is a copy of the install disk (build/disk), C: a
# sample hard disk and B: a floppy drive with two disks, STARTUP and CONTROL,
# which Ctrl-F4 changes; all under build/try/. PRN goes to
# build/try/printer.txt, emptied as each run starts.
#
#   scripts/try.sh              the installer, on a fresh C: and B:
#   scripts/try.sh tutorkit     TUTORKIT, on the drives as the last run left them
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    cat <<'USAGE'
usage: scripts/try.sh [install|tutorkit]
  install    the installer, on a fresh hard disk C: and floppy B: (the default)
  tutorkit   TUTORKIT, on the drives as the last run left them
A: is a copy of the sample install disk; all drives are folders under build/try/.
B: holds two disks, STARTUP and CONTROL: Ctrl-F4 puts the other one in.
The screen needs a UTF-8 terminal of at least 80x25. Ctrl-C ends the program.
USAGE
}

# The word is checked before anything is installed or built.
program="${1:-install}"
case "$program" in
  install | tutorkit) ;;
  -h | --help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
esac
if [ $# -gt 1 ]; then
  usage >&2
  exit 2
fi

# Only what building these targets needs: no test machines, no test binaries.
scripts/deps.sh --try
export BUILD_TARGETS=try_kit
build="${BUILD_DIR:-build}"
if [ ! -x "$build/dosrun" ]; then
  # The first build takes a while: its progress shows.
  echo "Building dosrun and the sample install disk in $build/ (a while, the first time)"
  scripts/build.sh
else
  # Later ones are quick; their output is kept for when one fails.
  log="$build/try-build.log"
  if ! scripts/build.sh >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "try.sh: the build failed (all of its output is in $log)" >&2
    exit 1
  fi
fi

case "$build" in
  /*) try="$build/try" ;;
  *) try="$PWD/$build/try" ;;
esac
case "$program" in
  install)  rm -rf "$try/C" "$try/B"; command="A:INSTALL" ;;
  tutorkit) command="A:TUTORKIT" ;;
esac
mkdir -p "$try/C" "$try/B/STARTUP" "$try/B/CONTROL"
rm -rf "$try/A" && cp -a "$build/disk" "$try/A"
: >"$try/printer.txt"
status=0
"$build/dosrun" --drive A="$try/A" --disk B="$try/B/STARTUP" --disk B="$try/B/CONTROL" \
  --drive C="$try/C" --printer "$try/printer.txt" -- "$command" || status=$?
echo "The drives are folders:"
echo "A: $try/A (the install disk)"
echo "B: $try/B/STARTUP, then CONTROL (Ctrl-F4)"
echo "C: $try/C"
echo "PRN: $try/printer.txt (what this run printed)"
exit "$status"
