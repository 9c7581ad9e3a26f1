#!/usr/bin/env python3
"""Bytes the kit writes to the terminal for each screen of a hard-disk
installation and of TUTORKIT, against the least a renderer could write.

dosrun runs in a pseudo-terminal of our own (80x25, TERM=xterm-256color) with
--screens. A screen is the output between two keyboard reads: the driver
types the next answer only once the snapshot of the read exists and the
output has gone quiet, so each segment of the byte stream belongs to one
screen.

The limit of a screen comes from the snapshots before and after it: every
cell whose character changed (its UTF-8 bytes), one cursor move (CSI row;col
H) before each run of changed cells that does not start where the last one
left the cursor, and one to the snapshot's cursor if it is elsewhere. The
snapshots hold characters only, and these screens use attribute 07h, so the
first screen also pays one colour change, one clear of the terminal and the
keypad mode (smkx), and the last one the hand-back: plain colours (sgr0),
the keypad mode off (rmkx) and a move below the text, as terminfo spells
them for the terminal type.

Usage: terminal_bytes.py [BUILD_DIR]
"""

import curses
import os
import re
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import kitbench  # noqa: E402

GOAL = 1.5
ROWS, COLUMNS = 25, 80
QUIET_S = 0.12
TERM = "xterm-256color"


def capability_bytes(*names):
    curses.setupterm(TERM)
    return sum(len(curses.tigetstr(name) or b"") for name in names)


FIRST_SCREEN_EXTRA = len("\x1b[37;40m") + capability_bytes("clear", "smkx")
LAST_SCREEN_EXTRA = capability_bytes("sgr0", "rmkx")
ESCAPE = re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(\x07|\x1b\\)|[()][0-9A-Za-z]|[=>78DEHMc])")


def cup_bytes(row, column):
    return len("\x1b[%d;%dH" % (row + 1, column + 1))


def read_snapshot(path):
    with open(path, encoding="utf-8") as file:
        lines = file.read().split("\n")
    cells = [list(line.ljust(COLUMNS)[:COLUMNS]) for line in lines[:ROWS]]
    match = re.match(r"cursor (\d+),(\d+)", lines[ROWS] if len(lines) > ROWS else "")
    cursor = (int(match.group(1)) - 1, int(match.group(2)) - 1) if match else (0, 0)
    return cells, cursor


BLANK = ([[" "] * COLUMNS for _ in range(ROWS)], (0, 0))


def limit_bytes(before, after, first, last=False):
    """The least output that turns snapshot `before` into `after`, and the
    number of cells that changed."""
    cells_before, _ = before
    cells_after, cursor = after
    total = FIRST_SCREEN_EXTRA if first else 0
    if last:
        text_rows = [r for r in range(ROWS) if "".join(cells_after[r]).strip()]
        total += LAST_SCREEN_EXTRA + cup_bytes(text_rows[-1] + 1 if text_rows else 0, 0)
    changed = 0
    at = None
    for row in range(ROWS):
        column = 0
        while column < COLUMNS:
            if cells_before[row][column] == cells_after[row][column]:
                column += 1
                continue
            if at != (row, column):
                total += cup_bytes(row, column)
            while column < COLUMNS and cells_before[row][column] != cells_after[row][column]:
                total += len(cells_after[row][column].encode("utf-8"))
                changed += 1
                column += 1
            at = (row, column)
    if at != cursor:
        total += cup_bytes(*cursor)
    return total, changed


def cells_drawn(data):
    """The characters (not escape sequences or controls) in a piece of output."""
    text = ESCAPE.sub(b"", data).decode("utf-8", errors="replace")
    return sum(1 for ch in text if ch >= " ")


def run(build, name, program, steps, work):
    """Runs program with steps, a list of (keys, ends_at_read): keys typed one
    answer at a time; ends_at_read False marks keys that are measured on their
    own, without a keyboard read after them (a single echoed cell)."""
    drives = kitbench.scratch("terminal")
    disk = kitbench.fresh_disk(build, drives)
    hard = os.path.join(drives, "C")
    os.makedirs(hard)
    for source, target in work:
        os.makedirs(os.path.join(hard, target), exist_ok=True)
    screens = os.path.join(drives, "screens")
    argv = [os.path.join(build, "dosrun"), "--drive", "A=" + disk, "--drive", "C=" + hard,
            "--printer", os.path.join(drives, "printer.txt"), "--screens", screens, program]
    pty = kitbench.PtyRun(argv, drives, ROWS, COLUMNS)

    def snapshot_path(k):
        return os.path.join(screens, "%03d.txt" % k)

    segments = []  # [snapshot number or None for a one-cell step, bytes, keys]
    reads = 0
    for keys, ends_at_read in [("", True)] + steps:
        if keys:
            pty.type(keys)
        if ends_at_read:
            reads += 1
            pty.wait_quiet(QUIET_S, until=lambda: os.path.exists(snapshot_path(reads)) or pty.ended)
            if not os.path.exists(snapshot_path(reads)):
                break
            segments.append([reads, pty.segment(), keys])
        else:
            pty.wait_quiet(QUIET_S)
            segments.append([None, pty.segment(), keys])
    pty.finish()
    last = 0
    while os.path.exists(snapshot_path(last + 1)):
        last += 1
    # What came after the last read (the end of the program and the
    # hand-back of the terminal) belongs to the last snapshot, which dosrun
    # takes as the program ends.
    if segments and segments[-1][0] == last:
        segments[-1][1] += pty.segment()
    elif last:
        segments.append([last, pty.segment(), ""])

    results = []  # (label, bytes, limit, changed)
    previous = BLANK
    passed = True
    for number, data, keys in segments:
        if number is None:
            results.append(("one cell (%r)" % keys, data, None, 1))
            continue
        current = read_snapshot(snapshot_path(number))
        limit, changed = limit_bytes(previous, current, number == 1, number == last)
        label = "screen %d%s" % (number, " (end)" if number == last else "")
        results.append((label, data, limit, changed))
        previous = current

    print("%s: %s, keys %r" % (name, program, [k for k, _ in steps]))
    print("  %-20s %8s %8s %7s %8s %7s" % ("screen", "bytes", "limit", "ratio", "changed", "drawn"))
    total_bytes = total_limit = 0
    for label, data, limit, changed in results:
        drawn = cells_drawn(data)
        if limit is None:
            full = drawn >= ROWS * COLUMNS - COLUMNS
            print("  %-20s %8d %8s %7s %8d %7d" % (label, len(data), "-", "-", changed, drawn))
            kitbench.row("terminal %s: one-cell change" % name, "%d B, %d cells drawn" % (len(data), drawn),
                         "no full repaint", "-", "FAIL" if full else "PASS")
            continue
        ratio = len(data) / limit if limit else float("inf")
        total_bytes += len(data)
        total_limit += limit
        print("  %-20s %8d %8d %7.2f %8d %7d" % (label, len(data), limit, ratio, changed, drawn))
        kitbench.row("terminal %s: %s" % (name, label), "%d B" % len(data), "%d B x %.1f" % (limit, GOAL),
                     "%.2f" % ratio, kitbench.verdict(ratio, GOAL))
        passed = passed and ratio <= GOAL
    print("  %-20s %8d %8d %7.2f" % ("all screens", total_bytes, total_limit,
                                      total_bytes / total_limit if total_limit else 0))
    print("  exit status %s" % pty.status)
    return passed


def main():
    build = kitbench.build_dir(sys.argv)
    run(build, "install", "A:INSTALL",
        [("1\r", True), ("a:\r", True), ("c:\r", True), ("GRADES\r", True)], [])
    run(build, "install (one cell)", "A:INSTALL", [("4", False), ("\r", True)], [])
    run(build, "tutorkit", "A:TUTORKIT",
        [(" ", True), ("H\r", True), ("C:\\GRADES\r", True), ("Y\r", True), (" ", True), (" ", True)],
        [(None, "GRADES")])


if __name__ == "__main__":
    main()
