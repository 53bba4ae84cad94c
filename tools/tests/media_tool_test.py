#!/usr/bin/env python3
"""Checks `orvix-tool media read` against sox's own extraction of one channel
(`sox IN -t raw OUT remix C`) for 8-, 16- and 24-bit WAV and AIFF files made by sox,
and `orvix-tool media info` for WAV, AIFF, BWF, BMP and an unknown file."""
import os
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
quick = "--quick" in sys.argv[2:]
failures = []
checks = 0

missing = [t for t in ("sox", "ffmpeg") if shutil.which(t) is None]
if missing:
    print("skipped: missing " + ", ".join(missing))
    sys.exit(0)


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


def run(args, ok_codes=(0,)):
    p = subprocess.run(args, capture_output=True)
    if p.returncode not in ok_codes:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(args), p.returncode, p.stderr.decode()))
    return p


def info(path, ok_codes=(0,)):
    out = run([tool, "media", "info", path], ok_codes).stdout.decode()
    return dict(line.split(": ", 1) for line in out.splitlines() if ": " in line)


tmp = tempfile.mkdtemp(prefix="orvix-media-tool-")
try:
    seconds = "0.3" if quick else "2.5"
    for ext in ("wav", "aiff"):
        for bits in (8, 16, 24):
            for channels in (1, 2, 6):
                name = "s%d-%d.%s" % (bits, channels, ext)
                path = os.path.join(tmp, name)
                # Every channel differs: the sweep is delayed by a different amount in each.
                delays = ["%g" % (c * 0.0007) for c in range(channels)]
                run(["sox", "-r", "48000", "-c", str(channels), "-n", "-b", str(bits), path,
                     "synth", seconds, "sine", "200-5000", "gain", "-2"] + (["delay"] + delays if channels > 1 else []))
                got = info(path)
                check(got.get("class") == "WaveSound" and got.get("online") == "1", "%s: info %r" % (name, got))
                for c in range(channels):
                    ours = os.path.join(tmp, "ours.raw")
                    theirs = os.path.join(tmp, "sox.raw")
                    run([tool, "media", "read", path, "--channel", str(c), "--format", str(bits // 8), "--out", ours])
                    # sox's extraction, as little-endian signed samples: the media store
                    # delivers 8-bit samples signed and every sample little-endian.
                    run(["sox", path, "-t", "raw", "-e", "signed-integer", "-L", theirs, "remix", str(c + 1)])
                    with open(ours, "rb") as a, open(theirs, "rb") as b:
                        mine, ref = a.read(), b.read()
                    check(len(mine) > 0 and mine == ref,
                          "%s channel %d: %d bytes vs sox %d bytes" % (name, c, len(mine), len(ref)))
                    if quick and c > 0:
                        break

    # A float destination: the 16-bit samples scaled to -1..1, as sox reads them as floats.
    path = os.path.join(tmp, "s16-2.wav")
    out = run([tool, "media", "read", path, "--channel", "1", "--format", "4", "--count", "2000"]).stdout.decode()
    ours = [float(v) for v in out.split()]
    ref = run(["sox", path, "-t", "f32", "-L", "-", "remix", "2", "trim", "0s", "2000s"]).stdout
    import struct
    theirs = list(struct.unpack("<%df" % (len(ref) // 4), ref))
    check(len(ours) == 2000 and all(abs(a - b) < 1e-6 for a, b in zip(ours, theirs)), "float read differs from sox")

    # info: the class and online mark the factory gives.
    bwf = os.path.join(tmp, "take.bwf")
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.2",
         "-c:a", "pcm_s24le", "-write_bext", "1", "-metadata", "time_reference=48000", "-f", "wav", bwf])
    bmp = os.path.join(tmp, "still.bmp")
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=96x64", "-frames:v", "1",
         "-pix_fmt", "bgr24", bmp])
    text = os.path.join(tmp, "notes.txt")
    with open(text, "w") as f:
        f.write("not media\n")
    cases = [
        (os.path.join(tmp, "s24-2.wav"), "WaveSound", "1"),
        (os.path.join(tmp, "s16-1.aiff"), "WaveSound", "1"),
        (bwf, "WaveSound", "1"),
        (os.path.join(tmp, "missing.wav"), "WaveSound", "0"),
        (bmp, "StillImageSource", "0"),
        (text, "none", "0"),
    ]
    for path, cls, online in cases:
        got = info(path, ok_codes=(0, 1))
        check(got.get("class") == cls and got.get("online") == online,
              "%s: class %s online %s" % (os.path.basename(path), got.get("class"), got.get("online")))
    got = info(bmp)
    check(got.get("width") == "96" and got.get("height") == "64", "bmp size %r" % got)
    got = info(bwf)
    check(got.get("channels") == "1" and got.get("bytes per sample") == "3", "bwf format %r" % got)

    # A channel the file does not have is refused.
    p = subprocess.run([tool, "media", "read", os.path.join(tmp, "s16-2.wav"), "--channel", "2", "--format", "2"],
                       capture_output=True)
    check(p.returncode == 1, "channel 2 of a stereo file was not refused")
finally:
    shutil.rmtree(tmp, ignore_errors=True)

if failures:
    print("%d of %d checks failed:" % (len(failures), checks))
    for f in failures:
        print("  " + f)
    sys.exit(1)
print("%d checks passed" % checks)
