"""Install disks of generated applications, kept in the build between runs.

mkdisk packs every member of 64 KiB or less with a hundred zopfli iterations,
which takes minutes for thousands of files, so a disk's archives are made once
and kept in BUILD/bench/kept-disks/ until mkdisk changes. Each run puts them
behind the build's unpacker of the moment: the archives' offsets count from
the start of the program, so each moves by the difference in length.
"""

import os
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
import kitbench  # noqa: E402

ARCHIVES = ("GRADE1.COM", "GRADE2.COM", "MTDOC.COM")


def with_unpacker(program, old_length, unpacker):
    """The archive of program (an unpacker of old_length bytes and a zip)
    behind another unpacker."""
    archive = bytearray(program[old_length:])
    delta = len(unpacker) - old_length
    end = archive.rindex(b"PK\x05\x06")
    entries, directory_offset = struct.unpack_from("<H4xI", archive, end + 10)
    struct.pack_into("<I", archive, end + 16, directory_offset + delta)
    at = directory_offset - old_length
    for _ in range(entries):
        if archive[at:at + 4] != b"PK\x01\x02":
            kitbench.fail("the central directory is not where the archive says")
        names, extra, comment = struct.unpack_from("<HHH", archive, at + 28)
        (local,) = struct.unpack_from("<I", archive, at + 42)
        struct.pack_into("<I", archive, at + 42, local + delta)
        at += 46 + names + extra + comment
    return bytes(unpacker) + bytes(archive)


def disk(build, key, make_sets, into, files=ARCHIVES + ("CONFIG.SYS",)):
    """Drive A's directory `into` with files of the install disk of the sets
    make_sets(root) writes under root/startup and root/control; key names the
    sets (a change of them needs a new key)."""
    mkdisk = os.path.join(build, "mkdisk")
    with open(os.path.join(build, "programs", "UNPACK.COM"), "rb") as file:
        unpacker = file.read()
    stamp = "%s mkdisk:%d:%d" % (key, os.stat(mkdisk).st_size, os.stat(mkdisk).st_mtime_ns)
    kept = os.path.join(build, "bench", "kept-disks", key)
    stamp_file = os.path.join(kept, "made-by")
    made_by = open(stamp_file).read().split("\n") if os.path.exists(stamp_file) else []
    if made_by[:1] != [stamp]:
        shutil.rmtree(kept, ignore_errors=True)
        sets = os.path.join(kept, "sets")
        make_sets(sets)
        made = subprocess.run([mkdisk, "--unpacker", os.path.join(build, "programs", "UNPACK.COM"),
                               "--startup", os.path.join(sets, "startup"),
                               "--control", os.path.join(sets, "control"),
                               "--config", os.path.join(kitbench.ROOT, "sample", "CONFIG.SYS"),
                               "--doc", os.path.join(kitbench.ROOT, "sample", "MT.DOC"),
                               "--out", os.path.join(kept, "disk")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if made.returncode != 0:
            kitbench.fail("mkdisk refused %s: %s" % (key, made.stderr))
        shutil.rmtree(sets)
        with open(stamp_file, "w") as file:
            file.write("%s\n%d" % (stamp, len(unpacker)))
        made_by = [stamp, str(len(unpacker))]
    old_length = int(made_by[1])
    os.makedirs(into, exist_ok=True)
    for name in files:
        if name not in ARCHIVES:
            shutil.copy(os.path.join(kept, "disk", name), into)
            continue
        with open(os.path.join(kept, "disk", name), "rb") as file:
            program = with_unpacker(file.read(), old_length, unpacker)
        with open(os.path.join(into, name), "wb") as file:
            file.write(program)
        os.chmod(os.path.join(into, name), 0o755)
    return into
