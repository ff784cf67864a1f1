"""The program's start as a sysop meets it on the command line, and standard
error on the caller's own terminal: nothing meant for the sysop reaches the
caller's screen."""

import os
import shutil
import subprocess
import tempfile
import unittest

from harness import BINARY, SYSOP_TEXTS, Door, VisitTest, door_sys


def run(args, cwd):
    return subprocess.run([BINARY] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=30)


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        self.dir = os.path.realpath(tempfile.mkdtemp(prefix="brixo-e2e-"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_help_and_version_touch_nothing(self):
        for args, expect in ((["--help"], r"^Usage: brixo DROPFILE\n(.*\n)*.*brixo\(6\)"),
                             (["-h"], r"^Usage: brixo DROPFILE\n"),
                             (["--version"], r"^brixo [0-9][0-9A-Za-z.+~-]*\n$")):
            with self.subTest(args=args):
                got = run(args, self.dir)
                self.assertEqual(got.returncode, 0)
                self.assertRegex(got.stdout.decode(), expect)
                self.assertEqual(got.stderr, b"")
                self.assertEqual(os.listdir(self.dir), [])

    def test_a_directory_that_is_no_door_directory_is_left_alone(self):
        drop = os.path.join(self.dir, "node1")
        os.mkdir(drop)
        with open(os.path.join(drop, "door.sys"), "wb") as f:
            f.write(door_sys())
        got = run([os.path.join(drop, "door.sys")], self.dir)
        self.assertEqual(got.returncode, 1)
        err = got.stderr.decode()
        self.assertIn("BRIXOIN.ANS not found. This file is mandatory.\nGoing down.\n", err)
        self.assertIn("brixo: %s/brixoin.ans: No such file or directory\n" % self.dir, err)
        self.assertEqual(sorted(os.listdir(self.dir)), ["node1"])

    def test_a_drop_file_path_too_long_to_keep(self):
        path = os.path.join(self.dir, "n" * 80, "door.sys")
        os.makedirs(os.path.dirname(path))
        with open(path, "wb") as f:
            f.write(door_sys())
        got = run([path], self.dir)
        self.assertEqual(got.returncode, 1)
        err = got.stderr.decode()
        self.assertIn("Unable to locate drop file.", err)
        self.assertIn("brixo: %s: File name too long\n" % path, err)


class StderrOnLineTest(VisitTest):
    """Standard error on the caller's pseudo-terminal and no console: what
    once went to standard error for the sysop would be on the caller's screen."""

    def start(self, name="Jane Caller", env=None, **kw):
        with open(os.path.join(self.dir, "door.sys"), "wb") as f:
            f.write(door_sys(name=name, **kw))
        door = Door(self.dir, env=env, console=False, stderr_on_line=True)
        self.doors.append(door)
        return door

    def assert_nothing_for_the_sysop(self, door):
        self.assertIsNone(SYSOP_TEXTS.search(bytes(door.caller.raw)),
                          door.caller.raw.decode("cp437"))

    def test_a_whole_visit_then_a_refusal(self):
        door = self.start(name="Twice")
        door.admit_new_caller()
        door.quit_and_leave()
        self.assertEqual(door.wait_exit(), 0)
        self.assert_nothing_for_the_sysop(door)

        again = self.start(name="Twice")
        again.wait_for("You may only play BRIXO once per day. Sorry!")
        self.assertEqual(again.wait_exit(), 0)
        self.assert_nothing_for_the_sysop(again)

    def test_a_start_up_error_is_kept_for_the_log(self):
        os.remove(os.path.join(self.dir, "brixoin.ans"))
        log = os.path.join(self.dir, "visits.log")
        door = self.start(env={"BRIXO_LOG": log})
        self.assertEqual(door.wait_exit(), 1)
        self.assert_nothing_for_the_sysop(door)
        with open(log, encoding="cp437") as f:
            self.assertIn("error: %s/brixoin.ans: No such file or directory" %
                          os.path.realpath(self.dir), f.read())


if __name__ == "__main__":
    unittest.main()
