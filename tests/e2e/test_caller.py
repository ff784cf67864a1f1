"""What the caller's terminal gets from drop files as current BBS packages write
them: the whole texts from the first byte, Backspace as DEL, names that hold
control characters, and the caller's character set (BRIXO_CHARSET)."""

import csv
import datetime
import io
import json
import os
import re
import subprocess
import unittest

import pyte

from harness import (BINARY, CR, Door, Screen, VisitTest, door_sys, dorinfo_def, encode_record,
                     pack_date, read_records)

DEL = b"\x7f"
GREETING = (" BRIXO v1.0 The card game of nerve and odds - monthly tournament",
            "This game REQUIRES both ANSI/VT100 emulation and the extended IBM character set.")


class WrappingAtOnce(pyte.Screen):
    """A CP437 terminal of the kind the door was made for: writing column 80
    moves the cursor to the next row at once (pyte, like xterm, holds the wrap
    until the next character)."""

    def draw(self, data):
        for char in data:
            super().draw(char)
            if self.cursor.x == self.columns and pyte.modes.DECAWM in self.mode:
                self.carriage_return()
                self.linefeed()


def caller_screen(charset):
    """The caller's terminal for a charset: UTF-8 ones hold the wrap."""
    if charset == "utf8":
        return Screen("utf-8")
    screen = Screen("cp437")
    screen.screen = WrappingAtOnce(80, 25)
    screen.stream = pyte.Stream(screen.screen)
    return screen


def info_bbs(parity, name="Info Caller"):
    lines = [name, "2400", "1", "x", "FALSE", "x", "60", "TRUE", parity]
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


class CallerTest(VisitTest):
    def put(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def door(self, drop, env=None, workdir=None, charset="cp437"):
        door = Door(workdir or self.dir, drop=drop, env=env)
        door.caller = caller_screen(charset)  # before anything is read
        self.doors.append(door)
        return door

    def start(self, name="Jane Caller", env=None, **kw):
        self.put("door.sys", door_sys(name=name, **kw))
        return self.door("door.sys", env=env)

    def assert_greeting(self, door):
        door.wait_for("Do you wish to continue? (Y/n)")
        for line in GREETING:
            self.assertIn(line, door.caller.text())


class WholeTextsTest(CallerTest):
    """Drop files whose framing the line set-up does not know still give the
    caller every text, not only its first letter."""

    def test_info_bbs_with_parity_none(self):
        self.put("INFO.BBS", info_bbs("NONE"))
        door = self.door("INFO.BBS")
        self.assert_greeting(door)
        door.admit_new_caller()
        door.hang_up()
        self.assertEqual(door.wait_exit(), 0)

    def test_dorinfo_with_the_rate_alone(self):
        self.put("DORINFO1.DEF", dorinfo_def("57600", first="RATE", last="ALONE"))
        door = self.door("DORINFO1.DEF")
        self.assert_greeting(door)
        door.admit_new_caller()
        door.hang_up()
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(read_records(self.dir)[0]["name"], "RATE ALONE")


class DeleteKeyTest(CallerTest):
    def test_del_corrects_the_percentage(self):
        door = self.start(name="Del Typist")
        door.admit_new_caller()
        door.type(b"b")
        door.wait_for("Select a card (")
        door.type(b"1")
        door.wait_for("Enter Your Percentage Bet")
        # 93 is over round 1's 80; DEL takes the 9 back, a second DEL on the
        # empty entry does nothing.
        door.type(b"9")
        door.type(DEL)
        door.type(DEL)
        door.type(b"3")
        door.wait_for("max = 80%): 3")
        door.type(CR)
        door.wait_for("You are betting $30 on card 1 (CR):")
        door.hang_up()
        self.assertEqual(door.wait_exit(), 0)


class ControlCharactersTest(CallerTest):
    """Names reach the caller with their control characters shown as "?"; the
    records keep them, the sysop's screen shows them as glyphs."""

    def quit_to_the_listing(self, door):
        door.admit_new_caller()
        door.type(b"q")
        door.wait_for("Are you sure")
        door.type(b"y")
        door.wait_for("Press space or enter")

    def test_name_from_the_drop_file(self):
        name = "Eve\x1b[2J\x07Bell"
        door = self.start(name=name)
        self.quit_to_the_listing(door)
        # The name's clear-screen did not wipe the listing around it.
        self.assertIn("TOURNAMENT LEADERS", door.caller.text())
        self.assertIn("1. Eve?[2J?Bell ", door.caller.text())
        self.assertNotIn(name.encode("cp437"), bytes(door.caller.raw))
        self.assertNotIn(b"\x07", bytes(door.caller.raw))
        # The mirror draws on its own pass, a moment after the caller's bytes.
        door.wait_for("1. Eve←[2J•Bell ", screen="console")
        door.type(b" ")
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(read_records(self.dir)[0]["name"], name)

    def test_name_from_the_player_file_in_the_listing(self):
        today = datetime.date.today()
        yesterday = today - datetime.timedelta(days=1)
        other = "Mal\x1b]0;owned\x07\x1b[31m"
        self.put("brixo.dat", today.month.to_bytes(2, "little"))
        self.put("buser.dat", encode_record(other, plays=3, money="5000", best="5000",
                                            date=pack_date(yesterday.month, yesterday.day,
                                                           yesterday.year)))
        door = self.start(name="Jane Caller")
        self.quit_to_the_listing(door)
        self.assertIn("1. Mal?]0;owned??[31m ", door.caller.text())
        self.assertIn("2. Jane Caller ", door.caller.text())
        self.assertEqual(door.caller.screen.title, "")
        # The name's own colour escape did not act: its row stays green.
        row = next(r for r in range(1, 25) if "Mal?" in door.caller.row(r))
        self.assertEqual(door.caller.cell(row, 9 + len(other)).fg, "green")
        door.wait_for("1. Mal←]0;owned•←[31m ", screen="console")
        door.type(b" ")
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(read_records(self.dir)[0]["name"], other)


class CharsetTest(CallerTest):
    """A visit with BRIXO_CHARSET=utf8 read by a UTF-8 terminal shows what the
    same visit in CP437 shows a CP437 terminal, cell by cell and colour by
    colour. Only the card faces differ, since each visit deals its own."""

    CARD_ROWS = (5, 6, 7, 13, 14, 15)
    CARD_FACE = set("23456789TJQKA" + "dchs ")

    def visits(self):
        doors = []
        for charset in ("cp437", "utf8"):
            d = os.path.join(self.dir, charset)
            os.mkdir(d)
            for f in ("brixoin.ans", "brixoin.asc", "brplayer.doc"):
                os.link(os.path.join(self.dir, f), os.path.join(d, f))
            with open(os.path.join(d, "door.sys"), "wb") as f:
                f.write(door_sys(name="Same Screen"))
            doors.append(self.door("door.sys", env={"BRIXO_CHARSET": charset}, workdir=d,
                                   charset=charset))
        return doors

    def both(self, doors, keys, then, cards=False):
        for door in doors:
            if keys:
                door.type(keys)
        for door in doors:
            door.wait_for(then, timeout=20)
            door.pump(0.3)  # the rest of the prompt
        self.assert_same_screen(*doors, then, cards)

    def assert_same_screen(self, cp437, utf8, where, cards=False):
        for r in range(1, 26):
            for c in range(1, 81):
                a, b = cp437.caller.cell(r, c), utf8.caller.cell(r, c)
                # A card face's rank, suit and blanks take the suit's colour.
                if (cards and r in self.CARD_ROWS and a.bg == b.bg == "white" and
                        {a.data, b.data} <= self.CARD_FACE):
                    a, b = a._replace(data="#", fg=""), b._replace(data="#", fg="")
                self.assertEqual(a, b, "row %d column %d at %r" % (r, c, where))
        self.assertEqual((cp437.caller.screen.cursor.y, cp437.caller.screen.cursor.x),
                         (utf8.caller.screen.cursor.y, utf8.caller.screen.cursor.x), where)

    def test_utf8_visit_shows_the_cp437_screens(self):
        doors = self.visits()
        cp437, utf8 = doors
        self.both(doors, None, "Do you wish to continue? (Y/n)")
        self.assertIn(GREETING[1], utf8.caller.text())
        self.both(doors, b"y", "Press ENTER")  # the title screen, box art and all
        self.both(doors, CR, "Round 1 (Payback is 1:1), Enter your choice:", cards=True)
        self.assertEqual(utf8.caller.row(4)[45:53], "┌──────┐")
        self.assertEqual(utf8.caller.row(5)[46:52], "¥¥¥¥¥¥")
        self.both(doors, b"i", "Continue? (Y/n):")
        self.both(doors, b"n", "Round 1 (Payback is 1:1), Enter your choice:", cards=True)
        self.both(doors, b"q", "Are you sure", cards=True)
        self.both(doors, b"y", "Press space or enter")  # the listing
        for door in doors:
            door.type(b" ")
            self.assertEqual(door.wait_exit(), 0)

        cp437_raw, utf8_raw = bytes(cp437.caller.raw), bytes(utf8.caller.raw)
        utf8_raw.decode("utf-8")  # strictly UTF-8 throughout
        self.assertIn("┌──────┐".encode(), utf8_raw)
        self.assertIn(b"\xda\xc4\xc4\xc4\xc4\xc4\xc4\xbf", cp437_raw)

    def test_unknown_value_warns_and_keeps_cp437(self):
        door = self.start(name="Odd Charset", env={"BRIXO_CHARSET": "ebcdic"})
        door.wait_for("Do you wish to continue? (Y/n)")
        door.type(b"y")
        door.wait_for("Press ENTER")
        self.assertIn(b"\xc9\xcd", bytes(door.caller.raw))  # the title's frame, as CP437
        door.hang_up()
        self.assertEqual(door.wait_exit(), 0)
        warning = door.proc.stderr.read().decode()
        self.assertIn("BRIXO_CHARSET=ebcdic", warning)
        self.assertIn("cp437", warning)


class Utf8NameTest(CallerTest):
    """A name the BBS wrote in UTF-8 ("Zoë Ångström"), through a real visit and
    every output of brixo-sysop, each read back by a parser of its own."""

    NAME = "Zo\u00eb \u00c5ngstr\u00f6m"
    OTHER = "\u00c5sa \u00d6berg"
    SYSOP = os.path.join(os.path.dirname(BINARY), "brixo-sysop")

    def visit(self, charset, name):
        log = os.path.join(self.dir, "visits.log")
        self.put("door.sys", door_sys(name="@NAME@").replace(b"@NAME@", name.encode()))
        door = self.door("door.sys", env={"BRIXO_CHARSET": charset, "BRIXO_LOG": log},
                         charset=charset)
        door.admit_new_caller()
        door.type(b"q")
        door.wait_for("Are you sure")
        door.type(b"y")
        door.wait_for("Press space or enter")
        return door

    def sysop(self, *args):
        got = subprocess.run([self.SYSOP, "-d", self.dir, *args], capture_output=True,
                             env=dict(os.environ, BRIXO_LOG="visits.log"), timeout=60)
        self.assertEqual(got.returncode, 0, got.stderr)
        return got.stdout

    def test_a_utf8_name_through_a_visit_and_every_output(self):
        door = self.visit("utf8", self.NAME)
        # The caller sees the name as text, and the columns after it hold.
        row = next(r for r in range(1, 25) if "1. " + self.NAME in door.caller.row(r))
        self.assertEqual(door.caller.row(row)[8:42], self.NAME.ljust(27) + "    1  ")
        door.wait_for("1. " + self.NAME + " ", screen="console")
        door.type(b" ")
        self.assertEqual(door.wait_exit(), 0)
        # The record keeps the bytes as the drop file gave them.
        with open(os.path.join(self.dir, "buser.dat"), "rb") as f:
            self.assertEqual(f.read(40).rstrip(b" "), self.NAME.encode())

        # A CP437 caller gets the records' bytes, as ever.
        door = self.visit("cp437", self.OTHER)
        self.assertIn("1. " + self.NAME.encode().decode("cp437"), door.caller.text())
        self.assertIn("2. " + self.OTHER.encode().decode("cp437"), door.caller.text())
        door.type(b" ")
        self.assertEqual(door.wait_exit(), 0)

        names = [self.NAME, self.OTHER]
        table = self.sysop("list").decode("utf-8").splitlines()
        self.assertEqual([line[14:14 + len(n)] for line, n in zip(table[1:], names)], names)
        self.assertTrue(all(len(line) <= 80 for line in table), table)
        self.assertEqual([r["name"] for r in json.loads(self.sysop("list", "--json"))], names)
        rows = list(csv.DictReader(io.StringIO(self.sysop("list", "--csv").decode("utf-8"),
                                               newline="")))
        self.assertEqual([r["name"] for r in rows], names)
        # The text bulletin is CP437, as BBSes show text files: these letters
        # are in it.
        for kind in ("--text", "--ansi"):
            shown = self.sysop("bulletin", kind).decode("cp437")
            shown = re.sub(r"\x1b\[[0-9;]*[A-Za-z]", "", shown)
            self.assertIn("1. " + self.NAME.ljust(27) + "  ", shown)
            self.assertIn("2. " + self.OTHER.ljust(27) + "  ", shown)
        try:
            import html5lib
        except ImportError:
            self.skipTest("python3-html5lib is not installed")
        page = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False).parse(
            self.sysop("bulletin", "--html"))
        self.assertEqual([td.text for td in page.findall(".//td[@class='name']")], names)

        # The visit log: the time with its offset from UTC, the name as text.
        with open(os.path.join(self.dir, "visits.log"), "rb") as f:
            lines = f.read().splitlines()
        self.assertEqual(len(lines), 2)
        for line, name in zip(lines, names):
            when, _, caller = line.split(b"\t")[:3]
            self.assertRegex(when.decode(), r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$")
            self.assertEqual(caller, name.encode())
        shown = self.sysop("log").decode("utf-8").splitlines()
        self.assertEqual([line[18:18 + len(n)] for line, n in zip(shown[1:], names)], names)
        self.assertTrue(all(len(line) <= 80 for line in shown), shown)


if __name__ == "__main__":
    unittest.main()
