#!/usr/bin/env bash
# Configures and builds the kit in build/ (or $BUILD_DIR): everything, or
# only the targets that $BUILD_TARGETS names (blank-separated).
#
#   scripts/build.sh [CMAKE_OPTION]...   e.g. -DKIT_SANITIZE=ON
#
# BUILD_TYPE (default RelWithDebInfo) is CMake's build type. dosrun and
# mkdisk land in the build folder itself, the DOS programs in its dos/.
set -euo pipefail
usage() { sed -n '2,/^set /s/^# \{0,1\}//p' "$0"; }  # the header above
case "${1:-}" in -h | --help) usage; exit 0 ;; esac
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
targets=()
for target in ${BUILD_TARGETS:-}; do
  targets+=(--target "$target")
done
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
