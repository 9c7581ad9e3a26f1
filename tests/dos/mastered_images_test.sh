#!/usr/bin/env bash
# The floppy images that mkdisk --for dos --images mastered install under
# DOSBox-X as they are: from each image as drive A:, the hard-disk
# installation into C:\GRADES ends on its done screen, with CONFIG.SYS and
# every file of both sets there, byte for byte.
#
#   mastered_images_test.sh DISK_DIR STARTUP_DIR CONTROL_DIR WORK
#
# DISK_DIR is the mastered disk; its images are DISK_DIR1440.img,
# DISK_DIR720.img and DISK_DIR360.img. Exits 77 (skipped) when DOSBox-X is
# not installed.
set -euo pipefail
usage() { sed -n '2,/^set /s/^# \{0,1\}//p' "$0"; }  # the header above
case "${1:-}" in -h | --help) usage; exit 0 ;; esac
[ $# -ge 4 ] || { usage >&2; exit 2; }
here="$(cd "$(dirname "$0")" && pwd)"
disk="$1" startup="$2" control="$3" work="$4"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for kilobytes in 1440 720 360; do
  image="$disk$kilobytes.img"
  [ -f "$image" ] || { fail "no $image"; continue; }
  run="$work/$kilobytes"
  rm -rf "$run"
  mkdir -p "$run/C"
  cp "$image" "$run/A.img"  # the machine gets a copy: the image made stays as it was
  printf '1\rA:\rC:\rGRADES\r' > "$run/keys.txt"
  status=0
  "$here/dosbox_x_run.sh" --work "$run/machine" --tools "$(dirname "$disk")" \
    --floppy "A=$run/A.img" --drive "C=$run/C" --start A: --keys "$run/keys.txt" \
    -- 'A:\INSTALL.COM' > "$run/log" 2>&1 || status=$?
  [ "$status" -ne 77 ] || { cat "$run/log"; exit 77; }
  [ "$status" -eq 0 ] || { fail "${kilobytes}K: the run ended with $status: $(tail -3 "$run/log")"; continue; }
  grep -q 'Done \. \. \.' "$run/machine/T/SCREEN.TXT" ||
    fail "${kilobytes}K: no done screen: $(tr -d '\r' < "$run/machine/T/SCREEN.TXT" | head -12)"
  installed="$run/C/GRADES"
  cmp -s "$disk/CONFIG.SYS" "$installed/CONFIG.SYS" || fail "${kilobytes}K: CONFIG.SYS differs or is missing"
  for file in "$startup"/* "$control"/*; do
    name="$(basename "$file" | tr 'a-z' 'A-Z')"
    cmp -s "$file" "$installed/$name" || fail "${kilobytes}K: $name differs or is missing"
  done
  cmp -s "$image" "$run/A.img" || fail "${kilobytes}K: the installation wrote to the install disk"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "each mastered image installs under DOSBox-X"
