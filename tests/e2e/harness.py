"""Runs the built door as a BBS would: the caller on a pseudo-terminal (stdio
line), the local screen mirrored on a second one through BRIXO_CONSOLE. Both
screens are read through pyte, a terminal emulator that is not ours."""

import codecs
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

import pyte

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.environ.get("BRIXO_BINARY", os.path.join(ROOT, "build", "brixo"))
DATA = os.path.join(ROOT, "data")

CR = b"\r"


def door_sys(name="Jane Caller", com="COM1:", rate="38400", minutes="60", graphics="GR"):
    lines = [com, rate, "8", "1", "Y", "Y", "Y", "Y", "Springfield", name, "Springfield",
             "555-0101", "555-0101", "", "10", "3", "12-01-2026", "3600", minutes, graphics]
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


def make_door_dir():
    d = tempfile.mkdtemp(prefix="brixo-e2e-")
    for f in ("brixoin.ans", "brixoin.asc", "brplayer.doc"):
        shutil.copy(os.path.join(DATA, f), d)
    return d


def faketime_lib():
    for path in ("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                 "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1"):
        if os.path.exists(path):
            return path
    out = subprocess.run(["sh", "-c", "dpkg -L libfaketime 2>/dev/null | grep 'libfaketime.so.1$'"],
                         capture_output=True, text=True).stdout.strip()
    return out.splitlines()[0] if out else None


class Screen:
    def __init__(self, encoding):
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.decoder = codecs.getincrementaldecoder(encoding)(errors="replace")
        self.raw = bytearray()

    def feed(self, data):
        self.raw += data
        self.stream.feed(self.decoder.decode(data))

    def row(self, r):
        """Row r (1-based) as text of 80 characters."""
        line = self.screen.buffer[r - 1]
        return "".join(line[c].data for c in range(80))

    def cell(self, r, c):
        return self.screen.buffer[r - 1][c - 1]

    def text(self):
        return "\n".join(self.row(r) for r in range(1, 26))



class Waits:
    """Waiting on a run's screens; needs pump(), caller, console and proc."""

    def wait_for(self, text, screen="caller", timeout=10.0):
        target = self.caller if screen == "caller" else self.console
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self.pump(0.05)
            if text in target.text():
                return
            if self.proc.poll() is not None:
                self.pump(0.2)
                if text in target.text():
                    return
                break
        raise AssertionError("%r not seen on the %s screen; it shows:\n%s" %
                             (text, screen, target.text()))

    def wait_exit(self, timeout=15.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self.pump(0.05)
            if self.proc.poll() is not None:
                self.pump(0.1)
                return self.proc.returncode
        self.proc.send_signal(signal.SIGKILL)
        raise AssertionError("the program did not end by itself")

    def admit_new_caller(self):
        """A new caller agrees to play and passes the title to round 1's menu."""
        self.wait_for("Do you wish to continue? (Y/n)")
        self.type(b"y")
        self.wait_for("Press ENTER")
        self.type(CR)
        self.wait_for("Round 1 (Payback is 1:1), Enter your choice:")

    def quit_and_leave(self):
        """From a round 1 menu: quits, confirms and leaves the listing."""
        self.type(b"q")
        self.wait_for("Are you sure")
        self.type(b"y")
        self.wait_for("Press space or enter")
        self.type(b" ")


class Door(Waits):
    """One run of the program with a caller and a console pseudo-terminal."""

    def __init__(self, workdir, drop="door.sys", local=False, env=None, console=True,
                 stderr_on_line=False, command=None):
        """command: the program and what comes before the drop file (default:
        the built program), e.g. the installed one run as another user."""
        self.workdir = workdir
        environ = dict(os.environ)
        environ.pop("BRIXO_LINE", None)
        environ.pop("BRIXO_CONSOLE", None)
        environ["TERM"] = "xterm"
        # Failures the tests make are no news for this machine's journal: a
        # path no socket is bound to drops them.
        environ["BRIXO_SYSLOG_SOCKET"] = os.path.join(tempfile.gettempdir(), "brixo-no-journal")
        if env:
            environ.update(env)
        self.caller_master, caller_slave = os.openpty()
        self.console_master = None
        console_slave = None
        if console and not local:
            self.console_master, console_slave = os.openpty()
            environ["BRIXO_CONSOLE"] = os.ttyname(console_slave)
        self.caller = Screen("cp437" if not local else "utf-8")
        self.console = Screen("utf-8")
        # stderr_on_line: standard error is the caller's terminal too, as some
        # BBS packages leave it.
        self.proc = subprocess.Popen((command or [BINARY]) + [drop], stdin=caller_slave,
                                     stdout=caller_slave,
                                     stderr=caller_slave if stderr_on_line else subprocess.PIPE,
                                     cwd=workdir, env=environ, start_new_session=True)
        os.close(caller_slave)
        # Kept open: a pseudo-terminal whose other side nobody holds reads as
        # closed, and the program opens it only once it has read its drop file.
        self.console_slave = console_slave

    def pump(self, seconds=0.05):
        end = time.monotonic() + seconds
        while True:
            fds = [fd for fd in (self.caller_master, self.console_master) if fd is not None]
            left = max(0.0, end - time.monotonic())
            ready, _, _ = select.select(fds, [], [], left) if fds else ([], [], [])
            for fd in ready:
                try:
                    data = os.read(fd, 65536)
                except OSError:
                    data = b""
                if not data:
                    if fd == self.caller_master:
                        self.caller_master = None
                    else:
                        self.console_master = None
                    continue
                (self.caller if fd == self.caller_master else self.console).feed(data)
            if time.monotonic() >= end:
                return

    def type(self, data, pause=0.05):
        os.write(self.caller_master, data)
        self.pump(pause)

    def hang_up(self):
        os.close(self.caller_master)
        self.caller_master = None

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for fd in (self.caller_master, self.console_master, self.console_slave):
            if fd is not None:
                os.close(fd)
        if self.proc.stderr:
            self.proc.stderr.close()


def read_records(workdir):
    path = os.path.join(workdir, "buser.dat")
    data = open(path, "rb").read()
    recs = []
    for i in range(len(data) // 96):
        r = data[i * 96:(i + 1) * 96]
        recs.append({
            "raw": r,
            "name": r[0:40].decode("cp437").rstrip(" "),
            "ansi": int.from_bytes(r[40:42], "little", signed=True),
            "plays": int.from_bytes(r[42:44], "little", signed=True),
            "money": r[44:69].decode("cp437").rstrip(" "),
            "best": r[69:94].decode("cp437").rstrip(" "),
            "date": int.from_bytes(r[94:96], "little"),
        })
    return recs


def pack_date(month, day, year):
    return (((year - 1900) << 9) & 0xFFFF) | (((month - 1) & 15) << 5) | ((day - 1) & 31)


def encode_record(name, plays=1, money="1000", best="1000", date=None, ansi=1):
    """A record; a name given as bytes is stored as they stand (UTF-8, say)."""
    if date is None:
        date = pack_date(1, 1, 2026)
    raw = name if isinstance(name, bytes) else name.encode("cp437")
    return (raw.ljust(40)[:40] + ansi.to_bytes(2, "little") +
            plays.to_bytes(2, "little", signed=True) + money.encode().ljust(25) +
            best.encode().ljust(25) + date.to_bytes(2, "little"))
