#!/usr/bin/env python3
"""Checks `orvix-tool mix` against `sox -m` on files made by sox:

- float output equals sox mixing the same inputs with the same gains (each side of
  the stereo output with the gains its pan gives) within 1e-6, over inputs of
  different lengths and sample formats;
- 16 and 24-bit outputs are within one step of sox's undithered conversion;
- a single output plays each track at the louder side of its pan;
- the tracks' meters show the peaks that `sox -n stats` finds in the inputs, and the
  output peaks equal those sox finds in the output;
- a timeline of several spans a thread gives the same bytes and meters on one
  processor as on several, however its spans are cut;
- bad arguments and unreadable or unsuitable inputs are refused with a message and
  leave no output file.
"""
import os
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


def run(*args):
    return subprocess.run([tool, *args], capture_output=True, text=True)


def read_wav(path):
    """(channels, bits, is_float, list of frames) of a WAV file, read by its chunks."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", "not a WAV file"
    at = 12
    fmt = body = None
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if cid == b"fmt ":
            fmt = data[at + 8:at + 8 + size]
        elif cid == b"data":
            body = data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", fmt[:16])
    if tag == 0xFFFE:
        tag = struct.unpack("<H", fmt[24:26])[0]
    assert rate == RATE
    width = bits // 8
    count = len(body) // width
    if tag == 3:
        values = struct.unpack("<%df" % count, body)
    elif width == 2:
        values = struct.unpack("<%dh" % count, body)
    else:
        values = [int.from_bytes(body[i * 3:i * 3 + 3], "little", signed=True) for i in range(count)]
    frames = [values[i:i + channels] for i in range(0, count, channels)]
    return channels, bits, tag == 3, frames


def sox_mix(inputs, gains, bits):
    """sox -m of the inputs with linear gains, mono, as floats or integers."""
    cmd = ["sox", "-D", "-m"]
    for path, g in zip(inputs, gains):
        cmd += ["-v", "%.17g" % g, path]
    if bits == 32:
        cmd += ["-t", "raw", "-e", "floating-point", "-b", "32", "-L", "-"]
    else:
        cmd += ["-t", "raw", "-e", "signed-integer", "-b", str(bits), "-L", "-"]
    raw = subprocess.run(cmd, check=True, capture_output=True).stdout
    if bits == 32:
        return struct.unpack("<%df" % (len(raw) // 4), raw)
    if bits == 16:
        return struct.unpack("<%dh" % (len(raw) // 2), raw)
    return [int.from_bytes(raw[i:i + 3], "little", signed=True) for i in range(0, len(raw), 3)]


def sides(pan):
    """The left and right gains of a pan, as the mixer's two stereo rows hold them."""
    if pan < 0:
        return 1.0, 1.0 + pan
    return 1.0 - pan, 1.0


def peaks(path):
    """`sox stats` peak levels in dB: overall, then per channel."""
    text = subprocess.run(["sox", path, "-n", "stats"], check=True, capture_output=True, text=True).stderr
    for line in text.splitlines():
        if line.startswith("Pk lev dB"):
            return [float(v) for v in line.split()[3:]]
    return []


def tool_peaks(stdout):
    out = {}
    for line in stdout.splitlines():
        if " peak dB: " in line:
            name, value = line.split(" peak dB: ")
            out[name] = float(value) if value != "-inf" else float("-inf")
    return out


def max_difference(got, want):
    n = max(len(got), len(want))
    got = list(got) + [0] * (n - len(got))
    want = list(want) + [0] * (n - len(want))
    return max(abs(a - b) for a, b in zip(got, want))


def main():
    if shutil.which("sox") is None:
        print("sox is not installed")
        return 1
    folder = tempfile.mkdtemp(prefix="orvix-mix-test-")
    try:
        def make(name, form, *effects):
            path = os.path.join(folder, name)
            subprocess.run(["sox", "-R", "-n", "-r", str(RATE), "-c", "1", *form, path, *effects], check=True)
            return path

        # Inputs of different lengths, formats and levels.
        floats = ["-b", "32", "-e", "floating-point"]
        a = make("a.wav", floats, "synth", "2.5", "sine", "440", "gain", "-6")
        b = make("b.wav", ["-b", "24"], "synth", "1.7", "sine", "1000", "gain", "-9")
        c = make("c.wav", ["-b", "16"], "synth", "3", "pinknoise", "gain", "-14")
        d = make("d.wav", floats, "synth", "3", "square", "97", "gain", "-20")
        inputs = [a, b, c, d]
        settings = [(-3.0, -0.5), (2.0, 0.0), (-1.5, 0.75), (0.0, -1.0)]
        args = []
        for path, (gain_db, pan) in zip(inputs, settings):
            args += [path, "--gain", str(gain_db), "--pan", str(pan)]
        gains = [10 ** (g / 20) for g, _ in settings]
        left = [g * sides(p)[0] for g, (_, p) in zip(gains, settings)]
        right = [g * sides(p)[1] for g, (_, p) in zip(gains, settings)]

        for bits, tolerance in [(32, 1e-6), (24, 1), (16, 1)]:
            out = os.path.join(folder, "out%d.wav" % bits)
            r = run("mix", out, *args, "--bits", str(bits), "--block", "1000" if bits == 24 else "1024")
            check(r.returncode == 0, "mix %d bits: %s" % (bits, r.stderr))
            if r.returncode != 0:
                continue
            channels, got_bits, is_float, frames = read_wav(out)
            check((channels, got_bits, is_float) == (2, bits, bits == 32), "format of %d-bit output" % bits)
            check(len(frames) == 3 * RATE, "%d-bit output has %d frames" % (bits, len(frames)))
            for side, side_gains in ((0, left), (1, right)):
                want = sox_mix(inputs, side_gains, bits)
                got = [f[side] for f in frames]
                diff = max_difference(got, want)
                check(diff <= tolerance, "%d bits, channel %d: differs from sox -m by %g" % (bits, side + 1, diff))
            # The meters: each input's peak as sox finds it, and the output's peaks.
            meters = tool_peaks(r.stdout)
            for i, path in enumerate(inputs):
                want = peaks(path)[0]
                got = meters.get("input %d" % (i + 1))
                check(got is not None and abs(got - want) <= 0.01,
                      "input %d meter %s, sox stats %s" % (i + 1, got, want))
            sox_out = peaks(out)
            for o in (1, 2):
                got = meters.get("output %d" % o)
                check(got is not None and abs(got - sox_out[o]) <= 0.01,
                      "%d bits, output %d meter %s, sox stats %s" % (bits, o, got, sox_out[o]))

        # One output: each track at the louder side of its pan (6 dB down, so that the
        # sum stays below full scale, where sox would clip).
        out = os.path.join(folder, "mono.wav")
        quieter = []
        for path, (gain_db, pan) in zip(inputs, settings):
            quieter += [path, "--gain", str(gain_db - 6), "--pan", str(pan)]
        r = run("mix", out, *quieter, "--outputs", "1")
        check(r.returncode == 0, "mono mix: %s" % r.stderr)
        if r.returncode == 0:
            channels, _, _, frames = read_wav(out)
            check(channels == 1, "mono output has %d channels" % channels)
            want = sox_mix(inputs, [10 ** ((g - 6) / 20) * max(sides(p)) for g, p in settings], 32)
            diff = max_difference([f[0] for f in frames], want)
            check(diff <= 1e-6, "mono output differs from sox -m by %g" % diff)

        # The timeline is mixed in spans (2.73 s each) on several threads at once, each
        # span stretch by stretch: a burst that lies in one place only (the second
        # stretch, across the first span's end, the end of the last one, the start of the
        # first) is both mixed and shown by its track's meter, and a track that ends long
        # before the others stays silent to the end.
        bursts = []
        for name, length, start, level in (("early.wav", 2.9, 0.0, -12), ("second.wav", 2.9, 0.75, -7),
                                           ("across.wav", 2.9, 2.71, -5), ("late.wav", 2.9, 2.85, -4),
                                           ("short.wav", 0.2, 0.1, -10)):
            bursts.append(make(name, floats, "synth", "0.04", "sine", "700", "gain", str(level),
                               "pad", str(start), str(length - start - 0.04)))
        out = os.path.join(folder, "bursts.wav")
        r = run("mix", out, *bursts)
        check(r.returncode == 0, "burst mix: %s" % r.stderr)
        if r.returncode == 0:
            _, _, _, frames = read_wav(out)
            want = sox_mix(bursts, [1.0] * len(bursts), 32)
            check(len(frames) == len(want), "burst mix has %d frames, sox %d" % (len(frames), len(want)))
            diff = max_difference([f[0] for f in frames], want)
            check(diff <= 1e-6, "burst mix differs from sox -m by %g" % diff)
            meters = tool_peaks(r.stdout)
            for i, path in enumerate(bursts):
                want_peak = peaks(path)[0]
                got = meters.get("input %d" % (i + 1))
                check(got is not None and abs(got - want_peak) <= 0.01,
                      "burst input %d meter %s, sox stats %s" % (i + 1, got, want_peak))

        # A longer timeline, of several spans a thread: one thread mixes it in spans of
        # 2.73 s, two or more cut it into as many spans for each as they can share
        # evenly. Every cut gives sox's mix and the same bytes and meters.
        long_inputs = [make("long1.wav", ["-b", "24"], "synth", "9", "sine", "431", "gain", "-8"),
                       make("long2.wav", floats, "synth", "7.77", "pinknoise", "gain", "-16"),
                       make("long3.wav", ["-b", "16"], "synth", "8.5", "square", "61", "gain", "-20")]
        usable = sorted(os.sched_getaffinity(0))
        mixes = []
        for count in sorted({1, min(2, len(usable)), min(3, len(usable)), len(usable)}):
            out = os.path.join(folder, "long-mix%d.wav" % count)
            cpus = set(usable[:count])
            r = subprocess.run([tool, "mix", out, *long_inputs, "--pan", "0.3"], capture_output=True, text=True,
                               preexec_fn=lambda cpus=cpus: os.sched_setaffinity(0, cpus))
            check(r.returncode == 0, "long mix on %d processors: %s" % (count, r.stderr))
            if r.returncode == 0:
                with open(out, "rb") as f:
                    mixes.append((count, f.read(), r.stdout))
        if mixes:
            _, _, _, frames = read_wav(os.path.join(folder, "long-mix%d.wav" % mixes[0][0]))
            for side, side_gains in ((0, [1.0, 1.0, 0.7]), (1, [1.0, 1.0, 1.0])):
                want = sox_mix(long_inputs, side_gains, 32)
                diff = max_difference([f[side] for f in frames], want)
                check(len(frames) == 9 * RATE and diff <= 1e-6,
                      "long mix, channel %d: %d frames, differs from sox -m by %g" % (side + 1, len(frames), diff))
        for count, data, stdout in mixes[1:]:
            check(data == mixes[0][1] and stdout == mixes[0][2],
                  "long mix on %d processors differs from the one on %d" % (count, mixes[0][0]))

        # Many tracks are mixed in the shortest stretches, few in longer ones: 70 tracks
        # over a timeline of two spans give sox's mix and, on one processor, the same
        # bytes as on several.
        many = [make("many%d.wav" % i, ["-b", "24"], "synth", "3", "sine", str(300 + 71 * i), "gain", "-40")
                for i in range(5)]
        many_inputs = [many[i % len(many)] for i in range(70)]
        many_mixes = []
        for cpus in ({usable[0]}, set(usable)):
            out = os.path.join(folder, "many-mix%d.wav" % len(cpus))
            r = subprocess.run([tool, "mix", out, *many_inputs, "--outputs", "1"], capture_output=True, text=True,
                               preexec_fn=lambda cpus=cpus: os.sched_setaffinity(0, cpus))
            check(r.returncode == 0, "70-track mix on %d processors: %s" % (len(cpus), r.stderr))
            if r.returncode == 0:
                with open(out, "rb") as f:
                    many_mixes.append(f.read())
        if len(many_mixes) == 2:
            _, _, _, frames = read_wav(os.path.join(folder, "many-mix1.wav"))
            want = sox_mix(many_inputs, [1.0] * len(many_inputs), 32)
            diff = max_difference([f[0] for f in frames], want)
            check(len(frames) == 3 * RATE and diff <= 1e-6,
                  "70-track mix: %d frames, differs from sox -m by %g" % (len(frames), diff))
            check(many_mixes[0] == many_mixes[1], "70-track mix on one processor differs from several")

        # Refusals: nothing is left behind.
        stereo = os.path.join(folder, "stereo.wav")
        subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "2", stereo, "synth", "1", "sine", "300"], check=True)
        other_rate = os.path.join(folder, "44k.wav")
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "1", other_rate, "synth", "1", "sine", "300"], check=True)
        garbage = os.path.join(folder, "garbage.wav")
        with open(garbage, "wb") as f:
            f.write(b"RIFF\x10\x00\x00\x00WAVEfmt \xff\xff\xff\x7f")
        bad_cases = [
            (["--gain", "3", a], "comes after the input"),
            ([a, "--pan", "2"], "bad pan"),
            ([a, "--gain", "x"], "bad gain"),
            ([a, "--bits", "8"], "bits are 16, 24 or 32"),
            ([os.path.join(folder, "missing.wav")], "cannot read"),
            ([garbage], "cannot read"),
            ([a, stereo], "is not mono"),
            ([a, other_rate], "rate 44100"),
        ]
        for extra, message in bad_cases:
            out = os.path.join(folder, "refused.wav")
            r = run("mix", out, *extra)
            check(r.returncode != 0 and message in r.stderr, "%s: %r" % (extra, r.stderr))
            check(not os.path.exists(out) and not os.path.exists(out + ".part"), "%s left a file" % extra)
        r = run("mix", os.path.join(folder, "x.wav"))
        check(r.returncode == 2, "mix without inputs is a usage error")

        # The lanes write the file in place beside OUT: a mix over an existing file gives
        # the bytes of a fresh one, a mix that fails leaves the file as it was, and what
        # is not a regular file is never replaced.
        fresh = os.path.join(folder, "fresh.wav")
        kept = os.path.join(folder, "kept.wav")
        check(run("mix", fresh, a, b).returncode == 0, "fresh mix")
        with open(kept, "wb") as f:
            f.write(b"an older mix" * 1000000)
        with open(kept + ".part", "wb") as f:
            f.write(b"left by a mix that was stopped" * 1000000)
        check(run("mix", kept, a, b).returncode == 0, "mix over a file")
        with open(fresh, "rb") as f1, open(kept, "rb") as f2:
            check(f1.read() == f2.read(), "a mix over a longer file and a stale part gives a fresh mix's bytes")
        check(not os.path.exists(kept + ".part"), "the part file is gone")
        with open(kept, "rb") as f:
            before = f.read()
        r = run("mix", kept, a, os.path.join(folder, "missing.wav"))
        with open(kept, "rb") as f:
            check(r.returncode != 0 and f.read() == before, "a failed mix leaves the file as it was")
        folder_target = os.path.join(folder, "a folder.wav")
        os.mkdir(folder_target)
        r = run("mix", folder_target, a, b)
        check(r.returncode != 0 and "cannot write" in r.stderr and os.path.isdir(folder_target) and
              not os.path.exists(folder_target + ".part"), "a folder is not replaced: %r" % r.stderr)
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    for f in failures:
        print("FAIL:", f)
    print("%d checks, %d failures" % (checks, len(failures)))
    return 1 if failures else 0


sys.exit(main())
