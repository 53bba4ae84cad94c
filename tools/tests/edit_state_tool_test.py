#!/usr/bin/env python3
"""Checks the edit engine's selection, range, channel-link and undo-name state through
`orvix-tool edit --call ... --dump`, against the studio model the tool runs: a table
of cases, each a list of calls on a new project and the dump lines (or call answers)
that must come out."""
import os
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
folder = tempfile.mkdtemp(prefix="orvix-edit-state-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))
project = os.path.join(folder, "State.quillon")
base = os.path.join(folder, "base")
os.makedirs(base)

NONE = "SelectTrackRange 0 0 -1"  # deselects every track

# (what, audio tracks, video tracks, calls, clips, lines that must be in the output,
#  lines that must not)
CASES = [
    ("selection copied into the studio model", 3, 1,
     [NONE, "SelectTrackRange 2 3 2", "SyncTrackSelection 1"], [],
     ["selected-channels video=0 further=0", "selected-channels audio=0,1,0 further=0",
      "selection current=2 destination=0 tracks=2", "state depth=0 maxdepth=2 allowed=1 current=1 audition=0 last=2"],
     []),
    ("a run of tracks with the current one inside", 5, 0,
     [NONE, "SelectTrackRange 2 5 3"], [],
     ["selection current=3 destination=0 tracks=2,3,4", "selected-channels audio=0,0,1,1,1 further=0"], []),
    ("a run with the current one outside", 5, 0,
     [NONE, "SelectTrackRange 2 5 9"], [], ["selection current=4 destination=0 tracks=2,3,4"], []),
    ("the video track is current", 2, 1,
     [NONE, "SelectTrackRange 0 1 0"], [], ["state depth=0 maxdepth=2 allowed=1 current=-1 audition=0 last=0"], []),
    ("shifting off the end", 3, 0,
     [NONE, "SelectTrackRange 2 3 2", "ShiftTrackSelection 1"], [],
     ["call ShiftTrackSelection 1 -> false", "selection current=2 destination=0 tracks=2"], []),
    ("shifting in audition is clamped", 5, 1,
     [NONE, "SelectTrackRange 2 4 2", "Audition 1", "ShiftTrackSelection -3"], [],
     ["call ShiftTrackSelection -3 -> true", "selection current=1 destination=0 tracks=1,2"], []),
    ("armed tracks become the selection", 5, 0,
     [NONE, "Set 0 2 105 1", "Set 0 4 105 1", "Arm 1", "Arm 4", "SelectArmedTracks -1"], [],
     ["selection current=1 destination=2 tracks=1,4", "selected-channels audio=0,1,0,0,1 further=0"], []),
    ("range: from opens, to fixes, from past the end reopens", 1, 0,
     ["SetRangeFrom 10000 0", "RangeTimes 14000", "RangeTimes 6000", "SetRangeTo 20000 0", "SetRangeFrom 25000 0"],
     [],
     ["call SetRangeFrom 10000 0 -> true", "call RangeTimes 14000 -> true 10000 14000",
      "call RangeTimes 6000 -> true 6000 10000", "range on=1 from=25000 to=25000 entire=0"], []),
    ("range: to with restart keeps it open", 1, 0,
     ["SetRangeFrom 10000 0", "SetRangeTo 12000 1"], [], ["range on=1 from=12000 to=12000 entire=0"], []),
    ("range off and on again comes back fixed", 1, 0,
     ["SetRange 3000 9000", "SetRangeOn 0", "SetRangeOn 1"], [], ["range on=2 from=3000 to=9000 entire=0"], []),
    ("range type 2 is refused", 1, 0, ["SetRangeType 2"], [], ["call SetRangeType 2 -> false"], []),
    ("razor makes the range intersecting and on", 1, 0,
     ["SetRangeType 1", "SetEditDepth 2"], [],
     ["call SetEditDepth 2 -> true", "state depth=2 maxdepth=2 allowed=1 current=-1 audition=0 last=-1"],
     ["range on=0"]),
    ("lowering the maximum lowers the depth", 1, 0,
     ["SetEditDepth 2", "SetMaxEditDepth 1", "SetMaxEditDepth 3"], [],
     ["call SetMaxEditDepth 3 -> false", "state depth=1 maxdepth=1 allowed=1 current=-1 audition=0 last=-1"], []),
    ("razor refused without ranges", 1, 0,
     ["Set 9 0 470 0", "SetEditDepth 2", "SetRangeFrom 5 0"], [],
     ["call Set 9 0 470 0 -> true", "call SetEditDepth 2 -> false", "call SetRangeFrom 5 0 -> false"], []),
    ("values only the engine writes", 2, 0,
     ["Set 9 0 465 1", "Set 9 0 490 0", "Set 9 0 469 2", "Set 9 0 469 0", "Set 9 0 484 1", "Set 9 0 514 1"], [],
     ["call Set 9 0 465 1 -> false", "call Set 9 0 490 0 -> false", "call Set 9 0 469 2 -> false",
      "call Set 9 0 469 0 -> true", "call Set 9 0 484 1 -> false", "call Set 9 0 514 1 -> false",
      "range on=0 from=0 to=0 entire=0"], []),
    ("selecting a track that does not exist", 2, 0,
     ["Set 0 5 105 1", "Set 0 5 105 0"], [], ["call Set 0 5 105 1 -> false", "call Set 0 5 105 0 -> true"], []),
    ("channel links 1, 1, -2 build one group", 6, 0,
     ["Set 0 2 119 1", "Set 0 3 119 1", "Set 0 4 119 -2"], [],
     ["stem 2 link=1 comp=0 format=0 group=2,3,4", "stem 4 link=-2 comp=0 format=0 group=2,3,4",
      "stem 5 link=0 comp=0 format=0 group=-"], []),
    ("a link of 0 dissolves it", 6, 0,
     ["Set 0 2 119 1", "Set 0 3 119 1", "Set 0 4 119 -2", "Set 0 4 119 0"], [],
     ["stem 2 link=1 comp=0 format=0 group=-", "stem 4 link=0 comp=0 format=0 group=-"], []),
    ("grouping selected tracks writes the stem", 6, 0,
     [NONE, "SelectTrackRange 2 5 2", "GroupSelectedTracks"], [],
     ["stem 2 link=1 comp=1 format=3 group=2,3,4", "stem 3 link=1 comp=2 format=3 group=2,3,4",
      "stem 4 link=-2 comp=3 format=3 group=2,3,4"], []),
    ("grouping ten tracks takes eight", 10, 0,
     ["GroupSelectedTracks"], [],
     ["stem 7 link=-7 comp=8 format=8 group=0,1,2,3,4,5,6,7", "stem 8 link=0 comp=0 format=0 group=-"], []),
    ("clicking clips widens the range", 2, 0,
     [NONE, "ToggleClip 0 -1 0 1500", "ToggleClip 1 -1 0 2500", "ToggleClip 1 -1 0 2500", "ToggleClip 5 -1 0 1"],
     ["0 1000 1000", "1 500 3000"],
     ["call ToggleClip 0 -1 0 1500 -> 1", "call ToggleClip 1 -1 0 2500 -> 1", "call ToggleClip 1 -1 0 2500 -> 2",
      "call ToggleClip 5 -1 0 1 -> out of range", "range on=2 from=500 to=3500 entire=0"], []),
    ("edges of a run of clips", 1, 0,
     [NONE, "SelectTrackRange 0 1 0", "RunEdge 0 7000", "RunEdge 0 5000", "RunEdge 1 2000", "RunEdge 0 0"],
     ["0 0 5000", "0 5000 4000"],
     ["call RunEdge 0 7000 -> true 0", "call RunEdge 0 5000 -> true 0", "call RunEdge 1 2000 -> true 9000",
      "call RunEdge 0 0 -> false 0"], []),
    ("audition material follows the chosen track", 6, 0,
     [NONE, "AuditionBlock 4 2", "Audition 1", "SelectTrackRange 2 3 2", "Destination 2"],
     ["4 1000 500 first", "5 2000 500 second"],
     ['clip track=2 start=1000 length=500', 'clip track=3 start=2000 length=500'], []),
    ("the clip walk follows links to unselected tracks", 3, 0,
     ["Link 1 100 7 0 2", "Link 2 100 7 1 2", NONE, "SelectTrackRange 0 2 0", "ToggleClip 0 -1 1 100",
      "ToggleClip 1 -1 1 100", "Walk 100 1", "Walk 100 0", "Groups", "CountClips -1 2", "CountClips -1 1"],
     ["0 0 500 mono", "1 0 500 left", "2 0 500 right"],
     ["call Walk 100 1 -> mono@0 left@1 right@2", "call Walk 100 0 -> mono@0 left@1", "call Groups -> 1 2",
      "call CountClips -1 2 -> 2", "call CountClips -1 1 -> 3"], []),
    ("the guard: nothing selected", 2, 0, [NONE, "Guard"], [], ["call Guard -> false"], []),
    ("the guard: every selected track safe", 2, 0, [NONE, "SelectTrackRange 1 2 1", "Set 0 1 152 1", "Guard"], [],
     ["call Guard -> false"], []),
    ("undo names", 1, 0,
     ["UndoName 10022", "UndoName 9999", "UndoName 10034", "UndoName 10012"], [],
     ['call UndoName 10022 -> "Unknown"', 'call UndoName 9999 -> "Unknown"',
      'call UndoName 10034 -> "Colour tracks"', 'call UndoName 10012 -> "PickupClip(s)ByMouse"'], []),
    ("project questions: clip count and the slot listing", 2, 0,
     ["TotalClipCount", "DescribeSlot 0", "DescribeSlot 1", "DescribeSlot 12", "NextUsedSlot"],
     ["0 0 500 a", "0 1000 500 b", "1 0 500 c"],
     ["call TotalClipCount -> 3", 'call DescribeSlot 0 -> "0: >PROJ: State<"', 'call DescribeSlot 1 -> "Empty"',
      'call DescribeSlot 12 -> "Empty"', "call NextUsedSlot -> 0"], []),
    # Frame-rate changes: refusals leave the project's rates as they were; a change that
    # keeps the day length keeps every clip where it was.
    ("frame rate: no such code", 1, 0, ["ChangeFrameRate 12"], ["0 4800 500 a"],
     ["call ChangeFrameRate 12 -> false", "rates frames=25/1 drop=0 samples=48000/1 modified=1"], []),
    ("frame rate: a morning project stays on a longer day", 1, 0, ["ChangeFrameRate 4"], ["0 4800 500 a"],
     ["call ChangeFrameRate 4 -> true", "rates frames=30000/1001 drop=0 samples=48000/1 modified=1",
      "clip track=0 start=4800 length=500"], []),
    # A project from after midday to after 23:00 moves by the 86.4 s the day grew.
    ("frame rate: a late project moves on a longer day", 1, 0, ["ChangeFrameRate 4"], ["0 4003200000 500 a"],
     ["call ChangeFrameRate 4 -> true", "clip track=0 start=4007347200 length=500"], []),
    ("frame rate: the same day length", 1, 0, ["ChangeFrameRate 1"], ["0 4800 500 a"],
     ["call ChangeFrameRate 1 -> true", "rates frames=24/1 drop=0 samples=48000/1 modified=1"], []),
    ("frame rate: an empty project takes a longer day", 1, 0, ["ChangeFrameRate 3"], [],
     ["call ChangeFrameRate 3 -> true", "rates frames=30000/1001 drop=1 samples=48000/1 modified=1"], []),
    ("sample rate", 1, 0, ["ChangeSampleRate 32000", "ChangeSampleRate 48000", "ChangeSampleRate 192000"],
     ["0 4800 500 a"],
     ["call ChangeSampleRate 32000 -> false", "call ChangeSampleRate 48000 -> true",
      "call ChangeSampleRate 192000 -> true", "rates frames=25/1 drop=0 samples=192000/1 modified=1"], []),
]


GUARD_WORDS = {"the guard: nothing selected": "No tracks are selected",
               "the guard: every selected track safe": "Track is safe"}


def run(audio, video, calls, clips):
    args = [tool, "edit", "--project", project, "--base", base, "--new", str(audio), str(video)]
    for clip in clips:
        args += ["--clip", clip]
    for call in calls:
        args += ["--call", call]
    args.append("--dump")
    p = subprocess.run(args, capture_output=True, text=True, env=env)
    return p.returncode, p.stdout, p.stderr


for what, audio, video, calls, clips, wanted, unwanted in CASES:
    code, out, err = run(audio, video, calls, clips)
    if code != 0:
        failures.append("%s: exit %d: %s" % (what, code, err))
        continue
    lines = out.splitlines()
    if what in GUARD_WORDS and GUARD_WORDS[what] not in err:
        failures.append("%s: no warning %r in %r" % (what, GUARD_WORDS[what], err))
    for line in wanted:
        if not any(l == line or l.startswith(line + " ") for l in lines):
            failures.append("%s: no line %r in\n%s" % (what, line, out))
    for line in unwanted:
        if any(l.startswith(line) for l in lines):
            failures.append("%s: unexpected line %r" % (what, line))

# A new project starts its undo history at the project's own entry, so that its first
# edit can be undone.
code, out, err = run(1, 0, [], ["0 100 200 first"])
if "undo position=2 top=2 readonly=0" not in out.splitlines():
    failures.append("undo after the first edit: %r" % out)
args = [tool, "edit", "--project", project, "--base", base, "--new", "1", "0", "--clip", "0 100 200 first", "--do", "Undo", "--dump"]
p = subprocess.run(args, capture_output=True, text=True, env=env)
if p.returncode != 0 or "undo position=1 top=2 readonly=0" not in p.stdout.splitlines() or "clip track=" in p.stdout:
    failures.append("undo of the first edit: %d %r %r" % (p.returncode, p.stdout, p.stderr))

# Calls that make no sense are usage faults of the call, reported with exit 1.
for bad in ("NoSuchCall", "SetRangeFrom 1", "SetRange x 2"):
    code, out, err = run(1, 0, [bad], [])
    if code != 1:
        failures.append("%r exit %d" % (bad, code))

shutil.rmtree(folder, ignore_errors=True)
if failures:
    for f in failures:
        print("FAIL:", f)
    sys.exit(1)
print("ok")
