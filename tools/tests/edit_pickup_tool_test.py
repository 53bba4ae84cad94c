#!/usr/bin/env python3
"""Checks picking clips up with the mouse, carrying them and dropping them through
`orvix-tool edit`: the grab point, a move to another track, the selection or a linked
clip going to the clipboard instead, a trimmed pick-up, a copy, and the refusals: a drop
on a safe track puts the clip back where it came from, a pick-up from one takes
nothing. One undo point covers a whole move."""
import edittool
import re
import sys

t = edittool.EditTool(sys.argv[1], "pickup", "PickUp.quillon")
project = t.project
check = t.check


def run(steps):
    return t.run(steps, 2, 0)


def clips(out, prefix="clip "):
    """Each clip as "name track:start+length/offset", sorted."""
    found = []
    for line in out.splitlines():
        if line.startswith(prefix):
            f = edittool.fields(line)
            found.append("%s %s:%s+%s/%s" % (f["name"].strip('"'), f["track"], f["start"], f["length"], f["offset"]))
    return sorted(found)


def answer(out, call):
    for line in out.splitlines():
        if line.startswith("call %s -> " % call):
            return line[len("call %s -> " % call):]
    return None


def undo_position(out):
    m = re.search(r"^undo position=(\d+)", out, re.M)
    return int(m.group(1)) if m else None


def c(text):
    return ("--call", text)


def do(text):
    return ("--do", text)


s = 48000  # one second in samples
# "a" 8 s..10 s on audio 1, "b" 0..1 s on audio 2; nothing selected.
setup = [("--clip", "0 %d %d a" % (8 * s, 2 * s)), ("--clip", "1 0 %d b" % s)]
code, out0, err = run(setup)
start = clips(out0)
check(code == 0 and start == ["a 0:384000+96000/0", "b 1:0+48000/0"], "setup: %r %s" % (start, err))
undo0 = undo_position(out0)

# Grabbed at 10 s, 2 s after its start; carried to 30 s and dropped on the other track.
carry = [c("PickUp 0 -1 0 %d" % (10 * s)), c("MovePickedUp %d" % (30 * s)), c("Drop 1 0 %d" % (30 * s))]
code, out, err = run(setup + carry)
check(answer(out, "PickUp 0 -1 0 480000") == "true layer=0 clipboard=0 grab=96000 carried=1",
      "pick-up: %r" % answer(out, "PickUp 0 -1 0 480000"))
check(answer(out, "Drop 1 0 1440000") == "true", "drop: %r %s" % (answer(out, "Drop 1 0 1440000"), err))
check(clips(out) == ["a 1:1344000+96000/0", "b 1:0+48000/0"], "carried: %r" % clips(out))
check(undo_position(out) == undo0 + 1, "one undo point for the move: %r" % undo_position(out))
code, out, err = run(setup + carry + [do("Undo")])
check(clips(out) == start, "undo of the move: %r" % clips(out))

# A selected clip is not carried: the selection goes to the clipboard.
code, out, err = run(setup + [c("ToggleClip 0 0 1 %d" % (9 * s)), c("PickUp 0 -1 0 %d" % (9 * s))])
check(answer(out, "PickUp 0 -1 0 432000") == "true layer=0 clipboard=1 grab=0 carried=0",
      "selected pick-up: %r" % answer(out, "PickUp 0 -1 0 432000"))
check([x.split(" ")[0] for x in clips(out, "clipboard-clip ")] == ["a"] and clips(out) == start,
      "selected clip to the clipboard: %r %r" % (clips(out, "clipboard-clip "), clips(out)))

# An unselected linked clip is selected, then it and its partner go to the clipboard.
linked = setup + [("--clip", "1 %d %d a2" % (8 * s, 2 * s)), c("Link 0 %d 5 0 2" % (9 * s)),
                  c("Link 1 %d 5 1 2" % (9 * s))]
code, out, err = run(linked + [c("PickUp 0 -1 0 %d" % (9 * s))])
check((answer(out, "PickUp 0 -1 0 432000") or "").startswith("true layer=0 clipboard=1"),
      "linked pick-up: %r" % answer(out, "PickUp 0 -1 0 432000"))
check([x.split(" ")[0] for x in clips(out, "clipboard-clip ")] == ["a", "a2"], "linked: %r" % clips(out, "clipboard-clip "))

# Trimmed pick-up with a drop position: a 10 s clip grabbed at 4 s keeps its last 6 s,
# starting at the drop time with its media 4 s in.
trim = [("--clip", "0 %d %d long" % (20 * s, 10 * s)),
        c("PickUp 0 -1 1 %d %d 0 0" % (24 * s, 40 * s)), c("Drop 0 0 %d" % (40 * s))]
code, out, err = run(trim)
check(answer(out, "PickUp 0 -1 1 1152000 1920000 0 0") == "true layer=0 clipboard=0 grab=0 carried=1",
      "trimmed pick-up: %r" % answer(out, "PickUp 0 -1 1 1152000 1920000 0 0"))
check(clips(out) == ["long 0:1920000+288000/192000"], "trimmed: %r %s" % (clips(out), err))

# A copy leaves the clip where it is, even on a safe track.
code, out, err = run(setup + [c("Set 0 0 152 1"), c("PickUpCopy 0 -1 0 %d" % (9 * s)), c("Drop 1 0 %d" % (9 * s))])
check(clips(out) == ["a 0:384000+96000/0", "a 1:384000+96000/0", "b 1:0+48000/0"], "copy: %r %s" % (clips(out), err))

# Dropped on a safe track: refused, and the clip goes back where it came from (also
# after a trimmed pick-up); the undo point of the pick-up brings back the same.
for name, steps in [
        ("moved", [c("PickUp 0 -1 0 %d" % (10 * s)), c("MovePickedUp %d" % (30 * s)), c("Drop 1 0 %d" % (30 * s))]),
        ("trimmed", [c("PickUp 0 -1 1 %d %d 1 0" % (9 * s, 20 * s)), c("Drop 1 0 %d" % (20 * s))])]:
    safe = setup + [c("Set 0 1 152 1")] + steps
    code, out, err = run(safe)
    check(answer(out, steps[-1][1]) == "false" and "Track is safe" in err, "%s safe drop: %s %s" % (name, out, err))
    check(clips(out) == start, "%s safe drop lost the clip: %r" % (name, clips(out)))
    code, out, err = run(safe + [c("Drop 0 0 %d" % (30 * s))])
    check(answer(out, "Drop 0 0 1440000") == "false" and clips(out) == start, "%s: carried after the drop" % name)
    code, out, err = run(safe + [do("Undo")])
    check(clips(out) == start, "%s safe drop then undo: %r" % (name, clips(out)))

# Refusals that change nothing and record no undo point: a safe track, no clip at the
# time, a row past the tracks, a drop with nothing carried.
for name, steps, call, expected in [
        ("safe track", [c("Set 0 0 152 1")], "PickUp 0 -1 0 %d" % (9 * s), "false layer=-1 clipboard=0 grab=0 carried=0"),
        ("no clip", [], "PickUp 0 -1 0 %d" % (20 * s), "false layer=-1 clipboard=0 grab=0 carried=0"),
        ("row past the tracks", [], "PickUp 2 -1 0 %d" % (9 * s), "out of range"),
        ("copy row past the tracks", [], "PickUpCopy 2 -1 0 %d" % (9 * s), "out of range"),
        ("drop past the tracks", [], "Drop 2 0 0", "out of range"),
        ("nothing carried", [], "Drop 1 0 0", "false")]:
    code, out, err = run(setup + steps + [c(call)])
    check(answer(out, call) == expected, "%s: %r" % (name, answer(out, call)))
    check(clips(out) == start and undo_position(out) == undo0, "%s changed the project: %r" % (name, clips(out)))
code, out, err = run(setup + [c("Set 0 0 152 1"), c("PickUp 0 -1 0 %d" % (9 * s))])
check("Track is safe" in err, "safe pick-up warning: %s" % err)

t.finish()
