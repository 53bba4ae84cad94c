#!/usr/bin/env python3
"""Checks `orvix-tool audio decode` and `audio mp3` against files lame, twolame and
ffmpeg make here from sox-made sound: MP3 (tagged, variable bit rate) and MP2 files
convert into WAV files sample for sample as mpg123 decodes them, AAC within one step of
ffmpeg's decode; an MP3 source's figures and a fill at a position; an MP3 file converted
into a new medium of a media folder; damaged and foreign files refused without output."""
import os
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []

for program in ("sox", "lame", "twolame", "mpg123", "ffmpeg"):
    if shutil.which(program) is None:
        print("skipped: missing " + program)
        sys.exit(0)


def check(cond, what):
    if not cond:
        failures.append(what)


folder = tempfile.mkdtemp(prefix="orvix-mp3-tool-")
env = dict(os.environ, HOME=os.path.join(folder, "home"))
os.makedirs(env["HOME"])


def sh(*args):
    subprocess.run(list(args), check=True, cwd=folder, capture_output=True)


def run(*args):
    return subprocess.run([tool, "audio"] + list(args), capture_output=True, env=env, timeout=600)


def wav_data(path):
    """The bytes of the data chunk and the channel count of a WAV or BWF file."""
    b = open(path, "rb").read()
    at, channels, data = 12, 0, b""
    while at + 8 <= len(b):
        size = int.from_bytes(b[at + 4:at + 8], "little")
        if b[at:at + 4] == b"fmt ":
            channels = int.from_bytes(b[at + 10:at + 12], "little")
        elif b[at:at + 4] == b"data":
            data = b[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    return data, channels


sh("sox", "-n", "-r", "44100", "-c", "2", "src.wav", "synth", "4", "sine", "440", "whitenoise", "vol", "0.5")
sh("convert", "-size", "80x80", "xc:", "+noise", "Random", "pic.jpg")
sh("lame", "--quiet", "-b", "128", "--add-id3v2", "--ti", "pic.jpg", "src.wav", "tagged.mp3")
sh("lame", "--quiet", "-V", "2", "src.wav", "vbr.mp3")
sh("twolame", "--quiet", "-b", "192", "src.wav", "layer2.mp2")
sh("ffmpeg", "-nostdin", "-v", "error", "-i", "src.wav", "-c:a", "aac", "-f", "adts", "music.aac")

for name in ("tagged.mp3", "vbr.mp3", "layer2.mp2"):
    path = os.path.join(folder, name)
    out = os.path.join(folder, name + ".wav")
    p = run("decode", path, out)
    check(p.returncode == 0, "decode %s: %r" % (name, p.stderr))
    reference = subprocess.run(["mpg123", "-q", "-s", path], capture_output=True).stdout
    data, channels = wav_data(out) if os.path.exists(out) else (b"", 0)
    check(channels == 2 and len(data) == len(reference) and data == reference,
          "%s: %d bytes, mpg123 %d" % (name, len(data), len(reference)))
check(not [f for f in os.listdir(folder) if f.startswith(".orvix-decode")], "the sink folder was left behind")

aac = os.path.join(folder, "music.aac")
p = run("decode", aac, aac + ".wav")
check(p.returncode == 0, "decode music.aac: %r" % p.stderr)
reference = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", aac, "-f", "s16le", "-"],
                           capture_output=True).stdout
data, _ = wav_data(aac + ".wav") if os.path.exists(aac + ".wav") else (b"", 0)
worst = max((abs(int.from_bytes(data[i:i + 2], "little", signed=True) -
                 int.from_bytes(reference[i:i + 2], "little", signed=True))
             for i in range(0, min(len(data), len(reference)), 2)), default=99)
check(len(data) == len(reference) and worst <= 1, "music.aac: %d bytes, ffmpeg %d, worst %d" %
      (len(data), len(reference), worst))

# The source's figures, and a fill of the right channel from frame 100,000 in 16 bits.
tagged = os.path.join(folder, "tagged.mp3")
raw = os.path.join(folder, "fill.raw")
p = run("mp3", tagged, "--info", "--fill", "100000", "1000", "1", "2", "--out", raw)
info = dict(line.split(" ", 1) for line in p.stdout.decode().splitlines() if " " in line)
check(p.returncode == 0 and info.get("rate") == "44100" and info.get("channels") == "2" and
      info.get("frames") == "176400" and info.get("layer") == "3" and int(info.get("first-frame", "0")) > 10000,
      "mp3 --info: %r %r" % (p.stdout, p.stderr))
whole = subprocess.run(["mpg123", "-q", "-s", tagged], capture_output=True).stdout
expected = b"".join(whole[(100000 + i) * 4 + 2:(100000 + i) * 4 + 4] for i in range(1000))
got = open(raw, "rb").read() if os.path.exists(raw) else b""
worst = max((abs(int.from_bytes(got[i:i + 2], "little", signed=True) -
                 int.from_bytes(expected[i:i + 2], "little", signed=True)) for i in range(0, len(got), 2)),
            default=99)
check(len(got) == 2000 and worst <= 1, "mp3 --fill: %d bytes, worst %d" % (len(got), worst))

# An MP3 file on a media drive becomes a new medium.
drive = os.path.join(folder, "drive")
os.makedirs(os.path.join(drive, "Music"))
p = subprocess.run([tool, "media", "format", "--map", "M=" + drive, "M:"], capture_output=True, text=True, env=env)
check(p.returncode == 0, "media format: " + p.stderr)
shutil.copy(os.path.join(folder, "vbr.mp3"), os.path.join(drive, "Music", "song.mp3"))
p = run("decode", os.path.join(drive, "Music", "song.mp3"), "--media", drive)
out = p.stdout.decode()
check(p.returncode == 0 and out.startswith("media ") and "channels 2 rate 44100" in out, "decode --media: %r %r" %
      (out, p.stderr))
waves = [os.path.join(r, f) for r, _, fs in os.walk(drive) for f in fs if f.endswith(".wav")]
check(len(waves) == 1 and wav_data(waves[0])[0] ==
      subprocess.run(["mpg123", "-q", "-s", os.path.join(folder, "vbr.mp3")], capture_output=True).stdout,
      "the new medium: %s" % waves)

# Damaged and foreign input: refused, nothing written.
junk = os.path.join(folder, "junk.mp3")
open(junk, "wb").write(bytes(range(256)) * 40)
p = run("decode", junk, junk + ".wav")
check(p.returncode == 1 and not os.path.exists(junk + ".wav") and b"Could not convert .mp3 file" in p.stderr,
      "junk.mp3: %r" % p.stderr)
p = run("mp3", os.path.join(folder, "layer2.mp2"), "--info")
check(p.returncode == 1 and b"the input file has bad syntax" in p.stderr, "an MP2 file as MP3: %r" % p.stderr)
p = run("decode", os.path.join(folder, "src.wav"), os.path.join(folder, "x.wav"))
check(p.returncode == 2, "a WAV file has no decoder")

shutil.rmtree(folder, ignore_errors=True)
for f in failures:
    print("FAIL: " + f)
print("compressed audio tool test: %d failures" % len(failures))
sys.exit(1 if failures else 0)
