#!/usr/bin/env python3
"""Checks MXF reading through `orvix-tool mxf` against files made by ffmpeg at test time
(DV25 OP1a with two sound tracks and a timecode, DV50, DV in OPAtom, D-10, long-GOP
MPEG-2, 24-bit sound in OPAtom, DV at 30000/1001): tracks and timecode against ffprobe;
payload offsets against ffprobe's packet positions and the KLV header read there;
unpacked WAVs and sound fills sample-exact against ffmpeg's decode; the ".fif" index
size, reuse and rebuild after touch; truncated and damaged files refused cleanly."""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
folder = tempfile.mkdtemp(prefix="orvix-mxf-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))


def check(cond, what):
    if not cond:
        failures.append(what)


def run(args):
    p = subprocess.run([tool, "mxf"] + args, capture_output=True, env=env)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def ffmpeg(args):
    subprocess.run(["ffmpeg", "-v", "error", "-y"] + args, check=True)


def path(name):
    return os.path.join(folder, name)


def probe(name, what):
    out = subprocess.run(["ffprobe", "-v", "error", "-of", "json"] + what + [path(name)], capture_output=True,
                         check=True).stdout
    return json.loads(out)


def decode(name, index, fmt="s16le"):
    return subprocess.run(["ffmpeg", "-v", "error", "-i", path(name), "-map", "0:a:%d" % index, "-f", fmt, "-"],
                          capture_output=True, check=True).stdout


def klv_header_length(data, pos):
    b = data[pos + 16]
    return 17 + (b & 0x7F if b & 0x80 else 0)


if shutil.which("ffmpeg") is None or shutil.which("ffprobe") is None:
    print("ffmpeg missing: MXF checks skipped")
    sys.exit(0)

pal = ["-f", "lavfi", "-i", "testsrc=s=720x576:r=25"]
sine = ["-f", "lavfi", "-i", "sine=f=997:r=48000"]
ffmpeg(pal + sine + ["-map", "0:v", "-map", "1:a", "-map", "1:a", "-c:v", "dvvideo", "-pix_fmt", "yuv420p",
                     "-c:a", "pcm_s16le", "-t", "2", "-timecode", "10:00:00:00", path("dv25.mxf")])
ffmpeg(pal + sine + ["-map", "0:v", "-map", "1:a", "-c:v", "dvvideo", "-pix_fmt", "yuv422p", "-c:a", "pcm_s16le",
                     "-t", "1", path("dv50.mxf")])
ffmpeg(pal + ["-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-t", "2", "-f", "mxf_opatom", path("dvatom.mxf")])
# D-10 with four AES3 channels, each its own level of the tone.
ffmpeg(["-f", "lavfi", "-i", "testsrc=s=720x608:r=25", "-f", "lavfi", "-i",
        "sine=r=48000,pan=4c|c0=c0|c1=-0.5*c0|c2=0.25*c0|c3=0.7*c0", "-c:v", "mpeg2video",
        "-g", "1", "-pix_fmt", "yuv422p", "-b:v", "50M", "-minrate", "50M", "-maxrate", "50M", "-bufsize", "2000000",
        "-rc_init_occupancy", "2000000", "-intra_vlc", "1", "-non_linear_quant", "1", "-qmax", "12", "-c:a",
        "pcm_s16le", "-t", "1", "-f", "mxf_d10", path("d10.mxf")])
ffmpeg(pal + sine + ["-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-pix_fmt", "yuv422p", "-b:v", "50M", "-c:a",
                     "pcm_s16le", "-t", "2", "-timecode", "10:00:00:00", path("lgop.mxf")])
ffmpeg(["-f", "lavfi", "-i", "sine=f=440:r=48000", "-c:a", "pcm_s24le", "-t", "2", "-f", "mxf_opatom",
        path("snd.mxf")])
ffmpeg(pal + ["-c:v", "mpeg2video", "-pix_fmt", "yuv420p", "-t", "1", "-f", "mxf_opatom", path("mpegatom.mxf")])
ffmpeg(["-f", "lavfi", "-i", "testsrc=s=720x480:r=30000/1001", "-f", "lavfi", "-i", "sine=f=997:r=48000",
        "-c:v", "dvvideo", "-pix_fmt", "yuv411p", "-c:a", "pcm_s16le", "-t", "2", path("ntsc.mxf")])


def info(name):
    code, out, err = run(["info", path(name)])
    check(code == 0, "info %s: %d %s" % (name, code, err))
    tracks = []
    tc = None
    for line in out.splitlines():
        w = line.split()
        if w and w[0] == "track":
            d = {"id": w[1]}
            i = 2
            while i + 1 < len(w):
                if w[i] == "label":
                    j = i + 1
                    while not w[j].endswith('"'):
                        j += 1
                    d["label"] = " ".join(w[i + 1:j + 1]).strip('"')
                    i = j + 1
                else:
                    d[w[i]] = w[i + 1]
                    i += 2
            tracks.append(d)
        elif w and w[0] == "timecode":
            tc = w[1]
    return tracks, tc, out


# Tracks against ffprobe.
for name in ["dv25.mxf", "dv50.mxf", "dvatom.mxf", "d10.mxf", "lgop.mxf", "snd.mxf", "ntsc.mxf", "mpegatom.mxf"]:
    tracks, tc, out = info(name)
    streams = probe(name, ["-show_streams", "-count_packets"])["streams"]
    pictures = [t for t in tracks if t["kind"] == "picture"]
    sounds = [t for t in tracks if t["kind"] == "sound"]
    vs = [s for s in streams if s["codec_type"] == "video"]
    as_ = [s for s in streams if s["codec_type"] == "audio"]
    check(len(pictures) == len(vs) and len(sounds) == len(as_), "%s track kinds: %s" % (name, out))
    for t, s in zip(pictures, vs):
        check(t["rate"] == s["r_frame_rate"] or t["rate"] == s["avg_frame_rate"],
              "%s picture rate %s vs %s" % (name, t["rate"], s["r_frame_rate"]))
        check(int(t["duration"]) == int(s["nb_read_packets"]), "%s picture duration %s vs %s" %
              (name, t["duration"], s["nb_read_packets"]))
    for t, s in zip(sounds, as_):
        check(int(t["channels"]) == s["channels"], "%s channels %s vs %s" % (name, t["channels"], s["channels"]))
        check(int(t["bits"]) == int(s.get("bits_per_sample") or s.get("bits_per_raw_sample")),
              "%s bits %s vs %s" % (name, t["bits"], s.get("bits_per_sample")))
        check(int(t["samplerate"]) == int(s["sample_rate"]), "%s sample rate" % name)
        check(int(t["wavedata"]) == 44, "%s wave data offset %s" % (name, t["wavedata"]))
    if name in ("dv25.mxf", "lgop.mxf"):
        check(tc == "10:00:00:00", "%s timecode %s" % (name, tc))
    if name == "d10.mxf":
        check(2 <= int(pictures[0]["mpeg"]) <= 7, "d10 MPEG pattern %s" % pictures[0]["mpeg"])
        check(sounds[0]["label"] == "D10 Audio AES3", "d10 sound label %s" % sounds[0]["label"])
    if name == "lgop.mxf":
        check(int(pictures[0]["mpeg"]) in (9, 13, 20, 24, 41, 45, 49, 51), "lgop pattern %s" % pictures[0]["mpeg"])
    if name.startswith("dv"):
        check(pictures[0]["dv"] == "1" and pictures[0]["mpeg"] == "100000", "%s DV track %s" % (name, out))
    if name == "snd.mxf":
        check(sounds[0]["label"] == "Broadcast Wave", "snd label %s" % sounds[0]["label"])

# Kinds, frame counts, channels, bits and timecode against mediainfo, where it is installed.
if shutil.which("mediainfo"):
    for name in ["dv25.mxf", "d10.mxf", "lgop.mxf", "snd.mxf"]:
        tracks, tc, out = info(name)
        mi = json.loads(subprocess.run(["mediainfo", "--Output=JSON", path(name)], capture_output=True,
                                       check=True).stdout)["media"]["track"]
        video = [t for t in mi if t.get("@type") == "Video"]
        audio = [t for t in mi if t.get("@type") == "Audio"]
        pictures = [t for t in tracks if t["kind"] == "picture"]
        sounds = [t for t in tracks if t["kind"] == "sound"]
        check(len(video) == len(pictures) and len(audio) == len(sounds), "%s kinds against mediainfo" % name)
        for t, m in zip(pictures, video):
            check(m.get("FrameCount") is None or int(m["FrameCount"]) == int(t["duration"]),
                  "%s frames against mediainfo: %s" % (name, m.get("FrameCount")))
        for t, m in zip(sounds, audio):
            check(int(m.get("Channels", t["channels"])) == int(t["channels"]) and
                  int(m.get("BitDepth", t["bits"])) == int(t["bits"]), "%s sound against mediainfo" % name)
        codes = {t.get("TimeCode_FirstFrame") for t in mi if t.get("TimeCode_FirstFrame")}
        if name in ("dv25.mxf", "lgop.mxf"):
            check(codes == {tc}, "%s timecode %s against mediainfo %s" % (name, tc, codes))

# Payload offsets of every picture edit unit against ffprobe's packets.
for name in ["dv25.mxf", "d10.mxf", "lgop.mxf", "dv50.mxf", "mpegatom.mxf"]:
    tracks, _, _ = info(name)
    pic = [t for t in tracks if t["kind"] == "picture"][0]["id"]
    code, out, err = run(["offsets", path(name), "--track", pic])
    mine = [tuple(int(x) for x in line.split()[1:]) for line in out.splitlines()]
    packets = [p for p in probe(name, ["-show_packets", "-select_streams", "v"])["packets"]]
    data = open(path(name), "rb").read()
    # Frame-wrapped: each packet is one KLV; clip-wrapped: ffprobe gives the payload itself.
    clip = name == "mpegatom.mxf"
    want = [(int(p["pos"]) + (0 if clip else klv_header_length(data, int(p["pos"]))), int(p["size"])) for p in packets]
    check(code == 0 and mine == want, "%s offsets differ (%d vs %d units) %s" % (name, len(mine), len(want), err))

# Unpacked WAVs against ffmpeg's decode.
code, out, err = run(["towav", path("dv25.mxf"), path("out")])
check(code == 0, "towav dv25: %s" % err)
for n in range(2):
    wav = path("out_%02d.wav" % n)
    check(os.path.exists(wav) and open(wav, "rb").read()[44:] == decode("dv25.mxf", n), "out_%02d.wav samples" % n)
    # sox reads the header as a WAV file of that length.
    if shutil.which("soxi"):
        s = subprocess.run(["soxi", "-s", wav], capture_output=True, text=True)
        check(s.stdout.strip() == "96000", "soxi samples of out_%02d.wav: %s" % (n, s.stdout))
code, out, err = run(["towav", path("d10.mxf"), path("d10")])
d10wav = open(path("d10_00.wav"), "rb").read() if code == 0 else b""
check(code == 0 and d10wav[44:] == decode("d10.mxf", 0), "d10 AES3 channels differ from ffmpeg's decode %s" % err)
check(d10wav[22:24] == struct.pack("<H", 4), "d10 WAV channel count")
code, out, err = run(["towav", path("missing.mxf"), path("none")])
check(code != 0 and not os.path.exists(path("none_00.wav")), "towav of a missing file")


# Sound fills against slices of the decode.
def fill(name, track, at, count, channel, nbytes):
    out_raw = path("fill.raw")
    code, out, err = run(["sound", path(name), "--track", track, "--at", str(at), "--count", str(count),
                          "--channel", str(channel), "--bytes", str(nbytes), "--out", out_raw])
    return code, out, open(out_raw, "rb").read() if code == 0 else b""


def reference(pcm, width, channels, channel, at, count, nbytes):
    frames = len(pcm) // (width * channels)
    res = bytearray()
    for i in range(at, at + count):
        if i < frames:
            o = (i * channels + channel) * width
            v = int.from_bytes(pcm[o:o + width], "little", signed=True)
        else:
            v = 0
        if nbytes == 4:
            res += struct.pack("<f", v / float(1 << (8 * width - 1)))
        else:
            shift = 8 * (nbytes - width)
            v = v << shift if shift >= 0 else v >> -shift
            res += v.to_bytes(nbytes, "little", signed=True)
    return bytes(res)


cases = [("dv25.mxf", "0:1", decode("dv25.mxf", 0), 2, 1, "MxfSound"),
         ("snd.mxf", "0:0", decode("snd.mxf", 0, "s24le"), 3, 1, "MxfSound2"),
         ("ntsc.mxf", "0:1", decode("ntsc.mxf", 0), 2, 1, "MxfSound"),
         ("d10.mxf", "0:1", decode("d10.mxf", 0), 2, 4, "MxfSound")]
for name, track, pcm, width, channels, cls in cases:
    total = len(pcm) // (width * channels)
    for at, count in [(0, 2048), (1000, 3000), (1919, 5), (1601, 3), (3203, 1000), (total - 100, 300)]:
        for nbytes in (2, 3, 4):
            channel = channels - 1
            code, out, got = fill(name, track, at, count, channel, nbytes)
            check(code == 0 and ("class %s filled true" % cls) in out, "%s fill class: %s" % (name, out))
            check(got == reference(pcm, width, channels, channel, at, count, nbytes),
                  "%s fill at %d count %d into %d bytes" % (name, at, count, nbytes))

# The ".fif" of the long-GOP file.
frames = int(probe("lgop.mxf", ["-show_streams", "-count_packets", "-select_streams", "v"])["streams"][0]
             ["nb_read_packets"])
code, out, err = run(["index", path("lgop.mxf"), "--track", "0:0"])
fif = path("lgop.fif")
check(code == 0 and out.startswith("built") and os.path.getsize(fif) == 48 + 24 * frames,
      "lgop.fif built: %s %s" % (out, err))
code, out, err = run(["index", path("lgop.mxf"), "--track", "0:0", "--find", "0", "-1"])
lines = out.splitlines()
check(code == 0 and lines[0].startswith("loaded"), "lgop.fif loaded: %s" % out)
total = int(lines[0].split()[-1])
code, out, err = run(["index", path("lgop.mxf"), "--track", "0:0", "--find", "0", "1", str(total - 1), str(total),
                      str(total + 5)])
found = [int(line.split()[2]) for line in out.splitlines() if line.startswith("find")]
check(found == [0, 0, frames - 1, -1, -1], "FindEntry table: %s" % found)
os.utime(path("lgop.mxf"), (1e9, 1e9))
code, out, err = run(["index", path("lgop.mxf"), "--track", "0:0"])
check(code == 0 and out.startswith("built"), "a touched media file rebuilds its index: %s" % out)
with open(fif, "r+b") as f:
    f.seek(8)
    f.write(struct.pack("<i", 0x7FFFFFFF))
code, out, err = run(["index", path("lgop.mxf"), "--track", "0:0"])
check(code == 0 and out.startswith("built") and os.path.getsize(fif) == 48 + 24 * frames,
      "a damaged index is rebuilt: %s" % out)

# Truncated and damaged files: refused with a message, or read as far as they go.
whole = open(path("dv25.mxf"), "rb").read()
for cut in [10, 200, 3000, len(whole) // 2]:
    open(path("cut.mxf"), "wb").write(whole[:cut])
    code, out, err = run(["info", path("cut.mxf")])
    check(code in (0, 1) and (code == 0 or "mxf:" in err), "truncated at %d: %d %s" % (cut, code, err))
    if code == 0:
        tracks, _, _ = info("cut.mxf")
        pic = [t for t in tracks if t["kind"] == "picture"][0]
        check(0 < int(pic["duration"]) < 50, "truncated file keeps the whole frames: %s" % pic["duration"])
bad = bytearray(whole)
bad[16] = 0x88  # the header partition's length: 8 bytes of 0x02..
bad[17:25] = b"\x7f\xff\xff\xff\xff\xff\xff\xff"
open(path("bad.mxf"), "wb").write(bytes(bad[:4096]))
code, out, err = run(["info", path("bad.mxf")])
check(code == 1 and "past the end" in err, "hostile length: %d %s" % (code, err))
open(path("notmxf.mxf"), "wb").write(b"RIFF" + b"\0" * 1000)
code, out, err = run(["info", path("notmxf.mxf")])
check(code == 1 and "not an MXF file" in err, "not MXF: %s" % err)

shutil.rmtree(folder, ignore_errors=True)
if failures:
    for f in failures:
        print("FAIL:", f)
    sys.exit(1)
print("mxf: all checks passed")
