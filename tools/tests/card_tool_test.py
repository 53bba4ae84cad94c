#!/usr/bin/env python3
"""Checks `orvix-tool card`: the vsync service replays missed fields and detects the
video rate from a stepped field clock; the set-up programs the registers the card
needs; and over socat pty pairs the host card answers a 9-pin controller (the peer of
tests/peers, on python3-serial) in reply mode, catches time data in catch mode, keeps
the field of an Edit On, and hands received bytes to the port layer one by one."""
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
    print("python3-serial missing: card tool test skipped")
    sys.exit(0)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "peers"))
import ninepin_peer as peer  # noqa: E402

tool = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def run(*args):
    p = subprocess.run([tool, *args], capture_output=True, text=True, timeout=300)
    return p.returncode, p.stdout + p.stderr


def dispatches(out):
    return [tuple(int(x) if i != 1 else x for i, x in enumerate(m))
            for m in re.findall(r"^dispatch (\d+) field ([0-9a-f]{8}) accurate \d rate (\d+)/(\d+) flag (\d) "
                                r"per-frame \d stamp (\d+)$", out, re.M)]


# --- The vsync service. ---
rc, out = run("card", "vsync", "--fields", "200", "--skip", "25@100")
d = dispatches(out)
counts = [x[0] for x in d]
check(rc == 0, "vsync exit %d: %s" % (rc, out[-300:]))
check(counts == list(range(1, 101)) + list(range(106, 201)),
      "fields 1-100, then the last 20 of the jump oldest first: %s" % counts[95:125])
stamps = [x[5] for x in d]
check(all(b > a for a, b in zip(stamps, stamps[1:])), "each replayed field has its own, later stamp")
check(all(x[1] == ("40000001" if x[0] % 2 else "00000000") for x in d), "odd fields are first fields")
check(re.search(r"^lookup (\d+) 0$", out, re.M) is not None and
      re.search(r"^lookup 200 [1-9]\d*$", out, re.M) is not None,
      "a field 50 old is no longer looked up, the current one is")
check(re.search(r"^ltc -1: \+0 40 ", out, re.M) is not None, "the LTC block is printed")

for args, rate in ((["--span", "200000"], "25/1"), (["--span", "400000", "--per-frame"], "25/1"),
                   (["--stamps", "33.37"], "30000/1001"), (["--stamps", "41.71"], "24/1"),
                   (["--stamps", "40"], "25/1"), (["--span", "166833"], "30000/1001")):
    rc, out = run("card", "vsync", "--fields", "120", *args)
    d = dispatches(out)
    check(rc == 0 and d and "%d/%d" % (d[-1][2], d[-1][3]) == rate,
          "%s detects %s: %s" % (" ".join(args), rate, d[-1] if d else out[-300:]))

rc, out = run("card", "vsync", "--fields", "x")
check(rc == 2, "a bad field count is a usage error")

# --- The LTC generator feed: relative to the card's count near play speed, the plain
# frame far from it, the generator digits without shared memory. ---
def ltcgen(out):
    return [tuple(int(x) for x in m) for m in re.findall(
        r"^ltcgen (\d+) position (-?\d+) speed -?\d+ relative (\d) value (-?\d+) fps (\d+) drop \d valid (\d)$",
        out, re.M)]


for speed, relative, step in ((15000, 1, 1.5), (30000, 0, 3.0)):
    rc, out = run("card", "vsync", "--fields", "100", "--ltc-gen", "250@%d" % speed)
    g = ltcgen(out)
    check(rc == 0 and len(g) == 50, "ltc-gen @%d: %d frames: %s" % (speed, len(g), out[-300:]))
    check(all(r == relative and fps == 25 and valid == 1 for _, _, r, _, fps, valid in g),
          "ltc-gen @%d: relative flag %d on every frame" % (speed, relative))
    want = [(count // 2 - (f + 2)) if relative else f for count, f, _, _, _, _ in g]
    check([v for _, _, _, v, _, _ in g] == want, "ltc-gen @%d: the values %r" % (speed, [x[3] for x in g[:4]]))
    check(g and g[0][1] == 250 and abs((g[-1][1] - g[0][1]) / (len(g) - 1) - step) < 0.05,
          "ltc-gen @%d: the generator moves %.1f frames a frame: %r" % (speed, step, [x[1] for x in g[:5]]))
rc, out = run("card", "vsync", "--fields", "8", "--ltc-gen", "00:00:10:05@10000", "--no-share")
digits = re.findall(r"^ltcgen \d+ position \d+ ltc digits ([\d ]+)$", out, re.M)
check(rc == 0 and digits[:2] == ["6 0 0 1 0 0 0 0", "7 0 0 1 0 0 0 0"],
      "ltc-gen without shared memory: digits %r" % digits[:2])
check(run("card", "vsync", "--fields", "8", "--no-share")[0] == 2, "--no-share alone is a usage error")

# --- Registers. ---
rc, out = run("card", "regs")
check(rc == 0, "regs exit %d" % rc)
check("baud 31250: channel 6 divisor 4 rate 31250 8N1" in out, "31250 baud is divisor 4")
check("ltc generator 30000/1001 on pause: timecode register 182 LTC divisor 2985" in out,
      "a generator at 30000/1001 selects divisor 2985")
check("log Invalid baud rate 12345" in out and not re.search(r"^baud 12345:", out, re.M),
      "12345 baud is refused and changes no register")
check("vsync line 300 field 0: timecode register 60 = 44" in out and
      "vsync line 300 field 0: timecode register 61 = 128" in out, "line 300 field 0 is 44 and 128")
check("ltc 29.97: timecode register 182 LTC divisor 2985" in out, "29.97 LTC divisor 2985")
check("ltc 50: timecode register 182 LTC divisor 2985" in out and "log ERROR - Unknown frame rate for LTC" in out,
      "50 is unknown to LTC and gets 2985")
check("set-up: channel 2 divisor 3 rate 38400 8O1" in out, "9-pin channels at 38400 8O1")

# --- The card over socat pty pairs. ---
if shutil.which("socat") is None:
    print("socat missing: the pty checks are skipped")
else:
    folder = tempfile.mkdtemp(prefix="orvix-card-")
    socats = []

    def pair(name):
        a, b = os.path.join(folder, name + "-card"), os.path.join(folder, name + "-peer")
        p = subprocess.Popen(["socat", "-d", "-d", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        socats.append(p)
        end = time.monotonic() + 10
        while not (os.path.exists(a) and os.path.exists(b)) and time.monotonic() < end:
            time.sleep(0.02)
        return a, b

    reply_card, reply_peer = pair("reply")
    catch_card, catch_peer = pair("catch")
    zero_card, zero_peer = pair("zero")
    trace_card, trace_peer = pair("trace")
    proc = subprocess.Popen([tool, "card", "run", "--channel", "2=" + reply_card, "--channel", "4=" + catch_card,
                             "--channel", "5=" + zero_card, "--channel", "3=" + trace_card, "--channel", "9=pty",
                             "--mode", "2=4", "--reply", "2=90000:2025", "--mode", "4=7", "--mode", "5=7:0",
                             "--mode", "3=2", "--trace", "--dump-block", "--rate", "25"],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = queue.Queue()
    seen = []
    threading.Thread(target=lambda: [lines.put(l.rstrip("\n")) for l in proc.stdout], daemon=True).start()

    def wait_line(pattern, seconds=10):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            for line in seen:
                m = re.match(pattern, line)
                if m:
                    return m
            try:
                seen.append(lines.get(timeout=0.05))
            except queue.Empty:
                if proc.poll() is not None and lines.empty():
                    return None
        return None

    check(wait_line(r"^card running$") is not None, "the card starts: %s" % seen[-5:])
    m = wait_line(r"^channel 9 (/dev/pts/\d+)$")
    check(m is not None and (os.stat(m.group(1)).st_mode & 0o777) == 0o600,
          "a pty made on request is printed and is the user's alone")

    # Reply mode from the reply block: frame 90000 at 25 fps, device type 20 25.
    line = peer.open_line(reply_peer)
    for request, expected in ((peer.CURRENT_TIME_SENSE, bytes([0x74, 0x04, 0x00, 0x00, 0x00, 0x01, 0x79])),
                              (peer.DEVICE_TYPE_REQUEST, bytes([0x12, 0x11, 0x20, 0x25, 0x68]))):
        line.write(peer.message(request))
        got = peer.read_message(line)
        check(got == expected, "reply to %s: %s" % (request.hex(), got.hex()))
    line.write(peer.message(peer.STATUS_SENSE_14))
    got = peer.read_message(line)
    check(len(got) == 17 and got[:2] == bytes([0x7E, 0x20]) and peer.is_whole(got),
          "status sense: 14 status bytes after 7E 20: %s" % got.hex())
    line.close()

    # Catch mode: LTC time data for 10:00:00:00 at 25 fps is frame 900000.
    line = peer.open_line(catch_peer)
    line.write(peer.time_data(10, 0, 0, 0))
    m = wait_line(r"^catch 4 frame (-?\d+) offset (-?\d+) count (\d+)$")
    check(m is not None and int(m.group(1)) == 900000 and int(m.group(2)) == int(m.group(3)) // 2 - 900000,
          "time data caught: %s %s" % (m and m.group(0), seen[-8:]))
    line.write(peer.message(peer.EDIT_ON))
    check(wait_line(r"^rx 4 85$") is not None, "the edit-on message came through")
    line.close()
    # Without a rate in the port block nothing is caught.
    line = peer.open_line(zero_peer)
    line.write(peer.time_data(10, 0, 0, 0))
    check(wait_line(r"^log catchReceivedTimeFps is 0$") is not None, "a zero rate byte is logged")
    line.close()

    # Bytes arrive one by one, in order, through the port layer.
    line = peer.open_line(trace_peer)
    line.write(b"\x01\x02\xfe")
    for b in ("01", "02", "fe"):
        check(wait_line(r"^rx 3 %s$" % b) is not None, "byte %s arrives on channel 3" % b)
    rx = [l for l in seen if l.startswith("rx 3 ")]
    check(rx == ["rx 3 01", "rx 3 02", "rx 3 fe"], "one line per byte, in order: %s" % rx)
    line.close()

    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
    while True:
        try:
            seen.append(lines.get(timeout=0.5))
        except queue.Empty:
            break
    check(proc.returncode == 0, "card run ends on SIGTERM: %s" % proc.returncode)
    m = next((re.match(r"^port 4: \+0 40 \+4 (-?\d+) \+8 (\d+) \+12 25 .* \+16 (\d+) ", l) for l in seen
              if l.startswith("port 4:")), None)
    check(m is not None and m.group(2) == "900000" and int(m.group(1)) == int(m.group(3)) // 2 - 900000,
          "the block dump shows the caught frame at +8, the offset at +4 and the count at +16")
    m = next((re.match(r"^data 4: \+192 \d+ \+404 \d+ \+408 (\d+) ", l) for l in seen if l.startswith("data 4:")), None)
    check(m is not None and int(m.group(1)) > 0,
          "the edit-on field is kept at +408: %s" % [l for l in seen if l.startswith(("data 4", "port 4", "catch", "block"))])
    m = next((re.match(r"^port 5: .* \+16 (\d+) ", l) for l in seen if l.startswith("port 5:")), None)
    check(m is not None and m.group(1) == "0", "nothing caught without a rate")
    for p in socats:
        p.terminate()
        p.wait(timeout=10)
    shutil.rmtree(folder, ignore_errors=True)

if failures:
    print("FAILED:\n  " + "\n  ".join(failures))
    sys.exit(1)
print("card tool checks passed")
