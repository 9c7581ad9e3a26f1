#!/usr/bin/env bash
# Runs PLATCHK on one machine and compares its output with the expected text.
#
#   platform_check.sh dosbox DOS_PROGRAMS WORK EXPECTED
#   platform_check.sh dosbox-x DOS_PROGRAMS WORK EXPECTED
#   platform_check.sh host HOST_TOOLS WORK EXPECTED DOSRUN
set -euo pipefail
usage() { sed -n '2,/^set /s/^# \{0,1\}//p' "$0"; }  # the header above
case "${1:-}" in -h | --help) usage; exit 0 ;; esac
[ $# -ge 4 ] || { usage >&2; exit 2; }
machine="$1" programs="$2" work="$3" expected="$4"
here="$(cd "$(dirname "$0")" && pwd)"
rm -rf "$work"
mkdir -p "$work/C"
cp "$programs/PLATCHK.COM" "$work/C/PLATCHK.COM"
case "$machine" in
  dosbox)
    "$here/dosbox_run.sh" --work "$work" --tools "$programs" --drive "C=$work/C" \
      -- 'C:\PLATCHK.COM' 'OUTPUT.TXT'
    output="$work/C/OUTPUT.TXT"
    ;;
  dosbox-x)
    "$here/dosbox_x_run.sh" --work "$work" --tools "$programs" --drive "C=$work/C" \
      -- 'C:\PLATCHK.COM' 'OUTPUT.TXT'
    output="$work/C/OUTPUT.TXT"
    ;;
  host)
    dosrun="$5"
    "$dosrun" --drive "C=$work/C" -- 'C:\PLATCHK.COM' 'OUTPUT.TXT' < /dev/null
    output="$work/C/OUTPUT.TXT"
    ;;
  *) echo "platform_check.sh: dosbox, dosbox-x or host" >&2; exit 2 ;;
esac
if ! diff -u --strip-trailing-cr "$expected" "$output"; then
  echo "PLATCHK on $machine differs from $expected" >&2
  exit 1
fi
