#!/usr/bin/env python3
"""Install-disk archives: the size of each archive mkdisk writes against the
same archive with every member packed by zopfli at 15 iterations (goal:
within 0.5 %), by libdeflate at level 12 and by zip -9, and the time mkdisk
took to pack it.

The archives: the sample disk's three (GRADE1, GRADE2, MTDOC), the two of a
1 MiB stand-in application (bench/lib/application.py) and the two of the
20 MiB application of the installation benchmark.

Usage: pack.py [BUILD_DIR]
"""

import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
sys.path.insert(0, os.path.join(HERE, "..", "installation"))
import application  # noqa: E402
import kitbench  # noqa: E402
import payload  # noqa: E402

GOAL = 1.005


def main():
    build = kitbench.build_dir(sys.argv)
    tool = os.path.join(build, "bench", "unpack", "bench_pack")
    if not os.path.exists(tool):
        kitbench.fail("%s is missing: build the target bench_pack" % tool)
    work = kitbench.scratch("pack")
    doc = os.path.join(work, "doc")
    os.makedirs(doc)
    shutil.copy2(os.path.join(kitbench.ROOT, "sample", "MT.DOC"), doc)
    app = os.path.join(work, "app")
    application.make(app)
    big = os.path.join(work, "big")
    payload.make(big)
    sets = [
        ("sample GRADE1", os.path.join(kitbench.ROOT, "sample", "startup")),
        ("sample GRADE2", os.path.join(build, "sample", "control")),
        ("sample MTDOC", doc),
        ("1 MiB app GRADE1", os.path.join(app, "startup")),
        ("1 MiB app GRADE2", os.path.join(app, "control")),
        ("20 MiB app GRADE1", os.path.join(big, "startup")),
        ("20 MiB app GRADE2", os.path.join(big, "control")),
    ]
    result = subprocess.run([tool] + ["%s=%s" % pair for pair in sets], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, check=False)
    text = result.stdout.decode(errors="replace")
    if result.returncode != 0:
        kitbench.fail("bench_pack ended with %d: %s" % (result.returncode, text[-300:]))
    print("archive (files, bytes): mkdisk / zopfli i15 / libdeflate 12 / zip -9 bytes, packing time")
    for line in text.splitlines():
        if not line.startswith("PACK\t"):
            continue
        _, label, files, size, ours, zopfli, libdeflate, zip9, seconds = line.split("\t")
        ours, zopfli, libdeflate, zip9 = int(ours), int(zopfli), int(libdeflate), int(zip9)
        print("  %-18s %3s files %9s B: %8d / %8d / %8d / %8d, %s s" % (label, files, size, ours, zopfli,
                                                                       libdeflate, zip9, seconds))
        ratio = ours / zopfli
        against_zip = " (zip -9 %+.1f%%)" % (100.0 * (ours - zip9) / zip9) if zip9 else ""
        kitbench.row("archive: %s vs zopfli, packed in %s s" % (label, seconds),
                     "%d B vs %d B%s" % (ours, zopfli, against_zip), "x %.3f" % GOAL, "%.3f" % ratio,
                     kitbench.verdict(ratio, GOAL))

if __name__ == "__main__":
    main()
