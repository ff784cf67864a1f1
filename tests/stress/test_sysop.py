"""The maintenance program's write commands run while sixteen nodes play:
every visit's save and every sysop change must be in the player file
afterwards, whole and once."""
# ctest: PROCESSORS 2

import datetime
import itertools
import os
import random
import shutil
import subprocess
import threading
import time
import unittest
from decimal import Decimal

from stresslib import (FULL, Ledger, Visit, big_player_file, check_player_file,
                       day_env, encode_record, faketime_lib, join_visits, nodes_door_dir, pack_date,
                       read_records, run_visit, stress_seed, write_month)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SYSOP = os.environ.get("BRIXO_SYSOP_BINARY", os.path.join(ROOT, "build", "brixo-sysop"))
NODES = 16
OLD_PLAYERS = 2000
KINDS = ["full", "quit", "hangup_menu", "hangup_hand"]
FIELDS = ("name", "ansi", "plays", "money", "best", "date")


class SysopWhileNodesPlayTest(unittest.TestCase):
    def setUp(self):
        if faketime_lib() is None:
            self.skipTest("libfaketime is not installed")
        if not os.access(SYSOP, os.X_OK):
            self.skipTest("%s is not built" % SYSOP)
        self.dir = nodes_door_dir(NODES)
        self.rng = random.Random(stress_seed())
        self.names = ("Caller %03d" % i for i in itertools.count(1))
        big_player_file(os.path.join(self.dir, "buser.dat"), OLD_PLAYERS, self.rng,
                        pack_date(6, 1, 2026))
        write_month(self.dir, 6)
        self.ledger = Ledger()
        for r in read_records(self.dir):
            self.ledger.recs[r["name"]] = {k: r[k] for k in FIELDS}

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def sysop(self, day, *args):
        env = dict(os.environ, **day_env(day, speed=1))
        got = subprocess.run([SYSOP, "-d", self.dir, *args], capture_output=True, env=env,
                             timeout=60)
        return got.returncode, got.stdout.decode("utf-8", "replace"), got.stderr.decode()

    def plan(self, day):
        known = sorted(self.ledger.recs)
        self.rng.shuffle(known)
        plan = []
        for _ in range(NODES):
            name = known.pop() if self.rng.random() > 0.3 else next(self.names)
            v = Visit(name, day)
            v.state = self.ledger.admission_state(name)
            plan.append((v, self.rng.choice(KINDS)))
        return plan

    def play(self, plan, sysop_work):
        """Runs the visits and, meanwhile, sysop_work(); returns when all ended."""
        threads = []
        for i, (v, kind) in enumerate(plan):
            t = threading.Thread(target=run_visit, daemon=True,
                                 args=(self.dir, i + 1, v, kind, self.rng.random()))
            t.start()
            threads.append(t)
        sysop_work(lambda: any(t.is_alive() for t in threads))
        join_visits(self, threads, plan)

    def edits_round(self, day):
        """set, allow, repair, list, check and bulletin on callers who are not
        playing, again and again while the nodes play."""
        plan = self.plan(day)
        playing = {v.name for v, _ in plan}
        others = sorted(n for n in self.ledger.recs if n not in playing)
        today = pack_date(day.month, day.day, day.year)
        yesterday = pack_date(*(lambda d: (d.month, d.day, d.year))(day - datetime.timedelta(1)))
        # Callers who played today already, for allow; and damaged amounts
        # for the first repair to mend while the nodes play.
        for name in self.rng.sample(others, 20):
            self.ledger.recs[name]["date"] = today
        damaged = self.rng.sample(others, 3)
        self.damage(today, damaged)
        edits = {"set": 0, "allow": 0, "read": 0}

        def work(alive):
            out = self.ok(day, "repair")
            self.assertEqual(out.count('money "12x" set to "0"'), len(damaged), out)
            for name in damaged:
                self.ledger.recs[name]["money"] = "0"
            self.assertIn("no faults", self.ok(day, "check"))
            while alive() or sum(edits.values()) < 12:
                name = self.rng.choice(others)
                rec = self.ledger.recs[name]
                choice = self.rng.randrange(6)
                if choice == 0:
                    # Whole dollars: the ledger models what a visit does with them.
                    money = str(self.rng.randint(0, 99999))
                    self.ok(day, "set", name, "money", money)
                    rec["money"] = money
                elif choice == 1:
                    plays = self.rng.randint(0, 40)
                    self.ok(day, "set", name, "plays", str(plays))
                    rec["plays"] = plays
                elif choice == 2:
                    out = self.ok(day, "allow", name)
                    if rec["date"] == today:
                        self.assertIn("may play again today", out)
                        rec["date"] = yesterday
                    edits["allow"] += 1
                    continue
                elif choice == 3:
                    self.assertIn("no faults, nothing changed", self.ok(day, "repair"))
                elif choice == 4:
                    self.assertIn("no faults", self.ok(day, "check"))
                else:
                    self.ok(day, "bulletin", "--html", "-o", os.path.join(self.dir, "b.html"))
                    self.ok(day, "list", "--csv")
                edits["set" if choice < 2 else "read"] += 1

        self.play(plan, work)
        for v, _ in plan:
            self.ledger.apply(v)
        check_player_file(self, self.dir, self.ledger)
        print("edits while playing: %r" % edits)

    def contested_round(self, day):
        """set, allow, remove and repair aimed at the callers who are playing
        (and rename at those who are not),
        again and again while they play: each command either is refused,
        saying which visit stands in its way, or is in the file afterwards,
        before the visit's save (the visit then starts from it) or after it."""
        plan = self.plan(day)
        playing = [v.name for v, _ in plan]
        others = sorted(n for n in self.ledger.recs if n not in playing)
        today = pack_date(day.month, day.day, day.year)
        yesterday = pack_date(*(lambda d: (d.month, d.day, d.year))(day - datetime.timedelta(1)))
        # A second record of a caller right after his first: repair drops it,
        # which moves the records after it, so it waits for the visits.
        path = os.path.join(self.dir, "buser.dat")
        with open(path, "rb") as f:
            data = f.read()
        first = next(r for r in read_records(self.dir) if r["name"] in others)
        at = data.index(first["raw"]) + 96
        twin = first["name"]
        with open(path, "wb") as f:
            f.write(data[:at] + encode_record(twin, plays=7, money="1", best="1",
                                              date=yesterday) + data[at:])
        bystanders = [n for n in others if n != twin]
        before = {n: dict(r) for n, r in self.ledger.recs.items()}
        accepted = {}  # name -> the ops that changed it, in order
        counts = {}
        repaired = []

        def tally(what, refused):
            key = (what, "refused" if refused else "done")
            counts[key] = counts.get(key, 0) + 1

        def refused_for_visit(rc, err, name=None):
            if rc != 1:
                return False
            self.assertIn("is in a visit on a node; ", err)
            self.assertIn(": run it again when the visit ends, or give --force", err)
            if name is not None:
                self.assertIn('("%s") is in a visit' % name, err)
            return True

        def work(alive):
            while alive() and not any(v.admitted for v, _ in plan):
                time.sleep(0.05)
            while alive() or not repaired:
                name = self.rng.choice(playing if self.rng.random() < 0.7 else bystanders)
                choice = self.rng.choices(["money", "plays", "best", "allow", "remove", "repair",
                                           "rename"], [3, 2, 1, 2, 1, 1, 1])[0]
                if choice == "repair":
                    rc, out, err = self.sysop(day, "repair")
                    if not refused_for_visit(rc, err):
                        self.assertEqual(rc, 0, err)
                        if not repaired:
                            self.assertIn('a second record for "%s" dropped' % twin, out)
                        repaired.append(True)
                    tally(choice, rc == 1)
                    continue
                if choice == "rename":
                    # A caller who is not playing, renamed and named back: two
                    # rewrites that must lose no save made meanwhile.
                    name = self.rng.choice(bystanders)
                    rc, out, err = self.sysop(day, "rename", name, name + " (r)")
                    if rc == 1 and "no record for" in err:
                        tally(choice + " (no record)", False)
                        continue
                    self.assertEqual(rc, 0, "brixo-sysop rename %s: %s" % (name, err))
                    rc, out, err = self.sysop(day, "rename", name + " (r)", name)
                    self.assertEqual(rc, 0, "brixo-sysop rename back %s: %s" % (name, err))
                    tally(choice, False)
                    continue
                if choice == "remove":
                    op, args = ("remove",), ("remove", "--yes", name)
                elif choice == "allow":
                    op, args = ("allow",), ("allow", name)
                else:
                    value = (str(self.rng.randint(0, 40)) if choice == "plays" else
                             str(self.rng.randint(0, 99999)))
                    op, args = (choice, value), ("set", name, choice, value)
                rc, out, err = self.sysop(day, *args)
                if rc == 1 and "no record for" in err:
                    tally(choice + " (no record)", False)
                    continue
                if not refused_for_visit(rc, err, None if choice == "remove" else name):
                    self.assertEqual(rc, 0, "brixo-sysop %s: %s" % (" ".join(args), err))
                    accepted.setdefault(name, []).append(op)
                tally(choice, rc == 1)

        def apply(ops, rec):
            for op in ops:
                if rec is None or op[0] == "remove":
                    rec = None
                elif op[0] == "allow":
                    if rec["date"] == today:
                        rec = dict(rec, date=yesterday)
                else:
                    rec = dict(rec, **{op[0]: int(op[1]) if op[0] == "plays" else op[1]})
            return rec

        self.play(plan, work)
        got = {r["name"]: {k: r[k] for k in FIELDS} for r in check_player_file(self, self.dir)}
        for name in others:
            rec = apply(accepted.get(name, []), before[name])
            if rec is None:
                self.ledger.recs.pop(name)
            else:
                self.ledger.recs[name] = rec
        for v, _ in plan:
            ops = accepted.get(v.name, [])
            candidates = []
            # The visit came between the ops[:k] and the rest.
            for k in range(len(ops) + 1):
                rec = apply(ops[:k], before.get(v.name))
                if v.admitted:
                    trial = Visit(v.name, day)
                    trial.__dict__.update(v.__dict__)
                    self.ledger.recs[v.name] = rec
                    if rec is None:
                        del self.ledger.recs[v.name]
                    trial.state = self.ledger.admission_state(v.name)
                    if Decimal(trial.state[0]) != Decimal(v.start_money):
                        continue  # not what his screen showed
                    rec = self.ledger.outcome(trial)
                candidates.append(apply(ops[k:], rec))
            self.assertIn(got.get(v.name), candidates, "%s after %r" % (v.name, ops))
            if got.get(v.name) is None:
                self.ledger.recs.pop(v.name, None)
            else:
                self.ledger.recs[v.name] = got[v.name]
        check_player_file(self, self.dir, self.ledger)
        print("commands against the visits: %r" % sorted(counts.items()))
        self.assertTrue(any(k[1] == "refused" for k in counts), counts)

    def reset_round(self, day):
        """reset while the nodes play: the callers not playing are cleared; a
        visit saves its record either before the reset (then cleared) or after."""
        plan = self.plan(day)
        playing = {v.name for v, _ in plan}
        done = []

        def work(alive):
            time.sleep(self.rng.uniform(0.5, 3.0))
            self.assertIn("cleared", self.ok(day, "reset", "--yes"))
            done.append(True)

        self.play(plan, work)
        self.assertTrue(done)
        got = {r["name"]: {k: r[k] for k in FIELDS} for r in check_player_file(self, self.dir)}
        before = dict(self.ledger.recs)
        self.ledger.monthly_reset()
        for v, _ in plan:
            out_before = self.ledger.outcome(v)  # admitted before the reset
            late = Visit(v.name, day)
            late.__dict__.update(v.__dict__)
            best = (before.get(v.name) or {}).get("best") or ""
            late.state = ("1000", 0, best if v.name in before else "")
            candidates = [c for c in (out_before, self.ledger.outcome(late)) if c]
            if out_before:
                candidates.append(dict(out_before, money="0", plays=0))
            if not candidates:
                self.assertNotIn(v.name, got)
                continue
            self.assertIn(got[v.name], candidates, v.name)
            self.ledger.recs[v.name] = got[v.name]
        for name in set(self.ledger.recs) - playing:
            self.assertEqual(got[name], self.ledger.recs[name], name)
        self.assertTrue(os.path.exists(os.path.join(self.dir, "BUSER.BAK")))

    def damage(self, today, damaged):
        """Writes the ledger's dates of today into the file, and money that is
        no amount into the damaged records."""
        path = os.path.join(self.dir, "buser.dat")
        with open(path, "r+b") as f:
            data = bytearray(f.read())
            for at in range(0, len(data), 96):
                name = data[at:at + 40].decode("cp437").rstrip(" ")
                if self.ledger.recs[name]["date"] == today:
                    data[at + 94:at + 96] = today.to_bytes(2, "little")
                if name in damaged:
                    data[at + 44:at + 69] = b"12x".ljust(25)
            f.seek(0)
            f.write(data)

    def ok(self, day, *args):
        rc, out, err = self.sysop(day, *args)
        self.assertEqual(rc, 0, "brixo-sysop %s: %s%s" % (" ".join(args), out[-500:], err))
        return out

    def test_sixteen_nodes_visiting_again_and_again_beside_the_sysops_writes(self):
        """The lock table at work: each of sixteen nodes runs visit after visit
        (200 each at full length), returning callers saving beside each other
        and new ones appending beside each other, while brixo-sysop set and
        rename rewrite the file beside them; then a reset beside the saves.
        Every record ends as the visits and the commands made it, each caller
        once."""
        day = datetime.date(2026, 6, 10)
        per_node = 200 if FULL else 12
        old = sorted(self.ledger.recs)
        self.rng.shuffle(old)
        bystanders = old[:200]
        plans = []
        for node in range(NODES):
            plan = []
            for j in range(per_node):
                # Half returning callers, half new ones, each visiting once:
                # what his visit saves follows from the ledger alone.
                name = old.pop() if j % 2 == 0 else "Node %02d Caller %03d" % (node + 1, j)
                v = Visit(name, day)
                v.state = self.ledger.admission_state(name)
                plan.append((v, self.rng.choices(KINDS, [1, 6, 1, 1])[0]))
            plans.append(plan)
        seeds = [self.rng.random() for _ in range(NODES)]

        def node_loop(node, plan, seed):
            rng = random.Random(seed)
            for v, kind in plan:
                run_visit(self.dir, node + 1, v, kind, rng.random())
                if v.error:
                    return

        threads = [threading.Thread(target=node_loop, args=(i, plans[i], seeds[i]), daemon=True)
                   for i in range(NODES)]
        for t in threads:
            t.start()
        edits = {"set": 0, "rename": 0}
        while any(t.is_alive() for t in threads) or sum(edits.values()) < 6:
            time.sleep(0.02)  # a sysop's pace: the nodes keep most of the cores
            name = self.rng.choice(bystanders)
            if self.rng.random() < 0.7:
                money = str(self.rng.randint(0, 99999))
                self.ok(day, "set", name, "money", money)
                self.ledger.recs[name]["money"] = money
                edits["set"] += 1
            else:
                self.ok(day, "rename", name, name + " (r)")
                self.ok(day, "rename", name + " (r)", name)
                edits["rename"] += 1
        join_visits(self, threads, [p for plan in plans for p in plan])
        for plan in plans:
            for v, _ in plan:
                self.ledger.apply(v)
        check_player_file(self, self.dir, self.ledger)
        print("%d visits; sysop writes beside them: %r" % (NODES * per_node, edits))
        self.reset_round(day + datetime.timedelta(1))
        check_player_file(self, self.dir)

    def test_write_commands_while_sixteen_nodes_play(self):
        day = datetime.date(2026, 6, 10)
        for n in range(3 if FULL else 1):
            self.edits_round(day + datetime.timedelta(n))
        day += datetime.timedelta(3 if FULL else 1)
        self.contested_round(day)
        day += datetime.timedelta(1)
        # remove moves the records after the one it drops, and a visit saves
        # by record number: it runs while no visit is open.
        victim = self.rng.choice(sorted(self.ledger.recs))
        self.assertIn("removed", self.ok(day, "remove", "--yes", victim))
        del self.ledger.recs[victim]
        check_player_file(self, self.dir, self.ledger)
        self.reset_round(day)
        rc, out, _ = self.sysop(day, "check")
        self.assertEqual(rc, 0, out)


if __name__ == "__main__":
    unittest.main()
