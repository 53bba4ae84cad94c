#!/usr/bin/env python3
"""Checks group edit mode and ungrouping through `orvix-tool edit`: the temporary tracks
a group opens, an edit and an undo made there, the way back into the group clips, and
that the project's undo history before the mode is whole afterwards: one undo gives back
the project as it was before the mode, the next ones the edits before it, and redos the
way forward again. Ungrouping puts the clips of a group back where they were grouped."""
import edittool
import re
import sys

t = edittool.EditTool(sys.argv[1], "group", "Group.quillon")
project = t.project
check = t.check


def run(steps):
    return t.run(steps, 2, 0)


def state(out):
    return edittool.state(out, keep_modified=False)


def clips(out, prefix="clip "):
    """Each clip as "name track:start+length", in the dump's order."""
    found = []
    for line in out.splitlines():
        if line.startswith(prefix):
            f = edittool.fields(line)
            found.append("%s %s:%s+%s" % (f["name"].strip('"'), f["track"], f["start"], f["length"]))
    return found


def track_names(out):
    return re.findall(r'^track \d+ \w+ \d+ "([^"]*)"', out, re.M)


def undo_position(out):
    m = re.search(r"^undo position=(\d+) top=(\d+)", out, re.M)
    return (int(m.group(1)), int(m.group(2))) if m else None


def c(text):
    return ("--call", text)


def do(text):
    return ("--do", text)


second = 48000  # one second at the project's rate, in samples

# "a" on audio 1 and "b" on audio 2 grouped into a two-track group (its extent 1000..3000);
# "c" stays outside.
plain = [("--clip", "0 1000 2000 a"), ("--clip", "1 1500 1000 b"), ("--clip", "0 8000 500 c")]
grouped = plain + [c("Playhead 1700"), c("GroupClips")]
enter = grouped + [c("EditGroup 0 1700")]
# Inside: only the first temporary track selected, its clip nudged twice, one nudge undone.
edit = enter + [c("SelectTrackRange 0 1 0"), c("Playhead 1200"), do("Nudge 00:00:01:00"),
                c("Playhead %d" % (1200 + second)), do("Nudge 00:00:01:00"), do("Undo")]
back = edit + [c("ReturnFromEditGroup")]

code, out_plain, err = run(plain)
code, out_grouped, err = run(grouped)
check(code == 0 and clips(out_grouped, "inner-clip ") == ["a 0:0+2000", "b 1:500+1000"],
      "grouped: %d %r %s" % (code, clips(out_grouped, "inner-clip "), err))
before = undo_position(out_grouped)

code, out, err = run(enter)
check(code == 0 and "call EditGroup 0 1700 -> true" in out, "enter: %d %s %s" % (code, out, err))
check(track_names(out) == ["Editing Group clip", "Editing Group clip"], "temporary tracks: %r" % track_names(out))
check(clips(out) == ["a 0:1000+2000", "b 1:1500+1000"], "temporary clips: %r" % clips(out))
check(undo_position(out) == (0, 0), "the mode's own history: %r" % (undo_position(out),))

code, out, err = run(edit)
check(code == 0 and clips(out) == ["a 0:%d+2000" % (1000 + second), "b 1:1500+1000"],
      "edit inside: %d %r %s" % (code, clips(out), err))
check(undo_position(out) == (1, 2), "history inside: %r" % (undo_position(out),))

code, out_back, err = run(back)
check(code == 0 and "call ReturnFromEditGroup -> true" in out_back, "return: %d %s" % (code, err))
check(track_names(out_back) == ["Audio 1", "Audio 2"], "project tracks: %r" % track_names(out_back))
check(clips(out_back, "inner-clip ") == ["a 0:%d+2000" % second, "b 1:500+1000"],
      "group contents: %r" % clips(out_back, "inner-clip "))
check(clips(out_back) == clips(out_grouped), "group clips moved: %r" % clips(out_back))
check(undo_position(out_back) == (before[0] + 1, before[0] + 1),
      "history after return: %r, before %r" % (undo_position(out_back), before))

# Back through the project's history and forward again.
code, out, err = run(back + [do("Undo")])
check(code == 0 and state(out) == state(out_grouped), "undo after return: %r" % clips(out, "inner-clip "))
code, out, err = run(back + [do("Undo"), do("Undo")])
check(code == 0 and state(out) == state(out_plain), "second undo: %r" % clips(out))
code, out, err = run(back + [do("Undo"), do("Undo"), do("Undo")])
check(code == 0 and clips(out) == ["a 0:1000+2000", "b 1:1500+1000"], "third undo: %r %s" % (clips(out), err))
code, out, err = run(back + [do("Undo"), do("Undo"), do("Redo"), do("Redo")])
check(code == 0 and state(out) == state(out_back), "redo: %r" % clips(out, "inner-clip "))

# Refusals: the mode is entered once; returning needs it; a row past the tracks.
code, out, err = run(enter + [c("EditGroup 0 1700")])
check("call EditGroup 0 1700 -> false" in out and "Already in group edit mode" in err, "twice: %s %s" % (out, err))
code, out, err = run(grouped + [c("ReturnFromEditGroup"), c("EditGroup 2 1700"), c("EditGroup 0 5000")])
check("call ReturnFromEditGroup -> false" in out and "call EditGroup 2 1700 -> out of range" in out and
      "call EditGroup 0 5000 -> false" in out and state(out) == state(out_grouped), "refusals: %s" % out)

# Ungrouping puts the clips back where they were grouped, as one undo point.
code, out, err = run(grouped + [c("UnGroupClips 1700")])
check(code == 0 and sorted(clips(out)) == sorted(clips(out_plain)), "ungroup: %r" % clips(out))
check(undo_position(out)[0] == before[0] + 1, "ungroup undo point: %r" % (undo_position(out),))
code, out, err = run(grouped + [c("UnGroupClips 1700"), do("Undo")])
check(state(out) == state(out_grouped), "undo of ungroup: %r" % clips(out))
code, out, err = run(grouped + [c("UnGroupClips 5000")])
check("call UnGroupClips 5000 -> false" in out and undo_position(out) == before, "ungroup nothing: %s" % out)

t.finish()
