#!/usr/bin/env python3
"""Plays macro files through `orvix-tool actions run` on the simulated engine: tracks
added, one armed, a locate, two seconds of play, a stop and a locator; the transport
keys of a session and the actions that need a window."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
folder = tempfile.mkdtemp(prefix="orvix-actions-run-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))
project = os.path.join(folder, "Session.quillon")
base = os.path.join(folder, "base")
macro = os.path.join(folder, "session.mcr")

SECOND = 48000


def check(cond, what):
    if not cond:
        failures.append(what)


def run(lines, extra=()):
    shutil.rmtree(base, ignore_errors=True)
    with open(macro, "w", encoding="utf-8") as f:
        for line in lines:
            f.write("\t".join(line.split()) + "\n")
    p = subprocess.run([tool, "actions", "run", macro, "--project", project, "--base", base, "--new", "0", "0"] +
                       list(extra), capture_output=True, text=True, env=env, timeout=120)
    return p.returncode, p.stdout, p.stderr


def line(out, prefix):
    for l in out.splitlines():
        if l.startswith(prefix):
            return l
    return None


def values(text):
    return dict(re.findall(r'(\w+)=("[^"]*"|\S+)', text or ""))


# The session: two audio tracks and a stereo pair, track 1 armed, a locate to ten
# seconds, two seconds of play, a stop and a locator where the transport stopped.
code, out, err = run(["AddTrack 1", "AddTrack 1", "AddTrack 2", "ArmTrack 1 1 0", "Locate 00:00:10:00 0 0",
                      "Play 10000", "Wait 2", "Stop", "AddLocator 0 0"])
check(code == 0, "session: exit %d %r" % (code, err))
check(line(out, "tracks ") == "tracks video=0 audio=4 displayed=4 top=0", "tracks: %r" % line(out, "tracks "))
names = [m.group(1) for m in re.finditer(r'^track \d+ \w+ -?\d+ ("[^"]*")', out, re.M)]
check(names[2:] == ['"Left"', '"Right"'], "the stereo pair: %r" % names)
check(line(out, "armed ") == "armed tracks=1", "armed: %r" % line(out, "armed "))
transport = values(line(out, "transport "))
check(transport.get("speed") == "0" and transport.get("playing") == "0" and transport.get("recording") == "0" and
      transport.get("pending") == "0", "transport stopped: %r" % line(out, "transport "))
position = int(transport.get("position", "-1"))
# Two seconds of play from ten seconds, within one tick of the timer either way.
check(12 * SECOND - 2400 <= position <= 12 * SECOND + 2 * 2400, "stopped at %d" % position)
check(transport.get("cursor") == str(position), "cursor follows the stop: %r" % line(out, "transport "))
# The simulated clock makes the run exact: play starts on one tick of the timer, the
# wait starts on the next and the stop comes on the tick its two seconds end.
expected = ['tracks video=0 audio=4 displayed=4 top=0',
            'track 2 audio 2 "Left" selected=1 safe=0 muted=0 soloed=0 level=0 row=2',
            'track 3 audio 3 "Right" selected=1 safe=0 muted=0 soloed=0 level=0 row=3',
            'stem 2 link=0 comp=0 format=0 group=2,3',
            'locator time=%d kind=0 name=""' % (12 * SECOND + 2400),
            'armed tracks=1',
            'transport speed=0 playing=0 recording=0 position=%d cursor=%d pending=0' % ((12 * SECOND + 2400,) * 2)]
for want in expected:
    check(want in out.splitlines(), "session dump lacks %r: %s" % (want, out))
locators = [l for l in out.splitlines() if l.startswith("locator ")]
check(len(locators) == 1 and values(locators[0]).get("time") == str(position) and
      values(locators[0]).get("kind") == "0", "locator: %r" % locators)
check(line(out, "undo ") is not None and "ui " not in out, "no questions or messages: %r" % out)

# The transport keys: fast forward from stop winds at twice the speed, a second press
# stays at the engine's maximum, PlayStop while winding plays, SwitchPlayDirection
# reverses it; LocateThenPlay starts play from its target.
code, out, err = run(["FastForward", "FastForward", "Wait 1"])
check(values(line(out, "transport ")).get("speed") == "20000", "wind: %r" % line(out, "transport "))
pos = int(values(line(out, "transport ")).get("position", "-1"))
check(2 * SECOND - 4800 <= pos <= 2 * SECOND + 4 * 2400, "wound to %d" % pos)
code, out, err = run(["FastForward", "PlayStop", "SwitchPlayDirection"])
check(values(line(out, "transport ")).get("speed") == "-10000", "reversed: %r" % line(out, "transport "))
code, out, err = run(["LocateThenPlay 00:00:05:00 0 0", "Wait 1", "PlayStop"])
transport = values(line(out, "transport "))
check(code == 0 and transport.get("speed") == "0" and transport.get("pending") == "0", "locate then play: %r" % out)
pos = int(transport.get("position", "-1"))
check(6 * SECOND - 2400 <= pos <= 6 * SECOND + 3 * 2400, "played from 5 s to %d" % pos)

# In and out points and the pre-roll point: GotoPrerollPoint goes five seconds (125
# frames at 25 fps) before the in point; with no out point GotoOutPoint moves nothing.
code, out, err = run(["Locate 00:00:20:00 0 0", "SetInPoint", "Locate 00:00:01:00 0 0", "GotoOutPoint",
                      "GotoPrerollPoint"])
check(values(line(out, "transport ")).get("position") == str(15 * SECOND), "pre-roll point: %r" %
      line(out, "transport "))

# Actions that need a window are told to the user and logged, and play goes on.
code, out, err = run(["DisplayAboutBox", "DisplaySoftwareKeyboard", "AddTrack 1"])
check(code == 0 and "ui message: DisplayAboutBox is not available without the main window" in out and
      "ui message: DisplaySoftwareKeyboard is not available without the main window" in out and
      line(out, "tracks ").startswith("tracks video=0 audio=1"), "window-only: %r" % out)

# Bad input: a missing macro, a missing project, and a macro that never ends.
code, out, err = run(["Stop"], ["--limit", "0"])
check(code == 2, "limit 0 is a usage error: %d" % code)
p = subprocess.run([tool, "actions", "run", os.path.join(folder, "none.mcr"), "--project", project, "--base", base],
                   capture_output=True, text=True, env=env)
check(p.returncode == 1 and "cannot read the macro" in p.stderr, "missing macro: %d %r" % (p.returncode, p.stderr))
with open(macro, "w", encoding="utf-8") as f:
    f.write("Play\t10000\n")
p = subprocess.run([tool, "actions", "run", macro, "--project", os.path.join(folder, "none.quillon"), "--base", base],
                   capture_output=True, text=True, env=env)
check(p.returncode == 1 and "cannot load" in p.stderr, "missing project: %d %r" % (p.returncode, p.stderr))
code, out, err = run(["Wait 10"], ["--limit", "5"])
check(code == 1 and "still playing" in err, "limit: %d %r" % (code, err))

shutil.rmtree(folder, ignore_errors=True)
if failures:
    for f in failures:
        print("FAIL:", f)
    sys.exit(1)
print("actions run tool test passed")
