#!/usr/bin/env python3
"""Checks track palette colours, clip colours and overwriteable clips through
`orvix-tool edit --call ... --dump`: the clips' colours after each operation, one undo
point for each operation that changes something (none for an index outside the
palette), and that an undo gives the colours back."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
folder = tempfile.mkdtemp(prefix="orvix-edit-colour-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))
project = os.path.join(folder, "Colour.quillon")
base = os.path.join(folder, "base")

RED, GREEN, BLUE = "0xFFFF0000", "0xFF00FF00", "0xFF0000FF"
AMBER = "0xFFD2A925"


def check(cond, what):
    if not cond:
        failures.append(what)


def run(steps):
    shutil.rmtree(base, ignore_errors=True)
    # A video track and two audio tracks, all selected; "a" and "b" on the first audio
    # track, "c" on the second.
    args = [tool, "edit", "--project", project, "--base", base, "--new", "2", "1",
            "--clip", "0 1000 2000 a", "--clip", "0 5000 1000 b", "--clip", "1 1000 2000 c",
            "--call", "Palette %s %s %s" % (RED, GREEN, BLUE)]
    for kind, text in steps:
        args += [kind, text]
    p = subprocess.run(args + ["--dump"], capture_output=True, text=True, env=env)
    return p.returncode, p.stdout, p.stderr


def colours(out):
    found = {}
    for line in out.splitlines():
        if line.startswith("clip "):
            f = dict(re.findall(r'(\w+)=("[^"]*"|\S+)', line))
            found[f["name"].strip('"')] = (f["colour"], "marked" in f["flags"])
    return found


def track_colours(out):
    return [re.search(r"colour=(-?\d+)", l).group(1) for l in out.splitlines() if l.startswith("track-state ")]


def undo_position(out):
    for line in out.splitlines():
        if line.startswith("undo "):
            return line.split()[1]
    return None


def c(text):
    return ("--call", text)


reset = [c("ResetTrackClipColours")]
# name, steps before, the operation, clip colours after it (overwriteable as a
# second value), the track colour indices after it (None: not checked), an undo point.
cases = [
    ("every clip takes its track's colour", [], reset,
     {"a": RED, "b": RED, "c": RED}, ["0", "0", "0"], True),
    ("a track colour carries over to the clips that show the old one",
     reset + [c("Playhead 1500"), c("ColourClips 2")], [c("ColourTracks 1")],
     {"a": BLUE, "b": GREEN, "c": BLUE}, ["0", "1", "1"], True),
    ("an index past the palette changes nothing", reset, [c("ColourTracks 3")],
     {"a": RED, "b": RED, "c": RED}, ["0", "0", "0"], False),
    ("colouring the clips under the play head", reset + [c("Playhead 5500")], [c("ColourClips 1")],
     {"a": RED, "b": GREEN, "c": RED}, None, True),
    ("the selected clips go back to their track's colour",
     reset + [c("Playhead 1500"), c("ColourClips 2"), c("ColourTracks 1")], [c("ResetClipColours")],
     {"a": GREEN, "b": GREEN, "c": GREEN}, None, True),
    ("no clip under the play head to reset", reset + [c("Playhead 9000")], [c("ResetClipColours")],
     {"a": RED, "b": RED, "c": RED}, None, False),
    ("overwriteable clips take the overwriteable colour", reset + [c("Playhead 5500")],
     [("--do", "MakeSelectedClipsOverwriteable")], {"a": RED, "b": (AMBER, True), "c": RED}, None, True),
    ("overwriteable clips keep it when their track is coloured",
     reset + [c("Playhead 5500"), ("--do", "MakeSelectedClipsOverwriteable")], [c("ColourTracks 2")],
     {"a": BLUE, "b": (AMBER, True), "c": BLUE}, None, True),
    ("a palette re-map takes every clip of a palette colour", reset + [c("Playhead 5500"), c("ColourClips 1")],
     [c("RemapPalette 0xFF000001 0xFF000002")], {"a": "0xFF000001", "b": "0xFF000002", "c": "0xFF000001"}, None,
     False),
]

for name, before, op, expected, tracks, undoable in cases:
    code0, out0, err0 = run(before)
    code1, out1, err1 = run(before + op)
    check(code0 == 0 and code1 == 0, "%s: exits %d %d: %s %s" % (name, code0, code1, err0, err1))
    got = colours(out1)
    want = {k: (v if isinstance(v, tuple) else (v, False)) for k, v in expected.items()}
    check(got == want, "%s: colours %r, expected %r" % (name, got, want))
    if tracks is not None:
        check(track_colours(out1) == tracks, "%s: track colours %r" % (name, track_colours(out1)))
    moved = undo_position(out1) != undo_position(out0)
    check(moved == undoable, "%s: undo point %s" % (name, "recorded" if moved else "missing"))
    if undoable:
        code2, out2, err2 = run(before + op + [("--do", "Undo")])
        check(code2 == 0 and colours(out2) == colours(out0) and track_colours(out2) == track_colours(out0),
              "%s: undo gives %r, before was %r (%s)" % (name, colours(out2), colours(out0), err2))

# The colour index and the overwriteable flag are kept in the project file.
saved = os.path.join(folder, "Saved.quillon")
code, out, err = run(reset + [c("ColourTracks 2"), c("Playhead 5500"), ("--do", "MakeSelectedClipsOverwriteable"),
                              ("--save", saved)])
check(code == 0, "save exit %d: %s" % (code, err))
p = subprocess.run([tool, "edit", "--project", saved, "--base", base, "--dump"], capture_output=True, text=True,
                   env=env)
check(p.returncode == 0 and colours(p.stdout) == colours(out) and track_colours(p.stdout) == ["0", "2", "2"],
      "reloaded: %r %r, saved %r (%s)" % (colours(p.stdout), track_colours(p.stdout), colours(out), p.stderr))

shutil.rmtree(folder, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("edit colour tool test passed")
