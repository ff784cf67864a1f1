"""The built door reads brixo.conf in its door directory: the visit log it
names, a line it does not take reported on standard error, and the
environment winning over the file."""
# ctest: PREFIX e2e.conf.

import os
import shutil
import unittest

from harness import Door, door_sys, make_door_dir


class ConfTest(unittest.TestCase):
    def setUp(self):
        self.dir = make_door_dir()
        self.doors = []
        # Only the file and what a test sets: none of the sysop's own.
        self.saved = {k: os.environ.pop(k) for k in ("BRIXO_LOG", "BRIXO_CHARSET")
                      if k in os.environ}

    def tearDown(self):
        for d in self.doors:
            d.close()
        os.environ.update(self.saved)
        shutil.rmtree(self.dir, ignore_errors=True)

    def declined_visit(self, name, env=None):
        """A new caller who says no at the opening question; the door's
        standard error."""
        with open(os.path.join(self.dir, "door.sys"), "wb") as f:
            f.write(door_sys(name=name))
        door = Door(self.dir, env=env)
        self.doors.append(door)
        door.wait_for("Do you wish to continue? (Y/n)")
        door.type(b"n")
        self.assertEqual(door.wait_exit(), 0)
        return door.proc.stderr.read().decode()

    def log(self, name):
        path = os.path.join(self.dir, name)
        if not os.path.exists(path):
            return []
        with open(path, "rb") as f:
            return [line.split(b"\t") for line in f.read().splitlines()]

    def test_the_log_the_file_names_and_the_environment_over_it(self):
        with open(os.path.join(self.dir, "brixo.conf"), "w") as f:
            f.write("# the door's settings\n"
                    "log = visits.log\n"
                    "charset = klingon\n")
        stderr = self.declined_visit("Conf Reader")
        self.assertIn("brixo: %s/brixo.conf line 3: charset = klingon is not known "
                      "(cp437 or utf8); using cp437\n" % os.path.realpath(self.dir), stderr)
        lines = self.log("visits.log")
        self.assertEqual(len(lines), 1)
        self.assertEqual(lines[0][2:4], [b"Conf Reader", b"declined"])

        self.declined_visit("Env Reader", env={"BRIXO_LOG": "other.log"})
        self.assertEqual(len(self.log("visits.log")), 1)
        self.assertEqual([line[2] for line in self.log("other.log")], [b"Env Reader"])


if __name__ == "__main__":
    unittest.main()
