"""Shared pieces of the kit's benchmark drivers.

Each driver prints its details as plain lines and its results as table rows:

    ROW<TAB>benchmark<TAB>figure<TAB>limit or goal<TAB>ratio<TAB>PASS|FAIL|INFO|N/A

bench/run-all gathers the rows of every driver into one table.
"""

import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def build_dir(argv):
    """The build directory: the first argument, else KIT_BUILD_DIR, else build/."""
    if len(argv) > 1:
        return os.path.abspath(argv[1])
    return os.path.abspath(os.environ.get("KIT_BUILD_DIR", os.path.join(ROOT, "build")))


def row(benchmark, figure, limit, ratio, verdict):
    print("ROW\t%s\t%s\t%s\t%s\t%s" % (benchmark, figure, limit, ratio, verdict), flush=True)


def verdict(ratio, goal):
    return "PASS" if ratio <= goal else "FAIL"


def scratch(prefix):
    """A fresh temporary directory, removed when the driver ends."""
    path = tempfile.mkdtemp(prefix="kit-bench-%s-" % prefix)
    import atexit

    atexit.register(shutil.rmtree, path, True)
    return path


def fresh_disk(build, into):
    """A copy of the build's install disk, as drive A of a run."""
    disk = os.path.join(into, "A")
    shutil.copytree(os.path.join(build, "disk"), disk, symlinks=True)
    return disk


def median(values):
    ordered = sorted(values)
    n = len(ordered)
    if n == 0:
        return float("nan")
    if n % 2:
        return ordered[n // 2]
    return (ordered[n // 2 - 1] + ordered[n // 2]) / 2


class PtyRun:
    """A command in a pseudo-terminal of its own (80x25 unless told), whose
    output is collected in segments: segment() hands back the bytes written
    since the last call."""

    def __init__(self, argv, cwd, rows=25, columns=80, term="xterm-256color", env=None):
        environment = dict(os.environ if env is None else env)
        environment["TERM"] = term
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
                os.chdir(cwd)
                os.execve(argv[0], argv, environment)
            finally:
                os._exit(127)
        self.pid = pid
        self.fd = fd
        self.pending = bytearray()
        self.ended = False
        self.status = None
        self.last_output = time.monotonic()

    def pump(self, timeout):
        """Reads what the command writes for at most timeout seconds; false
        once its output has ended."""
        if self.ended:
            return False
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if ready:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                data = b""
            if not data:
                self.ended = True
                return False
            self.pending += data
            self.last_output = time.monotonic()
        return True

    def wait_quiet(self, quiet_s, until=None, limit_s=30.0):
        """Reads until `until()` holds (if given) and nothing came for quiet_s,
        or the output ends."""
        deadline = time.monotonic() + limit_s
        while time.monotonic() < deadline:
            if not self.pump(quiet_s / 4):
                return
            if (until is None or until()) and time.monotonic() - self.last_output >= quiet_s:
                return
        raise RuntimeError("the program did not reach its next keyboard read in time")

    def segment(self):
        data = bytes(self.pending)
        self.pending.clear()
        return data

    def type(self, keys):
        os.write(self.fd, keys.encode("latin-1"))

    def finish(self, limit_s=30.0):
        deadline = time.monotonic() + limit_s
        while not self.ended and time.monotonic() < deadline:
            self.pump(0.05)
        if not self.ended:
            os.kill(self.pid, signal.SIGTERM)
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        self.status = os.waitstatus_to_exitcode(status)
        return self.status


# Runs a command as a child of a small shell: Linux keeps a process's peak
# memory across exec, so a command started straight from this (large)
# interpreter would inherit its peak. A shell that forks the command first
# hands on only its own, small one.
SHELL_WRAPPER = ["/bin/sh", "-c", '"$0" "$@"; exit $?']


def run_keys(argv, cwd, keys, env=None, wrapped=False):
    """Runs argv with keys on standard input (a file, as DOS reads a
    redirected one); gives (exit status, seconds, rusage of the command and its
    descendants, standard error). wrapped runs it under SHELL_WRAPPER, for
    figures of peak memory."""
    import subprocess

    if wrapped:
        argv = SHELL_WRAPPER + list(argv)
    with tempfile.TemporaryFile() as stdin:
        stdin.write(keys.encode("latin-1"))
        stdin.seek(0)
        start = time.perf_counter()
        process = subprocess.Popen(argv, cwd=cwd, stdin=stdin, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, env=env)
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        stderr = process.stderr.read().decode(errors="replace")
        process.stderr.close()
    return process.returncode, seconds, usage, stderr


def fail(message):
    print("error: " + message, file=sys.stderr)
    sys.exit(1)
