#!/usr/bin/env bash
# Installs the Debian packages the kit needs to build, run and test (through
# sudo when not run as root), and the npm package of the DOS tests. Once all
# is there it leaves .deps-done at the top of the source tree: from then on a
# test whose tool or DOS machine is missing fails instead of skipping
# (tests/setup_required.sh, tests/harness/setup.h).
#
#   scripts/deps.sh          everything
#   scripts/deps.sh --try    only what building dosrun and the sample install
#                            disk needs (scripts/try.sh): no test machines
set -euo pipefail
usage() { sed -n '2,/^set /s/^# \{0,1\}//p' "$0"; }  # the header above
case "${1:-}" in -h | --help) usage; exit 0 ;; esac
top="$(cd "$(dirname "$0")/.." && pwd)"
packages=(
  g++ cmake make pkg-config      # the build
  libgtest-dev                   # unit tests (the configure asks for it)
  libncurses-dev                 # terminfo for the terminal console
  zlib1g-dev                     # CRC-32 for the disk mastering tool; a decoding peer in bench/
  libzopfli-dev libdeflate-dev   # the disk mastering tool's deflate; peers in bench/
  mtools                         # FAT floppy images of the DOS install disk (the configure asks)
)
testing=true
case "${1:-}" in
  --try) testing=false ;;
  "") ;;
  *) echo "usage: scripts/deps.sh [--try]" >&2; exit 2 ;;
esac
$testing && packages+=(
  zip unzip                      # checking the self-extracting archives
  tmux                           # tests in a real terminal
  dosbox                         # the real DOS build's tests, headless under a real DOS
  dosfstools                     # fsck.fat checks of the images the DOS machines write
  python3                        # the benchmark drivers of bench/
  strace                         # counting the host unpacker's read calls in bench/
  7zip                           # an independent deflate peer in bench/pack (7zz)
  clang libclang-rt-14-dev       # libFuzzer for the fuzz targets (fuzz/run.sh)
)
# Node.js and npm run DOSBox-X for the DOS build's tests (the npm package
# below); a machine that has them from elsewhere keeps its own.
if $testing; then
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
fi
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

$testing || exit 0

# npm: "emulators" (DOSBox-X built to WebAssembly), the DOS build's second
# machine in tests/dos, at the version its package-lock.json names.
runner="$top/tests/dos/dosbox-x"
wanted="$(sed -n 's/.*"emulators": "\(.*\)".*/\1/p' "$runner/package.json")"
installed="$(sed -n 's/^  "version": "\(.*\)",$/\1/p' "$runner/node_modules/emulators/package.json" 2>/dev/null || true)"
if [ "$installed" != "$wanted" ]; then
  npm ci --prefix "$runner" --no-audit --no-fund --loglevel=error
fi

# Everything is there: the tests may count on it.
date -u '+scripts/deps.sh installed everything on %Y-%m-%d %H:%M UTC' > "$top/.deps-done"
