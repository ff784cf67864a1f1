"""The built brixo-sysop as a sysop's scripts use it: its JSON and CSV read by
Python's own parsers, its HTML page by a real HTML parser in strict mode, its
log table over a visit log, and its exit statuses."""

import csv
import fcntl
import io
import json
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "stress"))

from stresslib import encode_record, pack_date, why_no_strace  # noqa: E402
from harness import Door, VisitTest, door_sys  # noqa: E402

SYSOP = os.environ.get("BRIXO_SYSOP_BINARY",
                       os.path.join(os.path.dirname(os.path.dirname(HERE)), "build", "brixo-sysop"))

# Names that need escaping in every format, and CP437 letters.
AWKWARD = ['Ann "the axe", Jr.', "<script>alert(1)</script>", "J\u00fcrgen & Sons",
           "Line\u263aBreak"]


F_OFD_SETLK, F_OFD_SETLKW = 37, 38  # Linux; the lock every node of the door takes


def sysop(*args, cwd, env=None):
    return subprocess.run([SYSOP, *args], cwd=cwd, capture_output=True, env=env, timeout=60)


def ofd_lock(fd, kind, wait=False):
    fcntl.fcntl(fd, F_OFD_SETLKW if wait else F_OFD_SETLK, struct.pack("hhqqi", kind, 0, 0, 0, 0))


class ProgramTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="brixo-sysop-")
        records = [encode_record(name.replace("\u263a", "\x01"), plays=i + 1, money=str(2000 + 100 * i))
                   for i, name in enumerate(AWKWARD)]
        # The smiley is byte 1 in the file: a control character shown as its glyph.
        with open(os.path.join(self.dir, "buser.dat"), "wb") as f:
            f.write(b"".join(records) + encode_record("Broke", money="0"))
        with open(os.path.join(self.dir, "brixo.dat"), "wb") as f:
            f.write((6).to_bytes(2, "little"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_json_and_csv_read_back(self):
        got = sysop("list", "--json", cwd=self.dir)
        self.assertEqual(got.returncode, 0, got.stderr)
        rows = json.loads(got.stdout.decode("utf-8"))
        self.assertEqual([r["name"] for r in rows], list(reversed(AWKWARD)) + ["Broke"])
        self.assertEqual(rows[0]["money"], "2300")
        self.assertEqual(rows[0]["rank"], 1)
        self.assertEqual(rows[0]["record"], 4)

        got = sysop("list", "--csv", "--sort", "name", cwd=self.dir)
        self.assertEqual(got.returncode, 0, got.stderr)
        text = got.stdout.decode("utf-8")
        self.assertTrue(text.endswith("\r\n"))
        table = list(csv.reader(io.StringIO(text, newline=""), strict=True))
        self.assertEqual(table[0], ["rank", "record", "name", "ansi", "plays", "money", "best",
                                    "last_date", "in_visit"])
        self.assertEqual(sorted(r[2] for r in table[1:]), sorted(AWKWARD + ["Broke"]))

    def test_html_page_parses_strictly(self):
        try:
            import html5lib
        except ImportError:
            self.skipTest("python3-html5lib is not installed")
        out = os.path.join(self.dir, "leaders.html")
        got = sysop("bulletin", "--html", "-o", out, cwd=self.dir)
        self.assertEqual(got.returncode, 0, got.stderr)
        with open(out, "rb") as f:
            page = f.read()
        parser = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False)
        doc = parser.parse(page)  # raises on the first parse error
        self.assertEqual(doc.findall(".//script"), [])
        for tag in ("link", "img", "iframe", "object"):
            self.assertEqual(doc.findall(".//" + tag), [], tag)
        cells = [td.text for td in doc.findall(".//td[@class='name']")]
        self.assertEqual(cells, list(reversed(AWKWARD)))
        self.assertIn("June", doc.find(".//title").text)

    def test_bulletin_file_is_durable_or_untouched(self):
        why = why_no_strace()
        if why:
            self.skipTest(why)
        out = os.path.join(self.dir, "leaders.ans")
        with open(out, "wb") as f:
            f.write(b"old")
        os.chmod(out, 0o640)
        # The rename is made durable: the directory is flushed after it.
        trace = os.path.join(self.dir, "trace")
        got = subprocess.run(["strace", "-qq", "-o", trace, "-e", "trace=renameat,openat,fsync",
                              SYSOP, "bulletin", "-o", out], cwd=self.dir, capture_output=True,
                             timeout=60)
        self.assertEqual(got.returncode, 0, got.stderr)
        with open(trace) as f:
            calls = f.read().splitlines()
        os.remove(trace)
        renamed = [i for i, c in enumerate(calls)
                   if re.fullmatch(r'renameat\((\d+), ".*", \1, "leaders\.ans"\)\s+= 0', c)]
        self.assertEqual(len(renamed), 1, calls)
        # Then the directory, opened again, is flushed.
        real = os.path.realpath(self.dir)
        after = calls[renamed[0] + 1:]
        opened = [m.group(1) for m in (re.fullmatch(r'openat\(AT_FDCWD, "%s/?", [^)]*O_DIRECTORY'
                                                    r'[^)]*\)\s+= (\d+)' % re.escape(real), c)
                                       for c in after) if m]
        self.assertTrue(opened, calls)
        self.assertTrue(any(re.fullmatch(r"fsync\(%s\)\s+= 0" % opened[0], c) for c in after),
                        calls)

        # A mode that cannot be given is an error: the old file stays, and
        # the temporary file goes.
        with open(out, "wb") as f:
            f.write(b"old")
        before = sorted(os.listdir(self.dir))
        got = subprocess.run(["strace", "-qq", "-o", "/dev/null", "-e", "inject=fchmod:error=EPERM",
                              SYSOP, "bulletin", "-o", out], cwd=self.dir, capture_output=True,
                             timeout=60)
        self.assertEqual(got.returncode, 1)
        self.assertIn(b"leaders.ans: set mode 0640: Operation not permitted", got.stderr)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"old")
        self.assertEqual(sorted(os.listdir(self.dir)), before)

    def test_bulletin_is_never_written_into_what_is_no_regular_file(self):
        shown = sysop("bulletin", cwd=self.dir).stdout
        self.assertTrue(shown)
        # A descriptor is written into as it is: here the pipe of stdout.
        for name in ("/dev/fd/1", "/proc/self/fd/1"):
            got = sysop("bulletin", "-o", name, cwd=self.dir)
            self.assertEqual((got.returncode, got.stdout), (0, shown), got.stderr)
        # A FIFO (whose reader may stall for good), a device and a link are
        # never written: each is refused at once and left as it was.
        fifo = os.path.join(self.dir, "pager")
        os.mkfifo(fifo)
        stalled = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)  # a reader that never reads
        self.addCleanup(os.close, stalled)
        never = "which is never written (a regular file or a new name is replaced; " \
                "/dev/stdout is written into)"
        cases = [("pager", "pager is a FIFO, " + never),
                 ("dangling", "dangling is a symbolic link, " + never),
                 ("adir", "adir: Is a directory")]
        if os.geteuid() == 0:  # a device of its own, never the system's /dev/null
            null = os.path.join(self.dir, "null")
            os.mknod(null, stat.S_IFCHR | 0o666, os.makedev(1, 3))
            cases.append(("null", "null is a character device, " + never))
        os.symlink(os.path.join(self.dir, "gone", "leaders.ans"), os.path.join(self.dir, "dangling"))
        os.mkdir(os.path.join(self.dir, "adir"))
        before = sorted(os.listdir(self.dir))
        for name, text in cases:
            with self.subTest(name):
                start = time.monotonic()
                got = sysop("bulletin", "-o", name, cwd=self.dir)
                self.assertLess(time.monotonic() - start, 10)
                self.assertEqual(got.returncode, 1)
                self.assertEqual(got.stderr.decode(), "brixo-sysop: %s\n" % text)
        self.assertEqual(sorted(os.listdir(self.dir)), before)
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        self.assertTrue(os.path.islink(os.path.join(self.dir, "dangling")))
        self.assertEqual(os.listdir(os.path.join(self.dir, "adir")), [])

    def test_the_backup_is_made_beside_and_never_more_readable(self):
        data = os.path.join(self.dir, "buser.dat")
        backup = os.path.join(self.dir, "BUSER.BAK")
        os.chmod(data, 0o660)
        group = 4400 if os.geteuid() == 0 else os.getegid()
        os.chown(data, -1, group)
        old_mask = os.umask(0o022)
        self.addCleanup(os.umask, old_mask)
        for command in (("set", "Broke", "plays", "7"), ("reset", "--yes")):
            with self.subTest(command[0]):
                with open(data, "rb") as f:
                    before = f.read()
                got = sysop(*command, cwd=self.dir)
                self.assertEqual(got.returncode, 0, got.stderr)
                st = os.stat(backup)
                self.assertEqual((stat.S_IMODE(st.st_mode), st.st_gid), (0o660, group))
                with open(backup, "rb") as f:
                    self.assertEqual(f.read(), before)
                os.remove(backup)

        # A sysop of the nodes' group, not root, made the player file of
        # another: the backup still gets its group, in a plain directory.
        if os.geteuid() == 0 and shutil.which("setpriv"):
            os.chown(self.dir, 0, 4400)
            os.chmod(self.dir, 0o775)
            os.chown(data, 4401, 4400)
            got = subprocess.run(["setpriv", "--reuid=4402", "--regid=4402", "--groups=4400", "--",
                                  SYSOP, "set", "Broke", "plays", "5"], cwd=self.dir,
                                 capture_output=True, timeout=60)
            self.assertEqual(got.returncode, 0, got.stderr)
            st = os.stat(backup)
            self.assertEqual((st.st_uid, stat.S_IMODE(st.st_mode), st.st_gid), (4402, 0o660, 4400))
            os.remove(backup)

        # A link planted in its place is refused, and what it leads to kept.
        elsewhere = tempfile.mkdtemp(prefix="brixo-victim-")
        self.addCleanup(shutil.rmtree, elsewhere, True)
        victim = os.path.join(elsewhere, "passwd")
        with open(victim, "wb") as f:
            f.write(b"root:x:0:0\n")
        with open(data, "rb") as f:
            before = f.read()
        for kind, make in (("a symbolic link", lambda p: os.symlink(victim, p)),
                           ("a FIFO", os.mkfifo)):
            make(backup)
            for command in (("set", "Broke", "plays", "8"), ("reset", "--yes")):
                with self.subTest(kind=kind, command=command[0]):
                    got = sysop(*command, cwd=self.dir)
                    self.assertEqual(got.returncode, 1)
                    self.assertIn("BUSER.BAK is %s, not a regular file" % kind, got.stderr.decode())
                    with open(data, "rb") as f:
                        self.assertEqual(f.read(), before)
            with open(victim, "rb") as f:
                self.assertEqual(f.read(), b"root:x:0:0\n")
            self.assertEqual(sorted(os.listdir(elsewhere)), ["passwd"])
            # (Besides the month the reset above kept, unless it ran in June.)
            self.assertEqual(sorted(f for f in os.listdir(self.dir)
                                    if not re.fullmatch(r"brixo-\d{4}-06\.txt", f)),
                             ["BUSER.BAK", "BUSER.BAK.why", "brixo.dat", "buser.dat"])
            os.remove(backup)

    def test_the_reset_backup_is_the_file_it_replaced(self):
        # A door holds the player file while the reset starts, and saves a
        # caller's record before it lets go: the backup must hold that save.
        data = os.path.join(self.dir, "buser.dat")
        backup = os.path.join(self.dir, "BUSER.BAK")
        fd = os.open(data, os.O_RDWR)
        try:
            ofd_lock(fd, fcntl.F_RDLCK)
            reset = subprocess.Popen([SYSOP, "reset", "--yes"], cwd=self.dir, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
            end = time.monotonic() + 1.5  # a backup taken beside the reset shows up at once
            while not os.path.exists(backup) and time.monotonic() < end:
                time.sleep(0.02)
            ofd_lock(fd, fcntl.F_WRLCK, wait=True)
            saved = encode_record("Broke", plays=9, money="123456")
            os.pwrite(fd, saved, 4 * len(saved))
            os.fsync(fd)
        finally:
            os.close(fd)
        out, err = reset.communicate(timeout=60)
        self.assertEqual(reset.returncode, 0, err)
        with open(backup, "rb") as f:
            kept = f.read()
        self.assertEqual(kept[4 * len(saved):], saved)

    def test_write_commands_stream_a_file_larger_than_their_memory(self):
        # 64 MiB of records (holes but two) under a 24 MiB address space:
        # only a rewrite a block at a time gets through.
        if shutil.which("prlimit") is None:
            self.skipTest("prlimit is not installed")
        if re.search(rb"lib(a|ub)san", subprocess.run(["ldd", SYSOP], capture_output=True).stdout):
            self.skipTest("a sanitizer build cannot run under an address-space limit")
        data = os.path.join(self.dir, "buser.dat")
        count = (64 << 20) // 96
        today = time.localtime()
        played = pack_date(today.tm_mon, today.tm_mday, today.tm_year)
        with open(data, "wb") as f:
            f.write(encode_record("Rich Early", money="900000"))
            f.seek((count - 1) * 96)
            f.write(encode_record("Far Caller", money="2500", date=played))

        def last():
            with open(data, "rb") as f:
                f.seek(-96, os.SEEK_END)
                return f.read()
        for command, out, size, check in (
                (("set", "Far Caller", "money", "5"), "set to 5", count,
                 lambda r: r[44:69].rstrip() == b"5"),
                (("allow", "Far Caller"), "may play again today", count,
                 lambda r: int.from_bytes(r[94:96], "little") != played),
                (("remove", "Rich Early", "--yes"), "removed", count - 1,
                 lambda r: r.startswith(b"Far Caller")),
                (("reset", "--yes"), "cleared", count - 1, lambda r: r[44:69].rstrip() == b"0"),
                # The records of holes share one name: all but the first go.
                (("repair",), "dropped", 2, lambda r: r.startswith(b"Far Caller"))):
            with self.subTest(command[0]):
                got = subprocess.run(["prlimit", "--as=%d" % (24 << 20), "--", SYSOP, *command],
                                     cwd=self.dir, capture_output=True, timeout=120)
                self.assertEqual(got.returncode, 0, got.stderr)
                self.assertIn(out.encode(), got.stdout)
                self.assertEqual(os.path.getsize(data), size * 96)
                self.assertTrue(check(last()), last())
                self.assertGreaterEqual(os.path.getsize(os.path.join(self.dir, "BUSER.BAK")),
                                        size * 96)

    def on_pty(self, *args, answer):
        """Runs brixo-sysop with a terminal for its standard input and error,
        answers its question with `answer`; gives the status and what the
        terminal showed."""
        import pty
        master, slave = pty.openpty()
        try:
            proc = subprocess.Popen([SYSOP, *args], cwd=self.dir, stdin=slave, stderr=slave,
                                    stdout=subprocess.PIPE)
            os.close(slave)
            slave = -1
            shown = b""
            while b"[y/N] " not in shown:
                chunk = os.read(master, 4096)
                self.assertTrue(chunk, shown)
                shown += chunk
            os.write(master, answer + b"\n")
            out, _ = proc.communicate(timeout=60)
            try:
                while chunk := os.read(master, 4096):
                    shown += chunk
            except OSError:  # EIO once the program has closed its side
                pass
            return proc.returncode, shown, out
        finally:
            if slave >= 0:
                os.close(slave)
            os.close(master)

    def test_reset_and_remove_ask_on_a_terminal_and_refuse_a_pipe_without_yes(self):
        data = os.path.join(self.dir, "buser.dat")
        with open(data, "rb") as f:
            before = f.read()
        for command in (("reset",), ("remove", "Broke")):
            with self.subTest(command[0]):
                got = subprocess.run([SYSOP, *command], cwd=self.dir, stdin=subprocess.PIPE,
                                     capture_output=True, timeout=60)
                self.assertEqual(got.returncode, 2)
                self.assertIn(b"no terminal to ask on; give --yes", got.stderr)
                status, shown, out = self.on_pty(*command, answer=b"n")
                self.assertEqual((status, out), (1, b""))
                self.assertIn(b"nothing was done", shown)
                with open(data, "rb") as f:
                    self.assertEqual(f.read(), before)
        status, shown, out = self.on_pty("remove", "Broke", answer=b"y")
        self.assertEqual(status, 0, shown)
        self.assertIn(b'Remove record 5 ("Broke") from ' + os.path.realpath(data).encode(),
                      shown.replace(b"BUSER.DAT", b"buser.dat"))
        self.assertIn(b"removed", out)
        status, shown, out = self.on_pty("reset", answer=b"Yes")
        self.assertEqual(status, 0, shown)
        self.assertIn(b"cleared", out)
        self.assertEqual(os.path.getsize(data), len(before) - 96)
        # The nightly event asks nothing: cron has no terminal.
        got = subprocess.run([SYSOP, "nightly"], cwd=self.dir, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=60)
        self.assertNotIn(b"--yes", got.stderr)

    def test_reset_refuses_a_player_file_it_cannot_read(self):
        # Each stands where the player file should be: nothing is reset, the
        # sysop is told why, and the month stays for a later reset.
        buser = os.path.join(self.dir, "buser.dat")
        os.unlink(buser)
        with open(os.path.join(self.dir, "brixo.dat"), "rb") as f:
            month = f.read()
        for make, shown in ((os.mkfifo, b"FIFO"), (os.mkdir, b"directory"),
                            (lambda p: os.symlink(p, p), b"symbolic links")):
            make(buser)
            got = sysop("reset", cwd=self.dir)
            self.assertEqual(got.returncode, 1, shown)
            self.assertIn(shown, got.stderr)
            self.assertEqual(got.stdout, b"")
            with open(os.path.join(self.dir, "brixo.dat"), "rb") as f:
                self.assertEqual(f.read(), month)
            (os.rmdir if os.path.isdir(buser) and not os.path.islink(buser) else os.unlink)(buser)

    def test_log_table(self):
        log = os.path.join(self.dir, "visits.log")
        with open(log, "wb") as f:
            f.write(b"2026-06-14 10:00:01\t/bbs/node1/door.sys\tJ\x81rgen\tfinished\t1000\t1520.5\t8\n"
                    b"\x00\x01 noise\n"
                    b"2026-06-15 10:00:01\t/bbs/node2/door.sys\tAnn\tin-use\t\t\t0\n")
        env = dict(os.environ, BRIXO_LOG=log)
        got = sysop("log", cwd=self.dir, env=env)
        self.assertEqual(got.returncode, 0, got.stderr)
        lines = got.stdout.decode("utf-8").splitlines()
        self.assertEqual(len(lines), 3)
        self.assertIn("J\u00fcrgen", lines[1])
        self.assertIn("1520.5", lines[1])
        self.assertIn(b"line 2", got.stderr)
        got = sysop("log", "--since", "2026-06-15", cwd=self.dir, env=env)
        self.assertEqual(len(got.stdout.decode().splitlines()), 2)
        env.pop("BRIXO_LOG")
        got = sysop("log", cwd=self.dir, env=env)
        self.assertEqual(got.returncode, 1)
        self.assertIn(b"BRIXO_LOG", got.stderr)

    def test_tables_fit_80_columns_and_wide_shows_everything(self):
        long_name = "Bartholomew Fitzgerald-Worthington III"  # 38 characters
        utf8_name = "\u00c5sa \u00d6berg-\u0414\u043c\u0438\u0442\u0440\u0438\u0439 " \
                    "\u00c5ngstr\u00f6m-Lindqvist"  # 32 characters, 44 bytes: cut at 40
        utf8_stored = utf8_name.encode()[:40]
        utf8_stored = utf8_stored[:len(utf8_stored.decode(errors="ignore").encode())]
        amount = "1234567890123456789012345"
        with open(os.path.join(self.dir, "buser.dat"), "ab") as f:
            f.write(encode_record(long_name, money=amount, best=amount))
            f.write(encode_record(utf8_stored, money="12.5"))
        log = os.path.join(self.dir, "visits.log")
        with open(log, "wb") as f:
            f.write(b"2026-12-24T19:12:03+01:00\t/home/bbs/nodes/node12/door32.sys\t" +
                    long_name.encode() + b"\terror: /home/bbs/doors/brixo/buser.dat: No space "
                    b"left on device\t" + amount.encode() + b"\t" + amount.encode() + b"\t12\n" +
                    b"2026-06-14 10:00:01\t/bbs/node1/door.sys\t" + utf8_stored +
                    b"\tfinished\t1000\t1520.5\t8\n")
        for args in (("list",), ("list", "--sort", "name"), ("log", log)):
            with self.subTest(args):
                got = sysop(*args, cwd=self.dir)
                self.assertEqual(got.returncode, 0, got.stderr)
                lines = got.stdout.decode("utf-8").splitlines()
                self.assertGreater(len(lines), 2)
                self.assertEqual([l for l in lines if len(l) > 80], [])
                # What was cut says so.
                self.assertTrue(any("\u2026" in l for l in lines), lines)
        stored = utf8_stored.decode()
        wide = sysop("list", "--wide", cwd=self.dir).stdout.decode("utf-8")
        for text in AWKWARD[:3] + [long_name, amount, stored]:
            self.assertIn(text, wide)
        self.assertNotIn("\u2026", wide)
        wide = sysop("log", "--wide", log, cwd=self.dir).stdout.decode("utf-8")
        for text in ("2026-12-24T19:12:03+01:00", "/home/bbs/nodes/node12/door32.sys", long_name,
                     "error: /home/bbs/doors/brixo/buser.dat: No space left on device", amount,
                     "2026-06-14 10:00:01", stored):
            self.assertIn(text, wide)
        # The names' columns line up in characters, not bytes.
        lines = sysop("list", cwd=self.dir).stdout.decode("utf-8").splitlines()
        plays = {line.index(" 1  ", 14) for line in lines[1:] if " 1  " in line[14:]}
        self.assertEqual(len(plays), 1, lines)

    def test_usage_errors_and_what_errors_name(self):
        for args, text in ((("list", "--json", "--csv"), b"--json and --csv exclude each other"),
                           (("list", "--wide", "--json"), b"--wide and --json exclude each other"),
                           (("bulletin", "--ansi", "--html"), b"--ansi and --html exclude"),
                           (("list", "--sort", "money"), b"(name, plays, best or date)")):
            with self.subTest(args):
                got = sysop(*args, cwd=self.dir)
                self.assertEqual((got.returncode, got.stdout), (2, b""))
                self.assertIn(text, got.stderr)
        # A FILE is taken where the sysop stands, the log is named with its
        # directory when it is missing.
        elsewhere = tempfile.mkdtemp(prefix="brixo-sysop-cwd-")
        self.addCleanup(shutil.rmtree, elsewhere, True)
        with open(os.path.join(elsewhere, "old.log"), "wb") as f:
            f.write(b"2026-06-14 10:00:01\t/bbs/node1/door.sys\tAnn\tquit\t1000\t1000\t0\n")
        got = sysop("-d", self.dir, "log", "old.log", cwd=elsewhere)
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertIn(b"2026-06-14 10:00  Ann", got.stdout)
        got = sysop("log", "gone.log", cwd=elsewhere)
        self.assertEqual(got.returncode, 1)
        self.assertIn(("%s/gone.log: No such file or directory" % os.path.realpath(elsewhere))
                      .encode(), got.stderr)
        # No player file: the path, what to do, and no DOS words.
        got = sysop("list", cwd=elsewhere)
        self.assertEqual(got.returncode, 1)
        self.assertIn(("%s/BUSER.DAT: no such file" % os.path.realpath(elsewhere)).encode(),
                      got.stderr)
        self.assertIn(b"-d DIR", got.stderr)
        got = sysop("reset", cwd=elsewhere)
        self.assertEqual((got.returncode, got.stdout), (1, b""))
        self.assertIn(b"nothing to clear and no month was recorded", got.stderr)
        self.assertEqual(sorted(os.listdir(elsewhere)), ["old.log"])
        with open(os.path.join(elsewhere, "brixo.dat"), "wb") as f:
            f.write((6).to_bytes(2, "little"))
        got = sysop("reset", cwd=elsewhere)
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertIn(b"no player file, so there was nothing to clear", got.stdout)
        if os.geteuid() != 0:
            os.chmod(os.path.join(self.dir, "buser.dat"), 0)
            got = sysop("list", cwd=self.dir)
            self.assertIn(b"permission denied", got.stderr)
            self.assertNotIn(b"access denied", got.stderr)

    def test_exit_statuses_and_the_door_directory_option(self):
        elsewhere = tempfile.mkdtemp(prefix="brixo-sysop-cwd-")
        try:
            # Record 4's name holds a control character: the door admits it,
            # so it is no fault.
            got = sysop("-d", self.dir, "check", cwd=elsewhere)
            self.assertEqual(got.returncode, 0, got.stdout)
            got = sysop("-d", self.dir, "repair", cwd=elsewhere)
            self.assertEqual(got.returncode, 0)
            self.assertIn(b"nothing changed", got.stdout)
            with open(os.path.join(self.dir, "buser.dat"), "ab") as f:
                f.write(b"torn")
            got = sysop("check", "-d", self.dir, cwd=elsewhere)
            self.assertEqual(got.returncode, 1)
            self.assertIn(b"BUSER.DAT: the size is not a multiple of 96", got.stdout)
            self.assertEqual(sysop("frobnicate", cwd=self.dir).returncode, 2)
            self.assertEqual(sysop("--version", cwd=self.dir).returncode, 0)
            got = sysop("--help", cwd=self.dir)
            for command in (b"list", b"show", b"check", b"repair", b"remove", b"set", b"allow",
                            b"reset", b"bulletin", b"log"):
                self.assertIn(b"  " + command, got.stdout)
        finally:
            shutil.rmtree(elsewhere, ignore_errors=True)


class WhoTest(VisitTest):
    """who over two doors in visits, one killed and one hung up."""

    def visit(self, node, name):
        os.mkdir(os.path.join(self.dir, node))
        drop = os.path.join(self.dir, node, "door.sys")
        with open(drop, "wb") as f:
            f.write(door_sys(name=name))
        door = Door(self.dir, drop=drop)
        self.doors.append(door)
        door.admit_new_caller()
        return door

    def who(self):
        got = sysop("who", cwd=self.dir)
        self.assertEqual(got.returncode, 0, got.stderr)
        return got.stdout.decode().splitlines()

    def test_who_during_two_visits_after_a_kill_and_after_a_hang_up(self):
        self.assertEqual(self.who(), ["No visit is in progress."])
        jane = self.visit("node1", "Jane Caller")
        joe = self.visit("node2", "Joe Caller")
        lines = self.who()
        self.assertEqual(len(lines), 3, lines)
        self.assertRegex(lines[1], r"^ +1  Jane Caller +\d{4}-\d\d-\d\d \d\d:\d\d  live .*node1/door\.sys$")
        self.assertRegex(lines[2], r"^ +2  Joe Caller +.*  live .*node2/door\.sys$")
        rows = json.loads(sysop("who", "--json", cwd=self.dir).stdout)
        self.assertEqual([(r["record"], r["caller"], r["pid"], r["live"]) for r in rows],
                         [(1, "Jane Caller", jane.proc.pid, True), (2, "Joe Caller", joe.proc.pid, True)])
        listed = sysop("list", cwd=self.dir).stdout.decode()
        self.assertIn("* in a visit now", listed)
        # A node killed outright: its mark goes with it, its note says who it was.
        jane.proc.kill()
        jane.proc.wait()
        lines = self.who()
        self.assertRegex(lines[1], r"Jane Caller .*  stale  .*node1/door\.sys$")
        self.assertRegex(lines[2], r"Joe Caller .*  live ")
        # A hang-up ends the visit as the door always has: saved, and gone.
        joe.hang_up()
        self.assertEqual(joe.wait_exit(), 0)
        lines = self.who()
        self.assertEqual(len(lines), 4, lines)  # the heading, Jane's stale visit, the note
        self.assertNotIn("Joe", "\n".join(lines))
        rows = json.loads(sysop("who", "--json", cwd=self.dir).stdout)
        self.assertEqual([(r["record"], r["live"]) for r in rows], [(1, False)])


if __name__ == "__main__":
    unittest.main()
