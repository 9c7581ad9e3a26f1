#!/usr/bin/env python3
"""The real DOS build: the size of each DOS program and of the sample disk's
GRADE2.COM; the unpacker's instructions per output byte under DOSBox with a
fixed number of cycles, on a 1 MiB stand-in application; and the DOS read
calls each unpacking makes, in the DOS build and in the host build.

Instructions: with cycles=fixed N, DOSBox carries out N instructions of the
emulated program per millisecond, and waits out the rest of the millisecond
(the host here keeps up with far more; a second run at 2N checks it). So N
times the unpacking's time in milliseconds, DOSBox's own start and end taken
off (measured with COMMAND /C REM), is its number of instructions. The
unpackings and the empty run alternate; medians are used. A 386DX-25 carries
out about 7 million instructions a second (the figure the estimate assumes).

Read calls: READS.COM (bench/dos/count_reads.cpp) runs the unpacker under
DOSBox with a handler in front of INT 21h that counts its 3Fh calls; for the
host build, strace counts the pread64 calls on the archive that the virtual
DOS's read service makes (dosrun's own look at the executable is a read
call, and not counted).

Nothing is printed for what cannot run: a missing DOSBox, DOS build or
strace gives N/A and the reason.

Usage: dos.py [BUILD_DIR]
"""

import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
import application  # noqa: E402
import kitbench  # noqa: E402

COM_LIMIT = 61440  # the build's limit for the .COM programs (platform/real)
STUB_BEFORE = 12992  # UNPACK.EXE before the decoder's fast loop and the read-ahead
STUB_GROWTH = 3072  # the goal: at most 3 KiB more
GRADE2_GOAL = 140000  # the sample disk's GRADE2.COM
PROGRAMS = [("INSTALL.COM", COM_LIMIT), ("TUTORKIT.COM", COM_LIMIT), ("UNPACK.EXE", STUB_BEFORE + STUB_GROWTH)]
CYCLES = 20000
RUNS = 3
INSTRUCTIONS_GOAL = 20
MIPS_386DX25 = 7.0


def sizes(dos):
    for name, limit in PROGRAMS:
        path = os.path.join(dos, name)
        if not os.path.exists(path):
            kitbench.row("DOS size: %s" % name, "n/a", "-", "-", "N/A (not built: %s missing)" % path)
            continue
        size = os.path.getsize(path)
        print("DOS program %-13s %7d bytes" % (name, size))
        label = "%d B" % limit if name != "UNPACK.EXE" else "%d B + 3 KiB" % STUB_BEFORE
        kitbench.row("DOS size: %s" % name, "%d B" % size, label, "%.2f" % (size / limit),
                     kitbench.verdict(size, limit))
    grade2 = os.path.join(dos, "disk", "GRADE2.COM")
    if os.path.exists(grade2):
        size = os.path.getsize(grade2)
        kitbench.row("DOS size: sample disk's GRADE2.COM", "%d B" % size, "%d B" % GRADE2_GOAL,
                     "%.3f" % (size / GRADE2_GOAL), kitbench.verdict(size, GRADE2_GOAL))


def master(build, unpacker, sets, out):
    subprocess.run([os.path.join(build, "mkdisk"), "--unpacker", unpacker,
                    "--startup", os.path.join(sets, "startup"), "--control", os.path.join(sets, "control"),
                    "--config", os.path.join(kitbench.ROOT, "sample", "CONFIG.SYS"),
                    "--doc", os.path.join(kitbench.ROOT, "sample", "MT.DOC"), "--out", out],
                   check=True, stdout=subprocess.DEVNULL)


def set_bytes(sets, folder):
    directory = os.path.join(sets, folder)
    return sum(os.path.getsize(os.path.join(directory, name)) for name in os.listdir(directory))


def host_reads(build, work, sets):
    """(archive, read calls) of the host build, or a reason why not."""
    if shutil.which("strace") is None:
        return "strace is not installed"
    disk = os.path.join(work, "host-disk")
    master(build, os.path.join(build, "programs", "UNPACK.COM"), sets, disk)
    counts = []
    for archive in ("GRADE1.COM", "GRADE2.COM"):
        target = os.path.join(work, "host-" + archive)
        os.makedirs(target)
        log = os.path.join(work, "strace-" + archive)
        subprocess.run(["strace", "-f", "-y", "-e", "trace=pread64", "-o", log, os.path.join(build, "dosrun"),
                        "--drive", "A=" + disk, "--drive", "C=" + target, "--", "A:" + archive[:-4], "C:\\"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(log) as file:
            calls = sum(1 for line in file if re.search(r"pread64\(\d+<[^>]*/%s>" % re.escape(archive), line))
        counts.append((archive, calls))
    return counts


def main():
    build = kitbench.build_dir(sys.argv)
    dos = os.path.join(build, "dos")
    sizes(dos)

    runner = os.path.join(kitbench.ROOT, "tests", "dos", "dosbox_run.sh")
    dosbox = os.environ.get("DOSBOX", "dosbox")
    missing = [p for p in ("UNPACK.EXE", "SCRDUMP.COM", "READS.COM") if not os.path.exists(os.path.join(dos, p))]
    work = kitbench.scratch("dos")
    sets = os.path.join(work, "app")
    total = application.make(sets)
    bytes_of = {"GRADE1.COM": set_bytes(sets, "startup"), "GRADE2.COM": set_bytes(sets, "control")}

    counts = host_reads(build, work, sets)
    if isinstance(counts, str):
        kitbench.row("read calls, host build: 1 MiB app", "n/a", "-", "-", "N/A (%s)" % counts)
    else:
        for archive, calls in counts:
            print("host build: %s of the 1 MiB application, %d read calls" % (archive, calls))
        kitbench.row("read calls, host build: 1 MiB app", ", ".join("%s %d" % pair for pair in counts), "-", "-",
                     "INFO")

    if shutil.which(dosbox) is None or missing:
        reason = "DOSBox is not installed" if shutil.which(dosbox) is None else "missing " + ", ".join(missing)
        kitbench.row("DOSBox: 1 MiB app, instructions per byte", "n/a", "-", "-", "N/A (%s)" % reason)
        return
    disk = os.path.join(work, "A")
    master(build, os.path.join(dos, "UNPACK.EXE"), sets, disk)
    shutil.copy2(os.path.join(dos, "READS.COM"), disk)
    for archive in ("GRADE1.COM", "GRADE2.COM"):
        print("DOS build: %s %d bytes for %d bytes of files" % (archive, os.path.getsize(os.path.join(disk, archive)),
                                                               bytes_of[archive]))
    no_keys = os.path.join(work, "none.txt")
    open(no_keys, "w").close()
    counter = [0]

    def dosbox(program, cycles="max"):
        """(seconds, the C: folder) of one DOSBox run, or (None, why)."""
        counter[0] += 1
        target = os.path.join(work, "C-%d" % counter[0])
        os.makedirs(target)
        env = dict(os.environ)
        env["DOSBOX_CYCLES"] = cycles
        env.setdefault("DOSBOX_TIMEOUT", "120")
        argv = [runner, "--work", os.path.join(work, "w-%d" % counter[0]), "--tools", dos,
                "--drive", "A=" + disk, "--drive", "C=" + target, "--start", "C:", "--keys", no_keys, "--"] + program
        begin = time.perf_counter()
        result = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        seconds = time.perf_counter() - begin
        if result.returncode != 0:
            return None, result.stdout.decode(errors="replace")[-200:].replace("\n", " ")
        return seconds, target

    # DOS read calls of each unpacking.
    dos_counts = []
    for archive in ("GRADE1.COM", "GRADE2.COM"):
        seconds, target = dosbox(["A:\\READS.COM", "C:\\READS.TXT", "A:\\" + archive, "C:\\"])
        if seconds is None:
            kitbench.row("read calls, DOS build: 1 MiB app", "n/a", "-", "-", "N/A (%s)" % target[:100])
            break
        with open(os.path.join(target, "READS.TXT")) as file:
            report = file.read().split()
        print("DOS build: %s of the 1 MiB application, %s read calls for %s bytes, exit %s" % (
            archive, report[1], report[3], report[5]))
        dos_counts.append("%s %s" % (archive, report[1]))
    if len(dos_counts) == 2:
        kitbench.row("read calls, DOS build: 1 MiB app", ", ".join(dos_counts), "-", "-", "INFO")

    # Instructions per output byte at fixed cycles.
    fixed = "fixed %d" % CYCLES
    times = {"idle": [], "GRADE1.COM": [], "GRADE2.COM": []}
    for _ in range(RUNS):
        for label in times:
            program = ["Z:\\COMMAND.COM", "/C", "REM"] if label == "idle" else ["A:\\" + label, "C:\\"]
            seconds, target = dosbox(program, fixed)
            if seconds is None:
                kitbench.row("DOSBox: 1 MiB app, instructions per byte", "n/a", "-", "-",
                             "N/A (a DOSBox run failed: %s)" % target[:100])
                return
            if label != "idle":
                for folder in ("startup", "control"):
                    for name in os.listdir(os.path.join(sets, folder)):
                        if (label == "GRADE1.COM") == (folder == "startup") and \
                                not os.path.exists(os.path.join(target, name)):
                            kitbench.fail("%s left %s out" % (label, name))
            times[label].append(seconds)
    idle = kitbench.median(times["idle"])
    print("DOSBox at cycles=%s, %d alternating runs (median s): start and end of DOSBox %.3f" % (fixed, RUNS, idle))
    instructions = {}
    for archive in ("GRADE1.COM", "GRADE2.COM"):
        value = kitbench.median(times[archive])
        instructions[archive] = (value - idle) * 1000 * CYCLES
        print("  %-10s %.3f s: %.1f million instructions, %.1f per output byte" % (
            archive, value, instructions[archive] / 1e6, instructions[archive] / bytes_of[archive]))
    # The same unpacking at twice the cycles must need as many instructions.
    seconds, _ = dosbox(["A:\\GRADE1.COM", "C:\\"], "fixed %d" % (2 * CYCLES))
    if seconds is not None:
        check = (seconds - idle) * 1000 * 2 * CYCLES
        print("  check at cycles=fixed %d: GRADE1.COM %.1f million instructions (%.0f%% of the first figure)" % (
            2 * CYCLES, check / 1e6, 100 * check / instructions["GRADE1.COM"]))
    all_instructions = sum(instructions.values())
    per_byte = all_instructions / total
    kitbench.row("DOSBox: 1 MiB app, instructions per output byte",
                 "%.1f (GRADE1 %.1f, GRADE2 %.1f)" % (per_byte, instructions["GRADE1.COM"] / bytes_of["GRADE1.COM"],
                                                      instructions["GRADE2.COM"] / bytes_of["GRADE2.COM"]),
                 "%d" % INSTRUCTIONS_GOAL, "%.2f" % (per_byte / INSTRUCTIONS_GOAL),
                 kitbench.verdict(per_byte, INSTRUCTIONS_GOAL))
    kitbench.row("386DX-25 estimate: 1 MiB app, processor time", "%.1f s" % (all_instructions / MIPS_386DX25 / 1e6),
                 "at 7 MIPS", "-", "INFO")


if __name__ == "__main__":
    main()
