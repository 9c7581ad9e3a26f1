#!/usr/bin/env bash
# Runs one DOS program under DOSBox, headless, and records what it left.
#
#   dosbox_run.sh --work DIR --tools DIR [--drive L=DIR]... [--floppy L=IMAGE]...
#                 [--start L:] [--keys FILE] [--default-config] [--resident COMMAND]
#                 -- PROGRAM [ARGUMENTS]
#
# DIR/T becomes drive T: with SCRDUMP.COM (from the tools folder) in it;
# SCRDUMP starts PROGRAM (a full DOS file name such as A:\INSTALL.COM) with
# the keys file as its standard input, and writes the screen, the cursor,
# the current drive and the exit code to DIR/T/SCREEN.TXT when it ends.
# --floppy mounts a floppy image (FAT) as drive L: instead of a folder. The
# drive given by --start is current when the program starts (default: the
# first drive given). --default-config runs DOSBox with its own built-in
# configuration instead of the one below (which keeps DOSBox's devices off
# the screen and runs the processor as fast as it goes). --resident runs a
# DOS command (a resident program of the tests) just before SCRDUMP.
#
# DOSBox 0.74 keeps one cached FAT sector for all its FAT images: with two
# images mounted, a file read on one after a write on the other can follow
# the other's cluster chains (truncated reads, wrong program code, damaged
# allocations). A run that writes to one image and reads another needs
# DOSBox-X (dosbox_x_run.sh), or one side as a folder.
#
# DOSBOX_TIMEOUT (seconds, default 60) bounds the whole run: a program that
# waits for more keys than the file holds would otherwise hang DOSBox, and a
# DOSBox that ignores SIGTERM is killed 5 seconds later.
# A DOSBox that is not installed fails the run where the set-up is required,
# and exits 77 (CTest: skipped) elsewhere (tests/setup_required.sh).
set -euo pipefail
source "$(dirname "$0")/../setup_required.sh"
usage() { sed -n '2,/^set /s/^# \{0,1\}//p' "$0"; }  # the header above
[ $# -gt 0 ] || { usage >&2; exit 2; }

work="" tools="" start="" keys="" default_config="" resident=""
drives=()
floppies=()
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) usage; exit 0 ;;
    --work | --tools | --drive | --floppy | --start | --keys)
      [ $# -ge 2 ] || { echo "dosbox_run.sh: $1 needs a value" >&2; usage >&2; exit 2; } ;;&
    --work) work="$2"; shift 2 ;;
    --tools) tools="$2"; shift 2 ;;
    --drive) drives+=("$2"); shift 2 ;;
    --floppy) floppies+=("$2"); shift 2 ;;
    --start) start="$2"; shift 2 ;;
    --keys) keys="$2"; shift 2 ;;
    --default-config) default_config=1; shift ;;
    --resident) resident="$2"; shift 2 ;;
    --) shift; break ;;
    *) echo "dosbox_run.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done
[ $# -ge 1 ] || { echo "dosbox_run.sh: no program" >&2; usage >&2; exit 2; }
[ -n "$work" ] && [ -n "$tools" ] || { echo "dosbox_run.sh: --work and --tools are needed" >&2; usage >&2; exit 2; }
dosbox="${DOSBOX:-dosbox}"  # DOSBOX names another DOSBox binary
command -v "$dosbox" >/dev/null ||
  { echo "no $dosbox to run" >&2; missing_setup "DOSBox is not installed"; }

mkdir -p "$work/T"
rm -f "$work/T/SCREEN.TXT"
cp "$tools/SCRDUMP.COM" "$work/T/SCRDUMP.COM"
if [ -n "$keys" ]; then
  cp "$keys" "$work/T/KEYS.TXT"
else
  : > "$work/T/KEYS.TXT"
fi

# Nothing of DOSBox's own set-up may reach the screen or the drives: no
# sound devices, no autoexec of a user's configuration, the fastest CPU.
conf="$work/dosbox.conf"
cat > "$conf" <<CONF
[sdl]
fullscreen=false
output=surface
[dosbox]
machine=svga_s3
memsize=16
[render]
frameskip=0
[cpu]
core=auto
cputype=auto
cycles=${DOSBOX_CYCLES:-max}
[mixer]
nosound=true
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[midi]
mpu401=none
mididevice=none
[dos]
xms=true
ems=true
umb=true
keyboardlayout=auto
[serial]
serial1=disabled
serial2=disabled
[autoexec]
CONF

# DOSBox carries out at most 11 -c commands: four drives, the start drive,
# the run and the exit leave room for two more drives, or one and a
# resident program.
args=()
for spec in ${drives[@]+"${drives[@]}"}; do
  letter="${spec%%=*}"
  directory="$(cd "${spec#*=}" && pwd)"
  args+=(-c "mount $letter \"$directory\"")
  [ -n "$start" ] || start="$letter:"
done
for spec in ${floppies[@]+"${floppies[@]}"}; do
  letter="${spec%%=*}"
  image="$(cd "$(dirname "${spec#*=}")" && pwd)/$(basename "${spec#*=}")"
  args+=(-c "imgmount $letter \"$image\" -t floppy")
  [ -n "$start" ] || start="$letter:"
done
args+=(-c "mount T \"$(cd "$work/T" && pwd)\"")
[ -n "$start" ] || start="T:"
args+=(-c "$start")
[ -z "$resident" ] || args+=(-c "$resident")
args+=(-c "T:\\SCRDUMP.COM T:\\SCREEN.TXT $* < T:\\KEYS.TXT")
args+=(-c "exit")
if [ "${#args[@]}" -gt 22 ]; then
  echo "dosbox_run.sh: more than 11 DOSBox commands" >&2
  exit 2
fi

# With HOME in the work folder, no configuration of the user's is found.
config_args=(-conf "$conf")
[ -z "$default_config" ] || config_args=()
status=0
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$work" \
  timeout -k 5 "${DOSBOX_TIMEOUT:-60}" "$dosbox" ${config_args[@]+"${config_args[@]}"} \
  "${args[@]}" > "$work/dosbox.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  echo "dosbox_run.sh: DOSBox ended with status $status (124: timed out)" >&2
  cat "$work/dosbox.log" >&2
  exit 1
fi
if [ ! -f "$work/T/SCREEN.TXT" ]; then
  echo "dosbox_run.sh: the program left no screen record" >&2
  cat "$work/dosbox.log" >&2
  exit 1
fi
