#!/usr/bin/env python3
"""Checks joining split clips and overlapping split pieces for a cross-fade through
`orvix-tool edit`: the clips after the edit, exact to the sample; that a join made on
several tracks is one undo point which brings back the split pieces, and a redo the
joined clips; and that pieces which do not continue each other are left alone."""
import edittool
import sys

t = edittool.EditTool(sys.argv[1], "join", "Join.quillon")
project = t.project
check = t.check


def run(steps):
    return t.run(steps, 2, 0)


def state(out):
    return edittool.state(out)


def clips(out):
    """Each clip as "track:start+length/offset", in the dump's order."""
    found = []
    for line in out.splitlines():
        if line.startswith("clip "):
            f = edittool.fields(line)
            found.append("%s:%s+%s/%s" % (f["track"], f["start"], f["length"], f["offset"]))
    return found


undo_position = edittool.undo_word


def c(text):
    return ("--call", text)


def do(text):
    return ("--do", text)


# "a" 1000..3000 on audio 0, "b" 1500..2500 on audio 1, both tracks selected.
setup = [("--clip", "0 1000 2000 a"), ("--clip", "1 1500 1000 b")]
split = [c("Playhead 2000"), do("Split")]
whole = ["0:1000+2000/0", "1:1500+1000/0"]

# name, steps before the edit, the edit, the clips after it (None: as before the edit).
cases = [
    ("split then join on two tracks gives back both clips", split, [do("JoinSplit")], whole),
    ("a second split joins back at its own time", split + [c("Playhead 2700"), do("Split")], [do("JoinSplit")],
     ["0:1000+1000/0", "0:2000+1000/1000", "1:1500+500/0", "1:2000+500/500"]),
    ("a split in the split piece joins back to the piece", split + [c("Playhead 2200"), do("Split")],
     [do("JoinSplit")], ["0:1000+1000/0", "0:2000+1000/1000", "1:1500+500/0", "1:2000+500/500"]),
    ("a cross-fade without tail handles lengthens the later pieces backwards", split, [c("CrossFade 2000 0")],
     ["0:1000+2000/0", "0:1000+1000/0", "1:1500+1000/0", "1:1500+500/0"]),
]

for name, before, edit, expected in cases:
    code0, out0, err0 = run(setup + before)
    code1, out1, err1 = run(setup + before + edit)
    code2, out2, err2 = run(setup + before + edit + [do("Undo")])
    code3, out3, err3 = run(setup + before + edit + [do("Undo"), do("Redo")])
    check(code0 == 0 and code1 == 0 and code2 == 0 and code3 == 0,
          "%s: exits %d %d %d %d: %s %s" % (name, code0, code1, code2, code3, err1, err2))
    check(sorted(clips(out1)) == sorted(expected), "%s: clips %r" % (name, clips(out1)))
    check(undo_position(out1) != undo_position(out0), "%s: no undo point" % name)
    # One undo step takes back the whole edit, on every track.
    check(state(out2) == state(out0), "%s: undo gives %r, before was %r" % (name, clips(out2), clips(out0)))
    check(state(out3) == state(out1), "%s: redo gives %r, after was %r" % (name, clips(out3), clips(out1)))

# Split then join leaves the project exactly as it was before the split, the fade-out
# at the clip's end included.
for name, before in [("plain clips", []), ("a fade-out", [c("Playhead 2300"), c("QuickFade 2")])]:
    code0, out0, _ = run(setup + before)
    code1, out1, err1 = run(setup + before + split + [do("JoinSplit")])
    check(code1 == 0 and state(out1) == state(out0),
          "split and join with %s: %r, before %r (%s)" % (name, state(out1), state(out0), err1))

# Nothing to join: the action answers false, changes no clip and records no undo point.
refused = [
    ("inside a clip, away from any split", setup + [c("Playhead 1700")]),
    ("touching clips whose media do not run on",
     [("--clip", "0 1000 1000 a"), ("--clip", "0 2000 1000 a"), c("Playhead 2000")]),
    ("a split moved within its media",
     setup + split + [c("Playhead 2200"), do("OffsetMediaInClip 0 23:59:59:24"), c("Playhead 2000")]),
    ("pieces moved apart", setup + split + [c("Playhead 2500"), do("Nudge 00:00:00:01"), c("Playhead 2000")]),
]
for name, steps in refused:
    code0, out0, _ = run(steps)
    code1, out1, err1 = run(steps + [do("JoinSplit")])
    check(code0 == 0, "%s: setup exit %d" % (name, code0))
    check(code1 == 1 and state(out1) == state(out0), "%s: exit %d, clips %r (%s)" % (name, code1, clips(out1), err1))
    check(undo_position(out1) == undo_position(out0), "%s: undo point recorded" % name)

t.finish()
