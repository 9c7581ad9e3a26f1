#!/usr/bin/env python3
"""A whole hard-disk installation of a 20 MiB sample application in 314
files, end to end through dosrun with scripted keys, against unzip of the same
two archives and cp of CONFIG.SYS into a fresh directory, in the same run.

The time is split by running parts on their own:
  - process starts: dosrun with the least program of the kit (NOTHING.COM),
    times the number of programs an installation starts;
  - unpacking: GRADE1 and GRADE2 through dosrun into a fresh directory (each
    one process start plus its unpacking);
  - screen output: the installation in a pseudo-terminal of our own against
    the same installation with its output going nowhere;
and by the processor time of each program, from the usage log. Each figure
is the median of its runs, which alternate. Then the unpacking of thousands of
small files into one directory (scale.py).

Usage: installation.py [BUILD_DIR] [RUNS]
"""

import collections
import filecmp
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
sys.path.insert(0, HERE)
import kept_disk  # noqa: E402
import kitbench  # noqa: E402
import payload  # noqa: E402
import scale  # noqa: E402

GOAL = 1.0
KEYS = "1\ra:\rc:\rGRADES\r"


def main():
    build = kitbench.build_dir(sys.argv)
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else int(os.environ.get("KIT_BENCH_INSTALL_RUNS", "7"))
    for tool in ("unzip", "cp"):
        if shutil.which(tool) is None:
            kitbench.fail("%s is needed for the baseline" % tool)
    work = kitbench.scratch("installation")
    sets = os.path.join(work, "payload")
    size, files = payload.make_application(sets)
    master = kept_disk.disk(build, "application-314", payload.make_application, os.path.join(work, "disk"))
    programs = os.path.join(build, "programs")
    for program in (os.path.join(programs, "INSTALL.COM"), os.path.join(build, "bench", "startup", "NOTHING.COM")):
        shutil.copy(program, master)
    archives = sum(os.path.getsize(os.path.join(master, n)) for n in ("GRADE1.COM", "GRADE2.COM"))
    print("payload %.1f MiB in %d files; archives %.1f MiB" % (size / payload.MIB, len(files),
                                                             archives / payload.MIB))
    dosrun = os.path.join(build, "dosrun")
    log = os.path.join(work, "usage.log")
    counter = [0]

    def fresh(name):
        counter[0] += 1
        path = os.path.join(work, "%s-%d" % (name, counter[0]))
        os.makedirs(path)
        return path

    def kit_install(in_pty=False, usage=False):
        """The installation; gives (seconds, target directory)."""
        hard = fresh("C")
        argv = [dosrun, "--drive", "A=" + master, "--drive", "C=" + hard, "A:INSTALL"]
        env = dict(os.environ)
        if usage:
            env["TALLYMARK_USAGE_LOG"] = log
        if in_pty:
            start = time.perf_counter()
            run = kitbench.PtyRun(argv, work, env=env)
            for answer in ("1\r", "a:\r", "c:\r", "GRADES\r"):
                run.type(answer)  # typed ahead; the terminal holds them until read
            status = run.finish(120)
            seconds = time.perf_counter() - start
        else:
            status, seconds, _, stderr = kitbench.run_keys(argv, work, KEYS, env, wrapped=usage)
        if status != 0:
            kitbench.fail("the installation ended with %s" % status)
        return seconds, os.path.join(hard, "GRADES")

    def baseline():
        target = fresh("unzip")
        start = time.perf_counter()
        for archive in ("GRADE1.COM", "GRADE2.COM"):
            subprocess.run(["unzip", "-o", "-q", os.path.join(master, archive), "-d", target], check=True,
                           stderr=subprocess.DEVNULL)
        subprocess.run(["cp", os.path.join(master, "CONFIG.SYS"), target], check=True)
        return time.perf_counter() - start, target

    def unpack_only():
        hard = fresh("U")
        start = time.perf_counter()
        for archive in ("A:GRADE1", "A:GRADE2"):
            status, _, _, _ = kitbench.run_keys([dosrun, "--drive", "A=" + master, "--drive", "C=" + hard,
                                                 "--cwd", "C:\\", archive], work, "")
            if status != 0:
                kitbench.fail("%s ended with %d" % (archive, status))
        return time.perf_counter() - start

    def process_start():
        hard = fresh("N")
        _, seconds, _, _ = kitbench.run_keys([dosrun, "--drive", "A=" + master, "--drive", "C=" + hard,
                                              "A:NOTHING"], work, "")
        return seconds

    # The installation is checked once: every file arrived whole.
    _, installed = kit_install()
    _, unzipped = baseline()
    for folder, name in files:
        if not filecmp.cmp(os.path.join(sets, folder, name), os.path.join(installed, name), shallow=False):
            kitbench.fail("%s was not installed as packed" % name)
    if not filecmp.cmp(os.path.join(installed, "CONFIG.SYS"), os.path.join(unzipped, "CONFIG.SYS"), shallow=False):
        kitbench.fail("CONFIG.SYS differs")

    times = collections.defaultdict(list)
    for _ in range(runs):
        times["kit, output redirected"].append(kit_install()[0])
        times["unzip + cp"].append(baseline()[0])
        times["kit, in a terminal"].append(kit_install(in_pty=True)[0])
        times["GRADE1 + GRADE2 alone"].append(unpack_only())
        times["one process start"].append(process_start())
        for target in os.listdir(work):
            if target.split("-")[0] in ("C", "U", "N", "unzip"):
                shutil.rmtree(os.path.join(work, target))

    if os.path.exists(log):
        os.unlink(log)
    kit_install(usage=True)
    cpu = collections.defaultdict(int)
    rss = collections.defaultdict(int)
    programs_started = 0
    with open(log) as file:
        for line in file:
            if line.split()[1:] == ["reset-disks"]:
                continue  # a disk reset, not a process's usage
            name, rss_kib, cpu_us = line.split()
            cpu[name] += int(cpu_us)
            rss[name] = max(rss[name], int(rss_kib))
            if name != "DOSRUN":
                programs_started += 1

    # Medians of the alternating runs.
    m = {label: kitbench.median(values) for label, values in times.items()}
    print("whole installation, %d alternating runs each (median, in ms):" % runs)
    for label, value in m.items():
        print("  %-26s %8.1f" % (label, value * 1e3))
    kit = m["kit, output redirected"]
    base = m["unzip + cp"]
    starts = m["one process start"] * programs_started
    unpacking = m["GRADE1 + GRADE2 alone"] - 2 * m["one process start"]
    screen = m["kit, in a terminal"] - kit
    print("split of the installation (%d programs started):" % programs_started)
    print("  %-26s %8.1f" % ("process starts", starts * 1e3))
    print("  %-26s %8.1f" % ("unpacking (beyond starts)", unpacking * 1e3))
    print("  %-26s %8.1f" % ("screen output (terminal)", screen * 1e3))
    print("  %-26s %8.1f" % ("the rest (copy, script)", (kit - starts - unpacking) * 1e3))
    print("processor time (ms, user + system) and peak memory (KiB) by program:")
    for name, value in sorted(cpu.items()):
        print("  %-26s %8.1f %8d" % (name, value / 1e3, rss[name]))
    ratio = kit / base
    kitbench.row("installation: 20 MiB in 314 files, kit vs unzip + cp", "%.0f ms vs %.0f ms" % (kit * 1e3, base * 1e3),
                 "x %.1f" % GOAL, "%.2f" % ratio, kitbench.verdict(ratio, GOAL))
    ratio_pty = m["kit, in a terminal"] / base
    kitbench.row("installation: same, in a terminal", "%.0f ms vs %.0f ms" % (m["kit, in a terminal"] * 1e3, base * 1e3),
                 "x %.1f" % GOAL, "%.2f" % ratio_pty, kitbench.verdict(ratio_pty, GOAL))
    for name in sorted(rss):
        if name != "DOSRUN":
            kitbench.row("peak RSS: %s (installation)" % name, "%.2f MiB" % (rss[name] / 1024), "8 MiB",
                         "%.2f" % (rss[name] / 8192), kitbench.verdict(rss[name], 8192))
    # The terminal's share is a few milliseconds, within the noise of the runs.
    screen_text = "%.0f" % (screen * 1e3) if screen > 0 else "~0"
    kitbench.row("installation split: starts / unpacking / screen",
                 "%.0f / %.0f / %s ms" % (starts * 1e3, unpacking * 1e3, screen_text), "-", "-", "INFO")

    scale.measure(build, work, runs)


if __name__ == "__main__":
    main()
