#!/usr/bin/env python3
"""Checks `orvix-tool tormac`: raw requests to the comm-card driver keep their sizes,
checks and statuses (`tormac ioctl`); over ptys the driver card answers a 9-pin
controller (python3-serial, the peer of tests/peers) on its own in reply mode, writes
a transmit as one primed byte and blocks of sixteen, and echoes one channel's bytes on
another (`tormac run`); and the peers that check the host card (`card run`) see the
same bytes from the driver card.

    tormac_tool_test.py TOOL [--quick]    --quick: 200 time-sense requests, not 1,000
"""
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
    print("python3-serial missing: tormac tool test skipped")
    sys.exit(0)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "peers"))
import ninepin_peer as peer  # noqa: E402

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
blocks = [int(x.group(1)) for x in (re.match(r"^log TXi:2 (\d+) = ", l) for l in run.seen) if x]
check(len([l for l in run.seen if l.startswith("log TXP:2 ")]) == 1 and blocks == [16, 16, 7],
      "one primed byte, then 16, 16 and 7: %s" % blocks)
run.stop()

# Echo between two ptys: every byte written into 2 comes out of 5, in blocks of at most 19.
run = Run("tormac", "--pty", "2", "--pty", "5", "--echo", "2:5", "--trace", "0x2")
m2, m5 = run.wait(r"^channel 2 (/dev/pts/\d+)$"), run.wait(r"^channel 5 (/dev/pts/\d+)$")
if m2 is not None and m5 is not None:
    into, out_of = peer.open_line(m2.group(1)), peer.open_line(m5.group(1))
    payload = bytes((i * 37) & 0xFF for i in range(50))
    into.write(payload)
    check(read_exactly(out_of, 50) == payload, "the 50 bytes written into 2 come out of 5")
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
