#!/usr/bin/env python3
"""Checks `orvix-tool midi` over a socat pty pair, with python3-mido parsing and making
the MIDI bytes: the MIDI machine sends MMC byte-exact and follows mido-made MIDI
timecode (flywheel by device kind); the MIDI master machine sends MIDI timecode mido
assembles and obeys mido-made MMC; `midi ports` runs without a sequencer."""
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time

try:
    import mido
except ImportError:
    # The Debian interpreter carries python3-mido when the one on the path does not.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    print("python3-mido missing: midi tool test skipped")
    sys.exit(0)
if not shutil.which("socat"):
    print("socat missing: midi tool test skipped")
    sys.exit(0)

tool = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def pty_pair(tmp):
    a, b = os.path.join(tmp, "a"), os.path.join(tmp, "b")
    p = subprocess.Popen(["socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(200):
        if os.path.exists(a) and os.path.exists(b):
            break
        time.sleep(0.02)
    return p, a, b


def reader(fd, sink, stop):
    while not stop.is_set():
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            try:
                sink.extend(os.read(fd, 4096))
            except OSError:
                return


def quarter_frames(start_frame, frames, fps=25):
    """mido quarter frames of a timecode run at 25 fps: eight per two frames."""
    out = []
    f = start_frame
    while len(out) < frames * 4:
        hh, rem = divmod(f, 3600 * fps)
        mm, rem = divmod(rem, 60 * fps)
        ss, ff = divmod(rem, fps)
        vals = [ff & 15, ff >> 4, ss & 15, ss >> 4, mm & 15, mm >> 4, hh & 15, (hh >> 4) | (1 << 1)]
        out += [mido.Message("quarter_frame", frame_type=i, frame_value=v) for i, v in enumerate(vals)]
        f += 2
    return out


tmp = tempfile.mkdtemp()
try:
    out = subprocess.run([tool, "midi", "ports"], capture_output=True, text=True, timeout=60)
    check(out.returncode == 0 and re.search(r"\d+ inputs \d+ outputs", out.stdout), "midi ports")

    # The MIDI machine: MMC sent byte-exact, then MIDI timecode followed at its rate. (The
    # flywheel's gaps by device kind are timed in fields: the machine tests step them.)
    for kind in (1, 0):
        socat, a, b = pty_pair(tmp)
        fd = os.open(b, os.O_RDWR | os.O_NOCTTY)
        got = bytearray()
        stop = threading.Event()
        t = threading.Thread(target=reader, args=(fd, got, stop))
        t.start()
        proc = subprocess.Popen([tool, "midi", "mmc", "--fd", a, "--kind", str(kind), "--locate", "01:02:03:04",
                                 "--arm", "0,1,2", "--fields", "150"], stdout=subprocess.PIPE, text=True)
        time.sleep(0.5)
        # 25 frames of MIDI timecode from 01:00:00:00, one quarter frame every 10 ms.
        for m in quarter_frames(90000, 25):
            os.write(fd, bytes(m.bytes()))
            time.sleep(0.01)
        text, _ = proc.communicate(timeout=60)
        stop.set()
        t.join()
        os.close(fd)
        socat.terminate()
        socat.wait()
        parser = mido.Parser()
        parser.feed(bytes(got))
        sysex = [bytes(m.bytes()) for m in parser if m.type == "sysex"]
        check(bytes.fromhex("F07F7F064406010102030400F7") in sysex, "mmc locate bytes %r" % sysex)
        ready = [s for s in sysex if s[4:8] == bytes([0x40, 0x07, 0x4F, 0x05])]
        check(ready and ready[0][8] == 0x60 and ready[0][9] == 0x01, "record ready r0 r1")
        check("playing 1 rate 25" in text, "kind %d: MTC did not make it play" % kind)
        # The channel hands each run it assembles to the machine, its timecode receiver.
        check(re.search(r"^timecode 01:00:00:\d\d running 1$", text, re.M) is not None,
              "kind %d: the machine was handed no timecode" % kind)
        check("request 7 source 4 execute 0" in text, "kind %d: no play report" % kind)
        # When the timecode has ended: stopped, and a Protools device located back.
        check("request 6 source 4 execute 0" in text, "kind %d: no stop report" % kind)
        check(("request 1 source 4 execute 1" in text) == (kind == 0), "kind %d: locate back" % kind)
    # The MIDI master machine: MIDI timecode out, MMC in.
    socat, a, b = pty_pair(tmp)
    fd = os.open(b, os.O_RDWR | os.O_NOCTTY)
    got = bytearray()
    stop = threading.Event()
    t = threading.Thread(target=reader, args=(fd, got, stop))
    t.start()
    proc = subprocess.Popen([tool, "midi", "mtc", "--fd", a, "--tc", "01:00:00:00", "--fields", "100"],
                            stdout=subprocess.PIPE, text=True)
    time.sleep(0.6)
    for m in (mido.Message("sysex", data=[0x7F, 0x10, 0x06, 0x03]),
              mido.Message("sysex", data=[0x7F, 0x10, 0x06, 0x44, 0x06, 0x01, 0x61, 2, 3, 4, 0]),
              mido.Message("sysex", data=[0x7F, 0x10, 0x06] + [1] * 60)):
        os.write(fd, bytes(m.bytes()))
        time.sleep(0.05)
    text, _ = proc.communicate(timeout=60)
    stop.set()
    t.join()
    os.close(fd)
    socat.terminate()
    socat.wait()
    parser = mido.Parser()
    parser.feed(bytes(got))
    qf = [m for m in parser if m.type == "quarter_frame"]
    check(len(qf) >= 8 * 20, "only %d quarter frames" % len(qf))
    types = [m.frame_type for m in qf]
    check(types[:16] == list(range(8)) * 2, "quarter frame order %r" % types[:16])
    times = []
    for i in range(0, len(qf) - 7, 8):
        v = [m.frame_value for m in qf[i:i + 8]]
        if [m.frame_type for m in qf[i:i + 8]] != list(range(8)):
            continue
        ff, ss, mm, hh = v[0] | v[1] << 4, v[2] | v[3] << 4, v[4] | v[5] << 4, v[6] | (v[7] & 1) << 4
        check((v[7] >> 1) & 3 == 1, "rate bits")
        times.append(((hh * 60 + mm) * 60 + ss) * 25 + ff)
    check(times and times[0] == 90000, "first MTC time %r" % times[:2])
    check(all(b - a == 2 for a, b in zip(times, times[1:])), "MTC times not two frames apart")
    check("request 7 source 4 execute 1" in text, "deferred play not posted as play")
    check("request 1 source 4 execute 1 time 01:02:03:04" in text, "locate with type bits")
    check("MMC Read overflow." in text, "oversize SysEx")

    # The MIDI master machine on two FIFOs made with mkfifo: MMC written into the one,
    # MIDI timecode read from the other, which the card opens once a reader holds it.
    fin, fout = os.path.join(tmp, "in.fifo"), os.path.join(tmp, "out.fifo")
    subprocess.run(["mkfifo", fin, fout], check=True)
    proc = subprocess.Popen([tool, "midi", "mtc", "--fd", fin + "," + fout, "--tc", "01:00:00:00", "--fields", "100"],
                            stdout=subprocess.PIPE, text=True)
    rfd = os.open(fout, os.O_RDONLY | os.O_NONBLOCK)
    wfd = None
    for _ in range(500):
        try:
            wfd = os.open(fin, os.O_WRONLY | os.O_NONBLOCK)
            break
        except OSError:
            time.sleep(0.01)  # the card has not opened its end yet
    check(wfd is not None, "the card never opened its input FIFO")
    got = bytearray()
    stop = threading.Event()
    t = threading.Thread(target=reader, args=(rfd, got, stop))
    t.start()
    time.sleep(0.3)
    if wfd is not None:
        for m in (mido.Message("sysex", data=[0x7F, 0x10, 0x06, 0x03]),
                  mido.Message("sysex", data=[0x7F, 0x10, 0x06, 0x44, 0x06, 0x01, 0x61, 2, 3, 4, 0])):
            os.write(wfd, bytes(m.bytes()))
            time.sleep(0.05)
    text, _ = proc.communicate(timeout=60)
    stop.set()
    t.join()
    os.close(rfd)
    if wfd is not None:
        os.close(wfd)
    parser = mido.Parser()
    parser.feed(bytes(got))
    qf = [m for m in parser if m.type == "quarter_frame"]
    check(len(qf) >= 8 * 10, "FIFO: only %d quarter frames" % len(qf))
    types = [m.frame_type for m in qf]
    # The reader may come in mid-run: from its first piece 0 on, the pieces run 0-7 in order.
    first = types.index(0) if 0 in types else len(types)
    check(types[first:first + 16] == list(range(8)) * 2, "FIFO: quarter frame order %r" % types[:24])
    check("request 7 source 4 execute 1" in text, "FIFO: deferred play not posted as play")
    check("request 1 source 4 execute 1 time 01:02:03:04" in text, "FIFO: locate with type bits")
    # A regular file is no line: refused with the reason, and left as it was.
    plain = os.path.join(tmp, "notes.txt")
    with open(plain, "w") as f:
        f.write("keep")
    p = subprocess.run([tool, "midi", "mtc", "--fd", plain, "--tc", "01:00:00:00", "--fields", "5"],
                       capture_output=True, text=True, timeout=60)
    check(p.returncode != 0 and "is not a serial device, MIDI device or FIFO" in p.stderr,
          "regular file: %d %s" % (p.returncode, p.stderr[-200:]))
    with open(plain) as f:
        check(f.read() == "keep", "the regular file was changed")

    # The card's ALSA sequencer port, which other clients connect to.
    if not os.path.exists("/dev/snd/seq"):
        for cmd in (["mtc", "--tc", "01:00:00:00"], ["mmc"]):
            p = subprocess.run([tool, "midi", *cmd, "--port", "virtual", "--fields", "10"], capture_output=True,
                               text=True, timeout=60)
            check(p.returncode == 1 and "no ALSA sequencer" in p.stderr,
                  "%s without a sequencer: %d %s" % (cmd[0], p.returncode, p.stderr[-200:]))
        print("no ALSA sequencer here: the sequencer port's quarter frames are not checked")
    else:
        proc = subprocess.Popen([tool, "midi", "mtc", "--port", "virtual", "--tc", "01:00:00:00", "--fields", "200"],
                                stdout=subprocess.PIPE, text=True)
        listed = False
        for _ in range(200):
            if "orvixzet" in subprocess.run(["aconnect", "-l"], capture_output=True, text=True).stdout:
                listed = True
                break
            time.sleep(0.02)
        check(listed, "the sequencer client orvixzet is not listed")
        dump = subprocess.Popen(["aseqdump", "-p", "orvixzet:MIDI 2"], stdout=subprocess.PIPE, text=True)
        proc.communicate(timeout=60)
        dump.terminate()
        seen, _ = dump.communicate(timeout=10)
        frames = [line for line in seen.splitlines() if "quarter frame" in line.lower()]
        check(len(frames) >= 16, "aseqdump saw %d quarter frames" % len(frames))
finally:
    shutil.rmtree(tmp)

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
