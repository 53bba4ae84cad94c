#!/usr/bin/env python3
"""orvixzet with the legacy edit console on the device its settings name ("Dravo Device",
one end of a socat pty pair; the console peer of tests/peers holds the other): the
console's LEDs are tested at start-up, a key reaches the program's console mapping (on
the program's timer without a window, on the GUI thread with one), the LEDs follow the
track selection of the open project (three tracks without a window, none with one), and
they go off when the program ends."""
import os
import queue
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
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    print("python3-serial missing: console program test skipped")
    sys.exit(0)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "peers"))
import console_feed as feed  # noqa: E402

from program_copy import place_program

program, tool = sys.argv[1], sys.argv[2]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


if shutil.which("socat") is None:
    print("socat missing: console program test skipped")
    sys.exit(0)


# The sanitized program on a busy pair of cores can take tens of seconds to start, and
# seconds to answer a key: each wait below is for a condition, with a deadline well past
# that.
WAIT_SECONDS = 180


def read_quiet(line, quiet=0.8, seconds=20):
    end = time.monotonic() + seconds
    got = b""
    last = time.monotonic()
    while time.monotonic() < end and time.monotonic() - last < quiet:
        b = line.read(64)
        if b:
            got += b
            last = time.monotonic()
    return got


def read_leds(line, whole, seconds=WAIT_SECONDS):
    """The LED commands the console receives until the LEDs they set are `whole(leds)`,
    and then until the line is quiet: a program slow to send its lights is waited for,
    and what it sends after them still counts."""
    end = time.monotonic() + seconds
    got = b""
    while time.monotonic() < end and not whole(feed.led_colours(got)):
        got += line.read(64)
    return got + read_quiet(line)


def all_leds(leds):
    return sorted(leds) == list(range(32))


def read_bytes(line, count, seconds=WAIT_SECONDS):
    end = time.monotonic() + seconds
    got = b""
    while len(got) < count and time.monotonic() < end:
        got += line.read(count - len(got))
    return got


def run(name, window):
    folder = tempfile.mkdtemp(prefix="orvixzet-console-")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    run_dir = os.path.join(folder, "run")
    os.makedirs(run_dir, mode=0o700)
    env.update(QUILLON_CONFIG_DIR=os.path.join(folder, "config"), XDG_RUNTIME_DIR=run_dir)
    if window:
        env["QT_QPA_PLATFORM"] = "offscreen"
    base = os.path.join(folder, "base")
    os.makedirs(base)
    bindir = os.path.join(folder, "bin")
    os.makedirs(bindir)
    copy = os.path.join(bindir, "orvixzet")
    place_program(program, copy)
    a, b = os.path.join(folder, "program"), os.path.join(folder, "console")
    socat = subprocess.Popen(["socat", "-d", "-d", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    proc = None
    try:
        end = time.monotonic() + 10
        while not (os.path.exists(a) and os.path.exists(b)) and time.monotonic() < end:
            time.sleep(0.02)

        def reg(*args):
            p = subprocess.run([tool, "reg", "set", *args], capture_output=True, text=True, env=env, timeout=60)
            check(p.returncode == 0, "%s: reg set %s: %s" % (name, args, p.stderr))

        reg("HKLM\\Software\\Quillon\\Orvix ZET", "BaseDirectory", "string", "Z:" + base.replace("/", "\\"))
        reg("Software\\Quillon\\Orvix ZET\\Audio Engine", "Type", "dword", "1")
        reg("Software\\Quillon\\Orvix ZET\\Global Setup", "Dravo Device", "string", a)
        reg("Software\\Quillon\\Orvix ZET\\Editor", "viewProfilesInClip", "dword", "0")

        def log_text():
            for log in (os.path.join(base, "Debug", "Debugs.log"), os.path.join(bindir, "Debug", "Debugs.log")):
                if os.path.exists(log):
                    with open(log, "rb") as f:
                        return f.read().decode("utf-8", "replace")
            return ""

        def wait_log(text, seconds=WAIT_SECONDS):
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                if text in log_text():
                    return True
                time.sleep(0.1)
            return False

        # With a window or without, the program opens a project of three tracks.
        project = os.path.join(folder, "Console.quillon")
        p = subprocess.run([tool, "edit", "--project", project, "--new", "3", "0", "--base", base, "--save", project],
                           capture_output=True, text=True, env=env, timeout=120)
        check(p.returncode == 0, "%s: the project is made: %s" % (name, p.stderr[-300:]))
        line = feed.open_line(b, 5)
        args = [copy, "-NOBUFFERDEBUG", "-NSD"] + ([] if window else ["-NoWindow"]) + ["--project", project]
        proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        out = queue.Queue()
        threading.Thread(target=lambda: [out.put(l) for l in proc.stdout], daemon=True).start()
        # Standard error is read as it comes, so that a program that says much there never
        # waits on a full pipe.
        errors = []
        threading.Thread(target=lambda: errors.append(proc.stderr.read()), daemon=True).start()
        test = read_bytes(line, 12)
        check(test == bytes.fromhex("c071c871d071c070c870d070"),
              "%s: the LED test at start-up: %s %s" % (name, test.hex(), log_text()[-800:]))
        check(wait_log("Main window shown" if window else "Program services running"), "%s: the program runs" % name)
        first = feed.led_colours(read_leds(line, all_leds))
        check(sorted(first) == list(range(32)), "%s: the lights show the project at start: %s" % (name, first))
        line.write(feed.switch(5, True) + feed.switch(5, False))
        check(wait_log("key pressed = 178"), "%s: key 178 reaches the console mapping" % name)
        # Key 218 selects the second track alone: LED 1 lit, the others off.
        line.write(feed.switch(46, True) + feed.switch(46, False))
        check(wait_log("key pressed = 218"), "%s: key 218" % name)
        lit = {1: 1}
        leds = feed.led_colours(read_leds(line, lambda leds: all_leds(leds) and all(
            leds[n] == lit.get(n, 0) for n in range(32))))
        check(sorted(leds) == list(range(32)) and all(leds[n] == lit.get(n, 0) for n in range(32)),
              "%s: the LEDs follow the selection: %s" % (name, leds))
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        check(proc.returncode == 0, "%s: exit %s" % (name, proc.returncode))
        off = feed.led_colours(read_leds(line, lambda leds: all_leds(leds) and set(leds.values()) == {0}))
        check(sorted(off) == list(range(32)) and set(off.values()) == {0}, "%s: LEDs off at the end: %s" % (name, off))
        line.close()
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
        socat.terminate()
        socat.wait(timeout=10)
        shutil.rmtree(folder, ignore_errors=True)


run("without a window", False)
run("with a window", True)

if failures:
    print("FAILED:")
    for f in failures:
        print("  " + f)
    sys.exit(1)
print("console program test passed")
