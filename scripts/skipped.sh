#!/usr/bin/env bash
# Names in one line why tests of the last CTest run were skipped, with how
# many each reason took: "not set up: ..." for a tool or DOS machine that is
# not installed here (tests/setup_required.sh), or the test's own reason.
# Prints nothing when no test was skipped.
#
#   scripts/skipped.sh [BUILD_DIR]
set -euo pipefail
usage() { sed -n '2,/^set /s/^# \{0,1\}//p' "$0"; }  # the header above
case "${1:-}" in -h | --help) usage; exit 0 ;; esac
cd "$(dirname "$0")/.."
log="${1:-${BUILD_DIR:-build}}/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
# A GoogleTest skip prints "FILE:LINE: Skipped" and its reason on the next
# line; a script's skip prints "not set up: ..." itself.
reasons="$(awk '
  after_skip { print; after_skip = 0; next }
  /: Skipped$/ { after_skip = 1; next }
  /^not set up: / { print }
' "$log" | sort | uniq -c | sort -rn |
  awk '{ count = $1; $1 = ""; sub(/^ /, ""); printf "%s%s (%d)", (NR > 1 ? "; " : ""), $0, count }')"
[ -z "$reasons" ] || echo "skipped tests: $reasons"
