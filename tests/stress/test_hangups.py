"""A caller who hangs up, or a door sent SIGHUP or SIGTERM, at every prompt of
a visit: the program ends by itself within seconds, leaves no process behind
and saves the record as its way out of the visit demands."""
# ctest: PROCESSORS 2

import concurrent.futures
import datetime
import os
import shutil
import signal
import time
import unittest

from stresslib import (ANSI_QUESTION, CONTINUE, CR, LEADERS, MENU, NO_BAILING, PAGER, PERCENT,
                       PRESS_SPACE, QUIT_ASK, SELECT, TITLE, WINNINGS, CONFIRM, RawDoor, day_env,
                       door_dir, encode_record, faketime_lib, money_of, pack_date, read_records,
                       session_members, write_drop)

TODAY = datetime.date(2026, 6, 2)
TODAY_PACKED = pack_date(TODAY.month, TODAY.day, TODAY.year)
CALLER = "Hanger On"
OLD = {"plays": 4, "money": "2500", "best": "3000"}
# LeaveWithoutSaving alone pauses about four seconds.
ENDS_WITHIN = 8.0


def write_month_file(d):
    with open(os.path.join(d, "brixo.dat"), "wb") as f:
        f.write(TODAY.month.to_bytes(2, "little"))


def to_menu(door):
    door.expect(TITLE)
    door.send(CR)
    door.expect(MENU)


def one_bet(door):
    """Bets the lowest share on the first card; returns the money after."""
    door.send(b"b")
    _, m = door.expect(SELECT)
    door.send(m.group(1)[:1])
    _, m = door.expect(PERCENT)
    door.send(m.group(1) + CR)
    door.expect(CONFIRM)
    door.send(CR)
    _, m = door.expect(WINNINGS)
    door.expect(MENU)
    return money_of(m.group(1))


def menu_then(key, prompt, bet_first=False):
    def reach(door):
        to_menu(door)
        money = one_bet(door) if bet_first else None
        door.send(key)
        door.expect(prompt)
        return money
    return reach


def in_hand(stop):
    def reach(door):
        to_menu(door)
        money = one_bet(door)
        door.send(b"b")
        _, m = door.expect(SELECT)
        if stop != "select":
            door.send(m.group(1)[:1])
            _, m = door.expect(PERCENT)
            if stop == "confirm":
                door.send(m.group(1) + CR)
                door.expect(CONFIRM)
        return money
    return reach


def new_caller(prompt, answer=None):
    def reach(door):
        door.expect(CONTINUE)
        if answer:
            door.send(answer)
            door.expect(prompt)
        return None
    return reach


def at_title(door):
    door.expect(TITLE)


def at_menu(door):
    to_menu(door)


def at_menu_round_two(door):
    to_menu(door)
    one_bet(door)


def at_goodbye(door):
    to_menu(door)
    door.send(b"q")
    door.expect(QUIT_ASK)
    door.send(b"y")
    door.expect(PRESS_SPACE)


# Where the caller goes, the drop file's graphics flag, and what the player
# file must hold afterwards: "none" (no record made), "counted" (the money he
# came with, one more visit), "as it stands" (the money of the hand, the visit
# not counted), "made" (a new record from the colour question on).
CASES = [
    ("continue question", new_caller(None), "GR", "none"),
    ("colour question", new_caller(ANSI_QUESTION, b"y"), "NG", "made"),
    ("title wait", at_title, "GR", "counted"),
    ("menu, round 1", at_menu, "GR", "counted"),
    ("menu, round 2", at_menu_round_two, "GR", "counted"),
    ("card choice", in_hand("select"), "GR", "as it stands"),
    ("percentage", in_hand("percent"), "GR", "as it stands"),
    ("bet confirmation", in_hand("confirm"), "GR", "as it stands"),
    ("instructions pager", menu_then(b"i", PAGER), "GR", "counted"),
    ("listing pause", menu_then(b"t", PRESS_SPACE), "GR", "counted"),
    ("quit question", menu_then(b"q", QUIT_ASK), "GR", "counted"),
    ("no bailing out", menu_then(b"q", NO_BAILING, bet_first=True), "GR", "counted"),
    ("goodbye listing", at_goodbye, "GR", "counted"),
]
WAYS = ["line closed", "SIGHUP", "SIGTERM"]


def run_case(case, way):
    """Returns a list of what went wrong."""
    title, reach, graphics, expect = case
    d = door_dir()
    problems = []
    door = None
    try:
        with open(os.path.join(d, "buser.dat"), "wb") as f:
            f.write(encode_record("Someone Else", plays=2, money="1500", best="1500",
                                  date=pack_date(5, 30, 2026)))
            if not title.startswith(("continue", "colour")):
                f.write(encode_record(CALLER, plays=OLD["plays"], money=OLD["money"],
                                      best=OLD["best"], date=pack_date(5, 30, 2026)))
        write_month_file(d)
        with open(os.path.join(d, "buser.dat"), "rb") as f:
            before = f.read()
        write_drop(os.path.join(d, "door.sys"), CALLER, graphics=graphics)
        door = RawDoor(d, "door.sys", env=day_env(TODAY, speed=1))
        money = reach(door)
        mark = len(door.out)
        t0 = time.monotonic()
        if way == "line closed":
            door.hang_up()
        else:
            door.proc.send_signal(signal.SIGHUP if way == "SIGHUP" else signal.SIGTERM)
        rc = door.wait_exit(timeout=30)
        took = time.monotonic() - t0
        if took > ENDS_WITHIN:
            problems.append("ended %.1f s after the hang-up" % took)
        if rc != 0:
            problems.append("exit status %d" % rc)
        left = session_members(door.proc.pid)
        if left:
            problems.append("processes left behind: %r" % left)
        if title not in ("listing pause",) and LEADERS.search(door.out, mark):
            problems.append("the listing was sent to a caller who has gone")

        recs = {r["name"]: r for r in read_records(d)}
        if expect == "none":
            with open(os.path.join(d, "buser.dat"), "rb") as f:
                if f.read() != before:
                    problems.append("the player file changed")
            return problems
        got = recs.get(CALLER)
        if got is None:
            return problems + ["no record for the caller"]
        got = {k: got[k] for k in ("ansi", "plays", "money", "best", "date")}
        if expect == "made":
            want = {"ansi": 0, "plays": 1, "money": "1000", "best": "1000"}
        elif expect == "counted":
            want = {"ansi": 1, "plays": OLD["plays"] + 1, "money": OLD["money"],
                    "best": OLD["best"]}
        else:
            best = money if int(money) > int(OLD["best"]) else OLD["best"]
            want = {"ansi": 1, "plays": OLD["plays"], "money": money, "best": best}
        want["date"] = TODAY_PACKED
        if got != want:
            problems.append("record %r, expected %r" % (got, want))
        if recs.get("Someone Else", {}).get("raw") != before[:96]:
            problems.append("another caller's record changed")
        return problems
    except Exception as e:  # reported as the case's failure
        tail = door.stderr_text()[-800:] if door else ""
        return problems + ["%s: %s %s" % (type(e).__name__, e, tail)]
    finally:
        if door is not None:
            door.close()
        shutil.rmtree(d, ignore_errors=True)


class HangupTest(unittest.TestCase):
    def test_hang_up_at_every_prompt(self):
        if faketime_lib() is None:
            self.skipTest("libfaketime is not installed")
        jobs = [(case, way) for case in CASES for way in WAYS]
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            results = list(pool.map(lambda job: run_case(*job), jobs))
        for (case, way), problems in zip(jobs, results):
            with self.subTest(prompt=case[0], way=way):
                self.assertEqual(problems, [])

    def test_caller_who_stops_reading(self):
        """A line that takes nothing more counts as dropped after a minute
        (ten times as fast here): the visit ends as a hang-up at the menu."""
        if faketime_lib() is None:
            self.skipTest("libfaketime is not installed")
        d = door_dir()
        self.addCleanup(shutil.rmtree, d, True)
        with open(os.path.join(d, "buser.dat"), "wb") as f:
            f.write(encode_record(CALLER, plays=OLD["plays"], money=OLD["money"],
                                  best=OLD["best"], date=pack_date(5, 30, 2026)))
        write_month_file(d)
        write_drop(os.path.join(d, "door.sys"), CALLER)
        door = RawDoor(d, "door.sys", env=day_env(TODAY, speed=10))
        self.addCleanup(door.close)
        to_menu(door)
        # Redraws ask for far more than the pseudo-terminal holds unread.
        door.send(b"r" * 400)
        t0 = time.monotonic()
        while door.proc.poll() is None and time.monotonic() - t0 < 40:
            time.sleep(0.1)
        self.assertIsNotNone(door.proc.poll(), "the program waits for ever on a stalled line")
        # Sooner than the menu's own three minutes (18 s here) would end it.
        self.assertLess(time.monotonic() - t0, 15)
        self.assertEqual(door.proc.returncode, 0)
        self.assertEqual(session_members(door.proc.pid), [])
        got = read_records(d)[0]
        self.assertEqual((got["plays"], got["money"], got["date"]),
                         (OLD["plays"] + 1, OLD["money"], TODAY_PACKED))


if __name__ == "__main__":
    unittest.main()
