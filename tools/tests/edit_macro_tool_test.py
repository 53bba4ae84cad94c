#!/usr/bin/env python3
"""Replays macro files through `orvix-tool edit --macro` and checks the project dumps:
the audition refusal, the automation guard, splits outside the range, range and loop
refusals, actions that arrive without their arguments, ripple deletes, fills from the
clipboard and the spacing of clips."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
folder = tempfile.mkdtemp(prefix="orvix-edit-macro-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))
project = os.path.join(folder, "Macro.quillon")
base = os.path.join(folder, "base")
macro = os.path.join(folder, "case.mcr")

SECOND = 48000


def check(cond, what):
    if not cond:
        failures.append(what)


def c(text):
    return ("--call", text)


def clip(track, start, length, name):
    return ("--clip", "%d %d %d %s" % (track, start, length, name))


def run(before, lines, after=(), tracks=2):
    """The steps `before`, then the macro of `lines` (tab-separated words), then the
    steps `after`; the exit status, the dump and the messages."""
    shutil.rmtree(base, ignore_errors=True)
    with open(macro, "w", encoding="utf-8") as f:
        for line in lines:
            f.write("\t".join(line.split()) + "\n")
    args = [tool, "edit", "--project", project, "--base", base, "--new", str(tracks), "0"]
    for kind, text in before:
        args += [kind, text]
    args += ["--macro", macro]
    for kind, text in after:
        args += [kind, text]
    p = subprocess.run(args + ["--dump"], capture_output=True, text=True, env=env)
    return p.returncode, p.stdout, p.stderr


def clips(out, keys=("track", "start", "length")):
    found = []
    for line in out.splitlines():
        if line.startswith("clip "):
            values = dict(re.findall(r'(\w+)=("[^"]*"|\S+)', line))
            found.append(" ".join("%s=%s" % (k, values.get(k)) for k in keys))
    return found


def line(out, prefix):
    for l in out.splitlines():
        if l.startswith(prefix):
            return l
    return None


two = [clip(0, 1000, 2000, "a"), clip(1, 1500, 1000, "b")]
before_clips = ["track=0 start=1000 length=2000", "track=1 start=1500 length=1000"]

# During audition Copy is refused before the engine is touched; SelectTrack runs.
code, out, err = run(two + [c("SelectTrackRange 0 1 0"), c("Playhead 1500"), c("Audition 1")],
                     ["Copy", "SelectTrack 0 2 1"])
check(code == 1 and "refused: Copy" in err and "This action can not be performed during Audition" in err,
      "audition refusal: exit %d %r" % (code, err))
check("clipboard-clip" not in out, "copied during audition: %r" % out)
check("tracks=0,1" in line(out, "selection "), "selection during audition: %r" % line(out, "selection "))
check("refused: SelectTrack" not in err, "select refused during audition: %r" % err)

# While automation is edited, clipboard and head/tail edits are ignored (and the macro
# goes on), while a nudge still moves the clips.
code, out, err = run(two + [c("Playhead 1500"), c("Set 14 0 538 1")], ["Cut", "EraseHead", "CopyTail"])
check(code == 0 and clips(out) == before_clips and "clipboard-clip" not in out and
      line(out, "undo ") == "undo position=3 top=3 readonly=0",
      "automation guard: exit %d %r %r" % (code, clips(out), line(out, "undo ")))
code, out, err = run(two + [c("Playhead 1500"), c("Set 14 0 538 1")], ["Cut", "Nudge 00:00:00:01"])
check(code == 0 and clips(out) == ["track=0 start=2920 length=2000", "track=1 start=3420 length=1000"],
      "nudge under the automation guard: exit %d %r" % (code, clips(out)))

# Split with the play head outside the range: "Not in Range", nothing cut, and the
# inclusive range type is back afterwards; inside the range it splits both clips.
code, out, err = run(two + [c("SetRange 1200 2200"), c("SetRangeType 1"), c("Playhead 2500")], ["Split"])
check(code == 1 and "Not in Range" in err and clips(out) == before_clips,
      "split outside the range: exit %d %r %r" % (code, err, clips(out)))
check("entire=1" in line(out, "range "), "range type after the refused split: %r" % line(out, "range "))
code, out, err = run(two + [c("SetRange 1200 2200"), c("SetRangeType 1"), c("Playhead 2000")], ["Split"])
check(code == 0 and clips(out) == ["track=0 start=1000 length=1000", "track=0 start=2000 length=1000",
                                   "track=1 start=1500 length=500", "track=1 start=2000 length=500"],
      "split inside the range: exit %d %r" % (code, clips(out)))
check("entire=1" in line(out, "range "), "range type after the split: %r" % line(out, "range "))

# Refusals: range type 2, a loop from no range, and actions without their arguments.
code, out, err = run(two, ["SetRangeType 2", "SetLoop 0 1"], [c("Bare 79"), c("Bare 211"), c("Bare 75")])
check("refused: SetRangeType\t2" in err and "refused: SetLoop\t0\t1" in err and "No Range" in err,
      "range type 2 and loop without range: %r" % err)
check("entire=0" in line(out, "range "), "range type changed: %r" % line(out, "range "))
for want in ["call Bare 79 -> false", "call Bare 211 -> false", "call Bare 75 -> true"]:
    check(want in out, "bare actions: %s not in %r" % (want, out))

# Ripple delete in Drag mode: the range is cut out of the selected tracks and every
# later clip moves back by the range's length.
code, out, err = run(two + [clip(0, 5000, 1000, "c"), c("EditMode 2"), c("SetRange 1200 1800"),
                            c("Playhead 1500")], ["Delete 0"])
check(code == 0 and clips(out, ("track", "start", "length", "offset")) ==
      ["track=0 start=1000 length=200 offset=0", "track=0 start=1200 length=1200 offset=800",
       "track=0 start=4400 length=1000 offset=0", "track=1 start=1200 length=700 offset=300"],
      "ripple delete: exit %d %r" % (code, clips(out, ("track", "start", "length", "offset"))))
# In Normal mode the same delete leaves a hole.
code, out, err = run(two + [clip(0, 5000, 1000, "c"), c("SetRange 1200 1800"), c("Playhead 1500")], ["Delete 0"])
check(clips(out) == ["track=0 start=1000 length=200", "track=0 start=1800 length=1200",
                     "track=0 start=5000 length=1000", "track=1 start=1800 length=700"],
      "delete without ripple: %r" % clips(out))
# A stereo pair with one channel on an unselected track is unlinked by the ripple; only
# the selected track's clip moves.
code, out, err = run(two + [clip(0, 5000, 1000, "l"), clip(1, 5000, 1000, "r"), c("Link 0 5500 7 0 2"),
                            c("Link 1 5500 7 1 2"), c("SelectTrackRange 0 1 0"), c("EditMode 2"),
                            c("SetRange 1200 1800"), c("Playhead 1500")], ["Delete 0"])
check("Multi-channel clips straddling selected and unselected tracks have been unlinked" in err,
      "straddling pair not reported: %r" % err)
check(clips(out, ("name", "start", "link")) ==
      ['name="a" start=1000 link=0', 'name="a" start=1200 link=0', 'name="l" start=4400 link=0',
       'name="b" start=1500 link=0', 'name="r" start=5000 link=0'],
      "straddling pair: %r" % clips(out, ("name", "start", "link")))
# Delete with fades removes only the fade the play head is in (the clip keeps its short
# soft edit); without it the clip goes.
faded = two + [c("SelectTrackRange 0 1 0"), c("Playhead 1300"), c("QuickFade 1"), c("Playhead 1050")]
code, out, err = run(faded, ["Delete 1"])
check(code == 0 and clips(out, ("name", "length", "fadein")) ==
      ['name="a" length=2000 fadein=72', 'name="b" length=1000 fadein=72'],
      "fade delete: exit %d %r" % (code, clips(out, ("name", "length", "fadein"))))
code, out, err = run(faded, ["Delete 0"])
check(code == 0 and clips(out, ("name",)) == ['name="b"'], "clip delete: exit %d %r" % (code, clips(out, ("name",))))

# Fill: the clipboard copied from the range start on until the range end; a copy that
# starts before the end stays whole.
copy = [clip(0, 1000, 2000, "a"), c("SelectTrackRange 0 1 0"), c("Playhead 1500")]
code, out, err = run(copy, ["Copy", "SetRangeTime 0 00:00:05:05", "SetRangeTime 1 00:00:05:09", "PasteFill 0"])
fill = [l for l in clips(out) if l != "track=0 start=1000 length=2000"]
check(code == 0 and fill == ["track=0 start=249600 length=2000", "track=0 start=251600 length=2000",
                             "track=0 start=253600 length=2000", "track=0 start=255600 length=2000"],
      "fill: exit %d %r %r" % (code, fill, err))
# An overlap longer than half the clipboard is cut to half; the later copies fade in over
# it, and the backward-forward fill plays every second copy reversed.
code, out, err = run(copy, ["Copy", "SetRangeTime 0 00:00:05:05", "SetRangeTime 1 00:00:05:07",
                            "PasteBwdFwdFill 1"], [c("Reversed 0")])
fill = [l for l in clips(out, ("start", "fadein")) if l != "start=1000 fadein=72"]
check(code == 0 and fill == ["start=249600 fadein=72", "start=250600 fadein=1000", "start=251600 fadein=1000",
                             "start=252600 fadein=1000"], "fill with overlap: exit %d %r" % (code, fill))
check("call Reversed 0 -> 250600 252600" in out, "reversed copies: %r" % line(out, "call Reversed"))
# Each copy of a stereo pair gets a link group of its own, shared by its two channels
# and met nowhere else in the project.
code, out, err = run([clip(0, 1000, 2000, "l"), clip(1, 1000, 2000, "r"), c("Link 0 1500 7 0 2"),
                      c("Link 1 1500 7 1 2"), c("Playhead 1500")],
                     ["Copy", "SetRangeTime 0 00:00:05:05", "SetRangeTime 1 00:00:05:07", "PasteFill 0"])
links = {}
for entry in clips(out, ("start", "link")):
    start, link = [w.split("=")[1] for w in entry.split()]
    links.setdefault(start, set()).add(link)
check(code == 0 and sorted(links) == ["1000", "249600", "251600"] and
      all(len(v) == 1 for v in links.values()) and len(set().union(*links.values())) == 3 and links["1000"] == {"7"},
      "fill of a stereo pair: %r" % links)
# Nothing to fill with, or no range: refused with nothing changed.
code, out, err = run(copy, ["SetRangeTime 0 00:00:05:05", "SetRangeTime 1 00:00:05:09", "PasteFill 0"])
check(code == 1 and len(clips(out)) == 1 and line(out, "undo ") == "undo position=2 top=2 readonly=0",
      "fill from an empty clipboard: exit %d %r" % (code, clips(out)))
code, out, err = run(copy, ["Copy", "PasteFill 0"])
check(code == 1 and "Fill needs a range to operate" in err, "fill without a range: %r" % err)
code, out, err = run(copy, ["Copy", "SetRangeTime 0 00:00:05:05", "SetRangeTime 1 00:00:05:09", "PasteFill -1"])
check(code == 1 and "Overlap must be greater than zero" in err, "negative overlap: %r" % err)

# Spacing 3 s: 10, 20 and 25 s become 10, 13 and 16 s; on the second track a 4-second
# clip pushes the next one on by two spacings; both runs start at the earliest start.
spaced = [clip(0, 10 * SECOND, SECOND, "a"), clip(0, 20 * SECOND, SECOND, "b"), clip(0, 25 * SECOND, SECOND, "c"),
          clip(1, 30 * SECOND, 4 * SECOND, "d"), clip(1, 40 * SECOND, SECOND, "e"),
          c("SetRange %d %d" % (9 * SECOND, 50 * SECOND))]
code, out, err = run(spaced + [c("Answer 00:00:03:00")], ["SpaceEvenlySelectedClips"])
check(code == 0 and clips(out, ("name", "start")) ==
      ['name="a" start=%d' % (10 * SECOND), 'name="b" start=%d' % (13 * SECOND), 'name="c" start=%d' % (16 * SECOND),
       'name="d" start=%d' % (10 * SECOND), 'name="e" start=%d' % (16 * SECOND)],
      "spacing: exit %d %r %r" % (code, clips(out, ("name", "start")), err))
check("time: Specify spacing" in err, "spacing not asked for: %r" % err)
# A spacing of zero is refused (it would never reach the next grid point); a cancelled
# question changes nothing either.
for answer in ["00:00:00:00", "cancel"]:
    code, out, err = run(spaced + [c("Answer " + answer)], ["SpaceEvenlySelectedClips"])
    check(code == 1 and clips(out, ("name", "start"))[1] == 'name="b" start=%d' % (20 * SECOND) and
          line(out, "undo ") == "undo position=6 top=6 readonly=0",
          "spacing %s: exit %d %r" % (answer, code, clips(out, ("name", "start"))))

# Deleting a track: the later tracks move up with their clips, the selection and the
# paste destination follow, the clipboard is emptied, and undo brings the track back.
three = [clip(0, 1000, 2000, "a"), clip(1, 1500, 1000, "b"), clip(2, 3000, 1000, "c"),
         c("SelectTrackRange 1 3 1"), c("Playhead 3500")]
code, out, err = run(three, ["Copy"], [c("Destination 2"), c("DeleteTrack 1"), c("DeleteTrack 7"), c("DeleteRow 5")],
                     tracks=3)
check(clips(out, ("track", "name")) == ['track=0 name="a"', 'track=1 name="c"'] and
      "tracks video=0 audio=2 displayed=2" in out, "track deleted: %r" % clips(out, ("track", "name")))
check(line(out, "selection ") == "selection current=-1 destination=1 tracks=1" and "clipboard-clip" not in out,
      "after the track delete: %r" % line(out, "selection "))
check("call DeleteTrack 7 -> false" in out and "call DeleteRow 5 -> false" in out, "deletes out of range: %r" % out)
code, out, err = run(three, ["Copy"], [c("DeleteRow 1"), ("--do", "Undo")], tracks=3)
check(clips(out, ("track", "name")) == ['track=0 name="a"', 'track=1 name="b"', 'track=2 name="c"'],
      "undo of a track delete: %r" % clips(out, ("track", "name")))

shutil.rmtree(folder, ignore_errors=True)
if failures:
    for f in failures:
        print("FAIL:", f)
    sys.exit(1)
print("edit macro tool test passed")
