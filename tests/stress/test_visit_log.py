"""The visit log of the built program: sixteen nodes appending to one log at
once, a log that cannot be written, and the line on standard error that names
the file when a start-up or file error ends the program."""
# ctest: PROCESSORS 2

import datetime
import fcntl
import os
import random
import re
import select
import shutil
import stat
import tempfile
import threading
import time
import unittest
from decimal import Decimal

from stresslib import (CONTINUE, FULL, QUIT_ASK, RawDoor, Tmpfs, Visit, copy_door_files,
                       day_env, door_dir, encode_record, faketime_lib, pack_date, read_records,
                       run_script, write_drop, write_month)

DAY = datetime.date(2026, 6, 15)
WHEN = re.compile(r"^2026-06-15T\d\d:\d\d:\d\d[+-]\d\d:\d\d$")
OUTCOME = {"full": "finished", "quit": "quit", "hangup_menu": "hangup", "hangup_hand": "hangup",
           "decline": "declined", "refused": "refused"}
NODES = 16
F_GETPIPE_SZ = getattr(fcntl, "F_GETPIPE_SZ", 1032)


def log_lines(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data.endswith(b"\n") or not data, data[-200:]
    return [line.split(b"\t") for line in data.split(b"\n")[:-1]]


def play(workdir, drop, visit, kind, seed, env, gate=None):
    """One visit of `kind` (run_script's kinds, or "refused" for a caller who
    played today); fills visit.rc, or visit.error."""
    write_drop(drop, visit.name)
    door = RawDoor(workdir, drop, env=env, gate=gate)
    try:
        run_script(door, visit, "quit" if kind == "refused" else kind, random.Random(seed))
        visit.rc = door.wait_exit(timeout=60)
        visit.stderr = door.stderr_text()
    except Exception as e:  # reported by the test thread
        visit.error = "%s (%s, %s): %s\nstderr: %s" % (type(e).__name__, visit.name, kind, e,
                                                       door.stderr_text()[-1500:])
    finally:
        door.close()


class LogTestCase(unittest.TestCase):
    def setUp(self):
        if faketime_lib() is None:
            self.skipTest("libfaketime is not installed")
        self.dir = door_dir()
        self.scratch = tempfile.mkdtemp(prefix="brixo-log-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)
        shutil.rmtree(self.scratch, ignore_errors=True)

    def env(self, log):
        env = day_env(DAY)
        if log is not None:
            env["BRIXO_LOG"] = log
        return env


class ManyNodesLogTest(LogTestCase):
    """Sixteen nodes released at one moment; every visit must leave one whole
    line of seven fields that says what the caller met."""

    def test_every_visit_is_one_whole_line(self):
        seed = int(os.environ.get("BRIXO_STRESS_SEED", time.time_ns() % 100000))
        print("\nseed %d (BRIXO_STRESS_SEED repeats it)" % seed)
        rng = random.Random(seed)
        log = os.path.join(self.scratch, "visits.log")
        kinds = (["full"] * 5 + ["quit"] * 3 + ["hangup_menu", "hangup_hand"] * 2 +
                 ["decline"] * 2 + ["refused"] * 2)
        waves = 4 if FULL else 1
        # Callers who played today already, for the refusals.
        with open(os.path.join(self.dir, "buser.dat"), "wb") as f:
            for w in range(waves):
                for i in range(2):
                    f.write(encode_record("Played %d-%d" % (w, i),
                                          date=pack_date(DAY.month, DAY.day, DAY.year)))
        write_month(self.dir, DAY.month)
        planned = []
        for w in range(waves):
            rng.shuffle(kinds)
            gate_r, gate_w = os.pipe()
            threads, refusals = [], 0
            for node, kind in enumerate(kinds, 1):
                if kind == "refused":
                    name = "Played %d-%d" % (w, refusals)
                    refusals += 1
                else:
                    name = "Caller %d-%02d" % (w, node)
                visit = Visit(name, DAY)
                drop = os.path.join(self.scratch, "node%02d" % node, "door.sys")
                os.makedirs(os.path.dirname(drop), exist_ok=True)
                t = threading.Thread(target=play, daemon=True,
                                     args=(self.dir, drop, visit, kind, rng.random(),
                                           self.env(log), gate_r))
                t.start()
                threads.append(t)
                planned.append((visit, kind, drop))
            os.write(gate_w, b"\n" * len(kinds))
            os.close(gate_w)
            for t in threads:
                t.join(timeout=180)
                self.assertFalse(t.is_alive(), "a visit hangs")
            os.close(gate_r)

        lines = log_lines(log)
        self.assertEqual(len(lines), len(planned), "one line per visit")
        by_caller = {}
        for fields in lines:
            self.assertEqual(len(fields), 7, fields)
            self.assertRegex(fields[0].decode(), WHEN)
            by_caller.setdefault(fields[2].decode("cp437"), []).append(fields)
        for visit, kind, drop in planned:
            self.assertIsNone(visit.error, visit.error)
            self.assertEqual(visit.rc, 0, "%s (%s)" % (visit.name, kind))
            got = by_caller.get(visit.name, [])
            self.assertEqual(len(got), 1, "the lines of %s: %r" % (visit.name, got))
            _, path, _, outcome, money_in, money_out, rounds = [f.decode() for f in got[0]]
            self.assertEqual(path, drop)
            self.assertEqual(outcome, OUTCOME[kind], visit.name)
            self.assertEqual(int(rounds), visit.bets, visit.name)
            if not visit.admitted:
                self.assertEqual((money_in, money_out), ("", ""), visit.name)
                continue
            # The board shows whole dollars; the log holds the game's amounts.
            self.assertEqual(int(Decimal(money_in)), int(visit.start_money), visit.name)
            saved = visit.start_money if visit.final == "prompt" else visit.money
            self.assertEqual(int(Decimal(money_out)), int(saved), visit.name)


class UnwritableLogTest(LogTestCase):
    """A log that cannot be written: the visit ends as it would without one,
    as soon, with the same record and nothing more on standard error."""

    def test_the_visit_is_unchanged(self):
        fifo = os.path.join(self.scratch, "nobody-reads")
        os.mkfifo(fifo)
        full_fifo = os.path.join(self.scratch, "nobody-reads-more")
        os.mkfifo(full_fifo)
        reader = os.open(full_fifo, os.O_RDONLY | os.O_NONBLOCK)
        filler = os.open(full_fifo, os.O_WRONLY | os.O_NONBLOCK)
        try:
            while os.write(filler, b"x" * 4096):
                pass
        except BlockingIOError:
            pass
        logs = {"no log": None, "empty": "", "missing directory":
                os.path.join(self.scratch, "no", "such", "visits.log"),
                "FIFO without reader": fifo, "full FIFO": full_fifo,
                "directory": self.scratch, "full disk": "/dev/full"}
        if os.geteuid() != 0:
            read_only = os.path.join(self.scratch, "read-only.log")
            open(read_only, "w").close()
            os.chmod(read_only, stat.S_IRUSR)
            logs["read-only file"] = read_only
        runs = {}
        threads = []
        try:
            for case, log in logs.items():
                workdir = os.path.join(self.scratch, "door-" + case.replace(" ", "-"))
                os.mkdir(workdir)
                copy_door_files(workdir)
                visit = Visit("Same Caller", DAY)
                visit.stderr = None
                runs[case] = (workdir, visit)
                t = threading.Thread(target=self.timed, daemon=True,
                                     args=(workdir, visit, self.env(log)))
                t.start()
                threads.append(t)
            for t in threads:
                t.join(timeout=120)
                self.assertFalse(t.is_alive(), "a visit hangs")
        finally:
            os.close(filler)
            os.close(reader)
        ref_dir, ref = runs["no log"]
        self.assertIsNone(ref.error, ref.error)
        want = [{k: r[k] for k in ("name", "plays", "money", "best", "date")}
                for r in read_records(ref_dir)]
        for case, (workdir, visit) in runs.items():
            with self.subTest(case):
                self.assertIsNone(visit.error, visit.error)
                self.assertEqual(visit.rc, 0)
                self.assertEqual(visit.stderr, ref.stderr)
                got = [{k: r[k] for k in ("name", "plays", "money", "best", "date")}
                       for r in read_records(workdir)]
                self.assertEqual(got, want)
                # The pauses of a quit take about 7 s at ten times the speed;
                # a log that held the visit would show here.
                self.assertLess(visit.seconds, ref.seconds + 3.0)

    def timed(self, workdir, visit, env):
        started = time.monotonic()
        play(workdir, os.path.join(workdir, "door.sys"), visit, "quit", 1, env)
        visit.seconds = time.monotonic() - started


class FifoLogTest(LogTestCase):
    """A FIFO as the log, read by a logger that falls behind: a line goes in
    whole or not at all, even one whose error names a path of 4000 bytes."""

    def test_a_line_never_goes_torn_into_a_fifo(self):
        deep = os.path.join(self.scratch, *["d" * 200] * 20)
        os.makedirs(deep)
        open(os.path.join(deep, "buser.dat"), "wb").close()
        os.symlink(os.path.join(deep, "buser.dat"), os.path.join(self.dir, "buser.dat"))
        drop = os.path.join(self.scratch, "door.sys")
        write_drop(drop, "Jane Caller")
        fifo = os.path.join(self.scratch, "visits.fifo")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        filler = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        try:
            # Room for less than a page: a long line would go in part.
            room = 600
            fill = b"x" * (fcntl.fcntl(filler, F_GETPIPE_SZ) - room - 1) + b"\n"
            self.assertEqual(os.write(filler, fill), len(fill))
            got = []
            for _ in range(2):
                door = RawDoor(self.dir, drop, env=self.env(fifo))
                try:
                    self.assertEqual(door.wait_exit(timeout=30), 1)
                    self.assertIn("is too long a path", door.stderr_text())
                finally:
                    door.close()
                data = b""
                while True:
                    try:
                        chunk = os.read(reader, 1 << 16)
                    except BlockingIOError:
                        break
                    if not chunk:
                        break
                    data += chunk
                got.append(data)
        finally:
            os.close(filler)
            os.close(reader)
        # The first found no room for its whole line and left none of it; the
        # second, with the FIFO drained, one line of at most PIPE_BUF bytes.
        self.assertEqual(got[0], fill)
        self.assertTrue(got[1].endswith(b"\n"), got[1][-100:])
        lines = got[1].split(b"\n")[:-1]
        self.assertEqual(len(lines), 1)
        self.assertLessEqual(len(got[1]), select.PIPE_BUF)
        fields = lines[0].split(b"\t")
        self.assertEqual(len(fields), 7)
        self.assertTrue(fields[3].startswith(b"error: " + deep.encode()[:1000]), fields[3][:200])


class ErrorOnStderrTest(LogTestCase):
    """A start-up or file error that ends the program names the program and
    the file on standard error, once, even when the screen was cleared; the
    log tells the same reason."""

    def run_door(self, drop, console, script=None, line=None):
        log = os.path.join(self.scratch, "visits.log")
        env = self.env(log)
        if line:
            env["BRIXO_LINE"] = line
        door = RawDoor(self.dir, drop, env=env, console=console)
        try:
            if script:
                script(door)
            rc = door.wait_exit(timeout=60)
            return rc, door.stderr_text(), door.local_text(), log_lines(log)
        finally:
            door.close()

    def check(self, rc, err, lines, reason, local=None, local_text=""):
        self.assertEqual(rc, 1)
        self.assertEqual(err.count("brixo: %s\n" % reason), 1, err)
        self.assertEqual(len(lines), 1)
        self.assertEqual(lines[0][3].decode(), "error: " + reason)
        if local:
            self.assertIn(local, local_text)

    def test_missing_drop_file(self):
        drop = os.path.join(self.scratch, "node1", "door.sys")
        rc, err, local, lines = self.run_door(drop, True)
        self.check(rc, err, lines, drop + ": No such file or directory")
        self.assertEqual(lines[0][2], b"")
        # No screen was shown yet: the sysop reads the usage text here too, once.
        self.assertEqual(err.count("Unable to locate drop file."), 1, err)

    def test_line_that_cannot_be_opened(self):
        drop = os.path.join(self.scratch, "door.sys")
        write_drop(drop, "Jane Caller")
        device = os.path.join(self.scratch, "ttyS9")
        # The local texts go to the program's own terminal here, not to
        # standard error.
        rc, err, _, lines = self.run_door(drop, False, line=device)
        self.check(rc, err, lines, device + ": No such file or directory")

    def test_player_file_that_cannot_be_made(self):
        os.mkdir(os.path.join(self.dir, "buser.dat"))
        drop = os.path.join(self.scratch, "door.sys")
        write_drop(drop, "Jane Caller")
        rc, err, local, lines = self.run_door(drop, False)
        self.check(rc, err, lines, "buser.dat is a directory, not a regular file",
                   "UNABLE TO CREATE BUSER.DAT", local)

    def test_save_that_cannot_open_the_player_file(self):
        drop = os.path.join(self.scratch, "door.sys")
        write_drop(drop, "Jane Caller")

        def quit_without_player_file(door):
            door.expect(CONTINUE)
            door.send(b"y")
            door.expect(re.compile(rb"Enter your choice: "))
            door.send(b"q")
            door.expect(QUIT_ASK)
            os.remove(os.path.join(self.dir, "buser.dat"))
            door.send(b"y")

        rc, err, local, lines = self.run_door(drop, True, quit_without_player_file)
        self.check(rc, err, lines, "BUSER.DAT: No such file or directory")
        self.assertEqual(lines[0][2].decode(), "Jane Caller")

    def test_critical_error_on_a_cleared_screen(self):
        drop = os.path.join(self.scratch, "door.sys")
        write_drop(drop, "Jane Caller")

        def remove_at_continue(door):
            door.expect(CONTINUE)
            os.remove(os.path.join(self.dir, "buser.dat"))
            door.send(b"y")

        for console in (True, False):
            with self.subTest(console=console):
                open(os.path.join(self.dir, "buser.dat"), "wb").close()
                rc, err, _, lines = self.run_door(drop, console, remove_at_continue)
                self.check(rc, err, lines, "BUSER.DAT: No such file or directory")
                # The local screen was cleared: this line is all the sysop has.
                self.assertEqual(err, "brixo: BUSER.DAT: No such file or directory\n")
                os.remove(os.path.join(self.scratch, "visits.log"))

    def test_full_disk_at_the_month_change(self):
        disk = Tmpfs("256k")
        door = self.dir
        try:
            if not disk.ok:
                self.skipTest("no tmpfs can be mounted here (%s)" % disk.why)
            copy_door_files(disk.dir)
            with open(os.path.join(disk.dir, "buser.dat"), "wb") as f:
                for i in range(40):
                    f.write(encode_record("Player %02d" % i, date=pack_date(5, 20, 2026)))
            write_month(disk.dir, 5)
            disk.fill()
            self.dir = disk.dir
            drop = os.path.join(self.scratch, "door.sys")
            write_drop(drop, "Jane Caller")
            rc, err, local, lines = self.run_door(drop, True)
            # May's standings, kept before any record is cleared, fail first.
            self.check(rc, err, lines, "brixo-2026-05.txt: No space left on device",
                       "(LOCAL) Error writing last month's standings", local)
        finally:
            disk.close()
            self.dir = door


if __name__ == "__main__":
    unittest.main()
