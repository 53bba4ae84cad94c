#!/usr/bin/env python3
"""orvixzet -NoWindow with an audio CD: a drive letter the "Drives" settings map to a
disc image (made by sox, with a hand-written cue sheet) gives the program its CD reader
at start-up, with the drive and switch the saved "ASPIOptions.opt" names; a drive that
cannot be opened is told once and the program runs on and stops cleanly; without a CD
letter there is no reader."""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

from program_copy import place_program

program, tool = sys.argv[1], sys.argv[2]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


if shutil.which("sox") is None:
    print("sox missing: CD reading program test skipped")
    sys.exit(0)

folder = tempfile.mkdtemp(prefix="orvixzet-cd-")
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
os.makedirs(os.path.join(base, "Debug"))


def tool_run(*args):
    p = subprocess.run([tool] + list(args), capture_output=True, text=True, env=env, timeout=120)
    if p.returncode != 0:
        failures.append("orvix-tool %s: exit %d %s %s" % (" ".join(args), p.returncode, p.stdout, p.stderr))


def setting(section, name, kind, value):
    tool_run("reg", "set", "Software\\Quillon\\Orvix ZET\\" + section, name, kind, str(value))


def read_log():
    for log in (os.path.join(base, "Debug", "Debugs.log"), os.path.join(bindir, "Debug", "Debugs.log")):
        if os.path.exists(log):
            with open(log, "rb") as f:
                return f.read().decode("utf-8", "replace")
    return ""


def clear_logs():
    for log in (os.path.join(base, "Debug", "Debugs.log"), os.path.join(bindir, "Debug", "Debugs.log")):
        if os.path.exists(log):
            os.remove(log)


def run_once(seconds=180):
    """Starts the program, waits until its services run (a sanitized program on a busy
    machine takes tens of seconds), ends it by SIGTERM."""
    clear_logs()
    proc = subprocess.Popen([copy, "-NoWindow", "-NSD", "-NOBUFFERDEBUG"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env=env)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and proc.poll() is None and "Program services running" not in read_log():
        time.sleep(0.1)
    proc.send_signal(signal.SIGTERM)
    try:
        out, err = proc.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
    return proc.returncode, read_log(), err


tool_run("reg", "set", "HKLM\\Software\\Quillon\\Orvix ZET", "BaseDirectory", "string", "Z:" + base.replace("/", "\\"))
setting("Audio Engine", "Type", "dword", 1)
setting("Audio Engine", "SimulatedOutputFile", "string", os.path.join(folder, "playout.wav"))
setting("Machine Control", "Card", "string", "none")

# No CD letter: no reader.
code, log, err = run_once()
check(code == 0 and "Program services running" in log, "the program without a CD: exit %s %s" % (code, err[-400:]))
check("CD reading:" not in log, "no CD letter, no CD reader")

# A disc image on D:, and saved options naming drive D with the Plextor row and the
# system's reads.
subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", "-t", "raw",
                os.path.join(folder, "disc.bin"), "synth", "3", "sine", "440"], check=True, capture_output=True)
with open(os.path.join(folder, "disc.cue"), "w") as f:
    f.write('FILE "disc.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n')
setting("Drives", "D", "string", os.path.join(folder, "disc.cue"))
record = bytearray(92)
struct.pack_into("<7i", record, 0, 3, 0, 0, 7, 27, 3, 0)
record[28:37] = b"ORVIX   \0"
record[37:51] = b"Studio drive\0\0"
struct.pack_into("<9i", record, 56, 0, 1, 2, 5, 0, 0, 0, 0, 0)
with open(os.path.join(base, "Debug", "ASPIOptions.opt"), "wb") as f:
    f.write(struct.pack("<i", 0) + bytes(record))
code, log, err = run_once()
check(code == 0, "the program with a CD: exit %s %s" % (code, err[-400:]))
check("CD reading: 1 drive(s); current D: ORVIX    Studio drive, read type 8, system reads" in log,
      "the saved drive is the reader's current drive: %s" % [l for l in log.splitlines() if "CD" in l])
check("Program services stopped" in log, "the services stopped in order")

# A drive whose image cannot be read: told once, and the program runs on.
os.remove(os.path.join(folder, "disc.bin"))
code, log, err = run_once()
check(code == 0 and "Program services stopped" in log, "an unreadable drive: exit %s %s" % (code, err[-400:]))
check(log.count("Cd Read: cannot open drive D:") == 1, "the unreadable drive is told once: %s" %
      [l for l in log.splitlines() if "Cd Read" in l])
check("CD reading: 0 drive(s)" in log and "system reads" in log, "no drive, no command reads")
check("Administrator" not in log, "nothing asks for administrator rights")

shutil.rmtree(folder, ignore_errors=True)
if failures:
    for f in failures:
        print("FAIL: " + f)
    sys.exit(1)
print("CD reading program test: all checks passed")
