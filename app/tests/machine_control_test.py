#!/usr/bin/env python3
"""orvixzet -NoWindow with machine control: the comm card the "Machine Control"
settings name starts with the program, its field clock ticks the rack through the
vsync service while the program runs, a channel set to "pty" is made (mode 0600) and
named on standard output, and SIGTERM stops the card before the rack goes. With
"Card" set to "none" the program runs without a card and nothing ticks the rack."""
import os
import queue
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time

from program_copy import place_program

program, tool = sys.argv[1], sys.argv[2]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


folder = tempfile.mkdtemp(prefix="orvixzet-mc-")
run_dir = os.path.join(folder, "run")
os.makedirs(run_dir, mode=0o700)
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"), XDG_RUNTIME_DIR=run_dir)
for name in ("DISPLAY", "WAYLAND_DISPLAY"):
    env.pop(name, None)
bindir = os.path.join(folder, "bin")
os.makedirs(bindir)
copy = os.path.join(bindir, "orvixzet")
place_program(program, copy)
base = os.path.join(folder, "base")
os.makedirs(base)


def tool_run(*args):
    p = subprocess.run([tool] + list(args), capture_output=True, text=True, env=env, timeout=120)
    if p.returncode != 0:
        failures.append("orvix-tool %s: exit %d %s %s" % (" ".join(args), p.returncode, p.stdout, p.stderr))


def setting(section, name, kind, value):
    tool_run("reg", "set", "Software\\Quillon\\Orvix ZET\\" + section, name, kind, str(value))


tool_run("reg", "set", "HKLM\\Software\\Quillon\\Orvix ZET", "BaseDirectory", "string", "Z:" + base.replace("/", "\\"))
setting("Audio Engine", "Type", "dword", 1)
setting("Audio Engine", "SimulatedOutputFile", "string", os.path.join(folder, "playout.wav"))
setting("Machine Control", "Channel 2", "string", "pty")
# The timecode chip's LTC output as a WAV file; the second MIDI unit on the sequencer.
ltc_out = os.path.join(folder, "ltc-out.wav")
setting("Machine Control", "LTC Out", "string", ltc_out)
setting("Machine Control", "Channel 7", "string", "seq")


def read_log():
    for log in (os.path.join(base, "Debug", "Debugs.log"), os.path.join(bindir, "Debug", "Debugs.log")):
        if os.path.exists(log):
            with open(log, "rb") as f:
                return f.read().decode("utf-8", "replace")
    return ""


# The sanitized program on a busy pair of cores can take tens of seconds to start: each
# wait below is for a condition, with a deadline well past that.
START_SECONDS = 180


def run_until(line_wanted, ptys_wanted=1, seconds=START_SECONDS, extra=()):
    """Starts the program and waits until it runs (and until `line_wanted` came, if
    given); returns (lines seen, whether `line_wanted` came, exit code, the ptys named,
    their modes while the program ran, standard error). The program names its ptys before
    it logs that it runs; the modes are read once the `ptys_wanted` first ones were named.
    The ptys returned are those of all its output, read to the end."""
    proc = subprocess.Popen([copy, "-NoWindow", "-NSD", "-NOBUFFERDEBUG", *extra], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env=env)
    lines = queue.Queue()
    errors = []
    readers = [threading.Thread(target=lambda: [lines.put(l.rstrip("\n")) for l in proc.stdout], daemon=True),
               threading.Thread(target=lambda: errors.append(proc.stderr.read()), daemon=True)]
    for reader in readers:
        reader.start()

    def named(seen):
        ptys = {}
        for line in seen:
            m = re.match(r"^machine control channel (\d+) (\S+)$", line)
            if m:
                ptys[int(m.group(1))] = m.group(2)
        return ptys

    seen, came, running = [], False, False
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            seen.append(lines.get(timeout=0.2))
        except queue.Empty:
            if proc.poll() is not None:
                break
        came = came or (line_wanted is not None and line_wanted in seen)
        running = running or "Program services running" in read_log()
        if running and (came or line_wanted is None) and len(named(seen)) >= ptys_wanted:
            break
    if line_wanted is None:
        time.sleep(1.0)
    modes = {c: stat.S_IMODE(os.stat(p).st_mode) for c, p in named(seen).items() if os.path.exists(p)}
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    for reader in readers:
        reader.join(timeout=60)
    while not lines.empty():
        seen.append(lines.get())
    return seen, came, proc.returncode, named(seen), modes, "".join(errors)


# The user's rack, opened by "-STARTHALVARD": a virtual controller and a patch machine
# on ports 0 and 1, beside the program's own machine.
def rack_record(type_text, port=0, second=0):
    r = bytearray(struct.pack("<ii32si", 120, 1, type_text.encode(), port).ljust(120, b"\0"))
    struct.pack_into("<i", r, 56, second)
    return b"\nMACHINE " + bytes(r)


with open(os.path.join(base, "QuillonRack.avr"), "wb") as f:
    f.write(b"Halvan Rack File: Version " + struct.pack("<i", 4) + b"User".ljust(64, b"\0") + struct.pack("<qi", 0, 2)
            + rack_record("Virtual Controller") + rack_record("Patch", 0, 1)
            + struct.pack("<BiiBqq", 0, 25, 1, 0, 0, 0) + b"\0\0")
seen, came, code, ptys, modes, err = run_until("machine control: the rack ticks", extra=("-STARTHALVARD",))
check(came, "the running program never ticked its rack: %r %s" % (seen, err[-500:]))
check(code == 0, "SIGTERM: exit %s %s" % (code, err[-500:]))
check(list(ptys) == [2], "channel 2 made as a pty and named: %r" % seen)
check(modes.get(2) == 0o600, "the pty is the user's alone: %r" % modes)
log = read_log()
m = re.search(r"Machine control: (\d+) fields ticked the rack", log)
check(m is not None and int(m.group(1)) > 0, "the stop names the fields that ticked the rack")
check(log.find("MultiPortCommProcessor::Shutdown") < log.find("Program services stopped"),
      "the card stops before the services end")
check(re.search(r'Machine control: rack ".*" open with 3 machines', log) is not None,
      "-STARTHALVARD opens the user's rack beside the own machine: %s" % log[-1500:])
check("PATCH ports 0 -> ports 1" in log and "UNPATCH ports 0 -> ports 1" in log,
      "the rack's patch machine patches its two ports and gives them back at the end")
try:
    import wave
    with wave.open(ltc_out, "rb") as w:
        ltc_frames, ltc_rate = w.getnframes(), w.getframerate()
except (OSError, EOFError, wave.Error) as e:
    ltc_frames, ltc_rate = 0, str(e)
# A frame of LTC output (silence while the generator is off) each frame the card ran.
check(ltc_rate == 48000 and ltc_frames > 0 and ltc_frames % 1920 == 0,
      "the LTC output the settings name is written and completed: %s %s" % (
    ltc_frames, ltc_rate))
if not os.path.exists("/dev/snd/seq"):
    check("channel 7: no ALSA sequencer" in log, "a sequencer channel without a sequencer is logged")

# Without a card the program runs and nothing ticks the rack.
setting("Machine Control", "LTC Out", "string", "")
setting("Machine Control", "Channel 7", "string", "")
setting("Machine Control", "Card", "string", "none")
if os.path.exists(os.path.join(base, "Debug")):
    shutil.rmtree(os.path.join(base, "Debug"))
if os.path.exists(os.path.join(bindir, "Debug")):
    shutil.rmtree(os.path.join(bindir, "Debug"))
seen, came, code, ptys, modes, err = run_until(None, ptys_wanted=0)
check(code == 0, "no card: exit %s %s" % (code, err[-500:]))
check("machine control: the rack ticks" not in seen and not ptys, "no card: nothing ticks or is made: %r" % seen)
check("Machine control runs without a comm card" in read_log(), "no card: the log says so")

# The driver card: the comm-card driver over the simulated card, its pty named the same way.
setting("Machine Control", "Card", "string", "tormac")
for d in (os.path.join(base, "Debug"), os.path.join(bindir, "Debug")):
    if os.path.exists(d):
        shutil.rmtree(d)
seen, came, code, ptys, modes, err = run_until(None)
log = read_log()
check(code == 0, "driver card: exit %s %s" % (code, err[-500:]))
check('Machine Control: card "tormac"' in log and "TORMAC: StartDevice" in log,
      "driver card: the setting opens the driver card: %s" % log[-1500:])
check(list(ptys) == [2] and modes.get(2) == 0o600, "driver card: channel 2 is a pty of the user's: %r" % seen)
check("Machine control runs without a comm card" not in log, "driver card: the card runs")

shutil.rmtree(folder, ignore_errors=True)
if failures:
    print("FAILED:\n  " + "\n  ".join(failures))
    sys.exit(1)
print("machine control program checks passed")
