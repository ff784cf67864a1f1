"""The sysop's daily round on the built programs: the nightly event exactly as
the installed examples print it, on a door directory `brixo-sysop init`
made; last month's winners kept at the turn of a month under libfaketime,
with visits before and after; and the reset killed at every write."""
# ctest: TIMEOUT 240

import gzip
import html
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "stress"))

from stresslib import encode_record, faketime_lib, read_month, reset_of, why_no_strace  # noqa: E402
from harness import CR, Door, Screen, door_sys  # noqa: E402

BUILD = os.environ.get("BRIXO_BUILD_DIR", os.path.join(ROOT, "build"))
SYSOP = os.environ.get("BRIXO_SYSOP_BINARY", os.path.join(BUILD, "brixo-sysop"))
DOOR = os.environ.get("BRIXO_BINARY", os.path.join(BUILD, "brixo"))
# The door directory every example names.
EXAMPLE_DIR = "/home/bbs/doors/brixo"
# What cron gives a job: no login shell, PATH only /usr/bin:/bin.
CRON_PATH = "/usr/bin:/bin"


def faked(day, speed=1, **extra):
    """The clock at 10:00 on `day`, running `speed` times as fast (a visit's
    pauses shrink alike)."""
    env = {"LD_PRELOAD": faketime_lib(),
           "FAKETIME": "@%s 10:00:00%s" % (day, " x%d" % speed if speed != 1 else ""),
           "ASAN_OPTIONS": "verify_asan_link_order=0:detect_leaks=0"}
    env.update(extra)
    return env


def run(argv, cwd=None, env=None, timeout=120):
    environ = dict(os.environ)
    environ.update(env or {})
    return subprocess.run(argv, cwd=cwd, env=environ, capture_output=True, timeout=timeout)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def standings_of(data):
    """A standings file read by the format docs/DESIGN.md gives, by a reader
    of the test's own: (month, [(plays, money, best, name)]), or an
    AssertionError for a file that is not whole."""
    lines = data.split(b"\n")
    assert lines[-1] == b"", "no LF after the last line"
    lines = lines[:-1]
    assert lines[0] == b"BRIXO standings 1", lines[0]
    month = re.fullmatch(rb"month (\d{4}-\d{2})", lines[1]).group(1).decode()
    end = re.fullmatch(rb"end (\d+)", lines[-1])
    assert end, "no end line"
    unescape = lambda f: re.sub(rb"\\x([0-9A-F]{2})", lambda m: bytes([int(m.group(1), 16)]), f)
    players = []
    for line in lines[2:-1]:
        plays, money, best, name = line.split(b"\t")
        players.append((int(plays), unescape(money), unescape(best), unescape(name)))
    assert int(end.group(1)) == len(players)
    return month, players


def winners(players):
    """Most money above 0 first, a tie to the record nearer the start."""
    rich = [(i, p) for i, p in enumerate(players) if p[1] and float(p[1]) > 0]
    rich.sort(key=lambda ip: (-float(ip[1][1]), ip[0]))
    return [p for _, p in rich][:10]


class Installed:
    """`cmake --install` of the build into a scratch DESTDIR: the programs,
    man pages and examples where a sysop's install puts them."""

    root = None

    @classmethod
    def get(cls, test):
        if cls.root is None:
            if shutil.which("cmake") is None or not os.path.isfile(os.path.join(BUILD, "cmake_install.cmake")):
                test.skipTest("no cmake or no build tree at %s to install from" % BUILD)
            root = tempfile.mkdtemp(prefix="brixo-installed-")
            got = run(["cmake", "--install", BUILD], env={"DESTDIR": root})
            if got.returncode != 0:
                raise AssertionError("cmake --install failed: %s" % got.stderr.decode())
            cls.root = root
        return cls.root

    @classmethod
    def clear(cls):
        if cls.root:
            shutil.rmtree(cls.root, ignore_errors=True)
            cls.root = None


def tearDownModule():
    Installed.clear()


def find(root, name):
    for dirpath, _, files in os.walk(root):
        if name in files:
            return os.path.join(dirpath, name)
    raise AssertionError("%s is not installed" % name)


class NightlyTest(unittest.TestCase):
    def setUp(self):
        self.root = Installed.get(self)
        self.tmp = tempfile.mkdtemp(prefix="brixo-nightly-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        with open(find(self.root, "brixo.crontab")) as f:
            lines = [l for l in f.read().splitlines() if l.strip() and not l.startswith("#")]
        self.assertEqual(len(lines), 1, "one crontab line")
        self.crontab = lines[0]
        fields = self.crontab.split(None, 5)
        self.assertEqual(fields[:5], ["5", "0", "*", "*", "*"])
        self.command = fields[5]
        self.assertNotIn("%", self.command, "cron would take a % for a new line")
        self.program = shlex.split(self.command)[0]
        self.assertTrue(os.path.isabs(self.program), "cron's PATH has no /usr/local/bin")
        self.assertTrue(self.program.endswith("/bin/brixo-sysop"), self.program)
        self.installed = self.root + self.program
        self.assertTrue(os.access(self.installed, os.X_OK), "%s is not installed" % self.program)
        # A fresh door directory, made by the installed program.
        self.dir = os.path.join(self.tmp, "doors", "brixo")
        os.makedirs(os.path.dirname(self.dir))
        share = os.path.join(self.root + os.path.dirname(os.path.dirname(self.program)),
                             "share", "brixo")
        got = run([self.installed, "init", self.dir], env={"BRIXO_DATA_DIR": share})
        self.assertEqual(got.returncode, 0, got.stderr)

    def cron(self, command):
        """The command as cron runs it, the examples' paths made this test's:
        the program where the install put it, the door directory the test's."""
        command = command.replace(EXAMPLE_DIR, self.dir).replace(self.program, self.installed)
        env = {"PATH": CRON_PATH, "HOME": self.tmp, "SHELL": "/bin/sh", "LANG": "C"}
        return subprocess.run(["/bin/sh", "-c", command], env=env, capture_output=True,
                              timeout=60, cwd=self.tmp)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_the_crontab_line_clean_with_bulletins_and_with_a_fault(self):
        got = self.cron(self.command)
        self.assertEqual((got.returncode, got.stdout, got.stderr), (0, b"", b""),
                         "a fresh door directory: nothing for cron to mail")
        got = run([self.installed, "-d", self.dir, "check", "--quiet"])
        self.assertEqual((got.returncode, got.stdout, got.stderr), (0, b"", b""))

        with open(self.path("buser.dat"), "wb") as f:
            f.write(encode_record("Ann", money="5000") + encode_record("Bob", money="7000"))
        text_out = os.path.join(self.tmp, "text", "brixo.asc")
        os.makedirs(os.path.dirname(text_out))
        with open(self.path("brixo.conf"), "w") as f:
            f.write("bulletin.ansi = brixo.ans\nbulletin.text = %s\n"
                    "bulletin.html = brixo.html\nbbs.name = The Rusty Anchor\n" % text_out)
        got = self.cron(self.command)
        self.assertEqual((got.returncode, got.stdout, got.stderr), (0, b"", b""))
        bulletins = [self.path("brixo.ans"), text_out, self.path("brixo.html")]
        made = [read(p) for p in bulletins]
        self.assertIn(b"TOURNAMENT LEADERS", made[0])
        self.assertLess(made[1].index(b"Bob"), made[1].index(b"Ann"))
        self.assertIn(b"The Rusty Anchor", made[2])
        self.assertEqual(made[1], run([self.installed, "-d", self.dir, "bulletin", "--text"]).stdout)

        # A torn record: the report on standard error, naming the door
        # directory; status 1; last night's bulletins stay.
        with open(self.path("buser.dat"), "ab") as f:
            f.write(b"torn")
        got = self.cron(self.command)
        self.assertEqual(got.returncode, 1)
        self.assertEqual(got.stdout, b"")
        report = got.stderr.decode()
        self.assertIn("BUSER.DAT", report)
        self.assertIn(self.dir, report)
        self.assertIn("repair", report)
        self.assertEqual([read(p) for p in bulletins], made)
        got = run([self.installed, "-d", self.dir, "check", "--quiet"])
        self.assertEqual(got.returncode, 1)
        self.assertIn(b"BUSER.DAT", got.stdout)

        # A bulletin that cannot be written, and a line brixo.conf does not take.
        self.assertEqual(run([self.installed, "-d", self.dir, "repair"]).returncode, 0)
        with open(self.path("brixo.conf"), "a") as f:
            f.write("bulletin.html = no/such/dir/b.html\nbulletins = typo\n")
        got = self.cron(self.command)
        self.assertEqual(got.returncode, 1)
        self.assertIn(b"no/such/dir/b.html", got.stderr)
        self.assertIn(b"unknown key 'bulletins'", got.stderr)
        self.assertNotEqual(read(self.path("brixo.ans")), b"", "the others are made")

    def test_the_systemd_service_runs_the_same_command(self):
        with open(find(self.root, "brixo-nightly@.service")) as f:
            starts = [l.split("=", 1)[1] for l in f.read().splitlines() if l.startswith("ExecStart=")]
        self.assertEqual(starts, [self.program + " -d %f nightly"])
        argv = [a.replace("%f", self.dir) for a in shlex.split(starts[0])]
        argv[0] = self.installed
        got = subprocess.run(argv, env={"PATH": CRON_PATH}, capture_output=True, timeout=60)
        self.assertEqual((got.returncode, got.stdout, got.stderr), (0, b"", b""))
        with open(find(self.root, "brixo-nightly@.timer")) as f:
            self.assertIn("OnCalendar=*-*-* 00:05:00", f.read())

    def test_the_readme_and_the_man_page_print_the_examples_line(self):
        with open(os.path.join(ROOT, "README.md")) as f:
            readme = f.read()
        for program in ("/usr/bin/brixo-sysop", "/usr/local/bin/brixo-sysop"):
            self.assertIn("    5 0 * * *  %s -d %s nightly\n" % (program, EXAMPLE_DIR), readme)
        page = gzip.open(find(self.root, "brixo-sysop.8.gz")).read().decode()
        self.assertIn(self.crontab, page.replace("\\-", "-"))


@unittest.skipIf(faketime_lib() is None, "libfaketime is not installed")
class MonthTest(unittest.TestCase):
    """The month changes between visits: May's final standings are kept at
    June's first start, and brixo-sysop shows them as May's winners."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="brixo-month-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.dir = os.path.join(self.tmp, "door")
        self.doors = []
        self.addCleanup(lambda: [d.close() for d in self.doors])
        got = run([SYSOP, "init", self.dir], env=faked("2026-05-20"))
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertEqual(read_month(self.dir), 5)

    def sysop(self, *args, day="2026-06-03"):
        got = run([SYSOP, "-d", self.dir, *args], env=faked(day))
        return got

    def visit(self, name, day, hand=False, new=True):
        with open(os.path.join(self.dir, "door.sys"), "wb") as f:
            f.write(door_sys(name=name))
        door = Door(self.dir, env=faked(day, speed=10))
        self.doors.append(door)
        if new:
            door.wait_for("Do you wish to continue? (Y/n)", timeout=20)
            door.type(b"y")
        door.wait_for("Press ENTER", timeout=20)
        door.type(CR)
        door.wait_for("Round 1 (Payback is 1:1), Enter your choice:", timeout=20)
        if hand:
            door.type(b"b")
            door.wait_for("Select a card (")
            offered = re.search(r"Select a card \(([0-9,]+)\)", door.caller.text()).group(1)
            door.type(offered[0].encode())
            door.wait_for("Enter Your Percentage Bet")
            door.type(b"3" + CR)
            door.wait_for("(CR):")
            door.type(CR)
            door.wait_for("Round 2", timeout=30)
            # No quitting once the game is under way: a hang-up saves it.
            door.hang_up()
        else:
            door.quit_and_leave()
        self.assertEqual(door.wait_exit(timeout=30), 0)

    def test_mays_winners_after_visits_in_may_and_june(self):
        self.visit("Ann May", "2026-05-20")
        self.visit("Bob May", "2026-05-21", hand=True)
        self.visit("Cy May", "2026-05-22")
        got = self.sysop("set", "Cy May", "money", "4321", day="2026-05-22")
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertEqual(self.sysop("history", day="2026-05-31").stdout,
                         b"No month's standings are kept yet: the first monthly reset keeps the "
                         b"month that ends.\n")
        may = read(os.path.join(self.dir, "buser.dat"))
        expected = [(int.from_bytes(may[at + 42:at + 44], "little", signed=True),
                     may[at + 44:at + 69].rstrip(b" "), may[at + 69:at + 94].rstrip(b" "),
                     may[at:at + 40].rstrip(b" ")) for at in range(0, len(may), 96)]

        # June's first start resets; a returning caller's visit after it changes nothing kept.
        self.visit("Dee June", "2026-06-02")
        kept = os.path.join(self.dir, "brixo-2026-05.txt")
        self.assertEqual(standings_of(read(kept)), ("2026-05", expected))
        first = os.stat(kept)
        self.visit("Ann May", "2026-06-03", new=False)
        self.assertEqual((os.stat(kept).st_ino, os.stat(kept).st_mtime_ns),
                         (first.st_ino, first.st_mtime_ns))
        self.assertEqual([f for f in os.listdir(self.dir) if f.lower().endswith(".txt")],
                         ["brixo-2026-05.txt"])

        top = winners(expected)
        self.assertEqual(top[0][3], b"Cy May")
        got = self.sysop("history")
        self.assertEqual(got.returncode, 0, got.stderr)
        rows = got.stdout.decode().splitlines()
        self.assertEqual(len(rows), 2)
        self.assertEqual(rows[1].split()[:6], ["2026-05", "May", "2026", "3", "Cy", "May"])
        self.assertTrue(rows[1].endswith("$4,321"), rows[1])

        got = self.sysop("bulletin", "--month", "2026-05", "--text")
        self.assertEqual(got.returncode, 0, got.stderr)
        text = got.stdout.decode("cp437")
        self.assertEqual(text.splitlines()[0].strip(), "Brixo winners of May 2026")
        ranked = re.findall(r"^\s+(\d+)\. (\S+ May)\s+(\d+)\s+\$([0-9,]+)", text, re.M)
        self.assertEqual([(n, p) for _, n, p, _ in ranked],
                         [(t[3].decode(), str(t[0])) for t in top])
        self.assertEqual(self.sysop("bulletin", "--last-month", "--text").stdout, got.stdout)

        screen = Screen("cp437")
        screen.feed(self.sysop("bulletin", "--month", "2026-05").stdout)
        self.assertIn("WINNERS OF MAY 2026", screen.text())
        self.assertIn("1. Cy May", screen.text())

        with open(os.path.join(self.dir, "brixo.conf"), "w") as f:
            f.write("bbs.name = The Rusty <Anchor>\n")
        page = self.sysop("bulletin", "--month", "2026-05", "--html").stdout
        try:
            import html5lib
        except ImportError:
            self.skipTest("python3-html5lib is not installed")
        doc = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False).parse(page)
        self.assertEqual(doc.find(".//title").text, "Brixo winners of May 2026 - The Rusty <Anchor>")
        self.assertEqual([td.text for td in doc.findall(".//td[@class='name']")],
                         [t[3].decode() for t in top])
        made = doc.find(".//time").get("datetime")
        self.assertRegex(made, r"^2026-06-03T10:00:\d\d[+-]\d\d:\d\d$")

        # The running tournament is June's.
        running = self.sysop("bulletin", "--html").stdout
        self.assertIn(b"Brixo tournament leaders - June 2026", running)
        self.assertEqual(self.sysop("bulletin", "--month", "2026-04").returncode, 1)


@unittest.skipIf(faketime_lib() is None, "libfaketime is not installed")
class KilledResetTest(unittest.TestCase):
    """brixo-sysop reset killed at its first write, its second, ... (strace's
    fault injection): the month's standings are written once, whole, before
    any record is cleared, and the next reset completes it."""

    def setUp(self):
        why = why_no_strace()
        if why:
            self.skipTest(why)
        self.dir = tempfile.mkdtemp(prefix="brixo-killed-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        # Several blocks of the reset's reading.
        self.old = b"".join(encode_record("Player %05d" % i, plays=1 + i % 7,
                                          money=str(1000 + (i * 7919) % 90000) + ".5")
                            for i in range(9000))
        self.kept = os.path.join(self.dir, "brixo-2026-05.txt")

    def prepare(self):
        for f in os.listdir(self.dir):
            os.remove(os.path.join(self.dir, f))
        with open(os.path.join(self.dir, "buser.dat"), "wb") as f:
            f.write(self.old)
        with open(os.path.join(self.dir, "brixo.dat"), "wb") as f:
            f.write((5).to_bytes(2, "little"))

    def reset(self, prefix=()):
        return run([*prefix, SYSOP, "-d", self.dir, "reset", "--yes"], env=faked("2026-06-02"))

    def test_every_killing_write(self):
        self.prepare()
        self.assertEqual(self.reset().returncode, 0)
        whole = read(self.kept)
        self.assertEqual(standings_of(whole)[0], "2026-05")
        self.assertEqual(len(standings_of(whole)[1]), 9000)
        killed_in_standings = 0
        for n in range(1, 80):
            with self.subTest(write=n):
                self.prepare()
                got = self.reset(("strace", "-f", "-qq", "-o", "/dev/null",
                                  "-e", "inject=write:signal=SIGKILL:when=%d" % n, "--"))
                players = read(os.path.join(self.dir, "buser.dat"))
                self.assertIn(players, (self.old, reset_of(self.old)))
                there = os.path.exists(self.kept)
                if there:
                    self.assertEqual(read(self.kept), whole, "a standings file not whole")
                    before = os.stat(self.kept)
                else:
                    self.assertEqual(players, self.old, "cleared before May was kept")
                    killed_in_standings += 1
                if got.returncode == 0:
                    break
                self.assertEqual(got.returncode, -9, got.stderr)
                # The next reset completes it, keeping May once.
                again = self.reset()
                self.assertEqual(again.returncode, 0, again.stderr)
                self.assertEqual(read(self.kept), whole)
                if there:
                    after = os.stat(self.kept)
                    self.assertEqual((after.st_ino, after.st_mtime_ns),
                                     (before.st_ino, before.st_mtime_ns), "May written twice")
                self.assertEqual(read(os.path.join(self.dir, "buser.dat")), reset_of(self.old))
                self.assertEqual(read_month(self.dir), 6)
                self.assertEqual([f for f in os.listdir(self.dir) if ".tmp" in f or ".brixo-" in f],
                                 [])
        else:
            self.fail("still killed at write %d" % n)
        self.assertGreaterEqual(killed_in_standings, 3, "the standings are written in blocks")


if __name__ == "__main__":
    unittest.main()
