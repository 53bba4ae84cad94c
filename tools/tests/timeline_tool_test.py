#!/usr/bin/env python3
"""Checks `orvix-tool timeline` on tones made by sox:

- two overlapping clips of different tones crossfade over their overlap; at the
  crossfade's middle each tone is at -3 dB (equal power, level -30) or -6 dB (linear,
  level -60), measured by projecting a window of the output onto each tone;
- a lone clip's fade-in over silence reaches -3 dB at its middle;
- the playlist shows the crossfade as an entry of its own between the two clips;
- a bad script is refused with a message and writes no output.
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

tool = sys.argv[1]
failures = []
checks = 0
RATE = 48000


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


def run(*args):
    return subprocess.run([tool, *args], capture_output=True, text=True)


def read_float_wav(path):
    # The tool writes IEEE float samples; the wave module reads only PCM, so the
    # chunks are walked here.
    with open(path, "rb") as f:
        data = f.read()
    check(data[0:4] == b"RIFF" and data[8:12] == b"WAVE", "output is a RIFF WAVE file")
    pos = 12
    fmt_tag = None
    samples = None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt_tag = struct.unpack("<H", body[0:2])[0]
        elif cid == b"data":
            samples = struct.unpack("<%df" % (size // 4), body[: size - size % 4])
        pos += 8 + size + (size & 1)
    check(fmt_tag == 3, "output is tagged as float samples")
    return samples or ()


def amplitude(samples, centre, freq, window=480):
    # The window holds a whole number of periods of both tones (400 and 1000 Hz).
    start = centre - window // 2
    s = c = 0.0
    for i in range(window):
        x = samples[start + i]
        phase = 2 * math.pi * freq * (start + i) / RATE
        s += x * math.sin(phase)
        c += x * math.cos(phase)
    return 2 * math.hypot(s, c) / window


def db(ratio):
    return 20 * math.log10(ratio) if ratio > 0 else -999.0


def main():
    if shutil.which("sox") is None:
        print("SKIP: sox is not installed")
        return 0
    folder = tempfile.mkdtemp(prefix="orvix-timeline-")
    try:
        a = os.path.join(folder, "a.wav")
        b = os.path.join(folder, "b.wav")
        for path, freq in ((a, 400), (b, 1000)):
            subprocess.run(["sox", "-n", "-r", str(RATE), "-b", "24", "-c", "1", path, "synth", "3", "sine",
                            str(freq), "vol", "0.5"], check=True)

        for level, expected in ((-30, -3.01), (-60, -6.02)):
            script = os.path.join(folder, "xfade%d.txt" % -level)
            with open(script, "w") as f:
                f.write("rate 48000\ntrack\n")
                f.write("clip a.wav 0 2 fadeout 1 level %d\n" % level)
                f.write("clip b.wav 1 2 fadein 1 level %d\n" % level)
            out = os.path.join(folder, "out%d.wav" % -level)
            r = run("timeline", "render", script, out)
            check(r.returncode == 0, "render %d: %s" % (level, r.stderr))
            if r.returncode != 0:
                continue
            samples = read_float_wav(out)
            check(len(samples) == 3 * RATE, "render %d: 3 s of output, got %d" % (level, len(samples)))
            mid = int(1.5 * RATE)
            for freq, name in ((400, "outgoing"), (1000, "incoming")):
                got = db(amplitude(samples, mid, freq) / 0.5)
                check(abs(got - expected) < 0.1,
                      "level %d: %s tone at the middle is %.2f dB, expected %.2f" % (level, name, got, expected))
            # Outside the crossfade each tone plays alone at full level.
            check(abs(db(amplitude(samples, int(0.5 * RATE), 400) / 0.5)) < 0.05, "level %d: A before" % level)
            check(amplitude(samples, int(0.5 * RATE), 1000) < 1e-3, "level %d: no B before the fade" % level)
            check(abs(db(amplitude(samples, int(2.5 * RATE), 1000) / 0.5)) < 0.05, "level %d: B after" % level)
            check(amplitude(samples, int(2.5 * RATE), 400) < 1e-3, "level %d: no A after the fade" % level)

        # The playlist: A, the crossfade, B.
        r = run("timeline", "playlist", os.path.join(folder, "xfade30.txt"))
        check(r.returncode == 0, "playlist: %s" % r.stderr)
        lines = r.stdout.split("\n")
        check(lines[:3] == ["track 1: 0-48000 clip a.wav", "track 1: 48000-96000 fade Fade",
                            "track 1: 96000-144000 clip b.wav"], "playlist entries: %r" % lines[:3])

        # A lone fade-in over silence, on a second track mixed with an empty first one.
        script = os.path.join(folder, "fadein.txt")
        with open(script, "w") as f:
            f.write("track\ntrack\nclip b.wav 0.5 2 offset 0.5 fadein 1\n")
        out = os.path.join(folder, "fadein.wav")
        r = run("timeline", "render", script, out)
        check(r.returncode == 0, "fade-in render: %s" % r.stderr)
        if r.returncode == 0:
            samples = read_float_wav(out)
            check(max(abs(x) for x in samples[:RATE // 2]) == 0.0, "silence before the clip")
            got = db(amplitude(samples, RATE, 1000) / 0.5)
            check(abs(got + 3.01) < 0.1, "fade-in middle at %.2f dB" % got)

        # Bad scripts: a message, a failure, and no output file.
        for text, what in (("clip missing.wav 0 1\n", "missing file"), ("clip a.wav 0 0\n", "zero length"),
                           ("clip a.wav 0 1 wobble 3\n", "unknown setting"), ("rate 44100\nclip a.wav 0 1\n",
                                                                              "rate mismatch")):
            script = os.path.join(folder, "bad.txt")
            with open(script, "w") as f:
                f.write(text)
            out = os.path.join(folder, "bad.wav")
            r = run("timeline", "render", script, out)
            check(r.returncode != 0 and "timeline:" in r.stderr, "%s is refused: %r" % (what, r.stderr))
            check(not os.path.exists(out), "%s writes no output" % what)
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
