"""The built brixo-sysop and door together: names as the sysop types them,
rename beside a real visit, and the seven generations of the player file
with restore, killed at every rename of a rewrite."""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "stress"))

from stresslib import door_sys, encode_record, why_no_strace  # noqa: E402
from harness import Door  # noqa: E402

SYSOP = os.environ.get("BRIXO_SYSOP_BINARY",
                       os.path.join(os.path.dirname(os.path.dirname(HERE)), "build", "brixo-sysop"))
DATA = os.path.join(os.path.dirname(os.path.dirname(HERE)), "data")
GENERATIONS = ["BUSER.BAK"] + ["BUSER.BAK.%d" % n for n in range(1, 7)]


def sysop(*args, cwd):
    return subprocess.run([SYSOP, *args], cwd=cwd, capture_output=True, timeout=60)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class DoorDirTest(unittest.TestCase):
    NAMES = ["Bob Smith", "bob smith", "Alice", "J\u00fcrgen", "Robert", "Bobby", "Tom"]

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="brixo-names-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        for f in ("brixoin.ans", "brixoin.asc", "brplayer.doc"):
            shutil.copy(os.path.join(DATA, f), self.dir)
        with open(self.path("buser.dat"), "wb") as f:
            f.write(b"".join(encode_record(n, plays=i + 1) for i, n in enumerate(self.NAMES)))
        self.assertEqual(sysop("reset", "--yes", cwd=self.dir).returncode, 0)
        for name in GENERATIONS:
            if os.path.exists(self.path(name)):
                os.remove(self.path(name))

    def path(self, name):
        return os.path.join(self.dir, name)

    def kept(self):
        return [read(self.path(n)) if os.path.exists(self.path(n)) else None for n in GENERATIONS]


class NamesTest(DoorDirTest):
    def test_names_by_case_by_number_and_the_nearest(self):
        cases = [
            ("alice", 0, "Record:     3 of 7"),
            # Only ASCII letters fold: the CP437 letter is one change off.
            ("J\u00dcRGEN", 1, "the nearest names:\n  #4        \"J\u00fcrgen\"\n"),
            ("j\u00fcRGEN", 0, "Record:     4 of 7"),
            ("#5", 0, "Name:       \"Robert\""),
            ("#8", 1, "no record #8 (the file holds 7 records)"),
            ("BOB SMITH", 1, "differs only in case from 2 names"),
            ("bob smith", 0, "Record:     2 of 7"),
            ("bob", 1, "no record for \"bob\"; the nearest names:\n"
                       "  #6        \"Bobby\"\n  #1        \"Bob Smith\"\n"
                       "  #2        \"bob smith\"\n  #5        \"Robert\"\n"),
        ]
        for typed, status, shown in cases:
            with self.subTest(typed):
                got = sysop("show", typed, cwd=self.dir)
                self.assertEqual(got.returncode, status, got.stderr)
                self.assertIn(shown, (got.stdout if status == 0 else got.stderr).decode())
        # Several in case: both are listed, and nothing is written.
        before = read(self.path("buser.dat"))
        got = sysop("set", "BOB SMITH", "plays", "9", cwd=self.dir)
        self.assertEqual(got.returncode, 1)
        self.assertIn(b'  #1        "Bob Smith"\n  #2        "bob smith"\n', got.stderr)
        self.assertEqual(read(self.path("buser.dat")), before)

    def test_rename_beside_a_visit_and_its_refusals(self):
        self.assertEqual(sysop("set", "tom", "plays", "2", cwd=self.dir).returncode, 0)
        with open(self.path("door.sys"), "wb") as f:
            f.write(door_sys(name="Alice"))
        door = Door(self.dir)
        self.addCleanup(door.close)
        door.wait_for("Press ENTER", timeout=30)
        door.type(b"\r")
        door.wait_for("Round 1 (Payback is 1:1), Enter your choice:", timeout=30)
        before = read(self.path("buser.dat"))
        # Her save at the visit's end looks her up by name.
        for args in (("rename", "ALICE", "Alice Cooper"), ("restore",)):
            with self.subTest(args[0]):
                got = sysop(*args, cwd=self.dir)
                self.assertEqual(got.returncode, 1)
                self.assertIn(b'record 3 ("Alice") is in a visit on a node', got.stderr)
                self.assertEqual(read(self.path("buser.dat")), before)
        self.assertEqual(sysop("rename", "tom", "Tom Thumb", cwd=self.dir).returncode, 0)
        door.quit_and_leave()
        self.assertEqual(door.wait_exit(), 0)

        for new, status, shown in (("Bobby", 1, 'is taken by record 6 ("Bobby")'),
                                   ("ROBERT", 1, 'differs only in case from record 5 ("Robert")'),
                                   ("x" * 41, 2, "must fit the 40 characters"),
                                   ("   ", 2, "more than blanks")):
            with self.subTest(new):
                saved = read(self.path("buser.dat"))
                got = sysop("rename", "alice", new, cwd=self.dir)
                self.assertEqual(got.returncode, status)
                self.assertIn(shown, got.stderr.decode())
                self.assertEqual(read(self.path("buser.dat")), saved)
        got = sysop("rename", "alice", "Alice Cooper", cwd=self.dir)
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertEqual(got.stdout, b'BUSER.DAT: record 3 renamed from "Alice" to "Alice Cooper"\n')
        # The door knows her by the new name: she has played today.
        with open(self.path("door.sys"), "wb") as f:
            f.write(door_sys(name="Alice Cooper"))
        again = Door(self.dir)
        self.addCleanup(again.close)
        again.wait_for("You may only play BRIXO once per day. Sorry!", timeout=30)
        self.assertEqual(again.wait_exit(), 0)
        self.assertEqual(len(read(self.path("buser.dat"))), 7 * 96)


class BackupsTest(DoorDirTest):
    def rewrite(self, plays):
        got = sysop("set", "#1", "plays", str(plays), cwd=self.dir)
        self.assertEqual(got.returncode, 0, got.stderr)

    def full_set_under_strace(self):
        """Seven generations made: what they hold, the newest first, and then
        the player file. Skips where strace cannot run."""
        why = why_no_strace()
        if why:
            self.skipTest(why)
        for plays in range(101, 108):
            self.rewrite(plays)
        return self.kept() + [read(self.path("buser.dat"))]

    def test_seven_generations_then_restore(self):
        versions = [read(self.path("buser.dat"))]
        for plays in range(101, 108):
            self.rewrite(plays)
            versions.append(read(self.path("buser.dat")))
        # The newest first: each the file the next rewrite replaced.
        self.assertEqual(self.kept(), versions[6::-1])
        self.rewrite(108)
        versions.append(read(self.path("buser.dat")))
        self.assertEqual(self.kept(), versions[7:0:-1])
        self.assertFalse(os.path.exists(self.path("BUSER.BAK.7")))

        listed = sysop("backups", cwd=self.dir)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        rows = [line.split() for line in listed.stdout.decode().splitlines()[1:]]
        self.assertEqual([(r[0], r[2], r[3], r[4]) for r in rows],
                         [(str(n), "7", "672", GENERATIONS[n]) for n in range(7)])

        # The player file made stricter: no generation stays more readable.
        os.chmod(self.path("buser.dat"), 0o600)
        wanted = read(self.path("BUSER.BAK.3"))
        got = sysop("restore", "3", cwd=self.dir)
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertEqual(read(self.path("buser.dat")), wanted)
        self.assertEqual(self.kept(), [versions[8]] + versions[7:1:-1])
        for name in GENERATIONS:
            self.assertEqual(stat.S_IMODE(os.stat(self.path(name)).st_mode) & 0o077, 0, name)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("buser.dat")).st_mode), 0o600)
        self.assertEqual(sorted(f for f in os.listdir(self.dir) if "BAK" in f or "tmp" in f),
                         sorted(GENERATIONS + ["BUSER.BAK.why"]))
        self.assertEqual(stat.S_IMODE(os.stat(self.path("BUSER.BAK.why")).st_mode) & 0o077, 0)

        # The restore itself goes back too; a generation that is not there
        # is named.
        self.assertEqual(sysop("restore", cwd=self.dir).returncode, 0)
        self.assertEqual(read(self.path("buser.dat")), versions[8])
        os.remove(self.path("BUSER.BAK.6"))
        got = sysop("restore", "6", cwd=self.dir)
        self.assertEqual(got.returncode, 1)
        self.assertIn(b"BUSER.BAK.6: no such backup", got.stderr)

    def test_a_rewrite_killed_at_each_rename_loses_no_generation(self):
        start = self.full_set_under_strace()
        # Five moves of a full set (BUSER.BAK is linked), then the new
        # BUSER.BAK and the new BUSER.DAT.
        for when in range(1, 8):
            with self.subTest(killed_at=when):
                for name, data in zip(GENERATIONS + ["buser.dat"], start):
                    with open(self.path(name), "wb") as f:
                        f.write(data)
                got = subprocess.run(
                    ["strace", "-qq", "-f", "-o", "/dev/null", "-e", "trace=renameat",
                     "-e", "inject=renameat:signal=KILL:when=%d" % when,
                     SYSOP, "set", "#1", "plays", "200"],
                    cwd=self.dir, capture_output=True, timeout=60)
                self.assertNotEqual(got.returncode, 0)
                now = self.kept()
                # Only the oldest generation may have gone, and BUSER.BAK
                # is there all along.
                self.assertTrue(set(start[:6]) <= set(now))
                self.assertIsNotNone(now[0])
                self.assertEqual(read(self.path("buser.dat")), start[7])
                # The next rewrite makes a whole set again; one killed after
                # its backup keeps that file twice.
                self.rewrite(201)
                self.assertEqual(self.kept()[0], start[7])
                self.assertEqual(self.kept()[1:],
                                 start[0:6] if when < 7 else [start[7]] + start[0:5])

    def test_without_hard_links_the_newest_is_renamed(self):
        start = self.full_set_under_strace()
        got = subprocess.run(["strace", "-qq", "-f", "-o", "/dev/null", "-e", "trace=linkat",
                              "-e", "inject=linkat:error=EPERM", SYSOP, "set", "#1", "plays", "9"],
                             cwd=self.dir, capture_output=True, timeout=60)
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertEqual(self.kept(), [start[7]] + start[0:6])


if __name__ == "__main__":
    unittest.main()
