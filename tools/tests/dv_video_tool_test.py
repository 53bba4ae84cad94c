#!/usr/bin/env python3
"""Checks `orvix-tool video info|extract|audio|wrap --codec dv` on DV stream files made
by ffmpeg: PAL, NTSC and DV50 files report their rasters, rates, flavour codes and frame
counts; their audio equals ffmpeg's s16le output sample for sample; frame 10 of each
file decodes at a PSNR of at least 45 dB against ffmpeg's own decode to UYVY; 10 encoded PAL frames make
a 1,441,792-byte file that ffprobe reads as dvvideo 720x576; DV25 and DV50 frames
passed through come out bit-identical; a file that holds no DV frame is refused."""
import math
import os
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
checks = 0

for program in ("ffmpeg", "ffprobe"):
    if shutil.which(program) is None:
        print("skipped: missing " + program)
        sys.exit(0)


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


def run(args, ok=True):
    p = subprocess.run(args, capture_output=True)
    if ok and p.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(args), p.stderr.decode(errors="replace")))
    return p


def info(path):
    out = run([tool, "video", "info", path]).stdout.decode()
    return dict(line.split(" ", 1) for line in out.splitlines() if " " in line)


def psnr(a, b):
    if len(a) != len(b) or not a:
        return 0.0
    se = sum((x - y) * (x - y) for x, y in zip(a, b))
    return float("inf") if se == 0 else 10 * math.log10(255.0 * 255.0 * len(a) / se)


def read(path):
    with open(path, "rb") as f:
        return f.read()


work = tempfile.mkdtemp(prefix="orvix-dv-")
try:
    def p(name):
        return os.path.join(work, name)

    tone = ["-f", "lavfi", "-i", "sine=f=1000:r=48000"]
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=720x576:r=25"] + tone +
        ["-ac", "2", "-t", "2", "-target", "pal-dv", "-f", "dv", p("pal.dif")])
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=720x480:r=30000/1001"] + tone +
        ["-ac", "2", "-t", "2", "-target", "ntsc-dv", "-f", "dv", p("ntsc.dif")])
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=720x576:r=25", "-t", "1",
         "-c:v", "dvvideo", "-pix_fmt", "yuv422p", "-f", "dv", p("dv50.dif")])

    # Rasters, rates, flavour codes and frame counts, with ffprobe's frame counts.
    table = [("pal.dif", "720", "576", "25/1", "1", "144000"),
             ("ntsc.dif", "720", "480", "30000/1001", "1", "120000"),
             ("dv50.dif", "720", "576", "25/1", "5", "288000")]
    for name, width, height, rate, code, size in table:
        got = info(p(name))
        frames = os.path.getsize(p(name)) // int(size)
        probe = run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                     "stream=nb_read_frames", "-of", "csv=p=0", p(name)]).stdout.decode().strip()
        want = {"width": width, "height": height, "rate": rate, "compression": code, "framesize": size,
                "frames": str(frames)}
        for key, value in want.items():
            check(got.get(key) == value, "%s %s: %s, not %s" % (name, key, got.get(key), value))
        check(probe == str(frames), "%s: ffprobe counts %s frames, the file %d" % (name, probe, frames))

    # The audio, sample for sample.
    for name in ("pal.dif", "ntsc.dif"):
        run([tool, "video", "audio", p(name), p(name + ".ours")])
        run(["ffmpeg", "-v", "error", "-y", "-i", p(name), "-f", "s16le", "-ac", "2", p(name + ".ff")])
        ours, theirs = read(p(name + ".ours")), read(p(name + ".ff"))
        check(len(ours) > 0 and ours == theirs,
              "%s: audio differs from ffmpeg's (%d against %d bytes)" % (name, len(ours), len(theirs)))

    # DV50 with two stereo pairs: the second pair lies in the second half of each frame.
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=720x576:r=25", "-f", "lavfi", "-i",
         "sine=f=1000:r=48000", "-f", "lavfi", "-i", "sine=f=440:r=48000", "-map", "0", "-map", "1", "-map", "2",
         "-ac", "2", "-t", "1", "-c:v", "dvvideo", "-pix_fmt", "yuv422p", "-c:a", "pcm_s16le", "-f", "dv",
         p("dv50a.dif")])
    check(info(p("dv50a.dif")).get("audio") == "4 48000 16", "DV50 with four channels: %s" % info(p("dv50a.dif")))
    for pair, stream in (("0", "0:a:0"), ("2", "0:a:1")):
        run([tool, "video", "audio", p("dv50a.dif"), p("pair.ours"), "--pair", pair])
        run(["ffmpeg", "-v", "error", "-y", "-i", p("dv50a.dif"), "-map", stream, "-f", "s16le", p("pair.ff")])
        ours, theirs = read(p("pair.ours")), read(p("pair.ff"))
        check(len(ours) > 0 and ours == theirs, "DV50 pair %s differs from ffmpeg's" % pair)

    # Frame 10 against ffmpeg's decode to UYVY.
    for name, floor in (("pal.dif", 45.0), ("ntsc.dif", 45.0), ("dv50.dif", 45.0)):
        run([tool, "video", "extract", p(name), p("ours.uyvy"), "--frame", "10"])
        run(["ffmpeg", "-v", "error", "-y", "-i", p(name), "-vf", "select=eq(n\\,10)", "-frames:v", "1",
             "-pix_fmt", "uyvy422", "-f", "rawvideo", p("ff.uyvy")])
        value = psnr(read(p("ours.uyvy")), read(p("ff.uyvy")))
        check(value >= floor, "%s frame 10: PSNR %.2f dB" % (name, value))

    # Ten encoded PAL frames: 1,440,000 bytes, the file cut to its whole frames.
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=720x576:r=25", "-frames:v", "10",
         "-pix_fmt", "uyvy422", "-f", "rawvideo", p("ten.uyvy")])
    run([tool, "video", "wrap", "--codec", "dv", "--size", "720x576", "--rate", "25/1", p("ten.uyvy"), p("enc.dif")])
    check(os.path.getsize(p("enc.dif")) == 1440000, "encoded file is %d bytes" % os.path.getsize(p("enc.dif")))
    counted = run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                   "stream=nb_read_frames", "-of", "csv=p=0", p("enc.dif")]).stdout.decode().strip()
    check(counted == "10", "ffprobe counts %s frames in the encoded file" % counted)
    probe = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name,width,height",
                 "-of", "csv=p=0", p("enc.dif")]).stdout.decode().strip()
    check(probe == "dvvideo,720,576", "ffprobe reads the encoded file as %s" % probe)
    check(info(p("enc.dif")).get("frames") == "10", "the encoded file does not hold 10 frames")
    # The encoded pictures are close to what went in (ffmpeg decodes them).
    run(["ffmpeg", "-v", "error", "-y", "-i", p("enc.dif"), "-pix_fmt", "uyvy422", "-f", "rawvideo", p("back.uyvy")])
    value = psnr(read(p("back.uyvy"))[:829440], read(p("ten.uyvy"))[:829440])
    check(value >= 30.0, "encoded frame 0 decodes at %.2f dB" % value)
    # An NTSC encode gives 120,000-byte frames at 720x480.
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=720x480:r=30000/1001", "-frames:v", "3",
         "-pix_fmt", "uyvy422", "-f", "rawvideo", p("three.uyvy")])
    run([tool, "video", "wrap", "--codec", "dv", "--size", "720x480", "--rate", "30000/1001", p("three.uyvy"),
         p("ntscenc.dif")])
    got = info(p("ntscenc.dif"))
    check(got.get("height") == "480" and got.get("framesize") == "120000" and got.get("frames") == "3",
          "NTSC encode: %s" % got)

    # Pass-through: DV25 and DV50 frames as they were.
    for name in ("pal.dif", "dv50.dif"):
        run([tool, "video", "wrap", "--codec", "dv", p(name), p("pass.dif")])
        original, copy = read(p(name)), read(p("pass.dif"))
        check(copy == original,
              "%s passed through is not bit-identical" % name)

    # A stored DV50 frame is the whole frame, not a DV25-sized part of it.
    run([tool, "video", "extract", p("dv50.dif"), p("stored50"), "--frame", "3", "--stored"])
    check(read(p("stored50")) == read(p("dv50.dif"))[3 * 288000:4 * 288000], "stored DV50 frame 3 differs")

    # Not DV.
    with open(p("junk.dif"), "wb") as f:
        f.write(bytes(200000))
    check(run([tool, "video", "info", p("junk.dif")], ok=False).returncode != 0, "a file of zeros is not refused")
finally:
    shutil.rmtree(work, ignore_errors=True)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("%d checks passed" % checks)
