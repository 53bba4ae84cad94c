#!/usr/bin/env python3
"""Imports an MT project written here from the format's tables (not by the program)
through `orvix-tool formats import X.MT --open --dump`: sox-made WAVs as external files,
one present with the right cookie, one missing (impersonated, "File Not Found" told),
one present with a wrong cookie (found by name and cookie in the drive's media folder,
where a copy of the right file lies, and not in a folder the store does not know), and a
clip on a wave that does not exist (on the lost-media guid), and a clip on audio the
project holds in its own file; then a save that fails part way (a full disk), which
leaves the file as it was, and the same project saved as MT with `formats mt save`
(twice; its own audio keeps its bytes and samples) and imported again, saved under a
new name (which then holds the old file as an external file, since its own audio stays
there, and plays the same samples), and read into an open project as the Import menu
does."""
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
folder = tempfile.mkdtemp(prefix="orvix-mt-context-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))
base = os.path.join(folder, "base")
drive = os.path.join(folder, "drive")
show = os.path.join(drive, "Show")
library = os.path.join(drive, "Library")
for d in (base, show, library):
    os.makedirs(d)


def check(cond, what):
    if not cond:
        failures.append(what)


def crc24_os9(data):
    """CRC-24/OS-9: polynomial 0x800063, register 0xFFFFFF, not reflected, result complemented."""
    reg = 0xFFFFFF
    for byte in data or b"\0":
        reg ^= byte << 16
        for _ in range(8):
            reg = ((reg << 1) ^ 0x800063) if reg & 0x800000 else (reg << 1)
            reg &= 0xFFFFFF
    return reg ^ 0xFFFFFF


def cookie(path):
    with open(path, "rb") as f:
        return crc24_os9(f.read(65536))


def data_chunk(path):
    """Offset and size of a RIFF WAVE file's data chunk."""
    with open(path, "rb") as f:
        raw = f.read()
    at = 12
    while at + 8 <= len(raw):
        tag, size = raw[at:at + 4], struct.unpack("<I", raw[at + 4:at + 8])[0]
        if tag == b"data":
            return at + 8, size
        at += 8 + size + (size & 1)
    raise ValueError(path)


def sox(path, synth):
    subprocess.run(["sox", "-D", "-n", "-r", "48000", "-b", "16", "-c", "1", path, "synth", "2"] + synth.split(),
                   check=True)


sox(os.path.join(show, "Good.wav"), "sine 440")
sox(os.path.join(library, "Wrong.wav"), "sine 660")
sox(os.path.join(show, "Wrong.wav"), "sine 880")  # same name, other audio: a wrong cookie
# Audio the project holds itself: raw big-endian 16-bit samples in its blocks.
local_raw = os.path.join(folder, "local.raw")
subprocess.run(["sox", "-D", "-n", "-r", "48000", "-b", "16", "-c", "1", "-e", "signed", "-B", "-t", "raw", local_raw,
                "synth", "1", "sine", "550", "gain", "-3"], check=True)
with open(local_raw, "rb") as f:
    local_audio = f.read()

BLOCK = 0x20000
EDL_BASE = 0x100000
TRACKS = 24
TAIL = 9


def be(fmt, *values):
    return struct.pack(">" + fmt, *values)


image = bytearray(BLOCK * 4)  # the prefix, then the EDL block, the WAVE block and the audio block


def put(at, data):
    image[at:at + len(data)] = data


def text(at, field, value):
    put(at, value.encode("ascii")[:field - 1].ljust(field, b"\0"))


# Header.
put(0, be("H", 27) + bytes([25, 1]) + be("H", 1920) + bytes([24, 0]))
put(8, be("II", EDL_BASE, BLOCK) + bytes([1, 0, 0]))  # EDL: one block at block 0
put(78, be("H", 256) + bytes([1, 0, 1]))  # WAVE table: one block at block 1
put(188, be("HI", 3, 48000))
mark_offset, sat_offset = 0xF000, 0x7000
put(194, be("I", mark_offset))
put(202, be("III", BLOCK, BLOCK, 0x5EED01))
put(214, be("IHIII", (TAIL + 2) * 36, TAIL, mark_offset, sat_offset, 0x8000))

# External files 1 to 3 and the waves 0 to 2 on them.
files = [("Good.wav", cookie(os.path.join(show, "Good.wav"))), ("Missing.wav", 0x00123456),
         ("Wrong.wav", cookie(os.path.join(library, "Wrong.wav")))]
for i, (name, c) in enumerate(files):
    at = 256 + 80 * i
    put(at, bytes([0x80, i + 1]))
    text(at + 8, 31, name)
    put(at + 59, bytes([2]))
    put(at + 68, be("I", c))
    offset, size = data_chunk(os.path.join(show, name)) if name != "Missing.wav" else (44, 192000)
    w = BLOCK * 2 + 512 * i
    put(w, bytes([0xC0, i + 1]) + be("HhII I", 0, 0, size, 0, offset))
    put(w + 31, bytes([16, 0x80]))
    put(w + 511, bytes([1]))
# Wave 3 lies in the project file itself, in block 2.
w = BLOCK * 2 + 512 * 3
put(w, bytes([0xC0, 0]) + be("HhII I", 3, 0, len(local_audio), 0, 0))
put(w + 31, bytes([16, 0]))
put(w + 34, be("BH", 1, 2))
put(BLOCK * 3, local_audio)

# Tracks and their head records; the root record with the project range.
edl = BLOCK
for t in range(TRACKS):
    at = 81 * 256 + 256 * t
    name = "Trk %d" % (t + 1)
    put(at, bytes([1 if t == 2 else 0, t + 1]))
    text(at + 2, 16, name)
    put(at + 18, be("I", EDL_BASE + 128 * (t + 1)))
    put(at + 51, bytes([len(name)]))
put(edl, be("IIII", 0, EDL_BASE, 0, 0) + be("HII", 0x8000, 240000, 24000))
put(edl + 100, be("H", 7) + bytes([4]) + b"Roll")


def clip(record, track, wave, start, stop, name, gain=0, external=True):
    at = edl + 128 * record
    head = edl + 128 * (track + 1)
    link = EDL_BASE + 128 * record
    put(head, be("IIII", link, link, link, link))
    put(head + 42, be("I", 1))
    put(at, be("IIII", 0, EDL_BASE + 128 * (track + 1), 0, 0))
    put(at + 16, be("HIII", (0x1000 if external else 0) | wave, start, stop, start) + be("f", 0.0))
    put(at + 70, be("H", 0))
    put(at + 82, be("h", gain))
    for k in range(4):
        put(at + 86 + 4 * k, be("H", 1000) + bytes([0, 20]))
    put(at + 102, bytes([len(name)]))
    text(at + 103, 25, name)


first = TRACKS + 1
clip(first, 0, 0, 48000, 96000, "Good", gain=-6)
clip(first + 1, 1, 1, 48000, 96000, "Missing")
clip(first + 2, 2, 2, 48000, 96000, "Wrong")
clip(first + 3, 3, 5, 48000, 96000, "NoWave")
clip(first + 4, 4, 3, 48000, 96000, "Local", external=False)

# Marks: the head, one mark of kind 1, the tail; the rest free.
for k in range(TAIL + 1):
    at = mark_offset + 36 * (k + 1)
    index = k if k in (0, 3, TAIL) else k | 0x8000
    put(at + 12, be("H", index))
put(mark_offset + 36 * 1 + 8, be("I", 24000))
text(mark_offset + 36 * 1 + 15, 21, "PROJECT HEAD")
put(mark_offset + 36 * 4 + 8, be("I", 72000) + be("H", 3) + bytes([0x40]))
text(mark_offset + 36 * 4 + 15, 21, "Scene")
put(mark_offset + 36 * (TAIL + 1) + 8, be("I", 240000))
text(mark_offset + 36 * (TAIL + 1) + 15, 21, "PROJECT TAIL")

project = os.path.join(show, "Show.MT")
with open(project, "wb") as f:
    f.write(image)


def tool_run(*args):
    p = subprocess.run([tool] + list(args), capture_output=True, text=True, env=env)
    return p.returncode, p.stdout, p.stderr


code, out, err = tool_run("media", "format", "--map", "M=" + drive, "M:")
check(code == 0, "format: %s" % err)
media_folder = os.path.join(drive, "TarvexAU", "Media")
check(os.path.isdir(media_folder), "no media folder on the formatted drive")
shutil.copyfile(os.path.join(library, "Wrong.wav"), os.path.join(media_folder, "Wrong.wav"))
common = ["--media", "M=" + drive, "--base", base]


def imported(path):
    code, out, err = tool_run("formats", "import", path, "--open", "--dump", *common)
    check(code == 0, "import %s: %s %s" % (path, out, err))
    return out


out = imported(project)
check("File Not Found: Missing.wav" in out, "missing file told: %s" % out)
media = re.findall(r'media guid=(\S+) kind=(\d+) type=\d+ path="([^"]*)" online=(\d)', out)
paths = {p for _, _, p, _ in media}
check(any(p.endswith("Show\\Good.wav") for p in paths), "good file: %r" % paths)
# The copy beside the project has the wrong cookie: the file is looked for by name and
# cookie in the media folders and found in the drive's one.
check(any(p.endswith("TarvexAU\\Media\\Wrong.wav") for p in paths), "wrong cookie: %r" % paths)
check("File Not Found: Wrong.wav" not in out, "the file in the media folder was not found: %s" % out)
check(not any(p.endswith("Library\\Wrong.wav") for p in paths), "found outside the media folders: %r" % paths)
check(not any(p.endswith("Show\\Wrong.wav") for p in paths), "the wrong-cookie file was taken: %r" % paths)
check(sum(1 for _, kind, _, _ in media if kind == "15") >= 2, "impersonated and lost media: %r" % media)
check('locator time=72000 kind=1 number=3 name="Scene"' in out, "locator: %s" % out)
check("range 24000 240000" in out, "range: %s" % out)
check('track-name type=0 number=0 name="Trk 1"' in out, "track names: %s" % out)
names = re.findall(r'"(Good|Missing|Wrong|NoWave|Local)"', out)
check(set(names) == {"Good", "Missing", "Wrong", "NoWave", "Local"}, "clips: %r" % names)
check(any(p.endswith("Show\\Show.MT") and on == "1" for _, _, p, on in media), "the project's own audio: %r" % media)

# A save that fails part way (the disk takes no more than half the file) leaves the
# file byte for byte as it was, and nothing beside it.
with open(project, "rb") as f:
    original = f.read()


def small_disk():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (len(original) // 2, resource.RLIM_INFINITY))


p = subprocess.run([tool, "formats", "mt", "save", project] + common, capture_output=True, text=True, env=env,
                   preexec_fn=small_disk)
check(p.returncode != 0, "a save onto a full disk was not refused: %s %s" % (p.stdout, p.stderr))
check("Save Failed - Critical Error" in p.stdout + p.stderr, "the failed save was not told: %s %s" % (p.stdout, p.stderr))
with open(project, "rb") as f:
    check(f.read() == original, "a failed save changed the project file")
check(sorted(n for n in os.listdir(show) if ".MT" in n) == ["Show.MT"], "left beside: %r" % os.listdir(show))

# Saved back in place, twice, and imported again: the same clips, locator and range, and
# the audio the project holds itself keeps its bytes and plays the same samples.
for attempt in (1, 2):
    code, sout, err = tool_run("formats", "mt", "save", project, *common)
    check(code == 0, "save %d: %s %s" % (attempt, sout, err))
check(sorted(n for n in os.listdir(show) if ".MT" in n) == ["Show.MT"], "left beside: %r" % os.listdir(show))
with open(project, "rb") as f:
    check(f.read()[BLOCK * 3:BLOCK * 3 + len(local_audio)] == local_audio, "the saved file's own audio changed")
saved_samples = os.path.join(folder, "saved.wav")
again = imported(project)
code, played, err = tool_run("formats", "import", project, "--open", "--dump", "--clip-samples", "4:0", saved_samples,
                             *common)
check(code == 0, "import %s: %s %s" % (project, played, err))
if code == 0:
    saved_raw = os.path.join(folder, "saved.raw")
    subprocess.run(["sox", "-D", saved_samples, "-t", "raw", "-e", "signed", "-b", "16", "-B", saved_raw], check=True)
    with open(saved_raw, "rb") as f:
        check(f.read() == local_audio, "the saved project's own audio plays other samples")
for line in ('locator time=72000 kind=1 number=3 name="Scene"', "range 24000 240000"):
    check(line in again, "after save, %s: %s" % (line, again))
check(set(re.findall(r'"(Good|Missing|Wrong|NoWave|Local)"', again)) == set(names), "clips after save: %s" % again)

# An object embedded in the project comes over to a copy saved as a new file by the
# context that read the project (the program wants no object itself, so the copy's save
# writes none and takes them from the old file); the copy holds the same edit.
notes = os.path.join(folder, "notes.bin")
with open(notes, "wb") as f:
    f.write(bytes(range(256)) * 700)
code, eout, err = tool_run("formats", "mt", "embed", project, "Notes", notes)
check(code == 0, "embed: %s %s" % (eout, err))
copy = os.path.join(show, "Copy.MT")
code, cout, err = tool_run("formats", "mt", "save-as", project, copy, *common)
check(code == 0, "save-as: %s %s" % (cout, err))
# The copy's clip on the old file's own audio reads it from there.
code, iout, err = tool_run("formats", "mt", "info", copy)
check(code == 0 and re.search(r"file \d+: Show\.MT", iout), "the old file attached to the copy: %s %s" % (iout, err))
code, xout, err = tool_run("formats", "mt", "extract", copy, "Notes", os.path.join(folder, "back.bin"))
check(code == 0, "extract from the copy: %s %s" % (xout, err))
if code == 0:
    with open(notes, "rb") as a, open(os.path.join(folder, "back.bin"), "rb") as b:
        check(a.read() == b.read(), "the copied object differs")
copied_samples = os.path.join(folder, "copied.wav")
code, copied, err = tool_run("formats", "import", copy, "--open", "--dump", "--clip-samples", "4:0", copied_samples,
                             *common)
check(code == 0, "import %s: %s %s" % (copy, copied, err))
if code == 0:
    back_raw = os.path.join(folder, "copied.raw")
    subprocess.run(["sox", "-D", copied_samples, "-t", "raw", "-e", "signed", "-b", "16", "-B", back_raw], check=True)
    with open(back_raw, "rb") as f:
        check(f.read() == local_audio, "the copy's clip on the old file's audio plays other samples")
for line in ('locator time=72000 kind=1 number=3 name="Scene"', "range 24000 240000"):
    check(line in copied, "in the copy, %s: %s" % (line, copied))
check(set(re.findall(r'"(Good|Missing|Wrong|NoWave|Local)"', copied)) == set(names), "clips in the copy: %s" % copied)
code, _, err = tool_run("formats", "mt", "save-as", project, copy, *common)
check(code != 0, "save-as over an existing file was not refused")

# Into an open project of 24 tracks, as the Import menu's MT command reads it: the same
# clips and locator (the open project keeps its own range).
code, into, err = tool_run("formats", "import", project, "--new", "24", "0", "--dump", *common)
check(code == 0, "import into the open project: %s %s" % (into, err))
check(set(re.findall(r'"(Good|Missing|Wrong|NoWave|Local)"', into)) == set(names), "clips imported: %s" % into)
check('locator time=72000 kind=1 number=3 name="Scene"' in into, "locator imported: %s" % into)

shutil.rmtree(folder, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
