#!/usr/bin/env python3
"""Checks `orvix-tool foreign export`, `foreign compressors` and `mxf wrap` against what
ffprobe, ffmpeg, mediainfo and ImageMagick read back from the files, over timeline
scripts of ffmpeg-made picture clips (testsrc) and sox tones: AVI and QuickTime at exact
NTSC and film rates with their sound in sync, the movie header first for streaming (and
a streaming pass on a full file system that leaves the movie as first written), D-10
and long-GOP MXF with no temporary file left and a failure when the output folder
cannot be written, numbered bitmaps, native video and DV."""
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile

tool = sys.argv[1]
quick = "--quick" in sys.argv
failures = []

for program in ("ffmpeg", "ffprobe", "sox", "mediainfo", "identify"):
    if shutil.which(program) is None:
        print("skipped: missing " + program)
        sys.exit(0)


def check(cond, what):
    if not cond:
        failures.append(what)


folder = tempfile.mkdtemp(prefix="orvix-export-")
scratch = os.path.join(folder, "tmp")
os.makedirs(scratch)
env = dict(os.environ, HOME=os.path.join(folder, "home"), TMPDIR=scratch)
os.makedirs(env["HOME"])


def path(name):
    return os.path.join(folder, name)


def run(args, ok=True, prefix=()):
    p = subprocess.run(list(prefix) + [tool] + list(args), capture_output=True, env=env, timeout=900)
    if ok:
        check(p.returncode == 0, "%s: %s" % (" ".join(args), p.stderr.decode(errors="replace")))
    return p


def export(script, out, *options, ok=True, prefix=()):
    return run(["foreign", "export", script, out] + list(options), ok=ok, prefix=prefix)


def ffmpeg(args):
    subprocess.run(["ffmpeg", "-nostdin", "-y", "-v", "error"] + args, check=True)


def probe(target, entries, extra=()):
    out = subprocess.run(["ffprobe", "-v", "error"] + list(extra) + ["-show_entries", entries, "-of",
                          "compact=p=0", target], capture_output=True).stdout.decode()
    return [dict(kv.split("=", 1) for kv in line.split("|") if "=" in kv) for line in out.splitlines() if line]


def decode(target, *args):
    return subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", target] + list(args) + ["-"],
                          capture_output=True).stdout


def atoms(target):
    data = open(target, "rb").read()
    names, i = [], 0
    while i + 8 <= len(data):
        size, name = struct.unpack(">I4s", data[i:i + 8])
        if size == 1:
            size = struct.unpack(">Q", data[i + 8:i + 16])[0]
        names.append(name.decode(errors="replace"))
        if size < 8:
            break
        i += size
    return names


def leftovers():
    found = []
    for root, _, files in os.walk(folder):
        found += [os.path.join(root, f) for f in files
                  if f.endswith(".part") or f.startswith("mxfvideo") or f.startswith("mxfaudio")]
    return found


def script(name, lines):
    with open(path(name), "w") as f:
        f.write("\n".join(lines) + "\n")
    return path(name)


# The material: two tones and picture clips at the export rates.
frames = 100 if quick else 250
ntsc = frames * 1001 / 30000
subprocess.run(["sox", "-n", "-r", "48000", "-b", "16", "-c", "1", path("tone1.wav"), "synth", str(ntsc + 1), "sine",
                "440", "gain", "-6"], check=True)
subprocess.run(["sox", "-n", "-r", "48000", "-b", "16", "-c", "1", path("tone2.wav"), "synth", str(ntsc + 1), "sine",
                "1000", "gain", "-9"], check=True)
ffmpeg(["-f", "lavfi", "-i", "testsrc=s=320x240:r=30000/1001", "-frames:v", str(frames), "-c:v", "rawvideo",
        "-pix_fmt", "bgra", path("clip.avi")])
ffmpeg(["-f", "lavfi", "-i", "testsrc=s=321x240:r=30000/1001", "-frames:v", "20", "-c:v", "rawvideo", "-pix_fmt",
        "bgra", path("odd.avi")])
ffmpeg(["-f", "lavfi", "-i", "testsrc=s=320x240:r=24000/1001", "-frames:v", "48", "-c:v", "rawvideo", "-pix_fmt",
        "uyvy422", path("film.mov")])
ffmpeg(["-f", "lavfi", "-i", "testsrc=s=720x576:r=25", "-frames:v", "50", "-c:v", "rawvideo", "-pix_fmt", "uyvy422",
        path("pal.mov")])
length = "%.9f" % ntsc
ntsc_script = script("ntsc.txt", ["track", "clip tone1.wav 0 " + length, "track", "clip tone2.wav 0 " + length,
                                  "video clip.avi 0 " + length])
odd_script = script("odd.txt", ["video odd.avi 0 %.9f" % (20 * 1001 / 30000)])
film = "%.9f" % (48 * 1001 / 24000)
film_script = script("film.txt", ["track", "clip tone1.wav 0 " + film, "track", "clip tone2.wav 0 " + film,
                                  "video film.mov 0 " + film])
pal_script = script("pal.txt", ["track", "clip tone1.wav 0 2", "track", "clip tone2.wav 0 2", "video pal.mov 0 2"])

# AVI: exact NTSC rate, every frame as rendered (top row first), the sound in sync.
out = path("out.avi")
p = export(ntsc_script, out, "--sink", "avi", "--codec", "rawvideo", "--rate", "30000/1001", "--audio", "2",
           "--size", "320x240", "--rendered", path("avi.raw"))
video = probe(out, "stream=codec_type,r_frame_rate,nb_read_frames", ["-count_frames"])
check(video and video[0].get("r_frame_rate") == "30000/1001" and video[0].get("nb_read_frames") == str(frames),
      "avi: %s" % video)
rendered = open(path("avi.raw"), "rb").read()
check(len(rendered) == frames * 320 * 240 * 4, "avi rendered %d bytes" % len(rendered))
check(decode(out, "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "bgra") == rendered, "avi frames differ from the rendered")
source = decode(path("clip.avi"), "-f", "rawvideo", "-pix_fmt", "bgra")
step = 4 * 997
diff = sum(abs(rendered[i] - source[i]) for i in range(0, len(source), step)) / (len(source) // step)
check(diff < 6, "avi: the rendered frames are not the clip's (mean difference %.1f)" % diff)
sound = decode(out, "-map", "0:a", "-f", "s16le")
samples = len(sound) // 4
check(abs(samples / 48000 - frames * 1001 / 30000) <= 1001 / 30000, "avi sound lasts %d samples" % samples)
mixed = subprocess.run(["sox", "-M", path("tone1.wav"), path("tone2.wav"), "-t", "s16", "-", "trim", "0",
                        "%ds" % samples], capture_output=True).stdout
check(sound == mixed, "avi sound differs from the two tracks' tones")
# An odd width: the frames are read no further than their own rows (the sanitizer build
# watches the copies).
out = path("odd-out.avi")
export(odd_script, out, "--sink", "avi", "--rate", "30000/1001", "--size", "321x240", "--rendered", path("odd.raw"))
check(decode(out, "-f", "rawvideo", "-pix_fmt", "bgra") == open(path("odd.raw"), "rb").read(), "odd-width avi differs")
for codec in ("mjpeg", "huffyuv"):
    out = path(codec + ".avi")
    export(ntsc_script, out, "--sink", "avi", "--codec", codec, "--rate", "30000/1001", "--size", "320x240")
    s = probe(out, "stream=codec_name,r_frame_rate")
    check(s and s[0].get("codec_name") == codec and s[0].get("r_frame_rate") == "30000/1001", "%s avi: %s" % (codec, s))

# QuickTime: Motion JPEG A at the film rate with 16-bit or u-law sound; the header first.
out = path("film.mov")
export(film_script, path("out.mov"), "--sink", "mov", "--codec", "mjpa", "--rate", "24000/1001", "--audio", "2",
       "--size", "320x240")
s = probe(path("out.mov"), "stream=codec_tag_string,r_frame_rate,nb_read_frames", ["-count_frames"])
check(len(s) == 2 and s[0].get("codec_tag_string") == "mjpa" and s[0].get("r_frame_rate") == "24000/1001" and
      s[0].get("nb_read_frames") == "48" and s[1].get("codec_tag_string") == "sowt", "mov: %s" % s)
check(atoms(path("out.mov")).index("mdat") < atoms(path("out.mov")).index("moov"), "mov atoms %s" % atoms(path("out.mov")))
export(film_script, path("fast.mov"), "--sink", "mov", "--codec", "mjpa", "--rate", "24000/1001", "--audio", "2",
       "--size", "320x240", "--compress-audio", "--streaming")
s = probe(path("fast.mov"), "stream=codec_tag_string")
check(len(s) == 2 and s[1].get("codec_tag_string") == "ulaw", "ulaw mov: %s" % s)
order = atoms(path("fast.mov"))
check("moov" in order and "mdat" in order and order.index("moov") < order.index("mdat"), "streaming atoms %s" % order)
check(decode(path("fast.mov"), "-map", "0:v", "-f", "rawvideo") == decode(path("out.mov"), "-map", "0:v", "-f",
      "rawvideo"), "the streaming movie's pictures differ")
p = run(["foreign", "compressors", "mov"])
check(p.stdout.decode().startswith("2vuy ") and "mjpa " in p.stdout.decode(), "mov compressors: %s" % p.stdout)
p = run(["foreign", "compressors", "avi"])
check(p.stdout.decode().split("\n")[:2] == ["**No Compression**", "mjpeg"], "avi compressors: %s" % p.stdout)

# A streaming pass on a full file system: the movie stays as first written.
size = os.path.getsize(path("out.mov"))
full = path("full")
os.makedirs(full)
inner = "mount -t tmpfs -o size=%d tmpfs '%s' && '%s' foreign export '%s' '%s' --sink mov --codec mjpa " \
        "--rate 24000/1001 --audio 2 --size 320x240 --streaming; echo status $?; ls -a '%s'; " \
        "ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 " \
        "'%s/m.mov'" % (size * 3 // 2 + 65536, full, tool, film_script, full + "/m.mov", full, full)
p = subprocess.run(["unshare", "-rm", "sh", "-c", inner], capture_output=True, env=env, timeout=600)
if b"status" not in p.stdout:
    print("skipped: no private mount for a full file system (%s)" % p.stderr.decode(errors="replace").strip())
else:
    lines = p.stdout.decode().split()
    check("status" in lines and lines[lines.index("status") + 1] == "1",
          "a failed streaming pass is reported: %s %s" % (lines, p.stderr))
    check("m.mov" in lines and not any(n.endswith(".part") for n in lines) and lines[-1] == "48",
          "the first movie is kept whole: %s" % lines)

# D-10: IMX frames of the video pipeline's compressor with AES3 sound, as OP1a.
out = path("d10.mxf")
export(pal_script, out, "--sink", "mxf-d10", "--audio", "2")
info = subprocess.run(["mediainfo", out], capture_output=True).stdout.decode()
check("OP-1a" in info and "IMX 50" in info and info.count("Frame (D-10)") >= 2, "d10 mediainfo:\n" + info)
s = probe(out, "stream=codec_name,nb_read_frames", ["-count_frames"])
check(len(s) == 2 and s[0].get("codec_name") == "mpeg2video" and s[0].get("nb_read_frames") == "50" and
      s[1].get("codec_name") == "pcm_s16le", "d10: %s" % s)
check(not leftovers(), "temporary files left: %s" % leftovers())
# An output folder that cannot be written: the failure, and no MXF.
locked = path("locked")
os.makedirs(locked)
if os.geteuid() != 0:
    os.chmod(locked, 0o555)
    p = export(pal_script, os.path.join(locked, "x.mxf"), "--sink", "mxf-d10", "--audio", "2", ok=False)
    os.chmod(locked, 0o755)
else:
    # Root writes through permissions: the folder is a read-only mount of its own.
    inner = "mount -t tmpfs -o ro tmpfs '%s' || exit 99; exec \"$@\"" % locked
    p = export(pal_script, os.path.join(locked, "x.mxf"), "--sink", "mxf-d10", "--audio", "2", ok=False,
               prefix=["unshare", "-rm", "sh", "-c", inner, "sh"])
if p.returncode == 99 or (p.returncode != 0 and b"unshare" in p.stderr):
    print("skipped: no read-only folder to write to (%s)" % p.stderr.decode(errors="replace").strip())
else:
    check(p.returncode == 1 and b"Error: Mxf wrap failed. Check log" in p.stderr, "locked d10: %s" % p.stderr)
    check(not os.path.exists(os.path.join(locked, "x.mxf")), "an MXF in the locked folder")
check(not leftovers(), "temporary files left after the failure: %s" % leftovers())

# Long GOP: the essence of the source clip, byte for byte.
ffmpeg(["-f", "lavfi", "-i", "testsrc=s=720x576:r=25", "-f", "lavfi", "-i", "sine=r=48000", "-c:v", "mpeg2video",
        "-g", "12", "-bf", "2", "-pix_fmt", "yuv422p", "-b:v", "50M", "-c:a", "pcm_s16le", "-t", "2", "-timecode",
        "10:00:00:00", path("lgop.mxf")])
out = path("lgop-out.mxf")
export(pal_script, out, "--sink", "mxf-longgop", "--source-mxf", path("lgop.mxf"), "--track", "0:0", "--audio", "2")
essence = [hashlib.md5(decode(f, "-map", "0:v", "-c", "copy", "-f", "mpeg2video")).hexdigest()
           for f in (path("lgop.mxf"), out)]
check(essence[0] == essence[1], "long-GOP essence differs: %s" % essence)
check("OP-1a" in subprocess.run(["mediainfo", out], capture_output=True).stdout.decode(), "long-GOP not OP1a")

# mxf wrap alone: the elementary stream of the D-10 export and a WAV.
ffmpeg(["-i", path("d10.mxf"), "-map", "0:v", "-c", "copy", "-f", "mpeg2video", path("d10.m2v")])
ffmpeg(["-i", path("d10.mxf"), "-map", "0:a", "-c:a", "pcm_s16le", path("d10.wav")])
p = run(["mxf", "wrap", path("d10.m2v"), path("d10.wav"), path("rewrapped.mxf"), "--d10"])
check(p.stdout.decode().strip() == "frames 50", "mxf wrap: %s" % p.stdout)
check(decode(path("rewrapped.mxf"), "-map", "0:v", "-c", "copy", "-f", "mpeg2video") ==
      open(path("d10.m2v"), "rb").read(), "rewrapped essence differs")
p = run(["mxf", "wrap", path("tone1.wav"), path("bad.mxf")], ok=False)
check(p.returncode == 1 and not os.path.exists(path("bad.mxf")), "a wrap of no MPEG: %s" % p.stderr)

# Bitmaps: numbered from the first frame, at the export size.
bmp = path("bmp")
os.makedirs(bmp)
export(pal_script, os.path.join(bmp, "base.bmp"), "--sink", "bmp", "--digits", "4", "--first", "90000", "--size",
       "360x288")
names = sorted(os.listdir(bmp))
check(names[:2] == ["base_90000.bmp", "base_90001.bmp"] and len(names) == 50, "bitmaps: %s" % names[:3])
ident = subprocess.run(["identify", "-format", "%w %h\n", os.path.join(bmp, "base_90000.bmp"),
                        os.path.join(bmp, "base_90049.bmp")], capture_output=True).stdout.decode().split()
check(ident == ["360", "288", "360", "288"], "identify: %s" % ident)

# Native video: the header, then the frames as rendered.
out = path("out.vmu")
export(pal_script, out, "--sink", "vmu", "--rendered", path("vmu.raw"))
data = open(out, "rb").read()
width, height, bits, line = struct.unpack_from("<4i", data, 12)
count, = struct.unpack_from("<i", data, 36)
stride, = struct.unpack_from("<i", data, 96)
offset, = struct.unpack_from("<q", data, 104)
check(data[:3] == b"vmu" and struct.unpack_from("<i", data, 4)[0] == 112 and (width, height, bits, count) ==
      (720, 576, 16, 50), "vmu header %s" % ((width, height, bits, count),))
raw = open(path("vmu.raw"), "rb").read()
frame = 720 * 576 * 2
check(all(data[offset + n * stride:offset + n * stride + frame] == raw[n * frame:(n + 1) * frame] for n in range(50)),
      "vmu frames differ from the rendered")
out = path("out.dif")
export(pal_script, out, "--sink", "dv")
s = probe(out, "stream=codec_name,width,height")
check(s and s[0] == {"codec_name": "dvvideo", "width": "720", "height": "576"} and os.path.getsize(out) == 50 * 144000,
      "dv: %s %d" % (s, os.path.getsize(out)))

# Bad requests are refused with a usage error or a clear failure.
check(run(["foreign", "export", pal_script, path("x.avi"), "--sink", "wmv"], ok=False).returncode == 2, "sink wmv")
check(run(["foreign", "export", pal_script, path("x.avi"), "--sink", "avi", "--rate", "0/1"], ok=False).returncode == 2,
      "rate 0")
p = run(["foreign", "export", pal_script, folder, "--sink", "mov"], ok=False)
check(p.returncode == 1 and os.path.isdir(folder), "a folder as the movie: %s" % p.stderr)

check(not leftovers(), "temporary files left at the end: %s" % leftovers())
shutil.rmtree(folder, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
