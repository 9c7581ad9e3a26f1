#!/usr/bin/env bash
# The runners end a DOS machine that outlives its time, even one that
# ignores SIGTERM: a stand-in for DOSBox that ignores it and sleeps for ever
# must not keep dosbox_run.sh past its timeout and the 5 seconds after it.
#
#   runner_timeout_test.sh WORK
set -euo pipefail
usage() { sed -n '2,/^set /s/^# \{0,1\}//p' "$0"; }  # the header above
case "${1:-}" in -h | --help) usage; exit 0 ;; esac
[ $# -ge 1 ] || { usage >&2; exit 2; }
here="$(cd "$(dirname "$0")" && pwd)"
work="$1"
rm -rf "$work"
mkdir -p "$work/tools" "$work/A"
: > "$work/tools/SCRDUMP.COM"
cat > "$work/stubborn-dosbox" <<'STUB'
#!/usr/bin/env bash
trap '' TERM
exec sleep 120
STUB
chmod +x "$work/stubborn-dosbox"

start=$(date +%s)
status=0
DOSBOX="$work/stubborn-dosbox" DOSBOX_TIMEOUT=1 \
  "$here/dosbox_run.sh" --work "$work/run" --tools "$work/tools" --drive "A=$work/A" \
  -- 'A:\NOTHING.COM' > "$work/run.log" 2>&1 || status=$?
took=$(( $(date +%s) - start ))
if [ "$status" -ne 1 ]; then
  echo "dosbox_run.sh ended with $status, not 1 (a failed run):" >&2
  cat "$work/run.log" >&2
  exit 1
fi
grep -q "DOSBox ended with status 137" "$work/run.log" || {
  echo "the stand-in was not killed:" >&2
  cat "$work/run.log" >&2
  exit 1
}
echo "dosbox_run.sh gave up on a DOSBox that ignores SIGTERM after $took s"
