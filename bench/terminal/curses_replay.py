#!/usr/bin/env python3
"""The peer of the terminal bench: draws a list of screens, each a file in
the form of dosrun's --screens snapshots (25 rows, then "cursor R,C"), with
ncurses (Python's curses module), one refresh per screen, so that its bytes
can be set beside the kit's for the same screens.

Run in a terminal (the bench gives it a pseudo-terminal of its own); each
byte read from standard input draws the next screen of LIST_FILE (one path
a line), and the byte after the last one ends curses (endwin). Once screen
N (from 1) is drawn, the file N.drawn appears in MARKS_DIR (the terminal
gets nothing but ncurses' bytes). The screens are drawn light grey on
black, as the kit draws attribute 07h: the colour pair is the window's
background, so that ncurses may erase in it where the terminal erases in
colour.

Usage: curses_replay.py LIST_FILE MARKS_DIR
"""

import curses
import locale
import os
import sys

ROWS, COLUMNS = 25, 80


def snapshot(path):
    """The 25 rows of a snapshot, each 80 characters, and its 0-based cursor."""
    with open(path, encoding="utf-8") as file:
        lines = file.read().split("\n")
    rows = [line.ljust(COLUMNS)[:COLUMNS] for line in lines[:ROWS]]
    rows += [" " * COLUMNS] * (ROWS - len(rows))
    row, column = lines[ROWS].split(" ")[1].split(",")
    return rows, (int(row) - 1, int(column) - 1)


def draw(screen, rows, cursor):
    for number, text in enumerate(rows):
        try:
            screen.addstr(number, 0, text)
        except curses.error:
            pass  # the bottom-right cell: the cursor cannot move past it
    screen.move(min(cursor[0], ROWS - 1), min(cursor[1], COLUMNS - 1))
    screen.refresh()


def main(screen):
    with open(sys.argv[1], encoding="utf-8") as file:
        paths = file.read().split()
    marks = sys.argv[2]
    curses.start_color()
    curses.init_pair(1, curses.COLOR_WHITE, curses.COLOR_BLACK)
    screen.bkgd(" ", curses.color_pair(1))
    for number, path in enumerate(paths, 1):
        os.read(0, 1)
        draw(screen, *snapshot(path))
        open(os.path.join(marks, "%03d.drawn" % number), "w").close()
    os.read(0, 1)


if __name__ == "__main__":
    locale.setlocale(locale.LC_ALL, "")
    curses.wrapper(main)
