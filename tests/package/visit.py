"""A whole local visit of the installed door, played as another user from a
door directory, for the package proof:
    visit.py PROGRAM DOOR_DIR DROP_FILE USER GROUP
The caller agrees, passes the title, quits in round 1 and leaves the goodbye
listing; the door must end with status 0 and the caller's record must be the
player file's only one."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import CR, Door  # noqa: E402


def play(door):
    door.wait_for("Do you wish to continue? (Y/n)")
    door.type(b"y")
    door.wait_for("Press ENTER")
    door.type(CR)
    door.wait_for("Round 1 (Payback is 1:1), Enter your choice:")
    door.type(b"q")
    door.wait_for("Are you sure")
    door.type(b"y")
    door.wait_for("TOURNAMENT LEADERS")
    door.type(b" ")
    return door.wait_exit()


def player_file(door_dir):
    names = [n for n in sorted(os.listdir(door_dir)) if n.lower() == "buser.dat"]
    if not names:
        raise AssertionError("no player file in %s: %s" % (door_dir, os.listdir(door_dir)))
    return os.path.join(door_dir, names[0])


def main():
    program, door_dir, drop, user, group = sys.argv[1:]
    caller = open(drop, "rb").read().split(b"\n")[9].rstrip(b"\r").decode("cp437")
    command = ["setpriv", "--reuid=" + user, "--regid=" + group, "--init-groups", program]
    door = Door(door_dir, drop=drop, local=True, command=command)
    status, errors = None, ""
    try:
        status = play(door)
    except AssertionError as e:
        door.proc.kill()
        door.proc.wait()
        errors = door.proc.stderr.read().decode("utf-8", "replace")
        raise AssertionError("%s\nstandard error:\n%s" % (e, errors)) from None
    finally:
        if not errors and door.proc.poll() is not None:
            errors = door.proc.stderr.read().decode("utf-8", "replace")
        door.close()
    if status != 0:
        raise AssertionError("the door ended with status %d: %s" % (status, errors))
    records = open(player_file(door_dir), "rb").read()
    if len(records) != 96 or records[:40].decode("cp437").rstrip(" ") != caller:
        raise AssertionError("the player file does not hold %r alone: %r" % (caller, records))
    print("%s played and quit; the door ended with status 0" % caller)


if __name__ == "__main__":
    main()
