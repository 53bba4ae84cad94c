#!/usr/bin/env python3
"""Checks cleaving linked clips through `orvix-tool edit`: every clip of a set with a
clip at the play head loses its link (the unselected ones too), one undo point brings
the links back, and with no clip at the play head nothing is recorded."""
import edittool
import sys

t = edittool.EditTool(sys.argv[1], "cleave", "Cleave.quillon")
check = t.check


def run(steps):
    return t.run(steps, 3, 0)


def links(out):
    """The link group of each clip, "name:link", in the dump's order."""
    found = []
    for line in out.splitlines():
        if line.startswith("clip "):
            f = edittool.fields(line)
            found.append("%s:%s" % (f["name"].strip('"'), f["link"]))
    return found


undo_position = edittool.undo_word


def c(text):
    return ("--call", text)


def do(text):
    return ("--do", text)


# "a" and "b" are a stereo pair (link 5); "c" and "d" another (link 7) away from the
# play head; "e" on the third track is a mono clip.
setup = [("--clip", "0 1000 2000 a"), ("--clip", "1 1000 2000 b"), ("--clip", "0 8000 1000 c"),
         ("--clip", "1 8000 1000 d"), ("--clip", "2 1000 2000 e"),
         c("Link 0 1500 5 0 2"), c("Link 1 1500 5 1 2"), c("Link 0 8500 7 0 2"), c("Link 1 8500 7 1 2")]
linked = ["a:5", "c:7", "b:5", "d:7", "e:0"]

cases = [
    # name, steps before the cleave, the links after it, whether an undo point is made
    ("the pair at the play head is cleaved, the other kept", [c("Playhead 1500")],
     ["a:0", "c:7", "b:0", "d:7", "e:0"], True),
    ("a pair half on an unselected track is cleaved whole", [c("Playhead 1500"), c("SelectTrackRange 0 1 0")],
     ["a:0", "c:7", "b:0", "d:7", "e:0"], True),
    ("a mono clip alone makes an undo point and no change", [c("Playhead 1500"), c("SelectTrackRange 2 3 2")],
     linked, True),
    ("no clip at the play head: nothing recorded", [c("Playhead 5000")], linked, False),
]
for name, before, expected, undone in cases:
    code0, out0, err0 = run(setup + before)
    code1, out1, err1 = run(setup + before + [do("CleaveClips")])
    check(code0 == 0 and code1 == 0, "%s: exits %d %d: %s %s" % (name, code0, code1, err0, err1))
    check(links(out0) == linked, "%s: set-up links %r" % (name, links(out0)))
    check(links(out1) == expected, "%s: links %r" % (name, links(out1)))
    check((undo_position(out1) != undo_position(out0)) == undone, "%s: undo point %s" % (name, not undone))
    if undone:
        code2, out2, _ = run(setup + before + [do("CleaveClips"), do("Undo")])
        check(code2 == 0 and links(out2) == linked, "%s: undo gives %r" % (name, links(out2)))

t.finish()
