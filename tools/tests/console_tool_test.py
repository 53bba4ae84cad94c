#!/usr/bin/env python3
"""Checks `orvix-tool console run` against the console peer of tests/peers (python3-serial)
over socat pty pairs: switch packets become keys and actions, a revision report changes
the switch table, the key queue holds fifteen keys, the wheel jogs and shuttles the
simulated transport, track keys select and chord-select, a double press shows tracks,
the LEDs follow the selection, and a revision 9 console exchanges register frames."""
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

try:
    import serial  # noqa: F401
except ImportError:
    # The Debian interpreter carries python3-serial when the one on the path does not.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    print("python3-serial missing: console tool test skipped")
    sys.exit(0)

PEERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "peers")
sys.path.insert(0, PEERS)
import console_feed as feed  # noqa: E402

tool = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


if shutil.which("socat") is None:
    print("socat missing: console tool test skipped")
    sys.exit(0)

folder = tempfile.mkdtemp(prefix="orvix-console-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))
socats = []

rc = subprocess.run([tool, "reg", "set", "Software\\Quillon\\Orvix ZET\\Editor", "viewProfilesInClip", "dword", "0"],
                    env=env, capture_output=True, text=True, timeout=60).returncode
check(rc == 0, "the waveform profiles are switched off for the run")


def pair(name):
    a, b = os.path.join(folder, name + "-program"), os.path.join(folder, name + "-console")
    p = subprocess.Popen(["socat", "-d", "-d", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    socats.append(p)
    end = time.monotonic() + 10
    while not (os.path.exists(a) and os.path.exists(b)) and time.monotonic() < end:
        time.sleep(0.02)
    return a, b


class Run:
    """One `console run` with its output lines."""

    def __init__(self, port, revision, *extra):
        self.proc = subprocess.Popen([tool, "console", "run", "--port", port, "--rev", str(revision), *extra],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
        self.lines = queue.Queue()
        self.seen = []
        self.at = 0  # lines before this one were looked at by `wait` already
        threading.Thread(target=lambda: [self.lines.put(l.rstrip("\n")) for l in self.proc.stdout],
                         daemon=True).start()

    def pump(self, timeout=0.05):
        try:
            self.seen.append(self.lines.get(timeout=timeout))
            return True
        except queue.Empty:
            return False

    def wait(self, pattern, seconds=20):
        """The first line from the mark on that matches; the mark moves past it."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            for i in range(self.at, len(self.seen)):
                m = re.match(pattern, self.seen[i])
                if m:
                    self.at = i + 1
                    return m
            if not self.pump() and self.proc.poll() is not None and self.lines.empty():
                return None
        return None

    def since(self, start):
        return self.seen[start:]

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        while self.pump(0.2):
            pass
        return self.proc.returncode


def read_bytes(line, count, seconds=10):
    end = time.monotonic() + seconds
    got = b""
    while len(got) < count and time.monotonic() < end:
        got += line.read(count - len(got))
    return got


def read_quiet(line, quiet=0.6, seconds=10):
    """What comes until the line has been quiet for `quiet` seconds."""
    end = time.monotonic() + seconds
    got = b""
    last = time.monotonic()
    while time.monotonic() < end and time.monotonic() - last < quiet:
        b = line.read(64)
        if b:
            got += b
            last = time.monotonic()
    return got


try:
    # --- Revision 5. ---
    program, console = pair("rev5")
    line = feed.open_line(console, 5)
    run = Run(program, 5, "--jog-factor", "150", "--shuttle-factor", "150")
    check(run.wait(r"^ready$") is not None, "the console run starts: %s" % run.seen[-10:])
    test = read_bytes(line, 12)
    check(test == bytes.fromhex("c071c871d071c070c870d070"),
          "the LED test lights LEDs 0 to 23 and switches them off: %s" % test.hex())
    read_quiet(line)  # the lights of the new project

    # A8 05 then B8 05, sent by the peer program.
    p = subprocess.run([sys.executable, os.path.join(PEERS, "console_feed.py"), "--port", console, "--rev", "5",
                        "press:5", "release:5"], capture_output=True, text=True, timeout=60)
    check(p.returncode == 0, "the peer ran: %s" % p.stderr)
    check(run.wait(r"^key 178 pressed$") is not None, "switch 5 pressed is key 178")
    check(run.wait(r"^action 75 Split$") is not None, "key 178 posts Split")
    check(run.wait(r"^key 178 released$") is not None, "and is released")

    # A revision report of a revision 6 console switches the table: switch 64 is 248.
    line.write(feed.revision_report(11))
    check(run.wait(r"^revision 6$") is not None, "E0 0B switches to revision 6")
    line.write(feed.switch(64, True) + feed.switch(64, False))
    check(run.wait(r"^key 248 pressed$") is not None, "switch 64 gives 248 on revision 6")
    line.write(feed.revision_report(10))
    check(run.wait(r"^revision 5$") is not None, "E0 0A goes back to revision 5")

    # The stopped wheel jogs: +4 counts at 150 samples a count.
    start = run.wait(r"^position (\d+)$", 1)
    before = int(start.group(1)) if start else 0
    line.write(feed.wheel(4))
    m = run.wait(r"^position (\d+)$")
    check(m is not None and int(m.group(1)) == before + 600, "+4 moves the position 600 samples: %s" % (m and m.group(0)))

    # Playing at 10000, +50 at shuttle factor 150 plays at 10150.
    line.write(feed.switch(11, True) + feed.switch(11, False))  # key 174: PlayStop
    check(run.wait(r"^action 6 PlayStop$") is not None, "key 174 posts PlayStop")
    time.sleep(0.2)
    line.write(feed.wheel(50))
    check(run.wait(r"^action 0 Play 10150$") is not None, "+50 while playing posts Play 10150: %s" % run.seen[-8:])
    line.write(feed.switch(11, True) + feed.switch(11, False))
    check(run.wait(r"^action 6 PlayStop$") is not None, "PlayStop again")

    # Track key 220 held, then 217: three tracks from track 0.
    line.write(feed.switch(44, True))
    check(run.wait(r"^key 220 pressed$") is not None, "key 220")
    line.write(feed.switch(47, True))
    check(run.wait(r"^action 36 SelectTrack 0 3 -1$") is not None, "220 then 217 selects three tracks from 0")
    line.write(feed.switch(47, False) + feed.switch(44, False))
    check(run.wait(r"^key 220 released$") is not None, "both released")
    time.sleep(0.6)

    # A double press within 500 ms shows tracks; after 500 ms it does not.
    line.write(feed.switch(45, True) + feed.switch(45, False) + feed.switch(45, True) + feed.switch(45, False))
    check(run.wait(r"^action 36 SelectTrack 2 1 -1$") is not None, "the first press selects track 2")
    check(run.wait(r"^action 42 DisplayTracks 0 2$") is not None, "the second within 500 ms shows tracks")
    time.sleep(0.7)
    mark = len(run.seen)
    line.write(feed.switch(45, True) + feed.switch(45, False))
    check(run.wait(r"^action 36 SelectTrack 2 1 -1$") is not None, "a press after 500 ms selects again")
    check(not any(l.startswith("action 42") for l in run.since(mark)), "and shows no tracks")

    # Track 2 of 3 selected, arm mode off: LED 1 lit in colour 1, LEDs 0 and 2 to 31 off.
    read_quiet(line)
    time.sleep(0.6)
    line.write(feed.switch(46, True) + feed.switch(46, False))  # key 218: track 1
    check(run.wait(r"^action 36 SelectTrack 1 1 -1$") is not None, "key 218 selects the second track")
    leds = feed.led_colours(read_quiet(line))
    check(leds.get(1) == 1 and all(leds.get(n) == 0 for n in [0] + list(range(2, 32))),
          "LED 1 in colour 1, LEDs 0 and 2-31 off: %s" % leds)
    check(run.stop() == 0, "console run ends on SIGTERM")
    check("stopped" in run.seen, "it switched its LEDs off and stopped")
    off = feed.led_colours(read_quiet(line))
    check(sorted(off) == list(range(32)) and set(off.values()) == {0}, "LEDs 0-31 go off at the end: %s" % off)
    line.close()

    # --- Sixteen presses before the GUI thread takes any: fifteen keys. ---
    program, console = pair("overrun")
    line = feed.open_line(console, 5)
    run = Run(program, 5, "--hold-bytes", "32")
    check(run.wait(r"^ready$") is not None, "the held run starts")
    line.write(feed.switch(5, True) * 16)
    check(run.wait(r"^log .*KEYBOARD OVERRUN$") is not None, "the sixteenth press overruns the key queue")
    end = time.monotonic() + 10
    while time.monotonic() < end and sum(l == "key 178 pressed" for l in run.seen) < 15:
        run.pump()
    time.sleep(0.5)
    while run.pump(0.1):
        pass
    check(sum(l == "key 178 pressed" for l in run.seen) == 15,
          "fifteen keys: %d" % sum(l == "key 178 pressed" for l in run.seen))
    run.stop()
    line.close()

    # --- Revision 9: register frames. ---
    program, console = pair("rev9")
    line = feed.open_line(console, 9)
    run = Run(program, 9)
    check(run.wait(r"^ready$") is not None, "the revision 9 run starts")
    frames, rest = feed.parse_frames(read_quiet(line))
    check(frames and frames[0][:3] == (128, 0xFF00, b"\x02"), "it asks for the revision register first: %s" % frames[:1])
    check(all(f[3] for f in frames) and not rest, "every frame sums to FFh")
    check((0, 0x120, b"\x01", True) in frames and (0, 0x120, b"\x00", True) in frames, "the LED test lights LED 0")
    # A wrong check byte: dropped with its line.
    line.write(feed.frame(64, 0x101, [0x10], check=0x00))
    check(run.wait(r"^log YP_RCV5\[40\]01,01,cs:00\[ad\]$") is not None, "a wrong check byte is logged")
    line.write(feed.frame(0, 0x160, [0x85]))  # the wheel: nothing pressed meanwhile
    check(run.wait(r"^position 750$") is not None, "the wheel register jogs")
    check(not any(l.startswith("key ") for l in run.seen), "the bad frame pressed nothing")
    # Bank 1 bit 0 is key 178.
    line.write(feed.bit_event(1, 0, True) + feed.bit_event(1, 0, False))
    check(run.wait(r"^key 178 pressed$") is not None, "bank 1 bit 0 presses key 178")
    check(run.wait(r"^action 75 Split$") is not None, "and splits")
    read_quiet(line)
    # Bank 5 bit 1 is track key 218: the lights follow in frames.
    line.write(feed.bit_event(5, 1, True) + feed.bit_event(5, 1, False))
    check(run.wait(r"^action 36 SelectTrack 1 1 -1$") is not None, "bank 5 bit 1 selects track 1")
    frames, rest = feed.parse_frames(read_quiet(line))
    check(frames and all(f[3] for f in frames) and not rest, "the LED frames sum to FFh: %s" % frames)
    check((0, 0x121, b"\x01", True) in frames and (0, 0x120, b"\x00", True) in frames,
          "LED 1 lit and LED 0 off by data frames")
    # The console's read request of LED registers is answered.
    line.write(feed.frame(128, 0x120, [2]))
    frames, _ = feed.parse_frames(read_quiet(line))
    check(frames == [(32, 0x120, b"\x00\x01", True)], "the read request is answered: %s" % frames)
    # Its revision report is recorded; the link stays on revision 9.
    line.write(feed.frame(32, 0xFF00, [0x00, 0x0A]))
    check(run.wait(r"^log Console reports revision 10$") is not None, "the revision report is recorded")
    check(run.stop() == 0, "the revision 9 run ends")
    line.close()

    rc = subprocess.run([tool, "console", "run", "--rev", "5"], capture_output=True, text=True, env=env).returncode
    check(rc == 2, "a run without a port is a usage error")
    rc = subprocess.run([tool, "console", "run", "--port", os.path.join(folder, "none"), "--rev", "5", "--seconds",
                         "1"], capture_output=True, text=True, env=env).returncode
    check(rc == 1, "a port that cannot be opened fails the run")
finally:
    for p in socats:
        p.terminate()
        p.wait(timeout=10)
    shutil.rmtree(folder, ignore_errors=True)

if failures:
    print("FAILED:")
    for f in failures:
        print("  " + f)
    sys.exit(1)
print("console tool test passed")
