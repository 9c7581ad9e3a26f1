#!/usr/bin/env python3
"""Bytes the kit writes to the terminal for each screen of a hard-disk
installation and of TUTORKIT, against ncurses drawing the same screens.

dosrun runs in a pseudo-terminal of our own (80x25, TERM=xterm-256color) with
--screens. A screen is the output between two keyboard reads: the driver
types the next answer only once the snapshot of the read exists and the
output has gone quiet, so each segment of the byte stream belongs to one
screen.

The peer is ncurses (curses_replay.py, through Python's curses module) in a
pseudo-terminal of the same size and type, light grey on black as the kit
draws these screens (attribute 07h), with one refresh for each update the
kit drew: a screen that the kit drew in steps (the unpacking's lines as they
come) is drawn by ncurses through the same steps, each the picture the
kit's output up to the end of one read of the pseudo-terminal leaves in a
tmux pane (the kit writes each drawing in one write; drawings close together
may share a read, which only spares ncurses). Without tmux, ncurses draws
the snapshots alone. Its first screen carries its set-up (initscr, the keypad mode) and its
last one endwin, as the kit's first and last carry theirs; the switch to and
from the alternate screen (smcup, rmcup), which the kit does not make, is
left out of its figures. Goal: at most ncurses' bytes on every screen, and a
one-cell change drawn as one cell.

The bytes must also be right: the output up to the end of each screen is
replayed into a tmux pane of 80x25, which must show the snapshot's rows and
cursor (after the last screen: its rows, and the cursor on the row below the
text, where the shell goes on). Waste is counted per screen: a cursor move
straight after another (nothing drawn between), and sequences that show the
cursor, which the renderer never hides.

Usage: terminal_bytes.py [BUILD_DIR]
"""

import curses
import os
import re
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import kitbench  # noqa: E402

GOAL = 1.0
ROWS, COLUMNS = 25, 80
QUIET_S = 0.12
TERM = "xterm-256color"


CURSES_REPLAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "curses_replay.py")
ESCAPE = re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(\x07|\x1b\\)|[()][0-9A-Za-z]|[=>78DEHMc])")


CURSOR_MOVE = re.compile(rb"\x1b\[[0-9]*(;[0-9]*)?H")
MOVE_AFTER_MOVE = re.compile(rb"\x1b\[[0-9]*(;[0-9]*)?H(?=\x1b\[[0-9]*(;[0-9]*)?H)")


def cursor_show_sequence():
    curses.setupterm(TERM)
    return curses.tigetstr("cnorm") or b"\x1b[?25h"


def waste(data):
    """Moves straight after another move, and cursor-show sequences."""
    return len(MOVE_AFTER_MOVE.findall(data)), data.count(cursor_show_sequence())


class Replay:
    """A tmux server of its own that replays bytes into fresh 80x25 panes."""

    def __init__(self):
        self.directory = kitbench.scratch("terminal-replay")
        self.socket = os.path.join(self.directory, "socket")
        self.count = 0
        # A session that outlives the replays, so that the server does not
        # end (and a replay meet it ending) between two of them.
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", "keep", "exec sleep 3600")

    def tmux(self, *words):
        return subprocess.run(["tmux", "-S", self.socket] + list(words), capture_output=True,
                              text=True, check=False).stdout

    def shows(self, data):
        """The rows (trailing blanks removed) and the 0-based cursor a
        terminal shows after the bytes."""
        self.count += 1
        name = "replay%d" % self.count
        path = os.path.join(self.directory, name)
        with open(path, "wb") as file:
            file.write(data)
        done = path + ".done"
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS),
                  "-s", name, "stty -opost; cat '%s'; touch '%s'; exec sleep 60" % (path, done))
        deadline = time.monotonic() + 10
        while not os.path.exists(done) and time.monotonic() < deadline:
            time.sleep(0.02)
        time.sleep(0.05)  # tmux has drawn what cat wrote
        rows = self.tmux("capture-pane", "-p", "-t", name).split("\n")[:ROWS]
        rows += [""] * (ROWS - len(rows))
        y, x = self.tmux("display-message", "-p", "-t", name, "#{cursor_y},#{cursor_x}").split(",")
        self.tmux("kill-session", "-t", name)
        return [r.rstrip() for r in rows], (int(y), int(x))

    def close(self):
        self.tmux("kill-server")


def snapshot_rows(path):
    with open(path, encoding="utf-8") as file:
        return [line.rstrip() for line in file.read().split("\n")[:ROWS]]


def read_snapshot(path):
    with open(path, encoding="utf-8") as file:
        lines = file.read().split("\n")
    cells = [list(line.ljust(COLUMNS)[:COLUMNS]) for line in lines[:ROWS]]
    match = re.match(r"cursor (\d+),(\d+)", lines[ROWS] if len(lines) > ROWS else "")
    cursor = (int(match.group(1)) - 1, int(match.group(2)) - 1) if match else (0, 0)
    return cells, cursor


BLANK = ([[" "] * COLUMNS for _ in range(ROWS)], (0, 0))


def cells_changed(before, after):
    """The cells whose character differs between two snapshots."""
    return sum(1 for row in range(ROWS) for column in range(COLUMNS)
               if before[0][row][column] != after[0][row][column])


class ChunkedPtyRun(kitbench.PtyRun):
    """A PtyRun that also notes where each read of the output ended; segment()
    leaves those ends inside the segment in segment_ends."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.ends = []
        self.segment_ends = []

    def pump(self, timeout):
        before = len(self.pending)
        more = super().pump(timeout)
        if len(self.pending) > before:
            self.ends.append(len(self.pending))
        return more

    def segment(self):
        self.segment_ends = [end for end in self.ends if end < len(self.pending)]
        self.ends = []
        return super().segment()


def write_screen(path, rows, cursor):
    """A screen in the snapshots' form, for the ncurses replay."""
    with open(path, "w", encoding="utf-8") as file:
        file.write("\n".join(rows[:ROWS]) + "\ncursor %d,%d\n" % (cursor[0] + 1, cursor[1] + 1))


def ncurses_bytes(paths, cwd):
    """ncurses' bytes for each screen of the list: what its refresh of each
    writes, the first with what came before it (initscr), the last with
    endwin, without smcup and rmcup."""
    marks = kitbench.scratch("terminal-curses")
    listing = os.path.join(marks, "screens.list")
    with open(listing, "w", encoding="utf-8") as file:
        file.write("\n".join(paths) + "\n")
    environment = dict(os.environ, LC_ALL="C.UTF-8")
    argv = [sys.executable, CURSES_REPLAY, listing, marks]
    pty = kitbench.PtyRun(argv, cwd, ROWS, COLUMNS, TERM, environment)
    pty.wait_quiet(QUIET_S)
    figures = [pty.segment()]
    for number in range(1, len(paths) + 1):
        pty.type("x")
        mark = os.path.join(marks, "%03d.drawn" % number)
        pty.wait_quiet(QUIET_S, until=lambda: os.path.exists(mark) or pty.ended)
        if number == 1:
            figures[0] += pty.segment()
        else:
            figures.append(pty.segment())
    pty.type("x")
    pty.finish()
    if pty.status != 0:
        kitbench.fail("the ncurses replay ended with status %s" % pty.status)
    figures[-1] += pty.segment()
    curses.setupterm(TERM)
    for switch in (curses.tigetstr("smcup"), curses.tigetstr("rmcup")):
        if switch:
            figures = [data.replace(switch, b"") for data in figures]
    return [len(data) for data in figures]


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
    pty = ChunkedPtyRun(argv, drives, ROWS, COLUMNS)

    def snapshot_path(k):
        return os.path.join(screens, "%03d.txt" % k)

    # [snapshot number or None for a one-cell step, bytes, keys, the ends of
    # the updates inside the bytes]
    segments = []
    reads = 0
    for keys, ends_at_read in [("", True)] + steps:
        if keys:
            pty.type(keys)
        if ends_at_read:
            reads += 1
            pty.wait_quiet(QUIET_S, until=lambda: os.path.exists(snapshot_path(reads)) or pty.ended)
            if not os.path.exists(snapshot_path(reads)):
                break
            segments.append([reads, pty.segment(), keys, pty.segment_ends])
        else:
            pty.wait_quiet(QUIET_S)
            segments.append([None, pty.segment(), keys, pty.segment_ends])
    pty.finish()
    last = 0
    while os.path.exists(snapshot_path(last + 1)):
        last += 1
    # What came after the last read (the end of the program and the
    # hand-back of the terminal) belongs to the last snapshot, which dosrun
    # takes as the program ends.
    if segments and segments[-1][0] == last:
        rest = pty.segment()
        if rest:
            data = segments[-1][1]
            segments[-1][3] += ([len(data)] if data else []) + \
                [len(data) + end for end in pty.segment_ends]
            segments[-1][1] = data + rest
    elif last:
        segments.append([last, pty.segment(), "", pty.segment_ends])

    results = []  # (label, bytes, ncurses' screens, changed, updates)
    previous = BLANK
    passed = True
    replay = Replay() if shutil.which("tmux") else None
    replayed = []  # (label, what differs, empty when the terminal shows the snapshot)
    updates = os.path.join(drives, "updates")
    os.makedirs(updates)
    peer_screens = []  # the screens ncurses draws, in order
    so_far = b""
    for number, data, keys, ends in segments:
        frames = []  # this screen's in peer_screens
        if replay:
            for end in ends:
                path = os.path.join(updates, "%03d.txt" % (len(peer_screens) + 1))
                write_screen(path, *replay.shows(so_far + data[:end]))
                frames.append(len(peer_screens))
                peer_screens.append(path)
        so_far += data
        if number is None:
            # The kit's one cell, drawn by ncurses too but counted for neither.
            if replay:
                path = os.path.join(updates, "%03d.txt" % (len(peer_screens) + 1))
                write_screen(path, *replay.shows(so_far))
                peer_screens.append(path)
            results.append(("one cell (%r)" % keys, data, None, 1, 1))
            continue
        frames.append(len(peer_screens))
        peer_screens.append(snapshot_path(number))
        current = read_snapshot(snapshot_path(number))
        label = "screen %d%s" % (number, " (end)" if number == last else "")
        results.append((label, data, frames, cells_changed(previous, current), len(frames)))
        previous = current
        if replay:
            rows, cursor = replay.shows(so_far)
            expected_rows = snapshot_rows(snapshot_path(number))
            if number == last:
                text_rows = [r for r in range(ROWS) if expected_rows[r].strip()]
                expected_cursor = (text_rows[-1] + 1 if text_rows else 0, 0)
            else:
                expected_cursor = current[1]
            differences = ["row %d shows %r, not %r" % (r + 1, rows[r], expected_rows[r])
                           for r in range(ROWS) if rows[r] != expected_rows[r]]
            if cursor != expected_cursor:
                differences.append("the cursor is at %d,%d, not %d,%d" % (cursor + expected_cursor))
            replayed.append((label, differences))
    if replay:
        replay.close()
    peer = ncurses_bytes(peer_screens, drives) if peer_screens else []
    # Beside it, for the record: ncurses drawing each snapshot alone, as if
    # the screens drawn in steps had been drawn once, at their end.
    once = ncurses_bytes([snapshot_path(k) for k in range(1, last + 1)], drives) if last else []
    results = [(label, data, None if frames is None else sum(peer[k] for k in frames), changed, count,
                once[number - 1] if number else None)
               for (label, data, frames, changed, count), (number, _, _, _) in zip(results, segments)]

    print("%s: %s, keys %r" % (name, program, [k for k, _ in steps]))
    print("  %-20s %8s %8s %7s %8s %7s %6s %6s %7s %8s" % ("screen", "bytes", "ncurses", "ratio",
                                                         "changed", "drawn", "2moves", "shows",
                                                         "updates", "at end"))
    total_bytes = total_peer = 0
    total_moves = total_shows = 0
    for label, data, peer_bytes, changed, count, at_end in results:
        drawn = cells_drawn(data)
        moves, shows = waste(data)
        total_moves += moves
        total_shows += shows
        if peer_bytes is None:
            full = drawn >= ROWS * COLUMNS - COLUMNS
            print("  %-20s %8d %8s %7s %8d %7d" % (label, len(data), "-", "-", changed, drawn))
            kitbench.row("terminal %s: one-cell change" % name, "%d B, %d cells drawn" % (len(data), drawn),
                         "no full repaint", "-", "FAIL" if full else "PASS")
            continue
        ratio = len(data) / peer_bytes if peer_bytes else float("inf")
        total_bytes += len(data)
        total_peer += peer_bytes
        print("  %-20s %8d %8d %7.2f %8d %7d %6d %6d %7d %8d" % (label, len(data), peer_bytes, ratio,
                                                             changed, drawn, moves, shows, count,
                                                             at_end))
        for match in MOVE_AFTER_MOVE.finditer(data):
            print("  %20s move after a move at byte %d: %r" % ("", match.start(),
                                                              data[match.start():match.end() + 10]))
        kitbench.row("terminal %s: %s" % (name, label), "%d B" % len(data),
                     "ncurses %d B" % peer_bytes, "%.2f" % ratio, kitbench.verdict(ratio, GOAL))
        passed = passed and ratio <= GOAL
    print("  %-20s %8d %8d %7.2f" % ("all screens", total_bytes, total_peer,
                                      total_bytes / total_peer if total_peer else 0))
    print("  exit status %s" % pty.status)
    kitbench.row("terminal %s: moves after a move, cursor shows" % name,
                 "%d, %d" % (total_moves, total_shows), "-", "-", "INFO")
    if replay is None:
        kitbench.row("terminal %s: replayed through tmux" % name, "tmux is not installed", "-", "-",
                     "N/A")
    else:
        for label, differences in replayed:
            for difference in differences:
                print("  replayed through tmux, %s: %s" % (label, difference))
        wrong = [label for label, differences in replayed if differences]
        kitbench.row("terminal %s: replayed through tmux" % name,
                     "%d of %d screens as snapshot" % (len(replayed) - len(wrong), len(replayed)),
                     "all", "-", "FAIL" if wrong else "PASS")
        passed = passed and not wrong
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
