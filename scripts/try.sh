#!/usr/bin/env bash
# Builds what is missing and starts a program of the sample install disk in
# this terminal: A: is a copy of the install disk (build/disk), C: a sample
# hard disk and B: a sample floppy, all under build/try/. PRN goes to
# build/try/printer.txt.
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

scripts/deps.sh
build="${BUILD_DIR:-build}"
if [ ! -x "$build/dosrun" ]; then
  # The first build takes some minutes: its progress shows.
  echo "Building the kit in $build/ (the first time takes a few minutes) ..."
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

try="$build/try"
case "$program" in
  install)  rm -rf "$try/C" "$try/B"; command="A:INSTALL" ;;
  tutorkit) command="A:TUTORKIT" ;;
esac
mkdir -p "$try/C" "$try/B"
rm -rf "$try/A" && cp -a "$build/disk" "$try/A"
status=0
"$build/dosrun" --drive A="$try/A" --drive B="$try/B" --drive C="$try/C" \
  --printer "$try/printer.txt" -- "$command" || status=$?
echo "The drives are folders: A: $try/A (the install disk), B: $try/B, C: $try/C; PRN: $try/printer.txt"
exit "$status"
