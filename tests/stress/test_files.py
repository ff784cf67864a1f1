"""Odd files where the data files should be, run on the built program: case
twins, a symbolic link, special files, a stale temporary file, a game data
file the node may not write, nodes of two users, a huge sparse player file,
and the reset under strace's fault injection and stalled flushes."""

import datetime
import os
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

from stresslib import (CONTINUE, FULL, IN_USE, MENU, PRESS_SPACE, QUIT_ASK, RECORD, TITLE, CR,
                       RawDoor, copy_door_files, day_env, decode_records, encode_record, faketime_lib, pack_date,
                       quit_at_once, read_month, reset_of, sanitized, why_no_strace, write_drop,
                       write_month)

TODAY = datetime.date(2026, 6, 2)
SYSOP = os.environ.get("BRIXO_SYSOP_BINARY",
                       os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
                           os.path.abspath(__file__)))), "build", "brixo-sysop"))
WRITE_ERROR = "(LOCAL) Error writing BUSER.DAT"
STANDINGS_ERROR = "(LOCAL) Error writing last month's standings"


def players(count=42, money=5000):
    return b"".join(encode_record("Player %02d" % i, plays=3, money=str(money + i),
                                  best=str(9000 + i), date=pack_date(5, 20, 2026))
                    for i in range(1, count + 1))


class DoorDirTest(unittest.TestCase):
    def setUp(self):
        if faketime_lib() is None:
            self.skipTest("libfaketime is not installed")
        self.dir = tempfile.mkdtemp(prefix="brixo-files-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        copy_door_files(self.dir)
        self.node = tempfile.mkdtemp(prefix="brixo-node-")
        os.chmod(self.node, 0o755)  # readable for nodes run as other users
        self.addCleanup(shutil.rmtree, self.node, True)
        self.drop = os.path.join(self.node, "door.sys")
        self.doors = []
        self.addCleanup(lambda: [d.close() for d in self.doors])

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def start(self, name="Player 07", prefix=(), day=TODAY, workdir=None, drop=None):
        drop = drop or self.drop
        write_drop(drop, name)
        env = day_env(day, speed=1)
        if prefix:
            # Preloaded into the program only: libfaketime's shared memory,
            # made by a wrapper run as root, is closed to another user.
            prefix = tuple(prefix) + ("/usr/bin/env", "LD_PRELOAD=" + env.pop("LD_PRELOAD"))
        door = RawDoor(workdir or self.dir, drop, env=env, console=True, prefix=prefix)
        self.doors.append(door)
        return door

    def as_user(self, uid, gid, groups=()):
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("running as other users needs root and setpriv")
        member = ("--groups=" + ",".join(map(str, groups)),) if groups else ("--clear-groups",)
        return ("setpriv", "--reuid=%d" % uid, "--regid=%d" % gid) + member + ("--",)

    def quit_and_save(self, door):
        quit_at_once(door)
        door.expect(PRESS_SPACE)
        door.send(b" ")
        self.assertEqual(door.wait_exit(), 0)


class FilesTest(DoorDirTest):
    # -- names -----------------------------------------------------------------------
    def test_case_twins_are_one_file_for_every_operation(self):
        old = players()
        self.write("BUSER.DAT", players(3, money=77000))
        self.write("buser.dat", old)
        write_month(self.dir, 5)
        door = self.start()
        self.quit_and_save(door)
        # The reset cleared the file the game then read and saved.
        after = self.read("buser.dat")
        self.assertEqual(after[:6 * RECORD], reset_of(old)[:6 * RECORD])
        self.assertEqual(after[6 * RECORD + 44:6 * RECORD + 69], b"1000".ljust(25))
        self.assertEqual(self.read("BUSER.DAT"), players(3, money=77000))
        err = door.stderr_text()
        self.assertEqual(err.count("differ only in case"), 1, err)
        self.assertIn("BUSER.DAT, buser.dat differ only in case; buser.dat is used", err)

    def test_a_linked_player_file_is_replaced_where_it_lies(self):
        shared = tempfile.mkdtemp(prefix="brixo-shared-")
        self.addCleanup(shutil.rmtree, shared, True)
        with open(os.path.join(shared, "BUSER.DAT"), "wb") as f:
            f.write(players())
        os.symlink(os.path.join(shared, "BUSER.DAT"), self.path("buser.dat"))
        write_month(self.dir, 5)
        door = self.start()
        door.expect(TITLE)
        door.close()
        self.assertTrue(os.path.islink(self.path("buser.dat")))
        with open(os.path.join(shared, "BUSER.DAT"), "rb") as f:
            self.assertEqual(f.read(), reset_of(players()))
        # The month, the marks and the month's kept standings go with the
        # player file; the month this directory kept before its file was
        # linked started the shared one.
        self.assertEqual(sorted(os.listdir(shared)),
                         ["BUSER.DAT", "BUSER.LCK", "BUSER.WHO", "brixo-2026-05.txt", "brixo.dat"])
        self.assertEqual((read_month(shared), read_month(self.dir)), (6, 5))

    # -- special files ---------------------------------------------------------------
    def test_a_device_fifo_or_directory_is_a_clear_error(self):
        # A link is followed only to a file the nodes may share: never into /dev.
        cases = [
            ("/dev/zero", lambda p: os.symlink("/dev/zero", p),
             "leads to /dev/zero: the programs open no file in /dev", "UNABLE TO USE BRIXO.DAT"),
            ("FIFO", os.mkfifo, "is a FIFO", "UNABLE TO CREATE BUSER.DAT"),
            ("directory", os.mkdir, "is a directory", "UNABLE TO CREATE BUSER.DAT"),
        ]
        write_month(self.dir, 6)
        for what, make, told, shown in cases:
            with self.subTest(what):
                make(self.path("buser.dat"))
                t0 = time.monotonic()
                door = self.start()
                self.assertEqual(door.wait_exit(timeout=10), 1)
                self.assertLess(time.monotonic() - t0, 8)
                text = door.local_text()
                self.assertIn(shown, text)
                if told.startswith("is "):
                    told += ", not a regular file"
                self.assertIn("buser.dat " + told, door.stderr_text())
                self.assertEqual(door.out, b"")
                # Nothing made beside what the link leads to.
                self.assertEqual([n for n in os.listdir("/dev") if n.lower().startswith("brixo")], [])
                if os.path.isdir(self.path("buser.dat")) and not os.path.islink(self.path("buser.dat")):
                    os.rmdir(self.path("buser.dat"))
                else:
                    os.unlink(self.path("buser.dat"))

    def test_a_stale_temporary_file(self):
        with self.subTest("a regular file left by a crash is cleared"):
            self.write("buser.dat", players())
            self.write("buser.dat.tmp", b"half a reset")
            write_month(self.dir, 5)
            door = self.start()
            door.expect(TITLE)
            door.close()
            self.assertEqual(self.read("buser.dat"), reset_of(players()))
            self.assertFalse(os.path.exists(self.path("buser.dat.tmp")))
        with self.subTest("anything else is named"):
            self.write("buser.dat", players())
            os.mkdir(self.path("buser.dat.tmp"))
            write_month(self.dir, 5)
            door = self.start()
            self.assertEqual(door.wait_exit(), 1)
            self.assertIn(WRITE_ERROR, door.local_text())
            self.assertIn("buser.dat.tmp is a directory in the way", door.stderr_text())
            self.assertEqual(self.read("buser.dat"), players())
            self.assertEqual(read_month(self.dir), 5)

    # -- users and permissions -------------------------------------------------------
    def test_a_game_data_file_the_node_may_not_write(self):
        prefix = self.as_user(4101, 4100)
        self.write("buser.dat", players())
        write_month(self.dir, 5)
        os.chown(self.dir, 4101, 4100)
        os.chown(self.path("buser.dat"), 4101, 4100)
        os.chmod(self.path("brixo.dat"), 0o644)  # root's: read-only for the node
        door = self.start(prefix=prefix)
        door.expect(TITLE)
        text = door.local_text()
        self.assertIn("Unable to write BRIXO.DAT: the new month cannot be recorded.", text)
        self.assertIn("brixo.dat: Permission denied", door.stderr_text())
        door.close()
        self.assertEqual(self.read("buser.dat"), players(), "no reset without the month")
        self.assertEqual(read_month(self.dir), 5)

    def test_nodes_of_two_users_in_one_group(self):
        # Node A (uid 4201) and node B (uid 4202, whose own group is 4202)
        # share group 4200: README's set-up with a setgid directory, and a
        # plain directory, where only the rewrite itself keeps the group.
        for setup, dir_mode in (("setgid directory", 0o2775), ("plain directory", 0o775)):
            with self.subTest(setup):
                prefix_a = self.as_user(4201, 4200)
                prefix_b = self.as_user(4202, 4202, groups=(4200,))
                os.chown(self.dir, 0, 4200)
                os.chmod(self.dir, dir_mode)
                for f in os.listdir(self.dir):
                    os.chown(self.path(f), 0, 4200)
                self.write("buser.dat", players())
                write_month(self.dir, 5)
                for f in ("buser.dat", "brixo.dat"):
                    os.chown(self.path(f), 4201, 4200)
                    os.chmod(self.path(f), 0o660)
                door = self.start("Player 03", prefix=prefix_b)  # B runs the reset
                self.quit_and_save(door)
                for f in ("buser.dat", "brixo.dat"):
                    st = os.stat(self.path(f))
                    self.assertEqual((st.st_gid, stat.S_IMODE(st.st_mode)), (4200, 0o660), f)
                door = self.start("Player 07", prefix=prefix_a)  # A still saves
                self.quit_and_save(door)
                after = self.read("buser.dat")
                self.assertEqual(after[6 * RECORD + 42:6 * RECORD + 44], (1).to_bytes(2, "little"))

    def test_a_link_planted_as_the_in_use_marks(self):
        # Node A's user (4301), of the nodes' group 4300 like node B's (4302),
        # puts BUSER.LCK as a link to a file of B's own: B's visit goes on
        # unmarked and says so, and B's file stays closed to the group.
        prefix_b = self.as_user(4302, 4302, groups=(4300,))
        os.chown(self.dir, 0, 4300)
        os.chmod(self.dir, 0o2775)
        self.write("buser.dat", players())
        write_month(self.dir, 6)
        for f in os.listdir(self.dir):
            os.chown(self.path(f), 4301, 4300)
            os.chmod(self.path(f), 0o660)
        home = tempfile.mkdtemp(prefix="brixo-home-")
        self.addCleanup(shutil.rmtree, home, True)
        os.chmod(home, 0o711)
        private = os.path.join(home, "mail")
        with open(private, "wb") as f:
            f.write(b"B's own\n")
        for name in (home, private):
            os.chown(name, 4302, 4302)
        os.chmod(private, 0o600)
        os.symlink(private, self.path("BUSER.LCK"))
        os.lchown(self.path("BUSER.LCK"), 4301, 4300)
        door = self.start(prefix=prefix_b)
        self.quit_and_save(door)
        st = os.stat(private)
        self.assertEqual((st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)), (4302, 4302, 0o600))
        with open(private, "rb") as f:
            self.assertEqual(f.read(), b"B's own\n")
        self.assertTrue(os.path.islink(self.path("BUSER.LCK")))
        err = door.stderr_text()
        self.assertEqual(err.count("BUSER.LCK is a symbolic link, not a regular file"), 1, err)
        after = self.read("buser.dat")
        self.assertEqual(after[6 * RECORD + 42:6 * RECORD + 44], (4).to_bytes(2, "little"))

    # -- size ------------------------------------------------------------------------
    def test_a_huge_sparse_player_file_under_a_memory_limit(self):
        # 512 MB here, 2 GB with BRIXO_STRESS_FULL=1.
        if shutil.which("prlimit") is None:
            self.skipTest("prlimit is not installed")
        if sanitized():
            self.skipTest("a sanitizer build reserves more address space than the limit")
        size = (2048 if FULL else 512) * 1024 * 1024 // RECORD * RECORD
        with open(self.path("buser.dat"), "wb") as f:
            f.write(players(1))
            f.truncate(size)
        write_month(self.dir, 5)
        # 48 MB of address space in all, preloaded clock included: the reset's
        # memory does not grow with the file.
        door = self.start("Player 01", prefix=("prlimit", "--as=%d" % (48 << 20), "--"))
        door.expect(TITLE, timeout=120)
        door.close()
        self.assertEqual(os.path.getsize(self.path("buser.dat")), size)
        self.assertEqual(self.read("buser.dat")[:RECORD], reset_of(players(1)))
        self.assertEqual(read_month(self.dir), 6)


class SharedPlayerFileTest(DoorDirTest):
    """One player file reached from two door directories through symbolic
    links: one month and one set of in-use marks for both."""

    def setUp(self):
        super().setUp()
        self.shared = tempfile.mkdtemp(prefix="brixo-shared-")
        self.addCleanup(shutil.rmtree, self.shared, True)
        self.other = tempfile.mkdtemp(prefix="brixo-files-")
        self.addCleanup(shutil.rmtree, self.other, True)
        copy_door_files(self.other)
        with open(os.path.join(self.shared, "BUSER.DAT"), "wb") as f:
            f.write(players())
        for door_dir in (self.dir, self.other):
            os.symlink(os.path.join(self.shared, "BUSER.DAT"), os.path.join(door_dir, "buser.dat"))
            write_month(door_dir, 5)
        node2 = tempfile.mkdtemp(prefix="brixo-node-")
        self.addCleanup(shutil.rmtree, node2, True)
        self.drop2 = os.path.join(node2, "door.sys")

    def record(self, number):
        with open(os.path.join(self.shared, "BUSER.DAT"), "rb") as f:
            data = f.read()
        return decode_records(data[(number - 1) * RECORD:number * RECORD])[0]

    def sysop(self, workdir, *args):
        env = dict(os.environ, **day_env(TODAY, speed=1))
        return subprocess.run([SYSOP, "-d", workdir, *args], capture_output=True, env=env,
                              timeout=60)

    def test_one_reset_and_one_node_per_caller_for_both_directories(self):
        # The first start of June, in either directory, resets the file once;
        # Player 07's game of June stays when the other directory starts.
        first = self.start("Player 07")
        self.quit_and_save(first)
        second = self.start("Player 08", workdir=self.other, drop=self.drop2)
        self.quit_and_save(second)
        for number in (7, 8):
            rec = self.record(number)
            self.assertEqual((rec["plays"], rec["date"]), (1, pack_date(6, 2, 2026)), rec)
        self.assertEqual(self.record(9)["plays"], 0)
        self.assertEqual(read_month(self.shared), 6)
        self.assertTrue(os.path.islink(self.path("buser.dat")))
        # One caller, one node, whichever directory the second node runs in;
        # brixo-sysop in the other directory sees his visit too.
        held = self.start("Player 09")
        held.expect(TITLE)
        held.send(CR)
        held.expect(MENU)
        twin = self.start("Player 09", workdir=self.other, drop=self.drop2)
        twin.expect(IN_USE)
        self.assertEqual(twin.wait_exit(), 0)
        got = self.sysop(self.other, "set", "Player 09", "plays", "5")
        self.assertEqual(got.returncode, 1, got)
        self.assertIn(b'record 9 ("Player 09") is in a visit on a node', got.stderr)
        held.send(b"q")
        held.expect(QUIT_ASK)
        held.send(b"y")
        held.expect(PRESS_SPACE)
        held.send(b" ")
        self.assertEqual(held.wait_exit(), 0)
        self.assertEqual(self.record(9)["plays"], 1)
        # brixo-sysop keeps the month beside the player file as well, and
        # one set of backups, whichever directory it is given.
        got = self.sysop(self.other, "reset", "--yes")
        self.assertEqual(got.returncode, 0, got)
        self.assertEqual(read_month(self.shared), 6)
        self.assertEqual(self.record(7)["plays"], 0)
        got = self.sysop(self.dir, "set", "Player 07", "plays", "3")
        self.assertEqual(got.returncode, 0, got)
        self.assertEqual(sorted(n for n in os.listdir(self.shared) if n.startswith("BUSER.BAK")),
                         ["BUSER.BAK", "BUSER.BAK.1", "BUSER.BAK.why"])
        for door_dir in (self.dir, self.other):
            self.assertFalse([n for n in os.listdir(door_dir) if n.startswith("BUSER.BAK")])
        got = self.sysop(self.other, "restore")
        self.assertEqual(got.returncode, 0, got)
        self.assertEqual(self.record(7)["plays"], 0)


    def test_a_shared_directory_of_a_stranger_is_refused(self):
        # Node B (4402, of the nodes' group 4400) reaches a player file in a
        # directory another user may fill (4401's, of his own group): no
        # BRIXO.DAT is taken from there. The sysop's, of the nodes' group, is used.
        prefix = self.as_user(4402, 4402, groups=(4400,))
        for name in (self.dir, self.node):
            os.chown(name, 0, 4400)
            os.chmod(name, 0o2770)
        os.chown(os.path.join(self.shared, "BUSER.DAT"), 4401, 4400)
        os.chmod(os.path.join(self.shared, "BUSER.DAT"), 0o660)
        refusals = [
            (4401, 4401, 0o2775, "in a directory of uid 4401, who is neither root nor the door "
                                 "directory's owner"),
            # Nor one that anyone may write, whoever owns it.
            (0, 4400, 0o777, "anyone may write this directory"),
            # Another node's own directory is refused even with the nodes'
            # group: its owner may have put any file of his there.
            (4401, 4400, 0o2770, "in a directory of uid 4401, who is neither root nor the door "
                                 "directory's owner"),
            # The sysop's, writable by another group: refused too.
            (0, 4401, 0o2775, "members of group 4401 may write this directory, which is not "
                              "the door directory's group"),
        ]
        for uid, gid, mode, told in refusals:
            with self.subTest(owner=uid, group=gid, mode=oct(mode)):
                os.chown(self.shared, uid, gid)
                os.chmod(self.shared, mode)
                door = self.start(prefix=prefix)
                self.assertEqual(door.wait_exit(timeout=20), 1)
                self.assertIn("UNABLE TO USE BRIXO.DAT", door.local_text())
                self.assertIn("buser.dat leads to " + os.path.join(self.shared, "BUSER.DAT"),
                              door.stderr_text())
                self.assertIn(told, door.stderr_text())
                self.assertEqual(sorted(os.listdir(self.shared)), ["BUSER.DAT"])
        os.chown(self.shared, 0, 4400)
        door = self.start(prefix=prefix)
        door.expect(TITLE)
        door.close()
        self.assertEqual(read_month(self.shared), 6)


class StraceTest(DoorDirTest):
    """The reset under strace's fault injection: the N-th write fails with
    ENOSPC, or the program is killed there, for N = 1, 2, ..."""

    def setUp(self):
        super().setUp()
        why = why_no_strace()
        if why:
            self.skipTest(why)

    def strace(self, inject):
        return ("strace", "-f", "-qq", "-o", "/dev/null",
                "-e", "inject=%s" % inject, "--")

    def test_every_failing_or_killing_write_of_the_reset(self):
        # The reset runs before the caller's line is opened, so the first
        # writes are its own; new callers, so that nothing is saved.
        old = players(1500)  # several blocks of the reset
        # May's final standings, kept before the reset clears anything.
        may = b"".join(b"3\t%d\t%d\tPlayer %02d\n" % (5000 + i, 9000 + i, i)
                       for i in range(1, 1501))
        may = b"BRIXO standings 1\nmonth 2026-05\n" + may + b"end 1500\n"
        kept = self.path("brixo-2026-05.txt")
        for kind in ("error=ENOSPC", "signal=SIGKILL"):
            n, failed = 1, 0
            while True:
                with self.subTest(kind=kind, n=n):
                    self.write("buser.dat", old)
                    write_month(self.dir, 5)
                    if os.path.exists(kept):
                        os.remove(kept)
                    door = self.start("Newcomer", prefix=self.strace("write:%s:when=%d" % (kind, n)))
                    try:
                        door.expect(CONTINUE, timeout=20)
                    except AssertionError:
                        pass
                    status = door.wait_exit() if door.proc.poll() is not None else None
                    local, err = door.local_text(), door.stderr_text()
                    door.close()
                    data = self.read("buser.dat")
                    self.assertIn(data, (old, reset_of(old)))
                    first = os.stat(kept) if os.path.exists(kept) else None
                    if first:
                        self.assertEqual(self.read("brixo-2026-05.txt"), may, "not whole")
                    else:
                        self.assertEqual(data, old, "cleared before May was kept")
                    done = read_month(self.dir) == 6
                    if done:
                        self.assertEqual(data, reset_of(old))
                    else:
                        failed += 1
                    if not done and kind == "error=ENOSPC":
                        self.assertEqual(status, 1)
                        self.assertIn(WRITE_ERROR if first else STANDINGS_ERROR, local)
                        self.assertIn("No space left on device", err)
                    # The next start is normal and completes the reset.
                    door = self.start("Checker")
                    door.expect(CONTINUE)
                    door.close()
                    self.assertEqual(self.read("buser.dat"), reset_of(old))
                    self.assertEqual(read_month(self.dir), 6)
                    self.assertEqual([f for f in os.listdir(self.dir) if f.endswith(".tmp")], [])
                    self.assertEqual(self.read("brixo-2026-05.txt"), may)
                    if first:
                        after = os.stat(kept)
                        self.assertEqual((after.st_ino, after.st_mtime_ns),
                                         (first.st_ino, first.st_mtime_ns), "May kept twice")
                # Writes before the reset's (the preloaded clock's own) fail
                # nothing; the run ends once every write of the reset has.
                if done and failed:
                    break
                n += 1
                self.assertLess(n, 40)
            self.assertGreaterEqual(failed, 6, "the standings and the reset write in blocks")

    def test_a_save_waits_for_a_reset_on_stalled_storage(self):
        old = players(2000)
        self.write("buser.dat", old)
        write_month(self.dir, 6)
        caller = self.start("Player 07")
        caller.expect(TITLE)
        caller.send(CR)
        caller.expect(MENU)
        # The next day's first start resets, and its flush stalls for 8 s.
        write_month(self.dir, 5)
        reset = self.start("Player 09", prefix=self.strace("fsync:delay_enter=8s:when=1"))
        time.sleep(1.5)
        caller.send(b"q")
        caller.expect(QUIT_ASK)
        caller.send(b"y")
        asked = time.monotonic()
        caller.expect(PRESS_SPACE, timeout=30)
        # The stalled holder outlasts the save's patience: the goodbye comes
        # in time, the record goes to the journal.
        self.assertLess(time.monotonic() - asked, 5)
        caller.send(b" ")
        self.assertEqual(caller.wait_exit(), 0)
        # The resetting node's own admission, after its reset, applies it.
        reset.expect(TITLE, timeout=30)
        reset.close()
        self.assertFalse(os.path.exists(self.path("BUSER.JNL")))
        after = self.read("buser.dat")
        # The reset came first; the save then wrote the caller's game over it.
        self.assertEqual(after[8 * RECORD:], reset_of(old)[8 * RECORD:])
        self.assertEqual(after[6 * RECORD + 42:6 * RECORD + 44], (4).to_bytes(2, "little"))


if __name__ == "__main__":
    unittest.main()
