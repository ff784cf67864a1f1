"""How the built program waits, as real systems meet it: keys that arrive in
a burst, a wall clock that steps or changes for daylight saving, and the
signals a BBS or an operator may send."""

import concurrent.futures
import datetime
import os
import resource
import shutil
import signal
import termios
import time
import unittest

from harness import CR, Door, door_sys, faketime_lib, make_door_dir, read_records

MENU = "Round 1 (Payback is 1:1), Enter your choice:"


class WaitTest(unittest.TestCase):
    def setUp(self):
        self.dirs = []
        self.doors = []

    def tearDown(self):
        for d in self.doors:
            d.close()
        for d in self.dirs:
            shutil.rmtree(d, ignore_errors=True)

    def start(self, env=None, minutes="60", file_limit=None):
        workdir = make_door_dir()
        self.dirs.append(workdir)
        with open(os.path.join(workdir, "door.sys"), "wb") as f:
            f.write(door_sys(minutes=minutes))
        old = resource.getrlimit(resource.RLIMIT_FSIZE)
        if file_limit is not None:
            # The program inherits it, as from `ulimit -f`.
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, old[1]))
        try:
            door = Door(workdir, env=env)
        finally:
            resource.setrlimit(resource.RLIMIT_FSIZE, old)
        self.doors.append(door)
        return door

    def run_rows(self, rows, body):
        with concurrent.futures.ThreadPoolExecutor(len(rows)) as pool:
            futures = {row: pool.submit(body, row) for row in rows}
        for row, future in futures.items():
            with self.subTest(row=row):
                future.result()

    def still_at_menu(self, door, seconds):
        door.pump(seconds)
        self.assertIsNone(door.proc.poll(), door.caller.text())
        self.assertNotIn("expired", door.caller.text())
        self.assertNotIn("inactivity", door.console.text())
        # The prompt still answers at once.
        mark = len(door.caller.raw)
        door.type(b"r")
        door.wait_for(MENU, timeout=3)
        door.pump(1.0)
        self.assertIn(b"\x1b[2J", bytes(door.caller.raw[mark:]))


class TypeAheadTest(WaitTest):
    def test_flood_at_the_menu_then_redraw(self):
        door = self.start()
        door.admit_new_caller()
        door.pump(0.3)
        flood = b"x" * 65536 + b"R"
        fd = door.caller_master
        os.set_blocking(fd, False)
        sent = 0
        deadline = time.monotonic() + 20
        while sent < len(flood):
            self.assertLess(time.monotonic(), deadline, "the flood was not taken")
            try:
                sent += os.write(fd, flood[sent:sent + 4096])
            except BlockingIOError:
                pass
            door.pump(0.001)
        last = time.monotonic()
        os.set_blocking(fd, True)
        mark = len(door.caller.raw)
        # The R after the flood is taken and redraws. How soon (within 1 s) is
        # bench_wait's figure: a busy machine must not fail this test.
        while b"\x1b[2J" not in bytes(door.caller.raw[mark:]):
            self.assertLess(time.monotonic() - last, 15.0, "no redraw after the flood")
            door.pump(0.01)
        door.wait_for(MENU)

    def test_a_bet_typed_in_one_breath(self):
        door = self.start()
        door.admit_new_caller()
        door.type(b"b1" + b"3" + CR + CR, pause=0)
        door.wait_for("is a . . . ", timeout=6)


def faketime_env(faketime, **extra):
    env = {"LD_PRELOAD": faketime_lib(), "FAKETIME_DONT_FAKE_MONOTONIC": "1",
           "ASAN_OPTIONS": "verify_asan_link_order=0:detect_leaks=0"}
    if faketime is not None:
        env["FAKETIME"] = faketime
    env.update(extra)
    return env


@unittest.skipIf(faketime_lib() is None, "libfaketime is not installed")
class ClockTest(WaitTest):
    def test_wall_clock_steps_during_the_menu_prompt(self):
        # The menu's time-out is three minutes and the caller has 60: no
        # step of the wall clock may end the visit.
        def body(step):
            rc = os.path.join(self.make_dir(), "faketime.rc")
            start = datetime.datetime(2026, 6, 15, 12, 0, 0)
            with open(rc, "w") as f:
                f.write(start.strftime("@%Y-%m-%d %H:%M:%S\n"))
            door = self.start(faketime_env(None, FAKETIME_TIMESTAMP_FILE=rc,
                                           FAKETIME_NO_CACHE="1"))
            door.admit_new_caller()
            door.pump(1.5)
            # From now on the wall clock reads `step` seconds off.
            with open(rc, "w") as f:
                f.write((start + datetime.timedelta(seconds=step)).strftime(
                    "@%Y-%m-%d %H:%M:%S\n"))
            self.still_at_menu(door, 2.5)
        self.run_rows([-5, -60, 3600], body)

    def test_visit_across_a_daylight_saving_change(self):
        # Europe/Berlin: 02:00 CET becomes 03:00 CEST on 29 March 2026, 03:00
        # CEST becomes 02:00 CET on 25 October 2026. Entered five seconds
        # before the change, given in seconds since the epoch, which a local
        # time of the autumn's doubled hour could not say.
        def body(epoch):
            door = self.start(faketime_env("@%d" % epoch, TZ="Europe/Berlin", FAKETIME_FMT="%s"),
                              minutes="30")
            door.admit_new_caller()
            self.still_at_menu(door, 6)
        self.run_rows([1774745995, 1792889995], body)

    def make_dir(self):
        d = make_door_dir()
        self.dirs.append(d)
        return d



class SignalTest(WaitTest):
    def at_menu(self):
        door = self.start()
        door.admit_new_caller()
        door.pump(0.3)
        return door

    def probe(self, door):
        """A descriptor of the caller's terminal that outlives the program."""
        fd = os.dup(door.caller_master)
        self.addCleanup(os.close, fd)
        return fd

    def test_signals_that_would_end_the_program_end_the_visit_as_a_hang_up(self):
        def body(sig):
            door = self.at_menu()
            probe = self.probe(door)
            self.assertFalse(termios.tcgetattr(probe)[3] & termios.ICANON, "raw at the menu")
            door.proc.send_signal(sig)
            self.assertEqual(door.wait_exit(8), 0, sig)
            # The caller's terminal has its settings back.
            self.assertTrue(termios.tcgetattr(probe)[3] & termios.ICANON)
            rec = read_records(door.workdir)
            self.assertEqual((rec[0]["money"], rec[0]["plays"]), ("1000", 1), sig)
        self.run_rows([signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGQUIT,
                       signal.SIGINT, signal.SIGXCPU, signal.SIGVTALRM, signal.SIGRTMIN + 3],
                      body)

    def test_ignored_and_crash_signals(self):
        def body(row):
            sig, survives = row
            door = self.at_menu()
            probe = self.probe(door)
            door.proc.send_signal(sig)
            if survives:
                self.still_at_menu(door, 0.5)
                return
            end = time.monotonic() + 5
            while door.proc.poll() is None and time.monotonic() < end:
                door.pump(0.05)
            self.assertEqual(door.proc.returncode, -sig)
            self.assertTrue(termios.tcgetattr(probe)[3] & termios.ICANON)
        self.run_rows([(signal.SIGXFSZ, True), (signal.SIGPIPE, True),
                       (signal.SIGSEGV, False), (signal.SIGABRT, False)], body)

    def test_a_write_past_the_file_size_limit_is_a_full_disk(self):
        # The new caller's record does not fit, which the program takes as a
        # full disk instead of dying of SIGXFSZ: the part that fitted is cut
        # off again and the visit ends as a player file that cannot be written.
        door = self.start(file_limit=64)
        door.wait_for("Do you wish to continue? (Y/n)")
        door.type(b"y")
        self.assertEqual(door.wait_exit(), 1)
        self.assertEqual(os.path.getsize(os.path.join(door.workdir, "buser.dat")), 0)


if __name__ == "__main__":
    unittest.main()
