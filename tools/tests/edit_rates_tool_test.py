#!/usr/bin/env python3
"""Clips at new playback rates through `orvix-tool edit`: a 25 fps video clip set to
FILM with resize keeps its frames and becomes 25/24 as long (in project frames); an
audio clip 10000 samples into a sox-made sweep, played at 44100 Hz and then rendered
"with handles", plays the same audio before and after the render (both mixed down by
`orvix-tool mixdown` and compared by sox), and a speed of 0 is refused with no undo
point left."""
import edittool
import os
import re
import shutil
import subprocess
import sys

t = edittool.EditTool(sys.argv[1], "rates", "Rates.quillon")
tool, folder, env, check = t.tool, t.folder, t.env, t.check

# Video: 192000 samples (100 frames at 25 fps) at FILM, resized: 100 frames at 24 fps
# is 200000 samples, on the project's nearest frame (104 frames of 1920).
code, out, err = t.run([("--call", "Video 48000 192000 25 1"), ("--call", "SelectTrackRange 0 1 0"),
                        ("--call", "Playhead 60000"), ("--call", "FrameRateConvert 24 1 0 1"),
                        ("--call", "ClipRates")], audio=1, video=1)
check(code == 0, "frame rate: exit %d: %s" % (code, err))
check("call FrameRateConvert 24 1 0 1 -> true" in out, "frame rate refused:\n" + out)
check("call ClipRates -> picture@0=24/1" in out, "frame rate not set:\n" + out)
video = [c for c in edittool.lines(out) if edittool.name(c) == "picture"]
check(len(video) == 1 and video[0]["length"] == str(104 * 1920) and video[0]["start"] == "48000",
      "resized video clip: %s" % video)

if shutil.which("sox") is None:
    print("sox missing: the audio part of the edit rates tool test is skipped")
    t.finish()
    sys.exit(0)

drive = os.path.join(folder, "drive")
os.makedirs(os.path.join(drive, "Audio"))
p = subprocess.run([tool, "media", "format", "--map", "M=" + drive, "M:"], capture_output=True, text=True, env=env)
check(p.returncode == 0, "format: %s" % p.stderr)
subprocess.run(["sox", "-D", "-n", "-r", "48000", "-c", "1", "-b", "16", os.path.join(drive, "Audio", "sweep.wav"),
                "synth", "200000s", "sine", "100-9000", "gain", "-3"], check=True)
common = ["--media", "M=" + drive, "--call", "Import 0 48000 M:\\Audio\\sweep.wav", "--call",
          "Trim 0 60000 10000 60000", "--call", "SelectTrackRange 0 1 0", "--call", "Playhead 60000"]
quick = ("--call", "SampleRateConvert 44100 48000 0 1 0 0")

# A speed of 0 changes nothing.
code, out, err = t.run([("--call", "SampleRateConvert 0 1 1 1 1 1000")], audio=1, before=common)
clips = edittool.lines(out)
check("call SampleRateConvert 0 1 1 1 1 1000 -> false" in out, "speed 0 was taken:\n" + out)
check(len(clips) == 1 and clips[0]["length"] == "60000" and clips[0]["offset"] == "10000", "speed 0 changed %s" % clips)
undo = re.search(r"^undo position=(\d+)", out, re.M)
baseline = t.run([], audio=1, before=common)[1]
base_undo = re.search(r"^undo position=(\d+)", baseline, re.M)
check(undo and base_undo and undo.group(1) == base_undo.group(1), "speed 0 left an undo point")

renders = {}
for name, steps in [("before", [quick]), ("after", [quick, ("--call", "SampleRateConvert 44100 48000 1 0 1 1000")])]:
    saved = os.path.join(folder, name + ".quillon")
    code, out, err = t.run(steps + [("--save", saved)], audio=1, before=common)
    check(code == 0 and "-> false" not in out, "%s: exit %d:\n%s%s" % (name, code, out, err))
    if name == "after":
        clip = edittool.lines(out)[0]
        # 10000 samples in, less 1000 of handle, at 44100 Hz: the new media starts 9000
        # samples into the old, and the clip 1088 timeline samples into the new.
        check(clip["offset"] == "1088" and clip["length"] == "65306", "rendered clip: %s" % clip)
        check("call ClipRates" not in out or "@0=48000/1" in out, "rendered clip rate")
    out_folder = os.path.join(folder, "out-" + name)
    os.makedirs(out_folder)
    p = subprocess.run([tool, "mixdown", saved, "--media", "M=" + drive, "--range", "inout", "--in", "48000",
                        "--out", "113000", "--folder", out_folder, "--prefix", name],
                       capture_output=True, text=True, env=env)
    check(p.returncode == 0, "%s mixdown: %s" % (name, p.stderr))
    renders[name] = os.path.join(out_folder, name + "_001.wav")


def rms(args):
    p = subprocess.run(["sox"] + args + ["-n", "stat"], capture_output=True, text=True)
    m = re.search(r"RMS\s+amplitude:\s+([0-9.]+)", p.stderr)
    return float(m.group(1)) if m else None


if all(os.path.isfile(f) for f in renders.values()):
    signal = rms([renders["before"]])
    difference = rms(["-m", "-v", "1", renders["before"], "-v", "-1", renders["after"]])
    check(signal is not None and signal > 0.3, "the mixdown before the render is silent: %s" % signal)
    # The live stretch and the rendered filter differ a little; other material would
    # differ by as much as the signal.
    check(difference is not None and signal and difference < 0.06 * signal,
          "the render plays other audio: difference %s against %s" % (difference, signal))
    lengths = [subprocess.run(["soxi", "-s", f], capture_output=True, text=True).stdout.strip()
               for f in renders.values()]
    check(lengths == ["65000", "65000"], "mixdown lengths %s" % lengths)
else:
    check(False, "mixdowns missing: %s" % renders)
t.finish()
