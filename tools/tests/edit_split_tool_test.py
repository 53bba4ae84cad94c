#!/usr/bin/env python3
"""Checks the splits, head and tail edits, clipboard, nudges, fades, links, groups and
jump points of `orvix-tool edit`: each case's clips after the edit, exact to the sample, and that an undo brings back the project as
it was before the edit and a redo the project as it was after it."""
import edittool
import re
import sys

t = edittool.EditTool(sys.argv[1], "split", "Split.quillon")
project = t.project
check = t.check


def run(steps, video=0):
    return t.run(steps, 2, video)


def state(out):
    return edittool.state(out)


def clips(out, like=None):
    """The clips of the dump: start, length, offset and gain, or, where `like` gives an
    expected line, the fields that line names."""
    found = []
    for line in [l for l in out.splitlines() if l.startswith("clip ")]:
        keys = ["start", "length", "offset", "gain"]
        if like is not None and len(found) < len(like):
            keys = [k for k, _ in re.findall(r'(\w+)=("[^"]*"|\S+)', like[len(found)])]
        values = dict(re.findall(r'(\w+)=("[^"]*"|\S+)', line))
        found.append(" ".join("%s=%s" % (k, values.get(k)) for k in keys))
    return found


def clipboard(out):
    """The clipboard's clips as "list:start+length/offset"."""
    found = []
    for line in out.splitlines():
        if line.startswith("clipboard-clip "):
            f = dict(w.split("=", 1) for w in line.split()[1:6])
            found.append("%s:%s+%s/%s" % (f["track"], f["start"], f["length"], f["offset"]))
    return found


undo_position = edittool.undo_word


def c(text):
    return ("--call", text)


def do(text):
    return ("--do", text)


# Two clips: "a" 1000..3000 on audio 0, "b" 1500..2500 on audio 1 (both tracks selected).
# A frame is 1920 samples: the clipboard's clips lie relative to a whole frame.
setup = [("--clip", "0 1000 2000 a"), ("--clip", "1 1500 1000 b")]
razor = [c("SetEditDepth 2"), c("SetRange 1200 1800"), c("Playhead 1500")]
cases = [
    # name, steps before the edit, the edit, the clips after it[, the clipboard after it]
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
    ("erase head in razor mode closes the gap", razor, [do("EraseHead")],
     ["start=1000 length=200 offset=0 gain=0", "start=1200 length=1500 offset=500 gain=0",
      "start=1200 length=1000 offset=0 gain=0"]),
    ("erase tail in razor mode closes the gap", razor, [do("EraseTail")],
     ["start=1000 length=500 offset=0 gain=0", "start=1500 length=1200 offset=800 gain=0",
      "start=1500 length=700 offset=300 gain=0"]),
    ("cut head moves the heads to the clipboard", [c("Playhead 2000")], [do("CutHead")],
     ["start=2000 length=1000 offset=1000 gain=0", "start=2000 length=500 offset=500 gain=0"],
     ["0:1000+1000/0", "1:1500+500/0"]),
    ("cut tail anchors the clipboard at the time's frame", [c("Playhead 2000")], [do("CutTail")],
     ["start=1000 length=1000 offset=0 gain=0", "start=1500 length=500 offset=0 gain=0"],
     ["0:80+1000/1000", "1:80+500/500"]),
    ("cut head at a clip's end takes it whole", [c("Playhead 2500")], [do("CutHead")],
     ["start=2500 length=500 offset=1500 gain=0"], ["0:1000+1500/0", "1:1500+1000/0"]),
    ("cut head in razor mode closes the gap", razor, [do("CutHead")],
     ["start=1000 length=200 offset=0 gain=0", "start=1200 length=1500 offset=500 gain=0",
      "start=1200 length=1000 offset=0 gain=0"],
     ["0:1200+300/200"]),
    ("copy head and paste it later", [c("Playhead 2000"), do("CopyHead")], [c("Paste 10000 0")],
     ["start=1000 length=2000 offset=0 gain=0", "start=9000 length=1000 offset=0 gain=0",
      "start=1500 length=1000 offset=0 gain=0", "start=9500 length=500 offset=0 gain=0"],
     ["0:1000+1000/0", "1:1500+500/0"]),
    ("copy tail inside a range takes up to the range end", [c("SetRange 1200 2200"), c("Playhead 2000"),
                                                           do("CopyTail"), c("SetRangeOn 0")],
     [c("Paste 10000 0")],
     ["start=1000 length=2000 offset=0 gain=0", "start=10000 length=200 offset=1000 gain=0",
      "start=1500 length=1000 offset=0 gain=0", "start=10000 length=200 offset=500 gain=0"],
     ["0:80+200/1000", "1:80+200/500"]),
    ("cut whole clips and paste them back elsewhere", [c("Playhead 2000"), do("Cut")], [c("Paste 6000 0")],
     ["start=5000 length=2000 offset=0 gain=0", "start=5500 length=1000 offset=0 gain=0"],
     ["0:1000+2000/0", "1:1500+1000/0"]),
    ("copy a range keeps only its inside", [c("SetRange 1200 1800"), c("Playhead 1500"), do("Copy"),
                                            c("SetRangeOn 0")],
     [c("Paste 1500 0")],
     ["start=1000 length=2000 offset=0 gain=0", "start=1200 length=600 offset=200 gain=0",
      "start=1500 length=1000 offset=0 gain=0", "start=1500 length=300 offset=0 gain=0"],
     ["0:1200+600/200", "1:1500+300/0"]),
    ("cut a range in razor mode closes the gap", razor, [do("Cut")],
     ["start=1000 length=200 offset=0 gain=0", "start=1200 length=1200 offset=800 gain=0",
      "start=1200 length=700 offset=300 gain=0"],
     ["0:1200+600/200", "1:1500+300/0"]),
    ("paste in razor mode opens space at the play head", razor + [do("Copy"), c("Playhead 2000")],
     [c("Paste 2000 0")],
     ["start=1000 length=1000 offset=0 gain=0", "start=2000 length=600 offset=200 gain=0",
      "start=2600 length=1000 offset=1000 gain=0", "start=1500 length=500 offset=0 gain=0",
      "start=2300 length=300 offset=0 gain=0", "start=2600 length=500 offset=500 gain=0"],
     ["0:1200+600/200", "1:1500+300/0"]),
    ("split at both edges of the range", [c("SetRange 1200 1800")], [do("SplitRange")],
     ["start=1000 length=200 offset=0 gain=0", "start=1200 length=600 offset=200 gain=0",
      "start=1800 length=1200 offset=800 gain=0", "start=1500 length=300 offset=0 gain=0",
      "start=1800 length=700 offset=300 gain=0"]),
    ("nudge moves the clips under the play head", [c("Playhead 2000")], [do("Nudge 00:00:00:01")],
     ["start=2920 length=2000", "start=3420 length=1000"]),
    ("nudge with a range moves the clips inside it",
     [("--clip", "0 5000 1000 c"), c("SetRange 4000 7000"), c("Playhead 5500")], [do("Nudge 00:00:00:01")],
     ["start=1000", "start=6920", "start=1500"]),
    ("nudge left", [("--clip", "0 10000 1000 c"), c("Playhead 10500")], [do("Nudge 23:59:59:24")],
     ["start=1000", "start=8080", "start=1500"]),
    ("nudge sync slides each clip's media as far as it goes", [c("Playhead 1700"), do("EraseHead")],
     [do("NudgeSync 00:00:00:01 0 0")],
     ["start=1700 length=1300 offset=0", "start=1700 length=800 offset=0"]),
    ("nudge sync with the limit moves all clips alike", [c("Playhead 1700"), do("EraseHead")],
     [do("NudgeSync 00:00:00:01 1 0")],
     ["start=1700 length=1300 offset=500", "start=1700 length=800 offset=0"]),
    ("media offset stops at the media's start", [c("Playhead 1700"), do("EraseHead")],
     [do("OffsetMediaInClip 0 23:59:59:24")],
     ["start=1700 length=1300 offset=0", "start=1700 length=800 offset=0"]),
    ("mute toggles each clip on its own", [c("Playhead 2800"), do("Mute 1"), c("Playhead 2000")], [do("Mute 2")],
     ["start=1000 flags=-", "start=1500 flags=muted"]),
    ("quick fade in at the play head", [c("Playhead 1500")], [c("QuickFade 1")],
     # at a clip's start the fade-in is 0: the clip's own short edge fade shows instead
     ["start=1000 fadein=500 fadeout=72", "start=1500 fadein=72 fadeout=72"]),
    ("quick fade out at the play head", [c("Playhead 2000")], [c("QuickFade 2")],
     ["start=1000 fadein=72 fadeout=1000", "start=1500 fadein=72 fadeout=500"]),
    ("quick fade takes the side of the half the play head is in", [c("Playhead 2200")], [c("QuickFade 0")],
     ["start=1000 fadein=72 fadeout=800", "start=1500 fadein=72 fadeout=300"]),
    ("quick fade at the half point is a fade-in", [c("Playhead 2000")], [c("QuickFade 0")],
     ["start=1000 fadein=1000 fadeout=72", "start=1500 fadein=500 fadeout=72"]),
    ("channels linked under the play head", [c("Playhead 1700")], [c("LinkChannels")],
     ["start=1000 link=1", "start=1500 link=1"]),
    ("clips linked with the selection", [c("Playhead 2800")], [c("LinkSelected")],
     ["start=1000 link=1", "start=1500 link=0"]),
    ("group clips across tracks share one extent", [c("Playhead 1700")], [c("GroupClips")],
     ['start=1000 length=2000 name="Group Clip"', 'start=1000 length=2000 name="Group Clip"']),
    ("insert space opens the range at its start", [c("SetEditDepth 2"), c("SetRange 1200 1800")],
     [do("InsertSpace")],
     ["start=1000 length=200 offset=0 gain=0", "start=1800 length=1800 offset=200 gain=0",
      "start=2100 length=1000 offset=0 gain=0"]),
]

for name, before, edit, expected, *board in cases:
    code0, out0, err0 = run(setup + before)
    code1, out1, err1 = run(setup + before + edit)
    code2, out2, err2 = run(setup + before + edit + [do("Undo")])
    code3, out3, err3 = run(setup + before + edit + [do("Undo"), do("Redo")])
    check(code0 == 0 and code1 == 0 and code2 == 0 and code3 == 0,
          "%s: exits %d %d %d %d: %s %s" % (name, code0, code1, code2, code3, err1, err2))
    check(clips(out1, expected) == expected, "%s: clips %r" % (name, clips(out1, expected)))
    if board:
        check(clipboard(out1) == board[0], "%s: clipboard %r" % (name, clipboard(out1)))
    check(undo_position(out1) != undo_position(out0), "%s: no undo point" % name)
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

# A copy changes no clip and records no undo point; a paste of an empty clipboard
# records none either and answers false.
code0, out0, _ = run(setup)
code, out, err = run(setup + [c("Playhead 5000"), do("Copy")])
check(state(out) == state(out0) and undo_position(out) == undo_position(out0), "copy changed the project")
check(clipboard(out) == [], "copy of nothing filled the clipboard: %r" % clipboard(out))
code, out, err = run(setup + [c("Playhead 5000"), do("Copy"), c("Paste 100 0")])
check("call Paste 100 0 -> false" in out and undo_position(out) == undo_position(out0),
      "paste of an empty clipboard: %r" % out)

# Heads and tails taken with a range must lie in it.
code, out, err = run(setup + [c("SetRange 1200 1800"), c("Playhead 2000"), do("CutHead")])
check(code == 1 and "Not in Range" in err, "cut head outside the range: exit %d %r" % (code, err))
check(clipboard(out) == [] and clips(out) == clips(out0), "cut head outside the range changed: %r" % clips(out))

# Space is inserted only with a range in razor mode; a split of ranges needs a range.
code, out, err = run(setup + [c("SetRange 1200 1800"), do("InsertSpace")])
check(code == 1 and clips(out) == clips(out0), "insert space outside razor mode: exit %d %r" % (code, clips(out)))
code, out, err = run(setup + [do("SplitRange")])
check(code == 1 and "Split needs a range" in err, "split range without a range: exit %d %r" % (code, err))

# The clipboard goes onto tracks of its own media type only, and what finds no track
# is dropped with a warning.
code, out, err = run([("--clip", "0 1000 2000 a"), ("--clip", "1 1500 1000 b"), c("Playhead 2000"), do("Copy"),
                      c("Destination 0"), c("Paste 5000 0")], video=1)
check("Clip type not supported on this track." in err and "call Paste 5000 0 -> false" in out,
      "audio pasted onto video: %r %r" % (out, err))
code, out, err = run(setup + [c("Playhead 2000"), do("Copy"), c("Destination 1"), c("Paste 5000 0")])
check("Some clips were dropped past the bottom track." in err, "paste past the last track: %r" % err)
check(clips(out)[-1:] == ["start=4000 length=2000 offset=0 gain=0"] or
      "start=4000 length=2000 offset=0 gain=0" in clips(out), "paste past the last track: %r" % clips(out))

# Nudges that find nothing record no undo point; a nudge sync limited to nothing warns.
code, out, err = run(setup + [c("Playhead 5000"), do("Nudge 00:00:00:01")])
check(code == 1 and undo_position(out) == undo_position(out0), "nudge of nothing: exit %d %r" % (code, out))
code, out, err = run(setup + [c("Playhead 2000"), do("NudgeSync 00:00:00:01 1 0")])
check(code == 1 and "Cannot Nudge Sync beyond start of media" in err and undo_position(out) == undo_position(out0),
      "nudge sync past the media: exit %d %r" % (code, err))
code, out, err = run(setup + [c("SetRange 5000 5000"), c("Playhead 6000"), do("Nudge 00:00:00:01")])
check("range on=1 from=5000" in out, "a nudge of nothing keeps the point: %r" % out)

# Linking needs two clips; a single group clip has no master group, several share one.
code, out, err = run(setup + [c("SelectTrackRange 0 1 0"), c("Playhead 1700"), c("LinkChannels")])
check(clips(out, ["link=0", "link=0"]) == ["link=0", "link=0"], "one clip linked: %r" % out)
code, out, err = run(setup + [c("Playhead 1700"), c("GroupClips"), c("MasterGroups")])
check("call MasterGroups -> 2" in out, "two group clips, one master group: %r" % out)
code, out, err = run(setup + [c("Playhead 1200"), c("GroupClips"), c("MasterGroups")])
check("call MasterGroups -> -" in out and 'name="Group Clip"' in out, "one group clip: %r" % out)

# Folding a group of tracks: the member rows become one and come back.
fold = setup + [c("SelectTrackRange 0 2 0"), c("GroupSelectedTracks")]
code, out, err = run(fold + [c("ToggleGroupRow 1")])
check("tracks video=0 audio=2 displayed=1" in out, "folded: %r" % out)
code, out, err = run(fold + [c("ToggleGroupRow 1"), c("ToggleGroupRow 0")])
check("tracks video=0 audio=2 displayed=2" in out, "unfolded: %r" % out)
code, out, err = run(fold + [c("ToggleGroupRow 2")])
check("call ToggleGroupRow 2 -> invalid row" in out, "row past the end: %r" % out)

# Jump points: clip edges of the selected tracks, round the day when nothing is after.
code, out, err = run(setup + [c("Playhead 2000"), c("Jump 1 -1"), c("Jump -1 -1"), c("Jump 1 0"),
                              c("Playhead 1500"), c("Jump -1 -1"), c("Playhead 3000"), c("Jump 1 -1"),
                              c("SelectTrackRange 0 0 -1"), c("Jump 1 -1")])
for want in ["call Jump 1 -1 -> 2500", "call Jump -1 -1 -> 1500", "call Jump 1 0 -> 2000",
             "call Jump -1 -1 -> 1000"]:
    check(want in out, "jump: %s not in %r" % (want, out))
check(out.count("call Jump 1 -1 -> 1000") == 1 and out.count("call Jump 1 -1 -> 3000") == 1,
      "jump round the day, and nowhere without tracks: %r" % out)
check("No jump point types are set." in err, "jump without types: %r" % err)

t.finish()
