#!/usr/bin/env python3
"""Checks removing hidden clips through `orvix-tool edit`: a clip wholly under another
goes, a clip that a fade-in above it still reads stays, and so does a transparent clip;
unselected tracks lose their hidden clips too; the removal is one undo point."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
folder = tempfile.mkdtemp(prefix="orvix-edit-hidden-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))
project = os.path.join(folder, "Hidden.quillon")
base = os.path.join(folder, "base")


def check(cond, what):
    if not cond:
        failures.append(what)


def run(steps):
    shutil.rmtree(base, ignore_errors=True)
    args = [tool, "edit", "--project", project, "--base", base, "--new", "2", "0"]
    for kind, text in steps:
        args += [kind, text]
    p = subprocess.run(args + ["--dump"], capture_output=True, text=True, env=env)
    return p.returncode, p.stdout, p.stderr


def clips(out):
    """Each clip as "name@track/layer"."""
    found = []
    for line in out.splitlines():
        if line.startswith("clip "):
            f = dict(re.findall(r'(\w+)=("[^"]*"|\S+)', line))
            found.append("%s@%s/%s" % (f["name"].strip('"'), f["track"], f["layer"]))
    return sorted(found)


def undo_position(out):
    for line in out.splitlines():
        if line.startswith("undo "):
            return line.split()[1]
    return None


setup = [
    ("--clip", "0 1000 1000 covered"), ("--clip", "0 0 4000 cover"),
    ("--clip", "0 4000 1400 underfade"), ("--clip", "0 6000 500 underbody"), ("--clip", "0 3000 2000 before"),
    ("--clip", "0 5000 3000 fading"), ("--call", "Fade 0 5000 500 0"),
    ("--clip", "0 9000 500 beneath"), ("--clip", "0 9000 500 clear"), ("--call", "Transparent 0 9000"),
    ("--clip", "1 100 100 unselected"), ("--clip", "1 0 1000 top"),
    ("--call", "SelectTrackRange 0 1 0"),
]
code0, out0, err0 = run(setup)
code1, out1, err1 = run(setup + [("--do", "RemoveHiddenClips")])
code2, out2, err2 = run(setup + [("--do", "RemoveHiddenClips"), ("--do", "Undo")])
check(code0 == 0 and code1 == 0 and code2 == 0, "exits %d %d %d: %s %s" % (code0, code1, code2, err1, err2))
check(clips(out1) == sorted(["cover@0/0", "underfade@0/0", "before@0/1", "fading@0/1", "beneath@0/0", "clear@0/1",
                             "top@1/0"]),
      "after: %r" % clips(out1))
check(undo_position(out1) != undo_position(out0), "no undo point")
check(clips(out2) == clips(out0), "undo gives %r, before %r" % (clips(out2), clips(out0)))

# No selected track: the guard's warning, nothing removed, no undo point.
code3, out3, err3 = run(setup + [("--call", "SelectTrackRange 0 0 -1"), ("--do", "RemoveHiddenClips")])
code4, out4, _ = run(setup + [("--call", "SelectTrackRange 0 0 -1")])
check(code3 == 0 and clips(out3) == clips(out0) and "No tracks are selected" in err3,
      "no selection: %r (%s)" % (clips(out3), err3))
check(undo_position(out3) == undo_position(out4), "no selection: undo point recorded")

shutil.rmtree(folder, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("edit hidden tool test passed")
