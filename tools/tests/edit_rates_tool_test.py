#!/usr/bin/env python3
"""The project's rates through `orvix-tool edit`: a project saved at its own frame and
sample rate opens in a fresh program at those rates with every clip where it was, and
the clips are adapted after a sample-rate or frame-rate change (kept at their spot,
shifted with their sample counts, video clips snapped and their rates scaled)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
folder = tempfile.mkdtemp(prefix="orvix-edit-rates-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))
base = os.path.join(folder, "base")
os.makedirs(base)


def run(args):
    p = subprocess.run([tool, "edit", "--base", base] + args + ["--dump"], capture_output=True, text=True, env=env)
    return p.returncode, p.stdout, p.stderr


def picked(out, prefixes):
    return [l for l in out.splitlines() if l.startswith(prefixes)]


def field(line, name):
    m = re.search(r"\b%s=(\S+)" % name, line)
    return m.group(1) if m else None


# Saved at its rates, opened again: the rates line (domain included) and every clip line
# are those of the program that saved it. The late clip lies past the end of a 25 fps
# day and would wrap to the morning in one.
OPENED = [
    ("29.97 fps, 48000 Hz", ["ChangeFrameRate 4"], ["0 144000 24000 early", "1 4149600000 48000 late"],
     "rates frames=30000/1001 drop=0 samples=48000/1 modified=0 domain=30000/1001/48000"),
    ("25 fps, 44100 Hz", ["ChangeSampleRate 44100"], ["0 441000 44100 early", "1 3528000000 44100 late"],
     "rates frames=25/1 drop=0 samples=44100/1 modified=0 domain=25/1/44100"),
    ("29.97 DF, 96000 Hz", ["ChangeFrameRate 3", "ChangeSampleRate 96000"], ["0 96000 9600 early"],
     "rates frames=30000/1001 drop=1 samples=96000/1 modified=0 domain=30000/1001/96000"),
]
for what, calls, clips, rates in OPENED:
    path = os.path.join(folder, "Opened.quillon")
    args = ["--project", path, "--new", "2", "0"]
    for call in calls:
        args += ["--call", call]
    for clip in clips:
        args += ["--clip", clip]
    code, saved, err = run(args + ["--save", path])
    if code != 0:
        failures.append("%s: save exit %d: %s" % (what, code, err))
        continue
    code, opened, err = run(["--project", path])
    if code != 0:
        failures.append("%s: open exit %d: %s" % (what, code, err))
        continue
    if rates not in opened.splitlines():
        failures.append("%s: no %r in\n%s" % (what, rates, opened))
    if picked(saved, ("clip ",)) != picked(opened, ("clip ",)) or len(picked(opened, ("clip ",))) != len(clips):
        failures.append("%s: clips moved:\n%s\n--\n%s" % (what, "\n".join(picked(saved, ("clip ",))),
                                                         "\n".join(picked(opened, ("clip ",)))))

# A file that cannot be read keeps the program's own rates.
path = os.path.join(folder, "Cut.quillon")
code, _, err = run(["--project", path, "--new", "1", "0", "--call", "ChangeFrameRate 4",
                    "--clip", "0 4800 500 a", "--save", path])
with open(path, "rb") as f:
    data = f.read()
with open(path, "wb") as f:
    f.write(data[:len(data) * 2 // 3])
code, out, err = run(["--project", path, "--call", "ChangeSampleRate 48000"])
if code != 1:
    failures.append("cut file: exit %d %r" % (code, out))

# The frame-rate change on a project spanning midnight, and its refusal when the day
# gets shorter than the free stretch round midnight allows. A day at 29.97 fps is 86.4 s
# (4147200 samples) longer than one at 25 fps.
SHIFT = 4147200
DAY_2997 = 4151347200
FRAME_CASES = [
    ("spanning midnight: the part before midnight moves", [],
     ["0 4060800000 48000 late", "0 0 48000 early"], ["ChangeFrameRate 4"],
     ["call ChangeFrameRate 4 -> true", "clip track=0 start=%d length=48000 " % (4060800000 + SHIFT),
      "clip track=0 start=0 length=48000 "], None),
    ("a late project moves whole, its record times with it", [],
     ["0 4003200000 48000 late"],
     ["SetTime 17 0 450 4003300000", "SetTime 17 0 451 4003400000", "ChangeFrameRate 4", "Time 17 0 450",
      "Time 17 0 451"],
     ["call ChangeFrameRate 4 -> true", "clip track=0 start=%d length=48000 " % (4003200000 + SHIFT),
      "call Time 17 0 450 -> %d" % (4003300000 + SHIFT), "call Time 17 0 451 -> %d" % (4003400000 + SHIFT)], None),
    ("a shorter day without room round midnight is refused", ["ChangeFrameRate 4"],
     ["0 48000 1382400000 a", "0 1382400000 1382400000 b", "0 2764800000 %d c" % (DAY_2997 - 288000 - 2764800000)],
     ["ChangeFrameRate 2"],
     ["call ChangeFrameRate 2 -> false", "clip track=0 start=48000 length=1382400000 ",
      "rates frames=30000/1001 drop=0 samples=48000/1 "], "Cannot Change Frame Rate to 25"),
]
for what, first, clips, calls, wanted, warning in FRAME_CASES:
    args = ["--project", os.path.join(folder, "Day.quillon"), "--new", "1", "0"]
    for call in first:
        args += ["--call", call]
    for clip in clips:
        args += ["--clip", clip]
    for call in calls:
        args += ["--call", call]
    code, out, err = run(args)
    if code != 0:
        failures.append("%s: exit %d: %s" % (what, code, err))
        continue
    lines = out.splitlines()
    for line in wanted:
        if not any(l == line or l.startswith(line) for l in lines):
            failures.append("%s: no line %r in\n%s" % (what, line, out))
    if warning and warning not in err:
        failures.append("%s: no warning %r in %r" % (what, warning, err))

# Rescaling after a sample-rate change from 48000 Hz to 44100 Hz. Clips at the same spot
# keep their sample positions at the new rate scaled by 44100/48000 (the same time) and
# play their media at its own rate; shifted clips keep their sample counts.
SAMPLE_CASES = [
    ("same spot", "RescaleSampleRate 48000 44100 1 0",
     [("a", 44100, 22050), ("b", 88200, 4410)], "a@0=48000/1 b@0=48000/1 c@1=48000/1"),
    ("shifted", "RescaleSampleRate 48000 44100 0 0",
     [("a", 48000, 24000), ("b", 96000, 4800)], "a@0=44100/1 b@0=44100/1 c@1=44100/1"),
    ("same rate", "RescaleSampleRate 44100 44100 0 0",
     [("a", 44100, 22050), ("b", 88200, 4410)], "a@0=48000/1 b@0=48000/1 c@1=48000/1"),
]
for what, call, wanted, rates in SAMPLE_CASES:
    path = os.path.join(folder, "Rescale.quillon")
    code, out, err = run(["--project", path, "--new", "2", "0", "--clip", "0 48000 24000 a", "--clip",
                          "0 96000 4800 b", "--clip", "1 0 48000 c", "--call", "ChangeSampleRate 44100",
                          "--call", call, "--call", "ClipRates"])
    if code != 0:
        failures.append("%s: exit %d: %s" % (what, code, err))
        continue
    clips = {field(l, "name").strip('"'): l for l in picked(out, ("clip ",))}
    for name, start, length in wanted:
        line = clips.get(name, "")
        if field(line, "start") != str(start) or field(line, "length") != str(length):
            failures.append("%s: clip %s is %r, wanted start=%d length=%d" % (what, name, line, start, length))
    if "call ClipRates -> " + rates not in out.splitlines():
        failures.append("%s: rates %r not in\n%s" % (what, rates, out))

# Video clips after 25 fps to 30 fps: snapped to frames; without ensuring sync a clip
# playing 25/1 plays 300000/10000.
VIDEO_CASES = [
    ("ensure sync", "RescaleFrameRate 2 6 1", "picture@0=25/1"),
    ("without", "RescaleFrameRate 2 6 0", "picture@0=300000/10000"),
]
for what, call, rates in VIDEO_CASES:
    path = os.path.join(folder, "Video.quillon")
    code, out, err = run(["--project", path, "--new", "1", "1", "--call", "Video 48000 48000 25 1",
                          "--call", "ChangeFrameRate 6", "--call", call, "--call", "ClipRates"])
    if code != 0 or "call ClipRates -> " + rates not in out.splitlines():
        failures.append("video %s: exit %d\n%s%s" % (what, code, out, err))
        continue
    video = [l for l in picked(out, ("clip track=0 ",))]
    if len(video) != 1 or field(video[0], "start") != "48000":
        failures.append("video %s: %r" % (what, video))

# Rates that are no rates leave the clips alone.
code, out, err = run(["--project", os.path.join(folder, "Bad.quillon"), "--new", "1", "0", "--clip",
                      "0 48000 24000 a", "--call", "RescaleSampleRate 0 44100 0 0", "--call", "ClipRates"])
if code != 0 or "call ClipRates -> a@0=-" not in out.splitlines() or \
        not any(l.startswith("clip track=0 start=48000 length=24000 ") for l in out.splitlines()):
    failures.append("bad rate: exit %d\n%s%s" % (code, out, err))

# A far-fetched ratio wraps the times into the day; nothing overflows.
code, out, err = run(["--project", os.path.join(folder, "Far.quillon"), "--new", "1", "0", "--clip",
                      "0 48000 24000 a", "--call", "RescaleSampleRate 192000 1 0 0", "--call", "TotalClipCount"])
if code != 0 or "call TotalClipCount -> 1" not in out.splitlines():
    failures.append("far-fetched ratio: exit %d\n%s%s" % (code, out, err))

# The project slots: a slot outside 0..9 or an empty slot when a project is required is
# refused; the main project's path is slot 0's. The path names the project in the studio
# model, cut to 15 characters.
long_name = os.path.join(folder, "A long project title.quillon")
code, out, err = run(["--project", long_name, "--new", "1", "0", "--call", "SwitchSlot 12 0 0", "--call",
                      "SwitchSlot 3 1 0", "--call", "SlotPath 0", "--call", "SlotPath 3", "--call", "Text 9 0 491",
                      "--call", "SwitchSlot 0 1 0", "--call", "DescribeSlot 0"])
for line in ["call SwitchSlot 12 0 0 -> false", "call SwitchSlot 3 1 0 -> false",
             'call SlotPath 0 -> "%s"' % long_name, 'call SlotPath 3 -> ""', 'call Text 9 0 491 -> "A long project "',
             "call SwitchSlot 0 1 0 -> true", 'call DescribeSlot 0 -> "0: >PROJ: A long project title<"']:
    if code != 0 or line not in out.splitlines():
        failures.append("slots: no %r (exit %d) in\n%s%s" % (line, code, out, err))

shutil.rmtree(folder, ignore_errors=True)
if failures:
    for f in failures:
        print("FAIL:", f)
    sys.exit(1)
print("ok")
