#!/usr/bin/env python3
"""Checks `orvix-tool timeline` on material made by sox, played by the product's own
audio clips:

- two overlapping clips of different tones crossfade over their overlap; at the
  crossfade's middle each tone is at -3 dB (equal power, level -30) or -6 dB (linear,
  level -60), measured by projecting a window of the output onto each tone;
- an upper clip fading out over a lower clip that starts inside the fade: the lower
  clip rises from its own start, and is at full level after the fade;
- lower clips beginning or ending inside an upper clip's fade-in or fade-out are heard
  under the fade from their own edge, at the crossfade's gain;
- a lone clip's fade-in over silence reaches -3 dB at its middle;
- a 44.1 kHz clip in a 48 kHz project against `sox rate -v` (SNR at least 60 dB);
- a reversed clip equals `sox reverse`;
- clip gain and an EQ bell change a tone's level by what they say;
- six tracks mixed on one thread and on five give the same file, the sum `sox -m` makes;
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


ENV = dict(os.environ)


def run(*args):
    return subprocess.run([tool, *args], capture_output=True, text=True, env=ENV)


def sox_floats(source, rate, *effects):
    """sox's mono output at `rate` for `source` through the effects, as floats."""
    raw = subprocess.run(["sox", source, "-t", "raw", "-e", "floating-point", "-b", "32", "-L", "-r", str(rate), "-",
                          *effects], check=True, capture_output=True).stdout
    return struct.unpack("<%df" % (len(raw) // 4), raw)


def render(folder, name, text):
    script = os.path.join(folder, name + ".txt")
    with open(script, "w") as f:
        f.write(text)
    out = os.path.join(folder, name + ".wav")
    r = run("timeline", "render", script, out)
    check(r.returncode == 0, "render %s: %s" % (name, r.stderr))
    return read_float_wav(out) if r.returncode == 0 else None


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
    # New identities for the script's files come from a counter in the settings store.
    ENV["QUILLON_CONFIG_DIR"] = os.path.join(folder, "config")
    os.makedirs(ENV["QUILLON_CONFIG_DIR"])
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

        # An upper clip fades out (linearly) over a lower clip that starts inside the
        # fade: the lower clip rises from its own start and plays on at full level.
        samples = render(folder, "inside", "clip b.wav 1.5 1.5\nclip a.wav 0 2 fadeout 1 level -60\n")
        if samples:
            check(amplitude(samples, int(1.25 * RATE), 1000) < 1e-3, "inside: no B before its start")
            got = amplitude(samples, int(1.75 * RATE), 1000) / 0.5
            check(abs(got - 0.5) < 0.02, "inside: B halfway up its part of the fade, got %.3f" % got)
            got = amplitude(samples, int(1.75 * RATE), 400) / 0.5
            check(abs(got - 0.25) < 0.02, "inside: A a quarter up at the same point, got %.3f" % got)
            check(abs(db(amplitude(samples, int(2.5 * RATE), 1000) / 0.5)) < 0.05, "inside: B at full level after")

        # Lower clips that begin or end inside an upper clip's (linear) fade are heard
        # under it from their own edge, at what the crossfade leaves them: at the fade's
        # three-quarter point A is at 0.75 and B at 0.25.
        for name, text, at, silent in (
                ("under-in", "clip b.wav 1.5 1.5\nclip a.wav 1 2 fadein 1 level -60\n", 1.75, 1.25),
                ("under-in-start", "clip b.wav 1 2\nclip a.wav 1 2 fadein 1 level -60\n", 1.75, None),
                ("under-out", "clip b.wav 0 2.5\nclip a.wav 1 2 fadeout 1 level -60\n", 2.25, 2.75)):
            samples = render(folder, name, text)
            if not samples:
                continue
            got = amplitude(samples, int(at * RATE), 1000) / 0.5
            check(abs(got - 0.25) < 0.02, "%s: B under the fade at %.3f, expected 0.25" % (name, got))
            got = amplitude(samples, int(at * RATE), 400) / 0.5
            check(abs(got - 0.75) < 0.02, "%s: A at %.3f, expected 0.75" % (name, got))
            if silent is not None:
                check(amplitude(samples, int(silent * RATE), 1000) < 1e-3, "%s: no B beyond its edge" % name)

        # A 44.1 kHz clip in a 48 kHz project plays through the clip's converter: it
        # matches sox's very-high-quality resampler.
        noise = os.path.join(folder, "noise44.wav")
        subprocess.run(["sox", "-n", "-r", "44100", "-b", "24", "-c", "1", noise, "synth", "3", "whitenoise",
                        "gain", "-12", "sinc", "-10k"], check=True)
        ref = sox_floats(noise, 48000, "rate", "-v")
        samples = render(folder, "converted", "clip noise44.wav 0 3\n")
        if samples:
            check(len(samples) == 3 * RATE, "converted: 3 s, got %d" % len(samples))
            signal = noise_power = 0.0
            for i in range(2000, min(len(ref), len(samples)) - 2000):
                signal += ref[i] * ref[i]
                d = ref[i] - samples[i]
                noise_power += d * d
            snr = 10 * math.log10(signal / max(noise_power, 1e-30))
            check(snr >= 60.0, "converted: SNR against sox rate -v is %.1f dB" % snr)

        # A reversed clip is the file backwards, sample for sample.
        forward = os.path.join(folder, "forward.wav")
        subprocess.run(["sox", "-n", "-r", "48000", "-b", "24", "-c", "1", forward, "synth", "0.51", "whitenoise",
                        "gain", "-6"], check=True)
        samples = render(folder, "reversed", "clip forward.wav 0 0.51 reverse\n")
        if samples:
            expected = sox_floats(forward, 48000, "reverse")
            check(len(samples) == len(expected), "reversed: %d samples, expected %d" % (len(samples), len(expected)))
            worst = max((abs(x - y) for x, y in zip(samples, expected)), default=1.0)
            check(worst < 1e-7, "reversed: differs from sox reverse by %g" % worst)

        # Clip gain and an EQ bell at the tone's frequency.
        samples = render(folder, "gain", "clip b.wav 0 2 gain -6\n")
        if samples:
            got = db(amplitude(samples, RATE, 1000) / 0.5)
            check(abs(got + 6.0) < 0.05, "gain -6 dB gives %.2f dB" % got)
        samples = render(folder, "eq", "clip b.wav 0 2 eq bell,1000,6,1\n")
        if samples:
            got = db(amplitude(samples, RATE, 1000) / 0.5)
            check(abs(got - 6.0) < 0.1, "a +6 dB bell at 1 kHz gives %.2f dB" % got)
            check(all(math.isfinite(x) for x in samples), "EQ output is finite")

        # Six tracks of sox-made noise, mixed on one thread and on several: the same file to
        # the byte, and the sum that `sox -m` makes of the same files within float rounding.
        noises = []
        for i in range(6):
            noises.append(os.path.join(folder, "noise%d.wav" % i))
            subprocess.run(["sox", "-D", "-n", "-r", str(RATE), "-b", "24", "-c", "1", noises[-1], "synth", "2.5",
                            "whitenoise", "gain", "-20"], check=True)
        script = os.path.join(folder, "six.txt")
        with open(script, "w") as f:
            f.write("rate 48000\n")
            for n in noises:
                f.write("track\nclip %s 0 2.5\n" % os.path.basename(n))
        outs = []
        for threads in (1, 5):
            out = os.path.join(folder, "six%d.wav" % threads)
            r = run("timeline", "render", "--threads", str(threads), script, out)
            check(r.returncode == 0, "six tracks on %d threads: %s" % (threads, r.stderr))
            outs.append(open(out, "rb").read() if r.returncode == 0 else b"")
        check(len(outs[0]) > 0 and outs[0] == outs[1], "six tracks: one thread and five differ")
        if outs[0]:
            samples = read_float_wav(os.path.join(folder, "six1.wav"))
            mixed = os.path.join(folder, "sox-mix.wav")
            command = ["sox", "-D", "-m"]
            for n in noises:
                command += ["-v", "1", n]
            subprocess.run(command + ["-e", "floating-point", "-b", "32", mixed], check=True)
            expected = sox_floats(mixed, RATE)
            check(len(samples) == len(expected) == int(2.5 * RATE), "six tracks: %d samples, sox %d" %
                  (len(samples), len(expected)))
            worst = max((abs(x - y) for x, y in zip(samples, expected)), default=1.0)
            check(worst < 1e-6, "six tracks differ from sox -m by %g" % worst)

        # Bad scripts: a message, a failure, and no output file.
        for text, what in (("clip missing.wav 0 1\n", "missing file"), ("clip a.wav 0 0\n", "zero length"),
                           ("clip a.wav 0 1 wobble 3\n", "unknown setting"), ("clip a.wav 0 1 rate\n", "no value"),
                           ("clip a.wav 0 1 eq bell,1000\n", "short EQ band"),
                           ("clip a.wav 0 1 eq notch,1000,3,1\n", "unknown EQ type"),
                           ("clip a.wav 0 1 curve 101\n", "curve out of range")):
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
