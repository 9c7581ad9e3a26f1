#!/usr/bin/env python3
"""Install-disk archives: the size of each archive mkdisk writes against the
same archive with every member packed by 7-Zip's deflate encoder (7zz or 7z
-tzip -mx=9 -mfb=258 -mpass=15; goal: at most its size), by zopfli at 15
iterations (goal: within 0.5 %), by libdeflate at level 12 and by zip -9, and
the time mkdisk took to pack it. zopfli and libdeflate are mkdisk's own
packers; 7-Zip's encoder is a peer that shares no code with them.

The archives: the sample disk's three (GRADE1, GRADE2, MTDOC), the two of a
1 MiB stand-in application (bench/lib/application.py) and the two of the
20 MiB application of the installation benchmark.

Usage: pack.py [BUILD_DIR]
"""

import os
import shutil
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
sys.path.insert(0, os.path.join(HERE, "..", "installation"))
import application  # noqa: E402
import kitbench  # noqa: E402
import payload  # noqa: E402

GOAL = 1.005
SEVEN_ZIP_GOAL = 1.0
SEVEN_ZIP_OPTIONS = ["-tzip", "-mx=9", "-mfb=258", "-mpass=15"]
# What mkdisk's archive holds besides the members' data: a local header of
# 30 bytes and a central record of 46 for each member, each with its name,
# and the end record (no extra fields, no comments, no prefix here).
LOCAL_HEADER, CENTRAL_RECORD, END_RECORD = 30, 46, 22


def seven_zip():
    for command in ("7zz", "7z"):
        if shutil.which(command):
            return command
    return None


def seven_zip_data(command, directory, work):
    """The members' data as 7-Zip's deflate encoder packs them (each at most
    its own size, as mkdisk stores what packing does not make smaller), and
    the size of 7-Zip's own archive."""
    archive = os.path.join(work, "peer.zip")
    if os.path.exists(archive):
        os.remove(archive)
    names = sorted(name for name in os.listdir(directory)
                   if os.path.isfile(os.path.join(directory, name)))
    subprocess.run([command, "a", "-bso0", "-bsp0"] + SEVEN_ZIP_OPTIONS + [archive] + names,
                   cwd=directory, check=True)
    with zipfile.ZipFile(archive) as peer:
        infos = peer.infolist()
        if sorted(info.filename for info in infos) != names:
            kitbench.fail("7-Zip's archive of %s holds other files" % directory)
        data = sum(min(info.compress_size, info.file_size) for info in infos)
    return data, os.path.getsize(archive), names


def our_data(ours, names):
    """The members' packed data in mkdisk's archive of ours bytes."""
    return ours - sum(LOCAL_HEADER + CENTRAL_RECORD + 2 * len(name) for name in names) - END_RECORD


def main():
    if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return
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
    peer = seven_zip()
    if peer is None:
        kitbench.fail("7-Zip (7zz or 7z, Debian's 7zip) is needed for the size peer: scripts/deps.sh")
    directories = dict(sets)
    print("archive (files, bytes): mkdisk / 7-Zip / zopfli i15 / libdeflate 12 / zip -9 bytes, "
          "packing time; 7-Zip's own archive")
    for line in text.splitlines():
        if not line.startswith("PACK\t"):
            continue
        _, label, files, size, ours, zopfli, libdeflate, zip9, seconds = line.split("\t")
        ours, zopfli, libdeflate, zip9 = int(ours), int(zopfli), int(libdeflate), int(zip9)
        # The same archive with each member's data as 7-Zip packs it.
        peer_data, peer_archive, names = seven_zip_data(peer, directories[label], work)
        seven = ours - our_data(ours, names) + peer_data
        print("  %-18s %3s files %9s B: %8d / %8d / %8d / %8d / %8d, %s s; %d B" % (
            label, files, size, ours, seven, zopfli, libdeflate, zip9, seconds, peer_archive))
        kitbench.row("archive: %s vs 7-Zip deflate" % label, "%d B vs %d B" % (ours, seven),
                     "x %.3f" % SEVEN_ZIP_GOAL, "%.4f" % (ours / seven),
                     kitbench.verdict(ours / seven, SEVEN_ZIP_GOAL))
        ratio = ours / zopfli
        against_zip = " (zip -9 %+.1f%%)" % (100.0 * (ours - zip9) / zip9) if zip9 else ""
        kitbench.row("archive: %s vs zopfli, packed in %s s" % (label, seconds),
                     "%d B vs %d B%s" % (ours, zopfli, against_zip), "x %.3f" % GOAL, "%.3f" % ratio,
                     kitbench.verdict(ratio, GOAL))

if __name__ == "__main__":
    main()
