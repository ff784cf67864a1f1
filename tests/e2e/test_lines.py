"""Visits over the other ways a BBS connects its caller: a serial device (a
pseudo-terminal stands in for it), an inherited socket with or without telnet,
and the connection a DOOR32.SYS hands over. The test plays the caller's end;
the local screen is the program's own terminal."""

import os
import select
import signal
import socket
import subprocess
import termios
import time
import unittest

from harness import (BINARY, CR, Door, Screen, VisitTest, Waits, door_sys, dorinfo_def,
                     read_records)

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
OPT_BINARY, OPT_ECHO, OPT_SGA, OPT_TTYPE, OPT_NAWS = 0, 1, 3, 24, 31


def door32_sys(comm_type, handle, name="Door Caller", rate="38400", emulation="1"):
    lines = [str(comm_type), str(handle), rate, "Test Board", "7", name, "dc", "50", "60",
             emulation, "1"]
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


def loopback_pair():
    """A TCP connection on the loopback: (the caller's end, the door's end)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        client = socket.create_connection(listener.getsockname())
        server, _ = listener.accept()
    return client, server


class Caller:
    """The caller's end of the line. With telnet, the commands the program
    sends are collected and taken out, and doubled 255s are undone, before the
    screen sees the bytes; Enter goes out as the client's line end."""

    def __init__(self, end, telnet=False, line_end=CR):
        self.end = end  # a socket, or a pty master descriptor
        self.telnet = telnet
        self.line_end = line_end
        self.screen = Screen("cp437")
        self.raw = bytearray()
        self.commands = []
        self._partial = b""

    def fileno(self):
        return self.end if isinstance(self.end, int) else self.end.fileno()

    def send(self, data):
        os.write(self.fileno(), data)

    def close(self):
        if isinstance(self.end, int):
            os.close(self.end)
        else:
            self.end.close()

    def feed(self, data):
        self.raw += data
        if not self.telnet:
            self.screen.feed(data)
            return
        buf = self._partial + data
        out = bytearray()
        i = 0
        while i < len(buf):
            if buf[i] != IAC:
                out.append(buf[i])
                i += 1
                continue
            if i + 1 >= len(buf):
                break
            verb = buf[i + 1]
            if verb == IAC:
                out.append(IAC)
                i += 2
            elif verb in (DO, DONT, WILL, WONT):
                if i + 2 >= len(buf):
                    break
                self.commands.append((verb, buf[i + 2]))
                i += 3
            else:
                self.commands.append((verb, None))
                i += 2
        self._partial = bytes(buf[i:])
        self.screen.feed(bytes(out))


class LineDoor(Waits):
    """One run of the program whose caller is not on its standard input and
    output: those are the sysop's terminal, a pseudo-terminal read here."""

    def __init__(self, workdir, drop, caller, env=None, pass_fds=()):
        environ = dict(os.environ)
        environ.pop("BRIXO_LINE", None)
        environ.pop("BRIXO_CONSOLE", None)
        environ["TERM"] = "xterm"
        environ.update(env or {})
        self.line = caller
        self.caller = caller.screen
        self.console = Screen("utf-8")
        self.console_master, console_slave = os.openpty()
        self.proc = subprocess.Popen([BINARY, drop], stdin=console_slave, stdout=console_slave,
                                     stderr=subprocess.DEVNULL, cwd=workdir, env=environ,
                                     pass_fds=pass_fds, start_new_session=True)
        os.close(console_slave)
        self.caller_open = True

    def pump(self, seconds=0.05):
        end = time.monotonic() + seconds
        while True:
            fds = []
            if self.caller_open:
                fds.append(self.line.fileno())
            if self.console_master is not None:
                fds.append(self.console_master)
            left = max(0.0, end - time.monotonic())
            if fds:
                ready = select.select(fds, [], [], left)[0]
            else:
                time.sleep(left)
                ready = []
            for fd in ready:
                try:
                    data = os.read(fd, 65536)
                except OSError:
                    data = b""
                if fd == self.console_master:
                    if data:
                        self.console.feed(data)
                    else:
                        os.close(self.console_master)
                        self.console_master = None
                elif data:
                    self.line.feed(data)
                else:
                    self.hang_up()
            if time.monotonic() >= end:
                return

    def type(self, data, pause=0.05):
        self.line.send(data.replace(CR, self.line.line_end))
        self.pump(pause)

    def hang_up(self):
        if self.caller_open:
            self.caller_open = False
            self.line.close()

    def wait_exit(self, timeout=15.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self.pump(0.05)
            if self.proc.poll() is not None:
                return self.proc.returncode
        self.proc.kill()
        raise AssertionError("the program did not end by itself")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.hang_up()
        if self.console_master is not None:
            os.close(self.console_master)
            self.console_master = None


class LinesTest(VisitTest):
    def put(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def run_door(self, drop, caller, **kw):
        door = LineDoor(self.dir, drop, caller, **kw)
        self.doors.append(door)
        return door

    def assert_saved_at_the_menu(self, name):
        recs = read_records(self.dir)
        self.assertEqual([(r["name"], r["money"], r["plays"]) for r in recs], [(name, "1000", 1)])

    def quit_to_the_listing(self, door):
        door.type(b"q")
        door.wait_for("Are you sure that you want to Quit (Y/n):")
        door.type(b"y")
        door.wait_for("TOURNAMENT LEADERS")
        door.wait_for("Press space or enter.....")
        door.type(b" ")
        self.assertEqual(door.wait_exit(), 0)


class SerialLineTest(LinesTest):
    def open_device(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, slave)
        return master, slave

    def test_framing_a_whole_visit_and_the_settings_given_back(self):
        master, slave = self.open_device()
        before = termios.tcgetattr(slave)
        self.put("DORINFO1.DEF", dorinfo_def("9600 BAUD,O,8,3"))
        door = self.run_door("DORINFO1.DEF", Caller(master),
                             env={"BRIXO_LINE": os.ttyname(slave)})
        door.admit_new_caller()
        # A pseudo-terminal keeps speed, stop bits, parity sense and handshake;
        # it holds its word length at 8 and has no parity generation.
        iflag, oflag, cflag, lflag, ispeed, ospeed, cc = termios.tcgetattr(slave)
        self.assertEqual((ispeed, ospeed), (termios.B9600, termios.B9600))
        self.assertTrue(cflag & termios.CSTOPB)
        self.assertTrue(cflag & termios.PARODD)
        self.assertTrue(cflag & termios.CRTSCTS)
        self.assertEqual(lflag & (termios.ICANON | termios.ECHO), 0)
        door.wait_for("SERIAL CALLER", screen="console")

        for rnd in range(1, 9):
            self.play_hand(door, percent=b"30" if rnd == 8 else str(3 * rnd).encode())
            if rnd < 8:
                door.wait_for("Round %d (Payback" % (rnd + 1), timeout=20)
        door.wait_for("Saving your information and returning to BBS!", timeout=20)
        door.wait_for("Press space or enter.....")
        door.type(b" ")
        self.assertEqual(door.wait_exit(), 0)
        rec = read_records(self.dir)[0]
        self.assertEqual((rec["name"], rec["plays"]), ("SERIAL CALLER", 1))
        self.assertEqual(termios.tcgetattr(slave), before)

    def test_closing_the_callers_side_is_a_lost_carrier(self):
        master, slave = self.open_device()
        self.put("door.sys", door_sys(name="Serial Hanger", rate="115200"))
        door = self.run_door("door.sys", Caller(master), env={"BRIXO_LINE": os.ttyname(slave)})
        door.admit_new_caller()
        self.assertEqual(termios.tcgetattr(slave)[5], termios.B115200)
        self.play_hand(door)
        door.wait_for("Round 2 (Payback", timeout=20)
        door.hang_up()
        self.assertEqual(door.wait_exit(timeout=5), 0)
        self.assert_saved_at_the_menu("Serial Hanger")

    def test_a_device_that_cannot_be_opened_ends_the_start(self):
        self.put("door.sys", door_sys())
        master, slave = self.open_device()
        door = self.run_door("door.sys", Caller(master), env={"BRIXO_LINE": "/nonexistent/ttyS7"})
        door.wait_for("A FOSSIL driver -must- be installed.", screen="console")
        self.assertNotEqual(door.wait_exit(), 0)


class TelnetLineTest(LinesTest):
    def test_negotiation_a_hand_and_a_hang_up(self):
        client, server = loopback_pair()
        caller = Caller(client, telnet=True, line_end=b"\r\0")
        self.put("door.sys", door_sys(name="Telnet Caller"))
        door = self.run_door("door.sys", caller, pass_fds=(server.fileno(),),
                             env={"BRIXO_LINE": "telnet:%d" % server.fileno()})
        server.close()
        door.wait_for("Do you wish to continue? (Y/n)")
        self.assertNotIn(IAC, caller.raw, "the door must not open a negotiation")

        # One request is split in the middle of a command, one is repeated.
        caller.send(bytes([IAC, DO, OPT_SGA, IAC, WILL, OPT_TTYPE, IAC, WILL]))
        door.pump(0.2)
        caller.send(bytes([OPT_NAWS, IAC, SB, OPT_NAWS, 0, 80, 0, 24, IAC, SE,
                           IAC, DO, OPT_ECHO, IAC, WILL, OPT_BINARY, IAC, DO, OPT_BINARY,
                           IAC, DO, OPT_SGA, IAC, DONT, OPT_TTYPE]))
        want = [(WILL, OPT_SGA), (DONT, OPT_TTYPE), (DONT, OPT_NAWS), (WILL, OPT_ECHO),
                (DO, OPT_BINARY), (WILL, OPT_BINARY)]
        end = time.monotonic() + 5
        while len(caller.commands) < len(want) and time.monotonic() < end:
            door.pump(0.05)
        door.pump(0.3)
        self.assertEqual(caller.commands, want)

        door.admit_new_caller()
        caller.line_end = b"\r\n"
        self.play_hand(door)
        door.wait_for("Round 2 (Payback is 1.25:1), Enter your choice:", timeout=20)
        self.assertIn(self.winnings(door), ("$1,030", "$970"))
        door.hang_up()
        self.assertEqual(door.wait_exit(timeout=5), 0)
        self.assert_saved_at_the_menu("Telnet Caller")

    def test_pass_through_socket_without_telnet_and_a_stop_signal(self):
        client, server = socket.socketpair()
        caller = Caller(client)
        self.put("door.sys", door_sys(name="Plain Socket"))
        door = self.run_door("door.sys", caller, pass_fds=(server.fileno(),),
                             env={"BRIXO_LINE": "telnet:%d" % server.fileno()})
        server.close()
        door.admit_new_caller()
        self.play_hand(door)
        door.wait_for("Round 2 (Payback", timeout=20)
        self.assertNotIn(IAC, caller.raw)
        door.proc.send_signal(signal.SIGTERM)
        self.assertEqual(door.wait_exit(timeout=5), 0)
        self.assert_saved_at_the_menu("Plain Socket")


class Door32Test(LinesTest):
    def test_socket_handle_speaks_telnet_and_wins_over_the_environment(self):
        client, server = loopback_pair()
        caller = Caller(client, telnet=True, line_end=b"\r\0")
        self.put("DOOR32.SYS", door32_sys(2, server.fileno(), name="Door Caller"))
        door = self.run_door("DOOR32.SYS", caller, pass_fds=(server.fileno(),),
                             env={"BRIXO_LINE": "/nonexistent/ttyS7"})
        server.close()
        door.wait_for("Do you wish to continue? (Y/n)")
        caller.send(bytes([IAC, DO, OPT_SGA]))
        door.type(b"y")
        door.wait_for("Press ENTER")
        self.assertEqual(caller.commands, [(WILL, OPT_SGA)])
        door.type(CR)
        door.wait_for("Round 1 (Payback is 1:1), Enter your choice:")
        self.quit_to_the_listing(door)
        rec = read_records(self.dir)[0]
        self.assertEqual((rec["name"], rec["ansi"], rec["plays"]), ("Door Caller", 1, 1))

    def test_terminal_handle_is_used_as_the_stdio_line(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, slave)
        before = termios.tcgetattr(slave)
        self.put("door32.sys", door32_sys(1, slave, name="Handle Caller"))
        door = self.run_door("door32.sys", Caller(master), pass_fds=(slave,))
        door.admit_new_caller()
        self.assertEqual(termios.tcgetattr(slave)[3] & termios.ICANON, 0)
        self.quit_to_the_listing(door)
        self.assertEqual(termios.tcgetattr(slave), before)
        self.assertEqual(read_records(self.dir)[0]["name"], "Handle Caller")

    def test_local_visit_ends_on_a_hang_up_signal(self):
        self.put("door32.sys", door32_sys(0, 0, name="Sysop Local", rate="0"))
        door = Door(self.dir, drop="door32.sys", local=True)
        self.doors.append(door)
        door.wait_for("Do you wish to continue? (Y/n)")
        door.type(b"y")
        door.wait_for("Press ENTER")
        door.type(CR)
        door.wait_for("Round 1 (Payback is 1:1), Enter your choice:")
        door.proc.send_signal(signal.SIGHUP)
        self.assertEqual(door.wait_exit(timeout=5), 0)
        self.assert_saved_at_the_menu("Sysop Local")


if __name__ == "__main__":
    unittest.main()
