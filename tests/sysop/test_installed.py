"""The build installed under a prefix of the test's own (`cmake --install
--prefix P`): every path init, the man pages and the examples print names P,
not the prefix the build was configured for; and the man pages render
without a warning where a BBS user's environment has no locale."""

import glob
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("BRIXO_BUILD_DIR", os.path.join(ROOT, "build"))


def configured_prefix():
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("CMAKE_INSTALL_PREFIX:"):
                return line.split("=", 1)[1].strip()
    raise AssertionError("no CMAKE_INSTALL_PREFIX in the build's cache")


class Installed:
    """One install for the module, under a prefix no build is configured for."""

    prefix = None

    @classmethod
    def get(cls, test):
        if cls.prefix is None:
            if shutil.which("cmake") is None or not os.path.isfile(
                    os.path.join(BUILD, "cmake_install.cmake")):
                test.skipTest("no cmake or no build tree at %s to install from" % BUILD)
            cls.tmp = tempfile.mkdtemp(prefix="brixo-prefix-")
            prefix = os.path.join(cls.tmp, "opt", "brixo")
            got = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix],
                                 capture_output=True, timeout=120)
            if got.returncode != 0:
                raise AssertionError("cmake --install failed: %s" % got.stderr.decode())
            cls.prefix = prefix
        return cls.prefix


def tearDownModule():
    if Installed.prefix is not None:
        shutil.rmtree(Installed.tmp, ignore_errors=True)


def pages(prefix):
    return sorted(glob.glob(os.path.join(prefix, "share", "man", "man*", "*.gz")))


class PrefixTest(unittest.TestCase):
    def setUp(self):
        self.prefix = Installed.get(self)
        self.configured = configured_prefix()
        self.assertNotEqual(self.configured, self.prefix)
        self.door = os.path.join(self.prefix, "games", "brixo")

    def test_init_takes_the_shipped_files_and_names_the_door_where_they_were_put(self):
        tmp = tempfile.mkdtemp(prefix="brixo-prefix-door-")
        self.addCleanup(shutil.rmtree, tmp, True)
        env = {k: v for k, v in os.environ.items() if k != "BRIXO_DATA_DIR"}
        got = subprocess.run([os.path.join(self.prefix, "bin", "brixo-sysop"), "init",
                              os.path.join(tmp, "door")], env=env, capture_output=True, timeout=60)
        out = got.stdout.decode()
        self.assertEqual(got.returncode, 0, got.stderr.decode())
        self.assertIn("  Command Line         %s %%nDOOR.SYS\n" % self.door, out)
        self.assertIn("      cmd: %s\n" % self.door, out)
        self.assertNotIn(self.configured + "/", out)
        with open(os.path.join(tmp, "door", "brixo-start.sh")) as f:
            self.assertTrue(f.read().endswith('\nexec "%s" "$1"\n' % self.door))
        with open(os.path.join(tmp, "door", "brixoin.ans"), "rb") as f, \
                open(os.path.join(self.prefix, "share", "brixo", "brixoin.ans"), "rb") as g:
            self.assertEqual(f.read(), g.read())

    def test_the_man_pages_and_examples_name_the_prefix(self):
        texts = {os.path.basename(p): gzip.open(p).read().decode() for p in pages(self.prefix)}
        self.assertEqual(sorted(texts), ["brixo-sysop.8.gz", "brixo.6.gz"])
        examples = os.path.join(self.prefix, "share", "doc", "brixo", "examples")
        for name in os.listdir(examples):
            with open(os.path.join(examples, name)) as f:
                texts[name] = f.read()
        for name, text in texts.items():
            self.assertFalse(self.configured + "/" in text, "%s names %s" % (name, self.configured))
            self.assertIsNone(re.search(r"@[A-Z_]+@", text), name)
        self.assertIn(self.door, texts["brixo.6.gz"].replace("\\-", "-"))
        self.assertIn(os.path.join(self.prefix, "bin", "brixo-sysop"),
                      texts["brixo-sysop.8.gz"].replace("\\-", "-"))
        self.assertIn('exec %s "$1"\n' % self.door, texts["brixo-start.sh"])
        self.assertIn(os.path.join(self.prefix, "bin", "brixo-sysop"), texts["brixo.crontab"])


@unittest.skipIf(shutil.which("man") is None, "man is not installed")
class ManPageTest(unittest.TestCase):
    def test_the_pages_render_without_a_warning_in_either_locale(self):
        prefix = Installed.get(self)
        for page in pages(prefix):
            for lang in ("C", "C.UTF-8", ""):
                with self.subTest(page=os.path.basename(page), lang=lang):
                    env = dict(os.environ, LANG=lang, MANWIDTH="80", LC_ALL="")
                    got = subprocess.run(["man", "--warnings", "-l", page], env=env,
                                         capture_output=True, timeout=60)
                    self.assertEqual(got.returncode, 0, got.stderr.decode())
                    self.assertEqual(got.stderr.decode(), "")
                    self.assertGreater(len(got.stdout), 1000)

    def test_brixo_6_sends_the_sysop_to_restore(self):
        page = [p for p in pages(Installed.get(self)) if p.endswith("brixo.6.gz")][0]
        text = gzip.open(page).read().decode().replace("\\-", "-")
        self.assertTrue("brixo-sysop restore" in text, "brixo(6) names no restore")
        self.assertFalse("copy it over the player file" in text)


if __name__ == "__main__":
    unittest.main()
