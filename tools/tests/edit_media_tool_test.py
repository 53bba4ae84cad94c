#!/usr/bin/env python3
"""Checks pointing clips at the media of another file through `orvix-tool edit
--media ...` on a media device formatted by `orvix-tool media format`, with files made
by sox: the file and channel each clip plays afterwards, that a clip the new file
cannot play as before (a channel it lacks, too short) keeps its media with a warning,
that all matching clips follow a selected one, and that a cancel or a file without
media changes nothing."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
if shutil.which("sox") is None:
    print("sox missing: edit media tool test skipped")
    sys.exit(0)
failures = []
folder = tempfile.mkdtemp(prefix="orvix-edit-media-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))
project = os.path.join(folder, "Media.quillon")
base = os.path.join(folder, "base")
drive = os.path.join(folder, "drive")
os.makedirs(os.path.join(drive, "Audio"))


def check(cond, what):
    if not cond:
        failures.append(what)


p = subprocess.run([tool, "media", "format", "--map", "M=" + drive, "M:"], capture_output=True, text=True, env=env)
check(p.returncode == 0, "format: %s" % p.stderr)
for name, channels, samples in [("stereo.wav", 2, 48000), ("wide.wav", 2, 96000), ("long.WAV", 1, 96000),
                                ("short.wav", 2, 1000)]:
    subprocess.run(["sox", "-D", "-n", "-r", "48000", "-b", "16", "-c", str(channels),
                    os.path.join(drive, "Audio", name), "synth", "%ds" % samples, "sine", "440"], check=True)


def run(steps):
    shutil.rmtree(base, ignore_errors=True)
    # A stereo take at 1000 on the first two (selected) tracks, another at 200000 on
    # the last two (not selected).
    args = [tool, "edit", "--project", project, "--base", base, "--media", "M=" + drive, "--new", "4", "0",
            "--call", "Import 0 1000 M:\\Audio\\stereo.wav", "--call", "Import 2 200000 M:\\Audio\\stereo.wav",
            "--call", "SelectTrackRange 0 2 0", "--call", "Playhead 2000"]
    for kind, text in steps:
        args += [kind, text]
    p = subprocess.run(args + ["--dump"], capture_output=True, text=True, env=env)
    return p.returncode, p.stdout, p.stderr


def media(out):
    """Each clip's file and channel by track, as "track:file/channel"."""
    found = []
    for line in out.splitlines():
        if line.startswith("clip-media "):
            f = dict(re.findall(r'(\w+)=("[^"]*"|\S+)', line))
            found.append("%s:%s/%s" % (f["track"], f["file"].strip('"'), f["channel"]))
    return found


def undo_position(out):
    for line in out.splitlines():
        if line.startswith("undo "):
            return line.split()[1]
    return None


def change(path, scope):
    return [("--call", "Answer " + path), ("--do", "ChangeMediaOfClips %d" % scope)]


old = ["0:stereo.wav/0", "1:stereo.wav/1", "2:stereo.wav/0", "3:stereo.wav/1"]
code0, out0, err0 = run([])
check(code0 == 0 and media(out0) == old, "setup: %r (%s)" % (media(out0), err0))

# name, the edit, exit status, files after it, a warning
cases = [
    ("a stereo file of the same length or longer takes both channels", change("M:\\Audio\\wide.wav", 0), 0,
     ["0:wide.wav/0", "1:wide.wav/1", "2:stereo.wav/0", "3:stereo.wav/1"], None),
    ("a mono file takes the left channel only; the right keeps its media",
     change("M:\\Audio\\long.WAV", 0), 0, ["0:long.WAV/0", "1:stereo.wav/1", "2:stereo.wav/0", "3:stereo.wav/1"],
     "1 clips kept their media"),
    ("a file shorter than the clips takes none", change("M:\\Audio\\short.wav", 0), 0, old,
     "2 clips kept their media"),
    ("all matching clips follow the selected ones", change("M:\\Audio\\wide.wav", 1), 0,
     ["0:wide.wav/0", "1:wide.wav/1", "2:wide.wav/0", "3:wide.wav/1"], None),
    ("a cancelled dialog", [("--call", "Answer cancel"), ("--do", "ChangeMediaOfClips 0")], 1, old, None),
    ("a file without media", change("M:\\Audio\\missing.wav", 0), 1, old,
     "Could not create media for M:\\Audio\\missing.wav"),
]
for name, edit, status, expected, warning in cases:
    code, out, err = run(edit)
    check(code == status, "%s: exit %d: %s" % (name, code, err))
    check(media(out) == expected, "%s: %r" % (name, media(out)))
    if warning:
        check(warning in err, "%s: no warning %r in %r" % (name, warning, err))
    check((undo_position(out) != undo_position(out0)) == (status == 0), "%s: undo point" % name)
    if status == 0:
        code2, out2, err2 = run(edit + [("--do", "Undo")])
        check(code2 == 0 and media(out2) == old, "%s: undo gives %r (%s)" % (name, media(out2), err2))

shutil.rmtree(folder, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("edit media tool test passed")
