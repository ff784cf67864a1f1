"""The system journal: what is meant for the sysop and cannot reach him on
standard error (it is the caller's line, or perhaps is) arrives on a syslog
socket the test binds, one line naming the door directory and the node, and
never on the caller's screen."""

import os
import re
import shutil
import socket
import subprocess
import tempfile
import unittest

from harness import BINARY, SYSOP_TEXTS, Door, door_sys, make_door_dir

NOBODY = 65534
SYSOP = os.path.join(os.path.dirname(BINARY), "brixo-sysop")


class JournalTest(unittest.TestCase):
    def setUp(self):
        self.dir = os.path.realpath(make_door_dir())
        self.doors = []
        # Open to every user, so a door run as another reaches it.
        self.sock_dir = tempfile.mkdtemp(prefix="brixo-journal-")
        os.chmod(self.sock_dir, 0o755)
        self.sock_path = os.path.join(self.sock_dir, "log")
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(self.sock_path)
        os.chmod(self.sock_path, 0o666)

    def tearDown(self):
        for d in self.doors:
            d.close()
        self.sock.close()
        shutil.rmtree(self.sock_dir, ignore_errors=True)
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, drop="door.sys", env=None, **kw):
        with open(os.path.join(self.dir, "door.sys"), "wb") as f:
            f.write(door_sys())
        environ = {"BRIXO_SYSLOG_SOCKET": self.sock_path}
        environ.update(env or {})
        door = Door(self.dir, drop=drop, env=environ, console=False, **kw)
        self.doors.append(door)
        return door

    def journal(self, proc, ident="brixo"):
        """The texts that reached the socket from process proc, each checked
        for its framing."""
        lines = []
        self.sock.setblocking(False)
        while True:
            try:
                data = self.sock.recv(65536).decode("utf-8", "replace")
            except BlockingIOError:
                return lines
            m = re.match(r"<11>%s\[%d\]: (.*)$" % (ident, proc.pid), data, re.S)
            self.assertIsNotNone(m, data)
            self.assertNotIn("\n", m.group(1))
            lines.append(m.group(1))

    def assert_caller_saw_nothing_for_the_sysop(self, door):
        raw = bytes(door.caller.raw)
        self.assertIsNone(SYSOP_TEXTS.search(raw), raw.decode("cp437"))
        self.assertNotIn(self.dir.encode(), raw)

    def test_a_start_up_failure_as_a_user_outside_the_door_group(self):
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("running the door as another user needs root and setpriv")
        # The directory as root makes it without a group: others may read it
        # and write nothing in it.
        for name in ("brixo.dat", "buser.dat"):
            open(os.path.join(self.dir, name), "wb").close()
        os.chmod(self.dir, 0o755)
        door = self.start(stderr_on_line=True,
                          command=["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
                                   "--clear-groups", BINARY])
        door.wait_for("Do you wish to continue?")
        door.type(b"y")
        self.assertEqual(door.wait_exit(), 1)
        self.assert_caller_saw_nothing_for_the_sysop(door)
        place = "door directory %s, node door.sys: " % self.dir
        self.assertIn(place + "BUSER.DAT: Permission denied", self.journal(door.proc))

    def test_a_missing_drop_file_on_a_stdio_node_names_no_path_to_the_caller(self):
        missing = os.path.join(self.dir, "node7", "DOOR.SYS")
        door = self.start(drop=missing, stderr_on_line=True)
        self.assertEqual(door.wait_exit(), 1)
        door.pump(0.2)
        raw = bytes(door.caller.raw)
        self.assertIn(b"Unable to locate drop file.", raw)
        self.assertIn(b"BRIXO c:\\bbs\\door32.sys   <----- DOOR32.SYS packages", raw)
        self.assertIn(b"brixo: the reason is in the system journal (journalctl -t brixo)", raw)
        self.assertNotIn(b"node7", raw)
        self.assertEqual(self.journal(door.proc),
                         ["door directory %s, node %s: %s: No such file or directory" %
                          (self.dir, missing, missing)])

    def test_a_console_the_door_cannot_open_is_told(self):
        told = "console /nonexistent/tty: No such file or directory; the local screen is not shown"
        for on_line in (False, True):
            with self.subTest(stderr_on_line=on_line):
                door = self.start(env={"BRIXO_CONSOLE": "/nonexistent/tty"},
                                  stderr_on_line=on_line)
                door.admit_new_caller()
                door.quit_and_leave()
                self.assertEqual(door.wait_exit(), 0)
                journalled = self.journal(door.proc)
                if on_line:
                    self.assert_caller_saw_nothing_for_the_sysop(door)
                    self.assertEqual(journalled, ["door directory %s, node door.sys: %s" %
                                                  (self.dir, told)])
                else:
                    self.assertIn("brixo: %s\n" % told, door.proc.stderr.read().decode())
                    self.assertEqual(journalled, [])
                os.remove(os.path.join(self.dir, "buser.dat"))

    def test_log_syslog_always_and_never(self):
        os.remove(os.path.join(self.dir, "brixoin.ans"))
        why = "%s/brixoin.ans: No such file or directory" % self.dir
        for use, on_line, journalled in (("never", True, False), ("always", False, True)):
            with self.subTest(use=use):
                with open(os.path.join(self.dir, "brixo.conf"), "w") as f:
                    f.write("log.syslog = %s\n" % use)
                door = self.start(stderr_on_line=on_line)
                self.assertEqual(door.wait_exit(), 1)
                lines = self.journal(door.proc)
                self.assertEqual(any(line.endswith(why) for line in lines), journalled, lines)
                if on_line:
                    self.assert_caller_saw_nothing_for_the_sysop(door)
                else:
                    self.assertIn("brixo: %s\n" % why, door.proc.stderr.read().decode())

    def test_the_maintenance_program_with_standard_error_closed(self):
        with open(os.path.join(self.dir, "brixo.conf"), "w") as f:
            f.write("lgo = 1\n")
        missing = os.path.join(self.dir, "nowhere")
        for args, said in (
                (["check"], "door directory %s: %s/brixo.conf line 1: unknown key 'lgo'" %
                 (self.dir, self.dir)),
                (["-d", missing, "list"], "%s: No such file or directory (-d names the door "
                                          "directory)" % missing)):
            with self.subTest(args=args):
                proc = subprocess.Popen(["sh", "-c", 'exec "$0" "$@" 2>&-', SYSOP] + args,
                                        cwd=self.dir, stdout=subprocess.DEVNULL,
                                        env=dict(os.environ, BRIXO_SYSLOG_SOCKET=self.sock_path))
                proc.wait(timeout=30)
                self.assertIn(said, self.journal(proc, ident="brixo-sysop"))


if __name__ == "__main__":
    unittest.main()
