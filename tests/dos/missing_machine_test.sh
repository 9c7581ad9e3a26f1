#!/usr/bin/env bash
# The runners on a machine without their DOS machine: skipped (exit code 77)
# where nothing asks for the set-up, a failure (exit code 1) where CI is set
# or scripts/deps.sh has run. Each runner is copied into a tree of its own
# whose top holds .deps-done or not; DOSBOX names a DOSBox that is not there,
# and the copied tree has no DOSBox-X package.
#
#   missing_machine_test.sh WORK
set -euo pipefail
usage() { sed -n '2,/^set /s/^# \{0,1\}//p' "$0"; }  # the header above
case "${1:-}" in -h | --help) usage; exit 0 ;; esac
[ $# -ge 1 ] || { usage >&2; exit 2; }
here="$(cd "$(dirname "$0")" && pwd)"
work="$1"
rm -rf "$work"
mkdir -p "$work/tree/tests/dos" "$work/tools" "$work/A"
cp "$here/../setup_required.sh" "$work/tree/tests/"
cp "$here/dosbox_run.sh" "$here/dosbox_x_run.sh" "$work/tree/tests/dos/"
: > "$work/tools/SCRDUMP.COM"
failures=0

run() {  # run RUNNER EXPECTED-STATUS EXPECTED-TEXT [VARIABLE=VALUE]...
  local runner="$1" expected="$2" text="$3"
  shift 3
  local status=0
  env -u CI "$@" DOSBOX=/nonexistent/dosbox "$work/tree/tests/dos/$runner" --work "$work/run" \
    --tools "$work/tools" --drive "A=$work/A" -- 'A:\NOTHING.COM' > "$work/run.log" 2>&1 ||
    status=$?
  if [ "$status" -ne "$expected" ] || ! grep -qF "$text" "$work/run.log"; then
    echo "$runner $*: status $status, expected $expected and '$text':" >&2
    cat "$work/run.log" >&2
    failures=$((failures + 1))
  fi
}

for runner in dosbox_run.sh dosbox_x_run.sh; do
  machine="DOSBox"
  [ "$runner" = dosbox_run.sh ] || machine="DOSBox-X"
  rm -f "$work/tree/.deps-done"
  run "$runner" 77 "not set up: $machine is not installed"
  run "$runner" 1 "$machine is not installed: required here, because CI is set" CI=true
  touch "$work/tree/.deps-done"
  run "$runner" 1 "$machine is not installed: required here, because scripts/deps.sh has run"
done
[ "$failures" -eq 0 ] || exit 1
echo "without their machine the runners skip, and fail where CI is set or deps.sh has run"
