#!/usr/bin/env python3
"""Checks `orvix-tool foreign` against movies ffmpeg makes here: the description of
QuickTime (2vuy, v210, DV50, DVCPRO HD, Motion JPEG A), MPEG program stream and AVI
files; frames byte-identical to ffmpeg's decode (8-bit 4:2:2, BGR), close to it (PSNR of
at least 45 dB) for compressed pictures, in any order in a long GOP, the 10-bit samples
as stored; the sound as one WAV identical to ffmpeg's merge of the sound tracks, 8-bit
and 24-bit sound read back with the movie's duration, no file left beside the
destination; the sound copied into a media folder once; damaged files refused."""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
quick = "--quick" in sys.argv
failures = []

for program in ("ffmpeg", "soxi"):
    if shutil.which(program) is None:
        print("skipped: missing " + program)
        sys.exit(0)


def check(cond, what):
    if not cond:
        failures.append(what)


folder = tempfile.mkdtemp(prefix="orvix-foreign-")
env = dict(os.environ, HOME=os.path.join(folder, "home"))
os.makedirs(env["HOME"])
SRC = ["-f", "lavfi", "-i", "testsrc=s=720x576:r=25", "-f", "lavfi", "-i", "sine=r=48000"]


def make(name, args, source=SRC):
    path = os.path.join(folder, name)
    subprocess.run(["ffmpeg", "-nostdin", "-y", "-v", "error"] + source + args + [path], check=True)
    return path


def run(*args, ok=True):
    p = subprocess.run([tool, "foreign"] + list(args), capture_output=True, env=env, timeout=600)
    if ok:
        check(p.returncode == 0, "foreign %s: %s" % (" ".join(args), p.stderr.decode(errors="replace")))
    return p


def ffmpeg_frame(path, n, pixfmt):
    return subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-vf", "select=eq(n\\,%d)" % n,
                           "-vsync", "0", "-frames:v", "1", "-pix_fmt", pixfmt, "-f", "rawvideo", "-"],
                          capture_output=True, check=True).stdout


def psnr(ours, theirs, size):
    """ffmpeg's PSNR of two raw UYVY frames."""
    a, b = os.path.join(folder, "a.raw"), os.path.join(folder, "b.raw")
    open(a, "wb").write(ours)
    open(b, "wb").write(theirs)
    raw = ["-f", "rawvideo", "-pix_fmt", "uyvy422", "-s", size]
    p = subprocess.run(["ffmpeg", "-nostdin", "-v", "info"] + raw + ["-i", a] + raw + ["-i", b] +
                       ["-lavfi", "psnr", "-f", "null", "-"], capture_output=True, text=True)
    m = re.search(r"average:(inf|[0-9.]+)", p.stderr)
    return 99.0 if m is None or m.group(1) == "inf" else float(m.group(1))


uyvy = make("uyvy.mov", ["-map", "0:v", "-map", "1:a", "-map", "1:a", "-c:v", "rawvideo", "-pix_fmt", "uyvy422",
                         "-c:a", "pcm_s16le", "-t", "2", "-timecode", "10:00:00:00"])
v210 = make("v210.mov", ["-map", "0:v", "-map", "1:a", "-c:v", "v210", "-c:a", "pcm_s16le", "-t", "2"])
dv50 = make("dv50.mov", ["-c:v", "dvvideo", "-pix_fmt", "yuv422p", "-s", "720x576", "-c:a", "pcm_s16le", "-t", "2"])
mjpa = make("mjpa.mov", ["-c:v", "mjpeg", "-vtag", "mjpa", "-q:v", "2", "-c:a", "pcm_s16le", "-t", "2"])
bgr = make("bgr.avi", ["-c:v", "rawvideo", "-pix_fmt", "bgr24", "-c:a", "pcm_s16le", "-t", "2"])
dvavi = make("dv.avi", ["-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-t", "2"])
lgop = make("lgop.mpg", ["-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-q:v", "2", "-c:a", "mp2",
                         "-t", "4" if quick else "10"])
movies = [(uyvy, "Blackmagic 8 Bit (2Vuy)", "yes"), (v210, "Blackmagic 10 Bit", "yes"), (dv50, "DV50", "yes"),
          (mjpa, "Motion JPEG A", "yes"), (bgr, "Uncompressed", "no"), (dvavi, "DV25", "no")]
if not quick:
    dvhd = make("dvhd.mov", ["-c:v", "dvvideo", "-pix_fmt", "yuv422p", "-s", "1440x1080", "-r", "25",
                             "-c:a", "pcm_s16le", "-t", "2"],
                source=["-f", "lavfi", "-i", "testsrc=s=1440x1080:r=25", "-f", "lavfi", "-i", "sine=r=48000"])
    movies.append((dvhd, "DVCPRO HD", "yes"))

# Descriptions.
for path, family, direct in movies:
    out = run("info", path).stdout.decode()
    name = os.path.basename(path)
    size = "1440x1080" if name == "dvhd.mov" else "720x576"
    for line in ("size " + size, "rate 25/1 known", "frames 50", "family " + family, "direct-read " + direct,
                 "variable-rate no"):
        check(line in out.splitlines(), "%s: no line %r in %r" % (name, line, out))
    check(("importer Quicktime" if name.endswith(".mov") else "importer DirectShow") in out, name + ": importer")
out = run("info", uyvy).stdout.decode()
check("start-timecode 10:00:00:00 frame 900000" in out, "uyvy.mov timecode: " + out)
check("sound-streams 2" in out, "uyvy.mov: two sound tracks: " + out)
check("movie-info ok samples 96000 rate 25 frames 50 audio 2" in out, "uyvy.mov movie info: " + out)
check("bits 10" in run("info", v210).stdout.decode(), "v210.mov reports 10 bits")
out = run("info", lgop).stdout.decode()
check("family MPEG-2" in out and "importer DirectShow" in out and "variable-rate no" in out, "lgop.mpg: " + out)

# Frames: exact for uncompressed pictures.
raw = os.path.join(folder, "frames.raw")
run("frames", uyvy, "--format", "uyvy", "--at", "17", "--out", raw)
check(open(raw, "rb").read() == ffmpeg_frame(uyvy, 17, "uyvy422"), "uyvy.mov frame 17 differs from ffmpeg's")
run("frames", bgr, "--format", "rgb24", "--first", "3", "--count", "2", "--out", raw)
data = open(raw, "rb").read()
check(data == ffmpeg_frame(bgr, 3, "bgr24") + ffmpeg_frame(bgr, 4, "bgr24"), "bgr.avi frames are not top-down BGR")
# The 10-bit samples come out as the file stores them.
run("frames", v210, "--format", "10bit", "--at", "7", "--out", raw)
stored = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", v210, "-map", "0:v", "-c", "copy", "-f", "rawvideo",
                         "-"], capture_output=True, check=True).stdout
frame = len(stored) // 50
check(open(raw, "rb").read() == stored[7 * frame:8 * frame], "v210.mov frame 7 is not the stored sample")

# Compressed pictures: close to ffmpeg's decode.
close = [(dv50, "720x576"), (mjpa, "720x576"), (dvavi, "720x576"), (lgop, "720x576")]
if not quick:
    close.append((dvhd, "1440x1080"))
for path, size in close:
    for n in (0, 21):
        run("frames", path, "--format", "uyvy", "--at", str(n), "--out", raw)
        value = psnr(open(raw, "rb").read(), ffmpeg_frame(path, n, "uyvy422"), size)
        check(value >= 45.0, "%s frame %d: PSNR %.2f" % (os.path.basename(path), n, value))

# Any order in a long GOP gives ffmpeg's frames (framemd5).
order = [30, 5, 31, 90 if quick else 200]
md5 = {}
for line in subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", lgop, "-map", "0:v", "-filter_threads", "1",
                            "-pix_fmt", "uyvy422", "-f", "framemd5", "-"], capture_output=True, text=True, check=True).stdout.splitlines():
    if line.startswith("#"):
        continue
    fields = [f.strip() for f in line.split(",")]
    md5[len(md5)] = fields[-1]
run("frames", lgop, "--format", "uyvy", "--at", ",".join(map(str, order)), "--out", raw)
data = open(raw, "rb").read()
size = 720 * 576 * 2
check(len(data) == size * len(order), "lgop.mpg: %d bytes" % len(data))
for i, n in enumerate(order):
    check(hashlib.md5(data[i * size:(i + 1) * size]).hexdigest() == md5.get(n), "lgop.mpg frame %d differs" % n)
# The frame count itself is refused, and nothing is left behind.
p = run("frames", uyvy, "--format", "uyvy", "--at", "50", "--out", os.path.join(folder, "none.raw"), ok=False)
check(p.returncode != 0 and not os.path.exists(os.path.join(folder, "none.raw")), "frame 50 of 50 was served")
check(not os.path.exists(os.path.join(folder, "none.raw.part")), "a partial frame file was left")

# Sound.
dest = os.path.join(folder, "dest")
os.makedirs(dest)
wav = os.path.join(dest, "out.wav")
run("audio", uyvy, wav)
merged = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", uyvy, "-filter_complex", "[0:a:0][0:a:1]amerge",
                         "-f", "s16le", "-"], capture_output=True, check=True).stdout
written = open(wav, "rb").read()
check(written[44:] == merged, "uyvy.mov sound differs from ffmpeg's merge (%d/%d bytes)" % (len(written) - 44,
                                                                                       len(merged)))
check(subprocess.run(["soxi", "-c", wav], capture_output=True, text=True).stdout.strip() == "2", "out.wav channels")
check(os.listdir(dest) == ["out.wav"], "files beside the destination: %s" % os.listdir(dest))
for codec in ("pcm_u8", "pcm_s24le"):
    movie = make(codec + ".mov", ["-c:v", "mjpeg", "-c:a", codec, "-t", "2"],
                 source=["-f", "lavfi", "-i", "testsrc=s=320x240:r=25", "-f", "lavfi", "-i", "sine=r=44100"])
    out = os.path.join(dest, codec + ".wav")
    run("audio", movie, out)
    seconds = subprocess.run(["soxi", "-D", out], capture_output=True, text=True).stdout.strip()
    check(seconds and abs(float(seconds) - 2.0) < 0.05, "%s: soxi reads %r seconds" % (codec, seconds))

# The sound of a movie on a media drive becomes a medium once.
drive = os.path.join(folder, "drive")
os.makedirs(os.path.join(drive, "Video"))
p = subprocess.run([tool, "media", "format", "--map", "M=" + drive, "M:"], capture_output=True, text=True, env=env)
check(p.returncode == 0, "media format: " + p.stderr)
shutil.copy(uyvy, os.path.join(drive, "Video", "uyvy.mov"))
first = run("extract-audio", os.path.join(drive, "Video", "uyvy.mov"), "--media", drive).stdout.decode()
second = run("extract-audio", os.path.join(drive, "Video", "uyvy.mov"), "--media", drive).stdout.decode()
check(first.startswith("sound ") and first == second, "extract-audio twice: %r %r" % (first, second))
waves = [os.path.join(r, f) for r, _, fs in os.walk(drive) for f in fs if f.endswith(".wav")]
check(len(waves) == 1, "extracted files: %s" % waves)
if waves:
    check(subprocess.run(["soxi", "-D", waves[0]], capture_output=True, text=True).stdout.strip().startswith("2.0"),
          "the extracted sound lasts 2 s")
    # When the identity after the movie's is held by other sound (here a mono second made by
    # sox under that file's name), that sound is not the movie's: the extraction takes the
    # next identity and leaves the other file as it was.
    other = os.path.join(folder, "other.wav")
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", other, "synth", "1", "sine", "440"], check=True)
    shutil.copy(other, waves[0])
    third = run("extract-audio", os.path.join(drive, "Video", "uyvy.mov"), "--media", drive).stdout.decode()
    check(third.startswith("sound ") and third.split("\n")[0] != first.split("\n")[0],
          "extract-audio beside other sound of its identity: %r" % third)
    check(open(waves[0], "rb").read() == open(other, "rb").read(), "the other sound was written over")
    fourth = run("extract-audio", os.path.join(drive, "Video", "uyvy.mov"), "--media", drive).stdout.decode()
    check(fourth == third, "the sound extracted beside the other is found again: %r %r" % (third, fourth))
    waves = sorted(os.path.join(r, f) for r, _, fs in os.walk(drive) for f in fs if f.endswith(".wav"))
    check(len(waves) == 2, "extracted files beside the other sound: %s" % waves)
    for wave in waves:
        if open(wave, "rb").read() != open(other, "rb").read():
            p = subprocess.run(["soxi", "-c", wave], capture_output=True, text=True)
            check(p.stdout.strip() == "2", "the new extraction's channels: %r" % p.stdout)

# Damaged input.
whole = open(uyvy, "rb").read()
cut = os.path.join(folder, "cut.mov")
open(cut, "wb").write(whole[:len(whole) // 3])
p = run("frames", cut, "--format", "uyvy", "--first", "0", "--count", "50", "--out", raw + "2", ok=False)
check(p.returncode != 0 and not os.path.exists(raw + "2"), "a cut movie gave all its frames")
junk = os.path.join(folder, "junk.avi")
open(junk, "wb").write(bytes(range(256)) * 40)
p = run("info", junk, ok=False)
check(p.returncode != 0 and b"junk.avi" in p.stderr, "junk.avi: %r" % p.stderr)

shutil.rmtree(folder, ignore_errors=True)
for f in failures:
    print("FAIL: " + f)
print("foreign tool test: %d failures" % len(failures))
sys.exit(1 if failures else 0)
