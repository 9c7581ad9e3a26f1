#!/bin/bash
# scripts/try.sh as a newcomer meets it, on a tree of its own whose
# deps.sh, build.sh and dosrun only note that they ran: its usage comes
# before anything is installed or built, only what trying needs is installed
# and built, the first build shows its progress, later ones keep quiet, B:
# gets two disks, each run starts with an empty printer file, and after the
# program a few short lines say, by absolute paths, where the drives are.
#
#   try_script_test.sh SOURCE_DIR
set -u
usage() { sed -n '2,/^set /s/^# \{0,1\}//p' "$0"; }  # the header above
case "${1:-}" in -h | --help) usage; exit 0 ;; esac
[ $# -ge 1 ] || { usage >&2; exit 2; }

source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree/scripts"
cp "$source_dir/scripts/try.sh" "$work/tree/scripts/try.sh"
cat >"$work/tree/scripts/deps.sh" <<'DEPS'
#!/bin/sh
echo "deps $*" >> "$(dirname "$0")/../ran"
DEPS
# The fake build makes a dosrun that notes its words and ends with 7, and an
# install disk.
cat >"$work/tree/scripts/build.sh" <<'BUILD'
#!/bin/sh
cd "$(dirname "$0")/.."
echo "build $BUILD_TARGETS" >> ran
echo "[ 50%] Building CXX object dosrun.cpp.o"
mkdir -p build/disk
printf '#!/bin/sh\necho "$@" > "%s/dosrun-words"\nexit 7\n' "$PWD" > build/dosrun
chmod +x build/dosrun
BUILD
chmod +x "$work/tree/scripts/"*.sh

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# Runs try.sh with the words; its status, output and errors land in $work.
try() {
    rm -f "$work/tree/ran" "$work/tree/dosrun-words"
    (cd "$work" && tree/scripts/try.sh "$@" >"$work/out" 2>"$work/err")
    echo $? >"$work/status"
}
ran() { cat "$work/tree/ran" 2>/dev/null | tr '\n' ' '; }

for words in "--help" "-h"; do
    try $words
    [ "$(cat "$work/status")" = 0 ] || fail "$words: status $(cat "$work/status")"
    grep -q '^usage: scripts/try.sh \[install|tutorkit\]' "$work/out" || fail "$words: no usage"
    [ -z "$(ran)" ] || fail "$words: ran $(ran)before the usage"
done
for words in "bogus" "install tutorkit"; do
    try $words
    [ "$(cat "$work/status")" = 2 ] || fail "'$words': status $(cat "$work/status"), not 2"
    grep -q '^usage: scripts/try.sh' "$work/err" || fail "'$words': no usage on standard error"
    [ -z "$(ran)" ] || fail "'$words': ran $(ran)before the usage"
done

try_dir="$work/tree/build/try"
closing="The drives are folders:
A: $try_dir/A (the install disk)
B: $try_dir/B/STARTUP, then CONTROL (Ctrl-F4)
C: $try_dir/C
PRN: $try_dir/printer.txt (what this run printed)"
only_for_trying="deps --try build try_kit "

# The closing lines: each fits 80 columns, and every path in them is
# absolute.
check_closing() {
    [ "$(tail -n 5 "$work/out")" = "$closing" ] || fail "$1: the closing lines are
$(tail -n 5 "$work/out")"
    while IFS= read -r line; do
        [ "${#line}" -lt 80 ] || fail "$1: a line of ${#line} columns: $line"
    done <"$work/out"
    ! tail -n 5 "$work/out" | grep -qE '(^|[ ,])build/' || fail "$1: a relative path"
}

# The first build: its progress shows; only trying's packages and targets.
try
[ "$(ran)" = "$only_for_trying" ] || fail "the first run ran '$(ran)'"
grep -q "^Building dosrun and the sample install disk in build/" "$work/out" ||
    fail "the first build did not say so"
grep -qF "[ 50%] Building CXX object" "$work/out" || fail "the first build's progress did not show"
grep -qF -- "--drive A=$try_dir/A --disk B=$try_dir/B/STARTUP --disk B=$try_dir/B/CONTROL \
--drive C=$try_dir/C --printer $try_dir/printer.txt -- A:INSTALL" "$work/tree/dosrun-words" ||
    fail "dosrun got: $(cat "$work/tree/dosrun-words" 2>/dev/null)"
check_closing "the installer"
[ "$(cat "$work/status")" = 7 ] || fail "try.sh's status $(cat "$work/status"), not dosrun's 7"
for drive in A C B/STARTUP B/CONTROL; do
    [ -d "$try_dir/$drive" ] || fail "no drive folder $drive made"
done

# A later build keeps quiet; TUTORKIT keeps the drives, but not what was
# printed before.
touch "$try_dir/C/KEEP" "$try_dir/B/CONTROL/KEEP"
echo "printed by the run before" >"$try_dir/printer.txt"
try tutorkit
[ "$(ran)" = "$only_for_trying" ] || fail "the second run ran '$(ran)'"
! grep -qF "[ 50%]" "$work/out" || fail "a later build's output showed"
grep -q -- "-- A:TUTORKIT" "$work/tree/dosrun-words" || fail "dosrun got: $(cat "$work/tree/dosrun-words")"
[ -e "$try_dir/C/KEEP" ] && [ -e "$try_dir/B/CONTROL/KEEP" ] ||
    fail "tutorkit did not keep drives B: and C:"
[ "$(cat "$work/out")" = "$closing" ] || fail "tutorkit's output: $(cat "$work/out")"
[ -f "$try_dir/printer.txt" ] && [ ! -s "$try_dir/printer.txt" ] ||
    fail "the printer file kept: $(cat "$try_dir/printer.txt" 2>/dev/null)"

# The installer starts on fresh disks.
try
[ ! -e "$try_dir/C/KEEP" ] && [ ! -e "$try_dir/B/CONTROL/KEEP" ] || fail "the installer's disks were not fresh"

if [ $failures -ne 0 ]; then
    exit 1
fi
echo "passed"
