#!/usr/bin/env python3
"""Checks removing hidden clips through `orvix-tool edit`: a clip wholly under another
goes, a clip that a fade-in above it still reads stays, and so does a transparent clip;
unselected tracks lose their hidden clips too; the removal is one undo point."""
import edittool
import sys

t = edittool.EditTool(sys.argv[1], "hidden", "Hidden.quillon")
check = t.check


def run(steps):
    return t.run(steps, 2, 0)


def clips(out):
    """Each clip as "name@track/layer"."""
    found = []
    for line in out.splitlines():
        if line.startswith("clip "):
            f = edittool.fields(line)
            found.append("%s@%s/%s" % (f["name"].strip('"'), f["track"], f["layer"]))
    return sorted(found)


undo_position = edittool.undo_word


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

t.finish()
