#!/usr/bin/env python3
"""Checks `orvix-tool audio decode` and `audio mp3` against files lame, twolame and
ffmpeg make here from sox-made sound: MP3 (tagged, variable bit rate, 8 kbit/s MPEG-2
mono) and MP2 files convert into WAV files sample for sample as mpg123 -w writes them,
AAC within one step of ffmpeg's and faad's decodes and as long as faad's; an MP3
source's figures and its fills at any position; an MP3 file converted
into a new medium of a media folder; damaged and foreign files refused without output."""
import os
import shutil
import struct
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


sh("sox", "-R", "-n", "-r", "44100", "-c", "2", "src.wav", "synth", "4", "sine", "440", "whitenoise", "vol", "0.5")
sh("sox", "-R", "-n", "-r", "44100", "-c", "2", "long.wav", "synth", "30", "sine", "440", "whitenoise", "vol", "0.5")
sh("sox", "-n", "-r", "44100", "-c", "1", "mono.wav", "synth", "30", "sine", "300", "vol", "0.5")
sh("convert", "-size", "100x100", "xc:", "+noise", "Random", "pic.jpg")
sh("lame", "--quiet", "-b", "128", "--add-id3v2", "--ti", "pic.jpg", "long.wav", "tagged.mp3")
sh("lame", "--quiet", "-V", "2", "long.wav", "vbr.mp3")
sh("lame", "--quiet", "-V", "2", "mono.wav", "monovbr.mp3")
sh("lame", "--quiet", "-b", "8", "--resample", "22.05", "-m", "m", "mono.wav", "lsf.mp3")
sh("twolame", "--quiet", "-b", "192", "src.wav", "layer2.mp2")
sh("twolame", "--quiet", "-b", "96", "-m", "m", "mono.wav", "mono.mp2")
sh("ffmpeg", "-nostdin", "-v", "error", "-i", "src.wav", "-c:a", "aac", "-f", "adts", "music.aac")
check(os.path.getsize(os.path.join(folder, "pic.jpg")) > 10000, "the picture tag is over 10 kB")

mpg123_wav = {}
for name, channels in (("tagged.mp3", 2), ("vbr.mp3", 2), ("monovbr.mp3", 1), ("lsf.mp3", 1),
                       ("layer2.mp2", 2), ("mono.mp2", 1)):
    path = os.path.join(folder, name)
    out = os.path.join(folder, name + ".wav")
    p = run("decode", path, out)
    check(p.returncode == 0, "decode %s: %r" % (name, p.stderr))
    sh("mpg123", "-q", "-w", name + ".mpg123.wav", path)
    reference, ref_channels = wav_data(os.path.join(folder, name + ".mpg123.wav"))
    mpg123_wav[name] = reference
    data, got_channels = wav_data(out) if os.path.exists(out) else (b"", 0)
    check(got_channels == channels == ref_channels and len(data) == len(reference) and data == reference,
          "%s: %d channels %d bytes, mpg123 -w %d channels %d bytes" %
          (name, got_channels, len(data), ref_channels, len(reference)))
check(not [f for f in os.listdir(folder) if f.startswith(".orvix-decode")], "the sink folder was left behind")


def samples16(data):
    return [int.from_bytes(data[i:i + 2], "little", signed=True) for i in range(0, len(data) - 1, 2)]


# AAC: ffmpeg's decoder hands out the encoder's priming (the first 1,024-sample frame)
# first, faad leaves it out as the conversion does.
aac = os.path.join(folder, "music.aac")
p = run("decode", aac, aac + ".wav")
check(p.returncode == 0, "decode music.aac: %r" % p.stderr)
data, _ = wav_data(aac + ".wav") if os.path.exists(aac + ".wav") else (b"", 0)
ours = samples16(data)
ffmpeg = samples16(subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", aac, "-f", "s16le", "-"],
                                  capture_output=True).stdout)[2 * 1024:]
worst = max((abs(a - b) for a, b in zip(ours, ffmpeg)), default=99)
check(len(ours) == len(ffmpeg) and worst <= 1, "music.aac: %d samples, ffmpeg %d, worst %d" %
      (len(ours), len(ffmpeg), worst))
if shutil.which("faad"):
    sh("faad", "-q", "-o", "faad.wav", aac)
    faad = samples16(wav_data(os.path.join(folder, "faad.wav"))[0])
    # The sine channel (the noise channel's substituted noise is random in every
    # decoder), but for the three frames over which the two decoders start up and the
    # three over which they run out.
    worst = max((abs(a - b) for a, b in zip(ours[2 * 3072:-2 * 3072:2], faad[2 * 3072:-2 * 3072:2])), default=99)
    check(len(ours) == len(faad) and worst <= 1, "music.aac: %d samples, faad %d, worst %d" %
          (len(ours), len(faad), worst))

# The source's figures.
tagged = os.path.join(folder, "tagged.mp3")
p = run("mp3", tagged, "--info")
info = dict(line.split(" ", 1) for line in p.stdout.decode().splitlines() if " " in line)
check(p.returncode == 0 and info.get("rate") == "44100" and info.get("channels") == "2" and
      info.get("frames") == str(30 * 44100) and info.get("layer") == "3" and
      int(info.get("first-frame", "0")) > 10000, "mp3 --info: %r %r" % (p.stdout, p.stderr))

# Fills of every channel at the start, at 50,000, at 1,234,567 and 1,000 frames before
# the end, in 2-, 3- and 4-byte samples: the slice of mpg123's decode. 44.1 kHz files
# give it exactly; the 8 kbit/s file, whose frames draw on many before them, within a
# step.
raw = os.path.join(folder, "fill.raw")
for name, channels, exact in (("tagged.mp3", 2, True), ("vbr.mp3", 2, True), ("monovbr.mp3", 1, True),
                              ("lsf.mp3", 1, False)):
    whole = samples16(mpg123_wav[name])
    frames = len(whole) // channels
    args, slices = [], []
    for position in (0, 50000, 1234567, frames - 1000):
        if position + 1000 > frames:
            continue
        for channel in range(channels):
            for width in (2, 3, 4):
                args += ["--fill", str(position), "1000", str(channel), str(width)]
                slices.append((position, channel, width))
    p = run("mp3", os.path.join(folder, name), *args, "--out", raw)
    got = open(raw, "rb").read() if p.returncode == 0 and os.path.exists(raw) else b""
    at = 0
    for position, channel, width in slices:
        block = got[at:at + 1000 * width]
        at += 1000 * width
        if width == 2:
            values = samples16(block)
        elif width == 3:
            values = [int.from_bytes(block[i:i + 3], "little", signed=True) >> 8 for i in range(0, len(block), 3)]
        else:
            values = [round(v * 32768.0) for v in struct.unpack("<%df" % (len(block) // 4), block)]
        expected = [whole[(position + i) * channels + channel] for i in range(1000)]
        worst = max((abs(a - b) for a, b in zip(values, expected)), default=99)
        check(len(values) == 1000 and worst <= (0 if exact else 1),
              "mp3 %s --fill %d channel %d width %d: %d samples, worst %d" %
              (name, position, channel, width, len(values), worst))
# A fill that fails leaves the output as it was.
open(raw, "wb").write(b"kept")
p = run("mp3", tagged, "--fill", "0", "10", "5", "2", "--out", raw)
check(p.returncode == 1 and open(raw, "rb").read() == b"kept", "a failed fill: %r" % p.stderr)
p = run("mp3", tagged, "--fill", "zero", "10", "0", "2", "--out", raw)
check(p.returncode == 2, "a fill position that is no number: %r" % p.stderr)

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

# An AAC file too; a damaged one is refused and leaves no medium.
shutil.copy(aac, os.path.join(drive, "Music", "music.aac"))
p = run("decode", os.path.join(drive, "Music", "music.aac"), "--media", drive)
check(p.returncode == 0 and "channels 2 rate 44100" in p.stdout.decode(), "decode --media music.aac: %r %r" %
      (p.stdout, p.stderr))
open(os.path.join(drive, "Music", "bad.aac"), "wb").write(bytes(range(256)) * 100)
p = run("decode", os.path.join(drive, "Music", "bad.aac"), "--media", drive)
check(p.returncode == 1 and b"Error: Could not convert .aac file" in p.stderr, "decode --media bad.aac: %r" % p.stderr)
waves = [f for r, _, fs in os.walk(drive) for f in fs if f.endswith(".wav")]
check(len(waves) == 2, "the media after a refused conversion: %s" % waves)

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
