"""The door killed (SIGKILL) at random moments of its work on a large player
file: the start-up checks with a monthly reset, the search of admission, the
append of a new caller and the save. After every kill the file holds each
record whole, old or new, and the next visit starts normally."""

import collections
import datetime
import fcntl
import os
import random
import shutil
import struct
import threading
import time
import unittest

from stresslib import (quit_at_once, CONTINUE, CR, FULL, MENU, QUIT_ASK, RECORD, TITLE, RawDoor,
                       big_player_file, day_env, door_dir, encode_record, faketime_lib, pack_date,
                       read_month, reset_of, saved_record, write_drop, write_month)

PLAYERS = 50000
TODAY = datetime.date(2026, 6, 2)
TODAY_PACKED = pack_date(TODAY.month, TODAY.day, TODAY.year)
LAST = "Player %05d" % PLAYERS  # searched for longest
SHIPPED = ("brixoin.ans", "brixoin.asc", "brplayer.doc", "door.sys")
TRIALS = {"startup": 40, "many": 16, "save": 16, "append": 16, "fresh": 16} if FULL else \
         {"startup": 12, "many": 4, "save": 4, "append": 4, "fresh": 4}
NODES = 6
F_OFD_SETLK = 37  # Linux; the lock every node of the door takes


def records(data):
    return [data[i:i + RECORD] for i in range(0, len(data), RECORD)]


class Window:
    """Kill delays: random over the whole span, or, more often, between the
    latest kill that came too early and the earliest that came too late, so
    that many kills land inside the short stretch that writes."""

    def __init__(self, span, rng):
        self.span, self.rng = span, rng
        self.early, self.late = 0.0, span

    def draw(self):
        if self.rng.random() < 0.8 and self.late > self.early:
            return self.rng.uniform(self.early, self.late)
        return self.rng.uniform(0.0, self.span)

    def saw(self, delay, phase):
        if phase == "before":
            self.early = max(self.early, delay)
        elif phase == "after":
            self.late = min(self.late, delay)


class CrashTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if faketime_lib() is None:
            raise unittest.SkipTest("libfaketime is not installed")
        seed = int(os.environ.get("BRIXO_STRESS_SEED", time.time_ns() % 100000))
        print("\nseed %d (BRIXO_STRESS_SEED repeats it)" % seed)
        cls.seed = seed
        cls.src = door_dir()
        big_player_file(os.path.join(cls.src, "buser.dat"), PLAYERS, random.Random(seed),
                        pack_date(5, 20, 2026))
        with open(os.path.join(cls.src, "buser.dat"), "rb") as f:
            cls.old = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.src, ignore_errors=True)

    def setUp(self):
        self.dirs = []
        self.phases = collections.Counter()
        self.leftovers = 0
        self.lock = threading.Lock()

    def tearDown(self):
        for d in self.dirs:
            shutil.rmtree(d, ignore_errors=True)

    # -- helpers ----------------------------------------------------------------------
    def workdir(self):
        d = door_dir()
        self.dirs.append(d)
        return d

    def restore(self, d, month, player_file=True):
        for f in os.listdir(d):
            if f not in SHIPPED and not f.startswith("node"):
                os.unlink(os.path.join(d, f))
        if player_file:
            shutil.copy(os.path.join(self.src, "buser.dat"), d)
        if month is not None:
            write_month(d, month)

    def start(self, d, name):
        write_drop(os.path.join(d, "door.sys"), name)
        return RawDoor(d, "door.sys", env=day_env(TODAY, speed=1))

    def read(self, d):
        with open(os.path.join(d, "buser.dat"), "rb") as f:
            return f.read()

    def temp_files(self, d):
        return [f for f in os.listdir(d) if f not in SHIPPED and not f.startswith("node") and
                f.lower() not in ("buser.dat", "brixo.dat")]

    def starts_normally(self, d, name=LAST):
        """The next visit gets to the title screen; returns the player file as
        it was then."""
        door = self.start(d, name)
        try:
            door.expect(TITLE, timeout=30)
            return self.read(d)
        finally:
            door.close()

    def time_until(self, d, name, done):
        """How long a start takes until done() holds (polled each millisecond)."""
        door = self.start(d, name)
        t0 = time.monotonic()
        try:
            while not done():
                self.assertIsNone(door.proc.poll(), "the program ended early")
                self.assertLess(time.monotonic() - t0, 30)
                time.sleep(0.001)
            return time.monotonic() - t0
        finally:
            door.close()

    def note(self, kind, phase, d):
        temps = self.temp_files(d)
        with self.lock:
            self.phases[(kind, phase)] += 1
            self.leftovers += len(temps)

    def report(self):
        print("kills by what they hit: %s; temporary files left behind: %d" %
              (dict(sorted(self.phases.items())), self.leftovers))

    def assert_whole_records(self, data, old, new_at=None, new=None):
        self.assertEqual(len(data) % RECORD, 0, "a partial record")
        got, before = records(data), records(old)
        self.assertGreaterEqual(len(got), len(before), "a player was lost")
        for i, rec in enumerate(got):
            if i < len(before) and rec == before[i]:
                continue
            self.assertEqual(i, new_at, "record %d changed" % (i + 1))
            self.assertEqual(rec, new, "record %d is neither old nor new" % (i + 1))

    # -- the trials ------------------------------------------------------------------
    def test_kills_at_any_moment(self):
        rng = random.Random(self.seed)
        jobs = [self.kill_during_month_start, self.kill_one_of_many_at_month_start,
                self.kill_during_save, self.kill_during_append, self.kill_during_first_start]
        errors = []

        def run(job, seed):
            try:
                job(random.Random(seed))
            except Exception as e:  # reported below, on the test's own thread
                errors.append("%s: %s: %s" % (job.__name__, type(e).__name__, e))

        threads = [threading.Thread(target=run, args=(job, rng.random())) for job in jobs]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.report()
        self.assertEqual(errors, [])

    def kill_during_month_start(self, rng):
        """Start-up in a new month: checks, reset, admission's search."""
        d = self.workdir()
        new = reset_of(self.old)
        self.restore(d, 5)
        window = Window(self.time_until(d, LAST, lambda: read_month(d) == 6) * 1.5, rng)
        for _ in range(TRIALS["startup"]):
            self.restore(d, 5)
            door = self.start(d, LAST)
            delay = window.draw()
            time.sleep(delay)
            door.close()
            data = self.read(d)
            self.assertTrue(data == self.old or data == new,
                            "after a kill at %.3f s the file is neither old nor reset" % delay)
            month = read_month(d)
            phase = ("after" if month == 6 else "renamed" if data == new else
                     "writing" if self.temp_files(d) else "before")
            self.assertTrue(month in (5, 6) and (month == 5 or data == new), (month, phase))
            window.saw(delay, phase)
            self.note("startup", phase, d)
            self.assertEqual(self.starts_normally(d), new, "the next start did not reset")
            self.assertEqual(read_month(d), 6)

    def kill_one_of_many_at_month_start(self, rng):
        """Several nodes start at once in a new month and one of them is killed:
        the others wait for the lock and the file is reset all the same."""
        d = self.workdir()
        new = reset_of(self.old)
        self.restore(d, 5)
        window = Window(self.time_until(d, LAST, lambda: read_month(d) == 6) * 1.5, rng)
        nodes = []
        for n in range(NODES):
            os.makedirs(os.path.join(d, "node%d" % n), exist_ok=True)
            write_drop(os.path.join(d, "node%d" % n, "door.sys"), "Player %05d" % (PLAYERS - n))
            nodes.append(os.path.join("node%d" % n, "door.sys"))
        for _ in range(TRIALS["many"]):
            self.restore(d, 5)
            doors = [RawDoor(d, drop, env=day_env(TODAY, speed=1)) for drop in nodes]
            try:
                victim = rng.choice(doors)
                time.sleep(window.draw())
                victim.kill()
                for door in doors:
                    if door is not victim:
                        door.expect(TITLE, timeout=30)
                self.assertEqual(self.read(d), new)
                self.assertEqual(read_month(d), 6)
            finally:
                for door in doors:
                    door.close()
            self.note("many", "done", d)

    def kill_during_save(self, rng):
        """A returning caller quits; the kill falls around his save."""
        d = self.workdir()
        old = records(self.old)
        new = saved_record(old[-1], TODAY)
        window = Window(1.5, rng)
        for _ in range(TRIALS["save"]):
            self.restore(d, 6)
            door = self.start(d, LAST)
            try:
                quit_at_once(door)
                delay = window.draw()
                time.sleep(delay)
            finally:
                door.close()
            data = self.read(d)
            self.assert_whole_records(data, self.old, new_at=len(old) - 1, new=new)
            phase = "after" if data != self.old else "before"
            window.saw(delay, phase)
            self.note("save", phase, d)
            self.assertEqual(self.starts_normally(d, "Player 00002"), data)

    def kill_during_append(self, rng):
        """A new caller agrees to play; the kill falls around his new record."""
        d = self.workdir()
        new = encode_record("Newcomer", plays=0, money="1000", best="1000", date=TODAY_PACKED)
        window = Window(1.5, rng)
        for _ in range(TRIALS["append"]):
            self.restore(d, 6)
            door = self.start(d, "Newcomer")
            try:
                door.expect(CONTINUE)
                door.send(b"y")
                delay = window.draw()
                time.sleep(delay)
            finally:
                door.close()
            data = self.read(d)
            self.assert_whole_records(data, self.old, new_at=PLAYERS, new=new)
            phase = "after" if len(data) > len(self.old) else "before"
            window.saw(delay, phase)
            self.note("append", phase, d)
            self.assertEqual(self.starts_normally(d, "Player 00002"), data)

    def kill_during_first_start(self, rng):
        """The first start in a new door directory makes both data files."""
        d = self.workdir()
        self.restore(d, None, player_file=False)
        made = os.path.join(d, "buser.dat")
        window = Window(self.time_until(d, "First Caller", lambda: os.path.exists(made)) * 1.5, rng)
        for _ in range(TRIALS["fresh"]):
            self.restore(d, None, player_file=False)
            door = self.start(d, "First Caller")
            delay = window.draw()
            time.sleep(delay)
            door.close()
            game_data = os.path.join(d, "brixo.dat")
            size = os.path.getsize(game_data) if os.path.exists(game_data) else None
            self.assertIn(size, (None, 0, 2))
            if size == 2:
                self.assertEqual(read_month(d), 6)
            if os.path.exists(os.path.join(d, "buser.dat")):
                self.assertEqual(self.read(d), b"")
            phase = "after" if os.path.exists(os.path.join(d, "buser.dat")) else \
                    "before" if size is None else "between"
            window.saw(delay, phase)
            self.note("fresh", phase, d)
            door = self.start(d, "First Caller")
            try:
                door.expect(CONTINUE, timeout=30)
            finally:
                door.close()
            self.assertEqual(read_month(d), 6)
            self.assertEqual(self.read(d), b"")


class StuckNodeTest(unittest.TestCase):
    """A node that holds the game data file's lock for long (stopped by the
    sysop, or slow storage in its reset): a start waits for it, says so on the
    local screen, and goes on once the holder is gone."""

    def test_a_start_waits_for_a_node_that_holds_the_lock(self):
        if faketime_lib() is None:
            self.skipTest("libfaketime is not installed")
        d = door_dir()
        self.addCleanup(shutil.rmtree, d, True)
        with open(os.path.join(d, "buser.dat"), "wb") as f:
            f.write(encode_record("Rich Caller", plays=9, money="90000", best="90000",
                                  date=pack_date(5, 20, 2026)))
        write_month(d, 5)
        write_drop(os.path.join(d, "door.sys"), "Rich Caller")
        holder = os.open(os.path.join(d, "brixo.dat"), os.O_RDWR)
        fcntl.fcntl(holder, F_OFD_SETLK, struct.pack("hhqqi", fcntl.F_WRLCK, 0, 0, 0, 0))
        door = RawDoor(d, "door.sys", env=day_env(TODAY, speed=1), console=True)
        try:
            deadline = time.monotonic() + 15
            while "Waiting for another node" not in door.local_text():
                self.assertLess(time.monotonic(), deadline, "no local line about the wait")
                door.pump(0.1)
            door.pump(3)
            self.assertIsNone(door.proc.poll(), "the start gave up on a live holder")
            self.assertNotIn(b"Press ENTER", door.out)
            os.close(holder)  # the holder ends; the kernel drops its lock
            holder = None
            door.expect(TITLE, timeout=30)
        finally:
            door.close()
            if holder is not None:
                os.close(holder)
        with open(os.path.join(d, "buser.dat"), "rb") as f:
            self.assertEqual(f.read()[44:69], b"0".ljust(25), "the month's reset never came")
        self.assertEqual(read_month(d), 6)


if __name__ == "__main__":
    unittest.main()
