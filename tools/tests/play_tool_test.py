#!/usr/bin/env python3
"""Checks `orvix-tool play` on a sox-made 1 kHz tone, played through the ring engine
and the simulated ring device (in simulated time):

- 5 s at normal speed: 5 s of output whose frequency sox's `stat` puts at 1000 Hz,
  equal sample for sample to `orvix-tool timeline render` of the same script;
- speed 20000 plays the tone an octave up (2000 Hz);
- speed -10000 plays from the timeline's end backwards: the output is the render
  time-reversed (correlation 1), and sox's `reverse` of the source agrees;
- speed 5000 plays at half the pitch;
- bad arguments are refused without output;
- through ALSA, where the "null" device opens: 5 s of play without an under-run.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
checks = 0
RATE = 48000


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


ENV = dict(os.environ)


def run(*args):
    return subprocess.run([tool, *args], capture_output=True, text=True, env=ENV)


def floats(path, channel=1, *effects):
    raw = subprocess.run(["sox", path, "-t", "raw", "-e", "floating-point", "-b", "32", "-L", "-", "remix",
                          str(channel), *effects], check=True, capture_output=True).stdout
    return struct.unpack("<%df" % (len(raw) // 4), raw)


def frequency(path):
    r = subprocess.run(["sox", path, "-n", "remix", "1", "stat"], capture_output=True, text=True)
    m = re.search(r"Rough\s+frequency:\s+(\d+)", r.stderr)
    return int(m.group(1)) if m else -1


def correlation(a, b):
    n = min(len(a), len(b))
    sa = sum(a[:n]) / n
    sb = sum(b[:n]) / n
    num = sum((a[i] - sa) * (b[i] - sb) for i in range(n))
    da = sum((a[i] - sa) ** 2 for i in range(n)) ** 0.5
    db = sum((b[i] - sb) ** 2 for i in range(n)) ** 0.5
    return num / (da * db) if da > 0 and db > 0 else 0.0


def main():
    if shutil.which("sox") is None:
        print("SKIP: sox is not installed")
        return 0
    folder = tempfile.mkdtemp(prefix="orvix-play-")
    try:
        ENV["QUILLON_CONFIG_DIR"] = os.path.join(folder, "config")
        os.makedirs(ENV["QUILLON_CONFIG_DIR"])
        tone = os.path.join(folder, "tone.wav")
        subprocess.run(["sox", "-n", "-r", str(RATE), "-b", "16", "-c", "1", tone, "synth", "6", "sine", "1000",
                        "vol", "0.5"], check=True)
        script = os.path.join(folder, "tone.txt")
        with open(script, "w") as f:
            f.write("rate 48000\ntrack\nclip tone.wav 0 6\n")
        rendered = os.path.join(folder, "render.wav")
        check(run("timeline", "render", script, rendered).returncode == 0, "render")
        render = floats(rendered)
        source_freq = frequency(tone)

        out = os.path.join(folder, "play.wav")
        r = run("play", script, "--engine", "sim", "--seconds", "5", "--out", out)
        check(r.returncode == 0 and "underruns: 0" in r.stdout, "play: %s %s" % (r.stdout, r.stderr))
        played = floats(out)
        right = floats(out, 2)
        check(len(played) == 5 * RATE, "5 s of output, got %d frames" % len(played))
        check(abs(frequency(out) - 1000) <= 2 and abs(source_freq - 1000) <= 2,
              "1 kHz at normal speed: %d (source %d)" % (frequency(out), source_freq))
        check(list(played) == list(render[:len(played)]), "normal speed equals the offline render")
        check(list(right) == list(played), "both channels carry the mix")

        fast = os.path.join(folder, "fast.wav")
        r = run("play", script, "--engine", "sim", "--speed", "20000", "--seconds", "2", "--out", fast)
        check(r.returncode == 0, "play fast: %s" % r.stderr)
        # sox's rough frequency counts zero crossings; allow its error at 2 kHz.
        check(abs(frequency(fast) - 2000) <= 2 * 4, "speed 20000 gives 2 kHz: %d" % frequency(fast))

        slow = os.path.join(folder, "slow.wav")
        r = run("play", script, "--engine", "sim", "--speed", "5000", "--seconds", "2", "--out", slow)
        check(r.returncode == 0 and abs(frequency(slow) - 500) <= 2, "speed 5000 gives 500 Hz: %d" % frequency(slow))

        back = os.path.join(folder, "back.wav")
        r = run("play", script, "--engine", "sim", "--speed", "-10000", "--seconds", "5", "--out", back)
        check(r.returncode == 0, "play backwards: %s" % r.stderr)
        reverse = floats(back)
        expected = list(reversed(render))[:len(reverse)]
        check(len(reverse) == 5 * RATE and correlation(reverse, expected) > 0.9999,
              "reverse play correlates with the time-reversed render")
        sox_reversed = floats(tone, 1, "reverse")[:len(reverse)]
        check(correlation(reverse, sox_reversed) > 0.999, "and with sox's reverse of the source")

        for bad in (["play", script, "--engine", "pulse"], ["play", script, "--speed", "0"],
                    ["play", script, "--speed", "abc"], ["play", script, "--engine", "alsa", "--out", out],
                    ["play", os.path.join(folder, "missing.txt")]):
            r = run(*bad)
            check(r.returncode != 0, "refused: %s" % " ".join(bad[2:]))
        check(not [n for n in os.listdir(folder) if n.endswith(".part")], "no half-written output")

        alsa = run("reg", "set", "Software\\Quillon\\Orvix ZET\\Audio Engine", "AlsaDevice", "string", "null")
        check(alsa.returncode == 0, "the ALSA device setting is stored: %s" % alsa.stderr)
        r = run("play", script, "--engine", "alsa", "--seconds", "5")
        if r.returncode == 0:
            check("underruns: 0" in r.stdout, "ALSA null device plays without an under-run: %s" % r.stdout)
        else:
            print("SKIP: no ALSA playback device: %s" % r.stderr.strip())
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if failures:
        for f in failures:
            print("FAILED:", f)
        print("%d passed, %d failed" % (checks - len(failures), len(failures)))
        return 1
    print("%d checks passed" % checks)
    return 0


if __name__ == "__main__":
    sys.exit(main())
