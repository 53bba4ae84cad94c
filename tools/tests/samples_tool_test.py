#!/usr/bin/env python3
"""Checks `orvix-tool samples` against sox and against computations written here:

- convert: raw conversions agree with `sox` (no dither) within 1 LSB, and the float to
  16/24-bit rules hold exactly (ties away from zero for 16 bits, to even for 24 bits);
- resample: a sox-made sweep resampled 48 -> 44.1 kHz agrees with `sox rate -v` in the
  passband, at least 90 dB SNR with the float kernel and 70 dB with the 16-bit kernel;
- eq: impulse responses give the dB figures of the equaliser's design.
"""
import array
import cmath
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

tool = sys.argv[1]
quick = "--quick" in sys.argv[2:]
failures = []
checks = 0


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


def run(*args):
    p = subprocess.run([tool, "samples"] + [str(a) for a in args], capture_output=True, text=True)
    if p.returncode != 0:
        failures.append("orvix-tool samples %s failed: %s" % (" ".join(map(str, args)), p.stderr.strip()))
    return p


def sox(*args):
    subprocess.run(["sox", "-V1"] + [str(a) for a in args], check=True)


if shutil.which("sox") is None:
    print("SKIP: sox is not installed")
    sys.exit(0)

work = tempfile.mkdtemp(prefix="samples_tool_test.")
path = lambda name: os.path.join(work, name)

# sox type names and python array codes of each raw format
SOX = {"s8": ("-e", "signed", "-b", "8"), "s16": ("-e", "signed", "-b", "16"),
       "s24": ("-e", "signed", "-b", "24"), "s32": ("-e", "signed", "-b", "32"),
       "f32": ("-e", "floating-point", "-b", "32"), "f64": ("-e", "floating-point", "-b", "64")}
WIDTH = {"s8": 1, "s16": 2, "s24": 3, "s32": 4, "f32": 4, "f64": 8}


def read_raw(name, fmt):
    data = open(path(name), "rb").read()
    big = fmt.endswith("be")
    base = fmt[:-2] if big else fmt
    w = WIDTH[base]
    out = []
    for i in range(0, len(data), w):
        chunk = data[i:i + w]
        if base.startswith("f"):
            a = array.array("f" if w == 4 else "d")
            a.frombytes(chunk)
            if big:
                a.byteswap()
            out.append(a[0])
        else:
            out.append(int.from_bytes(chunk, "big" if big else "little", signed=True))
    return out


def write_raw(name, fmt, values):
    with open(path(name), "wb") as f:
        if fmt.startswith("f"):
            f.write(array.array("f" if fmt == "f32" else "d", values).tobytes())
        else:
            w = WIDTH[fmt]
            f.write(b"".join(int(v).to_bytes(w, "little", signed=True) for v in values))


def sox_raw(src, src_fmt, dst, dst_fmt):
    def spec(fmt):
        big = fmt.endswith("be")
        base = fmt[:-2] if big else fmt
        return ["-t", "raw", "-r", "48000", "-c", "1"] + list(SOX[base]) + (["-B"] if big else ["-L"])
    subprocess.run(["sox", "-V1", "-D"] + spec(src_fmt) + [path(src)] + spec(dst_fmt) + [path(dst)], check=True)


# ---------------------------------------------------------------------------
# convert
random.seed(11)
n = 2000 if quick else 20000
floats = []
for i in range(n):
    r = i % 5
    if r == 0:
        floats.append(random.uniform(-1.0, 1.0))
    elif r == 1:
        floats.append((random.randint(-32768, 32767) + 0.5) / 32768.0)  # 16-bit ties
    elif r == 2:
        floats.append((random.randint(-8388608, 8388606) + 0.5) / 8388608.0)  # 24-bit ties
    elif r == 3:
        floats.append(random.uniform(-0.001, 0.001))
    else:
        floats.append(random.choice([1.0, -1.0, 0.99999, 0.999985, -0.9999, 0.0, 1.5, -1.5]))
floats = list(array.array("f", floats))  # as stored
write_raw("in.f32", "f32", floats)
write_raw("in.f64", "f64", floats)
ints16 = [random.randint(-32768, 32767) for _ in range(n)]
write_raw("in.s16", "s16", ints16)
ints24 = [random.randint(-8388608, 8388607) for _ in range(n)]
write_raw("in.s24", "s24", ints24)
ints32 = [random.randint(-2 ** 31, 2 ** 31 - 1) for _ in range(n)]
write_raw("in.s32", "s32", ints32)
ints8 = [random.randint(-128, 127) for _ in range(n)]
write_raw("in.s8", "s8", ints8)


def round_away(v):
    return int(math.floor(abs(v) + 0.5)) * (1 if v >= 0 else -1)


def expect16(x):
    if not x < 0.99999:
        return 32767
    if x < -1.0:
        return -32768
    return min(round_away(x * 32768.0), 32767)


def expect24(x):
    if not x < 0.9999999:
        return 8388607
    if x < -1.0:
        return -8388608
    return round(x * 8388608.0)  # Python rounds half to even


pairs = [("f32", "s16"), ("f32", "s24"), ("s16", "f32"), ("s24", "f32"), ("s8", "f32"), ("s32", "f32"),
         ("s16", "s24"), ("s24", "s16"), ("s32", "s16"), ("s16", "s8"), ("s8", "s24"), ("f64", "s16"),
         ("f64", "s32"), ("f64", "f32"), ("f32", "f64"), ("s16be", "s16"), ("f32", "s24be")]
for src_fmt, dst_fmt in pairs:
    base = src_fmt[:-2] if src_fmt.endswith("be") else src_fmt
    src_name = "in." + base
    if src_fmt.endswith("be"):
        # a big-endian copy of the same samples
        data = open(path(src_name), "rb").read()
        w = WIDTH[base]
        open(path("in." + src_fmt), "wb").write(b"".join(data[i:i + w][::-1] for i in range(0, len(data), w)))
        src_name = "in." + src_fmt
    ours = "ours.%s.%s" % (src_fmt, dst_fmt)
    theirs = "sox.%s.%s" % (src_fmt, dst_fmt)
    run("convert", "--from", src_fmt, "--to", dst_fmt, path(src_name), path(ours))
    sox_raw(src_name, src_fmt, theirs, dst_fmt)
    a = read_raw(ours, dst_fmt)
    b = read_raw(theirs, dst_fmt)
    check(len(a) == len(b) == n, "%s->%s: %d and %d samples" % (src_fmt, dst_fmt, len(a), len(b)))
    dst_base = dst_fmt[:-2] if dst_fmt.endswith("be") else dst_fmt
    if dst_base.startswith("f"):
        # One step of the source's integer grid; sox keeps float samples to 25 bits
        # (steps of 2^-24), so finer sources are compared at that step and checked
        # exactly below.
        lsb = {"s8": 2.0 ** -7, "s16": 2.0 ** -15}.get(base, 2.0 ** -24)
        # sox limits float samples to -1..+1; a float-to-float copy here does not.
        bad = [i for i in range(min(len(a), len(b)))
               if abs(a[i] - b[i]) > lsb * 1.0001 + 2.0 ** -23 * abs(b[i])
               and not (base.startswith("f") and abs(a[i]) > 1.0)]
    else:
        bad = [i for i in range(min(len(a), len(b))) if abs(a[i] - b[i]) > 1]
    check(not bad, "%s->%s: %d samples differ from sox by more than 1 LSB, first at %s: %s vs %s" % (
        src_fmt, dst_fmt, len(bad), bad[:1], [a[i] for i in bad[:3]], [b[i] for i in bad[:3]]))
    # Integer to float is the exact value rounded to float.
    if dst_fmt == "f32" and not base.startswith("f"):
        src_values = {"s8": ints8, "s16": ints16, "s24": ints24, "s32": ints32}[base]
        scale = 2.0 ** (WIDTH[base] * 8 - 1)
        exact = list(array.array("f", [v / scale for v in src_values]))
        wrong = [i for i in range(n) if a[i] != exact[i]]
        check(not wrong, "%s->f32: %d samples are not the nearest float of the exact value" % (base, len(wrong)))
    # Float to float keeps the value (all test values are floats).
    if base.startswith("f") and dst_base.startswith("f"):
        check(a == floats, "%s->%s changes values" % (src_fmt, dst_fmt))
    # The float rules, exactly.
    if src_fmt == "f32" and dst_base in ("s16", "s24"):
        rule = expect16 if dst_base == "s16" else expect24
        wrong = [i for i in range(n) if a[i] != rule(floats[i])]
        check(not wrong, "%s->%s: %d samples break the rounding rule, first x=%r gives %s" % (
            src_fmt, dst_fmt, len(wrong), floats[wrong[0]] if wrong else None, a[wrong[0]] if wrong else None))

# A file that is not a whole number of samples is refused and no output appears.
open(path("odd.s16"), "wb").write(b"\x01\x02\x03")
p = subprocess.run([tool, "samples", "convert", "--from", "s16", "--to", "f32", path("odd.s16"), path("odd.f32")],
                   capture_output=True, text=True)
check(p.returncode != 0 and not os.path.exists(path("odd.f32")), "a truncated sample is refused without output")

# ---------------------------------------------------------------------------
# resample


def wav_to_f32(wav, raw):
    sox(wav, "-t", "f32", path(raw))
    return array.array("f", open(path(raw), "rb").read())


def snr_db(ref, got, start, stop):
    signal = noise = 0.0
    for i in range(start, stop):
        signal += ref[i] * ref[i]
        d = got[i] - ref[i]
        noise += d * d
    return 10.0 * math.log10(signal / max(noise, 1e-30))


seconds = 3 if quick else 10
# A linear sweep from 20 Hz to 20 kHz at -3 dB: the instantaneous frequency at time t
# is 20 + 19980 t / seconds.
for bits, encoding, floor_db in ((32, "floating-point", 90.0), (16, "signed", 70.0)):
    sweep = path("sweep%d.wav" % bits)
    sox("-D", "-n", "-r", "48000", "-c", "1", "-e", encoding, "-b", bits, sweep, "synth", seconds, "sine",
        "20-20000", "gain", "-3")
    out = path("ours%d.wav" % bits)
    run("resample", sweep, out, 44100)
    ours = wav_to_f32(out, "ours%d.f32" % bits)
    ref_wav = path("ref%d.wav" % bits)
    sox(sweep, "-e", "floating-point", "-b", "32", ref_wav, "rate", "-v", "44100")
    ref = wav_to_f32(ref_wav, "ref%d.f32" % bits)
    check(abs(len(ours) - len(ref)) <= 1, "%d-bit: %d output samples, sox %d" % (bits, len(ours), len(ref)))
    # The passband: from 0.1 s until the sweep reaches 18 kHz.
    stop = int(44100 * seconds * (18000 - 20) / 19980)
    value = snr_db(ref, ours, 4410, min(stop, len(ours), len(ref)))
    print("resample %d-bit: passband SNR %.1f dB against sox rate -v" % (bits, value))
    check(value >= floor_db, "%d-bit: passband SNR %.1f dB, below %.0f dB" % (bits, value, floor_db))

# Stereo 8-bit (unsigned in the file): each channel reaches its own place in the output,
# against sox's very high quality conversion of the same channel.
stereo = path("stereo8.wav")
sox("-D", "-n", "-r", "48000", "-c", "2", "-e", "unsigned", "-b", 8, stereo, "synth", 1, "sine", 1000, "sine", 3000,
    "gain", "-3")
out = path("stereo8-out.wav")
run("resample", stereo, out, 44100)
for channel in (1, 2):
    sox(out, "-t", "f32", path("ours8.f32"), "remix", channel)
    ours = array.array("f", open(path("ours8.f32"), "rb").read())
    sox(stereo, "-t", "f32", path("ref8.f32"), "remix", channel, "rate", "-v", 44100)
    ref = array.array("f", open(path("ref8.f32"), "rb").read())
    check(abs(len(ours) - len(ref)) <= 1, "8-bit stereo: %d output samples, sox %d" % (len(ours), len(ref)))
    value = snr_db(ref, ours, 441, min(len(ours), len(ref)) - 441)
    check(value >= 30.0, "8-bit stereo channel %d: SNR %.1f dB against sox rate -v" % (channel, value))

def run_alone(*args):
    """As run, held to one processor (the tool then reads and writes on its converting
    thread, in small pieces); None where taskset is missing."""
    if shutil.which("taskset") is None:
        return None
    command = ["taskset", "-c", str(min(os.sched_getaffinity(0))), tool, "samples"] + [str(a) for a in args]
    p = subprocess.run(command, capture_output=True, text=True)
    if p.returncode != 0:
        failures.append("%s failed: %s" % (" ".join(command), p.stderr.strip()))
    return p


def read_or_empty(name):
    return open(name, "rb").read() if os.path.exists(name) else b""


# The conversion cut into chunks on several threads gives the one-thread file byte for
# byte, for every sample type and channel count (the sox-made input is long enough for
# many chunks), and so does the default held to one processor; the output is a WAV file
# sox reads with the length it expects.
for bits, encoding, channels in ((32, "floating-point", 2), (24, "signed", 3), (16, "signed", 1),
                                 (8, "unsigned", 2)):
    noise = path("noise%d.wav" % bits)
    sox("-D", "-n", "-r", "48000", "-c", channels, "-e", encoding, "-b", bits, noise, "synth", 4 if quick else 30,
        "whitenoise", "gain", "-1")
    outs = []
    for threads in (1, 3, 8):
        out = path("noise%d-%d.wav" % (bits, threads))
        run("resample", "--threads", threads, noise, out, 44100)
        outs.append(read_or_empty(out))
    check(len(outs[0]) > 1000 and outs[1] == outs[0] and outs[2] == outs[0],
          "%d-bit %d channels: the threaded conversions differ from one thread" % (bits, channels))
    alone = path("noise%d-alone.wav" % bits)
    if run_alone("resample", noise, alone, 44100) is not None:
        check(read_or_empty(alone) == outs[0], "%d-bit %d channels: one processor differs from one thread" %
              (bits, channels))
    frames = int(subprocess.run(["soxi", "-s", path("noise%d-3.wav" % bits)], capture_output=True, text=True).stdout)
    frames_in = int(subprocess.run(["soxi", "-s", noise], capture_output=True, text=True).stdout)
    check(frames == (frames_in - 1) * 147 // 160 + 1, "%d-bit: %d frames from %d" % (bits, frames, frames_in))

# One thread reads the file piece by piece as it converts: a file whose samples lie past
# a large chunk, and one whose data chunk claims more than the file holds, convert as
# the whole-file conversion of several threads does.
noise = path("noise16.wav")
raw = open(noise, "rb").read()
assert raw[36:40] == b"data", raw[:44]
junk = b"junk" + struct.pack("<I", 3 << 20) + bytes(3 << 20)
padded = path("padded.wav")
with open(padded, "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", len(raw) - 8 + len(junk)) + raw[8:36] + junk + raw[36:])
cut = path("cut.wav")
with open(cut, "wb") as f:
    f.write(raw[:len(raw) // 2 + 1])
for name in (padded, cut):
    outs = []
    for threads in (1, 3):
        out = path("stream-%d.wav" % threads)
        run("resample", "--threads", threads, name, out, 44100)
        outs.append(read_or_empty(out))
    check(len(outs[0]) > 1000 and outs[0] == outs[1], "%s: one thread differs from three" % os.path.basename(name))
    if run_alone("resample", name, path("stream-alone.wav"), 44100) is not None:
        check(read_or_empty(path("stream-alone.wav")) == outs[0],
              "%s: one processor differs from three threads" % os.path.basename(name))

# --quality high takes the filter of 100 taps a side, whose pass band is flat to within
# a few hundredths of a dB at 19.8 kHz where the default one has fallen by a dB or more;
# at 1 kHz both pass the sox-made tone unchanged. An unknown quality is refused.
def rms_db(samples, start, stop):
    return 10.0 * math.log10(sum(v * v for v in samples[start:stop]) / (stop - start))


for freq, default_lo, default_hi in ((19800, -6.0, -1.0), (1000, -0.05, 0.05)):
    tone = path("tone%d.wav" % freq)
    sox("-D", "-n", "-r", "48000", "-c", "1", "-e", "floating-point", "-b", 32, tone, "synth", 1, "sine", freq,
        "gain", "-6")
    level = rms_db(wav_to_f32(tone, "tone.f32"), 4800, 43200)
    for quality, lo, hi in (("default", default_lo, default_hi), ("high", -0.05, 0.05)):
        for threads in (1, 3):
            out = path("tone-%s-%d.wav" % (quality, threads))
            run("resample", "--quality", quality, "--threads", threads, tone, out, 44100)
            got = rms_db(wav_to_f32(out, "tone-out.f32"), 4410, 39690) - level
            print("resample --quality %s, %d Hz, %d threads: %.3f dB" % (quality, freq, threads, got))
            check(lo <= got <= hi, "--quality %s at %d Hz: %.3f dB, not in [%g, %g]" % (quality, freq, got, lo, hi))
p = subprocess.run([tool, "samples", "resample", "--quality", "best", path("tone1000.wav"), path("best.wav"), "44100"],
                   capture_output=True, text=True)
check(p.returncode == 2 and "--quality" in p.stderr and not os.path.exists(path("best.wav")),
      "--quality best: exit %d, %s" % (p.returncode, p.stderr.strip()))

# A file shorter than the filter's wing converts (its whole output comes from the drain).
tiny = path("tiny.wav")
sox("-D", "-n", "-r", "48000", "-c", "1", "-e", "floating-point", "-b", 32, tiny, "synth", "20s", "sine", 1000)
run("resample", tiny, path("tiny-out.wav"), 44100)
check(os.path.exists(path("tiny-out.wav")) and os.path.getsize(path("tiny-out.wav")) == 46 + 18 * 4,
      "a 20-frame file gives 18 frames")

# An output past the 4 GB a WAV file can count: 300 MB of float samples (a sparse file
# of silence) at 48 kHz to 768 kHz would be 4.8 GB. Refused before any work, with no
# output, instead of a header whose sizes have wrapped.
big = path("big.wav")
data_bytes = 300 * 1000 * 1000
with open(big, "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 4 + 8 + 18 + 8 + data_bytes) + b"WAVE")
    f.write(b"fmt " + struct.pack("<IHHIIHHH", 18, 3, 1, 48000, 48000 * 4, 4, 32, 0))
    f.write(b"data" + struct.pack("<I", data_bytes))
    f.truncate(46 + data_bytes)
p = subprocess.run([tool, "samples", "resample", big, path("big-out.wav"), "768000"], capture_output=True, text=True)
check(p.returncode != 0 and "4 GB" in p.stderr, "a 4.8 GB output is refused: %d %r" % (p.returncode, p.stderr))
check(not os.path.exists(path("big-out.wav")), "the refused 4.8 GB output left a file")
os.remove(big)

# A ratio the converter cannot do (48000 and 44099 share no factor: a filter of 44,099
# phases, too large a table of float coefficients): refused with a failure and no
# output file. 16-bit samples use the smaller integer table, which fits.
for bits, encoding in ((24, "signed"), (32, "floating-point")):
    short = path("short%d.wav" % bits)
    sox("-D", "-n", "-r", "48000", "-c", "1", "-e", encoding, "-b", bits, short, "synth", "0.2", "sine", "440")
    out = path("odd-rate%d.wav" % bits)
    p = subprocess.run([tool, "samples", "resample", short, out, "44099"], capture_output=True, text=True)
    check(p.returncode != 0 and "cannot convert" in p.stderr, "%d-bit 48000 -> 44099: %d %r" % (bits, p.returncode,
                                                                                               p.stderr))
    check(not os.path.exists(out), "%d-bit 48000 -> 44099 wrote %s" % (bits, out))

# ---------------------------------------------------------------------------
# eq
N = 16384
impulse = [1.0] + [0.0] * (N - 1)
write_raw("impulse.f32", "f32", impulse)


def response_db(h, f, rate=48000.0):
    w = -2.0 * math.pi * f / rate
    s = sum(v * cmath.exp(1j * w * i) for i, v in enumerate(h) if v != 0.0)
    return 20.0 * math.log10(abs(s))


EQ_CASES = [
    # bands, [(frequency, dB, tolerance)]
    ("1,1000,60,1000", [(1000, 6.0, 0.05), (500, 1.9, 0.1), (2000, 1.9, 0.1), (20, 0.0, 0.05)]),
    ("1,1000,-120,1000", [(1000, -12.0, 0.05), (500, -3.9, 0.1), (2000, -3.9, 0.1)]),
    ("2,200,60,1000", [(0, 6.0, 0.05), (200, 1.25, 0.05), (20000, 0.0, 0.05)]),
    ("2,200,-60,1000", [(0, -6.0, 0.05), (200, -1.25, 0.05), (20000, 0.0, 0.05)]),
    ("3,20000,120,1000", [(24000, 40 * math.log10(1.2), 0.02), (0, 0.0, 0.05)]),
    ("0,1000,60,1000;4,1000,60,1000", [(1000, 0.0, 0.001), (5000, 0.0, 0.001)]),
]
for bands, points in EQ_CASES:
    out = "eq.%s.f32" % bands.replace(",", "_").replace(";", "+")
    run("eq", "--rate", 48000, "--bands", bands, path("impulse.f32"), path(out))
    h = read_raw(out, "f32")
    check(len(h) == N, "eq %s: %d samples" % (bands, len(h)))
    for f, db, tol in points:
        got = response_db(h, f)
        print("eq %s: %.3f dB at %d Hz" % (bands, got, f))
        check(abs(got - db) <= tol, "eq %s at %d Hz: %.3f dB, expected %.2f" % (bands, f, got, db))

# Bypassed with gain -6 dB: the input scaled by 10^-0.3, the trim not used.
run("eq", "--bypass", "--gain", -60, "--trim", 120, "--bands", "1,1000,60,1000", path("in.f32"), path("bypass.f32"))
by = read_raw("bypass.f32", "f32")
scale = 10 ** -0.3
check(all(abs(by[i] - floats[i] * scale) <= 1e-6 for i in range(n)), "bypassed eq applies the gain alone")

shutil.rmtree(work, ignore_errors=True)
if failures:
    print("%d of %d checks failed:" % (len(failures), checks))
    for f in failures[:30]:
        print("  " + f)
    sys.exit(1)
print("%d checks passed" % checks)
