#!/usr/bin/env bash
# Makes a floppy image with a FAT file system holding the given files.
#
#   make_floppy.sh IMAGE KILOBYTES FILE...
#
# KILOBYTES is 1440, 720 or 360 (the standard 3.5-inch and 5.25-inch
# formats). The files keep their names and modification times; a set that
# does not fit the format fails with a message and leaves no image behind.
# mkdisk --images makes the install disk's images; this makes one by hand.
set -euo pipefail
usage() { sed -n '2,/^set /s/^# \{0,1\}//p' "$0"; }  # the header above
case "${1:-}" in -h | --help) usage; exit 0 ;; esac
[ $# -ge 3 ] || { usage >&2; exit 2; }
image="$1" kilobytes="$2"
shift 2
case "$kilobytes" in
  1440|720|360) ;;
  *) echo "make_floppy.sh: 1440, 720 or 360, not $kilobytes" >&2; usage >&2; exit 2 ;;
esac
command -v mformat >/dev/null || { echo "make_floppy.sh: mtools is not installed" >&2; exit 1; }

# 8.3 names only, and no complaint about a missing configuration file.
export MTOOLS_NO_VFAT=1 MTOOLS_SKIP_CHECK=1

temporary="$image.partial"
rm -f "$image" "$temporary"
trap 'rm -f "$temporary"' EXIT
mformat -C -i "$temporary" -f "$kilobytes" -v TALLYMARK ::
if ! mcopy -m -i "$temporary" "$@" ::/ 2>"$temporary.log"; then
  echo "make_floppy.sh: the files do not fit a ${kilobytes}K floppy:" >&2
  cat "$temporary.log" >&2
  rm -f "$temporary.log"
  exit 1
fi
rm -f "$temporary.log"
mv "$temporary" "$image"
