#!/usr/bin/env bash
# Builds what is missing and starts a program of the sample install disk in
# this terminal: A: is a copy of the install disk (build/disk), C: a sample
# hard disk and B: a sample floppy, all under build/try/. PRN goes to
# build/try/printer.txt.
#
#   scripts/try.sh              the installer, on a fresh C: and B:
#   scripts/try.sh tutorkit     TUTORKIT, on the drives as the last run left them
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-install}"
scripts/deps.sh
scripts/build.sh >/dev/null
try=build/try
case "$program" in
  install)  rm -rf "$try/C" "$try/B"; command="A:INSTALL" ;;
  tutorkit) command="A:TUTORKIT" ;;
  *) echo "usage: scripts/try.sh [install|tutorkit]" >&2; exit 2 ;;
esac
mkdir -p "$try/C" "$try/B"
rm -rf "$try/A" && cp -a build/disk "$try/A"
exec build/dosrun --drive A="$try/A" --drive B="$try/B" --drive C="$try/C" \
  --printer "$try/printer.txt" -- "$command"
