"""Runs the built door as a BBS would: the caller on a pseudo-terminal (stdio
line), the local screen mirrored on a second one through BRIXO_CONSOLE. Both
screens are read through pyte, a terminal emulator that is not ours."""

import codecs
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import pyte

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.environ.get("BRIXO_BINARY", os.path.join(ROOT, "build", "brixo"))
# The door as built is linked whole, which no preloaded library reaches; a run
# that preloads one (libfaketime) takes the same objects linked with the
# shared C library.
PRELOADABLE = os.environ.get("BRIXO_PRELOADABLE_BINARY",
                             os.path.join(os.path.dirname(BINARY), "preloadable", "brixo"))
if not os.path.exists(PRELOADABLE):
    PRELOADABLE = BINARY
DATA = os.path.join(ROOT, "data")

CR = b"\r"

# What the sysop alone may see: local texts and the program's own lines.
SYSOP_TEXTS = re.compile(rb"\(Local\)|\(LOCAL\)|brixo: |BRIXOIN\.ANS|Going down|mandatory")


def door_sys(name="Jane Caller", com="COM1:", rate="38400", minutes="60", graphics="GR"):
    lines = [com, rate, "8", "1", "Y", "Y", "Y", "Y", "Springfield", name, "Springfield",
             "555-0101", "555-0101", "", "10", "3", "12-01-2026", "3600", minutes, graphics]
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


def dorinfo_def(rate_line, first="SERIAL", last="CALLER"):
    lines = ["Test Board", "Sysop", "Name", "COM1", rate_line, "0", first, last, "Town", "1",
             "0", "60"]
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
    """One run of the program with the caller on a pseudo-terminal, and the
    sysop's console on a second one. Everything each side is sent is kept as
    bytes (out, console_out); with screens, it is also read through pyte
    (caller, console)."""

    def __init__(self, workdir, drop="door.sys", local=False, env=None, console=True,
                 stderr_on_line=False, command=None, gate=None, prefix=(), screens=True,
                 stderr=None, journal=False, unset=("BRIXO_LINE", "BRIXO_CONSOLE")):
        """command: the program and what comes before the drop file (default:
        the built program), e.g. the installed one run as another user.
        prefix: a command that runs it (setpriv, prlimit, strace). gate: the
        read end of a pipe; the program starts only once a line can be read
        from it, so that many start at one moment. stderr: a file for the
        program's standard error (default: a pipe). journal: texts for the
        sysop that standard error cannot take go to this machine's journal
        (by default to a path no socket is bound to: the failures the tests
        make are no news there). unset: variables of this environment the
        program does not get."""
        self.workdir = workdir
        environ = dict(os.environ)
        for k in unset:
            environ.pop(k, None)
        environ["TERM"] = "xterm"
        if not journal:
            environ["BRIXO_SYSLOG_SOCKET"] = os.path.join(tempfile.gettempdir(), "brixo-no-journal")
        if env:
            environ.update(env)
        self.caller_master, caller_slave = os.openpty()
        self.console_master = None
        console_slave = None
        if console and not local:
            self.console_master, console_slave = os.openpty()
            environ["BRIXO_CONSOLE"] = os.ttyname(console_slave)
        self.screens = screens
        self.caller = Screen("cp437" if not local else "utf-8")
        self.console = Screen("utf-8")
        self.out = bytearray()
        self.console_out = bytearray()
        self.started = time.monotonic()
        preloads = "LD_PRELOAD" in environ or any(str(a).startswith("LD_PRELOAD=") for a in prefix)
        argv, fds = list(prefix) + (command or [PRELOADABLE if preloads else BINARY]) + [drop], ()
        if gate is not None:
            # bash, not sh: dash takes no descriptor above 9, and the pipe's
            # number is whatever was free when the test made it.
            argv = ["/bin/bash", "-c", 'read -r _ <&%d; exec %d<&-; exec "$0" "$@"' %
                    (gate, gate)] + argv
            fds = (gate,)
        # stderr_on_line: standard error is the caller's terminal too, as some
        # BBS packages leave it.
        if stderr_on_line:
            stderr = caller_slave
        self.proc = subprocess.Popen(argv, stdin=caller_slave, stdout=caller_slave,
                                     stderr=stderr if stderr is not None else subprocess.PIPE,
                                     cwd=workdir, env=environ, start_new_session=True,
                                     pass_fds=fds)
        os.close(caller_slave)
        # Kept open: a pseudo-terminal whose other side nobody holds reads as
        # closed, and the program opens it only once it has read its drop file.
        self.console_slave = console_slave

    def pump(self, seconds=0.05):
        end = time.monotonic() + seconds
        while True:
            fds = [fd for fd in (self.caller_master, self.console_master) if fd is not None]
            left = max(0.0, end - time.monotonic())
            ready = select.select(fds, [], [], left)[0] if fds else []
            if not fds and left > 0:
                time.sleep(left)
            for fd in ready:
                try:
                    data = os.read(fd, 65536)
                except OSError:
                    data = b""
                caller = fd == self.caller_master
                if not data:  # the program closed its side or ended
                    os.close(fd)
                    if caller:
                        self.caller_master = None
                    else:
                        self.console_master = None
                    continue
                (self.out if caller else self.console_out).extend(data)
                if self.screens:
                    (self.caller if caller else self.console).feed(data)
            if time.monotonic() >= end:
                return

    def type(self, data, pause=0.05):
        os.write(self.caller_master, data)
        self.pump(pause)

    def hang_up(self):
        if self.caller_master is not None:
            os.close(self.caller_master)
            self.caller_master = None

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def close(self):
        self.kill()
        for fd in (self.caller_master, self.console_master, self.console_slave):
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass
        self.caller_master = self.console_master = self.console_slave = None
        if self.proc.stderr:
            self.proc.stderr.close()


RECORD = 96


def decode_records(data):
    """The whole records of a player file's bytes, field by field."""
    out = []
    for at in range(0, len(data) // RECORD * RECORD, RECORD):
        r = data[at:at + RECORD]
        out.append({"raw": r, "name": r[0:40].decode("cp437").rstrip(" "),
                    "ansi": int.from_bytes(r[40:42], "little", signed=True),
                    "plays": int.from_bytes(r[42:44], "little", signed=True),
                    "money": r[44:69].decode("cp437").rstrip(" "),
                    "best": r[69:94].decode("cp437").rstrip(" "),
                    "date": int.from_bytes(r[94:96], "little")})
    return out


def read_records(workdir):
    with open(os.path.join(workdir, "buser.dat"), "rb") as f:
        return decode_records(f.read())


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


def faketime_env(faketime, **extra):
    """Environment that runs the program under libfaketime (also when it is
    built with AddressSanitizer, which otherwise refuses a preloaded library)."""
    env = {"LD_PRELOAD": faketime_lib(), "FAKETIME": faketime,
           "ASAN_OPTIONS": "verify_asan_link_order=0:detect_leaks=0"}
    env.update(extra)
    return env


class VisitTest(unittest.TestCase):
    """A door directory of the test's own, and every run started in it
    ended with the test."""

    def setUp(self):
        self.dir = make_door_dir()
        self.doors = []

    def tearDown(self):
        for d in self.doors:
            d.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, name="Jane Caller", env=None, **kw):
        with open(os.path.join(self.dir, "door.sys"), "wb") as f:
            f.write(door_sys(name=name, **kw))
        door = Door(self.dir, env=env)
        self.doors.append(door)
        return door

    def play_hand(self, door, percent=b"3", deal=True):
        """Bets on the first card offered and returns it; with deal=False it
        stops at the bet's confirmation."""
        door.type(b"b")
        door.wait_for("Select a card (")
        offered = re.search(r"Select a card \(([0-9,]+)\)", door.caller.text()).group(1)
        door.type(offered[0].encode())
        door.wait_for("Enter Your Percentage Bet")
        door.type(percent + CR)
        door.wait_for("(CR):")
        if not deal:
            return offered[0]
        door.type(CR)
        door.wait_for("is a . . . ")
        return offered[0]

    def winnings(self, door):
        m = re.search(r"Your Winnings to date: (\$[0-9,]+)", door.caller.row(19))
        return m.group(1) if m else None
