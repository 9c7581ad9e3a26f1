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
first screen also pays one colour change and one clear of the terminal.

Usage: terminal_bytes.py [BUILD_DIR]
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import kitbench  # noqa: E402

GOAL = 1.5
ROWS, COLUMNS = 25, 80
QUIET_S = 0.12
FIRST_SCREEN_EXTRA = len("\x1b[37;40m") + len("\x1b[H\x1b[2J")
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


def limit_bytes(before, after, first):
    """The least output that turns snapshot `before` into `after`, and the
    number of cells that changed."""
    cells_before, _ = before
    cells_after, cursor = after
    total = FIRST_SCREEN_EXTRA if first else 0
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

    results = []  # (label, bytes, limit, changed, drawn)
    previous = BLANK
    reads = 0
    worst = 0.0
    passed = True
    for keys, ends_at_read in [("", True)] + steps:
        if keys:
            pty.type(keys)
        if ends_at_read:
            reads += 1
            pty.wait_quiet(QUIET_S, until=lambda: os.path.exists(snapshot_path(reads)) or pty.ended)
            if not os.path.exists(snapshot_path(reads)):
                break
            current = read_snapshot(snapshot_path(reads))
            data = pty.segment()
            limit, changed = limit_bytes(previous, current, reads == 1)
            results.append(("screen %d" % reads, data, limit, changed))
            previous = current
        else:
            pty.wait_quiet(QUIET_S)
            data = pty.segment()
            results.append(("one cell (%r)" % keys, data, None, 1))
    pty.finish()
    final = snapshot_path(reads + 1) if os.path.exists(snapshot_path(reads + 1)) else None
    data = pty.segment()
    if final:
        current = read_snapshot(final)
        limit, changed = limit_bytes(previous, current, False)
        results.append(("screen %d (end)" % (reads + 1), data, limit, changed))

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
        worst = max(worst, ratio)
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
