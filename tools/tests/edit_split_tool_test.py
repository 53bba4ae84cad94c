#!/usr/bin/env python3
"""Checks the splits and the head and tail edits of `orvix-tool edit`: each case's
clips after the edit, exact to the sample, and that an undo brings back the project as
it was before the edit and a redo the project as it was after it."""
import os
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
folder = tempfile.mkdtemp(prefix="orvix-edit-split-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))
project = os.path.join(folder, "Split.quillon")
base = os.path.join(folder, "base")


def check(cond, what):
    if not cond:
        failures.append(what)


def run(steps):
    args = [tool, "edit", "--project", project, "--base", base, "--new", "2", "0"]
    for kind, text in steps:
        args += [kind, text]
    p = subprocess.run(args + ["--dump"], capture_output=True, text=True, env=env)
    return p.returncode, p.stdout, p.stderr


def state(out):
    """The project part of the dump: its undo position moves by design, and the studio
    model's copy of the track selection is published afresh by an undo's load."""
    return [line for line in out.splitlines() if not line.startswith(("undo ", "selected-channels "))]


def clips(out):
    return [" ".join(line.split()[2:6]) for line in out.splitlines() if line.startswith("clip ")]


def c(text):
    return ("--call", text)


def do(text):
    return ("--do", text)


# Two clips: "a" 1000..3000 on audio 0, "b" 1500..2500 on audio 1 (both tracks selected).
setup = [("--clip", "0 1000 2000 a"), ("--clip", "1 1500 1000 b")]
cases = [
    # name, steps before the edit, the edit, the clips after it
    ("split inside both", [c("Playhead 2000")], [do("Split")],
     ["start=1000 length=1000 offset=0 gain=0", "start=2000 length=1000 offset=1000 gain=0",
      "start=1500 length=500 offset=0 gain=0", "start=2000 length=500 offset=500 gain=0"]),
    ("split at a clip's start leaves it", [c("Playhead 1500")], [do("Split")],
     ["start=1000 length=500 offset=0 gain=0", "start=1500 length=1500 offset=500 gain=0",
      "start=1500 length=1000 offset=0 gain=0"]),
    ("erase head", [c("Playhead 1700")], [do("EraseHead")],
     ["start=1700 length=1300 offset=700 gain=0", "start=1700 length=800 offset=200 gain=0"]),
    ("erase tail", [c("Playhead 2100")], [do("EraseTail")],
     ["start=1000 length=1100 offset=0 gain=0", "start=1500 length=600 offset=0 gain=0"]),
    ("erase head at a clip's end leaves it", [c("Playhead 2500")], [do("EraseHead")],
     ["start=2500 length=500 offset=1500 gain=0", "start=1500 length=1000 offset=0 gain=0"]),
    ("slip head keeps the media with the new start", [c("Playhead 1700")], [do("SlipHead")],
     ["start=1700 length=1300 offset=0 gain=0", "start=1700 length=800 offset=0 gain=0"]),
    ("slip tail keeps the media with the new end", [c("Playhead 2100")], [do("SlipTail")],
     ["start=1000 length=1100 offset=900 gain=0", "start=1500 length=600 offset=400 gain=0"]),
    ("restore head brings back the media before the start", [c("Playhead 1700"), do("EraseHead")],
     [do("RestoreHead")],
     ["start=1000 length=2000 offset=0 gain=0", "start=1500 length=1000 offset=0 gain=0"]),
    ("trim the head of a selected clip back to the play head",
     [c("Playhead 1700"), do("EraseHead"), c("ToggleClip 1 0 1 2000"), c("Playhead 1200")], [do("Trim 1")],
     ["start=1700 length=1300 offset=700 gain=0", "start=1500 length=1000 offset=0 gain=0"]),
]

for name, before, edit, expected in cases:
    code0, out0, err0 = run(setup + before)
    code1, out1, err1 = run(setup + before + edit)
    code2, out2, err2 = run(setup + before + edit + [do("Undo")])
    code3, out3, err3 = run(setup + before + edit + [do("Undo"), do("Redo")])
    check(code0 == 0 and code1 == 0 and code2 == 0 and code3 == 0,
          "%s: exits %d %d %d %d: %s %s" % (name, code0, code1, code2, code3, err1, err2))
    check(clips(out1) == expected, "%s: clips %r" % (name, clips(out1)))
    check(state(out2) == state(out0), "%s: undo gives %r, before was %r" % (name, clips(out2), clips(out0)))
    check(state(out3) == state(out1), "%s: redo gives %r, after was %r" % (name, clips(out3), clips(out1)))

# A head edit outside the range is refused with a warning and moves nothing.
code, out, err = run(setup + [c("SetRange 1200 1800"), c("Playhead 2000"), do("EraseHead")])
check(code == 1 and "Not in Range" in err, "head outside the range: exit %d %r" % (code, err))
check(clips(out) == ["start=1000 length=2000 offset=0 gain=0", "start=1500 length=1000 offset=0 gain=0"],
      "head outside the range moved clips: %r" % clips(out))

# A trim of the head with the play head after the clip warns and leaves the clip.
code, out, err = run(setup + [c("ToggleClip 1 0 1 2000"), c("Playhead 3500"), do("Trim 1")])
check("Playhead after clip" in err, "trim after the clip: %r" % err)
check(clips(out) == ["start=1000 length=2000 offset=0 gain=0", "start=1500 length=1000 offset=0 gain=0"],
      "trim after the clip moved clips: %r" % clips(out))

shutil.rmtree(folder, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("edit split tool test passed")
