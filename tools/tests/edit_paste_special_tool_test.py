#!/usr/bin/env python3
"""Checks paste special through `orvix-tool edit`: a clip copied to the clipboard gives
its gain, name and fades to the clips at the play head, option by option, as one undo
point; the clips keep their places; an empty clipboard is refused with a warning."""
import edittool
import re
import sys

t = edittool.EditTool(sys.argv[1], "paste-special", "Special.quillon")
check = t.check


def run(steps):
    return t.run(steps, 2, 0)


def clips(out):
    """Each clip on the tracks as "name track:start+length gain fadein/fadeout"."""
    found = []
    for line in out.splitlines():
        if line.startswith("clip "):
            f = edittool.fields(line)
            found.append("%s %s:%s+%s %s %s/%s" % (f["name"].strip('"'), f["track"], f["start"], f["length"], f["gain"],
                                                  f["fadein"], f["fadeout"]))
    return found


def undo_position(out):
    m = re.search(r"^undo position=(\d+)", out, re.M)
    return int(m.group(1)) if m else None


def c(text):
    return ("--call", text)


def do(text):
    return ("--do", text)


# "model" on audio 1 gets a gain of 4.0 dB and a fade-in, and is copied to the
# clipboard; "t1" and "t2" lie under the play head at 5500.
setup = [("--clip", "0 0 2000 model"), ("--clip", "0 5000 2000 t1"), ("--clip", "1 5000 2000 t2"),
         c("Playhead 500"), do("SelectedClipsGain 40"), c("QuickFade 1"), do("Copy"), c("Playhead 5500")]
code, out0, err = run(setup)
check(code == 0, "setup: %s" % err)
before = clips(out0)
check(before[0].startswith("model 0:0+2000 40 500/"), "model: %r" % before)

for options, expected in [
        (0x01, ["t1 0:5000+2000 40 72/72", "t2 1:5000+2000 40 72/72"]),
        (0x10, ["model 0:5000+2000 0 72/72", "model 1:5000+2000 0 72/72"]),
        (0x20, ["t1 0:5000+2000 0 500/72", "t2 1:5000+2000 0 500/72"]),
        (0x31, ["model 0:5000+2000 40 500/72", "model 1:5000+2000 40 500/72"])]:
    code, out, err = run(setup + [c("PasteSpecial %d" % options)])
    check("call PasteSpecial %d -> true" % options in out, "%d: %s %s" % (options, out, err))
    check(clips(out)[0] == before[0] and clips(out)[1:] == expected, "%d: %r" % (options, clips(out)))
    check(undo_position(out) == undo_position(out0) + 1, "%d: undo point %r" % (options, undo_position(out)))
    code, out, err = run(setup + [c("PasteSpecial %d" % options), do("Undo")])
    check(clips(out) == before, "%d: undo %r" % (options, clips(out)))

lone = [("--clip", "0 5000 2000 t1"), c("Playhead 5500")]
code, out0, err = run(lone)
code, out, err = run(lone + [c("PasteSpecial 16")])
check("call PasteSpecial 16 -> false" in out and "Nothing on clipboard" in err, "empty clipboard: %s %s" % (out, err))
check(clips(out) == clips(out0) and undo_position(out) == undo_position(out0), "empty clipboard changed: %s" % out)

t.finish()
