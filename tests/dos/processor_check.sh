#!/usr/bin/env bash
# The DOS programs on processors before the 80386, under DOSBox-X acting as
# an 8086, an 80186 and an 80286: INSTALL.COM, TUTORKIT.COM and the unpacker
# behind GRADE1.COM each write the message and end with exit code 255,
# before anything else; on a 386 the unpacker runs as ever.
#
# An exit code is read by GOTO, never by "if errorlevel N echo ...> FILE":
# DOSBox-X opens that redirection even when the condition is false, so the
# file would be there whatever the code. Each program's jump leads to one
# unconditional echo that names the code's range.
#
#   processor_check.sh DOS_DISK WORK
set -euo pipefail
usage() { sed -n '2,/^set /s/^# \{0,1\}//p' "$0"; }  # the header above
case "${1:-}" in -h | --help) usage; exit 0 ;; esac
[ $# -ge 2 ] || { usage >&2; exit 2; }
here="$(cd "$(dirname "$0")" && pwd)"
disk="$1" work="$2"
message=$'This program requires an 80386 or later processor.\r'
failures=0

run() {  # run CPUTYPE BATCH-LINES...
  local cputype="$1"
  shift
  rm -rf "$work/$cputype"
  mkdir -p "$work/$cputype/A" "$work/$cputype/B"
  cp -p "$disk"/* "$work/$cputype/A/"
  printf '%s\r\n' "$@" > "$work/$cputype/run.bat"
  local status=0
  "$here/dosbox_x_run.sh" --work "$work/$cputype" --cputype "$cputype" \
    --drive "A=$work/$cputype/A" --drive "B=$work/$cputype/B" --start A: \
    --batch "$work/$cputype/run.bat" > "$work/$cputype/run.log" 2>&1 || status=$?
  if [ "$status" -eq 77 ]; then
    cat "$work/$cputype/run.log"
    exit 77
  fi
  if [ "$status" -ne 0 ]; then
    echo "$cputype: DOSBox-X failed ($status)" >&2
    cat "$work/$cputype/run.log" >&2
    exit 1
  fi
}

fail() {
  echo "$1" >&2
  failures=$((failures + 1))
}

# The batch lines that run a program and write T:\NAME.RC: "255" when it
# ended with 255, "below 255" otherwise (labels: 8 significant characters).
exit_code_lines() {  # exit_code_lines PROGRAM NAME LABEL
  printf '%s\n' "A:\\$1 > T:\\$2.OUT" "if errorlevel 255 goto $3is" \
    "echo below 255> T:\\$2.RC" "goto $3end" ":$3is" "echo 255> T:\\$2.RC" ":$3end"
}

# What a run wrote to T:\NAME.RC, without its line end.
exit_code_of() {  # exit_code_of CPUTYPE NAME
  tr -d '\r\n' 2>/dev/null < "$work/$1/T/$2.RC" || echo "nothing"
}

for cputype in 8086 80186 286; do
  lines=()
  index=0
  for program in INSTALL.COM TUTORKIT.COM "GRADE1.COM B:"; do
    index=$((index + 1))
    mapfile -t more < <(exit_code_lines "$program" "${program%%.*}" "p$index")
    lines+=("${more[@]}")
  done
  run "$cputype" "${lines[@]}"
  for name in INSTALL TUTORKIT GRADE1; do
    out="$work/$cputype/T/$name.OUT"
    if [ "$(cat "$out" 2>/dev/null)" != "$message" ]; then
      fail "$cputype: $name.COM wrote: $(cat "$out" 2>/dev/null)"
    fi
    code="$(exit_code_of "$cputype" "$name")"
    [ "$code" = "255" ] || fail "$cputype: $name.COM's exit code: $code (expected 255)"
  done
  [ -z "$(ls -A "$work/$cputype/B")" ] || fail "$cputype: GRADE1 wrote to B: $(ls "$work/$cputype/B")"
done

# A 386 gets past the check: the unpacker unpacks and ends with 0.
run 386 'A:\GRADE1.COM B: > T:\GRADE1.OUT' 'if errorlevel 1 goto notzero' \
  'echo 0> T:\GRADE1.RC' 'goto done' ':notzero' 'echo not 0> T:\GRADE1.RC' ':done'
code="$(exit_code_of 386 GRADE1)"
[ "$code" = "0" ] || fail "386: GRADE1.COM's exit code: $code (expected 0)"
[ -f "$work/386/B/MT.EXE" ] || fail "386: GRADE1.COM did not unpack MT.EXE"

[ "$failures" -eq 0 ] || exit 1
echo "the message and exit code 255 on an 8086, an 80186 and an 80286; a 386 runs"
