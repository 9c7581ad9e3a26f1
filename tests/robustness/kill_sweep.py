#!/usr/bin/env python3
"""The hard-disk installation over an earlier one, killed at each mutating
system call in turn.

Each step runs INSTALL under strace, which kills whichever process of the
run (dosrun, INSTALL, the command interpreter, GRADE1, GRADE2) makes its
N-th call of one kind (unlinkat, renameat2, mkdirat, write, pwrite64; openat
on request), on a good install disk or on one whose GRADE2 is damaged. Each
kill is followed by a run on the damaged disk and then one on the good disk,
and after every run the destination must hold one whole installation:

  after the killed run:   whatever it holds, the user's files are as they
                          were;
  after the failing run:  the whole earlier installation, CONFIG.SYS
                          included, or the whole new one when the killed
                          run had finished it;
  after the good run:     the whole new installation, and no work
                          directory of the kit's left.

Prints one line per kind and disk, and a total: "kill sweep: S steps, F
faults". Exits 1 when there is a fault, 77 when strace cannot run here or
the build is a sanitizer build.

--window sweeps instead every mutating call (openat among them) that
INSTALL makes from the making of EARLIER.$$$ until it has its name and
whole mark, and the call after.

  kill_sweep.py BUILD_DIR [--stride K] [--kinds unlinkat,renameat2,...]
                          [--limit N] [--disks good,failing] [--window]
"""

import argparse
import glob
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

KEYS = b"1\rA:\rC:\rGRADES\r"
EARLIER = ["MT.EXE", "MT1.OVL", "MT2.OVL", "MT40.EXE", "STATUS.DBF", "NAMES.DBF",
           "MTFONT.BIN", "CONFIG.SYS"]
USERS = {"GRADES/NOTES.TXT": b"the user's own notes",
         "GRADES/DATA/G.DAT": b"the user's grades",
         "CONFIG.SYS": b"the drive's own CONFIG.SYS"}
# With the names the kit makes them under before they take their own.
WORK_DIRECTORIES = ["EARLIER.$$$", "UNPACK.$$$", "COPY.$$$", "EARLIER.$$~", "COPY.$$~"]
# A file's bytes go by pwrite64, the terminal's and the state's by write.
KINDS = ["unlinkat", "renameat2", "mkdirat", "openat", "write", "pwrite64"]


def earlier_content(name):
    return b"the earlier installation's " + name.encode()


def flip_member_byte(path, member):
    """Flips one bit in the middle of a member's compressed data."""
    with zipfile.ZipFile(path) as archive:
        compressed = archive.getinfo(member).compress_size
    with open(path, "rb") as f:
        data = bytearray(f.read())
    # The archive follows the program: its local header is found by its
    # signature and the member's name.
    name = member.encode()
    at = data.find(b"PK\x03\x04")
    while at >= 0:
        name_length, extra_length = struct.unpack_from("<HH", data, at + 26)
        if data[at + 30:at + 30 + name_length] == name:
            data[at + 30 + name_length + extra_length + compressed // 2] ^= 0x10
            with open(path, "wb") as f:
                f.write(data)
            return
        at = data.find(b"PK\x03\x04", at + 4)
    raise RuntimeError("no member " + member)


class Sweep:
    def __init__(self, build):
        self.build = build
        self.dosrun = os.path.join(build, "dosrun")
        self.root = tempfile.mkdtemp(prefix="kit-kill-sweep-")
        self.good_disk = os.path.join(self.root, "good")
        self.failing_disk = os.path.join(self.root, "failing")
        shutil.copytree(os.path.join(build, "disk"), self.good_disk)
        shutil.copytree(os.path.join(build, "disk"), self.failing_disk)
        flip_member_byte(os.path.join(self.failing_disk, "GRADE2.COM"), "MT2.OVL")
        self.tmp = os.path.join(self.root, "tmp")
        os.mkdir(self.tmp)
        self.c = os.path.join(self.root, "C")
        self.new = None

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def fresh_destination(self):
        shutil.rmtree(self.c, ignore_errors=True)
        os.makedirs(os.path.join(self.c, "GRADES", "DATA"))
        for name in EARLIER:
            self.write("GRADES/" + name, earlier_content(name))
        for path, content in USERS.items():
            self.write(path, content)

    def write(self, path, content):
        with open(os.path.join(self.c, path), "wb") as f:
            f.write(content)

    def read(self, path):
        try:
            with open(os.path.join(self.c, path), "rb") as f:
                return f.read()
        except OSError:
            return None

    def run(self, disk, strace=None):
        command = [self.dosrun, "--drive", "A=" + disk, "--drive", "C=" + self.c,
                   "--cwd", "A:\\", "--", "A:INSTALL"]
        if strace:
            command = ["strace", "-f", "-o", "/dev/null", "-e", "trace=" + strace[0],
                       "-e", "inject=%s:signal=SIGKILL:when=%d" % strace] + command
        environment = dict(os.environ, TMPDIR=self.tmp)
        done = subprocess.run(command, input=KEYS, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, env=environment, timeout=120)
        return done.returncode, done.stdout

    def grades(self):
        return {name: self.read("GRADES/" + name)
                for name in os.listdir(os.path.join(self.c, "GRADES"))}

    # The states the destination may be in.
    def earlier_whole(self):
        return all(self.read("GRADES/" + name) == earlier_content(name) for name in EARLIER)

    def new_whole(self):
        return all(self.read("GRADES/" + name) == content for name, content in self.new.items())

    def users_whole(self):
        return all(self.read(path) == content for path, content in USERS.items())

    def no_work_directory(self):
        return not any(os.path.lexists(os.path.join(self.c, "GRADES", name))
                       for name in WORK_DIRECTORIES)

    def learn_new_installation(self):
        self.fresh_destination()
        status, _ = self.run(self.good_disk)
        if status != 0 or not self.no_work_directory():
            raise RuntimeError("the good run did not end well")
        self.new = {name: content for name, content in self.grades().items()
                    if content is not None and name not in ("NOTES.TXT",)}

    def calls_of(self, kind, disk):
        """How many calls of kind the busiest process of one run makes."""
        self.fresh_destination()
        trace = os.path.join(self.root, "trace")
        command = ["strace", "-f", "-o", trace, "-e", "trace=" + kind, self.dosrun,
                   "--drive", "A=" + disk, "--drive", "C=" + self.c, "--cwd", "A:\\", "--",
                   "A:INSTALL"]
        subprocess.run(command, input=KEYS, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=dict(os.environ, TMPDIR=self.tmp),
                       timeout=120)
        counts = {}
        with open(trace) as f:
            for line in f:
                words = line.split(None, 1)
                if len(words) == 2 and words[1].startswith(kind + "("):
                    counts[words[0]] = counts.get(words[0], 0) + 1
        return max(counts.values()) if counts else 0

    def window_calls(self, disk):
        """(kind, N) of each mutating call of the process that makes
        EARLIER.$$$, from the directory's making to its taking the name with
        a whole mark, and the call after: N counts that kind's calls in that
        process, as strace's injection does."""
        self.fresh_destination()
        prefix = os.path.join(self.root, "window")
        for old in glob.glob(prefix + ".*"):
            os.remove(old)
        command = ["strace", "-ff", "-s", "64", "-o", prefix,
                   "-e", "trace=" + ",".join(KINDS), self.dosrun,
                   "--drive", "A=" + disk, "--drive", "C=" + self.c, "--cwd", "A:\\", "--",
                   "A:INSTALL"]
        subprocess.run(command, input=KEYS, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=dict(os.environ, TMPDIR=self.tmp),
                       timeout=120)
        for trace in sorted(glob.glob(prefix + ".*")):
            calls = []
            counts = {}
            with open(trace, errors="replace") as f:
                for line in f:
                    kind = line.split("(", 1)[0]
                    if kind in KINDS:
                        counts[kind] = counts.get(kind, 0) + 1
                        calls.append((kind, counts[kind], line))
            start = next((i for i, (kind, _, line) in enumerate(calls)
                          if kind == "mkdirat" and "EARLIER." in line), None)
            if start is None:
                continue
            named = [i for i, (kind, _, line) in enumerate(calls)
                     if i > start and kind == "renameat2" and "EARLIER.$$$" in line]
            marked = [i for i, (kind, _, line) in enumerate(calls)
                      if i > start and kind == "pwrite64" and "KIT WORK FILES" in line]
            end = (named or marked or [start])[0]
            return [(kind, n) for kind, n, _ in calls[start:end + 2]]
        raise RuntimeError("no process made EARLIER.$$$")

    def step(self, kind, n, disk):
        """One kill and its two reruns; the faults seen, as texts."""
        faults = []
        self.fresh_destination()
        self.run(disk, (kind, n))
        if not self.users_whole():
            faults.append("the user's files changed by the kill")
        # Once the new installation is whole and marked so (or cleared
        # already), it is the earlier one of the next run.
        mark = self.read("GRADES/EARLIER.$$$/MARK.$$$") or b""
        records = [mark[i:i + 16] for i in range(16, len(mark) - 15, 16)]
        finished = any(record[:1] == b"C" for record in records) or (
            not mark and self.new_whole() and not self.earlier_whole())
        status, _ = self.run(self.failing_disk)
        if status != 0:
            faults.append("the failing rerun ended with %d" % status)
        if not (self.new_whole() if finished else self.earlier_whole()):
            faults.append("after the failing rerun the %s installation is not whole: %s"
                          % ("new" if finished else "earlier", sorted(self.grades())))
        if not self.users_whole():
            faults.append("the user's files changed by the failing rerun")
        status, _ = self.run(self.good_disk)
        if status != 0 or not self.new_whole() or not self.no_work_directory():
            faults.append("after the good rerun: status %d, new whole %s, work left %s"
                          % (status, self.new_whole(), not self.no_work_directory()))
        if not self.users_whole():
            faults.append("the user's files changed by the good rerun")
        return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--stride", type=int, default=1)
    parser.add_argument("--kinds", default="unlinkat,renameat2,mkdirat,write,pwrite64")
    parser.add_argument("--disks", default="good,failing")
    parser.add_argument("--limit", type=int, default=0, help="at most this many N per kind")
    parser.add_argument("--window", action="store_true",
                        help="only the calls that make EARLIER.$$$ and its mark")
    arguments = parser.parse_args()
    if shutil.which("strace") is None:
        # As tests/setup_required.sh has it: once the set-up has run, or in CI,
        # a missing tool is a failure, not a skip.
        top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
        if os.environ.get("CI") or os.path.exists(os.path.join(top, ".deps-done")):
            print("kill sweep: strace is missing, and required here (scripts/deps.sh installs it)")
            return 1
        print("not set up: strace is not installed")
        return 77
    try:
        with open(os.path.join(arguments.build, "CMakeCache.txt")) as cache:
            if "KIT_SANITIZE:BOOL=ON" in cache.read():
                # The leak checker stops every traced process with an error.
                print("kill sweep: not in a sanitizer build (its leak checker cannot run under ptrace)")
                return 77
    except OSError:
        pass
    sweep = Sweep(arguments.build)
    try:
        probe = subprocess.run(["strace", "-o", "/dev/null", "true"],
                               stderr=subprocess.DEVNULL)
        if probe.returncode != 0:
            print("kill sweep: strace cannot trace here")
            return 77
        sweep.learn_new_installation()
        steps = faults = 0
        for disk_name in arguments.disks.split(","):
            disk = sweep.good_disk if disk_name == "good" else sweep.failing_disk
            if arguments.window:
                calls = sweep.window_calls(disk)
                window_faults = 0
                for kind, n in calls:
                    for fault in sweep.step(kind, n, disk):
                        window_faults += 1
                        print("  %s disk, killed at %s #%d: %s" % (disk_name, kind, n, fault))
                steps += len(calls)
                faults += window_faults
                print("%s disk, making EARLIER.$$$: %d calls killed (%s), %d faults"
                      % (disk_name, len(calls), " ".join("%s#%d" % c for c in calls),
                         window_faults))
                sys.stdout.flush()
                continue
            for kind in arguments.kinds.split(","):
                calls = sweep.calls_of(kind, disk)
                numbers = list(range(1, calls + 1))[::arguments.stride]
                if arguments.limit:
                    numbers = numbers[:arguments.limit]
                kind_faults = 0
                for n in numbers:
                    for fault in sweep.step(kind, n, disk):
                        kind_faults += 1
                        print("  %s disk, killed at %s #%d: %s" % (disk_name, kind, n, fault))
                steps += len(numbers)
                faults += kind_faults
                print("%s disk, %s: %d of %d calls killed, %d faults"
                      % (disk_name, kind, len(numbers), calls, kind_faults))
                sys.stdout.flush()
        print("kill sweep: %d steps, %d faults" % (steps, faults))
        return 1 if faults else 0
    finally:
        sweep.close()


if __name__ == "__main__":
    sys.exit(main())
