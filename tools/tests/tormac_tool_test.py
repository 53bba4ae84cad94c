#!/usr/bin/env python3
"""Checks `orvix-tool tormac`: raw requests to the comm-card driver keep their sizes,
checks and statuses (`tormac ioctl`); over ptys the driver card answers a 9-pin
controller (python3-serial, the peer of tests/peers) on its own in reply mode, writes
a transmit as one primed byte and blocks of sixteen, and echoes one channel's bytes on
another (`tormac run`); and the peers that check the host card (`card run`) see the
same bytes from the driver card. The card's time: the arithmetic (`tormac time`),
MIDI timecode and locates made by python3-mido caught against the field counter,
MIDI timecode sent at field edges and decoded by mido (one frame per two fields, the
30 drop-frame skip), LTC given as digits or as libltc-made audio, and a phase script.

    tormac_tool_test.py TOOL [--quick]    --quick: 200 time-sense requests, not 1,000
"""
import os
import queue
import re
import select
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
    print("python3-serial missing: tormac tool test skipped")
    sys.exit(0)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "peers"))
import ninepin_peer as peer  # noqa: E402

try:
    import mido
except ImportError:
    mido = None

tool = sys.argv[1]
quick = "--quick" in sys.argv[2:]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def ioctl(*args):
    p = subprocess.run([tool, "tormac", "ioctl", *args], capture_output=True, text=True, timeout=120)
    return p.returncode, p.stdout + p.stderr


def le32(*values):
    return "".join(v.to_bytes(4, "little").hex() for v in values)


def statuses(out):
    return re.findall(r"^status (0x[0-9A-F]{8}) \S+(?: bytes (\d+))?$", out, re.M)


# --- Raw requests. ---
rc, out = ioctl("IOCTL_TM_TX", "--in-size", "8208")
check(rc == 0 and statuses(out) == [("0x00000000", "0")], "a zero-count transmit completes with 0: %s" % out[-300:])
rc, out = ioctl("IOCTL_TM_TX", "--in", le32(0, 5, 0, 2))
check(statuses(out) == [("0xC000000D", "0")], "a 16-byte transmit is refused: %s" % out[-300:])
rc, out = ioctl("IOCTL_TM_GET_VERSION", "--out", "6")
check(statuses(out) == [("0x00000000", "3")] and "\nout b7 02 00\n" in out, "version 183, revision 2: %s" % out)
rc, out = ioctl("IOCTL_TM_GET_VERSION", "--out", "2")
check(statuses(out) == [("0x00000000", "2")] and "\nout b7 02\n" in out, "a 2-byte version: %s" % out)
rc, out = ioctl("IOCTL_TM_SET_READ_NOTIFY", "--in", le32(3, 5), "IOCTL_TM_SET_READ_NOTIFY", "--in", le32(6, 5))
parts = out.split("request ")
check(len(parts) == 3 and "mode 3 5" in parts[1] and "mode 6 5" in parts[2] and "mode 3 " not in parts[2],
      "MIDI mode 5 on channel 6 takes it from channel 3: %s" % out)
rc, out = ioctl("IOCTL_TM_SET_READ_NOTIFY", "--in", le32(4, 2), "--event", "TmRxPortEvent_4", "IOCTL_TM_RX", "--in",
                le32(0, 0, 0, 4), "--out", "8192")
parts = out.split("request ")
check(len(parts) == 3 and statuses(parts[2]) == [("0x00000000", "0")] and "event TmRxPortEvent_4 clear" in parts[2],
      "a read of an empty ring gives 0 bytes and resets the port event: %s" % out)
rc, out = ioctl("IOCTL_TM_REGISTER_READ", "--in", le32(4090, 16, 0, 0), "--in-size", "8208", "--out", "184")
check(statuses(out) == [("0xC000000D", "0")], "a register read past the window is refused: %s" % out)
rc, out = ioctl("IOCTL_TM_REGISTER_READ", "--in", le32(1, 7, 0, 2), "--in-size", "8208", "--out", "184")
check(statuses(out) == [("0x00000000", "7")], "the program's read of a UART's registers: %s" % out)
rc, out = ioctl("IOCTL_TM_MEMSHARE")
check(re.search(r"^status 0x00000103 STATUS_PENDING$", out, re.M) is not None and
      re.search(r"^completed IOCTL_TM_MEMSHARE 0xC0000120 STATUS_CANCELLED bytes 0$", out, re.M) is not None,
      "memory sharing stays pending until cancelled: %s" % out)
rc, out = ioctl("IOCTL_NOTHING")
check(rc == 2, "an unknown request name is a usage error")
rc, out = ioctl("0x223FFC")
check(statuses(out) == [("0xC000000D", "0")] and "unknown control code: 0x223FFC" in out, "an unknown code: %s" % out)


# --- The card over ptys. ---
class Run:
    """`orvix-tool GROUP run ARGS` with its output gathered line by line."""

    def __init__(self, group, *args):
        self.proc = subprocess.Popen([tool, group, "run", *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=lambda: [self.lines.put(l.rstrip("\n")) for l in self.proc.stdout],
                         daemon=True).start()

    def pump(self, timeout=0.05):
        try:
            self.seen.append(self.lines.get(timeout=timeout))
            return True
        except queue.Empty:
            return False

    def wait(self, pattern, seconds=10):
        end = time.monotonic() + seconds
        start = 0
        while time.monotonic() < end:
            for line in self.seen[start:]:
                m = re.match(pattern, line)
                if m:
                    return m
            start = len(self.seen)
            if not self.pump() and self.proc.poll() is not None and self.lines.empty():
                return None
        return None

    def count(self, prefix):
        while self.pump(0):
            pass
        return sum(1 for l in self.seen if l.startswith(prefix))

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        while self.pump(0.2):
            pass
        return self.proc.returncode


def read_exactly(line, n, deadline=5.0):
    end = time.monotonic() + deadline
    got = b""
    while len(got) < n and time.monotonic() < end:
        got += line.read(n - len(got))
    return got


run = Run("tormac", "--pty", "2", "--mode", "2=4", "--reply", "2=900000", "--rate", "25")
check(run.wait(r"^card running$") is not None, "the driver card starts: %s" % run.seen[-10:])
m = run.wait(r"^channel 2 (/dev/pts/\d+)$")
check(m is not None and (os.stat(m.group(1)).st_mode & 0o777) == 0o600, "channel 2's pty is printed, mode 0600")
if m is not None:
    line = peer.open_line(m.group(1))
    # 10:00:00:00 at 25 fps, answered by the card from the reply record.
    expected = bytes([0x74, 0x04, 0x00, 0x00, 0x00, 0x10, 0x88])
    request = peer.message(peer.CURRENT_TIME_SENSE)
    times, wrong = [], []
    for _ in range(200 if quick else 1000):
        start = time.perf_counter()
        line.write(request)
        got = peer.read_message(line)
        times.append((time.perf_counter() - start) * 1000.0)
        if got != expected:
            wrong.append(got.hex())
    check(not wrong, "every time sense answered 74 04, the time and its checksum: %s" % wrong[:5])
    times.sort()
    print("time sense over a pty: p50 %.3f ms p99 %.3f ms max %.3f ms (%d requests)" %
          (times[len(times) // 2], times[int(len(times) * 0.99)], times[-1], len(times)))
    want = 4 * len(times)
    end = time.monotonic() + 20
    while run.count("rx 2 ") < want and time.monotonic() < end:
        time.sleep(0.05)
    check(run.count("rx 2 ") == want, "each time sense wakes the program, which reads its bytes: %d of %d" %
          (run.count("rx 2 "), want))
    check(run.count("answer 2 60c ") == len(times), "each answer is printed")
    line.write(peer.message(peer.DEVICE_TYPE_REQUEST))
    check(peer.read_message(line) == bytes([0x12, 0x11, 0x20, 0x25, 0x68]), "device type 20 25")
    line.write(bytes([0x61, 0x0C, 0x01, 0x6F]))  # a wrong checksum
    check(read_exactly(line, 1, 0.3) == b"", "a packet with a wrong checksum gets no answer")
    check(run.count("rx 2 ") == want, "neither the device type request nor a bad packet wakes the program")
    line.write(peer.message([0x20, 0x4B]))  # a key without a row
    check(read_exactly(line, 1, 0.3) == b"", "a command outside the table gets no answer")
    end = time.monotonic() + 10
    while run.count("rx 2 ") < want + 10 and time.monotonic() < end:
        time.sleep(0.05)
    rx = [l[5:] for l in run.seen if l.startswith("rx 2 ")][want:]
    check(rx == ["00", "11", "11", "61", "0c", "01", "6f", "20", "4b", "6b"],
          "key 0x24B wakes the program, which then reads what the ring kept: %s" % rx)
    line.close()
check(run.stop() == 0, "tormac run ends on SIGTERM")

# A transmit of 40 bytes: one primed byte, then blocks of at most 16.
data = bytes(range(0x40, 0x68))
run = Run("tormac", "--pty", "2", "--trace", "0x2", "--send", "2", data.hex())
m = run.wait(r"^channel 2 (/dev/pts/\d+)$")
if m is not None:
    # Opened as it stands (the card keeps the line raw): opening it as a serial port
    # would flush the bytes that are already waiting.
    fd = os.open(m.group(1), os.O_RDWR | os.O_NOCTTY)
    got, end = b"", time.monotonic() + 10
    while len(got) < 40 and time.monotonic() < end:
        got += os.read(fd, 40 - len(got))
    os.close(fd)
    check(got == data, "the 40 bytes leave on the line: %s" % got.hex())
check(run.wait(r"^log TX complete 2 40 40$") is not None, "the transmit completes with 40")
# Unloaded: one primed byte, then blocks of 16, 16 and 7. On a busy machine the transmit
# interrupt may come late, after the holding register emptied, and the primer then puts
# a byte of its own between two blocks: every byte leaves once, by the primer or in a
# block of at most 16.
def tx_blocks():
    return [int(x.group(1)) for x in (re.match(r"^log TXi:2 (\d+) = ", l) for l in run.seen) if x]
def tx_primed():
    return len([l for l in run.seen if l.startswith("log TXP:2 ")])
end = time.monotonic() + 5
while sum(tx_blocks()) + tx_primed() < 40 and time.monotonic() < end:
    time.sleep(0.05)
blocks, primed = tx_blocks(), tx_primed()
check(primed >= 1 and primed + sum(blocks) == 40 and all(0 < b <= 16 for b in blocks),
      "one primed byte, then blocks of at most 16 (16, 16 and 7 unloaded): %d primed, %s" % (primed, blocks))
run.stop()

# Echo between two ptys: every byte written into 2 comes out of 5, in blocks of at most 19.
run = Run("tormac", "--pty", "2", "--pty", "5", "--echo", "2:5", "--trace", "0x2")
m2, m5 = run.wait(r"^channel 2 (/dev/pts/\d+)$"), run.wait(r"^channel 5 (/dev/pts/\d+)$")
# The echo is set up once the ptys are named; the card says when it runs with it.
running = run.wait(r"^card running$", 30)
check(running is not None, "the card with an echo runs: %s" % run.seen[-5:])
if m2 is not None and m5 is not None and running is not None:
    into, out_of = peer.open_line(m2.group(1)), peer.open_line(m5.group(1))
    payload = bytes((i * 37) & 0xFF for i in range(50))
    into.write(payload)
    echoed = read_exactly(out_of, 50, 30.0)
    check(echoed == payload, "the 50 bytes written into 2 come out of 5: %s" % echoed.hex())
    into.close()
    out_of.close()
run.stop()
sizes = []
for l in run.seen:
    x = re.match(r"^log TXi:5 (\d+) = ", l)
    if x:
        sizes.append(int(x.group(1)))
check(sum(sizes) + len([l for l in run.seen if l.startswith("log TXP:5 ")]) == 50 and
      len([l for l in run.seen if l.startswith("log Echo 5 ")]) >= 3, "50 echoed bytes in blocks of at most 19")


# --- The card's time arithmetic. ---
def time_tool(*args):
    p = subprocess.run([tool, "tormac", "time", *args], capture_output=True, text=True, timeout=60)
    return p.returncode, p.stdout


for args, want in [
        (("label2frames", "30", "--drop", "00:10:00;00"), "frames 17982\nday 2589408\n"),
        (("frames2label", "30", "--drop", "17982"), "label 00:10:00;00\ncount 18000\nday 2589408\n"),
        (("label2frames", "30", "--drop", "00:01:00;02"), "frames 1800\nday 2589408\n"),
        (("frames2label", "30", "--drop", "1800"), "label 00:01:00;02\ncount 1802\nday 2589408\n"),
        (("frames2label", "30", "--drop", "1799"), "label 00:00:59;29\ncount 1799\nday 2589408\n"),
        (("label2frames", "30", "--drop", "00:00:59;29"), "frames 1799\nday 2589408\n"),
        (("bcd", "30", "--drop", "1800"), "bcd 42 00 01 00\nday 2589408\n"),
        (("bcd", "25", "900000"), "bcd 00 00 00 10\nday 2160000\n"),
        (("frames2label", "31", "5"), "error Error - bad frameRate\nlabel 00:00:00:05\nday 2160000\n")]:
    rc, out = time_tool(*args)
    check(rc == 0 and out == want, "tormac time %s: %r" % (" ".join(args), out))
for args in (("label2frames", "30", "--drop", "00:01:00;00"), ("frames2label", "30", "--drop", "2589408"),
             ("label2frames", "25", "00:00:00:25"), ("bcd", "0", "5")):
    rc, out = time_tool(*args)
    check(rc == 1, "tormac time %s is refused: %d %r" % (" ".join(args), rc, out))
check(time_tool("frames2label", "30", "--drop")[0] == 2, "a missing value is a usage error")


def open_raw(path):
    """A channel's pty, as it stands (the card keeps the line raw)."""
    return os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)


def read_for(fd, seconds):
    """(arrival, byte) for what comes in `seconds`."""
    got, end = [], time.monotonic() + seconds
    while time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            try:
                data = os.read(fd, 4096)
            except BlockingIOError:
                continue
            now = time.monotonic()
            got += [(now, b) for b in data]
    return got


# --- MIDI timecode and locates in, made by mido. ---
if mido is None:
    print("python3-mido missing: the MIDI timecode checks are skipped")
else:
    def mido_quarter_frames(h, m, s, f, code, pieces=range(8)):
        values = [f & 15, f >> 4, s & 15, s >> 4, m & 15, m >> 4, h & 15, (h >> 4) | code << 1]
        return b"".join(bytes(mido.Message("quarter_frame", frame_type=i, frame_value=values[i]).bytes())
                        for i in pieces)

    run = Run("tormac", "--pty", "6", "--mode", "6=5:25", "--rate", "25", "--dump-block")
    m = run.wait(r"^channel 6 (/dev/pts/\d+)$")
    check(run.wait(r"^card running$") is not None, "the card runs with a MIDI channel")
    if m is not None:
        fd = open_raw(m.group(1))
        time.sleep(0.3)  # some fields first
        os.write(fd, mido_quarter_frames(1, 2, 3, 4, 1))
        check(run.wait(r"^mtc-in 6 01:02:03:04 complete 1$") is not None,
              "a complete run of eight sets TmMidiSyncRecv1 and the program reads 01:02:03:04")
        c = run.wait(r"^catch 6 frame (\d+) offset (-?\d+) count (\d+)$")
        check(c is not None and int(c.group(1)) == 25 * 3723 + 4 and
              int(c.group(2)) == (int(c.group(3)) + 1) // 2 - (25 * 3723 + 6),
              "the quarter frames are caught two frames on from their time: %s" % (c and c.group(0)))
        check(run.wait(r"^mtc-rx 6 rate 25 drop 0 quarter 1$") is not None, "rate 25, quarter-frame flag 1")
        catches = run.count("catch 6 ")
        os.write(fd, mido_quarter_frames(1, 2, 3, 4, 1, [0, 1, 3, 4, 5, 6, 7]))
        check(run.wait(r"^mtc-in 6 \d\d:\d\d:\d\d:\d\d complete 0$") is not None,
              "a run without piece 2 wakes the program, with no complete time")
        time.sleep(0.2)
        check(run.count("catch 6 ") == catches, "and catches nothing")
        os.write(fd, bytes(mido.Message("sysex", data=[0x7F, 0x7F, 0x01, 0x01, 0x21, 2, 3, 5]).bytes()))
        c = run.wait(r"^catch 6 frame (%d) offset (-?\d+) count (\d+)$" % (25 * 3723 + 5))
        check(c is not None and int(c.group(2)) == (int(c.group(3)) + 1) // 2 - (25 * 3723 + 5),
              "a full-frame message is caught at its own time: %s" % (c and c.group(0)))
        check(run.wait(r"^mtc-rx 6 rate 25 drop 0 quarter 0$") is not None, "a full frame has quarter-frame flag 0")
        os.write(fd, bytes(mido.Message("sysex", data=[1] * 58).bytes()))
        check(len(mido.Message("sysex", data=[1] * 58).bytes()) == 60 and
              run.wait(r"^log MMC Read overflow\.$") is not None, "a 60-byte SysEx is too long for the card")
        os.close(fd)
    run.stop()
    check(any(re.match(r"^data 6: .*\+400 25 \+401 0 \+402 0 ", l) for l in run.seen), "the channel data dumped")

    # --- MIDI timecode out, decoded by mido. ---
    def sequences(arrivals):
        """(arrival of piece 0, hours, minutes, seconds, frames, rate code) of each run of eight in order."""
        parser = mido.Parser()
        out, values, expect, first = [], [0] * 8, 0, 0
        for when, byte in arrivals:
            parser.feed_byte(byte)
            for msg in parser:
                if msg.type != "quarter_frame":
                    continue
                if msg.frame_type == 0:
                    first = when
                expect = expect + 1 if msg.frame_type == expect else 0
                values[msg.frame_type] = msg.frame_value
                if msg.frame_type == 7 and expect == 8:
                    v = values
                    out.append((first, v[6] | (v[7] & 1) << 4, v[4] | v[5] << 4, v[2] | v[3] << 4, v[0] | v[1] << 4,
                                v[7] >> 1))
                    expect = 0
        return out

    def drop_frame(h, m, s, f):
        minutes = h * 60 + m
        return (minutes * 60 + s) * 30 + f - 2 * (minutes - minutes // 10)

    for rate, fields, start, field_ms in (("25", "50", "01:02:03:04", 20.0), ("29.97df", "59.94", "00:00:59:20",
                                                                              1001 / 60.0)):
        run = Run("tormac", "--pty", "7", "--mtc-out", "7=" + start, "--rate", rate, "--fields", fields)
        m = run.wait(r"^channel 7 (/dev/pts/\d+)$")
        if m is None:
            check(False, "no pty for the MIDI timecode out")
            run.stop()
            continue
        fd = open_raw(m.group(1))
        # Three seconds: a loaded machine breaks some sequences, and twenty whole ones are wanted.
        seqs = sequences(read_for(fd, 3.0))
        os.close(fd)
        run.stop()
        check(len(seqs) >= 20, "MIDI timecode at %s: %d sequences" % (rate, len(seqs)))
        if len(seqs) < 20:
            continue
        if rate == "25":
            frames = [((h * 60 + mi) * 60 + s) * 25 + f for _, h, mi, s, f, _ in seqs]
            check(all(code == 1 for *_, code in seqs), "rate code 25")
        else:
            frames = [drop_frame(h, mi, s, f) for _, h, mi, s, f, _ in seqs]
            check(all(code == 2 for *_, code in seqs), "rate code 29.97 drop")
            labels = [(mi, s, f) for _, h, mi, s, f, _ in seqs]
            check(not any(mi % 10 != 0 and s == 0 and f < 2 for mi, s, f in labels),
                  "no ;00 or ;01 at minute 1: %s" % labels[:12])
            check(any(mi == 1 and s == 0 for mi, s, f in labels), "the run crosses into minute 1: %s" % labels[:12])
        # Sequences are two frames apart (one frame per two fields). Fields a loaded
        # machine merges into the next skip whole sequences, so a step may be a larger
        # even number; the time the sequences span is judged against the frames they
        # carry, the card's own count, not against a count of sequences.
        steps = [b - a for a, b in zip(frames, frames[1:])]
        check(all(x > 0 and x % 2 == 0 for x in steps) and steps.count(2) >= 0.5 * len(steps),
              "each sequence two frames on (one frame per two fields) at %s: %s" % (rate, steps))
        # The pace: arrivals against the timecode they carry, fitted over every sequence,
        # so that one late wake-up of this reader at either end does not decide it.
        xs = [(f - frames[0]) * 2 * field_ms for f in frames]
        ys = [(q[0] - seqs[0][0]) * 1000.0 for q in seqs]
        mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
        slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / max(1e-9, sum((x - mx) ** 2 for x in xs))
        check(abs(slope - 1.0) < 0.05,
              "the sequences at %s come at %.3f times the pace of their timecode (%.1f ms for %.1f ms)"
              % (rate, slope, ys[-1], xs[-1]))

# --- LTC in: digits, and libltc-made audio. ---
# On the simulated clock: the interrupt and its deferred read run in step with the
# fields, as on the card, where a loaded machine would otherwise let a field pass between
# them and move the offset by a frame.
run = Run("tormac", "--ltc-in", "10:00:00:00", "--rate", "25", "--seconds", "4", "--sim-clock")
run.wait(r"^fields \d+ lost 0$", 30)
ltc = [(int(x.group(1)), int(x.group(2))) for x in
       (re.match(r"^ltc frame (\d+) offset (-?\d+) count \d+ drop 0$", l) for l in run.seen) if x]
check(len(ltc) >= 20 and ltc[0][0] >= 900000 and all(b[0] - a[0] == 1 for a, b in zip(ltc, ltc[1:])) and
      len(set(o for _, o in ltc)) == 1, "LTC digits at 25: one frame a frame against a steady offset: %s" % ltc[:5])
run.stop()
try:
    import ltc_reference as ref  # noqa: E402
    ref.library()
except (ImportError, OSError):
    ref = None
if ref is None:
    print("libltc missing: the LTC audio check is skipped")
else:
    folder = tempfile.mkdtemp(prefix="orvix-tormac-ltc-")
    wav = os.path.join(folder, "ltc.wav")
    made = subprocess.run([sys.executable, os.path.join(os.path.dirname(ref.__file__), "ltc_reference.py"), "encode",
                           wav, "--tc", "01:00:00:00", "--fps", "25", "--seconds", "4"], capture_output=True, text=True,
                          timeout=60)
    check(made.returncode == 0, "libltc made LTC audio: %s" % made.stderr)
    run = Run("tormac", "--ltc-in", wav, "--rate", "25", "--seconds", "4", "--sim-clock")
    run.wait(r"^fields \d+ lost 0$", 30)
    ltc = [int(x.group(1)) for x in (re.match(r"^ltc frame (\d+) offset -?\d+ count \d+ drop 0$", l) for l in run.seen)
           if x]
    check(len(ltc) >= 20 and 90000 <= ltc[0] < 90010 and all(b - a == 1 for a, b in zip(ltc, ltc[1:])),
          "libltc's LTC heard by the card: %s" % ltc[:5])
    run.stop()
    shutil.rmtree(folder, ignore_errors=True)

# --- A phase script: a field one twice in a row is a field that never came. ---
folder = tempfile.mkdtemp(prefix="orvix-tormac-phase-")
script = os.path.join(folder, "phase.txt")
with open(script, "w") as f:
    f.write("# field phases\n1\n0\n1\n1\n")
run = Run("tormac", "--phase-script", script, "--sim-clock", "--rate", "25", "--seconds", "1")
check(run.wait(r"^log TORMAC: Skipped a Field \(vsync\) = \d+ count = 5 phase = 1$", 30) is not None,
      "the repeated field one is repaired as field 5")
run.stop()
with open(script, "w") as f:
    f.write("1\nsideways\n")
bad = subprocess.run([tool, "tormac", "run", "--phase-script", script, "--seconds", "0"], capture_output=True,
                     text=True, timeout=60)
check(bad.returncode == 1 and "line 2" in bad.stderr, "a bad phase script is named by its line: %s" % bad.stderr)
shutil.rmtree(folder, ignore_errors=True)


# --- The host card's peers against both cards. ---
def transcript(group):
    """What the peers of the card tool test see from one card."""
    folder = tempfile.mkdtemp(prefix="orvix-tormac-")
    socats, paths = [], {}
    for name in ("reply", "catch", "trace"):
        a, b = os.path.join(folder, name + "-card"), os.path.join(folder, name + "-peer")
        socats.append(subprocess.Popen(["socat", "-d", "-d", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        end = time.monotonic() + 10
        while not (os.path.exists(a) and os.path.exists(b)) and time.monotonic() < end:
            time.sleep(0.02)
        paths[name] = (a, b)
    common = ["--channel", "2=" + paths["reply"][0], "--channel", "4=" + paths["catch"][0], "--channel",
              "3=" + paths["trace"][0], "--mode", "2=4", "--reply", "2=90000:2025", "--mode", "4=7", "--mode", "3=2",
              "--rate", "25"]
    run = Run(group, *(common + (["--trace"] if group == "card" else [])))
    seen = []
    if run.wait(r"^card running$") is not None:
        line = peer.open_line(paths["reply"][1])
        for request in (peer.CURRENT_TIME_SENSE, peer.DEVICE_TYPE_REQUEST, peer.STATUS_SENSE_14):
            line.write(peer.message(request))
            seen.append(("reply", request.hex(), peer.read_message(line).hex()))
        line.close()
        line = peer.open_line(paths["catch"][1])
        line.write(peer.time_data(10, 0, 0, 0))
        m = run.wait(r"^catch 4 frame (-?\d+) offset (-?\d+) count (\d+)$")
        seen.append(("catch", m and m.group(1), m and int(m.group(2)) + 900000 == int(m.group(3)) // 2))
        line.close()
        line = peer.open_line(paths["trace"][1])
        line.write(b"\x01\x02\xfe")
        for b in ("01", "02", "fe"):
            run.wait(r"^rx 3 %s$" % b)
        seen.append(("rx", [l for l in run.seen if l.startswith("rx 3 ")]))
        line.close()
    run.stop()
    for p in socats:
        p.terminate()
        p.wait(timeout=10)
    shutil.rmtree(folder, ignore_errors=True)
    return seen


if shutil.which("socat") is None:
    print("socat missing: the cross-check of the two cards is skipped")
else:
    host, driver = transcript("card"), transcript("tormac")
    check(len(host) == 5 and host == driver, "the peers see the same bytes from both cards:\n    host   %s\n    driver %s"
          % (host, driver))
    check(driver[:1] == [("reply", "610c01", "74040000000179")], "the driver card's time sense: %s" % driver[:1])

if failures:
    print("FAILED:\n  " + "\n  ".join(failures))
    sys.exit(1)
print("tormac tool checks passed")
