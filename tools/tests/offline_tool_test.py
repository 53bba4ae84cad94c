#!/usr/bin/env python3
"""Checks the system plug-ins and offline processing through `orvix-tool`:

- `noise --white --level 0 --rate 48000 --seconds 20 --block 512` repeats every 479,744
  samples (the last block of the ten-second buffer starts at 479,232) and peaks at the
  white gain of 1.226 (+1.77 dB), never at full scale times more; white noise is flat
  within 1 dB and pink noise falls 3 +- 0.5 dB an octave from 100 Hz to 10 kHz in an
  averaged-FFT estimate (numpy) that gives sox's own pink noise the same slope;
- `dissolve`: a click on an empty curve, a split and the move of the shared point, a
  click far beyond the end, the mirror, a point list, a preset saved, loaded and saved
  again byte for byte, the Bezier sampling of the editor, and two sox tones dissolved
  along a curve against A x (1 - l) + B x l from numpy within 1 LSB;
- `offline file` renders sox-made files: gain -6 equals `sox vol -6dB` within 1 LSB,
  reverse equals `sox reverse`, latency 1000 leaves the output aligned with the input
  (its cross-correlation peaks at lag 0), a 44.1 kHz source keeps its rate and 24 bits;
- `offline preview` of a sox-made 24-bit tone through the previewer over the bridge
  returns its samples bit-exact as floats, and so does the preview of a project's clip
  under the play head (none on empty timeline);
- `offline render` of a project whose stereo pair of clips was imported on two tracks:
  one new file, two new clips in one new link group named "[Render: Gain -6]", and one
  undo gives the dump of before.
Skips what needs sox or numpy when it is not installed.
"""
import filecmp
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

try:
    import numpy
except ImportError:
    # python3-numpy may be installed for the system's interpreter only.
    if os.path.exists("/usr/bin/python3") and not os.environ.get("ORVIX_OFFLINE_SYSTEM_PYTHON"):
        os.execve("/usr/bin/python3", ["/usr/bin/python3", *sys.argv],
                  dict(os.environ, ORVIX_OFFLINE_SYSTEM_PYTHON="1"))
    numpy = None  # the spectra and the cross-correlation are then not checked

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brokenladspa  # noqa: E402
import edittool  # noqa: E402

tool = sys.argv[1]
failures = []
checks = 0


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


def run(*args, env=None):
    return subprocess.run([tool, *args], capture_output=True, text=True, timeout=600, env=env)


def wav_floats(path):
    """The samples of a float WAV file (all channels interleaved)."""
    with open(path, "rb") as f:
        data = f.read()
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if tag == b"data":
            body = data[at + 8:at + 8 + size]
            return struct.unpack("<%df" % (len(body) // 4), body)
        at += 8 + size + (size & 1)
    return ()


def sox_ints(path, bits, *effect):
    raw = subprocess.run(["sox", "-D", path, "-t", "raw", "-e", "signed-integer", "-b", str(bits), "-L", "-", *effect],
                         capture_output=True, check=True).stdout
    width = bits // 8
    out = []
    for i in range(0, len(raw) - width + 1, width):
        out.append(int.from_bytes(raw[i:i + width], "little", signed=True))
    return out


def soxi(path, option):
    return subprocess.run(["soxi", option, path], capture_output=True, text=True).stdout.strip()


def noise(folder):
    out = os.path.join(folder, "white.wav")
    r = run("noise", "--white", "--level", "0", "--rate", "48000", "--seconds", "20", "--block", "512", out)
    check(r.returncode == 0, "noise runs: %s" % r.stderr)
    if r.returncode != 0:
        return
    x = wav_floats(out)
    check(len(x) == 960000, "twenty seconds: %d" % len(x))
    period = 479744
    check(all(x[i] == x[i + period] for i in range(len(x) - period)), "the noise repeats every 479,744 samples")
    check(any(x[i] != x[i + 479232] for i in range(1000)), "and not every 479,232")
    peak = max(abs(v) for v in x)
    check(1.2 < peak <= 1.2262, "white noise peaks at its gain of 1.226: %g" % peak)
    r = run("noise", "--white", "--pink", "--level", "0", out)
    check(r.returncode == 2, "one noise type at a time")
    spectra(folder, x)


def octave_bands(x, rate=48000.0, n=8192):
    """Mean power (dB) of the octave bands centred on 125 Hz .. 8 kHz, from an averaged
    FFT (Hann windows of n samples, half overlapping)."""
    x = numpy.asarray(x, dtype=numpy.float64)
    window = numpy.hanning(n)
    frames = [x[i:i + n] * window for i in range(0, len(x) - n + 1, n // 2)]
    power = numpy.mean(numpy.abs(numpy.fft.rfft(frames, axis=1)) ** 2, axis=0)
    bands = []
    centre = 125.0
    while centre <= 8000.0:
        lo, hi = int(centre / 2 ** 0.5 * n / rate), int(centre * 2 ** 0.5 * n / rate)
        bands.append(10 * numpy.log10(numpy.mean(power[lo:hi])))
        centre *= 2
    return numpy.array(bands)


def slope(bands):
    return numpy.polyfit(numpy.arange(len(bands)), bands, 1)[0]


def spectra(folder, white):
    """Pink noise falls 3 dB an octave from 100 Hz to 10 kHz as sox's own pink noise does
    under the same estimate; white noise is flat within 1 dB."""
    if numpy is None or not shutil.which("sox"):
        print("numpy or sox missing: the noise spectra are not checked")
        return
    bands = octave_bands(white)
    check(numpy.all(numpy.abs(bands - numpy.median(bands)) <= 1.0), "white noise is flat within 1 dB: %s" % bands)
    out = os.path.join(folder, "pink.wav")
    r = run("noise", "--pink", "--level", "0", "--rate", "48000", "--seconds", "20", out)
    check(r.returncode == 0, "pink noise runs: %s" % r.stderr)
    if r.returncode != 0:
        return
    ours = slope(octave_bands(wav_floats(out)))
    theirs_file = os.path.join(folder, "sox-pink.wav")
    subprocess.run(["sox", "-D", "-n", "-r", "48000", "-b", "32", "-e", "floating-point", theirs_file, "synth", "20",
                    "pinknoise"], check=True)
    theirs = slope(octave_bands(wav_floats(theirs_file)))
    check(abs(theirs + 3.0) <= 0.5, "the estimate gives sox's pink noise -3 dB an octave: %.2f" % theirs)
    check(abs(ours + 3.0) <= 0.5, "the generator's pink noise falls 3 dB an octave: %.2f" % ours)


def dissolve(folder):
    def steps(*s):
        args = ["dissolve"]
        for i, step in enumerate(s):
            if i:
                args.append(";")
            args += step.split()
        return run(*args)

    r = steps("new", "set 0.5 0.3", "dump")
    check(r.stdout.splitlines()[-1:] == ["0 1 0.3 1"], "a click on an empty curve: %r" % r.stdout)
    r = steps("new", "set 0.5 0", "set 0.02 0", "set 0.5 0.8", "dump")
    check(r.stdout.splitlines()[-2:] == ["0 0.5 0 0.8", "0.5 1 0.8 1"], "the split: %r" % r.stdout)
    r = steps("new", "set 0.5 0", "set 0.02 0", "set 0.5 0.8", "set 0.52 0.6", "set 1.2 0.1", "dump")
    lines = r.stdout.splitlines()
    check(lines[-2:] == ["0 0.5 0 0.6", "0.5 1 0.6 1"] and "set: unchanged" in lines,
          "the move at 0.52 and nothing at 1.2: %r" % r.stdout)
    points = os.path.join(folder, "points.txt")
    with open(points, "w") as f:
        f.write("0 1\n0.2 0.1\n1 0\n")
    first, second = os.path.join(folder, "Shape.dsv"), os.path.join(folder, "again.dsv")
    r = steps("points " + points, "dump", "save " + first, "load " + first, "save " + second, "mirror", "dump")
    out = r.stdout.splitlines()
    check(r.returncode == 0 and out[:2] == ["0 0.2 0 0.9", "0.2 1 0.9 1"], "a point list: %r" % r.stdout)
    check(out[2:] == ["0 0.8 1 0.9", "0.8 1 0.9 0"], "the mirror: %r" % r.stdout)
    check(os.path.exists(second) and filecmp.cmp(first, second, shallow=False),
          "a preset saved, loaded and saved again is byte-identical")
    r = steps("load " + os.path.join(folder, "none.dsv"))
    check(r.returncode == 1, "a missing preset fails")
    r = steps("points " + points, "sample 25", "dump")
    m = re.search(r"sampled (\d+) points", r.stdout)
    check(m is not None and 0 < int(m.group(1)) <= 2 * 25, "the Bezier sampling: %r" % r.stdout)
    if numpy is not None and shutil.which("sox"):
        # Two sox tones through a shaped dissolve: A x (1 - l) + B x l within 1 LSB.
        a, b, out = (os.path.join(folder, n) for n in ("tone-a.wav", "tone-b.wav", "dissolved.wav"))
        for path, hz in ((a, "440"), (b, "1000")):
            subprocess.run(["sox", "-D", "-n", "-r", "48000", "-b", "16", "-c", "1", path, "synth", "48000s", "sine", hz,
                            "gain", "-3"], check=True)
        r = steps("points " + points, "render %s %s %s" % (a, b, out))
        check(r.returncode == 0, "a dissolve rendered along the curve: %s" % r.stderr)
        if r.returncode == 0:
            x = numpy.array(wav_floats(out))
            la, lb = (numpy.array(sox_ints(p, 16)) / 32768.0 for p in (a, b))
            level = numpy.interp(numpy.arange(len(x)) / len(x), [0, 0.2, 1], [0, 0.9, 1])
            worst = numpy.max(numpy.abs(x - (la * (1 - level) + lb * level))) * 32768 if len(x) == len(la) else 99
            check(worst <= 1.0, "the dissolve is A x (1 - l) + B x l within 1 LSB: %g" % worst)


def offline_files(folder):
    media = os.path.join(folder, "out")
    os.makedirs(media)
    src = os.path.join(folder, "src24.wav")
    subprocess.run(["sox", "-D", "-n", "-r", "48000", "-b", "24", "-c", "1", src, "synth", "70000s", "sine", "300-3000",
                    "gain", "-3"], check=True)
    cases = [("gain:-6", ["vol", "-6dB"], 1), ("reverse", ["reverse"], 0)]
    for proc, effect, tolerance in cases:
        r = run("offline", "file", src, "--proc", proc, "--out", media)
        check(r.returncode == 0, "offline file %s: %s" % (proc, r.stderr))
        if r.returncode != 0:
            continue
        made = r.stdout.strip()
        ours, theirs = sox_ints(made, 24), sox_ints(src, 24, *effect)
        check(len(ours) == len(theirs) and soxi(made, "-b") == "24", "%s keeps the length and 24 bits" % proc)
        worst = max((abs(a - b) for a, b in zip(ours, theirs)), default=99)
        check(worst <= tolerance, "%s equals sox %s within %d LSB: %d" % (proc, " ".join(effect), tolerance, worst))
    slow = os.path.join(folder, "src441.wav")
    subprocess.run(["sox", "-D", "-n", "-r", "44100", "-b", "16", "-c", "2", slow, "synth", "0.5", "sine", "440"],
                   check=True)
    r = run("offline", "file", slow, "--proc", "onechannel:-6", "--out", media)
    check(r.returncode == 0, "offline file at 44.1 kHz: %s" % r.stderr)
    if r.returncode == 0:
        made = r.stdout.strip()
        check(soxi(made, "-r") == "44100" and soxi(made, "-c") == "2", "a 44.1 kHz stereo source keeps its rate")
        check(sox_ints(made, 16, "remix", "2") == sox_ints(slow, 16, "remix", "2"),
              "a one-channel process keeps channel 2 identical")
    if numpy is not None:
        # A process with a latency of 1000 samples leaves its output aligned with its input.
        r = run("offline", "file", src, "--proc", "latency:1000", "--out", media)
        check(r.returncode == 0, "offline file latency:1000: %s" % r.stderr)
        if r.returncode == 0:
            ours = numpy.array(sox_ints(r.stdout.strip(), 24), dtype=numpy.float64)
            theirs = numpy.array(sox_ints(src, 24), dtype=numpy.float64)
            lags = range(-2000, 2001, 1)
            centre = 20000
            seg = theirs[centre:centre + 8000]
            peak = max(lags, key=lambda k: float(numpy.dot(seg, ours[centre + k:centre + k + 8000])))
            check(len(ours) == len(theirs) and peak == 0, "latency 1000: the cross-correlation peaks at lag %d" % peak)
    r = run("offline", "file", os.path.join(folder, "none.wav"), "--proc", "gain:-6", "--out", media)
    check(r.returncode == 1, "a missing file fails")

    tone = os.path.join(folder, "tone24.wav")
    subprocess.run(["sox", "-D", "-n", "-r", "48000", "-b", "24", "-c", "2", tone, "synth", "30000s", "sine", "997",
                    "gain", "-6"], check=True)
    preview = os.path.join(folder, "preview.wav")
    r = run("offline", "preview", tone, "--proc", "gain:0", "--out", preview)
    check(r.returncode == 0, "offline preview: %s %s" % (r.stdout, r.stderr))
    if r.returncode == 0:
        got = wav_floats(preview)
        want = [v / 8388608.0 for v in sox_ints(tone, 24)]
        check(len(got) == len(want) and all(struct.unpack("<f", struct.pack("<f", w))[0] == g
                                            for g, w in zip(got, want)),
              "the preview returns the tone bit-exact as floats")


def offline_render(folder):
    t = edittool.EditTool(tool, "offline", "Offline.quillon")
    drive = os.path.join(t.folder, "drive")
    os.makedirs(os.path.join(drive, "Audio"))
    env = t.env
    p = run("media", "format", "--map", "M=" + drive, "M:", env=env)
    check(p.returncode == 0, "format: %s" % p.stderr)
    subprocess.run(["sox", "-D", "-n", "-r", "48000", "-b", "24", "-c", "2",
                    os.path.join(drive, "Audio", "stereo.wav"), "synth", "48000s", "sine", "440"], check=True)
    code, out, err = t.run([("--call", "Import 0 1000 M:\\Audio\\stereo.wav")], 2, 0, before=["--media", "M=" + drive])
    check(code == 0, "a project with an imported stereo pair: %s" % err)
    # The selection the render was asked for is part of the undo point; the rest is the project.
    def project(dump):
        return [re.sub(r" flags=\S+", "", line) for line in edittool.state(dump, keep_modified=False)
                if not line.startswith("offline ")]

    before = project(out)
    base = ["--media", "M=" + drive, "--base", t.base, "--new", "2", "0", "--call", "Import 0 1000 M:\\Audio\\stereo.wav"]
    r = run("offline", "render", t.project, "--proc", "gain:-6", "--select", "1:1", *base, "--dump", env=env)
    check(r.returncode == 0 and "offline gain:-6: rendered" in r.stdout, "offline render: %s %s" % (r.stdout, r.stderr))
    clips = [c for c in edittool.lines(r.stdout) if c.get("layer") != "0"]
    files = [edittool.fields(line) for line in r.stdout.splitlines() if line.startswith("clip-media ")]
    check(len(clips) == 2 and all(edittool.name(c).endswith(" [Render: Gain -6]") for c in clips),
          "both clips of the pair are replaced (on top of the old) and named: %r" % clips)
    new_files = {f.get("file") for f in files} - {'"stereo.wav"'}
    check(len(new_files) == 1, "one new file for the pair: %r" % files)
    links = {c.get("link") for c in clips}
    check(len(links) == 1 and links != {"0"} and links != {"1"}, "the new clips share one new link group: %r" % links)
    r = run("offline", "render", t.project, "--proc", "gain:-6", "--select", "1:1", *base, "--undo", "--dump", env=env)
    check(r.returncode == 0 and project(r.stdout) == before,
          "one undo gives the dump of before: %s" % r.stdout)
    # The preview of the clip under the play head: the pair's two channels bit-exact.
    preview = os.path.join(t.folder, "preview.wav")
    r = run("offline", "preview", t.project, "--proc", "gain:0", "--at", "20000", "--track", "1", "--out", preview,
            *base, env=env)
    check(r.returncode == 0, "offline preview of a project: %s %s" % (r.stdout, r.stderr))
    if r.returncode == 0:
        got = wav_floats(preview)
        want = [v / 8388608.0 for v in sox_ints(os.path.join(drive, "Audio", "stereo.wav"), 24)]
        check(len(got) == len(want) and all(g == w for g, w in zip(got, want)),
              "the preview at the play head plays the pair's clip bit-exact")
    r = run("offline", "preview", t.project, "--proc", "gain:0", "--at", "90000", "--track", "1", "--out", preview,
            *base, env=env)
    check(r.returncode == 1 and "no clip to preview" in r.stderr, "no clip under the play head: %s" % r.stderr)
    r = run("offline", "render", t.project, "--proc", "gain:-6", *base, "--call", "Import 0 1000 M:\\Audio\\stereo.wav",
            env=env)
    check(r.returncode == 1 and "No Clips Selected" in r.stderr, "nothing selected: %s" % r.stderr)
    # A plug-in of the plug-in factory renders the clip: LADSPA's amp_mono (one instance a
    # channel) is sox's ladspa effect on the clip's file.
    if os.path.exists("/usr/lib/ladspa/amp.so"):
        lenv = dict(env, LADSPA_PATH="/usr/lib/ladspa")
        r = run("offline", "render", t.project, "--proc", "LADSPA:amp_mono", "--select", "1:1", *base, "--dump",
                env=lenv)
        check(r.returncode == 0 and "rendered" in r.stdout, "offline render LADSPA: %s %s" % (r.stdout, r.stderr))
        names = [edittool.fields(line).get("file", "").strip('"') for line in r.stdout.splitlines()
                 if line.startswith("clip-media ")]
        made = [os.path.join(root, n) for root, _, files in os.walk(drive) for n in files
                if n in names and n != "stereo.wav"]
        check(len(made) == 1, "one new file for the LADSPA render: %r" % names)
        if len(made) == 1:
            os.environ["LADSPA_PATH"] = "/usr/lib/ladspa"  # sox finds LADSPA plug-ins by it only
            ours = sox_ints(made[0], 24)
            theirs = sox_ints(os.path.join(drive, "Audio", "stereo.wav"), 24, "ladspa", "-r", "amp", "amp_mono", "1")
            # The clips play the new file's first 48000 frames (the file may run on).
            worst = max((abs(a - b) for a, b in zip(ours, theirs)), default=0)
            check(len(ours) >= len(theirs) and worst <= 1,
                  "the LADSPA render equals sox's ladspa effect on the clip's file: %d and %d samples, worst %d"
                  % (len(ours), len(theirs), worst))
    if shutil.which("applyplugin"):
        ladspa_renders(t, drive, env)
    if brokenladspa.available():
        broken_renders(t, drive, env)
    t.finish()


def broken_renders(t, drive, env):
    """Two LADSPA plug-ins of the test's own, built here: one whose run() faults and one
    whose run() never returns. An offline process through either fails naming the plug-in
    and why (the hanging one once the time limit has passed), the tool lives on, no new
    file is left in the media folder and the project's clips are as they were."""
    folder = brokenladspa.build(os.path.join(t.folder, "broken-ladspa"))
    benv = dict(env, LADSPA_PATH=folder, ORVIX_PLUGIN_HOST_LIMIT_MS="1500")
    mono = os.path.join(drive, "Audio", "mono16.wav")
    media = os.path.join(t.folder, "broken-media")
    os.makedirs(media)
    base = ["--media", "M=" + drive, "--base", t.base, "--new", "1", "0", "--call", "Import 0 1000 M:\\Audio\\mono16.wav"]
    r = run("offline", "render", t.project, "--proc", "gain:0", *base, "--dump", env=benv)
    # The selection the render was asked for is no change to the project.
    before = sorted(re.sub(r" flags=\S+", "", line) for line in r.stdout.splitlines() if line.startswith("clip "))
    audio_before = sorted(os.listdir(os.path.join(drive, "Audio")))
    for label, why in (("orvix_run_fault", "it faulted (signal 11"), ("orvix_run_hang", "did not answer within 1.5 s")):
        r = run("offline", "file", mono, "--proc", "LADSPA:" + label, "--out", media, env=benv)
        check(r.returncode == 1 and ("LADSPA:%s: " % label) in r.stderr and why in r.stderr,
              "offline file through %s fails naming it: %d %s" % (label, r.returncode, r.stderr[-300:]))
        check(os.listdir(media) == [], "offline file through %s leaves no file: %r" % (label, os.listdir(media)))
        r = run("offline", "render", t.project, "--proc", "LADSPA:" + label, "--select", "1:1", *base, "--dump",
                env=benv)
        clips = sorted(re.sub(r" flags=\S+", "", line) for line in r.stdout.splitlines() if line.startswith("clip "))
        check(r.returncode == 1 and clips == before and len(before) == 1 and
              ("Offline Processing: LADSPA:%s failed: " % label) in r.stderr and why in r.stderr,
              "offline render through %s fails naming it and changes no clip: %d %s %s"
              % (label, r.returncode, r.stdout[-300:], r.stderr[-300:]))
        check(sorted(os.listdir(os.path.join(drive, "Audio"))) == audio_before,
              "offline render through %s leaves no new file" % label)


def render_one(t, drive, env, source, tracks, proc):
    """Renders the clip of `source` (imported on `tracks` new tracks) through `proc`: the
    new file, or None."""
    lenv = dict(env, LADSPA_PATH="/usr/lib/ladspa")
    base = ["--media", "M=" + drive, "--base", t.base, "--new", str(tracks), "0", "--call",
            "Import 0 1000 M:\\Audio\\" + source]
    r = run("offline", "render", t.project, "--proc", proc, "--select", "1:1", *base, "--dump", env=lenv)
    check(r.returncode == 0 and "rendered" in r.stdout, "offline render %s of %s: %s %s" % (proc, source, r.stdout,
                                                                                            r.stderr[-400:]))
    names = [edittool.fields(line).get("file", "").strip('"') for line in r.stdout.splitlines()
             if line.startswith("clip-media ")]
    made = [os.path.join(root, n) for root, _, files in os.walk(drive) for n in files
            if n in names and n != source]
    check(r.returncode != 0 or len(made) == 1, "one new file for %s of %s: %r" % (proc, source, names))
    return made[0] if r.returncode == 0 and len(made) == 1 else None


def ladspa_renders(t, drive, env):
    """Stock LADSPA plug-ins render clips as applyplugin runs them (16-bit files, 1 LSB):
    swh's Butterworth low-pass on a mono and a stereo clip (a mono plug-in runs once a
    channel), and swh's look-ahead limiter, whose reported latency of 240 samples the
    render takes off: its file is applyplugin's output moved 240 samples earlier, so it
    lines up with the source."""
    lenv = dict(env, LADSPA_PATH="/usr/lib/ladspa")
    audio = os.path.join(drive, "Audio")
    mono = os.path.join(audio, "mono16.wav")
    pair = os.path.join(audio, "pair16.wav")
    subprocess.run(["sox", "-D", "-n", "-r", "48000", "-b", "16", "-c", "1", mono, "synth", "48000s", "sine", "30",
                    "sine", "300", "gain", "-3"], check=True)
    subprocess.run(["sox", "-D", "-n", "-r", "48000", "-b", "16", "-c", "2", pair, "synth", "48000s", "sine", "30",
                    "sine", "3000", "gain", "-3"], check=True)
    folder = os.path.join(t.folder, "ref")
    os.makedirs(folder, exist_ok=True)

    def applied(source, library, label, *controls):
        out = os.path.join(folder, "%s-%s" % (label, os.path.basename(source)))
        p = subprocess.run(["applyplugin", source, out, library, label, *controls], env=lenv, capture_output=True,
                           text=True)
        check(p.returncode == 0, "applyplugin %s: %s" % (label, p.stderr))
        return sox_ints(out, 16) if p.returncode == 0 else []

    def channel(path, c):
        out = os.path.join(folder, "ch%d-%s" % (c, os.path.basename(path)))
        subprocess.run(["sox", "-D", path, out, "remix", str(c)], check=True)
        return out

    # buttlow_iir at its defaults: a cut-off of 0.000819036 of the rate (LADSPA's low
    # default between 0.0001 and 0.45 of it, on a logarithmic scale) and resonance 0.755.
    cutoff = "%.9g" % (4.8 ** 0.75 * 21600.0 ** 0.25)
    os.environ["LADSPA_PATH"] = "/usr/lib/ladspa"
    for source, channels in ((mono, 1), (pair, 2)):
        made = render_one(t, drive, env, os.path.basename(source), channels, "LADSPA:buttlow_iir")
        if made is None:
            continue
        ours = sox_ints(made, 16)
        for c in range(channels):
            theirs = applied(channel(source, c + 1) if channels > 1 else source, "butterworth_1902.so",
                             "buttlow_iir", cutoff, "0.755")
            mine = ours[c::channels][:len(theirs)]
            worst = max((abs(a - b) for a, b in zip(mine, theirs)), default=1 << 20)
            check(len(theirs) == 48000 and len(mine) == 48000 and worst <= 1,
                  "buttlow_iir on %d channel(s), channel %d, equals applyplugin: worst %d" % (channels, c, worst))
    # fastLookaheadLimiter at its defaults (0 dB in, 0 dB limit, 0.5075 s release).
    made = render_one(t, drive, env, "pair16.wav", 2, "LADSPA:fastLookaheadLimiter")
    if made is not None:
        ours = sox_ints(made, 16)
        theirs = applied(pair, "fast_lookahead_limiter_1913.so", "fastLookaheadLimiter", "0", "0", "0.5075")
        shift = 240 * 2
        want = theirs[shift:]
        worst = max((abs(a - b) for a, b in zip(ours, want)), default=1 << 20)
        check(len(ours) >= 96000 and len(want) > 90000 and worst <= 1,
              "the limiter's render is applyplugin's output 240 samples earlier: %d samples, worst %d"
              % (len(ours), worst))
        # And it lines up with its source: the largest cross-correlation is at lag 0.
        if numpy is not None and len(ours) >= 96000:
            a = numpy.asarray(ours[0:96000:2], dtype=numpy.float64)
            b = numpy.asarray(sox_ints(pair, 16)[0:96000:2], dtype=numpy.float64)
            lags = range(-400, 401)
            scores = [numpy.dot(a[max(0, k):len(a) + min(0, k)], b[max(0, -k):len(b) - max(0, k)]) for k in lags]
            peak = lags[int(numpy.argmax(scores))]
            check(peak == 0, "the limiter's render lines up with its source: lag %d" % peak)


def main():
    folder = tempfile.mkdtemp(prefix="orvix-offline-")
    try:
        noise(folder)
        dissolve(folder)
        if shutil.which("sox"):
            offline_files(folder)
            offline_render(folder)
        else:
            print("sox missing: offline checks skipped")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if failures:
        for f in failures:
            print("FAIL:", f)
        return 1
    print("ok: %d checks" % checks)
    return 0


if __name__ == "__main__":
    sys.exit(main())
