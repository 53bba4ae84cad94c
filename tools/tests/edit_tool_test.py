#!/usr/bin/env python3
"""Checks `orvix-tool edit`: new projects number their tracks video first, a second
video track is refused, track selection and the display of video go through the
dispatcher (from --do lines and from a macro file), and refusals are reported."""
import os
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
folder = tempfile.mkdtemp(prefix="orvix-edit-tool-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))
project = os.path.join(folder, "Reel 1.quillon")


def run(*args, command="edit"):
    p = subprocess.run([tool, command] + list(args), capture_output=True, text=True, env=env)
    return p.returncode, p.stdout, p.stderr


def check(cond, what):
    if not cond:
        failures.append(what)


def lines_of(out, kind):
    return [line for line in out.splitlines() if line.startswith(kind + " ")]


# A new project: the video track first, the audio tracks after it, numbered in type.
code, out, err = run("--project", project, "--new", "3", "1", "--dump")
check(code == 0, "new exit %d: %s" % (code, err))
check(out.splitlines()[0] == 'project "Reel 1" path "%s"' % project, "project line %r" % out.splitlines()[:1])
check("tracks video=1 audio=3 displayed=4 top=0" in out.splitlines(), "counts: %r" % out)
tracks = lines_of(out, "track")
check(tracks == [
    'track 0 video 0 "Video 1" selected=1 safe=0 muted=0 soloed=0 level=0 row=0',
    'track 1 audio 0 "Audio 1" selected=1 safe=0 muted=0 soloed=0 level=0 row=1',
    'track 2 audio 1 "Audio 2" selected=1 safe=0 muted=0 soloed=0 level=0 row=2',
    'track 3 audio 2 "Audio 3" selected=1 safe=0 muted=0 soloed=0 level=0 row=3',
], "tracks: %r" % tracks)
check(lines_of(out, "clip") == [], "clips in a new project: %r" % out)
check("range on=0 from=0 to=0 entire=0" in out.splitlines(), "range: %r" % out)

# A second video track is refused; the rest of the project is made.
code, out, err = run("--project", project, "--new", "2", "2", "--dump")
check(code == 1, "two video tracks exit %d" % code)
check("Only one video is currently supported." in err and "video track 2 refused" in err, "stderr %r" % err)
check("tracks video=1 audio=2 displayed=3 top=0" in out.splitlines(), "counts after refusal: %r" % out)

# Selection through --do lines: toggling the current track off makes the most recently
# selected remaining track current; a single selected track becomes the destination.
code, out, err = run("--project", project, "--new", "4", "0",
                     "--do", "SetTrackSelection 0 0", "--do", "SetTrackSelection 1 0", "--do", "SetTrackSelection 2 0",
                     "--do", "SetTrackSelection 3 0",
                     "--do", "SetTrackSelection 2 1", "--do", "SetTrackSelection 0 1", "--do", "SetTrackSelection 0 2",
                     "--dump")
check(code == 0, "selection exit %d: %s" % (code, err))
check("selection current=2 destination=2 tracks=2" in out.splitlines(), "selection: %r" % lines_of(out, "selection"))

# SelectTrack takes the first track, the count and the track to make current (the last
# of the run when none is given); the first track becomes the paste destination.
for line, wanted in [("SelectTrack 1 2 2", "selection current=2 destination=1 tracks=1,2"),
                     ("SelectTrack 0 3 0", "selection current=0 destination=0 tracks=0,1,2"),
                     ("SelectTrack 2 5", "selection current=3 destination=2 tracks=2,3")]:
    code, out, err = run("--project", project, "--new", "4", "0", "--do", line, "--dump")
    check(code == 0 and wanted in out.splitlines(), "%s: exit %d %r" % (line, code, lines_of(out, "selection")))

# The same actions from a macro file, and hiding the video track (which deselects it and
# takes it off the display).
macro = os.path.join(folder, "Select.mcr")
code, out, err = run("save", macro, "SelectTrack 1 1", "SetIfVideoTrackIsDisplayed 0", "SetTracksDisplayLevel 30 0",
                     command="macro")
check(code == 0, "macro save exit %d: %s" % (code, err))
code, out, err = run("--project", project, "--new", "2", "1", "--macro", macro, "--dump")
check(code == 0, "macro exit %d: %s" % (code, err))
tracks = lines_of(out, "track")
check(len(tracks) == 3 and "selected=0" in tracks[0] and tracks[0].endswith("row=-1"), "video hidden: %r" % tracks)
check(len(tracks) == 3 and "selected=0" in tracks[2] and "level=0" in tracks[2], "audio 1: %r" % tracks)
check(len(tracks) == 3 and "selected=1" in tracks[1] and "level=30" in tracks[1], "audio 0: %r" % tracks)
check("tracks video=1 audio=2 displayed=2 top=0" in out.splitlines(), "display after hiding: %r" % out)

# An editing action not there yet is refused, and the dump still comes.
code, out, err = run("--project", project, "--new", "1", "0", "--do", "Nudge 10", "--dump")
check(code == 1 and "refused: Nudge 10" in err, "nudge exit %d: %s" % (code, err))
check("tracks video=0 audio=1 displayed=1 top=0" in out.splitlines(), "dump after refusal: %r" % out)
code, out, err = run("--project", project, "--new", "1", "0", "--do", "NoSuchAction 1", "--dump")
check(code == 1 and "not an action: NoSuchAction 1" in err, "unknown action exit %d: %s" % (code, err))

# A project that is not there cannot be opened; a saved one opens with its tracks.
code, out, err = run("--project", project, "--dump")
check(code == 1 and "cannot load" in err, "load exit %d: %s" % (code, err))
saved = os.path.join(folder, "Out.quillon")
code, out, err = run("--project", project, "--new", "1", "0", "--save", saved, "--dump")
check(code == 0 and os.path.exists(saved), "save exit %d: %s" % (code, err))
code, out, err = run("--project", saved, "--dump")
check(code == 0 and "tracks video=0 audio=1 displayed=1 top=0" in out.splitlines(), "reopened: %r %r" % (out, err))

# Usage errors.
for args in (["--dump"], ["--project", project, "--new", "x", "1"], ["--project", project, "--new", "1"],
             ["--project", project, "--new", "99999", "0"], ["--project", project, "--bogus"]):
    code, out, err = run(*args)
    check(code == 2, "%r exit %d" % (args, code))

shutil.rmtree(folder, ignore_errors=True)
if failures:
    for f in failures:
        print("FAIL:", f)
    sys.exit(1)
print("ok")
