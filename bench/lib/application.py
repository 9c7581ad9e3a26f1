"""A deterministic stand-in for a real DOS application of 1 MiB, for the
benchmarks that measure packing and 16-bit unpacking: program and overlay
files of 16-bit x86 code (functions as a C compiler of the time lays them
out, with their strings and tables), dBASE III data files of fixed-width
records, and help and read-me text. The same seed gives the same bytes on
every machine.

    make(root) -> total bytes; writes root/startup and root/control
"""

import os
import random
import struct

MIB = 1024 * 1024

# Common English words, most frequent first; text draws them with a
# Zipf-like weighting, as prose does.
WORDS = """the of and to a in is you that it for are on as with be this can your
by not or from have will at an if press menu grade student each which all
one more when then enter file class term report print use these new any
select screen key first other there also name data will only number list
into score average test their may two how back up out time set change
must see make some each column row page next type following its total
teacher book record show field choose option disk drive directory copy
program install tutorial chapter lesson example default value letter
percent weight category final midterm homework quiz attendance absent
present period semester school district course section comment save
open close delete add edit move window help exit return escape cursor
arrow line text before after until while because about what where would
should could every most many such than them they has had was were been
being very just like over under between through during without within
""".split()

FIRST_NAMES = ("MARY JOHN PATRICIA ROBERT JENNIFER MICHAEL LINDA WILLIAM ELIZABETH DAVID "
               "BARBARA RICHARD SUSAN JOSEPH JESSICA THOMAS SARAH CHARLES KAREN CHRISTOPHER "
               "NANCY DANIEL LISA MATTHEW BETTY ANTHONY MARGARET MARK SANDRA DONALD").split()
LAST_NAMES = ("SMITH JOHNSON WILLIAMS BROWN JONES GARCIA MILLER DAVIS RODRIGUEZ MARTINEZ "
              "HERNANDEZ LOPEZ GONZALEZ WILSON ANDERSON THOMAS TAYLOR MOORE JACKSON MARTIN "
              "LEE PEREZ THOMPSON WHITE HARRIS SANCHEZ CLARK RAMIREZ LEWIS ROBINSON WALKER "
              "YOUNG ALLEN KING WRIGHT SCOTT TORRES NGUYEN HILL FLORES GREEN ADAMS").split()


def _word(rng):
    # Zipf-like: index i with weight about 1/(i+1).
    index = int(len(WORDS) ** rng.random()) - 1
    return WORDS[min(index, len(WORDS) - 1)]


def text(rng, size):
    """Paragraphs of prose in lines of at most 72 columns, CR LF ended."""
    out = bytearray()
    column = 0
    sentence_start = True
    while len(out) < size:
        word = _word(rng)
        if sentence_start:
            word = word.capitalize()
            sentence_start = False
        if rng.random() < 0.08:
            word += "." if rng.random() < 0.7 else ","
            sentence_start = word.endswith(".")
        if column + len(word) + 1 > 72:
            out += b"\r\n"
            column = 0
            if rng.random() < 0.15:
                out += b"\r\n"
        elif column:
            out += b" "
            column += 1
        out += word.encode("ascii")
        column += len(word)
    return bytes(out[:size])


def records(rng, size):
    """A dBASE III file: header, field descriptors, then fixed-width records
    (a deletion flag, names, an identifier, eight scores, a date, a flag)."""
    fields = [(b"LAST", b"C", 16), (b"FIRST", b"C", 12), (b"ID", b"N", 6)]
    fields += [(b"SCORE%d" % i, b"N", 5) for i in range(1, 9)]
    fields += [(b"ENROLLED", b"D", 8), (b"ACTIVE", b"L", 1)]
    width = 1 + sum(f[2] for f in fields)
    header_size = 32 + 32 * len(fields) + 1
    count = max(0, (size - header_size - 1) // width)
    out = bytearray(struct.pack("<BBBBIHH20x", 3, 91, 9, 1, count, header_size, width))
    for name, kind, length in fields:
        out += struct.pack("<11sc4xB15x", name, kind, length)
    out += b"\r"
    for number in range(count):
        row = " %-16s%-12s%6d" % (rng.choice(LAST_NAMES), rng.choice(FIRST_NAMES), 1000 + number)
        for _ in range(8):
            row += "%5.1f" % (rng.gauss(78, 12) if rng.random() < 0.9 else 0.0)
        row += "19%02d%02d%02d" % (rng.randint(88, 91), rng.randint(1, 12), rng.randint(1, 28))
        row += "T" if rng.random() < 0.93 else "F"
        out += row[:width].encode("ascii")
    out += b"\x1a"
    return bytes(out[:size]).ljust(size, b"\x1a")


class _Code:
    """16-bit x86 code in the style of a C compiler of the late 1980s."""

    # ax most of all, as compiled code uses it.
    REGS16 = [0, 0, 0, 0, 0, 3, 3, 2, 2, 1, 6, 7]

    def __init__(self, rng, size):
        self.rng = rng
        self.size = size
        self.out = bytearray()
        self.functions = []  # offsets of function entries so far
        self.globals = [rng.randrange(0x0100, 0x7F00) & ~1 for _ in range(220)]
        self.far_targets = [(rng.randrange(0, 0x4000), rng.randrange(0x1000, 0x1400)) for _ in range(90)]
        self.locals = [-2]
        self.arguments = [4]

    def pick(self, items):
        """An item, the first ones much more often (Zipf-like)."""
        return items[min(int(len(items) ** self.rng.random()) - 1, len(items) - 1)]

    def b(self, *values):
        self.out += bytes(v & 0xFF for v in values)

    def w(self, value):
        self.out += struct.pack("<H", value & 0xFFFF)

    def local(self):
        return self.rng.choice(self.locals) & 0xFF

    def argument(self):
        return self.rng.choice(self.arguments)

    def instruction(self):
        r = self.rng.random()
        reg = self.rng.choice(self.REGS16)
        if r < 0.16:  # mov reg, [bp+disp8]
            self.b(0x8B, 0x46 | reg << 3, self.local() if self.rng.random() < 0.7 else self.argument())
        elif r < 0.27:  # mov [bp+disp8], reg
            self.b(0x89, 0x46 | reg << 3, self.local())
        elif r < 0.34:  # mov reg, imm16
            self.b(0xB8 | reg)
            self.w(self.pick([0, 1, 2, 0xFFFF, 0x0D, 0x20, 10, 0x100, self.rng.randrange(0, 0x200),
                              self.pick(self.globals)]))
        elif r < 0.41:  # mov ax, [global] / mov [global], ax
            self.b(self.rng.choice([0xA1, 0xA3]))
            self.w(self.pick(self.globals))
        elif r < 0.50:  # push an argument, call near, clean the stack
            pushes = self.rng.randint(0, 3)
            for _ in range(pushes):
                if self.rng.random() < 0.5:
                    self.b(0xFF, 0x76, self.local())
                else:
                    self.b(0x50 | self.rng.choice(self.REGS16))
            if self.functions and self.rng.random() < 0.85:
                target = self.pick(self.functions)
                self.b(0xE8)
                self.w(target - (len(self.out) + 2))
            else:
                self.b(0x9A)
                offset, segment = self.pick(self.far_targets)
                self.w(offset)
                self.w(segment)
            if pushes:
                self.b(0x83, 0xC4, 2 * pushes)
        elif r < 0.58:  # compare and branch
            if self.rng.random() < 0.5:
                self.b(0x3D)
                self.w(self.rng.choice([0, 1, 0x0D, 0x1B, 0x20, self.rng.randrange(0, 0x100)]))
            else:
                self.b(0x83, 0x7E, self.local(), self.rng.choice([0, 1, 2, 0xFF]))
            self.b(self.pick([0x74, 0x75, 0x7C, 0x7D, 0x7E, 0x7F, 0x72, 0x73]), 2 * self.rng.randint(1, 12))
        elif r < 0.62:  # jmp short / near
            if self.rng.random() < 0.7:
                self.b(0xEB, 2 * self.rng.randint(1, 20))
            else:
                self.b(0xE9)
                self.w(self.rng.randint(-800, 800))
        elif r < 0.70:  # register arithmetic
            op = self.rng.choice([0x03, 0x2B, 0x0B, 0x23, 0x33, 0x8B, 0x3B])
            self.b(op, 0xC0 | reg << 3 | self.rng.choice(self.REGS16))
        elif r < 0.75:  # inc/dec a local, add to a local
            choice = self.rng.random()
            if choice < 0.6:
                self.b(0xFF, self.rng.choice([0x46, 0x4E]), self.local())
            else:
                self.b(0x83, 0x46, self.local(), self.rng.randint(1, 16))
        elif r < 0.81:  # far data through es:bx
            self.b(0xC4, 0x5E, self.argument())
            self.b(0x26, self.rng.choice([0x8B, 0x89]), 0x47 | reg << 3, 2 * self.rng.randint(0, 12))
        elif r < 0.85:  # lea, shifts
            if self.rng.random() < 0.5:
                self.b(0x8D, 0x46 | reg << 3, self.local())
            else:
                self.b(0xD1, self.rng.choice([0xE0, 0xE8, 0xF8]) | reg)
        elif r < 0.88:  # a DOS call
            self.b(0xB4, self.rng.choice([0x09, 0x3D, 0x3E, 0x3F, 0x40, 0x42, 0x4E, 0x4F, 0x2A]))
            self.b(0xCD, 0x21)
        elif r < 0.92:  # or/xor a register with itself
            self.b(self.rng.choice([0x0B, 0x33]), 0xC0 | reg << 3 | reg)
        elif r < 0.96:  # push/pop
            self.b(self.rng.choice([0x50, 0x58]) | reg)
        else:  # string moves and byte ops
            self.b(self.rng.choice([0xF3, 0xFC, 0xA4, 0xAC, 0xAA, 0x98, 0x99]))

    def function(self):
        self.functions.append(len(self.out))
        self.b(0x55, 0x8B, 0xEC)  # push bp; mov bp, sp
        frame = 2 * self.rng.randint(0, 24)
        self.locals = [-2 * self.rng.randint(1, max(1, frame // 2)) for _ in range(self.rng.randint(1, 6))]
        self.arguments = [4 + 2 * i for i in range(self.rng.randint(1, 4))]
        if frame:
            self.b(0x83, 0xEC, frame)
        saved = self.rng.sample([0x56, 0x57], self.rng.randint(0, 2))
        for register in saved:
            self.b(register)
        for _ in range(int(self.rng.expovariate(1 / 22)) + 3):
            self.instruction()
        for register in reversed(saved):
            self.b(register + 8)  # pop
        if frame:
            self.b(0x8B, 0xE5)
        self.b(0x5D)
        self.b(self.rng.choice([0xC3, 0xC3, 0xCB]))

    def data(self):
        """A string table or a jump table between functions."""
        if self.rng.random() < 0.75:
            for _ in range(self.rng.randint(2, 12)):
                words = [_word(self.rng) for _ in range(self.rng.randint(1, 8))]
                message = " ".join(words).capitalize()
                if self.rng.random() < 0.3:
                    message += ": %d"
                self.out += message.encode("ascii") + b"\0"
        else:
            base = self.rng.randrange(0, max(1, len(self.out)))
            for _ in range(self.rng.randint(4, 24)):
                self.w(base + self.rng.randint(0, 400))

    def make(self):
        # An MZ header and a relocation table, as a linker writes them.
        pages = (self.size + 511) // 512
        self.out += struct.pack("<2sHHHHHHHHHHHH", b"MZ", self.size % 512, pages, 60, 12, 0x200, 0xFFFF,
                                0x1000, 0x800, 0, 0, 0, 0x1E)
        for _ in range(60):
            self.w(self.rng.randrange(0, 0x8000))
            self.w(self.rng.randrange(0, 0x0400))
        self.out = self.out.ljust(192, b"\0")
        while len(self.out) < self.size:
            self.function()
            if self.rng.random() < 0.2:
                self.data()
        return bytes(self.out[: self.size])


def code(rng, size):
    return _Code(rng, size).make()


def font(rng, size):
    """A bitmap font: 8x14 glyphs built from a few stroke rows."""
    strokes = [0x00, 0x18, 0x3C, 0x66, 0x7E, 0xC3, 0xFF, 0x60, 0x06, 0x30, 0x0C, 0xDB]
    out = bytearray()
    while len(out) < size:
        glyph = [0, 0] + [rng.choice(strokes) for _ in range(9)] + [0, 0, 0]
        out += bytes(glyph)
    return bytes(out[:size])


KIB = 1024

# (set, name, kind, bytes): 1 MiB in all.
FILES = [
    ("startup", "MT.EXE", code, 320 * KIB),
    ("startup", "MTFONT.BIN", font, 8 * KIB),
    ("startup", "GRADE.DBF", records, 80 * KIB),
    ("startup", "NAMES.DBF", records, 48 * KIB),
    ("startup", "MASTER.DBF", records, 32 * KIB),
    ("startup", "STATUS.DBF", records, 4 * KIB),
    ("startup", "PROGRESS.DBF", records, 24 * KIB),
    ("startup", "DESCRIBE.DBF", text, 16 * KIB),
    ("startup", "MENU.DBF", text, 8 * KIB),
    ("startup", "PRINT.DBF", text, 8 * KIB),
    ("startup", "README.TXT", text, 36 * KIB),
    ("control", "MT1.OVL", code, 160 * KIB),
    ("control", "MT2.OVL", code, 112 * KIB),
    ("control", "MT3.OVL", code, 64 * KIB),
    ("control", "HELP.TXT", text, 48 * KIB),
    ("control", "REPORTS.DAT", records, 56 * KIB),
]
assert sum(f[3] for f in FILES) == MIB


def make(root):
    """Writes the two sets under root/startup and root/control; gives the total size."""
    rng = random.Random(1991)
    total = 0
    for folder, name, kind, size in FILES:
        directory = os.path.join(root, folder)
        os.makedirs(directory, exist_ok=True)
        data = kind(rng, size)
        assert len(data) == size
        path = os.path.join(directory, name)
        with open(path, "wb") as file:
            file.write(data)
        # A fixed time, so that the archives are the same from run to run.
        os.utime(path, (654_000_000, 654_000_000))
        total += size
    return total
