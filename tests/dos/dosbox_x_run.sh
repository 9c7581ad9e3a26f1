#!/usr/bin/env bash
# Runs one DOS program under DOSBox-X, headless, and records what it left:
# the options of dosbox_run.sh, and:
#
#   --printer FILE   where LPT1 (PRN) goes (default: WORK/printer.txt)
#   --cputype TYPE   the processor DOSBox-X acts as (8086, 286_prefetch, ...)
#   --batch FILE     runs that DOS batch file instead of SCRDUMP and a program
#
# Folder drives become FAT images for the run and are filled back from them
# (tests/dos/dosbox-x/run.js says how, and what this emulator needs). It is
# the WebAssembly build of the npm package "emulators", which scripts/deps.sh
# installs into tests/dos/dosbox-x/node_modules.
#
# DOSBOX_TIMEOUT (seconds, default 60) bounds each attempt; an attempt in
# which the emulator dies before the run is done is made again, up to eight in
# all. Node.js or the package missing fails the run where the set-up is
# required, and exits 77 (CTest: skipped) elsewhere (tests/setup_required.sh).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../setup_required.sh"
usage() {  # this header and the options it shares with dosbox_run.sh
  sed -n '2,/^set /s/^# \{0,1\}//p' "$0"
  echo
  sed -n '2,/^set /s/^# \{0,1\}//p' "$here/dosbox_run.sh"
}
[ $# -gt 0 ] || { usage >&2; exit 2; }
for arg in "$@"; do
  case "$arg" in
    --) break ;;
    -h | --help) usage; exit 0 ;;
  esac
done
runner="$here/dosbox-x/run.js"
command -v node >/dev/null ||
  { echo "Node.js is not installed" >&2; missing_setup "DOSBox-X is not installed"; }
[ -f "$here/dosbox-x/node_modules/emulators/package.json" ] ||
  { echo "the npm package emulators is not installed" >&2; missing_setup "DOSBox-X is not installed"; }

limit="${DOSBOX_TIMEOUT:-60}"
for attempt in 1 2 3 4 5 6 7 8; do
  status=0
  # The runner stops itself at the limit; timeout is there for a Node.js
  # that hangs, and -k for one that does not stop on SIGTERM.
  DOSBOX_TIMEOUT="$limit" timeout -k 5 "$((limit + 15))" node "$runner" "$@" || status=$?
  [ "$status" -eq 3 ] || break
  echo "dosbox_x_run.sh: the emulator died in attempt $attempt; starting again" >&2
done
[ "$status" -ne 2 ] || usage >&2  # the runner refused the options
exit "$status"
