#!/usr/bin/env bash
# Every script of the kit as someone meets it from its name alone: --help prints
# its usage (the header that opens the script) and ends with status 0; a
# script that needs arguments, called without them, prints that usage on
# standard error and ends with status 2, never with the shell's own
# complaint about a variable that has no value.
#
#   script_usage_test.sh SOURCE_DIR
set -u
usage() { sed -n '2,/^set /s/^# \{0,1\}//p' "$0"; }  # the header above
case "${1:-}" in -h | --help) usage; exit 0 ;; esac
[ $# -ge 1 ] || { usage >&2; exit 2; }
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The scripts, and whether they need arguments.
needing=(tools/dosimage/make_floppy.sh tests/dos/dosbox_run.sh tests/dos/dosbox_x_run.sh
  tests/dos/break_check.sh tests/dos/exe_layout.sh tests/dos/platform_check.sh
  tests/dos/processor_check.sh tests/dos/runner_timeout_test.sh tests/dos/mastered_images_test.sh
  tests/terminal/tmux_print_test.sh tests/terminal/tmux_test.sh
  tests/terminal/tmux_screen_test.sh tests/terminal/try_script_test.sh
  tests/terminal/tmux_window_test.sh tests/terminal/tmux_print_hang_test.sh
  tests/dos/missing_machine_test.sh tests/script_usage_test.sh tests/layers_test.sh
  tests/file_globals_test.sh)
optional=(scripts/build.sh scripts/deps.sh scripts/test.sh scripts/try.sh scripts/skipped.sh
  bench/run-all fuzz/run.sh)
# Scripts that are sourced, not run.
sourced=(tests/terminal/tmux_common.sh tests/setup_required.sh)

# A script of the kit that is in none of these lists is a script this test
# forgot.
listed=" ${needing[*]} ${optional[*]} ${sourced[*]} "
while IFS= read -r script; do
  case "$listed" in *" $script "*) ;; *) fail "$script is not checked here: add it to a list" ;; esac
done < <(cd "$source_dir" && git ls-files -- '*.sh' 2>/dev/null)

# What --help must show: the first line of the header, without its "# ".
first_line() { sed -n '2s/^# //p' "$1"; }

for script in "${needing[@]}" "${optional[@]}"; do
  path="$source_dir/$script"
  [ -f "$path" ] || { fail "$script is missing"; continue; }
  status=0
  (cd "$work" && bash "$path" --help) >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 0 ] || fail "$script --help ended with $status: $(head -3 "$work/err")"
  [ -s "$work/err" ] && fail "$script --help wrote to standard error: $(head -3 "$work/err")"
  if [ "$script" = scripts/try.sh ]; then
    grep -q '^usage: scripts/try.sh' "$work/out" || fail "$script --help: $(head -3 "$work/out")"
  elif ! grep -qF "$(first_line "$path")" "$work/out"; then
    fail "$script --help does not show its usage: $(head -3 "$work/out")"
  fi
done

for script in "${needing[@]}"; do
  path="$source_dir/$script"
  status=0
  (cd "$work" && bash "$path") >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 2 ] || fail "$script without arguments ended with $status, not 2"
  grep -q 'unbound variable' "$work/err" && fail "$script: $(grep 'unbound' "$work/err")"
  grep -qF "$(first_line "$path")" "$work/err" ||
    fail "$script without arguments does not show its usage: $(head -3 "$work/err")"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "every script answers --help and refuses missing arguments with its usage"
