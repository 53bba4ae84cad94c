#!/usr/bin/env python3
"""Exports a project made from sox WAVs (through an AES31 list, saved by `orvix-tool
formats import`) with `orvix-tool omf export`: embedded at OMF 2.x, the file read back
with `omf import` gives the same clips to the sample; `omf dump` shows the composition,
its sound tracks and the -6 dB gain level; each embedded data object cut out at its
dumped offset is a WAV that soxi reads with the source's rate, channels and bits and
whose samples equal the source's. External media beside the file take free names and
leave the user's own file alone."""
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

tool = sys.argv[1]
if shutil.which("sox") is None or shutil.which("soxi") is None:
    print("sox missing: omf export tool test skipped")
    sys.exit(0)
failures = []
folder = tempfile.mkdtemp(prefix="orvix-omf-export-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))
drive = os.path.join(folder, "drive")
base = os.path.join(folder, "base")
out = os.path.join(drive, "out")
for d in (drive, base, out):
    os.makedirs(d)


def check(cond, what):
    if not cond:
        failures.append(what)


def run(*args):
    return subprocess.run([tool] + list(args), capture_output=True, text=True, env=env, timeout=600)


def clips(text):
    found = []
    for line in text.splitlines():
        if line.startswith("clip "):
            f = dict(re.findall(r'(\w+)=("[^"]*"|\S+)', line))
            found.append((int(f["track"]), int(f["start"]), int(f["length"]), int(f["offset"]), int(f["gain"])))
    return found


try:
    # The folder is a media drive: the store finds the project's media on it.
    p = run("media", "format", "--map", "M=" + drive, "M:")
    check(p.returncode == 0, "format: %s" % p.stderr)
    subprocess.run(["sox", "-q", "-n", "-r", "48000", "-b", "16", "-c", "1", os.path.join(drive, "Take 1.wav"),
                    "synth", "6", "sine", "300"], check=True)
    subprocess.run(["sox", "-q", "-n", "-r", "48000", "-b", "24", "-c", "2", os.path.join(drive, "Stereo.wav"),
                    "synth", "6", "sine", "440", "sine", "660"], check=True)
    with open(os.path.join(drive, "in.adl"), "w") as f:
        f.write("<ADL>\n<SEQUENCE>\n(SEQ_DEST_START) 00.00.00.00/0000\n</SEQUENCE>\n<SOURCE_INDEX>\n"
                "(Index) 1 (F) \"URL:file://localhost/M:/Take 1.wav\" _ 00.00.00.00/0000 00.00.06.00/0000 _ N\n"
                "(Index) 2 (F) \"URL:file://localhost/M:/Stereo.wav\" _ 00.00.00.00/0000 00.00.06.00/0000 _ N\n"
                "</SOURCE_INDEX>\n<EVENT_LIST>\n"
                "(Entry) 1 (Cut) I 1 1 1 00.00.00.10/0000 00.00.01.00/0000 00.00.02.00/0000 _ (Gain) _ -6.0 "
                "(Rem) NAME \"Take 1\"\n"
                "(Entry) 2 (Cut) I 2 1~2 3~4 00.00.00.05/0100 00.00.00.20/0000 00.00.03.00/0000 _ (Rem) NAME \"Pair\"\n"
                "</EVENT_LIST>\n</ADL>\n")
    project = os.path.join(drive, "Reel.quillon")
    p = run("formats", "import", os.path.join(drive, "in.adl"), "--format", "adl", "--new", "4", "0",
            "--base", base, "--media", "M=" + drive, "--save", project, "--dump")
    check(p.returncode == 0, "project made: %s %s" % (p.stdout[-400:], p.stderr[-400:]))
    before = clips(p.stdout)
    check(len(before) == 3, "three clips in the project: %s" % before)

    mix = os.path.join(out, "mix.omf")
    p = run("omf", "export", project, mix, "--base", base, "--map", "M=" + drive)
    check(p.returncode == 0, "embedded export: %s %s" % (p.stdout[-600:], p.stderr[-600:]))
    check(sorted(os.listdir(out)) == ["mix.omf"], "only the OMF file in the folder: %s" % os.listdir(out))
    if not os.path.exists(mix):
        raise SystemExit("\n".join(failures))
    p = run("omf", "dump", mix, "--props", "--media")
    dump = p.stdout
    check('"Tarvex Composition"' in dump or "Tarvex Composition" in dump, "the composition is named")
    for track in ("Track 2", "Track 3", "Track 4", "Track 5"):
        check(track in dump, "sound track %s is in the file" % track)
    check("omfi:effect:MonoAudioGain" in dump, "a mono audio gain effect")
    # Each embedded data object is a whole WAV file.
    runs = re.findall(r"media @0x[0-9a-f]+ WAVE OMFI:WAVE:Data offset (\d+) length (\d+)", dump)
    check(len(runs) == 3, "three embedded channels: %s" % runs)
    with open(mix, "rb") as f:
        data = f.read()
    # -6 dB in units of 2^-29, rounded up (so that a reader rounding down to tenths of a dB
    # finds -6.0 again): 269072848.
    level = math.ceil(10 ** (-6 / 20) * 2 ** 29)
    check(struct.pack("<ii", level, 536870912) in data or struct.pack(">ii", level, 536870912) in data,
          "the -6 dB level %d/536870912 is written" % level)
    for i, (offset, length) in enumerate(runs):
        piece = os.path.join(folder, "piece%d.wav" % i)
        with open(piece, "wb") as f:
            f.write(data[int(offset):int(offset) + int(length)])
        info = subprocess.run(["soxi", piece], capture_output=True, text=True)
        check(info.returncode == 0, "soxi reads embedded channel %d" % i)
        check("Sample Rate    : 48000" in info.stdout, "channel %d at 48 kHz" % i)
        check("Channels       : 1" in info.stdout, "channel %d is mono" % i)
    # The samples of the stereo media's channels equal the source's.
    got = sorted(subprocess.run(["soxi", "-b", os.path.join(folder, "piece%d.wav" % i)], capture_output=True,
                                text=True).stdout.strip() for i in range(len(runs)))
    check(got == ["16", "24", "24"], "the embedded media keep their widths: %s" % got)
    sources = [subprocess.run(["sox", os.path.join(drive, "Take 1.wav"), "-t", "raw", "-"], capture_output=True).stdout]
    for c in ("1", "2"):
        sources.append(subprocess.run(["sox", os.path.join(drive, "Stereo.wav"), "-t", "raw", "-", "remix", c],
                                      capture_output=True).stdout)
    matched = set()
    for i in range(len(runs)):
        a = subprocess.run(["sox", os.path.join(folder, "piece%d.wav" % i), "-t", "raw", "-"], capture_output=True).stdout
        check(a in sources, "embedded channel %d equals a channel of its source" % i)
        if a in sources:
            matched.add(sources.index(a))
    check(matched == {0, 1, 2}, "every source channel is embedded once: %s" % matched)

    p = run("omf", "import", mix, "--new", "4", "0", "--base", base, "--map", "M=" + drive, "--dump")
    after = clips(p.stdout)
    check(len(after) == len(before), "the same number of clips back: %s / %s" % (after, before))
    for a, b in zip(sorted(after), sorted(before)):
        # The import reads the level a tenth of a dB low (it rounds down).
        check(a[0] == b[0] and all(abs(x - y) <= 1 for x, y in zip(a[1:4], b[1:4])) and abs(a[4] - b[4]) <= 1,
              "clip back %s / %s" % (a, b))

    # External media: the user's file of the first name is left alone.
    for name in os.listdir(out):
        os.remove(os.path.join(out, name))
    with open(os.path.join(out, "Take 1_00.wav"), "w") as f:
        f.write("mine")
    p = run("omf", "export", project, mix, "--base", base, "--map", "M=" + drive, "--media", "external", "--bits", "24")
    check(p.returncode == 0, "external export: %s %s" % (p.stdout[-600:], p.stderr[-600:]))
    names = sorted(os.listdir(out))
    check(names == ["Pair_00.wav", "Pair_01.wav", "Take 10_00.wav", "Take 1_00.wav", "mix.omf"],
          "files beside the OMF: %s" % names)
    with open(os.path.join(out, "Take 1_00.wav")) as f:
        check(f.read() == "mine", "the user's file is unchanged")
    for n in ("Pair_00.wav", "Take 10_00.wav"):
        bits = subprocess.run(["soxi", "-b", os.path.join(out, n)], capture_output=True, text=True).stdout.strip()
        check(bits == "24", "%s is 24-bit (%s)" % (n, bits))
    p = run("omf", "dump", mix, "--props")
    check("Take%2010_00.wav" in p.stdout, "the locator names the channel file")

    # AIFF channel files beside an OMF 1.x file: sox reads each as AIFF with the source's
    # samples, and the file imported again finds them through its locators.
    for name in os.listdir(out):
        os.remove(os.path.join(out, name))
    p = run("omf", "export", project, mix, "--base", base, "--map", "M=" + drive, "--media", "external", "--format",
            "aiff", "--rev", "1")
    check(p.returncode == 0, "AIFF export: %s %s" % (p.stdout[-600:], p.stderr[-600:]))
    names = sorted(os.listdir(out))
    check(names == ["Pair_00.aif", "Pair_01.aif", "Take 1_00.aif", "mix.omf"], "AIFF files beside the OMF: %s" % names)
    for n, src, remix, bits in (("Take 1_00.aif", "Take 1.wav", "1", "16"), ("Pair_00.aif", "Stereo.wav", "1", "24"),
                                ("Pair_01.aif", "Stereo.wav", "2", "24")):
        made = os.path.join(out, n)
        info = subprocess.run(["soxi", "-t", made], capture_output=True, text=True).stdout.strip()
        check(info == "aiff", "%s is an AIFF file (%s)" % (n, info))
        check(subprocess.run(["soxi", "-b", made], capture_output=True, text=True).stdout.strip() == bits,
              "%s keeps %s bits" % (n, bits))
        a = subprocess.run(["sox", made, "-t", "raw", "-e", "signed", "-L", "-"], capture_output=True).stdout
        b = subprocess.run(["sox", os.path.join(drive, src), "-t", "raw", "-e", "signed", "-L", "-", "remix", remix],
                           capture_output=True).stdout
        check(len(a) > 0 and a == b, "%s holds the samples of channel %s of %s" % (n, remix, src))
    p = run("omf", "import", mix, "--new", "4", "0", "--base", base, "--map", "M=" + drive, "--dump")
    after = clips(p.stdout)
    check(len(after) == len(before) and len(re.findall(r"^clip-media ", p.stdout, re.M)) == len(before),
          "the OMF 1.x file with AIFF files beside it imports online: %s" % p.stdout[-800:])
    for a, b in zip(sorted(after), sorted(before)):
        check(a[0] == b[0] and all(abs(x - y) <= 1 for x, y in zip(a[1:4], b[1:4])), "AIFF clip back %s / %s" % (a, b))
finally:
    shutil.rmtree(folder, ignore_errors=True)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("omf export tool test passed")
