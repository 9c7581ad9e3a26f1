#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target into fuzz/corpus/<target>/.

The seeds are committed; this script says how they were made and makes them
again (python3 fuzz/seeds.py). A crash the fuzzers find is added by hand as a
file of its own beside these.
"""
import io
import os
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data if isinstance(data, bytes) else data.encode("latin-1"))


BIOS, DOS = "\x01", "\x00"
ESC = "\x1b"
for name, text in {
    "clear": BIOS + ESC + "[2J",
    "locate": BIOS + "\\#[10;20HHello" + ESC + "[H",
    "dos_escape": DOS + "\\#[2J\\\\65\\\\200 text",
    "codes": BIOS + "\\\\205\\\\13\\\\10 tab\there\\\\7",
    "far_cursor": BIOS + ESC + "[99;999H" + ESC + "[0;0H" + ESC + "[1;2;3;4H",
    "wrap": BIOS + "x" * 300 + "\r\n" * 30,
}.items():
    write("echo_text", name, text)

for name, (destination, source) in {
    "directory": ("C:\\GRADES", "A:\\STATUS.DBF"),
    "wildcard_extension": ("*.BAK", "A:\\FILE.TXT"),
    "questions": ("C:\\GRADES\\????????.???", "A:\\LONGNAME.EXT"),
    "drive_only": ("B:", "A:\\X.Y"),
    "subdirectory": ("C:\\GRADES\\DATA", "A:\\DOC.TXT"),
    "long": ("C:\\" + "ABCDEFGH\\" * 7 + "*.*", "A:\\ABCDEFGH.XYZ"),
}.items():
    write("destination_name", name, destination + "\0" + source)

for name, text in {
    "dots": "..\\..\\..\\ETC\\PASSWD",
    "dots_after_cd": "SUB\x01..\\..\\OUTDIR\\SECRET.TXT",
    "link_to_file": "C:\\OUTFILE.TXT",
    "other_drive_link": "D:\\TOC\\FILE.TXT",
    "link_up": "C:\\SUB\\UP\\SECRET.TXT",
    "host_absolute": "/etc/passwd",
    "device": "C:\\SUB\\CON.TXT",
    "inner_link": "INLINK\\DEEP\x01..\\..\\FILE.TXT",
    "relative_drive": "D:PASSWD",
    "case": "c:\\lower\\MIXED.TXT",
    "new_file": "C:\\SUB\\DEEP\\NEWFILE.TXT",
}.items():
    write("dos_paths", name, text)

for name, text in {
    "program": "grade1\n C:\\GRADES",
    "two_names": "mtdoc\n a:file.txt b:second.doc",
    "drive_switch": "c:\n",
    "batch": "A:\\INSTALL.BAT\n /x",
    "full_tail": "\n " + "a.b" * 42,
    "trailing_blanks": "grade2\n C:\\GRADES      ",
}.items():
    write("command_tail", name, text)


def archive(members, method=zipfile.ZIP_DEFLATED, prefix=b""):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as zf:
        for member, data in members:
            info = zipfile.ZipInfo(member, date_time=(1994, 3, 1, 12, 0, 0))
            info.compress_type = method
            zf.writestr(info, data)
    data = buffer.getvalue()
    if not prefix:
        return data
    # An archive behind other bytes, as the unpacker's programs carry it:
    # the offsets are made to count from the start of the whole file.
    buffer = io.BytesIO(prefix)
    buffer.seek(len(prefix))
    with zipfile.ZipFile(buffer, "a", method) as zf:
        for member, data in members:
            info = zipfile.ZipInfo(member, date_time=(1994, 3, 1, 12, 0, 0))
            info.compress_type = method
            zf.writestr(info, data)
    return buffer.getvalue()


TEXT = b"Grade book of the class, first term.\r\n" * 20
write("zip_reader", "deflated", archive([("STATUS.DBF", TEXT), ("README.TXT", b"read me\r\n")]))
write("zip_reader", "stored", archive([("CONFIG.SYS", b"FILES=20\r\n")], zipfile.ZIP_STORED))
write("zip_reader", "refused_name", archive([("DIR/FILE.TXT", b"x"), ("CON.TXT", b"y")]))
write("zip_reader", "behind_code", archive([("MT.DOC", TEXT)], prefix=b"\xe9\x00\x01" + b"\x90" * 61))
write("zip_reader", "empty", archive([]))

for name, (data, level, strategy) in {
    "fixed": (TEXT, 9, zlib.Z_FIXED),
    "dynamic": (TEXT + bytes(range(256)) * 4, 9, zlib.Z_DEFAULT_STRATEGY),
    "stored": (b"stored bytes " * 10, 0, zlib.Z_DEFAULT_STRATEGY),
    "runs": (b"a" * 5000 + b"b" * 3000, 6, zlib.Z_RLE),
}.items():
    packer = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
    packed = packer.compress(data) + packer.flush()
    # First byte: read piece size; second: output limit in KiB.
    write("inflate", name, bytes([0x05, 0x40]) + packed)
write("inflate", "tight_limit", bytes([0x00, 0x01]) + zlib.compress(TEXT * 4)[2:-4])

# What a terminal sends: keys, escape sequences, UTF-8 (é, the double line,
# the euro sign code page 437 lacks), and a sequence that never ends.
for name, data in {
    "keys": b"1\rA:\x7f\x1b\x1b[A\x1bOP\x1b[24~q",
    "unknown_sequences": b"\x1b[1;5C\x1bOx\x1b[?1049h\x1b[",
    "utf8": "é═€\u00a0x".encode("utf-8") + b"\xc3\xe2\x95",
    "endless": b"\x1b[" + b"7" * 100 + b"mz",
}.items():
    write("terminal_keys", name, data)


def small_exe(image, extra_paragraphs, sp=None, entry=0):
    """A one-segment .EXE as the kit links them: a 32-byte header and the image."""
    size = 32 + len(image)
    top = len(image) + extra_paragraphs * 16 if sp is None else sp
    words = [0x5A4D, size % 512, (size + 511) // 512, 0, 2, extra_paragraphs, extra_paragraphs,
             0, top & 0xFFFF, 0, entry, 0, 0x1C, 0, 0, 0]
    return b"".join(w.to_bytes(2, "little") for w in words) + image


# Packable code, a program packing leaves alone, and a full segment whose
# header the layout's first checks accept.
write("exepack", "packable", small_exe(TEXT[: len(TEXT) // 16 * 16] * 4, 0x800, entry=0x123))
write("exepack", "no_room", small_exe(bytes(4096), 0))
write("exepack", "full_segment", small_exe(bytes(65536), 0, sp=0))
