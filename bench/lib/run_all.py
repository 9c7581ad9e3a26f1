#!/usr/bin/env python3
"""Runs every benchmark of bench/ on a built tree and prints one table.

The drivers of bench/*/ print table rows (see kitbench.row); the compiled
benchmarks of the run time and the unpacker print their own figures, which
are read here into rows. Every driver's full output goes to the details
file, whose name is printed under the table.

Usage: run_all.py BUILD_DIR DETAILS_FILE
"""

import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.dirname(HERE)


def drivers(build):
    """(title, argv, reader) for every benchmark; reader turns output into rows."""
    python = sys.executable
    bench = os.path.join(build, "bench")
    return [
        ("terminal bytes", [python, os.path.join(BENCH, "terminal", "terminal_bytes.py"), build], own_rows),
        ("start-up", [python, os.path.join(BENCH, "startup", "startup.py"), build], own_rows),
        ("whole installation", [python, os.path.join(BENCH, "installation", "installation.py"), build], own_rows),
        ("archive sizes", [python, os.path.join(BENCH, "pack", "pack.py"), build], own_rows),
        ("real DOS", [python, os.path.join(BENCH, "dos", "dos.py"), build], own_rows),
        ("file copy", [os.path.join(bench, "bench_copy_file")], copy_rows),
        ("file deletion", [os.path.join(bench, "bench_delete_files")], delete_rows),
        ("unpacker", [os.path.join(bench, "unpack", "bench_unpack"), os.path.join(build, "dosrun"),
                      os.path.join(build, "programs", "UNPACK.COM")], unpack_rows),
    ]


def own_rows(text):
    rows = []
    for line in text.splitlines():
        if line.startswith("ROW\t"):
            rows.append(line.split("\t")[1:6])
    return rows


def search(pattern, text):
    match = re.search(pattern, text, re.MULTILINE)
    return match.groups() if match else None


def copy_rows(text):
    found = search(r"^\s*copy_file\s+([\d.]+) s.*\n(?:.*\n)*?\s*cp\s+([\d.]+) s", text)
    if not found:
        return None
    ours, cp = map(float, found)
    return [["file copy 64 MiB: copy_file vs cp", "%.3f s vs %.3f s" % (ours, cp), "-",
             "%.2f" % (ours / cp), "INFO"]]


def delete_rows(text):
    found = search(r"^\s*ratio\s+([\d.]+)", text)
    sizes = re.findall(r"N =\s*(\d+)\s+([\d.]+) s", text)
    if not found or not sizes:
        return None
    figure = ", ".join("%s in %s s" % pair for pair in sizes)
    return [["file deletion: time for 2N vs N files", figure, "2 (linear)", found[0], "INFO"]]


def unpack_rows(text):
    rows = []
    decode = search(r"^DECODE\t(\d+)\t([\d.]+)\t([\d.]+)\t([\d.]+)", text)
    if decode:
        size, ours, libdeflate, zlib = int(decode[0]), float(decode[1]), float(decode[2]), float(decode[3])
        rate = lambda seconds: "%.0f" % (size / seconds / 1e6)
        rows.append(["host decoding, mixed payload: ours vs libdeflate",
                     "%s vs %s MB/s" % (rate(ours), rate(libdeflate)), "x 1.5", "%.2f" % (ours / libdeflate),
                     "PASS" if ours <= 1.5 * libdeflate else "FAIL"])
        rows.append(["host decoding, mixed payload: ours vs zlib", "%s vs %s MB/s" % (rate(ours), rate(zlib)),
                     "< x 1", "%.2f" % (ours / zlib), "PASS" if ours < zlib else "FAIL"])
    for label, pattern in (("unpacker: decoder into files vs unzip", r"^our decoder\s+([\d.]+) s\s+\(([\d.]+) times"),
                           ("unpacker: GRADE1.COM through dosrun vs unzip", r"^our GRADE1.COM\s+([\d.]+) s\s+\(([\d.]+) times")):
        found = search(pattern, text)
        if found:
            rows.append([label, found[0] + " s", "-", found[1], "INFO"])
    return rows or None


def main():
    build, details_path = os.path.abspath(sys.argv[1]), sys.argv[2]
    table = []
    with open(details_path, "w") as details:
        for title, argv, reader in drivers(build):
            print("running %s ..." % title, file=sys.stderr, flush=True)
            start = time.monotonic()
            if not os.path.exists(argv[0]):
                table.append([title, "n/a", "-", "-", "N/A (%s is not built)" % argv[0]])
                continue
            result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=build)
            text = result.stdout.decode(errors="replace")
            details.write("==== %s (%.1f s): %s\n%s\n" % (title, time.monotonic() - start, " ".join(argv), text))
            rows = reader(text) if result.returncode == 0 else None
            if rows:
                table.extend(rows)
            else:
                last = text.strip().splitlines()[-1] if text.strip() else "no output"
                table.append([title, "n/a", "-", "-", "N/A (status %d: %s)" % (result.returncode, last[:80])])

    headers = ["benchmark", "figure", "limit/goal", "ratio", "result"]
    widths = [max(len(str(r[i])) for r in table + [headers]) for i in range(5)]
    print("| " + " | ".join(h.ljust(w) for h, w in zip(headers, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in table:
        print("| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |")
    print()
    print("details: %s" % details_path)


if __name__ == "__main__":
    main()
