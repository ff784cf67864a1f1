"""Lists the Python tests for CTest, so a new test class or module runs
without an edit to CMakeLists.txt.

    ctest_list.py DIR KIND PREFIX TIMEOUT [DIR KIND PREFIX TIMEOUT ...]

KIND "class": one test per unittest class of each DIR/test_*.py, named
PREFIX<module without test_>.<Class> and run as module.Class; "module": one
test per module, named PREFIX<module without test_>. A class counts when it
or a base class in its module defines a test_ method, so shared bases do not.

A line "# ctest: KEY VALUE ..." changes what its class has (inside the
class) or what its module has (outside every class):
    TIMEOUT seconds    PROCESSORS count    PREFIX name-before-the-class
Prints "name|directory|unittest-target|timeout|processors" a line."""

import ast
import glob
import os
import re
import sys

KEYS = ("TIMEOUT", "PROCESSORS", "PREFIX")
MARKER = re.compile(r"^\s*#\s*ctest:(.*)$")


def markers(path, source, classes):
    """Returns the module's settings and each class's own."""
    module, own = {}, {c.name: {} for c in classes}
    for number, line in enumerate(source.splitlines(), 1):
        found = MARKER.match(line)
        if not found:
            continue
        words = found.group(1).split()
        if len(words) % 2 or any(k not in KEYS for k in words[::2]):
            sys.exit(f"{path}:{number}: want '# ctest: KEY VALUE ...' with KEY one of {KEYS}")
        settings = dict(zip(words[::2], words[1::2]))
        inside = [c for c in classes if c.lineno <= number <= c.end_lineno]
        (own[inside[-1].name] if inside else module).update(settings)
    return module, own


def test_classes(tree):
    """The classes that define test_ methods or inherit them within the module."""
    classes = {c.name: c for c in tree.body if isinstance(c, ast.ClassDef)}

    def has_tests(c, seen=()):
        if any(isinstance(s, ast.FunctionDef) and s.name.startswith("test")
               for s in c.body):
            return True
        return any(isinstance(b, ast.Name) and b.id in classes and b.id not in seen
                   and has_tests(classes[b.id], seen + (c.name,)) for b in c.bases)

    return [c for c in classes.values() if has_tests(c)]


def listed(directory, kind, prefix, timeout):
    for path in sorted(glob.glob(os.path.join(directory, "test_*.py"))):
        stem = os.path.basename(path)[:-3]
        with open(path, encoding="utf-8") as f:
            source = f.read()
        try:
            tree = ast.parse(source, path)
        except SyntaxError as e:
            sys.exit(f"{path}:{e.lineno}: {e.msg}")
        classes = test_classes(tree)
        everywhere = [c for c in tree.body if isinstance(c, ast.ClassDef)]
        module, own = markers(path, source, everywhere)
        base = {"TIMEOUT": timeout, "PROCESSORS": "1",
                "PREFIX": prefix + stem[len("test_"):] + "."}
        base.update(module)
        if kind == "module":
            yield base["PREFIX"][:-1], directory, stem, base
            continue
        for c in classes:
            settings = dict(base, **own[c.name])
            yield settings["PREFIX"] + c.name, directory, f"{stem}.{c.name}", settings


def main(argv):
    if len(argv) % 4 or not argv:
        sys.exit(__doc__)
    for i in range(0, len(argv), 4):
        directory, kind, prefix, timeout = argv[i:i + 4]
        if kind not in ("class", "module"):
            sys.exit(f"unknown kind {kind!r}")
        for name, where, target, s in listed(directory, kind, prefix, timeout):
            print(f"{name}|{where}|{target}|{s['TIMEOUT']}|{s['PROCESSORS']}")


if __name__ == "__main__":
    main(sys.argv[1:])
