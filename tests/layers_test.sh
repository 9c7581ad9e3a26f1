#!/usr/bin/env bash
# The layers' include graph: each folder of the kit includes only the folders
# below it, so that no arrow points back up and no circle forms.
#
#   dos/                      DOS's rules: itself and platform/services.h
#   runtime/                  the run time: dos/ and platform/services.h
#   install/ tutorkit/        the scripts: the run time and dos/, and their own
#   unpacker/ command/        programs outside the scripts: dos/ and the services
#   platform/host/, real/     the platforms: dos/ and platform/services.h
#
# The scripts reach the run time through its statements (runtime/script_runtime.h),
# never its internal state (runtime/runtime_state.h).
#
# A file of one folder that includes a header of a folder it may not reach
# is named, with the include, and the check fails.
#
#   layers_test.sh SOURCE_ROOT
set -euo pipefail
usage() { sed -n '2,/^set /s/^# \{0,1\}//p' "$0"; }  # the header above
case "${1:-}" in -h | --help) usage; exit 0 ;; esac
[ $# -eq 1 ] || { usage >&2; exit 2; }
cd "$1"

# FOLDER: the folders (or headers) its files may include, apart from its own.
declare -A allowed=(
  [dos]="platform/services.h"
  [runtime]="dos platform/services.h"
  [install]="runtime dos platform/services.h"
  [tutorkit]="runtime dos platform/services.h"
  [unpacker]="dos platform/services.h"
  [command]="dos platform/services.h"
  [platform/host]="dos platform/services.h"
  [platform/real]="dos platform/services.h"
)

# FOLDER: headers its files may not include although their folder is allowed.
declare -A denied=(
  [install]="runtime/runtime_state.h"
  [tutorkit]="runtime/runtime_state.h"
)

faults=0
for folder in "${!allowed[@]}"; do
  while IFS=: read -r file _ line; do
    target="$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$line")"
    ok=false
    case "$target" in "$folder"/*) ok=true ;; esac
    for below in ${allowed[$folder]}; do
      case "$target" in "$below" | "$below"/*) ok=true ;; esac
    done
    for refused in ${denied[$folder]:-}; do
      [ "$target" = "$refused" ] && ok=false
    done
    if ! $ok; then
      echo "$file includes $target, which $folder/ may not reach" >&2
      faults=$((faults + 1))
    fi
  done < <(grep -rnE '^\s*#\s*include "' "$folder" --include='*.cpp' --include='*.h' --include='*.S' || true)
done
if [ "$faults" -ne 0 ]; then
  echo "$faults include(s) against the layers" >&2
  exit 1
fi
echo "the layers' includes point down only"
