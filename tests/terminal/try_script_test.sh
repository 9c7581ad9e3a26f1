#!/bin/bash
# scripts/try.sh as a newcomer meets it, on a tree of its own whose
# deps.sh, build.sh and dosrun only note that they ran: its usage comes
# before anything is installed or built, the first build shows its progress,
# later ones keep quiet, and after the program one line says where the
# drives are.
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
echo deps >> "$(dirname "$0")/../ran"
DEPS
# The fake build makes a dosrun that notes its words and ends with 7, and an
# install disk.
cat >"$work/tree/scripts/build.sh" <<'BUILD'
#!/bin/sh
cd "$(dirname "$0")/.."
echo build >> ran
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

drives_line="The drives are folders: A: build/try/A (the install disk), B: build/try/B, C: build/try/C; PRN: build/try/printer.txt"

# The first build: its progress shows.
try
[ "$(ran)" = "deps build " ] || fail "the first run ran '$(ran)'"
grep -q "^Building the kit in build/" "$work/out" || fail "the first build did not say so"
grep -qF "[ 50%] Building CXX object" "$work/out" || fail "the first build's progress did not show"
grep -q -- "--drive A=build/try/A --drive B=build/try/B --drive C=build/try/C .* -- A:INSTALL" \
    "$work/tree/dosrun-words" || fail "dosrun got: $(cat "$work/tree/dosrun-words" 2>/dev/null)"
[ "$(tail -n 1 "$work/out")" = "$drives_line" ] || fail "the last line is '$(tail -n 1 "$work/out")'"
[ "$(cat "$work/status")" = 7 ] || fail "try.sh's status $(cat "$work/status"), not dosrun's 7"
[ -d "$work/tree/build/try/C" ] && [ -d "$work/tree/build/try/A" ] || fail "no drives made"

# A later build keeps quiet; TUTORKIT keeps the drives.
touch "$work/tree/build/try/C/KEEP"
try tutorkit
[ "$(ran)" = "deps build " ] || fail "the second run ran '$(ran)'"
! grep -qF "[ 50%]" "$work/out" || fail "a later build's output showed"
grep -q -- "-- A:TUTORKIT" "$work/tree/dosrun-words" || fail "dosrun got: $(cat "$work/tree/dosrun-words")"
[ -e "$work/tree/build/try/C/KEEP" ] || fail "tutorkit did not keep drive C:"
[ "$(cat "$work/out")" = "$drives_line" ] || fail "tutorkit's output: $(cat "$work/out")"

if [ $failures -ne 0 ]; then
    exit 1
fi
echo "passed"
