#!/usr/bin/env python3
"""Checks `orvix-tool foreign sequence`, `foreign frames` and `foreign cineon` against
pictures ImageMagick makes here: a numbered 24-bit BMP sequence moved into its folder in
shuffled order gives its smallest and largest numbers; every frame read as BGRA equals
the pixels a reader of our own (struct) takes from the file, for 24-bit and 32-bit
bitmaps; a frame of another size is brought to the sequence's size; a Cineon picture's
header fields are read and each 8-bit value of the sequence is the file's 10-bit code
divided by 4."""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []

if shutil.which("convert") is None:
    print("skipped: missing convert")
    sys.exit(0)


def check(cond, what):
    if not cond:
        failures.append(what)


folder = tempfile.mkdtemp(prefix="orvix-sequence-")
env = dict(os.environ, HOME=os.path.join(folder, "home"))
os.makedirs(env["HOME"])
W, H = 72, 58  # 72 x 3 bytes is a multiple of 4; 58 lines


def run(*args, ok=True):
    p = subprocess.run([tool, "foreign"] + list(args), capture_output=True, env=env, timeout=300)
    if ok:
        check(p.returncode == 0, "foreign %s: %s" % (" ".join(args), p.stderr.decode(errors="replace")))
    return p


def fields(text):
    out = {}
    for line in text.decode().splitlines():
        key, _, value = line.partition(" ")
        out.setdefault(key, []).append(value)
    return out


def bmp_bgra(path):
    """The pixels of an uncompressed 24/32-bit BMP, top row first, as B, G, R, A=ignored."""
    data = open(path, "rb").read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    step = bits // 8
    pitch = (width * bits + 31) // 32 * 4
    rows = []
    for y in range(abs(height)):
        src = y if height < 0 else abs(height) - 1 - y
        line = data[offset + src * pitch: offset + src * pitch + width * step]
        rows.append([line[x * step: x * step + 3] for x in range(width)])
    return rows


def make_sequence(name, numbers, extra=(), size=(W, H)):
    """Makes the pictures in a side folder, then moves them in shuffled order."""
    target = os.path.join(folder, name)
    stage = os.path.join(folder, name + "-stage")
    os.makedirs(target)
    os.makedirs(stage)
    sources = []
    for n in numbers:
        sources += ["-size", "%dx%d" % size, "plasma:fractal"]
    prefix = "" if "bmp:format=bmp4" in extra else "BMP3:"
    subprocess.run(["convert", "-seed", "7"] + sources + list(extra) +
                   ["-scene", str(numbers[0]), "+adjoin", prefix + os.path.join(stage, "shot_%04d.bmp")], check=True)
    files = sorted(os.listdir(stage))
    random.Random(3).shuffle(files)
    for f in files:
        os.rename(os.path.join(stage, f), os.path.join(target, f))
    os.rmdir(stage)
    return target


def check_frames(target, first, count, label):
    raw = os.path.join(folder, label + ".raw")
    run("frames", os.path.join(target, "shot_%04d.bmp" % (first + 2)), "--format", "bgra", "--first", "0",
        "--count", str(count), "--out", raw)
    data = open(raw, "rb").read() if os.path.exists(raw) else b""
    check(len(data) == W * H * 4 * count, "%s: %d bytes" % (label, len(data)))
    for i in range(count):
        want = bmp_bgra(os.path.join(target, "shot_%04d.bmp" % (first + i)))
        frame = data[i * W * H * 4:(i + 1) * W * H * 4]
        got = [[frame[(y * W + x) * 4:(y * W + x) * 4 + 3] for x in range(W)] for y in range(H)]
        check(got == want, "%s: frame %d differs from the file" % (label, first + i))


# A 24-bit sequence, 40 to 49, and the same as 32-bit pictures.
seq24 = make_sequence("seq24", list(range(40, 50)))
p = run("sequence", os.path.join(seq24, "shot_0042.bmp"))
f = fields(p.stdout)
check(f.get("first") == ["40"] and f.get("last") == ["49"] and f.get("count") == ["10"], "sequence: %s" % f)
check(f.get("digits") == ["4"] and f.get("native") == ["5"], "sequence: %s" % f)
check(f.get("frame", [""])[0].endswith("shot_0040.bmp") and len(f.get("frame", [])) == 10, "names: %s" % f)
check_frames(seq24, 40, 10, "24-bit")

seq32 = make_sequence("seq32", list(range(7, 11)), extra=["-alpha", "set", "-define", "bmp:format=bmp4"])
p = run("sequence", os.path.join(seq32, "shot_0009.bmp"))
check(fields(p.stdout).get("native") == ["6"], "32-bit native: %s" % p.stdout)
check_frames(seq32, 7, 4, "32-bit")

# One frame of another size: brought to the sequence's size, never past the buffer.
odd = make_sequence("odd", [1, 2, 3])
subprocess.run(["convert", "-size", "%dx%d" % (W * 2, H + 10), "plasma:fractal", "BMP3:" +
                os.path.join(odd, "shot_0002.bmp")], check=True)
raw = os.path.join(folder, "odd.raw")
run("frames", os.path.join(odd, "shot_0001.bmp"), "--format", "bgra", "--first", "0", "--count", "3", "--out", raw)
check(os.path.exists(raw) and os.path.getsize(raw) == W * H * 4 * 3, "odd sized frame")

# Cineon: the header, and the sequence's values the 10-bit codes divided by 4.
cin = os.path.join(folder, "g_0001.cin")
subprocess.run(["convert", "-size", "64x48", "gradient:", "-depth", "10", cin], check=True)
p = run("cineon", cin)
f = fields(p.stdout)
check(f.get("size") == ["64x48"] and f.get("bits") == ["10"] and f.get("interleave") == ["0"] and
      f.get("packing") == ["5"], "cineon header: %s" % f)
raw = os.path.join(folder, "cin.raw")
run("frames", cin, "--format", "rgb24", "--first", "0", "--count", "1", "--out", raw)
data = open(cin, "rb").read()
offset = struct.unpack_from(">I", data, 4)[0]
words = struct.unpack_from(">%dI" % (64 * 48), data, offset)
want = bytearray()
for w in words:
    want += bytes([((w >> 2) & 0x3FF) // 4, ((w >> 12) & 0x3FF) // 4, ((w >> 22) & 0x3FF) // 4])
check(os.path.exists(raw) and open(raw, "rb").read() == bytes(want), "cineon values are not code / 4")

# A hostile header: packing 0 and a data offset beyond the file are refused.
bad = bytearray(data)
bad[681] = 0
open(os.path.join(folder, "bad.cin"), "wb").write(bad)
check(run("cineon", os.path.join(folder, "bad.cin"), ok=False).returncode != 0, "packing 0 accepted")
bad = bytearray(data)
struct.pack_into(">I", bad, 4, 0x7FFFFFF0)
open(os.path.join(folder, "far.cin"), "wb").write(bad)
check(run("cineon", os.path.join(folder, "far.cin"), ok=False).returncode != 0, "far data offset accepted")

shutil.rmtree(folder, ignore_errors=True)
for f in failures:
    print("FAIL: " + f)
sys.exit(1 if failures else 0)
