#!/usr/bin/env python3
"""Checks `orvix-tool mpeg`: every frame of ffmpeg-made MPEG-2 streams (intra-only 4:2:2
and long-GOP 4:2:0 with B pictures) hashes as ffmpeg's own decode to UYVY does; the
self-test's stream lands in the folder given and ffprobe reads it as 4:2:2 MPEG-2 made
of I pictures only; a program stream with sound hashes as ffmpeg's decode of its video;
paths relative to the current folder are taken; a file without a stream is refused."""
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


def run(args, ok=True, cwd=None):
    p = subprocess.run(args, capture_output=True, cwd=cwd)
    if ok and p.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(args), p.stderr.decode(errors="replace")))
    return p


def ffmpeg_hashes(path):
    out = run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-filter_threads", "1", "-pix_fmt", "uyvy422",
               "-f", "framemd5", "-"]).stdout.decode()
    return [line.split(",")[-1].strip() for line in out.splitlines() if line and not line.startswith("#")]


with tempfile.TemporaryDirectory(prefix="orvix-mpegtool-") as d:
    for name, options, frames in (
            ("imx.m2v", ["-g", "1", "-pix_fmt", "yuv422p", "-b:v", "50M"], 25),
            ("gop.m2v", ["-g", "12", "-bf", "2", "-pix_fmt", "yuv420p", "-b:v", "6M"], 40)):
        path = os.path.join(d, name)
        run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=720x576:r=25", "-frames:v", str(frames),
             "-c:v", "mpeg2video"] + options + [path])
        expected = ffmpeg_hashes(path)
        ours = run([tool, "mpeg", "md5", path]).stdout.decode().split()
        check(len(expected) == frames, "%s: ffmpeg gave %d frames" % (name, len(expected)))
        check(ours[1::2] == expected, "%s: frame hashes differ from ffmpeg's" % name)
        check(ours[0::2] == [str(n) for n in range(frames)], "%s: frame numbers" % name)

    folder = os.path.join(d, "selftest")
    os.mkdir(folder)
    printed = run([tool, "mpeg", "selftest", "--folder", folder]).stdout.decode().strip()
    check(os.path.dirname(printed) == folder and os.path.exists(printed), "self-test stream not in the folder: " + printed)
    if os.path.exists(printed):
        stream = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                      "stream=codec_name,profile,pix_fmt", "-of", "default=nw=1", printed]).stdout.decode()
        check("codec_name=mpeg2video" in stream and "profile=4:2:2" in stream and "pix_fmt=yuv422p" in stream,
              "self-test stream: " + stream)
        types = run(["ffprobe", "-v", "error", "-show_entries", "frame=pict_type", "-of", "csv=p=0",
                     printed]).stdout.decode().split()
        types = [t.strip(",") for t in types]
        check(len(types) == 250 and set(types) == {"I"}, "self-test pictures: %d, %s" % (len(types), set(types)))

    # A program stream (pictures and sound in packets), named relative to the current folder.
    path = os.path.join(d, "both.mpg")
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=720x576:r=25", "-f", "lavfi", "-i",
         "sine=f=1000:r=48000", "-frames:v", "30", "-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-b:v", "6M",
         "-c:a", "mp2", "-shortest", "-f", "mpeg", path])
    expected = ffmpeg_hashes(path)
    ours = run([tool, "mpeg", "md5", "both.mpg"], cwd=d).stdout.decode().split()
    check(len(expected) == 30 and ours[1::2] == expected, "program stream: frame hashes differ from ffmpeg's")
    os.mkdir(os.path.join(d, "relative"))
    printed = run([tool, "mpeg", "selftest", "--folder", "relative"], cwd=d).stdout.decode().strip()
    check(os.path.dirname(printed) == os.path.join(d, "relative") and os.path.exists(printed),
          "self-test stream of a relative folder: " + printed)

    junk = os.path.join(d, "junk.m2v")
    with open(junk, "wb") as f:
        f.write(b"\x00\x00\x01" + b"\x55" * 3000)
    check(run([tool, "mpeg", "md5", junk], ok=False).returncode == 1, "a file without a stream is refused")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("%d checks passed" % checks)
