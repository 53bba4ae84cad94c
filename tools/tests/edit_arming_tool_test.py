#!/usr/bin/env python3
"""Checks track arming, re-syncing clips and sync points through `orvix-tool edit`
with a mixer of four record inputs: which track each input records, the tracks' armed
flags, the warnings of refused arming, and clips moved back to where their material
was recorded (one undo point, none when no clip is under the time)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
folder = tempfile.mkdtemp(prefix="orvix-edit-arming-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))
project = os.path.join(folder, "Arming.quillon")
base = os.path.join(folder, "base")


def check(cond, what):
    if not cond:
        failures.append(what)


def run(audio, video, steps):
    shutil.rmtree(base, ignore_errors=True)
    args = [tool, "edit", "--project", project, "--base", base, "--new", str(audio), str(video)]
    for kind, text in steps:
        args += [kind, text]
    p = subprocess.run(args + ["--dump"], capture_output=True, text=True, env=env)
    return p.returncode, p.stdout, p.stderr


def c(text):
    return ("--call", text)


def armed(out):
    return [re.search(r"armed=(\d)", l).group(1) for l in out.splitlines() if l.startswith("track-state ")]


def inputs(out):
    lines = [l for l in out.splitlines() if l.startswith("call Inputs -> ")]
    return lines[-1][len("call Inputs -> "):] if lines else None


# video, calls, the inputs' tracks and the video arm, the tracks' armed flags, a warning
cases = [
    ("the first audio track records from input 0 behind the video track", 1, [c("ArmTrack 1 1")],
     "1 -1 -1 -1 video=0", ["0", "1", "0", "0"], None),
    ("arming twice leaves it armed", 1, [c("ArmTrack 1 1"), c("ArmTrack 1 1")],
     "1 -1 -1 -1 video=0", ["0", "1", "0", "0"], None),
    ("a toggle disarms", 1, [c("ArmTrack 1 1"), c("ArmTrack 3 2"), c("ArmTrack 1 2")],
     "-1 -1 3 -1 video=0", ["0", "0", "0", "1"], None),
    ("the video track toggles the video record", 1, [c("ArmTrack 0 2")],
     "-1 -1 -1 -1 video=1", ["1", "0", "0", "0"], None),
    ("without a video track track 0 records from input 0", 0, [c("ArmTrack 0 1"), c("ArmTrack 2 2")],
     "0 -1 2 -1 video=0", ["1", "0", "1"], None),
    ("a track number below the tracks", 1, [c("ArmTrack -1 1")],
     "-1 -1 -1 -1 video=0", ["0", "0", "0", "0"], "Track number out of range for arming."),
    ("a track number past the tracks", 1, [c("ArmTrack 4 1")],
     "-1 -1 -1 -1 video=0", ["0", "0", "0", "0"], "Track number out of range for arming."),
]
for name, video, calls, want_inputs, want_armed, warning in cases:
    code, out, err = run(3, video, [c("Mixer 4 1")] + calls + [c("Inputs")])
    check(code == 0, "%s: exit %d: %s" % (name, code, err))
    check(inputs(out) == want_inputs, "%s: inputs %r" % (name, inputs(out)))
    check(armed(out) == want_armed, "%s: armed %r" % (name, armed(out)))
    if warning:
        check(warning in err, "%s: no warning in %r" % (name, err))

code, out, err = run(2, 1, [c("Mixer 4 0"), c("ArmTrack 0 2"), c("Inputs")])
check(code == 0 and inputs(out) == "-1 -1 -1 -1 video=0" and "Engine does not have video record capability." in err,
      "no video record: %r %r" % (inputs(out), err))


def clip_fields(out):
    found = []
    for line in out.splitlines():
        if line.startswith("clip "):
            f = dict(re.findall(r'(\w+)=("[^"]*"|\S+)', line))
            found.append((f["name"].strip('"'), int(f["start"]), int(f["offset"]), int(f["sync"])))
    return sorted(found)


def undo_position(out):
    for line in out.splitlines():
        if line.startswith("undo "):
            return line.split()[1]
    return None


HOUR = 48000 * 3600
# Recorded from 10:00:00:00, trimmed to start 2 seconds into its media, placed at
# 11:00:00:00; another clip on the second, unselected track.
setup = [("--clip", "0 %d 48000 take" % (11 * HOUR)), c("Recorded 0 %d %d 96000" % (11 * HOUR + 10, 10 * HOUR)),
         ("--clip", "1 %d 48000 other" % (11 * HOUR)), c("SelectTrackRange 0 1 0")]
code0, out0, _ = run(2, 0, setup)
code1, out1, err1 = run(2, 0, setup + [c("ReSync %d" % (11 * HOUR + 100))])
code2, out2, err2 = run(2, 0, setup + [c("ReSync %d" % (11 * HOUR + 100)), ("--do", "Undo")])
check(code1 == 0 and ("take", 10 * HOUR + 96000, 96000, 0) in clip_fields(out1)
      and ("other", 11 * HOUR, 0, 0) in clip_fields(out1), "re-sync: %r (%s)" % (clip_fields(out1), err1))
check(undo_position(out1) != undo_position(out0), "re-sync: no undo point")
check(code2 == 0 and clip_fields(out2) == clip_fields(out0), "re-sync undo: %r" % clip_fields(out2))

code3, out3, err3 = run(2, 0, setup + [c("SyncPoints %d" % (11 * HOUR + 4800))])
check(code3 == 0 and ("take", 11 * HOUR, 96000, 96000 + 4800) in clip_fields(out3),
      "sync points: %r (%s)" % (clip_fields(out3), err3))
# No clip under the time: nothing changes and no undo point.
for op in ("SyncPoints", "ReSync"):
    code4, out4, _ = run(2, 0, setup + [c("%s %d" % (op, 12 * HOUR))])
    check(code4 == 0 and clip_fields(out4) == clip_fields(out0) and undo_position(out4) == undo_position(out0),
          "%s away from the clips: %r" % (op, clip_fields(out4)))

shutil.rmtree(folder, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("edit arming tool test passed")
