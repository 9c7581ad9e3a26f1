#!/usr/bin/env python3
"""Start-up: dosrun starting INSTALL until its menu has been read, against
dosrun starting the kit's least program (bench/startup/NOTHING.COM, which
ends at once), and that against /bin/true, the floor of any process start
here, in the same run, with the peak resident memory of each process.

INSTALL gets "4\\r" on standard input: the menu is drawn and read, and the
installer ends right after, which is as far as reaching the menu goes. Runs
alternate between the three; the medians are compared.

Peak memory comes from the usage log (TALLYMARK_USAGE_LOG) that every
program of the machine, dosrun included, appends its own peak to as it ends
(getrusage of itself: wait4() of dosrun would only give the largest of its
process tree). Linux keeps a peak across exec, so a child's figure includes
its parent's resident memory at the fork: an upper bound.

Usage: startup.py [BUILD_DIR] [RUNS]
"""

import collections
import os
import shutil
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import kitbench  # noqa: E402

RATIO_GOAL = 1.2
RSS_GOAL_KIB = 8 * 1024


def main():
    build = kitbench.build_dir(sys.argv)
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else int(os.environ.get("KIT_BENCH_RUNS", "50"))
    nothing = os.path.join(build, "bench", "startup", "NOTHING.COM")
    if not os.path.exists(nothing):
        kitbench.fail("%s is missing: build the target bench_nothing_program" % nothing)
    work = kitbench.scratch("startup")
    disk = kitbench.fresh_disk(build, work)
    shutil.copy2(nothing, os.path.join(disk, "NOTHING.COM"))
    hard = os.path.join(work, "C")
    os.makedirs(hard)
    log = os.path.join(work, "usage.log")
    env = dict(os.environ)
    env["TALLYMARK_USAGE_LOG"] = log
    dosrun = os.path.join(build, "dosrun")

    def argv(program):
        return [dosrun, "--drive", "A=" + disk, "--drive", "C=" + hard, program]

    cases = [("minimal program", argv("A:NOTHING"), ""), ("INSTALL to its menu", argv("A:INSTALL"), "4\r")]
    true_case = ("/bin/true", ["/bin/true"], "")
    times = collections.defaultdict(list)
    own_rss = collections.defaultdict(int)  # (case, process) -> KiB
    for label, command, keys in cases:  # one unmeasured run each warms the caches
        kitbench.run_keys(command, work, keys, env)
    for _ in range(runs):
        for label, command, keys in cases + [true_case]:
            status, seconds, usage, stderr = kitbench.run_keys(command, work, keys)
            if status != 0:
                kitbench.fail("%s ended with %d: %s" % (label, status, stderr))
            times[label].append(seconds)
    for _ in range(3):  # memory, apart from the timed runs: the log and the shell cost time
        for label, command, keys in cases:
            if os.path.exists(log):
                os.unlink(log)
            status, seconds, usage, stderr = kitbench.run_keys(command, work, keys, env, wrapped=True)
            if status != 0:
                kitbench.fail("%s ended with %d: %s" % (label, status, stderr))
            with open(log) as file:
                for line in file:
                    if line.split()[1:] == ["reset-disks"]:
                        continue  # a disk reset, not a process's usage
                    name, rss, _cpu = line.split()
                    own_rss[(label, name)] = max(own_rss[(label, name)], int(rss))

    floor = kitbench.median(times["minimal program"])
    menu = kitbench.median(times["INSTALL to its menu"])
    true_floor = kitbench.median(times["/bin/true"])
    print("start-up, %d runs each (median, min, max in ms):" % runs)
    for label, _, _ in cases + [true_case]:
        values = times[label]
        print("  %-22s %7.2f %7.2f %7.2f" % (label, kitbench.median(values) * 1e3, min(values) * 1e3,
                                             max(values) * 1e3))
    ratio = menu / floor
    print("  ratio %.2f (goal < %.1f)" % (ratio, RATIO_GOAL))
    kitbench.row("start-up: INSTALL to its menu vs minimal program", "%.1f ms vs %.1f ms" % (menu * 1e3, floor * 1e3),
                 "x %.1f" % RATIO_GOAL, "%.2f" % ratio, kitbench.verdict(ratio, RATIO_GOAL))
    kitbench.row("start-up: dosrun's floor, minimal program vs /bin/true",
                 "%.1f ms vs %.1f ms" % (floor * 1e3, true_floor * 1e3), "-", "%.1f" % (floor / true_floor), "INFO")
    print("peak resident memory (KiB):")
    for (label, name), rss in sorted(own_rss.items()):
        print("  %-22s %-12s %6d" % (label, name, rss))
        kitbench.row("peak RSS: %s (%s)" % (name, label), "%.2f MiB" % (rss / 1024), "8 MiB",
                     "%.2f" % (rss / RSS_GOAL_KIB), kitbench.verdict(rss, RSS_GOAL_KIB))


if __name__ == "__main__":
    main()
