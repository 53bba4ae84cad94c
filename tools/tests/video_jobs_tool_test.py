#!/usr/bin/env python3
"""`orvix-tool export-video` and `import-video` against what ffmpeg, ffprobe, sox and
ImageMagick make and read back: an ffmpeg testsrc clip wrapped as native video exported
as bitmaps by Rec. 601 (PSNR against ffmpeg's conversion) and through the display path
(within 1 LSB of it); DV frames passed through unchanged with exact range lengths; two
sox tones mixed into a QuickTime movie with its picture; the D-10 panel's sample-rate
check and long-GOP MPEG essence copied byte for byte; a bitmap sequence, a range of it,
a 25 fps movie imported at 29.97 frame for frame, a movie's two sound channels as two
clips over a WAV equal to ffmpeg's decoding, a second take of the same name with its own
sound, and a ".DV" file placed as it is."""
import array
import hashlib
import math
import os
import shutil
import subprocess
import sys
import tempfile

tool = os.path.abspath(sys.argv[1])
quick = "--quick" in sys.argv
for program in ("ffmpeg", "ffprobe", "sox", "compare"):
    if shutil.which(program) is None:
        print("skipped: missing " + program)
        sys.exit(0)
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


folder = tempfile.mkdtemp(prefix="orvix-vjobs-")
env = dict(os.environ, HOME=os.path.join(folder, "home"))
os.makedirs(env["HOME"])
drive = os.path.join(folder, "drive")
os.makedirs(drive)
here = os.path.join(folder, "cwd")
os.makedirs(here)


def run(args, ok=True):
    p = subprocess.run([tool] + list(args), capture_output=True, text=True, env=env, timeout=900, cwd=here)
    if ok:
        check(p.returncode == 0, "%s: %d %s" % (" ".join(args), p.returncode, p.stderr))
    return p


def lines(p, word):
    return [l.split()[1:] for l in p.stdout.splitlines() if l.startswith(word + " ")]


def ffmpeg(args):
    subprocess.run(["ffmpeg", "-nostdin", "-y", "-v", "error"] + args, check=True)


def decode(path, *args):
    return subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path] + list(args) + ["-"],
                          capture_output=True).stdout


def probe(path, entries, extra=()):
    out = subprocess.run(["ffprobe", "-v", "error"] + list(extra) + ["-show_entries", entries, "-of", "compact=p=0",
                          path], capture_output=True, text=True).stdout
    return [dict(kv.split("=", 1) for kv in l.split("|") if "=" in kv) for l in out.splitlines() if l]


def psnr(a, b):
    step = 5
    n = len(a[::step])
    mse = sum((x - y) * (x - y) for x, y in zip(a[::step], b[::step])) / max(n, 1)
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


run(["media", "format", "--map", "M=" + drive, "M:"])
media = None
for root, dirs, _ in os.walk(drive):
    if os.path.basename(root) == "Media":
        media = root
check(media is not None, "the formatted drive has no media folder")
if media is None:
    print("\n".join(failures))
    sys.exit(1)
program_media = "M:\\" + os.path.relpath(media, drive).replace("/", "\\")
M = ["--media", "M=" + drive]


def project(name, audio=2, video=1):
    path = os.path.join(folder, name)
    run(["edit", "--project", path, "--new", str(audio), str(video)] + M + ["--save", path])
    return path


def place(file, proj, *extra, ok=True):
    return run(["import-video", file, "--project", proj] + M + list(extra), ok=ok)


def export(proj, *extra, ok=True):
    return run(["export-video", proj] + M + list(extra), ok=ok)


# --- The picture: 2 s of testsrc as 4:2:2, wrapped as native video. ---------------------
raw = os.path.join(folder, "clip.uyvy")
ffmpeg(["-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-t", "2", "-pix_fmt", "uyvy422", "-f", "rawvideo", raw])
run(["video", "wrap", "--size", "720x576", "--rate", "25/1", raw, os.path.join(media, "clip.vmu")])
pal = project("pal.quillon")
p = place(program_media + "\\clip.vmu", pal)
check(lines(p, "frames") == [["50"]], "the native clip: %s" % p.stdout)

ref = subprocess.run(["ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "uyvy422", "-s", "720x576", "-i", raw,
                      "-vf", "scale=in_color_matrix=bt601:out_color_matrix=bt601", "-pix_fmt", "bgr24", "-f",
                      "rawvideo", "-"], capture_output=True).stdout
frame_bytes = 720 * 576 * 3
for colour in ("601", "gpu"):
    out = os.path.join(folder, "bmp-" + colour)
    os.makedirs(out)
    p = export(pal, "--format", "bitmap", "--colour", colour, "--range", "project", "--out", os.path.join(out, "f.bmp"))
    names = sorted(os.listdir(out))
    check(len(names) == 50 and names[0] == "f_0000.bmp" and names[-1] == "f_0049.bmp",
          "%s: %d bitmaps %s" % (colour, len(names), names[:2]))
    check(p.stdout.splitlines()[-1] == "progress Export Video", "%s progress: %s" % (colour, p.stdout))
    if colour == "601" and len(names) == 50:
        ours = decode(os.path.join(out, "f_%04d.bmp"), "-f", "rawvideo", "-pix_fmt", "bgr24")
        for k in range(0, 50, 7 if quick else 1):
            value = psnr(ours[k * frame_bytes:(k + 1) * frame_bytes], ref[k * frame_bytes:(k + 1) * frame_bytes])
            check(value >= 40, "601 bitmap %d: PSNR %.1f dB" % (k, value))
for k in (0, 17, 49):
    a = os.path.join(folder, "bmp-601", "f_%04d.bmp" % k)
    b = os.path.join(folder, "bmp-gpu", "f_%04d.bmp" % k)
    c = subprocess.run(["compare", "-metric", "MAE", a, b, "null:"], capture_output=True, text=True)
    mae = float(c.stderr.split()[0]) if c.stderr.split() else 1e9
    check(mae <= 65535 / 255, "display path frame %d: MAE %s" % (k, c.stderr.strip()))

# --- DV passed through, and the range lengths. ---------------------------------------
ffmpeg(["-f", "lavfi", "-i", "testsrc=s=720x576:r=25", "-t", "2", "-target", "pal-dv", os.path.join(media, "dv.dif")])
dv = project("dv.quillon")
place(program_media + "\\dv.dif", dv)


def framemd5(path):
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-f", "framemd5", "-c", "copy", "-"],
                         capture_output=True, text=True).stdout
    return [l.split(",")[-1].strip() for l in out.splitlines() if l and not l.startswith("#")]


out = os.path.join(folder, "out.dif")
export(dv, "--format", "native", "--dv", "--range", "project", "--out", out)
source_md5 = framemd5(os.path.join(media, "dv.dif"))
check(len(source_md5) == 50 and framemd5(out) == source_md5, "DV frames are not passed through unchanged")
for end, count in ((48000, 25), (48004, 26)):
    out = os.path.join(folder, "range%d.dif" % end)
    export(dv, "--format", "native", "--dv", "--range", "inout", "--range-in", "0", "--range-out", str(end), "--out", out)
    s = probe(out, "stream=nb_read_frames", ["-count_frames"])
    check(s and s[0].get("nb_read_frames") == str(count), "range to %d: %s" % (end, s))
    check(framemd5(out) == source_md5[:count], "range to %d: other frames" % end)

# --- Two selected tracks of sox tones with the picture in a QuickTime movie. ---------
tones = []
for i, (freq, gain) in enumerate(((440, -6), (1000, -9))):
    t = os.path.join(media, "tone%d.wav" % (i + 1))
    subprocess.run(["sox", "-n", "-r", "48000", "-b", "16", "-c", "1", t, "synth", "2", "sine", str(freq), "gain",
                    str(gain)], check=True)
    tones.append(t)
run(["edit", "--project", pal] + M + ["--call", "Import 0 0 %s\\tone1.wav" % program_media, "--call",
                                      "Import 1 0 %s\\tone2.wav" % program_media, "--save", pal])
out = os.path.join(folder, "out.mov")
p = export(pal, "--format", "quicktime", "--audio", "--select", "1,2", "--range", "project", "--out", out)
check(lines(p, "channels") == [["2"]] and "Export Video/Audio: 2 tracks" in p.stdout, "movie sound: %s" % p.stdout)
streams = probe(out, "stream=codec_type,channels,duration")
audio = [s for s in streams if s.get("codec_type") == "audio"]
video = [s for s in streams if s.get("codec_type") == "video"]
check(len(audio) == 1 and audio[0].get("channels") == "2", "movie sound streams: %s" % streams)
if audio and video:
    check(abs(float(audio[0]["duration"]) - float(video[0]["duration"])) <= 1 / 25 + 1e-6,
          "sound and picture lengths differ: %s" % streams)
ours = array.array("h", decode(out, "-map", "0:a", "-f", "s16le"))
mixed = array.array("h", subprocess.run(["sox", "-M"] + tones + ["-t", "s16", "-"], capture_output=True).stdout)
# The clips' automatic fades shape their first and last milliseconds only.
edge = 2 * 480
check(len(ours) == len(mixed) and ours[edge:-edge] == mixed[edge:-edge],
      "the movie's sound is not the tones (%d against %d samples)" % (len(ours), len(mixed)))
p = export(pal, "--format", "quicktime", "--audio", "--select", "", "--range", "project", "--out",
           os.path.join(folder, "silent.mov"))
check(p.stdout.splitlines()[-1] == "progress Export Video" and lines(p, "channels") == [["0"]],
      "no selected track: %s" % p.stdout)

# --- The MPEG panels on ffmpeg-made IMX and long-GOP MXF. ----------------------------
ffmpeg(["-f", "lavfi", "-i", "testsrc=s=720x608:r=25", "-f", "lavfi", "-i", "sine=r=48000", "-c:v", "mpeg2video",
        "-g", "1", "-pix_fmt", "yuv422p", "-b:v", "50M", "-minrate", "50M", "-maxrate", "50M", "-bufsize", "2000000",
        "-rc_init_occupancy", "2000000", "-intra_vlc", "1", "-non_linear_quant", "1", "-qmax", "12", "-c:a",
        "pcm_s16le", "-t", "1", "-f", "mxf_d10", os.path.join(media, "imx.mxf")])
ffmpeg(["-f", "lavfi", "-i", "testsrc=s=1920x1080:r=25", "-f", "lavfi", "-i", "sine=r=48000", "-c:v", "mpeg2video",
        "-g", "15", "-bf", "2", "-pix_fmt", "yuv422p", "-b:v", "50M", "-c:a", "pcm_s16le", "-t", "2", "-f", "mxf",
        os.path.join(media, "lgop.mxf")])
imx = project("imx.quillon")
place(program_media + "\\imx.mxf", imx, "--as-is")
run(["edit", "--project", imx] + M + ["--call", "SetProjectSampleRate 44100", "--save", imx])
p = export(imx, "--format", "d10", "--range", "clip", "--out", os.path.join(folder, "d10.mxf"), ok=False)
check(p.returncode == 1 and "D10 export: Sample Rate is not 48000" in p.stderr, "44.1 kHz D-10: %s" % p.stderr)
check(not os.path.exists(os.path.join(folder, "d10.mxf")), "a refused D-10 export wrote its file")


def essence(path):
    return hashlib.md5(decode(path, "-map", "0:v", "-c", "copy", "-f", "mpeg2video")).hexdigest()


lgop = project("lgop.quillon")
place(program_media + "\\lgop.mxf", lgop, "--as-is")
out = os.path.join(folder, "lgop-out.mxf")
export(lgop, "--format", "longgop", "--range", "clip", "--out", out)
check(os.path.exists(out) and essence(out) == essence(os.path.join(media, "lgop.mxf")),
      "the long-GOP essence is not copied byte for byte")
# The long-GOP panel takes the clip under the play head only: past the clip there is
# nothing it can export.
p = export(lgop, "--format", "longgop", "--range", "project", "--at", "480000", "--out",
           os.path.join(folder, "lgop2.mxf"), ok=False)
check(p.returncode == 1 and "No range can be exported" in p.stderr, "long GOP takes the current clip only: %s" % p.stderr)

# --- Imports. ---------------------------------------------------------------------------
src = os.path.join(folder, "src")
os.makedirs(src)
ffmpeg(["-f", "lavfi", "-i", "testsrc=s=320x240:r=25", "-frames:v", "25", os.path.join(src, "seq_%04d.bmp")])
imp = project("imp.quillon")
p = place(os.path.join(src, "seq_0001.bmp"), imp)
check(lines(p, "frames") == [["25"]], "bitmap sequence: %s %s" % (p.stdout, p.stderr))
p = place(os.path.join(src, "seq_0001.bmp"), imp, "--range", "10-20", "--at", "96000")
check(lines(p, "frames") == [["11"]], "bitmap range 10-20: %s" % p.stdout)
p = place(os.path.join(src, "seq_0001.bmp"), imp, "--range", "1-30", "--at", "192000")
check(lines(p, "frames") == [["25"]], "bitmap range past the end: %s" % p.stdout)

movie = os.path.join(src, "take1.mov")
ffmpeg(["-f", "lavfi", "-i", "testsrc=s=320x240:r=25", "-f", "lavfi", "-i", "sine=f=440:r=48000", "-f", "lavfi",
        "-i", "sine=f=1000:r=48000", "-filter_complex", "[1:a][2:a]amerge=inputs=2[a]", "-map", "0:v", "-map", "[a]",
        "-t", "2", "-c:v", "rawvideo", "-pix_fmt", "uyvy422", "-c:a", "pcm_s16le", movie])
mov = project("mov.quillon")
p = place(movie, mov, "--rate", "ntsc", "--audio")
want = round(2 * 29.97)
check(lines(p, "frames") == [[str(want)]], "29.97 import: %s %s" % (p.stdout, p.stderr))
check(lines(p, "audio-clip") == [["take1", "1"], ["take1_R", "2"]], "the two sound clips: %s" % p.stdout)
wav = lines(p, "wav")
if wav:
    check(decode(wav[0][0], "-f", "s16le") == decode(movie, "-map", "0:a", "-f", "s16le"),
          "the imported WAV is not the movie's sound")
dump = run(["edit", "--project", mov] + M + ["--dump"]).stdout
names = [l for l in dump.splitlines() if l.startswith("clip ")]
check(any('name="take1"' in l and "track=1" in l for l in names) and
      any('name="take1_R"' in l and "track=2" in l for l in names), "the dump: %s" % "\n".join(names))
new = [f for f in os.listdir(media) if f.endswith(".vmu") and f != "clip.vmu"]
newest = max((os.path.join(media, f) for f in new), key=os.path.getmtime)
extracted = os.path.join(folder, "ntsc.raw")
run(["video", "extract", newest, extracted])
got = open(extracted, "rb").read()
source = decode(movie, "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "uyvy422")
n = 320 * 240 * 2
check(len(got) == want * n, "29.97 import holds %d bytes" % len(got))
for k in range(min(want, len(got) // n)):
    s = k * 25 * 100 // 2997
    if got[k * n:(k + 1) * n] != source[s * n:(s + 1) * n]:
        check(False, "29.97 frame %d is not source frame %d" % (k, s))
        break
# The same file again takes the WAV it made; another take1.mov its own.
p = place(movie, mov, "--audio", "--at", "240000")
check(lines(p, "wav") and lines(p, "wav")[0][-1] == "reused", "the same take again: %s" % p.stdout)
other = os.path.join(folder, "other")
os.makedirs(other)
movie2 = os.path.join(other, "take1.mov")
ffmpeg(["-f", "lavfi", "-i", "testsrc=s=320x240:r=25", "-f", "lavfi", "-i", "sine=f=300:r=48000", "-f", "lavfi",
        "-i", "sine=f=700:r=48000", "-filter_complex", "[1:a][2:a]amerge=inputs=2[a]", "-map", "0:v", "-map", "[a]",
        "-t", "1", "-c:v", "rawvideo", "-pix_fmt", "uyvy422", "-c:a", "pcm_s16le", movie2])
p = place(movie2, mov, "--audio", "--at", "480000")
wav2 = lines(p, "wav")
check(wav2 and wav2[0][-1] != "reused" and (not wav or wav2[0][0] != wav[0][0]), "another take1.mov: %s" % p.stdout)
if wav2:
    check(decode(wav2[0][0], "-f", "s16le") == decode(movie2, "-map", "0:a", "-f", "s16le"),
          "the second take's WAV is not its own sound")

shutil.copy(os.path.join(media, "dv.dif"), os.path.join(media, "CAPS.DV"))
p = place(program_media + "\\CAPS.DV", imp, "--at", "960000")
check(lines(p, "frames") == [["50"]] and "is a native format file" in p.stderr, ".DV placed: %s %s" % (p.stdout, p.stderr))
after = [f for f in os.listdir(media) if f.endswith(".vmu") and f != "clip.vmu"]
check(len(after) == len(new) + 2, "a native file was converted: %d files, %d before" % (len(after), len(new)))
# A file dropped at a time goes there, not to the play head.
p = place(program_media + "\\dv.dif", imp, "--at", "96000", "--place-at", "1440000")
clip = lines(p, "video-clip")
check(clip and clip[0][1] == "1440000", "placed at the drop time: %s" % p.stdout)

# Dropped on the timeline: a movie with sound asks whether its sound comes too, an AVI
# file asks in its own words, a movie's sound taken before is used again unasked, and
# with its timecode rule a movie made with the timecode 10:00:00:00 goes there (10 h at
# 48 kHz) instead of to the drop time.
tc = os.path.join(folder, "tc")
os.makedirs(tc)
tcmovie = os.path.join(tc, "take9.mov")
avi = os.path.join(tc, "take9avi.avi")
for out in (tcmovie, avi):
    ffmpeg(["-f", "lavfi", "-i", "testsrc=s=320x240:r=25", "-f", "lavfi", "-i", "sine=f=440:r=48000", "-t", "1",
            "-c:v", "rawvideo", "-pix_fmt", "uyvy422" if out == tcmovie else "bgr24", "-c:a", "pcm_s16le",
            "-timecode", "10:00:00:00", out])
movie_question = "Would you like to import the audio for this video file?"
for rules, answer, sound, start in (("ask-sound", "no", False, "96000"), ("ask-sound", "yes", True, "96000"),
                                    ("ask-sound,own-timecode", "no", True, "1728000000")):
    p = place(tcmovie, mov, "--drop", rules, "--answers", answer, "--place-at", "96000")
    clip = lines(p, "video-clip")
    check(lines(p, "asked") == [movie_question.split()] or (sound and lines(p, "wav")),
          "%s %s: the question %s" % (rules, answer, p.stdout))
    check(bool(lines(p, "audio-clip")) == sound, "%s %s: the sound %s" % (rules, answer, p.stdout))
    check(clip and clip[0][1] == start, "%s %s: placed %s" % (rules, answer, p.stdout))
# The sound taken the time before is used again without asking.
check(not lines(p, "asked") and lines(p, "wav") and lines(p, "wav")[0][-1] == "reused", "again: %s" % p.stdout)
check("Quicktime clip placed at 10:00:00:00" in p.stderr, "the timecode placement was not told: %s" % p.stderr)
p = place(avi, mov, "--drop", "ask-sound", "--answers", "yes", "--place-at", "96000")
check(lines(p, "asked") == ["The video clip take9avi has audio tracks. Would you like to import this audio?".split()]
      and lines(p, "audio-clip"), "the AVI file's sound: %s" % p.stdout)
p = place(avi, mov, "--drop", "no-sound", "--audio", "--place-at", "96000")
check(not lines(p, "asked") and not lines(p, "audio-clip"), "no sound asked for: %s" % p.stdout)

# Usage errors.
for args in (["export-video", pal, "--format", "tiff", "--out", "x"], ["import-video", movie],
             ["import-video", movie, "--project", mov, "--scale", "1x"],
             ["import-video", movie, "--project", mov, "--drop", "sound"]):
    check(run(args, ok=False).returncode == 2, "usage: %s" % args)

if failures:
    print("\n".join(failures))
    sys.exit(1)
shutil.rmtree(folder)
print("video jobs tool test passed")
