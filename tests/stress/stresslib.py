"""Drives many runs of the built door at once, each caller on a pseudo-terminal
read as raw bytes (no terminal emulator: prompts are found in the byte stream),
and checks the player file against what every visit must have left in it."""

import ctypes
import ctypes.util
import functools
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
from decimal import Decimal

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))

# The stress modules take the harness's names through here as well.
from harness import (BINARY, CR, RECORD, Door, decode_records, door_sys, encode_record,  # noqa: E402, F401
                     faketime_env, faketime_lib, make_door_dir, pack_date, read_records)

FULL = os.environ.get("BRIXO_STRESS_FULL", "") not in ("", "0")

MENU = re.compile(rb"Round (\d) \(Payback is [0-9.]+:1\), Enter your choice: ")
SELECT = re.compile(rb"Select a card \(([0-9,]+)\): ")
PERCENT = re.compile(rb"Enter Your Percentage Bet \(min = (\d+)%, max = (\d+)%\): ")
CONFIRM = re.compile(rb"You are betting \$[0-9,]+ on card \d \(CR\): ")
WINNINGS = re.compile(rb"Your Winnings to date: \$([0-9,]+)")
SAVING = re.compile(re.escape(b"Saving your information and returning to BBS!"))
PRESS_SPACE = re.compile(re.escape(b"Press space or enter....."))
CONTINUE = re.compile(re.escape(b"Do you wish to continue? (Y/n)"))
ANSI_QUESTION = re.compile(re.escape(b"Do you wish to turn ANSI colors on? (y/N)"))
TITLE = re.compile(re.escape(b"Press ENTER to continue"))
REFUSED = re.compile(re.escape(b"You may only play BRIXO once per day. Sorry!"))
IN_USE = re.compile(re.escape(b"You are already playing BRIXO on another node!"))
QUIT_ASK = re.compile(re.escape(b"Are you sure that you want to Quit (Y/n): "))
NO_BAILING = re.compile(re.escape(b"Sorry, the game is underway - no bailing out now (CR):"))
PAGER = re.compile(re.escape(b"Continue? (Y/n):"))
LEADERS = re.compile(re.escape(b"TOURNAMENT LEADERS"))
ANY_BYTE = re.compile(rb"[\s\S]")



def day_env(day, speed=10):
    """The program's clock starts at 10:00 on `day` and runs `speed` times as
    fast (its sleeps shrink alike), so that a whole game takes seconds.
    Also works for a sanitizer build, which otherwise refuses the preload."""
    return faketime_env("@%s 10:00:00%s" % (day.isoformat(), " x%d" % speed if speed != 1 else ""))


class Timeout(AssertionError):
    pass


class RawDoor(Door):
    """One run of the program whose caller's stream is searched as bytes
    (no terminal emulator: prompts are found in the byte stream), its
    standard error kept in a file."""

    def __init__(self, workdir, drop, env=None, console=False, gate=None, prefix=()):
        self.err = tempfile.TemporaryFile()
        super().__init__(workdir, drop, env=env, console=console, gate=gate, prefix=prefix,
                         screens=False, stderr=self.err, journal=True,
                         unset=("BRIXO_LINE", "BRIXO_CONSOLE", "FAKETIME", "LD_PRELOAD"))
        self.pos = 0

    def pump(self, seconds=0.02):
        super().pump(seconds)

    def expect(self, *patterns, timeout=30.0):
        """Waits for the first of the patterns after the last match; returns
        (index, match). The search goes on past the program's end."""
        end = time.monotonic() + timeout
        while True:
            best = None
            for i, p in enumerate(patterns):
                m = p.search(self.out, self.pos)
                if m and (best is None or m.start() < best[1].start()):
                    best = (i, m)
            if best:
                self.pos = best[1].end()
                return best
            if time.monotonic() >= end or (self.caller_master is None and
                                           self.proc.poll() is not None):
                raise Timeout("none of %r came; the caller's stream ends with:\n%r" %
                              ([p.pattern for p in patterns], bytes(self.out[-600:])))
            self.pump(0.02)

    def send(self, data):
        if self.caller_master is not None:
            try:
                os.write(self.caller_master, data)
            except OSError:  # the program has gone; the next expect says so
                pass

    def wait_exit(self, timeout=30.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.proc.poll() is not None:
                self.pump(0.02)
                return self.proc.returncode
            self.pump(0.02)
        self.kill()
        raise Timeout("the program did not end by itself within %.0f s" % timeout)

    def stderr_text(self):
        self.err.seek(0)
        return self.err.read().decode("utf-8", "replace")

    def local_text(self):
        """What the sysop was shown: the console stream, or the last local
        screen that the program reports on its standard error."""
        return self.console_out.decode("utf-8", "replace") + self.stderr_text()

    def close(self):
        super().close()
        self.err.close()


def session_members(sid):
    """Processes still alive in the session the program was started in."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        if fields[0] != "Z" and int(fields[3]) == sid:
            found.append(int(entry))
    return found


# -- visits --------------------------------------------------------------------

def money_of(shown):
    return str(int(shown.replace(b",", b"").decode()))


class Visit:
    """What one visit did, as the caller saw it."""

    def __init__(self, name, day):
        self.name = name
        self.day = day
        self.kind = None
        self.new = None          # the caller met the opening questions
        self.admitted = False
        self.refused = False
        self.in_use = False      # turned away: the same caller is on another node
        self.start_money = None  # the money on the board when the game began
        self.money = None        # the money shown last
        self.bets = 0
        self.final = None        # "end" | "prompt" | "hand" | "none"
        self.state = None        # (start money, plays, best) expected at admission
        self.rc = None
        self.error = None
        self.started = None      # set once the caller's line shows anything


def write_drop(path, name, graphics="GR"):
    with open(path, "wb") as f:
        f.write(door_sys(name=name, graphics=graphics))


def admit(door, visit, answer=b"y", hold=None):
    """From the start to the first menu prompt. Returns False when the caller
    was refused or declined. `hold`, when given, is called at the opening
    question of a new caller."""
    i, _ = door.expect(CONTINUE, TITLE, REFUSED, IN_USE, timeout=40)
    if i >= 2:
        visit.refused = True
        visit.in_use = i == 3
        visit.final = "none"
        return False
    visit.new = i == 0
    if visit.new:
        if hold is not None:
            hold(door)
        door.send(answer)
        if answer.lower() == b"n":
            visit.final = "none"
            return False
        # A node that added the same new caller meanwhile turns this one away.
        i, _ = door.expect(TITLE, REFUSED, IN_USE)
        if i > 0:
            visit.refused = True
            visit.in_use = i == 2
            visit.final = "none"
            return False
    visit.admitted = True
    door.send(CR)
    _, m = door.expect(WINNINGS)
    visit.start_money = visit.money = money_of(m.group(1))
    door.expect(MENU)
    return True


def play_hand(door, visit, rng, stop_at=None):
    """One bet from the menu prompt. With stop_at ("select", "percent",
    "confirm") it returns at that prompt of the hand instead. Returns True
    when the game goes on (a menu prompt follows)."""
    door.send(b"b")
    _, m = door.expect(SELECT)
    if stop_at == "select":
        return None
    card = rng.choice(m.group(1).split(b","))
    door.send(card)
    _, m = door.expect(PERCENT)
    if stop_at == "percent":
        return None
    low, high = int(m.group(1)), int(m.group(2))
    # Mostly modest bets, so that many games last all eight rounds.
    pct = low if rng.random() < 0.5 else rng.randint(low, min(high, low + 20))
    door.send(b"%d" % pct + CR)
    door.expect(CONFIRM)
    if stop_at == "confirm":
        return None
    door.send(CR)
    _, m = door.expect(WINNINGS)
    visit.money = money_of(m.group(1))
    visit.bets += 1
    i, _ = door.expect(MENU, SAVING)
    return i == 0


def quit_at_once(door):
    """A returning caller passes the title and quits in round 1."""
    door.expect(TITLE)
    door.send(CR)
    door.expect(MENU)
    door.send(b"q")
    door.expect(QUIT_ASK)
    door.send(b"y")


def finish_listing(door):
    door.expect(PRESS_SPACE)
    door.send(b" ")


def run_script(door, visit, kind, rng, hold=None):
    """Plays one visit of the given kind. `hold`, when given, is called at a
    menu prompt after the first bet, or for the kind "late_quit" at a new
    caller's opening question (it must keep pumping the door)."""
    visit.kind = kind
    if not admit(door, visit, answer=b"n" if kind == "decline" else b"y",
                 hold=hold if kind == "late_quit" else None):
        return
    if kind in ("quit", "late_quit"):
        door.send(b"q")
        door.expect(QUIT_ASK)
        door.send(b"y")
        visit.final = "prompt"
        finish_listing(door)
        return
    if kind in ("hangup_menu", "hangup_hand"):
        for _ in range(rng.randint(0, 3)):
            if not play_hand(door, visit, rng):
                visit.final = "end"
                finish_listing(door)
                return
        if kind == "hangup_menu":
            visit.final = "prompt"
        else:
            play_hand(door, visit, rng, stop_at=rng.choice(["select", "percent", "confirm"]))
            visit.final = "hand"
        door.hang_up()
        return
    # A whole game.
    while play_hand(door, visit, rng):
        if hold is not None and visit.bets == 1:
            hold(door)
            hold = None
    visit.final = "end"
    finish_listing(door)


def run_visit(workdir, node, visit, kind, seed, speed=10, hold=None, started=None, gate=None,
              prefix=()):
    drop = os.path.join(workdir, "node%02d" % node, "door.sys")
    write_drop(drop, visit.name)
    door = RawDoor(workdir, drop, env=day_env(visit.day, speed), gate=gate, prefix=prefix)
    try:
        if started is not None:
            # Nothing reaches the caller before the data-file checks are done.
            door.expect(ANY_BYTE, timeout=60)
            door.pos = 0
            started.at = time.monotonic()
            started.set()
        run_script(door, visit, kind, random.Random(seed), hold=hold)
        visit.rc = door.wait_exit(timeout=60)
    except Exception as e:  # reported by the test thread
        visit.error = "%s on node %d (%s, %s): %s\nstderr: %s" % (
            type(e).__name__, node, visit.name, kind, e, door.stderr_text()[-1500:])
    finally:
        door.close()


# -- the player file as the visits must have left it ---------------------------

def bigger(a, b):
    return Decimal(a) > Decimal(b)


class Ledger:
    """Every caller's record as the ways out of each visit must leave it."""

    def __init__(self):
        self.recs = {}

    def admission_state(self, name):
        """(start money, plays, best) as the program holds them after admission."""
        rec = self.recs.get(name)
        if rec is None:
            return "1000", 0, ""
        money = rec["money"] or "0"
        if Decimal(money) < 1000:
            money = "1000"
        return money, rec["plays"], rec["best"] or "0"

    def outcome(self, visit):
        """The record the visit's save writes, or None when it writes none.
        visit.state is what admission_state gave when the visit was planned."""
        if not visit.admitted:
            return None
        start, plays, best = visit.state
        if visit.final == "end":
            money, plays = visit.money, plays + 1
        elif visit.final == "prompt":
            money, plays = start, plays + 1
        else:  # inside a hand: the money as it stands, the visit not counted
            money = visit.money
        best = best or "0"
        return {"name": visit.name, "ansi": 1, "plays": plays, "money": money,
                "best": money if bigger(money, best) else best,
                "date": pack_date(visit.day.month, visit.day.day, visit.day.year)}

    def apply(self, visit):
        out = self.outcome(visit)
        if out is not None:
            self.recs[visit.name] = out

    def monthly_reset(self):
        for rec in self.recs.values():
            rec["money"] = "0"
            rec["plays"] = 0


AMOUNT = re.compile(r"^[0-9]{1,25}(\.[0-9]*)?$")


def join_visits(test, threads, plan):
    """Waits for the visits' threads: each visit ends by itself, with no
    harness error and status 0."""
    for t in threads:
        t.join(timeout=180)
        test.assertFalse(t.is_alive(), "a visit hangs")
    for v, kind in plan:
        test.assertIsNone(v.error, v.error)
        test.assertEqual(v.rc, 0, "%s (%s) ended with %s" % (v.name, kind, v.rc))


def check_player_file(test, workdir, ledger=None):
    """The file is whole records; each is valid; each caller has one record
    and (given a ledger) exactly the contents his last visit saved."""
    with open(os.path.join(workdir, "buser.dat"), "rb") as f:
        data = f.read()
    test.assertEqual(len(data) % RECORD, 0, "the player file is %d bytes" % len(data))
    recs = decode_records(data)
    names = [r["name"] for r in recs]
    test.assertEqual(len(names), len(set(names)), "a caller has two records: %r" %
                     sorted(n for n in set(names) if names.count(n) > 1))
    for r in recs:
        raw = r["raw"]
        test.assertTrue(r["name"] and all(0x20 <= b < 0x7F for b in raw[0:40]), raw)
        test.assertIn(r["ansi"], (0, 1), raw)
        test.assertTrue(0 <= r["plays"] < 1000, raw)
        for field in (raw[44:69], raw[69:94]):
            text = field.decode("ascii", "replace")
            test.assertRegex(text.rstrip(" "), AMOUNT, raw)
            test.assertEqual(text.rstrip(" "), text.strip(" "), raw)
        date = r["date"]
        test.assertTrue(0 <= ((date >> 5) & 15) < 12 and 100 <= (date >> 9) <= 127, raw)
    if ledger is not None:
        got = {r["name"]: {k: r[k] for k in ("name", "ansi", "plays", "money", "best", "date")}
               for r in recs}
        test.assertEqual(sorted(got), sorted(ledger.recs), "the callers in the player file")
        for name, want in ledger.recs.items():
            test.assertEqual(got[name], want, "the record of %r" % name)
    return recs


# -- the player file, made directly ----------------------------------------------

def saved_record(old, day):
    """What the save of a returning caller who quits in round 1 on `day` writes
    over his record `old`."""
    money = old[44:69].decode().strip()
    best = old[69:94].decode().strip() or "0"
    start = money if Decimal(money or "0") >= 1000 else "1000"
    plays = int.from_bytes(old[42:44], "little", signed=True) + 1
    return encode_record(old[0:40].decode().rstrip(" "), plays=plays, money=start,
                         best=start if Decimal(start) > Decimal(best) else best,
                         date=pack_date(day.month, day.day, day.year))


def big_player_file(path, count, rng, date):
    """`count` callers named "Player 00001" on, with assorted money."""
    with open(path, "wb") as f:
        for i in range(1, count + 1):
            money = str(rng.randint(0, 50000))
            f.write(encode_record("Player %05d" % i, plays=rng.randint(1, 30), money=money,
                                  best=str(int(money) + rng.randint(0, 9000)), date=date))


def write_month(workdir, month):
    with open(os.path.join(workdir, "brixo.dat"), "wb") as f:
        f.write(month.to_bytes(2, "little"))


def read_month(workdir):
    with open(os.path.join(workdir, "brixo.dat"), "rb") as f:
        data = f.read()
    return int.from_bytes(data[:2], "little", signed=True) if len(data) >= 2 else None


def reset_of(data):
    """The player file as a monthly reset leaves it."""
    out = bytearray(data[:len(data) // RECORD * RECORD])
    for at in range(0, len(out), RECORD):
        out[at + 42:at + 44] = b"\0\0"
        out[at + 44:at + 69] = b"0".ljust(25)
    return bytes(out)


class RenameWatch:
    """Counts files renamed onto a name in a directory (inotify), i.e. the
    rewrites of the player file. None where inotify cannot be had."""
    IN_MOVED_FROM = 0x40
    IN_MOVED_TO = 0x80

    def __init__(self, directory):
        self.fd = -1
        try:
            libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
            self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
            # Both halves of a rename: the kernel merges like events queued
            # back to back, and "moved to buser.dat" alone would be merged.
            if self.fd < 0 or libc.inotify_add_watch(
                    self.fd, directory.encode(), self.IN_MOVED_FROM | self.IN_MOVED_TO) < 0:
                self.fd = -1
        except (OSError, AttributeError):
            self.fd = -1
        self.names = []

    def available(self):
        return self.fd >= 0

    def drain(self):
        while self.fd >= 0:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                break
            at = 0
            while at + 16 <= len(data):
                mask = int.from_bytes(data[at + 4:at + 8], "little")
                length = int.from_bytes(data[at + 12:at + 16], "little")
                if mask & self.IN_MOVED_TO:
                    self.names.append(data[at + 16:at + 16 + length].rstrip(b"\0").decode())
                at += 16 + length
        return self.names

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1


class Tmpfs:
    """A small file system of its own, mounted for one test; None where the
    sandbox allows no mount."""

    def __init__(self, size="256k"):
        self.dir = tempfile.mkdtemp(prefix="brixo-fs-")
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s,mode=0755" % size, "tmpfs",
                            self.dir], capture_output=True, text=True)
        self.ok = r.returncode == 0
        self.why = r.stderr.strip()

    def remount(self, opts):
        subprocess.run(["mount", "-o", "remount,%s" % opts, self.dir], check=True,
                       capture_output=True)

    def fill(self):
        """Takes every free block."""
        fd = os.open(os.path.join(self.dir, ".filler"), os.O_WRONLY | os.O_CREAT | os.O_APPEND)
        try:
            while os.write(fd, b"\0" * 4096) > 0:
                pass
        except OSError:
            pass
        finally:
            os.close(fd)

    def free(self):
        try:
            os.unlink(os.path.join(self.dir, ".filler"))
        except FileNotFoundError:
            pass

    def close(self):
        if self.ok:
            subprocess.run(["umount", "-l", self.dir], capture_output=True)
        shutil.rmtree(self.dir, ignore_errors=True)


def door_dir():
    return make_door_dir()


def nodes_door_dir(nodes):
    """A door directory with a folder node01, node02, ... for each node's drop file."""
    path = door_dir()
    for n in range(1, nodes + 1):
        os.mkdir(os.path.join(path, "node%02d" % n))
    return path


def stress_seed():
    """BRIXO_STRESS_SEED, or a new seed; printed, so that a run can be repeated."""
    seed = int(os.environ.get("BRIXO_STRESS_SEED", time.time_ns() % 100000))
    print("\nseed %d (BRIXO_STRESS_SEED repeats it)" % seed)
    return seed


@functools.lru_cache(maxsize=None)
def why_no_strace():
    """None when strace can trace and inject faults here, else why not."""
    if shutil.which("strace") is None:
        return "strace is not installed"
    try:
        run = subprocess.run(["strace", "-qq", "-o", "/dev/null", "-e", "trace=getpid",
                              "-e", "inject=getpid:retval=7", "/bin/true"],
                             capture_output=True, timeout=20)
    except (OSError, subprocess.TimeoutExpired) as e:
        return "strace cannot run: %s" % e
    if run.returncode != 0:
        return "strace cannot trace here: %s" % run.stderr.decode(errors="replace").strip()
    return None


@functools.lru_cache(maxsize=None)
def sanitized():
    """A sanitizer build reserves terabytes of address space: no memory limit fits it."""
    try:
        out = subprocess.run(["ldd", BINARY], capture_output=True, text=True).stdout
    except OSError:
        return False
    return "libasan" in out or "libubsan" in out


def copy_door_files(to):
    src = make_door_dir()
    for f in os.listdir(src):
        shutil.copy(os.path.join(src, f), to)
    shutil.rmtree(src, ignore_errors=True)
