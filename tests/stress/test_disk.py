"""The door directory on a full disk and on a read-only one (a small tmpfs of
the test's own): the program shows its error texts, ends by itself, and the
data files keep everything they held."""

import datetime
import os
import shutil
import tempfile
import unittest

from stresslib import (CONTINUE, CR, MENU, PRESS_SPACE, QUIT_ASK, RECORD, TITLE, RawDoor,
                       quit_at_once, Tmpfs,
                       copy_door_files, day_env, encode_record, faketime_lib, pack_date,
                       read_month, reset_of, saved_record, write_drop, write_month)

TODAY = datetime.date(2026, 6, 2)
# 42 records end 64 bytes short of a page: the next record fits only in part.
PLAYERS = 42
WRITE_ERROR = "(LOCAL) Error writing BUSER.DAT"


class DiskTest(unittest.TestCase):
    def setUp(self):
        if faketime_lib() is None:
            self.skipTest("libfaketime is not installed")
        self.fs = Tmpfs("256k")
        if not self.fs.ok:
            self.fs.close()
            self.skipTest("no tmpfs can be mounted here (%s): the full and read-only disk "
                          "cases need one" % self.fs.why)
        self.dir = self.fs.dir
        copy_door_files(self.dir)
        # The node's drop file lies outside the door directory, as a BBS keeps it.
        self.node = tempfile.mkdtemp(prefix="brixo-node-")
        self.doors = []

    def tearDown(self):
        for door in self.doors:
            door.close()
        self.fs.close()
        shutil.rmtree(self.node, ignore_errors=True)

    def players(self, month=6):
        with open(self.path("buser.dat"), "wb") as f:
            for i in range(1, PLAYERS + 1):
                f.write(encode_record("Player %02d" % i, plays=3, money=str(500 * i),
                                      best=str(600 * i), date=pack_date(5, 20, 2026)))
        write_month(self.dir, month)
        return self.files()

    def path(self, name):
        return os.path.join(self.dir, name)

    def files(self):
        out = {}
        for f in os.listdir(self.dir):
            if f != ".filler":
                with open(self.path(f), "rb") as fh:
                    out[f] = fh.read()
        return out

    def start(self, name):
        drop = os.path.join(self.node, "door.sys")
        write_drop(drop, name)
        door = RawDoor(self.dir, drop, env=day_env(TODAY, speed=1), console=True)
        self.doors.append(door)
        return door

    def quit_visit(self, door):
        quit_at_once(door)

    # -- a full disk -------------------------------------------------------------------
    def test_full_disk(self):
        with self.subTest("month change: the reset cannot be written"):
            before = self.players(month=5)
            self.fs.fill()
            door = self.start("Player 01")
            self.assertEqual(door.wait_exit(), 1)
            # May's standings, kept before any record is cleared, fail first.
            self.assertIn("(LOCAL) Error writing last month's standings", door.local_text())
            self.assertIn("brixo-2026-05.txt: No space left on device", door.stderr_text())
            self.assertEqual(door.out, b"", "the caller's line was touched")
            self.assertEqual(self.files(), before)
            # Room again: the next start does the reset.
            self.fs.free()
            door = self.start("Player 01")
            door.expect(TITLE)
            self.assertEqual(self.files()["buser.dat"], reset_of(before["buser.dat"]))
            self.assertEqual(read_month(self.dir), 6)
            self.assertIn(b"\nend 42\n", self.files()["brixo-2026-05.txt"])
            door.close()

        with self.subTest("a returning caller's save overwrites his record in place"):
            before = self.players()
            self.fs.fill()
            door = self.start("Player 07")
            self.quit_visit(door)
            door.expect(PRESS_SPACE)
            door.send(b" ")
            self.assertEqual(door.wait_exit(), 0)
            after = self.files()["buser.dat"]
            old = before["buser.dat"]
            self.assertEqual(after[:6 * RECORD] + after[7 * RECORD:],
                             old[:6 * RECORD] + old[7 * RECORD:])
            self.assertEqual(after[6 * RECORD:7 * RECORD], saved_record(old[6 * RECORD:7 * RECORD], TODAY))
            self.fs.free()

        with self.subTest("a new caller's record does not fit"):
            before = self.players()
            self.fs.fill()
            door = self.start("Newcomer")
            door.expect(CONTINUE)
            door.send(b"y")
            # The part that fitted is cut off again, and the visit ends there.
            self.assertEqual(door.wait_exit(), 1)
            self.assertIn("A CRITICAL ERROR HAS OCCURRED DURING FILE ACCESS", door.local_text())
            after = self.files()
            old = before["buser.dat"]
            self.assertEqual(after["buser.dat"], old)
            self.assertEqual(after["brixo.dat"], before["brixo.dat"])
            # With room again the caller gets a whole record where the part was.
            self.fs.free()
            door = self.start("Newcomer")
            door.expect(CONTINUE)
            door.send(b"y")
            door.expect(TITLE)
            data = self.files()["buser.dat"]
            self.assertEqual(len(data), len(old) + RECORD)
            self.assertEqual(data[len(old):len(old) + 40], b"Newcomer".ljust(40))
            door.close()

        with self.subTest("first start: the game data file cannot be written"):
            for f in ("buser.dat", "brixo.dat"):
                os.unlink(self.path(f))
            self.fs.fill()
            door = self.start("First Caller")
            self.assertEqual(door.wait_exit(), 1)
            self.assertIn("BRIXO.DAT not found, initializing.", door.local_text())
            self.assertNotIn("Data file initialized.", door.local_text())
            self.assertFalse(os.path.exists(self.path("buser.dat")))
            self.fs.free()
            door = self.start("First Caller")
            door.expect(CONTINUE)
            self.assertEqual(read_month(self.dir), 6)
            door.close()

        leftovers = [f for f in os.listdir(self.dir) if ".tmp" in f]
        self.assertEqual(leftovers, [])

    # -- a read-only directory ---------------------------------------------------------
    def read_only(self):
        self.fs.remount("ro")

    def test_read_only_directory(self):
        with self.subTest("first start: nothing can be made"):
            self.read_only()
            door = self.start("First Caller")
            self.assertEqual(door.wait_exit(), 1)
            text = door.local_text()
            self.assertIn("UNABLE TO CREATE BRIXO.DAT", text)
            self.assertIn("Going down.", text)
            self.assertEqual(door.out, b"")
            self.assertEqual(sorted(self.files()),
                             ["brixoin.ans", "brixoin.asc", "brplayer.doc"])
            self.fs.remount("rw")

        with self.subTest("a returning caller's save cannot open the file"):
            before = self.players()
            self.read_only()
            door = self.start("Player 07")
            self.quit_visit(door)
            self.assertEqual(door.wait_exit(), 1)
            self.assertIn("UNABLE TO OPEN BUSER.DAT FOR ACCESS!!!", door.local_text())
            self.assertEqual(self.files(), before)
            self.fs.remount("rw")

        with self.subTest("a new caller cannot be added"):
            before = self.players()
            self.read_only()
            door = self.start("Newcomer")
            door.expect(CONTINUE)
            door.send(b"y")
            self.assertEqual(door.wait_exit(), 1)
            self.assertIn("A CRITICAL ERROR HAS OCCURRED DURING FILE ACCESS", door.local_text())
            self.assertEqual(self.files(), before)
            self.fs.remount("rw")

        with self.subTest("month change: the reset waits for a writable directory"):
            before = self.players(month=5)
            self.read_only()
            door = self.start("Player 07")
            door.expect(TITLE, CONTINUE)
            door.close()
            self.assertEqual(self.files(), before)
            self.fs.remount("rw")
            door = self.start("Player 07")
            door.expect(TITLE)
            self.assertEqual(self.files()["buser.dat"], reset_of(before["buser.dat"]))
            self.assertEqual(read_month(self.dir), 6)
            door.close()


if __name__ == "__main__":
    unittest.main()
