"""A league of BBSes, each a host of its own: a network namespace with
Debian's binkd, a door directory where the built door plays visits, and
brixo-sysop for the league's steps. Packets travel only through binkd's
boxes. LeagueTest: a hub and two members; RegionalLeagueTest: a top hub, two
regional hubs and two members each. Needs root, ip(8) and binkd; skips
itself elsewhere."""

import concurrent.futures
import datetime
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from harness import PRELOADABLE, Door, door_sys, make_door_dir

SYSOP = os.environ.get("BRIXO_SYSOP_BINARY",
                       os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
                           os.path.abspath(__file__)))), "build", "brixo-sysop"))
BINKD = shutil.which("binkd") or "/usr/sbin/binkd"
LEAGUE = "Test Cup"


def can_make_namespaces():
    if os.geteuid() != 0:
        return "needs root for network namespaces"
    if not shutil.which("ip"):
        return "needs ip(8) (iproute2)"
    if not os.path.exists(BINKD):
        return "needs binkd"
    probe = "brixo-probe-%d" % os.getpid()
    if subprocess.run(["ip", "netns", "add", probe], capture_output=True).returncode != 0:
        return "ip netns add is not allowed here"
    subprocess.run(["ip", "netns", "del", probe], capture_output=True)
    return None


def remove_stale_namespaces():
    """A run killed outright (a ctest time-out) never ran its clean-up: its
    namespaces, named after its process, go once that process is gone and
    nothing runs in them."""
    listed = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout
    for line in listed.splitlines():
        name = line.split()[0] if line.split() else ""
        parts = name.split("-")
        if len(parts) != 3 or not parts[1].startswith("lg") or parts[0] != "brixo":
            continue
        try:
            os.kill(int(parts[1][2:]), 0)
            continue
        except (ValueError, ProcessLookupError):
            pass
        except PermissionError:
            continue
        pids = subprocess.run(["ip", "netns", "pids", name], capture_output=True, text=True)
        if pids.returncode == 0 and not pids.stdout.strip():
            subprocess.run(["ip", "netns", "del", name], capture_output=True)


def shown(name):
    """A name as terminals get it: control characters as '?'."""
    return "".join("?" if ord(c) < 32 or ord(c) == 127 else c for c in name)


def glyphs(name):
    """A name as the sysop's UTF-8 side shows it: ESC as its PC glyph."""
    return name.replace("\x1b", "\u2190")


def read(path, mode="rb"):
    with open(path, mode) as f:
        return f.read()


def money_text(n):
    return "${:,}".format(n)


class LeagueNetwork(unittest.TestCase):
    """Hosts linked as the league's tiers: each BBS calls the hub above it
    over a link of its own. A subclass gives BBSES_AT_START: for each host its
    league number, FTN address, name, its callers with the money the sysop
    gives them after their visit, and the host it calls (None: the top hub)."""

    BBSES_AT_START = {}

    def setUp(self):
        why = can_make_namespaces()
        if why:
            self.skipTest(why)
        remove_stale_namespaces()
        self.bbses = {h: (n, a, name, list(callers), up)
                      for h, (n, a, name, callers, up) in self.BBSES_AT_START.items()}
        self.root = tempfile.mkdtemp(prefix="brixo-league-")
        # The namespaces carry this process's whole number (the stale sweep
        # reads it back); the links, inside them, need only be short.
        tag = "%d" % (os.getpid() % 100000)
        self.ns = {h: "brixo-lg%d-%s" % (os.getpid(), h) for h in self.bbses}
        # Link i joins a host to the one above it: 10.231.i.1 above, .2 below.
        self.ip = {}
        self.servers = {}
        self.addCleanup(self.clean_up)
        for h in self.bbses:
            subprocess.run(["ip", "netns", "add", self.ns[h]], check=True)
            self.ip_in(h, "link", "set", "lo", "up")
        for i, m in enumerate(self.below(), 1):
            up = self.up(m)
            self.ip[(up, m)], self.ip[m] = "10.231.%d.1" % i, "10.231.%d.2" % i
            up_end, member_end = "bxl%s%d0" % (tag, i), "bxl%s%d1" % (tag, i)
            subprocess.run(["ip", "link", "add", up_end, "netns", self.ns[up], "type", "veth",
                            "peer", "name", member_end, "netns", self.ns[m]], check=True)
            self.ip_in(up, "addr", "add", self.ip[(up, m)] + "/24", "dev", up_end)
            self.ip_in(m, "addr", "add", self.ip[m] + "/24", "dev", member_end)
            self.ip_in(up, "link", "set", up_end, "up")
            self.ip_in(m, "link", "set", member_end, "up")
        for h in self.bbses:
            self.make_host(h)
        for h in self.bbses:
            self.start_binkd(h)

    def clean_up(self):
        for h in list(self.servers):
            self.stop_binkd(h)
        for ns in self.ns.values():
            subprocess.run(["ip", "netns", "del", ns], capture_output=True)
        shutil.rmtree(self.root, ignore_errors=True)

    def ip_in(self, host, *args):
        subprocess.run(["ip", "-n", self.ns[host]] + list(args), check=True)

    # -- the tiers -------------------------------------------------------------

    def up(self, h):
        return self.bbses[h][4]

    def below(self, h=None):
        """The hosts that call h; with no h, every host that calls one."""
        return [m for m in self.bbses if self.up(m) is not None and (h is None or self.up(m) == h)]

    def leaves(self):
        """The BBSes that are no hub."""
        return [h for h in self.bbses if not self.below(h)]

    def top(self):
        return next(h for h in self.bbses if self.up(h) is None)

    # -- a host: its door directory, league keys and binkd ---------------------

    def path(self, host, *parts):
        return os.path.join(self.root, host, *parts)

    def make_host(self, h):
        number, address, name, _, up = self.bbses[h]
        for d in ("inbound", "insecure", "temp", "outbound", "box", "keys"):
            os.makedirs(self.path(h, d))
        door = make_door_dir()
        shutil.move(door, self.path(h, "door"))
        subprocess.run([SYSOP, "init", self.path(h, "door")], check=True, capture_output=True)
        hub = self.bbses[up][0] if up else number
        conf = ["league.name = " + LEAGUE, "league.bbs = %d" % number, "league.hub = %d" % hub,
                "league.bbsname = " + name, "league.keyfile = league.key",
                "league.inbound = " + self.path(h, "inbound")]
        nodes = []
        for m in self.below(h):
            mnum, maddr, mname, _, _ = self.bbses[m]
            box = self.path(h, "box", m)
            os.makedirs(box)
            conf.append("league.member = %d, %s, %s, %s" % (mnum, mname,
                                                            self.path(h, "keys", m), box))
            # A member that is a hub itself is a region, holding its members' numbers.
            held = [self.bbses[r][0] for r in self.below(m)]
            if held:
                conf.append("league.region = %d, %d-%d" % (mnum, min(held), max(held)))
            nodes.append("node %s@fidonet %s pw%s - %s -" % (maddr, self.ip[m], m, box))
        if up:
            box = self.path(h, "box", "hub")
            os.makedirs(box)
            conf.append("league.outbound = " + box)
            nodes.append("node %s@fidonet %s pw%s - %s -" % (self.bbses[up][1],
                                                            self.ip[(up, h)], h, box))
        with open(self.path(h, "door", "brixo.conf"), "w") as f:
            f.write("\n".join(conf) + "\n")
        with open(self.path(h, "binkd.cfg"), "w") as f:
            f.write("\n".join([
                "domain fidonet %s 2" % self.path(h, "outbound"),
                "address %s@fidonet" % address,
                'sysname "%s"' % name, 'location "Test"', 'sysop "Sysop"',
                "nodeinfo 115200,TCP,BINKP", "iport 24554", "oport 24554",
                "inbound " + self.path(h, "inbound"),
                "inbound-nonsecure " + self.path(h, "insecure"),
                "temp-inbound " + self.path(h, "temp"),
                "log " + self.path(h, "binkd.log"), "loglevel 4", "conlog 0",
                "pid-file " + self.path(h, "binkd.pid"),
                "try 0", "call-delay 1", "rescan-delay 1", "timeout 10",
            ] + nodes) + "\n")

    def write_keys(self):
        """Each member's secret, the copy it keeps and its hub's, owner and
        group only; the top hub's own key."""
        hub_key = self.path(self.top(), "door", "league.key")
        with open(hub_key, "wb") as f:
            f.write(os.urandom(32).hex().encode() + b"\n")
        os.chmod(hub_key, 0o640)
        for m in self.below():
            secret = os.urandom(32).hex().encode() + b"\n"
            for path in (self.path(m, "door", "league.key"), self.path(self.up(m), "keys", m)):
                with open(path, "wb") as f:
                    f.write(secret)
                os.chmod(path, 0o600)

    def start_binkd(self, h):
        self.servers[h] = subprocess.Popen(
            ["ip", "netns", "exec", self.ns[h], BINKD, "-s", "-q", self.path(h, "binkd.cfg")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        # Listening once its port takes a connection from inside the namespace.
        end = time.monotonic() + 10
        while time.monotonic() < end:
            probe = subprocess.run(["ip", "netns", "exec", self.ns[h], "bash", "-c",
                                    "exec 3<>/dev/tcp/127.0.0.1/24554"], capture_output=True)
            if probe.returncode == 0:
                return
            time.sleep(0.05)
        self.fail("binkd of %s does not listen" % h)

    def stop_binkd(self, h):
        server = self.servers.pop(h)
        try:
            os.killpg(server.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            server.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.killpg(server.pid, signal.SIGKILL)
            server.wait()

    def poll(self, m, expect_ok=True):
        """The member calls its hub once: both sides send what waits for the other."""
        run = subprocess.run(["ip", "netns", "exec", self.ns[m], BINKD, "-p", "-q", "-P",
                              self.bbses[self.up(m)][1] + "@fidonet", self.path(m, "binkd.cfg")],
                             capture_output=True, timeout=30)
        box = self.path(m, "box", "hub")
        waiting = [n for n in os.listdir(box) if not n.startswith(".")]
        if expect_ok:
            self.assertEqual(waiting, [], "binkd left files in %s's box" % m)
        return run.returncode, waiting

    def sysop(self, h, *args, check=True):
        run = subprocess.run([SYSOP, "-d", self.path(h, "door")] + list(args),
                             capture_output=True, timeout=30)
        if check:
            self.assertEqual(run.returncode, 0, (args, run.stdout, run.stderr))
        return run

    # -- visits ----------------------------------------------------------------

    def visit(self, h, name, show_top=False):
        """A caller's visit through the real door: in, the menu, out. With
        show_top, the top scores first; returns the caller's screens."""
        work = self.path(h, "door")
        drop_dir = tempfile.mkdtemp(dir=self.path(h))
        drop = os.path.join(drop_dir, "door.sys")
        with open(drop, "wb") as f:
            f.write(door_sys(name=name))
        door = Door(work, drop=drop)
        try:
            door.admit_new_caller()
            screens = []
            if show_top:
                door.type(b"t")
                door.wait_for("Press space or enter")
                screens.append(door.caller.text())
                door.type(b" ")
                door.wait_for("LEAGUE LEADERS")
                door.wait_for(shown(self.expected()[-1][0]))
                screens.append(door.caller.text())
                screens.append(bytes(door.caller.raw))
                door.type(b" ")
                door.wait_for("Round 1")
            door.quit_and_leave()
            # The goodbye listing too is followed by the league's.
            door.wait_for("LEAGUE LEADERS")
            door.type(b" ")
            self.assertEqual(door.wait_exit(), 0)
            return screens
        finally:
            door.close()

    def play_everyone(self):
        jobs = [(h, name) for h, (_, _, _, callers, _) in self.bbses.items()
                for name, _ in callers]
        with concurrent.futures.ThreadPoolExecutor(len(jobs)) as pool:
            for f in [pool.submit(self.visit, h, n) for h, n in jobs]:
                f.result()
        for h, (_, _, _, callers, _) in self.bbses.items():
            for name, money in callers:
                self.sysop(h, "set", "--", name, "money", str(money))

    def visit_shows_the_league(self, h):
        """The door's listing at h: its own tournament, then the league's, with
        every player of every BBS."""
        own, league, raw = self.visit(h, "Viewer Vic", show_top=True)
        self.sysop(h, "remove", "--yes", "--", "Viewer Vic")
        self.assertIn("TOURNAMENT LEADERS", own)
        for name, bbs_name, _, money in self.expected():
            row = next((r for r in league.splitlines() if shown(name)[:25] in r), None)
            self.assertIsNotNone(row, (name, league))
            self.assertIn(bbs_name, row)
            self.assertIn(money_text(money), row)
        self.assertIn(LEAGUE, league)
        self.assertNotIn(b"\x1b[5mBo", raw)

    # -- the league's round ----------------------------------------------------

    def round(self):
        """Everyone sends; from the bottom tier up, each member polls (its
        packet to its hub) and each hub tosses (a regional hub's toss sends its
        region up); then from the top down, each member polls again (the
        standings back) and tosses (a regional hub's relays them on)."""
        for h in self.bbses:
            self.sysop(h, "league", "send")
        for tier in reversed(self.tiers()):
            for m in tier:
                self.poll(m)
            for hub in {self.up(m) for m in tier}:
                self.sysop(hub, "league", "toss")
        for tier in self.tiers():
            for m in tier:
                self.poll(m)
                self.sysop(m, "league", "toss")

    def tiers(self):
        """The members of each tier, the top hub's first."""
        tiers, hubs = [], [self.top()]
        while True:
            tier = [m for h in hubs for m in self.below(h)]
            if not tier:
                return tiers
            tiers.append(tier)
            hubs = tier

    def expected(self):
        rows = [(name, self.bbses[h][2], self.bbses[h][0], money)
                for h, (_, _, _, callers, _) in self.bbses.items() for name, money in callers]
        return sorted(rows, key=lambda r: -r[3])

    def check_standings(self, h):
        shown_json = json.loads(self.sysop(h, "league", "show", "--json").stdout)
        got = [(p["name"], p["bbs_name"], p["bbs"], int(p["money"])) for p in shown_json["players"]]
        self.assertEqual(got, [(glyphs(n), b, num, m) for n, b, num, m in self.expected()], h)
        text = self.sysop(h, "bulletin", "--league", "--text").stdout.decode("cp437")
        rows = [line for line in text.split("\r\n") if ". " in line and "$" in line]
        self.assertEqual(len(rows), len(self.expected()), text)
        for row, (name, bbs_name, _, money) in zip(rows, self.expected()):
            self.assertIn(shown(name)[:25], row)
            self.assertIn(bbs_name, row)
            self.assertTrue(row.rstrip().endswith(money_text(money)), row)
        ansi = self.sysop(h, "bulletin", "--league", "--ansi").stdout
        self.assertNotIn(b"\x1b[5mBo", ansi)
        html = self.sysop(h, "bulletin", "--league", "--html").stdout.decode()
        for name, bbs_name, _, money in self.expected():
            self.assertIn(money_text(money), html)
            self.assertIn(bbs_name, html)
        self.assertNotIn("\x1b", html)

    def inbound_packets(self, h):
        return sorted(n for n in os.listdir(self.path(h, "inbound")) if n.endswith(".bxl"))


class LeagueTest(LeagueNetwork):
    # ctest: TIMEOUT 180
    # One name carries an escape sequence, which must reach no terminal raw.
    BBSES_AT_START = {
        "hub": (1, "2:1/1", "Hub Hall", [("Hannah Hub", 2500), ("Hal Host", 1200)], None),
        "a": (2, "2:1/2", "Alpha Point", [("Ann Alpha", 3100), ("Al Able", 900)], "hub"),
        "b": (3, "2:1/3", "Beta Base", [("Bea Beta", 1750), ("\x1b[5mBo Blink", 1400)], "hub"),
    }

    def test_a_league_through_binkd(self):
        started = time.monotonic()
        # The door checks no MAC: it never links the crypto library (seen in
        # the build that still loads shared libraries; its link is the same).
        libraries = subprocess.run(["ldd", PRELOADABLE], capture_output=True, text=True).stdout
        self.assertNotIn("libcrypto", libraries)
        self.write_keys()
        self.play_everyone()
        # Other mail in the hub's inbound, which the league never touches.
        mail = self.path("a", "box", "hub", "0000abcd.pkt")
        with open(mail, "wb") as f:
            f.write(b"netmail for the hub's tosser")
        self.round()
        self.assertTrue(os.path.exists(self.path("hub", "inbound", "0000abcd.pkt")))
        self.assertEqual(self.inbound_packets("hub"), [])
        for h in self.bbses:
            self.check_standings(h)
        # The door's listing of a member: its own tournament, then the league's.
        self.visit_shows_the_league("a")
        status = self.sysop("hub", "league", "status").stdout.decode()
        for h in self.bbses:
            self.assertIn(self.bbses[h][2], status)

        self.tampered_and_replayed()
        self.toss_killed_at_every_write()
        self.hub_away_for_a_while()
        self.assertLess(time.monotonic() - started, 60)

    def tampered_and_replayed(self):
        """A member's packet with a changed amount, and an old packet again:
        the first goes to bad/ with its reason, the second changes nothing."""
        box = self.path("a", "box", "hub")
        self.sysop("a", "league", "send")
        (sent,) = os.listdir(box)
        kept = read(os.path.join(box, sent))
        self.poll("a")
        self.sysop("hub", "league", "toss")
        before = read(self.path("hub", "door", "league", "standings"))
        # Tampered: one amount raised, under a new sequence so it is no replay.
        seq = int(sent.split("-")[3].split(".")[0])
        forged = kept.replace(b"sequence %d" % seq, b"sequence %d" % (seq + 1000)).replace(
            b"p 3100 ", b"p 9100 ")
        forged_name = "brixo-league-2-%d.bxl" % (seq + 1000)
        with open(os.path.join(box, forged_name), "wb") as f:
            f.write(forged)
        self.poll("a")
        run = self.sysop("hub", "league", "toss", check=False)
        self.assertEqual(run.returncode, 1, "a packet set aside fails the toss")
        self.assertIn(b"bad 1", run.stdout)
        self.assertIn(b"wrong MAC", run.stderr)
        self.assertTrue(os.path.exists(self.path("hub", "inbound", "bad", forged_name)))
        logged = read(self.path("hub", "door", "league", "log"), "r")
        self.assertIn("wrong MAC", logged)
        # Stamped as the visit log is: local time with its offset.
        self.assertRegex(logged, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d ")
        # Replayed: the packet the hub took a moment ago, sent again.
        with open(os.path.join(box, sent), "wb") as f:
            f.write(kept)
        self.poll("a")
        run = self.sysop("hub", "league", "toss")
        self.assertIn(b"old 1", run.stdout)
        self.assertEqual(self.inbound_packets("hub"), [])
        self.assertEqual(read(self.path("hub", "door", "league", "standings")), before)
        self.check_standings("hub")

    def toss_killed_at_every_write(self):
        """The hub's toss of two new packets, killed at each write, flush,
        time stamp, rename and unlink in turn, then run again: each time the
        inbound directory is emptied and the standings hold every player once."""
        if not shutil.which("strace"):
            return
        for m in self.leaves():
            self.sysop(m, "league", "send")
            self.poll(m)
        packets = {n: read(self.path("hub", "inbound", n))
                   for n in self.inbound_packets("hub")}
        self.assertEqual(len(packets), 2)
        state = self.path("hub", "saved-league")
        shutil.copytree(self.path("hub", "door", "league"), state)
        kills = 0
        for call in ("write", "fsync", "fdatasync", "syncfs", "utimensat", "rename", "unlink"):
            for n in range(1, 200):
                # As it was before the toss, but for the sequence numbers,
                # which only grow.
                league = self.path("hub", "door", "league")
                sequence = read(os.path.join(league, "sequence"))
                shutil.rmtree(league)
                shutil.copytree(state, league)
                with open(os.path.join(league, "sequence"), "wb") as f:
                    f.write(sequence)
                for name, data in packets.items():
                    with open(self.path("hub", "inbound", name), "wb") as f:
                        f.write(data)
                run = subprocess.run(
                    ["strace", "-f", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                     "inject=%s:signal=SIGKILL:when=%d" % (call, n), SYSOP, "-d",
                     self.path("hub", "door"), "league", "toss"], capture_output=True, timeout=30)
                if run.returncode == 0:
                    break
                kills += 1
                self.sysop("hub", "league", "toss")
                self.assertEqual(self.inbound_packets("hub"), [], (call, n))
                self.check_standings("hub")
        print("toss killed %d times" % kills)
        self.assertGreater(kills, 10)

    def hub_away_for_a_while(self):
        """The hub's binkd stopped: the members' new standings wait in their
        boxes, and once it is back they arrive and the standings go out."""
        self.stop_binkd("hub")
        self.bbses["a"][3][1] = ("Al Able", 4200)
        self.sysop("a", "set", "--", "Al Able", "money", "4200")
        for m in self.leaves():
            self.sysop(m, "league", "send")
            code, waiting = self.poll(m, expect_ok=False)
            self.assertEqual(len(waiting), 1, m)
        self.sysop("a", "league", "send")  # a second, newer one while the hub is away
        self.start_binkd("hub")
        for m in self.leaves():
            self.poll(m)
        run = self.sysop("hub", "league", "toss")
        # In the order they were made: a's older packet, then its newer one.
        self.assertIn(b"taken 3", run.stdout)
        for m in self.leaves():
            self.poll(m)
            self.sysop(m, "league", "toss")
        for h in self.bbses:
            self.check_standings(h)


class RegionalLeagueTest(LeagueNetwork):
    """A top hub, two regional hubs and two members each: a member of one
    region sees the players of the other, and a region that misses a night
    is shown with its last packet."""
    # ctest: TIMEOUT 180

    BBSES_AT_START = {
        "top": (1, "2:1/1", "Top Hub", [("Tess Top", 2600)], None),
        "ra": (10, "2:1/10", "Region Alpha", [("Rae Alpha", 1300)], "top"),
        "rb": (20, "2:1/20", "Region Beta", [("Rob Beta", 1100)], "top"),
        "a1": (11, "2:1/11", "Alpha One", [("Ann One", 3100)], "ra"),
        "a2": (12, "2:1/12", "Alpha Two", [("Abe Two", 900)], "ra"),
        "b1": (21, "2:1/21", "Beta One", [("Bea One", 1750)], "rb"),
        "b2": (22, "2:1/22", "Beta Two", [("\x1b[5mBo Two", 1400)], "rb"),
    }

    def test_two_tiers_of_hubs_through_binkd(self):
        started = time.monotonic()
        self.write_keys()
        self.play_everyone()
        self.round()
        for h in self.bbses:
            self.assertEqual(self.inbound_packets(h), [], h)
            self.check_standings(h)
        # A member of region Alpha sees Beta's players in its door.
        self.visit_shows_the_league("a1")
        # The tiers in league status: the top hub's regions and their BBSes,
        # a regional hub's way up and down.
        top = json.loads(self.sysop("top", "league", "status", "--json").stdout)
        self.assertEqual(top["tier"], "top")
        via = {m["bbs"]: m.get("via") for m in top["members"]}
        self.assertEqual(via, {1: None, 10: None, 20: None, 11: 10, 12: 10, 21: 20, 22: 20})
        region = self.sysop("ra", "league", "status").stdout.decode()
        self.assertIn("regional hub 10 under hub 1", region)
        self.assertIn("Up to hub 1: the region of", region)
        self.assertIn("Down from hub 1: the league's standings of", region)

        # Region Beta misses a night: the league keeps its last packet, and
        # Alpha's news reaches Beta's members.
        self.stop_binkd("rb")
        self.bbses["a2"][3][0] = ("Abe Two", 5000)
        self.sysop("a2", "set", "--", "Abe Two", "money", "5000")
        for h in ("ra", "a1", "a2"):
            self.sysop(h, "league", "send")
        for m in ("a1", "a2"):
            self.poll(m)
        self.sysop("ra", "league", "toss")
        self.poll("ra")
        run = self.sysop("top", "league", "toss")
        self.assertIn(b"taken 1", run.stdout)
        self.start_binkd("rb")
        for hub in ("ra", "rb"):
            self.poll(hub)
            self.sysop(hub, "league", "toss")
        for m in self.leaves():
            self.poll(m)
            self.sysop(m, "league", "toss")
        for h in self.bbses:
            self.check_standings(h)
        self.assertLess(time.monotonic() - started, 120)


if __name__ == "__main__":
    unittest.main()
