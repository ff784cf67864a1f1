"""End-to-end visits of the built program, as a caller and a sysop meet it."""
# ctest: PREFIX e2e.

import datetime
import os
import re
import subprocess
import unittest

from harness import (CR, Door, VisitTest, door_sys, faketime_env, faketime_lib, pack_date,
                     read_records)

BOARD_MENU = "B]et   T]op Scores   I]nstructions   R]edraw Display   C]olor   Q]uit to BBS"


class NewCallerTest(VisitTest):
    def test_new_caller_board_and_one_bet(self):
        door = self.start()
        door.wait_for("Do you wish to continue? (Y/n)")
        self.assertIn(" BRIXO v1.0 ", door.caller.text())
        # An 80-character line ends in a carriage return alone.
        self.assertIn(b"This game REQUIRES both ANSI/VT100 emulation and the extended IBM "
                      b"character set.\rDo you wish to continue? (Y/n) ", bytes(door.caller.raw))
        door.admit_new_caller()

        for screen in (door.caller, door.console):
            self.assertEqual(screen.row(2)[27:50], "  >  B  r  i  x  o  <  ")
            title = screen.cell(2, 30)
            self.assertEqual((title.fg, title.bg, title.bold), ("brown", "blue", True))
            self.assertEqual(screen.row(4)[35:42], "Can you")
            self.assertEqual(screen.row(6)[37:40], "get")
            self.assertEqual(screen.row(8)[35:43], "beBrixo?")
            self.assertEqual(screen.row(5)[1:24], "Dealer's First Card ──>")
            self.assertEqual(screen.row(5)[54:78], "<── Dealer's Second Card")
            self.assertEqual(screen.row(18)[1:1 + len(BOARD_MENU)], BOARD_MENU)
            menu = screen.cell(18, 2)
            self.assertEqual((menu.fg, menu.bold), ("green", True))
            self.assertEqual(screen.row(19).strip(), "Your Winnings to date: $1,000")
            self.assertEqual(screen.row(19).index("Your"), 24)
            # Dealer's second card is face down; bet cards face up with labels.
            self.assertEqual(screen.row(4)[45:53], "┌──────┐")
            self.assertEqual(screen.row(5)[46:52], "¥¥¥¥¥¥")
            back = screen.cell(5, 47)
            self.assertEqual((back.fg, back.bg), ("blue", "white"))
            for k in range(8):
                col = k * 10
                self.assertEqual(screen.row(11)[col + 3], str(k + 1))
                self.assertEqual(screen.row(12)[col:col + 8], "┌──────┐")
                self.assertEqual(screen.row(16)[col:col + 8], "└──────┘")
                self.assertRegex(screen.row(13)[col:col + 8], r"^│[3-9TJQK][dchs]    │$")
                edge = screen.cell(12, col + 1)
                self.assertEqual((edge.fg, edge.bg), ("black", "white"))
                label = screen.cell(11, col + 4)
                self.assertEqual((label.fg, label.bold), ("red", True))

        self.play_hand(door)
        door.wait_for("Round 2 (Payback is 1.25:1), Enter your choice:", timeout=20)
        shown = self.winnings(door)
        self.assertIn(shown, ("$1,030", "$970"))
        self.assertIn(shown, door.console.row(19))
        # The used card is shown by its back with a plain red label.
        self.assertEqual(door.caller.row(13)[1:7], "¥¥¥¥¥¥")
        self.assertEqual(door.caller.cell(11, 4).bold, False)
        door.hang_up()
        self.assertEqual(door.wait_exit(), 0)


class WholeVisitTest(VisitTest):
    def test_eight_rounds_to_the_listing_and_the_record(self):
        door = self.start(name="Whole Visit")
        door.admit_new_caller()
        for rnd in range(1, 9):
            self.play_hand(door, percent=b"30" if rnd == 8 else str(3 * rnd).encode())
            if rnd < 8:
                try:
                    door.wait_for("Round %d (Payback" % (rnd + 1), timeout=20)
                except AssertionError:
                    break  # busted early
        door.wait_for("Saving your information and returning to BBS!", timeout=20)
        money = self.winnings(door)
        closing = door.caller.row(21)
        self.assertTrue(closing.startswith("Congrats! ") or
                        closing.startswith("You are busted") or
                        closing.startswith("And another round of BRIXO"), closing)
        door.wait_for("TOURNAMENT LEADERS", timeout=10)
        door.wait_for("Press space or enter.....")
        door.type(b" ")
        self.assertEqual(door.wait_exit(), 0)
        recs = read_records(self.dir)
        self.assertEqual(len(recs), 1)
        rec = recs[0]
        self.assertEqual(rec["raw"][0:40], b"Whole Visit".ljust(40))
        self.assertEqual(rec["plays"], 1)
        self.assertEqual(rec["ansi"], 1)
        shown = int(money.strip("$").replace(",", ""))
        self.assertEqual(rec["money"], str(shown))
        self.assertEqual(rec["raw"][44:69], str(shown).encode().ljust(25))
        self.assertEqual(rec["best"], str(shown))
        today = datetime.date.today()
        self.assertEqual(rec["date"], pack_date(today.month, today.day, today.year))
        expected = (b"Whole Visit".ljust(40) + (1).to_bytes(2, "little") +
                    (1).to_bytes(2, "little") + str(shown).encode().ljust(25) +
                    str(shown).encode().ljust(25) +
                    pack_date(today.month, today.day, today.year).to_bytes(2, "little"))
        self.assertEqual(rec["raw"], expected)


class QuitTest(VisitTest):
    def test_quit_in_round_one_and_refusal_in_round_two(self):
        door = self.start(name="Quitter")
        door.admit_new_caller()
        door.type(b"q")
        door.wait_for("Are you sure that you want to Quit (Y/n):")
        door.type(b"n")
        door.wait_for("Round 1 (Payback is 1:1), Enter your choice:")
        self.play_hand(door)
        door.wait_for("Round 2 (Payback is 1.25:1), Enter your choice:", timeout=20)
        door.type(b"q")
        door.wait_for("Sorry, the game is underway - no bailing out now (CR):")
        door.type(CR)
        door.wait_for("Round 2 (Payback is 1.25:1), Enter your choice:")
        door.hang_up()
        self.assertEqual(door.wait_exit(), 0)
        rec = read_records(self.dir)[0]
        self.assertEqual((rec["money"], rec["plays"]), ("1000", 1))

    def test_confirmed_quit_keeps_the_money(self):
        door = self.start(name="Quick Quit")
        door.admit_new_caller()
        door.type(b"q")
        door.wait_for("Are you sure that you want to Quit (Y/n):")
        door.type(CR)
        door.wait_for("TOURNAMENT LEADERS")
        door.type(b" ")
        self.assertEqual(door.wait_exit(), 0)
        rec = read_records(self.dir)[0]
        self.assertEqual((rec["money"], rec["plays"]), ("1000", 1))


class OncePerDayTest(VisitTest):
    def test_second_visit_the_same_day_is_refused(self):
        door = self.start(name="Twice")
        door.admit_new_caller()
        door.quit_and_leave()
        door.wait_exit()
        before = open(os.path.join(self.dir, "buser.dat"), "rb").read()
        again = self.start(name="Twice")
        again.wait_for("Trying to pull a fast one, eh?")
        again.wait_for("You may only play BRIXO once per day. Sorry!")
        self.assertEqual(again.wait_exit(), 0)
        self.assertEqual(open(os.path.join(self.dir, "buser.dat"), "rb").read(), before)

    def test_a_new_month_clears_every_players_money(self):
        lib = faketime_lib()
        if lib is None:
            self.skipTest("libfaketime is not installed")
        door = self.start(name="Month One", env=faketime_env("@2026-05-20 10:00:00"))
        door.admit_new_caller()
        self.play_hand(door)
        door.wait_for("Round 2", timeout=20)
        door.hang_up()
        door.wait_exit()
        self.assertNotEqual(read_records(self.dir)[0]["money"], "0")
        nxt = self.start(name="Other Caller", env=faketime_env("@2026-06-02 10:00:00"))
        nxt.wait_for("Do you wish to continue? (Y/n)")
        recs = read_records(self.dir)
        self.assertEqual([(r["money"], r["plays"]) for r in recs], [("0", 0)])
        nxt.hang_up()
        nxt.wait_exit()


class HangupTest(VisitTest):
    def test_hang_up_at_the_menu_saves_start_money(self):
        door = self.start(name="Hanger")
        door.admit_new_caller()
        door.hang_up()
        self.assertEqual(door.wait_exit(timeout=5), 0)
        # No listing for a caller who has gone; the sysop sees the goodbye.
        shown = door.console.raw.decode("utf-8", "replace")
        self.assertNotIn("TOURNAMENT LEADERS", shown)
        self.assertIn("(Local) BRIXO completed.", shown)
        rec = read_records(self.dir)[0]
        self.assertEqual((rec["money"], rec["plays"]), ("1000", 1))

    def test_inactivity_at_the_menu(self):
        lib = faketime_lib()
        if lib is None:
            self.skipTest("libfaketime is not installed")
        door = self.start(name="Sleeper", env=faketime_env("+0 x40", FAKETIME_DONT_RESET="1"))
        door.wait_for("Do you wish to continue? (Y/n)")
        door.type(b"y")
        door.wait_for("Press ENTER", timeout=10)
        door.type(CR)
        door.wait_for("Round 1 (Payback", timeout=10)
        # 180 seconds of the sped-up clock; then the listing's own 15 seconds.
        door.wait_for("TOURNAMENT LEADERS", timeout=20)
        self.assertEqual(door.wait_exit(timeout=20), 0)
        rec = read_records(self.dir)[0]
        self.assertEqual((rec["money"], rec["plays"]), ("1000", 1))


class HangupRuleTest(VisitTest):
    """game.hangup in brixo.conf: keep (the default) or count, which a
    tournament may want."""

    def conf(self, rule):
        with open(os.path.join(self.dir, "brixo.conf"), "w") as f:
            f.write("game.hangup = %s\n" % rule)

    def dollars(self, shown):
        return int(shown.replace("$", "").replace(",", ""))

    def one_hand_then_round_two(self, name):
        """A new caller plays round 1; returns the door and his money after it."""
        door = self.start(name=name)
        door.admit_new_caller()
        self.play_hand(door)
        door.wait_for("Round 2 (Payback is 1.25:1), Enter your choice:", timeout=20)
        return door, self.dollars(self.winnings(door))

    def hang_up_at_the_bet(self, door):
        """Names a bet of half in round 2 and hangs up before it is dealt;
        returns the bet."""
        self.play_hand(door, b"50", deal=False)
        bet = re.search(r"You are betting (\$[0-9,]+) on card", door.caller.text()).group(1)
        door.hang_up()
        self.assertEqual(door.wait_exit(timeout=5), 0)
        return self.dollars(bet)

    def test_count_at_the_menu_saves_the_money_as_it_stands(self):
        self.conf("count")
        door, money = self.one_hand_then_round_two("Count Menu")
        door.hang_up()
        self.assertEqual(door.wait_exit(timeout=5), 0)
        rec = read_records(self.dir)[0]
        self.assertEqual((rec["money"], rec["plays"]), (str(money), 1))

    def test_count_inside_a_hand_loses_the_bet(self):
        self.conf("count")
        door, money = self.one_hand_then_round_two("Count Hand")
        bet = self.hang_up_at_the_bet(door)
        self.assertEqual(bet, money // 2)
        rec = read_records(self.dir)[0]
        self.assertEqual((rec["money"], rec["plays"]), (str(money - bet), 1))

    def test_keep_inside_a_hand_saves_the_money_before_the_bet_uncounted(self):
        self.conf("keep")
        door, money = self.one_hand_then_round_two("Keep Hand")
        self.hang_up_at_the_bet(door)
        rec = read_records(self.dir)[0]
        self.assertEqual((rec["money"], rec["plays"]), (str(money), 0))


class LocalModeTest(VisitTest):
    def test_local_game_at_the_keyboard(self):
        with open(os.path.join(self.dir, "door.sys"), "wb") as f:
            f.write(door_sys(name="Sysop Local", com="COM0:", rate="0"))
        door = Door(self.dir, local=True)
        self.doors.append(door)
        door.wait_for("Do you wish to continue? (Y/n)")
        door.type(b"y")
        door.wait_for("Press ENTER")
        door.type(CR)
        door.wait_for("Round 1 (Payback is 1:1), Enter your choice:")
        self.assertIn("LOCAL", door.caller.row(25) + door.caller.text())
        door.type(b"q")
        door.wait_for("Are you sure")
        door.type(b"y")
        door.wait_for("TOURNAMENT LEADERS")
        door.type(b" ")
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(read_records(self.dir)[0]["name"], "Sysop Local")
        self.assertEqual(sorted(os.listdir(self.dir)),
                         sorted(["brixoin.ans", "brixoin.asc", "brplayer.doc", "door.sys",
                                 "buser.dat", "brixo.dat", "BUSER.LCK", "BUSER.WHO"]))


if __name__ == "__main__":
    unittest.main()
