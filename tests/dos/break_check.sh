#!/usr/bin/env bash
# Runs BRKCHK under DOSBox: the Ctrl-C handler must have run, and the
# program must have come back from INT 23h whole.
#
#   break_check.sh DOS_PROGRAMS WORK
set -euo pipefail
usage() { sed -n '2,/^set /s/^# \{0,1\}//p' "$0"; }  # the header above
case "${1:-}" in -h | --help) usage; exit 0 ;; esac
[ $# -ge 2 ] || { usage >&2; exit 2; }
programs="$1" work="$2"
here="$(cd "$(dirname "$0")" && pwd)"
rm -rf "$work"
mkdir -p "$work/C"
cp "$programs/BRKCHK.COM" "$work/C/BRKCHK.COM"
"$here/dosbox_run.sh" --work "$work" --tools "$programs" --drive "C=$work/C" -- 'C:\BRKCHK.COM'
handler="$(tr -d '\r' 2>/dev/null < "$work/C/HANDLER.TXT" || true)"
after="$(tr -d '\r' 2>/dev/null < "$work/C/AFTER.TXT" || true)"
if [ "$handler" != "ran" ] || [ "$after" != "whole" ]; then
  echo "BRKCHK: handler '$handler', after it '$after' (expected 'ran' and 'whole')" >&2
  exit 1
fi
