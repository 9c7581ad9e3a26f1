#!/usr/bin/env python3
"""Unpacking many small files into one directory: GRADE1 through dosrun
against unzip -o of the same archive, for a startup set of N files of 1 KiB
with N doubling up to 4,096 (mkdisk's limit for a set). Each N is measured
in fresh directories, the kit and unzip alternating, and the medians are
compared: at most 2 times unzip's time at 4,096 files, and each doubling of
N costing at most 2.2 times (what the kit's own time grows by; a cost that
grows with the directory would make it 4).

Usage: scale.py [BUILD_DIR] [RUNS]
"""

import os
import random
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
sys.path.insert(0, HERE)
import kitbench  # noqa: E402
import kept_disk  # noqa: E402

COUNTS = (1024, 2048, 4096)
FILE_BYTES = 1024
GOAL_VS_UNZIP = 2.0
GOAL_PER_DOUBLING = 2.2


def make_sets(root, count):
    """Under root, a startup set of MT.EXE and count - 1 small files, and a
    control set of MT1.OVL."""
    rng = random.Random(count)
    startup = os.path.join(root, "startup")
    control = os.path.join(root, "control")
    os.makedirs(startup)
    os.makedirs(control)
    names = ["MT.EXE"] + ["R%07d.DAT" % i for i in range(count - 1)]
    for name in names:
        # Half text, half random: deflate gets some of each file.
        text = " ".join(rng.choice(("grade", "pupil", "term", "mark", "score")) for _ in range(100))
        data = (text.encode("ascii")[: FILE_BYTES // 2] + rng.randbytes(FILE_BYTES))[:FILE_BYTES]
        path = os.path.join(startup, name)
        with open(path, "wb") as file:
            file.write(data)
        os.utime(path, (1_000_000_000, 1_000_000_000))
    with open(os.path.join(control, "MT1.OVL"), "wb") as file:
        file.write(rng.randbytes(FILE_BYTES))


def measure(build, work, runs):
    """Prints the figures and rows; gives nothing."""
    dosrun = os.path.join(build, "dosrun")
    medians = {}
    for count in COUNTS:
        root = os.path.join(work, "scale-%d" % count)
        os.makedirs(root)
        disk = kept_disk.disk(build, "small-files-%d" % count, lambda sets: make_sets(sets, count),
                              os.path.join(root, "A"), ("GRADE1.COM",))
        archive = os.path.join(disk, "GRADE1.COM")
        kit_times, unzip_times = [], []
        for run in range(runs):
            target = os.path.join(root, "kit-%d" % run)
            os.makedirs(target)
            status, seconds, _, _ = kitbench.run_keys(
                [dosrun, "--drive", "A=" + disk, "--drive", "C=" + target, "--cwd", "C:\\", "A:GRADE1"], root, "")
            if status != 0:
                kitbench.fail("GRADE1 of %d files ended with %d" % (count, status))
            if len(os.listdir(target)) != count:
                kitbench.fail("GRADE1 of %d files left %d" % (count, len(os.listdir(target))))
            kit_times.append(seconds)
            target = os.path.join(root, "unzip-%d" % run)
            os.makedirs(target)
            start = time.perf_counter()
            subprocess.run(["unzip", "-o", "-q", archive, "-d", target], check=True, stderr=subprocess.DEVNULL)
            unzip_times.append(time.perf_counter() - start)
            shutil.rmtree(os.path.join(root, "kit-%d" % run))
            shutil.rmtree(target)
        medians[count] = (kitbench.median(kit_times), kitbench.median(unzip_times))
        shutil.rmtree(root)
    print("unpacking N files of %d bytes into one directory, %d alternating runs (median, ms):" % (FILE_BYTES, runs))
    print("  %6s %10s %10s %8s" % ("N", "GRADE1", "unzip", "ratio"))
    for count in COUNTS:
        kit, unzip = medians[count]
        print("  %6d %10.1f %10.1f %8.2f" % (count, kit * 1e3, unzip * 1e3, kit / unzip))
    largest = COUNTS[-1]
    kit, unzip = medians[largest]
    ratio = kit / unzip
    kitbench.row("unpacking %d files of 1 KiB: GRADE1 vs unzip" % largest,
                 "%.0f ms vs %.0f ms" % (kit * 1e3, unzip * 1e3), "x %.1f" % GOAL_VS_UNZIP, "%.2f" % ratio,
                 kitbench.verdict(ratio, GOAL_VS_UNZIP))
    for smaller, larger in zip(COUNTS, COUNTS[1:]):
        growth = medians[larger][0] / medians[smaller][0]
        kitbench.row("unpacking: %d to %d files costs" % (smaller, larger),
                     "%.0f ms to %.0f ms" % (medians[smaller][0] * 1e3, medians[larger][0] * 1e3),
                     "x %.1f" % GOAL_PER_DOUBLING, "%.2f" % growth, kitbench.verdict(growth, GOAL_PER_DOUBLING))


def main():
    build = kitbench.build_dir(sys.argv)
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else int(os.environ.get("KIT_BENCH_INSTALL_RUNS", "7"))
    for tool in ("unzip",):
        if shutil.which(tool) is None:
            kitbench.fail("%s is needed for the baseline" % tool)
    measure(build, kitbench.scratch("scale"), runs)


if __name__ == "__main__":
    main()
