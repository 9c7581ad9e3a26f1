#!/usr/bin/env bash
# A file's own mutable globals are named g_...: every variable that an object
# of the kit's programs keeps at file scope with internal linkage, in a
# section that can be written (.bss, .data, not the read-only relocated
# data of constants), must have a name that begins with g_, so that it never
# reads like a local. Function-local statics, the compiler's own objects and
# constants are not looked at.
#
# Reads the symbol tables of the objects in BUILD_DIR (the host build and
# the 16-bit DOS build) with nm; an object is taken by the source it was
# compiled from, in dos/, runtime/, install/, tutorkit/, command/,
# platform/ or tools/. Names each variable against the rule and fails.
#
#   file_globals_test.sh BUILD_DIR
set -euo pipefail
usage() { sed -n '2,/^set /s/^# \{0,1\}//p' "$0"; }  # the header above
case "${1:-}" in -h | --help) usage; exit 0 ;; esac
[ $# -eq 1 ] || { usage >&2; exit 2; }
build=$1
[ -d "$build" ] || { echo "no build directory $build" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)

# The source an object was compiled from: <folder>/CMakeFiles/<target>.dir/<file>.o
# in the host build, dos/obj/<source>.o in the DOS build.
source_of() {
  local object=${1#"$build"/}
  object=${object%.o}
  case "$object" in
  dos/obj/*) echo "${object#dos/obj/}" ;;
  */CMakeFiles/*.dir/*) echo "${object%%/CMakeFiles/*}/${object#*/CMakeFiles/*.dir/}" ;;
  *) echo "" ;;
  esac
}

declare -A source_of_object=()
while IFS= read -r -d '' object; do
  source=$(source_of "$object")
  case "$source" in
  dos/* | runtime/* | install/* | tutorkit/* | command/* | unpacker/* | platform/* | tools/*) ;;
  *) continue ;;
  esac
  # An object whose source has gone (moved or split since) is no longer
  # built: it only lingers in an older build directory.
  [ -f "$root/$source" ] || continue
  source_of_object[$object]=$source
done < <(find "$build" -name '*.o' -print0)
objects=${#source_of_object[@]}

# Local data objects in writable sections, as "OBJECT NAME"; mangled names
# tell the function-local statics (_ZZ), guards (_ZGV), the run-time type
# records (_ZT) and the standard library's own (_ZSt) apart.
faults=0
if [ "$objects" -ne 0 ]; then
  while read -r object name; do
    short=${name##*::}
    case "$short" in g_*) continue ;; esac
    echo "${source_of_object[$object]}: $short is a file's own mutable global not named g_$short" >&2
    faults=$((faults + 1))
  done < <(nm -f sysv "${!source_of_object[@]}" 2>/dev/null | awk -F'|' '
    /^Symbols from / { object = substr($0, 14); sub(/:$/, "", object); next }
    NF >= 7 {
      for (i = 1; i <= NF; ++i) gsub(/^ +| +$/, "", $i)
      name = $1; class = $3; type = $4; section = $7
      if (type != "OBJECT" || (class != "b" && class != "d")) next
      if (section !~ /^\.(bss|data|tbss|tdata)/ || section ~ /^\.data\.rel\.ro/) next
      if (name ~ /^_Z(Z|GV|T|St)/ || name ~ /^__/ || name ~ /\./) next
      print object, name
    }' | c++filt)
fi

if [ "$objects" -eq 0 ]; then
  echo "no objects of the kit's sources under $build" >&2
  exit 1
fi
if [ "$faults" -ne 0 ]; then
  echo "$faults file-scope mutable global(s) without g_" >&2
  exit 1
fi
echo "the file-scope mutable globals of $objects objects are named g_..."
