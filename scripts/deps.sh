#!/usr/bin/env bash
# Installs the Debian packages the kit needs to build, run and test.
set -euo pipefail
packages=(
  g++ cmake make pkg-config      # the build
  libgtest-dev                   # unit tests
  libncurses-dev                 # terminfo for the terminal console
  zlib1g-dev                     # CRC-32 for the disk mastering tool; a decoding peer in bench/
  libzopfli-dev libdeflate-dev   # the disk mastering tool's deflate; peers in bench/
  zip unzip                      # checking the self-extracting archives
  tmux                           # tests in a real terminal
  attr                           # setfattr for the hidden and system attribute tests
  dosbox                         # the real DOS build's tests, headless under a real DOS
  mtools                         # FAT floppy images of the DOS install disk
  dosfstools                     # fsck.fat, checking the images the DOS machines wrote
  python3                        # the benchmark drivers of bench/
  strace                         # counting the host unpacker's read calls in bench/
  clang libclang-rt-14-dev       # libFuzzer for the fuzz targets (fuzz/run.sh)
)
# Node.js and npm run DOSBox-X for the DOS build's tests (the npm package
# below); a machine that has them from elsewhere keeps its own.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

# npm: "emulators" (DOSBox-X built to WebAssembly), the DOS build's second
# machine in tests/dos, at the version its package-lock.json names.
runner="$(cd "$(dirname "$0")/.." && pwd)/tests/dos/dosbox-x"
wanted="$(sed -n 's/.*"emulators": "\(.*\)".*/\1/p' "$runner/package.json")"
installed="$(sed -n 's/^  "version": "\(.*\)",$/\1/p' "$runner/node_modules/emulators/package.json" 2>/dev/null || true)"
if [ "$installed" != "$wanted" ]; then
  npm ci --prefix "$runner" --no-audit --no-fund --loglevel=error
fi
