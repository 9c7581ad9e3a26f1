#!/usr/bin/env bash
# Checks the MZ header of the unpacker stub and of a self-extracting program
# made from it: the header's load image is exactly the stub (header, code and
# data), so an archive appended after it is never loaded.
#
#   exe_layout.sh UNPACK.EXE PACKED.COM
set -euo pipefail
usage() { sed -n '2,/^set /s/^# \{0,1\}//p' "$0"; }  # the header above
case "${1:-}" in -h | --help) usage; exit 0 ;; esac
[ $# -ge 2 ] || { usage >&2; exit 2; }
stub="$1" packed="$2"

word() {  # the little-endian word at a byte offset of a file
  od -An -tu2 -j "$2" -N 2 --endian=little "$1" | tr -d ' '
}
fail() { echo "exe_layout.sh: $*" >&2; exit 1; }

for file in "$stub" "$packed"; do
  [ "$(head -c 2 "$file")" = "MZ" ] || fail "$file has no MZ signature"
  last=$(word "$file" 2) pages=$(word "$file" 4)
  [ "$last" -lt 512 ] || fail "$file: bytes in the last page $last"
  image=$(( last == 0 ? pages * 512 : (pages - 1) * 512 + last ))
  [ "$image" -eq "$(stat -c %s "$stub")" ] || fail "$file: the header loads $image bytes, the stub has $(stat -c %s "$stub")"
  [ "$(word "$file" 6)" -eq 0 ] || fail "$file has relocations"
  [ "$(word "$file" 8)" -eq 2 ] || fail "$file: the header is not 2 paragraphs"
  minimum=$(word "$file" 10) maximum=$(word "$file" 12)
  [ "$minimum" -eq "$maximum" ] || fail "$file: minimum $minimum and maximum $maximum allocation differ"
  # Image, uninitialised data and stack within one 64 KiB segment.
  [ $(( image - 32 + minimum * 16 )) -le 65536 ] || fail "$file does not fit one segment"
  sp=$(word "$file" 16) ip=$(word "$file" 20)
  [ "$sp" -eq $(( image - 32 + minimum * 16 )) ] || fail "$file: SP $sp is not the top of its memory"
  [ "$ip" -lt $(( image - 32 )) ] || fail "$file: IP $ip outside the code"
  [ "$(word "$file" 14)" -eq 0 ] && [ "$(word "$file" 22)" -eq 0 ] || fail "$file: SS or CS not 0"
done
[ "$(stat -c %s "$packed")" -gt "$(stat -c %s "$stub")" ] || fail "$packed carries nothing after the stub"
cmp -s -n "$(stat -c %s "$stub")" "$stub" "$packed" || fail "$packed does not begin with the stub"
echo "the header loads $(stat -c %s "$stub") of the $(stat -c %s "$packed") bytes of $(basename "$packed")"
