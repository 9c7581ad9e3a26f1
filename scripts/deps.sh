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
  dosfstools                     # mkfs.fat, to make those images' file systems
  python3                        # the benchmark drivers of bench/
  strace                         # counting the host unpacker's read calls in bench/
  clang libclang-rt-14-dev       # libFuzzer for the fuzz targets (fuzz/run.sh)
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
