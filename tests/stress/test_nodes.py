"""Sixteen nodes of the BBS run the door at once against one door directory,
day after day and over a month change; afterwards the player file must hold
exactly what every visit saved."""
# ctest: PROCESSORS 2

import datetime
import itertools
import os
import random
import shutil
import threading
import time
import unittest

from stresslib import (FULL, Decimal, Ledger, RenameWatch, Visit, big_player_file,
                       check_player_file, faketime_lib, join_visits, nodes_door_dir, pack_date,
                       read_month, read_records, run_visit, stress_seed, why_no_strace,
                       write_month)

NODES = 16
STALL = 7  # seconds the reset's flush stalls: longer than the old 5 s lock wait
OLD_PLAYERS = 10000
KINDS = ["full", "quit", "hangup_menu", "hangup_hand", "decline"]


def stalled_flush(workdir, seconds):
    """strace holding up the flush of the reset's new player file (the one
    call made on the temporary file) for `seconds`: storage that stalls.
    strace itself runs on the real clock; only the program gets libfaketime."""
    return ["env", "-u", "LD_PRELOAD", "strace", "-f", "-qq", "-o", "/dev/null",
            "-P", os.path.join(os.path.realpath(workdir), "buser.dat.tmp"), "-e", "trace=fsync",
            "-e", "inject=fsync:delay_enter=%ds" % seconds, "-E", "LD_PRELOAD=" + faketime_lib(),
            "--"]


class ManyNodesTest(unittest.TestCase):
    def setUp(self):
        if faketime_lib() is None:
            self.skipTest("libfaketime is not installed")
        self.dir = nodes_door_dir(NODES)
        self.rng = random.Random(stress_seed())
        self.stall = why_no_strace() is None
        if not self.stall:
            print("strace cannot run here: the reset does not stall")
        self.ledger = Ledger()
        self.names = ("Caller %03d" % i for i in itertools.count(1))
        self.visits = 0
        # Callers of earlier months: a file large enough that the reset and
        # the searches take a while, and more returning callers to draw.
        big_player_file(os.path.join(self.dir, "buser.dat"), OLD_PLAYERS, self.rng,
                        pack_date(4, 28, 2026))
        write_month(self.dir, 5)
        for r in read_records(self.dir):
            self.ledger.recs[r["name"]] = {k: r[k] for k in
                                           ("name", "ansi", "plays", "money", "best", "date")}

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    # -- planning and running ------------------------------------------------------
    def plan(self, day, count, exclude=()):
        """`count` callers who have not played on `day`: returning ones and new."""
        today = pack_date(day.month, day.day, day.year)
        known = sorted(n for n, r in self.ledger.recs.items()
                       if r["date"] != today and n not in exclude)
        self.rng.shuffle(known)
        visits = []
        for _ in range(count):
            name = known.pop() if known and self.rng.random() > 0.3 else next(self.names)
            new = name not in self.ledger.recs
            kind = self.rng.choices(KINDS, weights=[45, 15, 20, 20, 10 if new else 0])[0]
            v = Visit(name, day)
            v.state = self.ledger.admission_state(name)
            visits.append((v, kind))
        return visits

    def start(self, plan, first_node, speed=10, hold=None, started=False, gate=None, prefix=()):
        threads = []
        for i, (v, kind) in enumerate(plan):
            v.started = threading.Event() if started else None
            t = threading.Thread(target=run_visit, daemon=True,
                                 args=(self.dir, first_node + i, v, kind, self.rng.random(),
                                       speed, hold, v.started, gate, prefix))
            t.start()
            threads.append(t)
        self.visits += len(plan)
        return threads

    def join(self, threads, plan):
        join_visits(self, threads, plan)
        for v, _ in plan:
            self.assertFalse(v.refused, "%s was refused on his first visit of the day" % v.name)
            self.assertEqual(v.new, v.name not in self.ledger.recs,
                             "%s came as a %s caller" % (v.name, "new" if v.new else "returning"))
            if v.admitted:
                self.assertEqual(v.start_money, str(int(Decimal(v.state[0]))),
                                 "%s began with the wrong money" % v.name)

    def settle(self, plan):
        for v, _ in plan:
            self.ledger.apply(v)

    def refusals(self, plan, day):
        """Callers who saved today are turned away, and the file keeps their record."""
        played = [v.name for v, _ in plan if v.admitted]
        again = [(Visit(n, day), "full") for n in self.rng.sample(played, min(2, len(played)))]
        self.join_refused(self.start(again, 1), again)

    def join_refused(self, threads, plan):
        for t in threads:
            t.join(timeout=120)
        for v, _ in plan:
            self.assertIsNone(v.error, v.error)
            self.assertTrue(v.refused, "%s played twice on one day" % v.name)
            self.assertEqual(v.rc, 0)

    def day_round(self, day):
        plan = self.plan(day, NODES)
        self.join(self.start(plan, 1), plan)
        self.settle(plan)
        self.refusals(plan, day)
        check_player_file(self, self.dir, self.ledger)

    def pair_round(self, day):
        """The same caller on two nodes at the same moment, once a new caller
        and once a returning one: one node plays him, the other turns him away
        (he is on another node, or has played today) and changes nothing."""
        twin = next(self.names)
        today = pack_date(day.month, day.day, day.year)
        plan = self.plan(day, NODES - 4)
        taken = {v.name for v, _ in plan}
        known = sorted(n for n, r in self.ledger.recs.items()
                       if r["date"] != today and n not in taken)
        pairs = []
        for name in (twin, self.rng.choice(known)):
            pair = [(Visit(name, day), "full"), (Visit(name, day), "full")]
            for v, _ in pair:
                v.state = self.ledger.admission_state(name)
            pairs.append(pair)
        threads = self.start(plan, 1)
        pair_threads = [self.start(pair, NODES - 3 + 2 * i) for i, pair in enumerate(pairs)]
        self.join(threads, plan)
        for t in sum(pair_threads, []):
            t.join(timeout=180)
            self.assertFalse(t.is_alive(), "a visit hangs")
        self.settle(plan)
        for pair in pairs:
            name = pair[0][0].name
            for v, _ in pair:
                self.assertIsNone(v.error, v.error)
                self.assertEqual(v.rc, 0)
            admitted = [v for v, _ in pair if v.admitted]
            self.assertEqual(len(admitted), 1, "%s was admitted on %d nodes" %
                             (name, len(admitted)))
            self.assertTrue(all(v.refused for v, _ in pair if not v.admitted))
            self.assertEqual(admitted[0].start_money, str(int(Decimal(admitted[0].state[0]))))
            self.settle([(admitted[0], "full")])
            got = [r for r in read_records(self.dir) if r["name"] == name]
            self.assertEqual(len(got), 1, "%s has %d records" % (name, len(got)))
        check_player_file(self, self.dir, self.ledger)

    def month_change(self, last_day, first_day):
        """The last round of a month leaves three games open at their menu and
        a new caller at his opening question; the first nodes of the new month
        reset the file; then the games save and the new caller's record is
        added, and a second wave of the new month must not clear them again."""
        release = threading.Event()
        holding = []

        def hold(door):
            holding.append(door)
            while not release.is_set():
                door.pump(0.05)

        plan = self.plan(last_day, NODES - 1)
        late, plan = [(v, "full") for v, _ in plan[-3:]], plan[:-3]
        newcomer = Visit(next(self.names), last_day)
        newcomer.state = self.ledger.admission_state(newcomer.name)
        # Slower clocks: the held prompts must not time out meanwhile.
        late_threads = self.start(late, NODES - 3, speed=5, hold=hold)
        late_threads += self.start([(newcomer, "late_quit")], NODES, speed=2, hold=hold)
        late.append((newcomer, "late_quit"))
        self.join(self.start(plan, 1), plan)
        deadline = time.monotonic() + 60
        while len(holding) < len(late) and time.monotonic() < deadline:
            if not any(t.is_alive() for t in late_threads):
                break
            time.sleep(0.05)
        # A first bet of at most 23% cannot bust a caller: every visit is held.
        self.assertEqual(len(holding), len(late), [v.error for v, _ in late])
        self.settle(plan)
        self.assertEqual(read_month(self.dir), last_day.month)

        self.ledger.monthly_reset()
        lingerers = {v.name for v, _ in late}
        wave_a = self.plan(first_day, 8, exclude=lingerers)
        # The first wave of the new month starts at one moment, on storage
        # whose flush of the reset's new file stalls for longer than a save
        # used to wait for a lock.
        prefix = stalled_flush(self.dir, STALL) if self.stall else ()
        gate_r, gate_w = os.pipe()
        threads_a = self.start(wave_a, 1, started=True, gate=gate_r, prefix=prefix)
        time.sleep(0.5)
        os.write(gate_w, b"\n" * len(wave_a))
        os.close(gate_w)
        opened = time.monotonic()
        if self.stall:
            # The held games save, and the held new caller is added, while
            # the reset's flush stalls: they wait for it, then write. The
            # bound is generous: a busy machine starts eight programs slowly.
            deadline = time.monotonic() + 120
            while (not os.path.exists(os.path.join(self.dir, "buser.dat.tmp")) and
                   read_month(self.dir) != first_day.month and time.monotonic() < deadline):
                time.sleep(0.01)
            self.assertTrue(os.path.exists(os.path.join(self.dir, "buser.dat.tmp")),
                            "the reset's flush did not stall (month %s)" % read_month(self.dir))
            time.sleep(1.0)
            release.set()
        for v, _ in wave_a:
            self.assertTrue(v.started.wait(120), "a node of the new month never started")
        if self.stall:
            # Every node waits for the month's reset before it shows anything,
            # and the reset began after the gate opened: however slow the
            # machine, no node showed anything sooner than the stall.
            first = min(v.started.at for v, _ in wave_a)
            self.assertGreater(first - opened, STALL - 0.5, "the flush never stalled")
        self.assertEqual(read_month(self.dir), first_day.month)
        os.close(gate_r)

        release.set()
        self.join(late_threads, late)
        self.settle(late)

        wave_b = self.plan(first_day, 8, exclude=lingerers | {v.name for v, _ in wave_a})
        self.join(self.start(wave_b, 9), wave_b)
        self.join(threads_a, wave_a)
        self.settle(wave_a + wave_b)
        self.refusals(wave_a + wave_b, first_day)
        check_player_file(self, self.dir, self.ledger)

    # -- the run --------------------------------------------------------------------
    def test_sixteen_nodes_over_days_and_a_month_change(self):
        first = datetime.date(2026, 5, 6 if FULL else 29)
        watch = RenameWatch(self.dir)
        day = first
        while day < datetime.date(2026, 5, 31):
            (self.pair_round if day == first + datetime.timedelta(days=1) else
             self.day_round)(day)
            day += datetime.timedelta(days=1)
        self.month_change(datetime.date(2026, 5, 31), datetime.date(2026, 6, 1))
        for extra in range(2 if FULL else 0):
            self.day_round(datetime.date(2026, 6, 2 + extra))

        self.assertEqual(read_month(self.dir), 6)
        if watch.available():
            # The player file is rewritten by the reset alone, and only once;
            # May's standings are kept once, whichever node reset.
            renamed = watch.drain()
            self.assertEqual([n for n in renamed if n.lower() == "buser.dat"], ["buser.dat"])
            self.assertEqual([n for n in renamed if n.startswith("brixo-")], ["brixo-2026-05.txt"])
        watch.close()
        with open(os.path.join(self.dir, "brixo-2026-05.txt"), "rb") as f:
            kept = f.read()
        self.assertTrue(kept.startswith(b"BRIXO standings 1\nmonth 2026-05\n"))
        self.assertRegex(kept.rsplit(b"\n", 2)[1], rb"^end \d+$")
        self.assertEqual(kept.count(b"\n"), int(kept.rsplit(b"\n", 2)[1][4:]) + 3)
        leftovers = sorted(f for f in os.listdir(self.dir)
                           if f not in ("brixoin.ans", "brixoin.asc", "brplayer.doc",
                                        "buser.dat", "brixo.dat", "BUSER.LCK", "BUSER.WHO",
                                        "brixo-2026-05.txt")
                           and not f.startswith("node"))
        self.assertEqual(leftovers, [])
        print("%d visits, %d callers" % (self.visits, len(self.ledger.recs)))


if __name__ == "__main__":
    unittest.main()
