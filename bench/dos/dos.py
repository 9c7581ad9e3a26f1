#!/usr/bin/env python3
"""The real DOS build: the size of each DOS program, and the time under
DOSBox of the hard-disk installation of the 20 MiB sample application
against DOSBox's own COPY of the same files, already unpacked.

Both runs go through tests/dos/dosbox_run.sh (headless DOSBox, the fastest
CPU setting). DOSBox's own start and end, measured with COMMAND /C REM, is
taken off both times. No figure is printed for what cannot run: a missing
DOSBox or DOS build gives N/A and the reason.

Usage: dos.py [BUILD_DIR]
"""

import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
sys.path.insert(0, os.path.join(HERE, "..", "installation"))
import kitbench  # noqa: E402
import payload  # noqa: E402

COM_LIMIT = 61440  # the build's limit for the .COM programs (platform/real)
PROGRAMS = [("INSTALL.COM", COM_LIMIT), ("TUTORKIT.COM", COM_LIMIT), ("UNPACK.EXE", None)]
KEYS = "1\rA:\rC:\rGRADES\r"


def main():
    build = kitbench.build_dir(sys.argv)
    dos = os.path.join(build, "dos")
    for name, limit in PROGRAMS:
        path = os.path.join(dos, name)
        if not os.path.exists(path):
            kitbench.row("DOS size: %s" % name, "n/a", "-", "-", "N/A (not built: %s missing)" % path)
            continue
        size = os.path.getsize(path)
        print("DOS program %-13s %7d bytes" % (name, size))
        if limit:
            kitbench.row("DOS size: %s" % name, "%d B" % size, "%d B" % limit, "%.2f" % (size / limit),
                         kitbench.verdict(size, limit))
        else:
            kitbench.row("DOS size: %s" % name, "%d B" % size, "-", "-", "INFO")

    runner = os.path.join(kitbench.ROOT, "tests", "dos", "dosbox_run.sh")
    dosbox = os.environ.get("DOSBOX", "dosbox")
    missing = [p for p in ("INSTALL.COM", "UNPACK.EXE", "SCRDUMP.COM") if not os.path.exists(os.path.join(dos, p))]
    if shutil.which(dosbox) is None or missing:
        reason = "DOSBox is not installed" if shutil.which(dosbox) is None else "missing " + ", ".join(missing)
        kitbench.row("DOSBox: installation vs COPY", "n/a", "-", "-", "N/A (%s)" % reason)
        return

    work = kitbench.scratch("dos")
    sets = os.path.join(work, "payload")
    size = payload.make(sets)
    disk = os.path.join(work, "A")
    subprocess.run([os.path.join(build, "mkdisk"), "--unpacker", os.path.join(dos, "UNPACK.EXE"),
                    "--startup", os.path.join(sets, "startup"), "--control", os.path.join(sets, "control"),
                    "--config", os.path.join(kitbench.ROOT, "sample", "CONFIG.SYS"),
                    "--doc", os.path.join(kitbench.ROOT, "sample", "MT.DOC"),
                    "--program", os.path.join(dos, "INSTALL.COM"), "--out", disk],
                   check=True, stdout=subprocess.DEVNULL)
    # What COPY copies: the unpacked files and CONFIG.SYS, as the installation leaves them.
    unpacked = os.path.join(work, "unpacked")
    os.makedirs(unpacked)
    for folder, name, _, _ in payload.FILES:
        shutil.copy2(os.path.join(sets, folder, name), unpacked)
    shutil.copy2(os.path.join(disk, "CONFIG.SYS"), unpacked)
    keys = os.path.join(work, "keys.txt")
    with open(keys, "w", newline="") as file:
        file.write(KEYS)
    no_keys = os.path.join(work, "none.txt")
    open(no_keys, "w").close()
    env = dict(os.environ)
    env.setdefault("DOSBOX_TIMEOUT", "280")

    def dosbox_seconds(label, drives, start, keys_file, program):
        target = os.path.join(work, label + "-C")
        os.makedirs(target)
        argv = [runner, "--work", os.path.join(work, label), "--tools", dos]
        for letter, directory in drives + [("C", target)]:
            argv += ["--drive", "%s=%s" % (letter, directory)]
        argv += ["--start", start, "--keys", keys_file, "--"] + program
        begin = time.perf_counter()
        result = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        seconds = time.perf_counter() - begin
        if result.returncode != 0:
            return None, target, result.stdout.decode(errors="replace")[-300:]
        return seconds, target, ""

    idle, _, why = dosbox_seconds("idle", [("A", unpacked)], "C:", no_keys, ["Z:\\COMMAND.COM", "/C", "REM"])
    install, installed, why_install = dosbox_seconds("install", [("A", disk)], "A:", keys, ["A:\\INSTALL.COM"])
    copy, copied, why_copy = dosbox_seconds("copy", [("A", unpacked)], "C:", no_keys,
                                            ["Z:\\COMMAND.COM", "/C", "COPY", "A:\\*.*", "C:\\"])
    if idle is None or install is None or copy is None:
        kitbench.row("DOSBox: installation vs COPY", "n/a", "-", "-",
                     "N/A (a DOSBox run failed: %s)" % (why or why_install or why_copy).replace("\n", " ")[:120])
        return
    grades = os.path.join(installed, "GRADES")
    complete = all(os.path.exists(os.path.join(grades, name)) for _, name, _, _ in payload.FILES)
    print("DOSBox, %.1f MiB application: start and end of DOSBox %.2f s" % (size / payload.MIB, idle))
    print("  hard-disk installation %7.2f s (%.2f s beyond DOSBox's own)" % (install, install - idle))
    print("  COPY of the unpacked   %7.2f s (%.2f s beyond DOSBox's own)" % (copy, copy - idle))
    if not complete:
        kitbench.row("DOSBox: installation vs COPY", "n/a", "-", "-", "N/A (the installation left files out)")
        return
    net_install = max(install - idle, 1e-3)
    net_copy = max(copy - idle, 1e-3)
    kitbench.row("DOSBox: 20 MiB installation vs COPY", "%.2f s vs %.2f s" % (net_install, net_copy), "-",
                 "%.0f" % (net_install / net_copy), "INFO")


if __name__ == "__main__":
    main()
