#!/usr/bin/env python3
"""Checks `orvix-tool video playout`: a timeline (a sox-made 440 Hz tone) played out
through the simulated output card to a file, in simulated time. ffprobe and ffmpeg
read the files; the frame barcodes are read back with `orvix-tool video barcodes`.

- 250 frames to a .mov: ffprobe counts 250 pictures at 25 fps (2vuy, 720 x 576) and
  10 s of 48 kHz 16-bit stereo; the barcodes read 0 to 249, no skip, no repeat; the
  sound is the tone (440 zero crossings upwards a second);
- --ten-bit writes v210 pictures of the same count;
- the card's clock 0.1 % fast, then 0.1 % slow, for 60 s: the synchronisation nudges
  the other way and the last measured offset is within one frame (0.04 s) of the target;
- --sync-test: white pictures exactly on the frames of whole seconds, and a 600 Hz
  beep starting with each of them (and nowhere else);
- bad arguments and a missing script are refused, leaving no output file.
"""
import array
import os
import re
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
quick = "--quick" in sys.argv
failures = []
checks = 0
ENV = dict(os.environ)


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


def run(*args):
    return subprocess.run([tool, *args], capture_output=True, text=True, env=ENV)


def value(out, name):
    m = re.search(r"^%s: (\S+)$" % name, out, re.M)
    return float(m.group(1)) if m else None


def probe(path, stream, entries):
    r = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
                        "stream=" + entries, "-of", "default=nw=1", path], capture_output=True, text=True)
    return dict(line.split("=", 1) for line in r.stdout.split())


def sound(path):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-"],
                         capture_output=True, check=True).stdout
    return array.array("h", raw)


def luma(path, x, y):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "gray", "-"],
                         capture_output=True, check=True).stdout
    n = 720 * 576
    return [raw[i * n + y * 720 + x] for i in range(len(raw) // n)]


def main():
    folder = tempfile.mkdtemp(prefix="orvix-playout-")
    try:
        ENV["QUILLON_CONFIG_DIR"] = os.path.join(folder, "config")
        os.makedirs(ENV["QUILLON_CONFIG_DIR"])
        tone = os.path.join(folder, "tone.wav")
        subprocess.run(["sox", "-n", "-r", "48000", "-b", "16", "-c", "1", tone, "synth", "70", "sine", "440", "vol", "0.5"],
                       check=True)
        script = os.path.join(folder, "s.txt")
        with open(script, "w") as f:
            f.write("rate 48000\ntrack\nclip tone.wav 0 70\n")

        out = os.path.join(folder, "out.mov")
        r = run("video", "playout", script, "--frames", "250", "--out", out)
        check(r.returncode == 0, "playout failed: " + r.stderr)
        v = probe(out, "v:0", "nb_read_frames,r_frame_rate,width,height,codec_tag_string")
        check(v.get("nb_read_frames") == "250", "frame count %s" % v)
        check(v.get("r_frame_rate") == "25/1", "frame rate %s" % v)
        check(v.get("codec_tag_string") == "2vuy" and v.get("width") == "720" and v.get("height") == "576",
              "picture format %s" % v)
        a = probe(out, "a:0", "sample_rate,channels,codec_name")
        check(a == {"sample_rate": "48000", "channels": "2", "codec_name": "pcm_s16le"}, "sound format %s" % a)
        raw = os.path.join(folder, "out.uyvy")
        subprocess.run(["ffmpeg", "-v", "error", "-i", out, "-f", "rawvideo", "-pix_fmt", "uyvy422", raw], check=True)
        codes = run("video", "barcodes", raw, "--size", "720x576").stdout.split()
        check(codes == [str(i) for i in range(250)], "barcodes %s" % codes[:20])
        left = sound(out)[0::2]
        check(len(left) == 480000, "sound length %d" % len(left))
        ups = sum(1 for i in range(1, len(left)) if left[i - 1] < 0 <= left[i])
        check(abs(ups - 4400) <= 2, "tone crossings %d" % ups)

        if not quick:
            ten = os.path.join(folder, "ten.mov")
            r = run("video", "playout", script, "--frames", "50", "--out", ten, "--ten-bit")
            v = probe(ten, "v:0", "nb_read_frames,codec_name")
            check(r.returncode == 0 and v == {"codec_name": "v210", "nb_read_frames": "50"}, "ten-bit %s" % v)

            for ppm, sign in (("1000", -1), ("-1000", 1)):
                drift = os.path.join(folder, "drift.nut")
                r = run("video", "playout", script, "--frames", "1500", "--out", drift, "--drift", ppm)
                check(r.returncode == 0, "drift %s failed: %s" % (ppm, r.stderr))
                nudges, offset, target = (value(r.stdout, k) for k in ("nudges", "offset", "target"))
                check(nudges is not None and nudges * sign >= 1, "drift %s nudges %s" % (ppm, nudges))
                check(offset is not None and abs(offset - target) <= 0.04, "drift %s offset %s" % (ppm, offset))
                os.remove(drift)

        sync = os.path.join(folder, "sync.mov")
        r = run("video", "playout", script, "--frames", "100", "--out", sync, "--sync-test")
        check(r.returncode == 0, "sync test failed: " + r.stderr)
        white = [i for i, y in enumerate(luma(sync, 360, 300)) if y > 128]
        check(white == [0, 25, 50, 75], "white frames %s" % white)
        left = sound(sync)[0::2]
        starts = [i for i in range(len(left)) if left[i] != 0 and all(x == 0 for x in left[max(0, i - 40):i])]
        check(starts == [1, 48001, 96001, 144001], "beep starts %s" % starts)
        beep = left[0:1920]
        ups = sum(1 for i in range(1, len(beep)) if beep[i - 1] < 0 <= beep[i])
        check(ups in (23, 24) and all(x == 0 for x in left[1921:48000]), "beep of 600 Hz for one frame (%d)" % ups)

        bad = os.path.join(folder, "bad.mov")
        for args in (["--frames", "0", "--out", bad], ["--frames", "x", "--out", bad], ["--frames", "10"],
                     ["--frames", "10", "--out", bad, "--drift", "nan"]):
            r = run("video", "playout", script, *args)
            check(r.returncode != 0 and not os.path.exists(bad), "refused %s" % args)
        r = run("video", "playout", os.path.join(folder, "none.txt"), "--frames", "10", "--out", bad)
        check(r.returncode != 0 and "cannot open" in r.stderr and not os.path.exists(bad), "missing script")
        r = run("video", "playout", script, "--frames", "10", "--out", os.path.join(folder, "no", "x.mov"))
        check(r.returncode != 0 and "cannot write" in r.stderr, "unwritable output: " + r.stderr)
        leftovers = [n for n in os.listdir(folder) if ".part" in n]
        check(not leftovers, "temporary files left: %s" % leftovers)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    print("%d checks, %d failures" % (checks, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
