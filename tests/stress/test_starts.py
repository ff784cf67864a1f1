"""Many nodes start the door at one moment on one door directory, on the first
day of a month: returning callers and new ones mixed, the first start resets
the month. Every visit must end as its caller chose, the reset must happen
once, and the player file must hold exactly what the visits saved."""
# ctest: PROCESSORS 2

import datetime
import os
import random
import resource
import shutil
import threading
import unittest

from stresslib import (FULL, Ledger, RenameWatch, Visit, big_player_file, check_player_file,
                       faketime_lib, join_visits, nodes_door_dir, pack_date, read_month,
                       read_records, run_visit, stress_seed, write_month)

NODES = 256 if FULL else 32
OLD_PLAYERS = 3000
DAY = datetime.date(2026, 6, 2)


def raise_file_limit(want):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < want:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(want, hard), hard))
    return resource.getrlimit(resource.RLIMIT_NOFILE)[0] >= want


class StartsTest(unittest.TestCase):
    def setUp(self):
        if faketime_lib() is None:
            self.skipTest("libfaketime is not installed")
        # A pseudo-terminal, a log and a pipe end or two for each node.
        if not raise_file_limit(8 * NODES + 256):
            self.skipTest("too few file descriptors allowed for %d nodes" % NODES)
        self.rng = random.Random(stress_seed())
        self.dir = nodes_door_dir(NODES)
        yesterday = DAY - datetime.timedelta(days=1)
        big_player_file(os.path.join(self.dir, "buser.dat"), OLD_PLAYERS, self.rng,
                        pack_date(yesterday.month, yesterday.day, yesterday.year))
        write_month(self.dir, DAY.month - 1)
        self.ledger = Ledger()
        for r in read_records(self.dir):
            self.ledger.recs[r["name"]] = {k: r[k] for k in
                                           ("name", "ansi", "plays", "money", "best", "date")}

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def plan(self):
        """Half returning callers spread over the file, half new: most new
        ones play and are added, some decline and leave no record."""
        known = self.rng.sample(sorted(self.ledger.recs), NODES // 2)
        plan = [(Visit(name, DAY), "quit") for name in known]
        for i in range(NODES - len(known)):
            kind = "decline" if i % 4 == 3 else "quit"
            plan.append((Visit("New Caller %03d" % i, DAY), kind))
        self.rng.shuffle(plan)
        for v, _ in plan:
            v.state = self.ledger.admission_state(v.name)
        return plan

    def test_nodes_starting_at_once_on_a_new_month(self):
        self.ledger.monthly_reset()
        plan = self.plan()
        watch = RenameWatch(self.dir)
        gate_r, gate_w = os.pipe()
        threads = []
        try:
            for node, (v, kind) in enumerate(plan, 1):
                t = threading.Thread(target=run_visit, daemon=True,
                                     args=(self.dir, node, v, kind, self.rng.random()),
                                     kwargs={"speed": 1, "gate": gate_r})
                t.start()
                threads.append(t)
            # Every program is waiting at the gate; all are let go at once.
            os.write(gate_w, b"\n" * len(plan))
        finally:
            os.close(gate_w)
        join_visits(self, threads, plan)
        os.close(gate_r)

        for v, kind in plan:
            self.assertFalse(v.refused, "%s was refused on his first visit of the day" % v.name)
            self.assertEqual(v.new, v.name not in self.ledger.recs,
                             "%s came as a %s caller" % (v.name, "new" if v.new else "returning"))
            self.assertEqual(v.admitted, kind == "quit", v.name)
            if v.admitted:
                self.assertEqual(v.start_money, "1000", "%s began with the wrong money" % v.name)
            self.ledger.apply(v)
        check_player_file(self, self.dir, self.ledger)
        self.assertEqual(read_month(self.dir), DAY.month)
        if watch.available():
            # However many nodes came at once, the month was reset once.
            self.assertEqual([n for n in watch.drain() if n.lower() == "buser.dat"],
                             ["buser.dat"])
        watch.close()
        print("%d nodes at once, %d records" % (NODES, len(self.ledger.recs)))


if __name__ == "__main__":
    unittest.main()
