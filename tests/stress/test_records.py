"""The caller's record on real storage, as the sysop meets it: writes and
flushes of the player file that fail or are killed (strace fault injection),
the same caller on two nodes at once, a sparse 2 GB player file under a
memory limit, and a signal in the middle of a long search."""

import datetime
import fcntl
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import termios
import time
import unittest

from stresslib import (CONTINUE, CR, LEADERS, MENU, PRESS_SPACE, QUIT_ASK, RECORD,
                       REFUSED, TITLE, RawDoor, day_env, door_dir, encode_record, faketime_lib,
                       pack_date, read_records, sanitized, saved_record, why_no_strace,
                       write_drop, write_month)

TODAY = datetime.date(2026, 6, 2)
YESTERDAY = pack_date(6, 1, 2026)
CRITICAL = "A CRITICAL ERROR HAS OCCURRED DURING FILE ACCESS"
WRITE_ERROR = "(LOCAL) Error writing BUSER.DAT"
COMPLETED = "(Local) BRIXO completed."
IN_USE = re.compile(re.escape(b"You are already playing BRIXO on another node!"))
PLAYERS = 5
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SYSOP = os.environ.get("BRIXO_SYSOP_BINARY", os.path.join(ROOT, "build", "brixo-sysop"))
F_OFD_GETLK, F_GETPIPE_SZ = 36, 1032  # Linux


class RecordTest(unittest.TestCase):
    def setUp(self):
        if faketime_lib() is None:
            self.skipTest("libfaketime is not installed")
        self.dir = door_dir()
        self.nodes = []
        self.doors = []
        write_month(self.dir, TODAY.month)

    def tearDown(self):
        for door in self.doors:
            door.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    # -- helpers ----------------------------------------------------------------------
    def path(self, name):
        return os.path.join(self.dir, name)

    def players(self):
        with open(self.path("buser.dat"), "wb") as f:
            for i in range(1, PLAYERS + 1):
                f.write(encode_record("Player %02d" % i, plays=3, money=str(1500 * i),
                                      best=str(1600 * i), date=YESTERDAY))
        return self.player_file()

    def player_file(self):
        with open(self.path("buser.dat"), "rb") as f:
            return f.read()

    def start(self, name, wrap=(), speed=10):
        node = os.path.join(self.dir, "node%d" % len(self.nodes))
        os.makedirs(node, exist_ok=True)
        self.nodes.append(node)
        drop = os.path.join(node, "door.sys")
        write_drop(drop, name)
        door = RawDoor(self.dir, drop, env=day_env(TODAY, speed), console=True, prefix=wrap)
        self.doors.append(door)
        return door

    def inject(self, fault):
        """strace injecting `fault` into the calls on the player file only."""
        why = why_no_strace()
        if why:
            self.skipTest(why)
        return ["strace", "-qq", "-o", "/dev/null", "-P", os.path.realpath(self.path("buser.dat")),
                "-e", "trace=write,fsync", "-e", "inject=" + fault]

    def to_menu(self, door, new=False):
        if new:
            door.expect(CONTINUE)
            door.send(b"y")
        door.expect(TITLE)
        door.send(CR)
        door.expect(MENU)

    def quit(self, door):
        door.send(b"q")
        door.expect(QUIT_ASK)
        door.send(b"y")

    def goodbye(self, door):
        door.expect(PRESS_SPACE)
        door.send(b" ")
        self.assertEqual(door.wait_exit(), 0)

    def starts_normally(self, name, new):
        """The next visit of `name` reaches the title as a new or returning caller."""
        door = self.start(name)
        i, _ = door.expect(CONTINUE, TITLE, REFUSED)
        self.assertEqual(i, 0 if new else 1, "the next start of %s" % name)
        door.close()

    # -- a failed append ---------------------------------------------------------------
    def test_failed_append_ends_the_visit_and_leaves_nothing(self):
        for fault in ("write:error=ENOSPC", "fsync:error=EIO"):
            with self.subTest(fault):
                before = self.players()
                door = self.start("Newcomer", wrap=self.inject(fault))
                door.expect(CONTINUE)
                door.send(b"y")
                self.assertEqual(door.wait_exit(), 1)
                self.assertIn(CRITICAL, door.local_text())
                self.assertEqual(self.player_file(), before)
                # Once there is room another new caller gets the next record,
                # and nothing of the first lands on it later.
                other = self.start("Second Newcomer")
                self.to_menu(other, new=True)
                self.quit(other)
                self.goodbye(other)
                recs = read_records(self.dir)
                self.assertEqual([r["name"] for r in recs[PLAYERS:]], ["Second Newcomer"])
                self.assertEqual(recs[PLAYERS]["plays"], 1)
                self.starts_normally("Newcomer", new=True)

    # -- a failed or killed save -------------------------------------------------------
    def test_failed_save_tells_the_sysop_and_keeps_the_old_record(self):
        for fault in ("write:error=ENOSPC", "fsync:error=EIO"):
            with self.subTest(fault):
                before = self.players()
                door = self.start("Player 03", wrap=self.inject(fault))
                self.to_menu(door)
                self.quit(door)
                self.assertEqual(door.wait_exit(), 1)
                text = door.local_text()
                self.assertIn(WRITE_ERROR, text)
                self.assertNotIn(COMPLETED, text)
                self.assertNotIn(b"TOURNAMENT LEADERS", door.out)
                self.assertEqual(self.player_file(), before)
                self.starts_normally("Player 03", new=False)

    def test_killed_at_a_write_or_flush_keeps_every_record_whole(self):
        for call in ("write", "fsync"):
            for new in (True, False):
                with self.subTest(call=call, new=new):
                    before = self.players()
                    name = "Newcomer" if new else "Player 04"
                    door = self.start(name, wrap=self.inject(call + ":signal=SIGKILL"))
                    if new:
                        door.expect(CONTINUE)
                        door.send(b"y")
                    else:
                        self.to_menu(door)
                        self.quit(door)
                    door.wait_exit()
                    after = self.player_file()
                    self.assertEqual(len(after) % RECORD, 0)
                    if new:
                        # Killed before the append's write, or after it at the flush.
                        self.assertIn(after[len(before):],
                                      (b"", encode_record("Newcomer", plays=0, date=pack_date(
                                          TODAY.month, TODAY.day, TODAY.year))))
                        self.assertEqual(after[:len(before)], before)
                    else:
                        old = before[3 * RECORD:4 * RECORD]
                        self.assertIn(after[3 * RECORD:4 * RECORD],
                                      (old, saved_record(old, TODAY)))
                        self.assertEqual(after[:3 * RECORD] + after[4 * RECORD:],
                                         before[:3 * RECORD] + before[4 * RECORD:])
                    # The next start is normal: a record made today refuses him.
                    door = self.start(name)
                    i, _ = door.expect(CONTINUE, TITLE, REFUSED)
                    made_today = len(after) > len(before) or (
                        not new and after[3 * RECORD:4 * RECORD] != before[3 * RECORD:4 * RECORD])
                    self.assertEqual(i, 2 if made_today else (0 if new else 1))
                    door.close()

    # -- the same caller on two nodes ----------------------------------------------------
    def test_same_caller_on_two_nodes(self):
        before = self.players()
        first = self.start("Player 02")
        self.to_menu(first)
        second = self.start("Player 02")
        second.expect(IN_USE)
        self.assertEqual(second.wait_exit(), 0)
        self.assertEqual(self.player_file(), before, "the second node changed the file")
        self.quit(first)
        self.goodbye(first)
        saved = self.player_file()
        self.assertEqual(saved[RECORD:2 * RECORD], saved_record(before[RECORD:2 * RECORD], TODAY))
        third = self.start("Player 02")
        third.expect(REFUSED)
        self.assertEqual(third.wait_exit(), 0)

        # A node that dies leaves no mark: the kernel drops its lock.
        dead = self.start("Player 05")
        self.to_menu(dead)
        dead.kill()
        self.starts_normally("Player 05", new=False)

    # -- slow readers beside a save -------------------------------------------------------
    def test_slow_readers_never_hold_up_a_save(self):
        # brixo-sysop check on a slow disk (each read of the player file takes
        # 4 s: 80 s for the whole file), and list into a pager that reads
        # nothing: the save at the end of a visit lands while both are still
        # at it, after one block's read.
        why = why_no_strace()
        if why:
            self.skipTest(why)
        before = self.players()
        blocks = 20
        with open(self.path("buser.dat"), "r+b") as f:
            f.truncate(blocks * 4096 * RECORD)  # records of holes: whole, if faulty
        door = self.start("Player 02", speed=1)
        self.to_menu(door)
        slow = subprocess.Popen(
            ["strace", "-qq", "-o", "/dev/null", "-P", os.path.realpath(self.path("buser.dat")),
             "-e", "trace=read", "-e", "inject=read:delay_enter=4s", SYSOP, "check"],
            cwd=self.dir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        stalled = subprocess.Popen([SYSOP, "list"], cwd=self.dir, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, start_new_session=True)

        def stop():
            for p in (slow, stalled):
                if p.poll() is None:
                    os.killpg(p.pid, signal.SIGKILL)
                    p.wait()
            stalled.stdout.close()
        self.addCleanup(stop)
        pipe_size = fcntl.fcntl(stalled.stdout, F_GETPIPE_SZ)
        probe = os.open(self.path("buser.dat"), os.O_RDONLY)
        self.addCleanup(os.close, probe)

        def reading():
            held = fcntl.fcntl(probe, F_OFD_GETLK, struct.pack("hhqqi", fcntl.F_WRLCK, 0, 0, 0, 0))
            return struct.unpack("hhqqi", held)[0] != fcntl.F_UNLCK

        def pipe_full():
            queued = fcntl.ioctl(stalled.stdout, termios.FIONREAD, b"\0\0\0\0")
            return int.from_bytes(queued, sys.byteorder) >= pipe_size

        end = time.monotonic() + 60
        while not (reading() and pipe_full()) and time.monotonic() < end:
            door.pump(0.05)
        self.assertTrue(reading() and pipe_full(), "the readers never got under way")
        self.quit(door)
        door.expect(PRESS_SPACE, timeout=60)
        self.assertIsNone(slow.poll(), "the save waited for the whole scan")
        self.assertIsNone(stalled.poll())
        door.send(b" ")
        self.assertEqual(door.wait_exit(), 0, door.stderr_text())
        # A read that takes 4 s outlasts the save's patience: the record went
        # to the journal, and the next start applies it once the readers go.
        stop()
        nxt = self.start("Player 03")
        self.to_menu(nxt)
        nxt.close()
        self.assertFalse(os.path.exists(self.path("BUSER.JNL")))
        with open(self.path("buser.dat"), "rb") as f:
            f.seek(RECORD)
            self.assertEqual(f.read(RECORD), saved_record(before[RECORD:2 * RECORD], TODAY))

    # -- a sparse 2 GB player file under a memory limit ----------------------------------
    def test_sparse_two_gigabyte_file_under_a_memory_limit(self):
        if sanitized():
            self.skipTest("a sanitizer build cannot run under an address-space limit")
        count = (2 << 30) // RECORD
        with open(self.path("buser.dat"), "wb") as f:
            f.write(encode_record("Rich Early", money="900000", date=YESTERDAY))
            f.seek((count - 1) * RECORD)
            f.write(encode_record("Far Caller", money="2500", best="3000", date=YESTERDAY))
        # Far less than the file: only reading in fixed blocks gets through.
        door = self.start("Far Caller", wrap=["prlimit", "--as=%d" % (96 << 20), "--"])
        door.expect(TITLE, timeout=60)
        door.send(CR)
        door.expect(MENU)
        self.quit(door)
        door.expect(LEADERS, timeout=60)
        door.expect(re.compile(rb"Rich Early"))
        door.expect(PRESS_SPACE)
        door.send(b" ")
        self.assertEqual(door.wait_exit(), 0, door.stderr_text())
        self.assertEqual(os.path.getsize(self.path("buser.dat")), count * RECORD)
        with open(self.path("buser.dat"), "rb") as f:
            f.seek((count - 1) * RECORD)
            last = f.read(RECORD)
        self.assertEqual(last[0:40], b"Far Caller".ljust(40))
        self.assertEqual(int.from_bytes(last[42:44], "little"), 2)

    # -- a signal in a long search ------------------------------------------------------
    @staticmethod
    def reading(door, count, timeout=30):
        """Waits until the program has read `count` bytes (it is searching)."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                with open("/proc/%d/io" % door.proc.pid) as f:
                    io = dict(line.split(": ") for line in f.read().splitlines())
                if int(io["rchar"]) >= count:
                    return True
            except (OSError, KeyError, ValueError):
                pass
            door.pump(0.01)
        return False

    def test_signal_ends_a_long_search(self):
        # 20 GB of holes: a search of some seconds, long after the signal.
        with open(self.path("buser.dat"), "wb") as f:
            f.truncate(20 * (1 << 30) // RECORD * RECORD)
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                door = self.start("Nobody Yet")
                self.assertTrue(self.reading(door, 64 << 20), "the search never began")
                sent = time.monotonic()
                door.proc.send_signal(sig)
                self.assertEqual(door.wait_exit(timeout=10), 0)
                self.assertLess(time.monotonic() - sent, 3.0, "the search ran on")
                self.assertNotIn(b"Do you wish to continue?", door.out)
                door.close()
        self.assertEqual(os.path.getsize(self.path("buser.dat")), 20 * (1 << 30) // RECORD * RECORD)


if __name__ == "__main__":
    unittest.main()
