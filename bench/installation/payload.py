"""A deterministic sample application of about 20 MiB for the installation
benchmark: the startup set (MT.EXE and the data files GRADE1 delivers) and the
control set (the overlays GRADE2 delivers, MT1.OVL among them), a mix of
text, record-like data and binary of varied compressibility."""

import os
import random

MIB = 1024 * 1024

WORDS = ("grade pupil teacher term average score report class lesson mark test quiz homework "
         "attendance absent present final midterm weight category total student name number "
         "percent letter semester period school district course section comment").split()


def text_bytes(rng, size):
    """Lines of words, as a document or a report file holds."""
    out = bytearray()
    while len(out) < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 14)))
        out += line.encode("ascii") + b"\r\n"
    return bytes(out[:size])


def record_bytes(rng, size, width=128):
    """Fixed-width records with names and numbers, as the .DBF files hold."""
    out = bytearray(b"\x03" + bytes(31))
    while len(out) < size:
        name = (rng.choice(WORDS).upper() + " " + rng.choice(WORDS).upper()).ljust(30)
        numbers = " ".join("%5d" % rng.randint(0, 100) for _ in range(8))
        out += (" " + name + numbers).ljust(width)[:width].encode("ascii")
    return bytes(out[:size])


def binary_bytes(rng, size):
    """Code-like binary: runs of repeated instruction patterns mixed with
    random bytes, so that deflate gets some but not all of it."""
    out = bytearray()
    patterns = [bytes(rng.getrandbits(8) for _ in range(rng.randint(3, 24))) for _ in range(64)]
    while len(out) < size:
        if rng.random() < 0.35:
            out += rng.getrandbits(8 * 256).to_bytes(256, "little")
        else:
            out += rng.choice(patterns) * rng.randint(1, 6)
    return bytes(out[:size])


# (set, name, kind, MiB)
FILES = [
    ("startup", "MT.EXE", binary_bytes, 4.0),
    ("startup", "MTFONT.BIN", binary_bytes, 0.5),
    ("startup", "GRADE.DBF", record_bytes, 2.5),
    ("startup", "NAMES.DBF", record_bytes, 1.5),
    ("startup", "MASTER.DBF", record_bytes, 1.0),
    ("startup", "STATUS.DBF", record_bytes, 0.25),
    ("startup", "PROGRESS.DBF", record_bytes, 0.75),
    ("startup", "DESCRIBE.DBF", text_bytes, 0.5),
    ("startup", "MENU.DBF", text_bytes, 0.25),
    ("startup", "PRINT.DBF", text_bytes, 0.25),
    ("startup", "README.TXT", text_bytes, 0.5),
    ("control", "MT1.OVL", binary_bytes, 3.0),
    ("control", "MT2.OVL", binary_bytes, 2.0),
    ("control", "MT3.OVL", binary_bytes, 1.5),
    ("control", "HELP.TXT", text_bytes, 1.0),
    ("control", "REPORTS.DAT", record_bytes, 0.5),
]


def make(root):
    """Writes the two sets under root/startup and root/control; gives the total size."""
    rng = random.Random(20)
    total = 0
    for folder, name, kind, mib in FILES:
        directory = os.path.join(root, folder)
        os.makedirs(directory, exist_ok=True)
        data = kind(rng, int(mib * MIB))
        with open(os.path.join(directory, name), "wb") as file:
            file.write(data)
        # A fixed time, so that the archives are the same from run to run.
        os.utime(os.path.join(directory, name), (1_000_000_000, 1_000_000_000))
        total += len(data)
    return total


# The application as releases ship it: the same sixteen files at half their
# size, and 298 smaller ones beside them (reports, forms, help pages and
# overlays of 4 to 64 KiB), 314 files of 20 MiB in all.
SMALL_FILES = 298


def application_files():
    """(set, name, kind, bytes) of the 314-file application."""
    rng = random.Random(314)
    files = [(folder, name, kind, int(mib * MIB / 2)) for folder, name, kind, mib in FILES]
    small = []
    for i in range(SMALL_FILES):
        folder = "startup" if i % 2 == 0 else "control"
        kind, extension = rng.choice([(text_bytes, "TXT"), (record_bytes, "DBF"), (binary_bytes, "OVL")])
        small.append((folder, "F%05d.%s" % (i, extension), kind, rng.randint(4, 64) * 1024))
    room = 20 * MIB - sum(size for _, _, _, size in files)
    scale = room / sum(size for _, _, _, size in small)
    files += [(folder, name, kind, int(size * scale)) for folder, name, kind, size in small]
    files[-1] = files[-1][:3] + (files[-1][3] + 20 * MIB - sum(size for _, _, _, size in files),)
    return files


def make_application(root):
    """Writes the 314-file application's two sets under root; gives (total size, files)."""
    rng = random.Random(20)
    files = application_files()
    for folder, name, kind, size in files:
        directory = os.path.join(root, folder)
        os.makedirs(directory, exist_ok=True)
        path = os.path.join(directory, name)
        with open(path, "wb") as file:
            file.write(kind(rng, size))
        os.utime(path, (1_000_000_000, 1_000_000_000))
    return 20 * MIB, [(folder, name) for folder, name, _, _ in files]
