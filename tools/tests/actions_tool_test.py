#!/usr/bin/env python3
"""Checks `orvix-tool actions`: the catalogue's figures, the default parameters of a
few actions, and that the text form of every parameter type reads back to itself."""
import subprocess
import sys

tool = sys.argv[1]
failures = []


def run(*args):
    p = subprocess.run([tool, "actions"] + [str(a) for a in args], capture_output=True, text=True)
    return p.returncode, p.stdout.rstrip("\n"), p.stderr


def check(cond, what):
    if not cond:
        failures.append(what)


# The figures the catalogue is written to.
code, out, err = run("stats")
check(code == 0, "stats exit %d: %s" % (code, err))
stats = dict(line.split(": ", 1) for line in out.splitlines())
expected = {
    "rows": "314",
    "hidden": "80",
    "allowed during audition": "103",
    "flags": "neither 162, audition only 72, hidden only 49, both 31",
    "rows by parameter count": "0=162 1=88 2=33 3=31",
    "parameters": "247",
    "parameters by type": "int=161 text=31 bool=27 time=17 hwnd=5 int64=3 long=1 trackmask=1 trackset=1",
    "receivers": "CGenericActionHandler=138 EditEngine=53 Effects=18 TransportControlServer=3 "
                 "ClipDetailsDlg=1 CLocatorDlg=1",
    "ids without a receiver": "100",
    "prototypes": "315",
}
for key, value in expected.items():
    check(stats.get(key) == value, "stats %s: %r, expected %r" % (key, stats.get(key), value))


def ranges(text):
    out = []
    for part in text.split(","):
        a, _, b = part.strip().partition("-")
        out += list(range(int(a), int(b or a) + 1))
    return out


no_receiver = ranges("13, 16, 19, 20, 24, 25, 33-35, 43-46, 53, 54, 56, 86-90, 93, 94, 104, 112, 117, 118, 134, "
                     "138-144, 161, 167, 168, 170-175, 228-236, 239-250, 255, 256, 262, 274, 278-284, 286-299, "
                     "303-309, 311-313")
check([int(x) for x in stats.get("ids", "").split()] == no_receiver, "ids without a receiver differ")

# Defaults, by id and by name.
for args, line in [
    ((36,), "SelectTrack\t0\t0\t-1"),
    ((232,), "SwitchToValidEditWorkspace\t-1\t0"),
    ((39,), "SelectArmedTracks\t-1"),
    (("scrollertoggle",), "ScrollerToggle\t0\t-1"),
    ((75,), "Split"),
    (("Hardware diagnostic",), "Hardware diagnostic"),
    ((10,), "NewProject\t0\t"),
    ((19, "1"), "ExportToWav\t1\t\t0"),
]:
    code, out, err = run("make", *args)
    check(code == 0 and out == line, "make %s: %r (%s), expected %r" % (args, out, err.strip(), line))

# Every parameter type: the printed text, fed back, prints the same text.
mask = "x.x" + "." * 193
trackset = "\u1001\u1002\u2000"
for args, line in [
    (("Jog", " -42abc"), "Jog\t-42"),
    (("Delete", "1"), "Delete\t1"),
    (("PostWindowsMessage", "274", "0", "-3"), "PostWindowsMessage\t274\t0\t-3"),
    (("ZoomPixelPtu", "-9223372036854775808"), "ZoomPixelPtu\t-9223372036854775808"),
    (("Nudge", "-----------"), "Nudge\t-----------"),
    (("Locate", "10:00:01:12", "2", "1"), "Locate\t10:00:01:12\t2\t1"),
    (("GrabWindowFocus", "4294967297"), "GrabWindowFocus\t1"),
    (("RenameClip", "Take1"), "RenameClip\tTake1"),
    (("SelectTracksFromTrackSet", "x.x"), "SelectTracksFromTrackSet\t" + mask),
    (("DisplayUserDefinedTracks", trackset, "3"), "DisplayUserDefinedTracks\t" + trackset + "\t3"),
]:
    code, out, err = run("make", *args)
    check(code == 0 and out == line, "make %s: %r (%s), expected %r" % (args, out, err.strip(), line))
    words = out.split("\t")
    code, again, err = run("make", *words)
    check(code == 0 and again == out, "round trip of %r gave %r (%s)" % (out, again, err.strip()))

# Refusals.
for args, want in [(("Wait", "3000000"), 1), (("ZoomIn", "-100"), 1), (("Jog", "abc"), 1),
                   (("Split", "1"), 2), (("NoSuchAction",), 2), ((314,), 2)]:
    code, out, err = run("make", *args)
    check(code == want and out == "", "make %s: exit %d, output %r" % (args, code, out))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("actions tool: all checks passed")
