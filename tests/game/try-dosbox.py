#!/usr/bin/env python3
"""Runs Debian's DOSBox 0.74 headless with the TW2002 stand-in on a temporary tree and
plays the relay's TCP side: greeting, echo of awkward bytes, keystroke round trips, quit,
carrier loss, the stuck game and SIGTERM, and what the DOS side sees of the host folders.

COM1 is the nullmodem (DOSBox connects to the relay) or, in the modem-* scenarios, the
emulated modem that our NEXADIAL.COM dials before the game, run from a drive of our own
by a batch file derived as nexaverse derives it (marks of how far it got on that drive,
the game skipped when the dial fails).

A developer's tool, not part of the test suite (tests/game/DOSBOX-NOTES.md has the facts
it was written to find). Python 3, standard library only.

  tests/game/try-dosbox.py                      # every scenario, default settings
  tests/game/try-dosbox.py --cycles max --core dynamic --serial-extra ''
  tests/game/try-dosbox.py --scenario quit --keystrokes 500 --keep
  tests/game/try-dosbox.py --scenario modem-quit --modem-extra 'txdelay:50'
  tests/game/try-dosbox.py --scenario modem-reset --scenario modem-fin --paste-kb 64
"""
import argparse
import os
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DIAL_SOURCE = os.path.join(HERE, "..", "..", "nexaverse", "dos", "nexadial.asm")
OWN_DRIVE = "Y"
COPIED_IN_MARK = "NEXAIN.FLG"
COPIED_BACK_MARK = "NEXAOUT.FLG"
# A DOS program that writes 0 to COM1's modem control register (DTR and RTS low), as a
# program closing the port may: mov dx, 3FCh / mov al, 0 / out dx, al / ret.
DROP_DTR = bytes([0xBA, 0xFC, 0x03, 0xB0, 0x00, 0xEE, 0xC3])
RECORD = 17
START_SECTOR = 333
SECTOR = 418
RECORD_LENGTH = 126
SECTOR_OFFSET = 92
GREETING = b"TW2002 stand-in: record %d sector %d" % (RECORD, SECTOR)
GOODBYE = b"TW2002 stand-in: saved record %d sector %d, goodbye\r\n" % (RECORD, SECTOR)
PLUS_SENT = b"TW2002 stand-in: +++ sent\r\n"
MODEM_SCENARIOS = ["modem-quit", "modem-reset", "modem-fin", "modem-plus",
                   "modem-no-listener", "modem-dtr-drop"]
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--dosbox", default="/usr/bin/dosbox")
    parser.add_argument("--game", help="TW2002.COM (default: assemble tw2002.asm with nasm)")
    parser.add_argument("--dial", help="NEXADIAL.COM (default: assemble "
                        "nexaverse/dos/nexadial.asm with nasm)")
    parser.add_argument("--scenario", action="append",
                        choices=["quit", "carrier", "stuck", "late-connect", "nullmodem-dcd"]
                        + MODEM_SCENARIOS,
                        help="may be repeated; default: all")
    parser.add_argument("--keystrokes", type=int, default=200)
    parser.add_argument("--core", default="normal", help="[cpu] core=")
    parser.add_argument("--cycles", default="fixed 3000", help="[cpu] cycles=")
    parser.add_argument("--serial-extra", default="txdelay:0",
                        help="more nullmodem options (default txdelay:0; '' for DOSBox's "
                        "12 ms gathering of sent bytes)")
    parser.add_argument("--modem-extra", default="",
                        help="more modem options after listenport:0 (default none)")
    parser.add_argument("--paste-kb", type=int, default=0,
                        help="modem-reset, modem-fin: KB sent toward the game just before "
                        "the close")
    parser.add_argument("--idle-seconds", type=float, default=3.0,
                        help="how long DOSBox's CPU is sampled while the game idles")
    parser.add_argument("--keep", action="store_true", help="keep the temporary tree")
    return parser.parse_args()


def assemble(work, source, name):
    program = os.path.join(work, name)
    subprocess.run(["nasm", "-f", "bin", "-o", program, source], check=True)
    return program


def record_bytes(number, sector):
    record = bytearray((number * 7 + i) % 256 for i in range(RECORD_LENGTH))
    record[SECTOR_OFFSET:SECTOR_OFFSET + 2] = struct.pack("<h", sector)
    return bytes(record)


class Tree:
    """C: is <work>/c: the door C:\\DOOR, the universe C:\\TW\\UNIV2; G: holds the game,
    found through PATH, so the universe needs no copy of it. With a dial program, Y: is
    <work>/own, our own drive: the dial program and the batch's marks."""

    def __init__(self, work, game, dial=None):
        self.work = work
        self.own = os.path.join(work, "own") if dial else None
        if dial:
            os.makedirs(self.own)
            shutil.copy(dial, os.path.join(self.own, "NEXADIAL.COM"))
            with open(os.path.join(self.own, "DROPDTR.COM"), "wb") as f:
                f.write(DROP_DTR)
        self.c = os.path.join(work, "c")
        self.door = os.path.join(self.c, "DOOR")
        self.universe = os.path.join(self.c, "TW", "UNIV2")
        self.game_dir = os.path.join(work, "game")
        self.home = os.path.join(work, "home")
        for folder in (self.door, self.universe, self.game_dir, self.home):
            os.makedirs(folder)
        shutil.copy(game, os.path.join(self.game_dir, "TW2002.COM"))
        self.records = b"".join(record_bytes(n, START_SECTOR) for n in range(1, 31))
        with open(os.path.join(self.universe, "TWDATA.DAT"), "wb") as f:
            f.write(self.records)
        # The door's files as a BBS leaves them: lower case, as on a Linux host.
        for name, data in (("twgame.log", b"an old line\r\n"), ("twcorp.dat", b"corp"),
                           ("fedbount.dat", b"bounty")):
            with open(os.path.join(self.door, name), "wb") as f:
                f.write(data)
        with open(os.path.join(self.door, "a-long-host-name.text"), "wb") as f:
            f.write(b"long")
        if dial:
            return
        # nexin's tw2002.bat with " /V" dropped, then the mount probes.
        batch = [
            "@echo off",
            "copy twgame.log C:\\TW\\UNIV2 /B",
            "copy twcorp.dat C:\\TW\\UNIV2 /B",
            "copy fedbount.dat C:\\TW\\UNIV2 /B",
            "cd\\TW\\UNIV2",
            "TW2002 %1 %2 %3 %4 %5 %6",
            "copy twgame.log C:\\DOOR /B",
            "copy twcorp.dat C:\\DOOR /B",
            "copy fedbount.dat C:\\DOOR /B",
            "cd\\DOOR",
            "if exist late.txt copy late.txt seen.txt",
            "if exist LATEUP.TXT copy LATEUP.TXT seenup.txt",
            "rescan",
            "if exist late.txt copy late.txt seenre.txt",
            "dir > dir.txt",
        ]
        with open(os.path.join(self.door, "tw2002.bat"), "wb") as f:
            f.write("".join(line + "\r\n" for line in batch).encode())

    def write_derived_batch(self, port, before_game=()):
        """nexin's ten-line tw2002.bat (door and universe on one drive) as nexaverse derives
        it for DOSBox's shell and the modem; `before_game` lines run after a good dial."""
        own = OWN_DRIVE + ":\\"
        batch = [
            "@echo off",
            "copy twgame.log C:\\TW\\UNIV2 /B",
            "copy twcorp.dat C:\\TW\\UNIV2 /B",
            "copy fedbount.dat C:\\TW\\UNIV2 /B",
            "echo x>" + own + COPIED_IN_MARK,
            "cd\\TW\\UNIV2",
            own + "NEXADIAL.COM 127.0.0.1:%d" % port,
            "if errorlevel 1 goto nexaback",
            *before_game,
            "TW2002 %1 %2 %3 %4 %5 %6",
            ":nexaback",
            "copy twgame.log C:\\DOOR /B",
            "copy twcorp.dat C:\\DOOR /B",
            "copy fedbount.dat C:\\DOOR /B",
            "echo x>" + own + COPIED_BACK_MARK,
            "cd\\DOOR",
        ]
        with open(os.path.join(self.door, "tw2002.bat"), "wb") as f:
            f.write("".join(line + "\r\n" for line in batch).encode())

    def marks(self):
        return sorted(name for name in os.listdir(self.own) if name.endswith(".FLG"))

    def conf(self, port, args):
        path = os.path.join(self.work, "dosbox.conf")
        if self.own:
            serial = "modem listenport:0 " + args.modem_extra
        else:
            serial = "nullmodem server:127.0.0.1 port:%d transparent:1 usedtr:1 %s" % (
                port, args.serial_extra)
        own_mount = f'mount {OWN_DRIVE.lower()} "{self.own}"' if self.own else "rem"
        text = f"""[sdl]
fullscreen=false
output=surface
usescancodes=false
[dosbox]
machine=svga_s3
memsize=4
[render]
frameskip=0
[cpu]
core={args.core}
cycles={args.cycles}
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
serial1={serial.strip()}
serial2=disabled
serial3=disabled
serial4=disabled
[dos]
xms=false
ems=false
umb=false
[ipx]
ipx=false
[autoexec]
mount c "{self.c}"
mount g "{self.game_dir}"
{own_mount}
set PATH=G:\\;Z:\\
c:
cd \\DOOR
call tw2002.bat {{ARGS}}
exit
"""
        with open(path, "w") as f:
            f.write(text.replace("{ARGS}", args.game_arguments))
        return path

    def sector(self):
        with open(os.path.join(self.universe, "TWDATA.DAT"), "rb") as f:
            data = f.read()
        offset = (RECORD - 1) * RECORD_LENGTH + SECTOR_OFFSET
        return struct.unpack("<h", data[offset:offset + 2])[0], data

    def door_file(self, name):
        for entry in os.listdir(self.door):
            if entry.lower() == name.lower():
                with open(os.path.join(self.door, entry), "rb") as f:
                    return entry, f.read()
        return None, None


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def read_until(connection, wanted, timeout):
    deadline = time.monotonic() + timeout
    data = b""
    while wanted not in data:
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError(f"waited for {wanted!r}, got {data!r}")
        connection.settimeout(left)
        chunk = connection.recv(4096)
        if not chunk:
            raise EOFError(f"closed while waiting for {wanted!r}, got {data!r}")
        data += chunk
    return data


class Run:
    def __init__(self, args, game, scenario, dial=None, before_game=()):
        self.work = tempfile.mkdtemp(prefix="try-dosbox-")
        self.tree = Tree(self.work, game, dial)
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        if scenario not in ("late-connect", "modem-no-listener"):
            self.server.listen(1)
        if dial:
            self.tree.write_derived_batch(self.port, before_game)
        conf = self.tree.conf(self.port, args)
        self.log_path = os.path.join(self.work, "dosbox.log")
        # HOME is a folder of our own: with -conf DOSBox reads no user config, but it
        # still may make ~/.dosbox; the caller's home is left alone either way.
        env = dict(os.environ, HOME=self.tree.home, SDL_VIDEODRIVER="dummy",
                   SDL_AUDIODRIVER="dummy")
        self.started = time.monotonic()
        with open(self.log_path, "wb") as log:
            self.dosbox = subprocess.Popen(
                [args.dosbox, "-noconsole", "-conf", conf, "-exit"], env=env,
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                cwd=self.work)

    def accept(self, timeout=20):
        self.server.settimeout(timeout)
        connection, _ = self.server.accept()
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return connection, time.monotonic() - self.started

    def wait(self, timeout):
        try:
            code = self.dosbox.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None, None
        return code, time.monotonic() - self.started

    def finish(self, keep):
        if self.dosbox.poll() is None:
            self.dosbox.kill()
            self.dosbox.wait()
        self.server.close()
        if keep:
            print(f"    kept {self.work}")
        else:
            shutil.rmtree(self.work)

    def dosbox_log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")


failures = []


def check(condition, what):
    print(f"    {'ok  ' if condition else 'FAIL'} {what}")
    if not condition:
        failures.append(what)


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def round_trips(connection, count):
    """One byte out, its echo back, one at a time; never Q or q."""
    times = []
    for i in range(count):
        byte = bytes([0x20 + i % 0x40]).replace(b"Q", b"R").replace(b"q", b"r")
        before = time.perf_counter()
        connection.sendall(byte)
        read_until(connection, byte, 5)
        times.append((time.perf_counter() - before) * 1000)
    return times


def idle_cpu(run, seconds):
    before = cpu_seconds(run.dosbox.pid)
    time.sleep(seconds)
    return (cpu_seconds(run.dosbox.pid) - before) / seconds * 100


def play_until_quit(run, connection, args, awkward):
    """The game idles, echoes awkward bytes, keystrokes and a paste, then quits on "q"."""
    print(f"    DOSBox CPU while the game idles: {idle_cpu(run, args.idle_seconds):.1f} %")
    connection.sendall(awkward)
    echoed = read_until(connection, awkward, 5)
    check(echoed == awkward, f"awkward bytes echoed unchanged: {echoed.hex(' ')}")
    times = round_trips(connection, args.keystrokes)
    print(f"    keystroke round trip over {len(times)}: median "
          f"{statistics.median(times):.2f} ms, p99 {percentile(times, 0.99):.2f} ms, "
          f"max {max(times):.2f} ms")
    burst = bytes(range(0x20, 0x7F)).replace(b"Q", b"").replace(b"q", b"") * 8
    before = time.perf_counter()
    connection.sendall(burst)
    read_until(connection, burst, 10)
    print(f"    {len(burst)} bytes pasted at once came back in "
          f"{(time.perf_counter() - before) * 1000:.0f} ms")
    connection.sendall(b"q")
    tail = read_until(connection, GOODBYE, 5)
    check(tail == b"q\r\n" + GOODBYE, f"goodbye {tail!r}")
    quit_at = time.monotonic()
    code, _ = run.wait(20)
    check(code == 0, f"DOSBox exit code {code}, {time.monotonic() - quit_at:.3f} s "
          "after the goodbye")
    connection.settimeout(2)
    check(connection.recv(100) == b"", "DOSBox closed the connection at its end")


def scenario_quit(args, game):
    args.game_arguments = f"{RECORD} {SECTOR} more args"
    run = Run(args, game, "quit")
    try:
        connection, connected_at = run.accept()
        print(f"    DOSBox connected {connected_at:.3f} s after its start")
        greeting = read_until(connection, b"\r\n", 20)
        print(f"    greeting {time.monotonic() - run.started:.3f} s after the start")
        check(greeting == GREETING + b"\r\n", f"greeting {greeting!r}")
        # Created on the host while DOSBox runs; the batch copies it after the game.
        for name in ("late.txt", "LATEUP.TXT"):
            with open(os.path.join(run.tree.door, name), "wb") as f:
                f.write(b"late")
        play_until_quit(run, connection, args,
                        bytes([0x00, 0xFF, 0x1B, 0x0D, 0x0A, 0xFF, 0xFF, 0x11, 0x13, 0x80]))
        sector, data = run.tree.sector()
        check(sector == SECTOR, f"TWDATA.DAT record {RECORD} sector {sector}")
        expected = bytearray(run.tree.records)
        offset = (RECORD - 1) * RECORD_LENGTH + SECTOR_OFFSET
        expected[offset:offset + 2] = struct.pack("<h", SECTOR)
        check(data == bytes(expected), "every other byte of TWDATA.DAT unchanged")
        name, log = run.tree.door_file("twgame.log")
        check(log == b"an old line\r\nstand-in saved record %d sector %d by quit\r\n"
              % (RECORD, SECTOR), f"door's {name}: {log!r}")
        # DOSBox caches a folder's listing once it has looked into it: a name made on the
        # host later is not found, whatever its case, until RESCAN.
        for copy, what in (("seen.txt", "lower case"), ("seenup.txt", "upper case"),
                           ("seenre.txt", "lower case, after RESCAN")):
            name, seen = run.tree.door_file(copy)
            print(f"    a file made on the host during the run ({what}): "
                  f"{'seen (copied as %s)' % name if seen == b'late' else 'not seen'}")
        name, listing = run.tree.door_file("dir.txt")
        listing = (listing or b"").decode(errors="replace")
        shown = [line for line in listing.splitlines() if "TEXT" in line or "LONG" in line]
        print(f"    the long lower-case host name in DIR: {shown}")
        print("    host names in the door folder after the run: "
              f"{sorted(os.listdir(run.tree.door))}")
    finally:
        print("    DOSBox's output:\n      " + "\n      ".join(run.dosbox_log().splitlines()))
        run.finish(args.keep)


def scenario_carrier(args, game):
    args.game_arguments = f"{RECORD} {SECTOR}"
    run = Run(args, game, "carrier")
    try:
        connection, _ = run.accept()
        read_until(connection, GREETING, 20)
        connection.sendall(b"hello")
        read_until(connection, b"hello", 5)
        hung_up = time.monotonic()
        connection.close()
        code, _ = run.wait(20)
        check(code == 0, f"DOSBox exit code {code}, "
              f"{time.monotonic() - hung_up:.3f} s after the hang-up")
        sector, _ = run.tree.sector()
        check(sector == SECTOR, f"TWDATA.DAT record {RECORD} sector {sector}")
        name, log = run.tree.door_file("twgame.log")
        check(log.endswith(b"stand-in saved record %d sector %d by carrier loss\r\n"
                           % (RECORD, SECTOR)), f"door's {name}: {log!r}")
    finally:
        run.finish(args.keep)


def scenario_stuck(args, game):
    args.game_arguments = f"{RECORD} {SECTOR} stuck"
    run = Run(args, game, "stuck")
    try:
        connection, _ = run.accept()
        greeting = read_until(connection, b"\r\n", 20)
        check(greeting == GREETING + b" stuck\r\n", f"greeting {greeting!r}")
        connection.close()
        run.server.listen(1)
        run.server.settimeout(3)
        try:
            run.server.accept()
            check(False, "DOSBox connected again after the hang-up")
        except socket.timeout:
            check(True, "DOSBox did not connect again while the game kept DTR up")
        check(run.dosbox.poll() is None, "the stuck game still runs 3 s after the hang-up")
        print(f"    DOSBox CPU with the stuck game: {idle_cpu(run, args.idle_seconds):.1f} %")
        signalled = time.monotonic()
        run.dosbox.send_signal(signal.SIGTERM)
        code, _ = run.wait(10)
        check(code is not None, f"SIGTERM ended DOSBox in "
              f"{time.monotonic() - signalled:.3f} s, exit code {code}")
        sector, _ = run.tree.sector()
        check(sector == START_SECTOR, f"nothing saved: sector {sector}")
    finally:
        run.finish(args.keep)


def scenario_late_connect(args, game):
    """The relay listens only after the game has raised DTR."""
    args.game_arguments = f"{RECORD} {SECTOR}"
    run = Run(args, game, "late-connect")
    try:
        time.sleep(3)
        run.server.listen(1)
        run.server.settimeout(4)
        try:
            run.server.accept()
            check(False, "DOSBox connected to a listener that came late")
        except socket.timeout:
            check(True, "DOSBox never connects to a listener that came after DTR rose")
    finally:
        run.finish(args.keep)


def scenario_nullmodem_dcd(args, game):
    """A game that watches DCD alone on the nullmodem: the hang-up never reaches it."""
    args.game_arguments = f"{RECORD} {SECTOR} dcd"
    run = Run(args, game, "nullmodem-dcd")
    try:
        connection, _ = run.accept()
        read_until(connection, GREETING + b" dcd\r\n", 20)
        connection.close()
        code, _ = run.wait(3)
        check(code is None, "the DCD-only game still runs 3 s after the nullmodem's hang-up")
    finally:
        run.finish(args.keep)


def modem_run(args, game, dial, scenario, arguments, before_game=()):
    args.game_arguments = arguments
    return Run(args, game, scenario, dial, before_game)


def modem_connect(run):
    """The dial's connection and the greeting; the greeting must be the first bytes (no
    modem echo or result text reaches the relay)."""
    connection, connected_at = run.accept()
    print(f"    DOSBox's modem connected (DCD up) {connected_at:.3f} s after its start")
    greeting = read_until(connection, b"\r\n", 20)
    print(f"    greeting {time.monotonic() - run.started:.3f} s after the start")
    return connection, greeting


def check_saved(run, how):
    sector, _ = run.tree.sector()
    check(sector == SECTOR, f"TWDATA.DAT record {RECORD} sector {sector}")
    name, log = run.tree.door_file("twgame.log")
    check(log == b"an old line\r\nstand-in saved record %d sector %d by %s\r\n"
          % (RECORD, SECTOR, how.encode()), f"door's {name} (copied back): {log!r}")
    check(run.tree.marks() == [COPIED_IN_MARK, COPIED_BACK_MARK],
          f"both marks on our own drive: {run.tree.marks()}")


def scenario_modem_quit(args, game, dial):
    run = modem_run(args, game, dial, "modem-quit", f"{RECORD} {SECTOR}")
    try:
        connection, greeting = modem_connect(run)
        check(greeting == GREETING + b"\r\n", f"greeting first, nothing before: {greeting!r}")
        check(run.tree.marks() == [COPIED_IN_MARK],
              f"while the game runs the host sees the copied-in mark alone: {run.tree.marks()}")
        # The game's "+++" among them: data, never the modem's escape.
        play_until_quit(run, connection, args,
                        bytes([0x00, 0xFF, 0x1B, 0x0D, 0x0A, 0xFF, 0xFF, 0x11, 0x13, 0x80, 0x2B,
                               0x2B, 0x2B]))
        check_saved(run, "quit")
    finally:
        print("    DOSBox's output:\n      " + "\n      ".join(run.dosbox_log().splitlines()))
        run.finish(args.keep)


def modem_hangup(args, game, dial, scenario, reset):
    run = modem_run(args, game, dial, scenario, f"{RECORD} {SECTOR} dcd")
    try:
        connection, greeting = modem_connect(run)
        check(greeting == GREETING + b" dcd\r\n", f"greeting {greeting!r}")
        connection.sendall(b"hello")
        read_until(connection, b"hello", 5)
        if args.paste_kb:
            connection.setblocking(False)
            paste = b"x" * (args.paste_kb * 1024)
            sent = 0
            try:
                while sent < len(paste):
                    sent += connection.send(paste[sent:])
            except BlockingIOError:
                pass
            print(f"    {sent // 1024} KB of a paste queued toward the game")
        hung_up = time.monotonic()
        if reset:
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            connection.close()
        else:
            # A close with the game's echo still unread would be a reset: send the FIN
            # alone and read on until DOSBox closes its end.
            connection.setblocking(True)
            connection.shutdown(socket.SHUT_WR)
            connection.settimeout(120)
            while connection.recv(65536):
                pass
            connection.close()
        code, _ = run.wait(120)
        check(code == 0, f"DOSBox exit code {code}, "
              f"{time.monotonic() - hung_up:.3f} s after the {'reset' if reset else 'FIN'}")
        check_saved(run, "carrier loss")
    finally:
        run.finish(args.keep)


def scenario_modem_reset(args, game, dial):
    modem_hangup(args, game, dial, "modem-reset", reset=True)


def scenario_modem_fin(args, game, dial):
    modem_hangup(args, game, dial, "modem-fin", reset=False)


def scenario_modem_plus(args, game, dial):
    """The game's "+++" between pauses stays data: the modem's escape is off (S2=256)."""
    run = modem_run(args, game, dial, "modem-plus", f"{RECORD} {SECTOR} dcd plus")
    try:
        connection, greeting = modem_connect(run)
        check(greeting == GREETING + b" dcd plus\r\n", f"greeting {greeting!r}")
        greeted = time.monotonic()
        escape = read_until(connection, b"+++", 10)
        escaped = time.monotonic()
        check(escape == b"+++", f"the game's +++ reached the relay {escaped - greeted:.3f} s "
              "after the greeting")
        after = read_until(connection, PLUS_SENT, 10)
        check(after == PLUS_SENT, f"and the game's next line, {time.monotonic() - escaped:.3f} "
              f"s later: {after!r}")
        connection.sendall(b"k")
        check(read_until(connection, b"k", 5) == b"k", "the caller's next key was echoed")
        connection.sendall(b"q")
        read_until(connection, GOODBYE, 5)
        code, _ = run.wait(20)
        check(code == 0, f"DOSBox exit code {code}")
        check_saved(run, "quit")
    finally:
        run.finish(args.keep)


def scenario_modem_no_listener(args, game, dial):
    """Nothing listens: the dial gives up, the game is skipped, the copy-back still runs."""
    run = modem_run(args, game, dial, "modem-no-listener", f"{RECORD} {SECTOR} dcd")
    try:
        code, ended = run.wait(30)
        check(code == 0, f"DOSBox exit code {code}, {ended:.3f} s after its start")
        sector, data = run.tree.sector()
        check(sector == START_SECTOR and data == run.tree.records, "the game did not run")
        name, log = run.tree.door_file("twgame.log")
        check(log == b"an old line\r\n", f"door's {name} as it was: {log!r}")
        check(run.tree.marks() == [COPIED_IN_MARK, COPIED_BACK_MARK],
              f"both marks on our own drive: {run.tree.marks()}")
        check("Failed to connect" in run.dosbox_log(), "DOSBox logged the failed dial")
    finally:
        run.finish(args.keep)


def scenario_modem_dtr_drop(args, game, dial):
    """A program that drops DTR after the dial: the modem hangs up at once."""
    run = modem_run(args, game, dial, "modem-dtr-drop", f"{RECORD} {SECTOR} dcd",
                    before_game=[OWN_DRIVE + ":\\DROPDTR.COM"])
    try:
        connection, _ = run.accept()
        accepted = time.monotonic()
        connection.settimeout(10)
        data = connection.recv(100)
        check(data == b"", f"the relay read the end {time.monotonic() - accepted:.3f} s after "
              f"the dial's connection: {data!r}")
        code, _ = run.wait(30)
        check(code == 0, f"DOSBox exit code {code}")
        name, log = run.tree.door_file("twgame.log")
        check(log.endswith(b"stand-in gave up record %d: no carrier\r\n" % RECORD),
              f"the game found no carrier: {log!r}")
        check("Hang up due to dropped DTR" in run.dosbox_log(), "DOSBox logged the hang-up")
    finally:
        run.finish(args.keep)


def main():
    args = parse_arguments()
    work = tempfile.mkdtemp(prefix="try-dosbox-game-")
    try:
        game = args.game or assemble(work, os.path.join(HERE, "tw2002.asm"), "TW2002.COM")
        dial = args.dial or assemble(work, DIAL_SOURCE, "NEXADIAL.COM")
        print(f"core={args.core} cycles={args.cycles} serial extra '{args.serial_extra}' "
              f"modem extra '{args.modem_extra}'")
        scenarios = {"quit": scenario_quit, "carrier": scenario_carrier,
                     "stuck": scenario_stuck, "late-connect": scenario_late_connect,
                     "nullmodem-dcd": scenario_nullmodem_dcd,
                     "modem-quit": scenario_modem_quit, "modem-reset": scenario_modem_reset,
                     "modem-fin": scenario_modem_fin, "modem-plus": scenario_modem_plus,
                     "modem-no-listener": scenario_modem_no_listener,
                     "modem-dtr-drop": scenario_modem_dtr_drop}
        for name in args.scenario or list(scenarios):
            print(f"  {name}:")
            try:
                if name in MODEM_SCENARIOS:
                    scenarios[name](args, game, dial)
                else:
                    scenarios[name](args, game)
            except (OSError, TimeoutError, EOFError) as error:
                check(False, f"{name}: {error!r}")
    finally:
        shutil.rmtree(work)
    print("all good" if not failures else f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
