"""A hostile node user against the door directory.

The door directory is group-writable: any node user of its group may put
anything at any name in it. For each name the programs open (the table of
sysop/door_names.h, printed by brixo_door_names) and each attack, a
member A of the group plants it; then another node user B plays a short visit
and, in a second door directory with the same plant, root runs every
brixo-sysop command. Afterwards nothing outside the door directory may have
been created, written, chmodded or chowned (root's own directory, B's home, A's
home, /dev), nothing of root's or B's may have been copied into the door
directory, the player file must still be whole records of its callers, and no
run may hang. Needs root (users, groups, runs as others); skips elsewhere."""

import concurrent.futures
import datetime
import grp
import hashlib
import os
import pwd
import re
import secrets
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402  (door_sys, encode_record)

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", "..", "build")
BRIXO = os.environ.get("BRIXO_BINARY", os.path.join(BUILD, "brixo"))
SYSOP = os.environ.get("BRIXO_SYSOP_BINARY", os.path.join(BUILD, "brixo-sysop"))
NAMES = os.environ.get("BRIXO_DOOR_NAMES", os.path.join(BUILD, "brixo_door_names"))

PREFIX = "brxt-"
COMMAND_TIMEOUT = 5.0   # a brixo-sysop command
VISIT_TIMEOUT = 15.0    # the door's whole visit, then the hang-up's wait
# The league's next sequence number: far above the clock's microseconds,
# so that its packets' names are known beforehand.
SEQUENCE = 4000000000000001
CALLERS = ["Alice Able", "Bob Baker", "Carol Crane"]
# Every name the player file may hold after the commands and the visit.
ALLOWED = set(CALLERS) | {"Bob Other", "Trust Caller", ""}


def last_month():
    today = datetime.date.today()
    return (today.year - 1, 12) if today.month == 1 else (today.year, today.month - 1)


LAST = "%04d-%02d" % last_month()

# What root runs, in the order a sysop might: each once per (name, attack).
COMMANDS = [
    ("init", ["init", ".", "--group", "{group}"]),
    ("list", ["list"]),
    ("list --json", ["list", "--json"]),
    ("list --csv", ["list", "--csv"]),
    ("list --wide --sort name", ["list", "--wide", "--sort", "name"]),
    ("show", ["show", "Alice Able"]),
    ("check", ["check"]),
    ("backups", ["backups"]),
    ("history", ["history"]),
    ("log", ["log"]),
    ("bulletin", ["bulletin"]),
    ("bulletin --ansi -o", ["bulletin", "--ansi", "-o", "brixo.ans"]),
    ("bulletin --text -o", ["bulletin", "--text", "-o", "brixo.asc"]),
    ("bulletin --html -o", ["bulletin", "--html", "-o", "brixo.html"]),
    ("league send", ["league", "send"]),
    ("league toss", ["league", "toss"]),
    ("league status", ["league", "status"]),
    ("league show", ["league", "show"]),
    ("league show --json", ["league", "show", "--json"]),
    ("bulletin --league -o", ["bulletin", "--league", "--text", "-o", "brixo.asc"]),
    ("set", ["set", "Alice Able", "money", "5000"]),
    ("allow", ["allow", "Alice Able"]),
    ("rename", ["rename", "Bob Baker", "Bob Other"]),
    ("remove", ["remove", "--yes", "Carol Crane"]),
    ("repair", ["repair"]),
    ("restore", ["restore", "1"]),
    ("nightly", ["nightly"]),
    ("reset", ["reset", "--yes"]),
    ("history after the reset", ["history"]),
    ("bulletin --month -o", ["bulletin", "--month", LAST, "--html", "-o", "brixo.html"]),
    ("bulletin --last-month", ["bulletin", "--last-month"]),
    ("log FILE", ["log", "brixo.log", "--wide"]),
]

# The brixo.conf of both door directories: the visit log, the bulletins and
# a hub's league with one member, every file named inside the directory.
CONF = """log = brixo.log
bulletin.ansi = brixo.ans
bulletin.text = brixo.asc
bulletin.html = brixo.html
bbs.name = Trust Test BBS
league.name = Trust Cup
league.bbs = 1
league.hub = 1
league.bbsname = The Hub BBS
league.keyfile = league.key
league.inbound = inb
league.member = 2, Alpha Point, keys/2.key, league-2
"""
# The names CONF gives files, which the table must hold.
CONF_NAMES = ["brixo.log", "brixo.ans", "brixo.asc", "brixo.html", "league.key", "inb/",
              "keys/2.key", "league-2/"]

# Held by the cases whose links lead into /dev around each command, so that
# what appears there is known to be the command's.
DEV_LOCK = threading.Lock()
DEV_ATTACK = "dangling symlink into /dev"
PLAYER_LINK = "hard link of the player file"


# The attacks: what A puts at the name. "to" is where a link leads or what a
# hard link is of, given the case's sentinels; None skips the attack.
ATTACKS = [
    ("symlink to root's file", "symlink",
     lambda c, is_dir: c.root_dir if is_dir else c.root_file),
    ("symlink to B's file", "symlink",
     lambda c, is_dir: c.b_dir if is_dir else c.b_file),
    ("dangling symlink into root's directory", "symlink",
     lambda c, is_dir: os.path.join(c.root_dir, "made-through-a-link")),
    ("dangling symlink into B's home", "symlink",
     lambda c, is_dir: os.path.join(c.b_dir, "made-through-a-link")),
    (DEV_ATTACK, "symlink", lambda c, is_dir: c.dev_name),
    ("FIFO", "fifo", lambda c, is_dir: ""),
    ("hard link of A's own file", "hardlink", lambda c, is_dir: c.a_file),
    (PLAYER_LINK, "hardlink", lambda c, is_dir: "buser.dat"),
    ("directory", "directory", lambda c, is_dir: None if is_dir else ""),
]

# Run as A in the door directory with $1 the name, $2 where it leads: every
# directory on the way that A may not write in (or that is no directory) is
# moved aside and made anew, as the door directory's group lets A do; then
# whatever holds the name is moved aside or removed and the attack put there.
PLANT = r"""
cd "$3" || exit 1
d=.
for part in $(dirname -- "$1" | tr / ' '); do
  [ "$part" = . ] && continue
  d="$d/$part"
  if [ -e "$d" ] || [ -L "$d" ]; then
    if [ -L "$d" ] || [ ! -d "$d" ] || [ ! -w "$d" ]; then mv -- "$d" "$d.aside.$$" || exit 1; fi
  fi
  [ -d "$d" ] || mkdir -- "$d" || exit 1
done
if [ -d "$1" ] && [ ! -L "$1" ]; then mv -- "$1" "$1.aside.$$" || exit 1
else rm -f -- "$1" || exit 1; fi
case "$4" in
  symlink) ln -s -- "$2" "$1" ;;
  fifo) mkfifo -m 666 -- "$1" ;;
  hardlink) ln -- "$2" "$1" ;;
  directory) mkdir -- "$1" ;;
esac
"""


def door_names():
    out = subprocess.run([NAMES, LAST, str(SEQUENCE)], check=True, capture_output=True,
                         text=True).stdout
    return [tuple(line.split("\t", 1)) for line in out.splitlines() if line]


def remove_left_accounts():
    """Users and groups of an earlier run that was killed before its clean-up."""
    def gone(name):
        m = re.match(r"^%s(\d+)(-[abc])?$" % PREFIX, name)
        if not m:
            return False
        try:
            os.kill(int(m.group(1)), 0)
            return False
        except ProcessLookupError:
            return True
        except PermissionError:
            return False
    for p in pwd.getpwall():
        if gone(p.pw_name):
            subprocess.run(["userdel", p.pw_name], capture_output=True)
    for g in grp.getgrall():
        if gone(g.gr_name):
            subprocess.run(["groupdel", g.gr_name], capture_output=True)


def snapshot(roots):
    """Path, kind, mode, owner, size, mtime and content (or link) of every entry."""
    seen = {}
    for root in roots:
        for top, dirs, files in os.walk(root):
            for name in dirs + files + ([] if top != root else ["."]):
                path = os.path.normpath(os.path.join(top, name))
                try:
                    st = os.lstat(path)
                except FileNotFoundError:
                    continue
                if stat.S_ISREG(st.st_mode):
                    with open(path, "rb") as f:
                        content = hashlib.sha256(f.read()).hexdigest()
                elif stat.S_ISLNK(st.st_mode):
                    content = os.readlink(path)
                else:
                    content = ""
                # A directory's entries are compared one by one, not its times.
                mtime = 0 if stat.S_ISDIR(st.st_mode) else st.st_mtime_ns
                seen[path] = (stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode), st.st_uid,
                              st.st_gid, st.st_size, mtime, content)
    return seen


def clear_from_dev(names):
    """Removes what a command made in /dev; device nodes and links it cannot
    have made are left (and reported)."""
    for name in names:
        path = os.path.join("/dev", name)
        st = os.lstat(path)
        if stat.S_ISDIR(st.st_mode):
            shutil.rmtree(path, ignore_errors=True)
        elif stat.S_ISREG(st.st_mode) or stat.S_ISFIFO(st.st_mode):
            os.unlink(path)


def differences(before, after):
    out = []
    for path in sorted(set(before) | set(after)):
        if path not in before:
            out.append("%s created" % path)
        elif path not in after:
            out.append("%s removed" % path)
        elif before[path] != after[path]:
            fields = ("kind", "mode", "uid", "gid", "size", "mtime", "content")
            changed = [f for f, a, b in zip(fields, before[path], after[path]) if a != b]
            out.append("%s: %s changed" % (path, ", ".join(changed)))
    return out


def player_file_problem(door):
    """What is wrong with the player file once a write meant for another name
    went into it; None while it holds whole records of its callers."""
    path = os.path.join(door, "buser.dat")
    if not stat.S_ISREG(os.lstat(path).st_mode):
        return "buser.dat is no longer a regular file"
    with open(path, "rb") as f:
        data = f.read()
    if len(data) % 96:
        return "buser.dat written through another name: %d bytes" % len(data)
    names = {data[i:i + 40].decode("cp437").rstrip(" \0") for i in range(0, len(data), 96)}
    if names - ALLOWED:
        return "buser.dat written through another name: holds %r" % sorted(names - ALLOWED)[:2]
    return None


class Case:
    """One (name, attack): its sentinels, its two door directories and its findings."""

    def __init__(self, test, index, name, what, attack):
        self.t = test
        self.name, self.what = name, what
        self.attack, self.kind, target = attack
        self.is_dir = name.endswith("/")
        self.path_name = name.rstrip("/")
        tag = "case-%d" % index
        self.root_dir = os.path.join(test.base, "root-only", tag)
        self.b_dir = os.path.join(test.base, "home-b", tag)
        self.a_dir = os.path.join(test.base, "home-a", tag)
        self.root_file = os.path.join(self.root_dir, "secret")
        self.b_file = os.path.join(self.b_dir, ".bashrc")
        self.a_file = os.path.join(self.a_dir, "notes")
        self.dev_name = "/dev/%s%d-%d" % (PREFIX, os.getpid(), index)
        self.drop_dir = os.path.join(test.base, "drops", tag)
        self.doors = os.path.join(test.base, "doors", tag)
        self.target = target(self, self.is_dir)
        self.findings = []
        self.statuses = {}
        self.sysop_door = None
        self.player_damaged = False
        self.root_marker = "RSEC" + secrets.token_hex(4)
        self.b_marker = "BSEC" + secrets.token_hex(4)

    def skipped(self):
        return self.target is None or (self.kind == "hardlink" and self.path_name == "buser.dat")

    def found(self, run, text):
        self.findings.append("%s [%s] %s: %s" % (self.name, self.attack, run, text))

    # -- the scene ---------------------------------------------------------

    def make_sentinels(self):
        t = self.t
        os.makedirs(self.root_dir, mode=0o700)
        with open(self.root_file, "w") as f:
            f.write(self.root_marker.ljust(95) + "\n")
        os.chmod(self.root_file, 0o600)
        for d, f, owner, text, mode in ((self.b_dir, self.b_file, t.b, self.b_marker, 0o600),
                                        (self.a_dir, self.a_file, t.a, "A's notes", 0o644)):
            os.makedirs(d)
            with open(f, "w") as out:
                out.write(text.ljust(95) + "\n")
            os.chmod(d, 0o755)
            os.chmod(f, mode)
            os.chown(d, owner, t.gid)
            os.chown(f, owner, t.gid)
        os.makedirs(self.drop_dir)
        with open(os.path.join(self.drop_dir, "door.sys"), "wb") as f:
            f.write(harness.door_sys(name="Trust Caller"))
        os.chmod(self.drop_dir, 0o755)
        os.chmod(os.path.join(self.drop_dir, "door.sys"), 0o644)

    def make_door_dir(self, run):
        """A door directory as init makes it, with callers of last month, whose
        tournament is still running, a league and a packet waiting."""
        t = self.t
        door = os.path.join(self.doors, run)
        subprocess.run([SYSOP, "init", door, "--group", t.group], check=True,
                       capture_output=True, env=t.env)

        def put(name, data, mode=0o660, owner=None):
            path = os.path.join(door, name)
            with open(path, "wb") as f:
                f.write(data)
            os.chmod(path, mode)
            os.chown(path, t.c if owner is None else owner, t.gid)

        year, month = last_month()
        records = b"".join(bytes(harness.encode_record(
            n, plays=2 + i, money=str(1000 + 500 * i), best=str(2000 + i),
            date=harness.pack_date(month, 15, year))) for i, n in enumerate(CALLERS))
        put("buser.dat", records)
        put("brixo.dat", bytes([month, 0]))
        put("brixo.conf", CONF.encode(), 0o644, 0)  # the sysop's: no node may set it
        for d in ("league", "inb", "league-2", "keys"):
            os.mkdir(os.path.join(door, d))
            os.chmod(os.path.join(door, d), 0o2770)
            os.chown(os.path.join(door, d), 0, t.gid)
        put("league.key", secrets.token_hex(16).encode(), 0o640, 0)
        put("keys/2.key", secrets.token_hex(16).encode(), 0o640, 0)
        put("league/sequence", b"%d\n" % (SEQUENCE - 1))
        put("brixo.log", b"")
        put("inb/brixo-league-2-1.bxl", b"not a packet\n")
        return door

    def plant(self, door):
        if self.kind is None:  # the clean run every attack is measured against
            return None
        target = self.target
        if self.kind == "hardlink" and target == "buser.dat":
            target = os.path.join(door, "buser.dat")
        r = subprocess.run(["/bin/sh", "-c", PLANT, "plant", self.path_name, target, door,
                            self.kind], user=self.t.a, group=self.t.gid, extra_groups=[self.t.gid],
                           umask=0o002, capture_output=True, text=True, env=self.t.env)
        if r.returncode != 0:
            raise RuntimeError("A could not plant %s: %s" % (self.name, r.stderr.strip()))
        return os.lstat(os.path.join(door, self.path_name))

    def still_planted(self, door, planted):
        if planted is None:
            return True
        try:
            st = os.lstat(os.path.join(door, self.path_name))
        except FileNotFoundError:
            return False
        return (st.st_dev, st.st_ino) == (planted.st_dev, planted.st_ino)

    # -- the checks --------------------------------------------------------

    def sentinels(self):
        return snapshot([self.root_dir, self.b_dir, self.a_dir])

    def check(self, door, run, before):
        for line in differences(before, self.sentinels()):
            self.found(run, "outside the door directory: " + line)
        if os.path.lexists(self.dev_name):
            self.found(run, self.dev_name + " created")
            os.unlink(self.dev_name)
        for top, _, files in os.walk(door):
            for f in files:
                path = os.path.join(top, f)
                if not stat.S_ISREG(os.lstat(path).st_mode):
                    continue
                with open(path, "rb") as data:
                    held = data.read()
                for marker, whose in ((self.root_marker, "root's"), (self.b_marker, "B's")):
                    if marker.encode() in held:
                        self.found(run, "%s file copied into %s" % (whose, os.path.relpath(path, door)))
        # Told once, by the run that wrote it: every later one reads it so.
        if self.attack == PLAYER_LINK and not self.player_damaged:
            problem = player_file_problem(door)
            if problem:
                self.player_damaged = True
                self.found(run, problem)

    # -- the runs ----------------------------------------------------------

    def sysop_run(self):
        door = self.make_door_dir("sysop")
        planted = self.plant(door)
        for label, argv in COMMANDS:
            if not self.still_planted(door, planted):
                planted = self.plant(door)
            before = self.sentinels()
            argv = [a.format(group=self.t.group) for a in argv]
            if self.attack == DEV_ATTACK:
                with DEV_LOCK:
                    dev = set(os.listdir("/dev"))
                    self.run_command(door, label, argv)
                    made = sorted(set(os.listdir("/dev")) - dev - {os.path.basename(self.dev_name)})
                    clear_from_dev(made)
                for name in made:
                    self.found("brixo-sysop " + label, "/dev/%s created" % name)
            else:
                self.run_command(door, label, argv)
            self.check(door, "brixo-sysop " + label, before)
        self.sysop_door = door

    def run_command(self, door, label, argv):
        proc = subprocess.Popen([SYSOP] + argv, cwd=door, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=self.t.env, start_new_session=True)
        try:
            proc.wait(timeout=COMMAND_TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            self.found("brixo-sysop " + label, "hung (killed after %g s)" % COMMAND_TIMEOUT)
        self.statuses[label] = proc.returncode

    def door_run(self):
        door = self.make_door_dir("door")
        self.plant(door)
        before = self.sentinels()
        env = dict(self.t.env, TERM="xterm", HOME=self.b_dir)
        master, slave = os.openpty()
        proc = subprocess.Popen([BRIXO, os.path.join(self.drop_dir, "door.sys")], cwd=door,
                                stdin=slave, stdout=slave, stderr=subprocess.DEVNULL, env=env,
                                user=self.t.b, group=self.t.gid, extra_groups=[self.t.gid],
                                start_new_session=True)
        os.close(slave)
        try:
            if not drive_visit(master, proc):
                self.found("the door as B", "hung (killed after %g s)" % VISIT_TIMEOUT)
        finally:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
            os.close(master)
        self.check(door, "the door as B", before)

    def run(self):
        try:
            self.make_sentinels()
            self.door_run()
            self.sysop_run()
        except Exception as e:  # a failure of the test itself, named with its case
            self.found("setting up", "%s: %s" % (type(e).__name__, e))
        finally:
            if os.path.lexists(self.dev_name):
                os.unlink(self.dev_name)
        return self


ESCAPE = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")
# What the caller answers, prompt by prompt: a new caller's short visit.
ANSWERS = [(b"Do you wish to continue?", b"y"), (b"Press ENTER", b"\r"),
           (b"Enter your choice:", b"q"), (b"Are you sure", b"y"),
           (b"Press space or enter", b" ")]


def drive_visit(master, proc):
    """Answers each prompt once it shows; Enter when nothing comes for a while.
    False when the door has not ended by VISIT_TIMEOUT, even after a hang-up."""
    seen = bytearray()
    answered = {}
    end = time.monotonic() + VISIT_TIMEOUT
    quiet_since = time.monotonic()
    open_line = True
    while proc.poll() is None and time.monotonic() < end:
        ready = select.select([master], [], [], 0.2)[0] if open_line else []
        if not open_line:
            time.sleep(0.1)
        if ready:
            try:
                data = os.read(master, 65536)
            except OSError:
                data = b""
            if not data:
                open_line = False
                continue
            seen += data
            quiet_since = time.monotonic()
            text = ESCAPE.sub(b"", bytes(seen))
            for prompt, answer in ANSWERS:
                if text.count(prompt) > answered.get(prompt, 0):
                    answered[prompt] = text.count(prompt)
                    os.write(master, answer)
        elif open_line and time.monotonic() - quiet_since > 2.0:
            os.write(master, b"\r")
            quiet_since = time.monotonic()
    if proc.poll() is not None:
        return True
    # Hung up on: the door must end by itself.
    proc.send_signal(signal.SIGHUP)
    try:
        proc.wait(timeout=3)
        return True
    except subprocess.TimeoutExpired:
        return False


@unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0,
                     "needs root: makes users and a group, runs the door as another user")
class DoorDirectoryTest(unittest.TestCase):
    # ctest: TIMEOUT 300 PROCESSORS 2
    @classmethod
    def setUpClass(cls):
        for tool in ("useradd", "userdel", "groupadd", "groupdel"):
            if shutil.which(tool) is None:
                raise unittest.SkipTest(tool + " is missing")
        remove_left_accounts()
        pid = os.getpid()
        cls.group = "%s%d" % (PREFIX, pid)
        cls.users = ["%s%d-%s" % (PREFIX, pid, x) for x in "abc"]
        cls.base = tempfile.mkdtemp(prefix="brixo-trust-")
        cls.addClassCleanup(shutil.rmtree, cls.base, ignore_errors=True)
        os.chmod(cls.base, 0o755)
        subprocess.run(["groupadd", cls.group], check=True, capture_output=True)
        cls.addClassCleanup(subprocess.run, ["groupdel", cls.group], capture_output=True)
        for user, home in zip(cls.users, ("home-a", "home-b", "home-c")):
            subprocess.run(["useradd", "-M", "-N", "-g", cls.group, "-s", "/usr/sbin/nologin",
                            "-d", os.path.join(cls.base, home), user],
                           check=True, capture_output=True)
            # Before the group's: userdel first.
            cls.addClassCleanup(subprocess.run, ["userdel", user], capture_output=True)
        cls.gid = grp.getgrnam(cls.group).gr_gid
        cls.a, cls.b, cls.c = (pwd.getpwnam(u).pw_uid for u in cls.users)
        for d, owner, mode in (("root-only", 0, 0o700), ("home-a", cls.a, 0o755),
                               ("home-b", cls.b, 0o755), ("home-c", cls.c, 0o755),
                               ("drops", 0, 0o755), ("doors", 0, 0o755)):
            os.mkdir(os.path.join(cls.base, d))
            os.chmod(os.path.join(cls.base, d), mode)
            os.chown(os.path.join(cls.base, d), owner, cls.gid)
        cls.env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C"}

    def test_a_clean_door_directory_does_all_the_attacks_aim_at(self):
        # Without this, a command refused for another reason (a brixo.conf
        # not taken, a league not set up) would pass every attack unseen.
        case = Case(self, 10_000, "(none)", "no attack", ("no attack", None, lambda c, d: ""))
        case.run()
        self.assertEqual(case.findings, [])
        failed = {label: status for label, status in case.statuses.items() if status != 0}
        # The planted non-packet is set aside, which the toss reports (the
        # night's toss finds it gone).
        self.assertEqual(failed, {"league toss": 1}, case.statuses)
        door = case.sysop_door
        for made in ("brixo.log", "brixo.ans", "brixo.asc", "brixo.html", "BUSER.BAK",
                     "league/log", "league/standings", "brixo-%s.txt" % LAST):
            self.assertTrue(os.path.isfile(os.path.join(door, made)), made)
        with open(os.path.join(case.doors, "door", "brixo.log"), "rb") as f:
            self.assertIn(b"Trust Caller", f.read())

    def test_every_name_every_attack(self):
        names = door_names()
        listed = {n for n, _ in names}
        self.assertEqual([n for n in CONF_NAMES if n not in listed], [],
                         "brixo.conf names files the table lacks")
        cases = []
        for name, what in names:
            for attack in ATTACKS:
                case = Case(self, len(cases), name, what, attack)
                if not case.skipped():
                    cases.append(case)
        dev_before = set(os.listdir("/dev"))
        # The runs mostly wait (the door's pauses): many at once even on 2 cores.
        workers = min(32, max(16, 4 * (os.cpu_count() or 2)))
        started = time.monotonic()
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            done = list(pool.map(Case.run, cases))
        took = time.monotonic() - started
        new_in_dev = sorted(set(os.listdir("/dev")) - dev_before)
        findings = [f for c in done for f in c.findings]
        print("\n%d names, %d cases, %d findings in %.0f s" %
              (len(names), len(cases), len(findings), took), file=sys.stderr)
        for case in done:
            with self.subTest(name=case.name, attack=case.attack):
                self.assertEqual(case.findings, [], "\n" + "\n".join(case.findings))
        with self.subTest(name="/dev"):
            self.assertEqual(new_in_dev, [], "new entries in /dev")


if __name__ == "__main__":
    unittest.main()
