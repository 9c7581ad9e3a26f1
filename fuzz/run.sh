#!/usr/bin/env bash
# Builds the fuzz targets with clang++ and runs each on its seed corpus
# (fuzz/corpus/<target>/) for a bounded time, all at once. New inputs and any
# crashing input land in the build folder's work/<target>/, never in the
# repository. Fails when a target crashes or breaks one of its checks.
#
#   fuzz/run.sh [SECONDS]      default 30; FUZZ_BUILD_DIR (default build-fuzz)
set -euo pipefail
usage() { sed -n '2,/^set /s/^# \{0,1\}//p' "$0"; }  # the header above
case "${1:-}" in -h | --help) usage; exit 0 ;; esac
cd "$(dirname "$0")/.."
seconds="${1:-30}"
build="${FUZZ_BUILD_DIR:-build-fuzz}"
targets=(echo_text destination_name dos_paths command_tail zip_reader inflate inflate_narrow
  terminal_keys exepack)

cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

pids=()
for target in "${targets[@]}"; do
  work="$build/work/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus"
  # Standard input is not a terminal, so that no console service reads it.
  seeds="fuzz/corpus/${target%_narrow}"  # inflate_narrow shares the inflate seeds
  "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
    -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$seeds" \
    </dev/null >"$work/log.txt" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs=$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/work/$target/log.txt" |
      grep -o '[0-9]*$' || true)
    echo "fuzz $target: clean, ${runs:-?} runs in ${seconds}s"
  else
    failed=1
    echo "fuzz $target: FAILED; its log and crashing input are in $build/work/$target/"
    grep -m1 -A25 -E '^==[0-9]+==ERROR|runtime error|check failed|deadly signal' \
      "$build/work/$target/log.txt" || tail -30 "$build/work/$target/log.txt"
    ls "$build/work/$target" | grep -E '^(crash|leak|timeout|oom)-' || true
  fi
done
exit "$failed"
