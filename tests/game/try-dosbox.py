#!/usr/bin/env python3
"""Runs Debian's DOSBox 0.74 headless with the TW2002 stand-in on a temporary tree and
plays the relay's TCP side: greeting, echo of awkward bytes, keystroke round trips, quit,
carrier loss, the stuck game and SIGTERM, and what the DOS side sees of the host folders.

A developer's tool, not part of the test suite (tests/game/DOSBOX-NOTES.md has the facts
it was written to find). Python 3, standard library only.

  tests/game/try-dosbox.py                      # every scenario, default settings
  tests/game/try-dosbox.py --cycles max --core dynamic --serial-extra ''
  tests/game/try-dosbox.py --scenario quit --keystrokes 500 --keep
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
RECORD = 17
START_SECTOR = 333
SECTOR = 418
RECORD_LENGTH = 126
SECTOR_OFFSET = 92
GREETING = b"TW2002 stand-in: record %d sector %d" % (RECORD, SECTOR)
GOODBYE = b"TW2002 stand-in: saved record %d sector %d, goodbye\r\n" % (RECORD, SECTOR)
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--dosbox", default="/usr/bin/dosbox")
    parser.add_argument("--game", help="TW2002.COM (default: assemble tw2002.asm with nasm)")
    parser.add_argument("--scenario", action="append",
                        choices=["quit", "carrier", "stuck", "late-connect"],
                        help="may be repeated; default: all")
    parser.add_argument("--keystrokes", type=int, default=200)
    parser.add_argument("--core", default="normal", help="[cpu] core=")
    parser.add_argument("--cycles", default="fixed 3000", help="[cpu] cycles=")
    parser.add_argument("--serial-extra", default="txdelay:0",
                        help="more nullmodem options (default txdelay:0; '' for DOSBox's "
                        "12 ms gathering of sent bytes)")
    parser.add_argument("--idle-seconds", type=float, default=3.0,
                        help="how long DOSBox's CPU is sampled while the game idles")
    parser.add_argument("--keep", action="store_true", help="keep the temporary tree")
    return parser.parse_args()


def assemble(work):
    game = os.path.join(work, "TW2002.COM")
    subprocess.run(["nasm", "-f", "bin", "-o", game, os.path.join(HERE, "tw2002.asm")],
                   check=True)
    return game


def record_bytes(number, sector):
    record = bytearray((number * 7 + i) % 256 for i in range(RECORD_LENGTH))
    record[SECTOR_OFFSET:SECTOR_OFFSET + 2] = struct.pack("<h", sector)
    return bytes(record)


class Tree:
    """C: is <work>/c: the door C:\\DOOR, the universe C:\\TW\\UNIV2; G: holds the game,
    found through PATH, so the universe needs no copy of it."""

    def __init__(self, work, game):
        self.work = work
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

    def conf(self, port, args):
        path = os.path.join(self.work, "dosbox.conf")
        serial = "nullmodem server:127.0.0.1 port:%d transparent:1 usedtr:1 %s" % (
            port, args.serial_extra)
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
    def __init__(self, args, game, scenario):
        self.work = tempfile.mkdtemp(prefix="try-dosbox-")
        self.tree = Tree(self.work, game)
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        if scenario != "late-connect":
            self.server.listen(1)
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
        print(f"    DOSBox CPU while the game idles: {idle_cpu(run, args.idle_seconds):.1f} %")
        awkward = bytes([0x00, 0xFF, 0x1B, 0x0D, 0x0A, 0xFF, 0xFF, 0x11, 0x13, 0x80])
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


def main():
    args = parse_arguments()
    work = tempfile.mkdtemp(prefix="try-dosbox-game-")
    try:
        game = args.game or assemble(work)
        print(f"core={args.core} cycles={args.cycles} serial extra '{args.serial_extra}'")
        scenarios = {"quit": scenario_quit, "carrier": scenario_carrier,
                     "stuck": scenario_stuck, "late-connect": scenario_late_connect}
        for name in args.scenario or list(scenarios):
            print(f"  {name}:")
            try:
                scenarios[name](args, game)
            except (OSError, TimeoutError, EOFError) as error:
                check(False, f"{name}: {error!r}")
    finally:
        shutil.rmtree(work)
    print("all good" if not failures else f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
