#!/usr/bin/env python3
"""`orvix-tool mixdown` against sox: tones made by sox on the tracks of a new project,
mixed to a stereo file equal to `sox -m` at -3 dB per track; a multichannel file whose
channel k is track k sample for sample; per-pair file names and their uniqueness
suffix; a BWF time reference; a rate conversion beside sndfile-resample; the length of
a fractional range; the normalising gain; and per-clip files written at once or by
background jobs."""
import os
import shutil
import subprocess
import sys
import tempfile

tool = os.path.abspath(sys.argv[1])
for needed in ("sox", "soxi"):
    if shutil.which(needed) is None:
        print("%s missing: mixdown tool test skipped" % needed)
        sys.exit(0)
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


folder = tempfile.mkdtemp(prefix="orvix-mixdown-")
env = dict(os.environ, HOME=os.path.join(folder, "home"))
os.makedirs(env["HOME"])
drive = os.path.join(folder, "drive")
os.makedirs(os.path.join(drive, "Audio"))
p = subprocess.run([tool, "media", "format", "--map", "M=" + drive, "M:"], capture_output=True, text=True, env=env)
check(p.returncode == 0, "format: %s" % p.stderr)
# The tool runs in a folder of its own: nothing may be written there.
here = os.path.join(folder, "cwd")
os.makedirs(here)
tones = []
for i in range(1, 6):
    path = os.path.join(drive, "Audio", "t%d.wav" % i)
    subprocess.run(["sox", "-D", "-n", "-r", "48000", "-b", "24", path, "synth", "2", "sine", str(200 * i), "vol",
                    "0.3"], check=True)
    tones.append(path)
half = os.path.join(drive, "Audio", "half.wav")
subprocess.run(["sox", "-D", "-n", "-r", "48000", "-b", "24", half, "synth", "1", "square", "100", "vol", "0.5"],
               check=True)


def mixdown(out, tracks, *args, imports=None, make=True):
    """A new project with tones 1..tracks on tracks 0..tracks-1, mixed down into out."""
    if make:
        os.makedirs(out, exist_ok=True)
    if imports is None:
        imports = ["%d 0 M:\\Audio\\t%d.wav" % (i, i + 1) for i in range(tracks)]
    cmd = [tool, "mixdown", os.path.join(folder, "P.quillon"), "--media", "M=" + drive, "--new", str(tracks)]
    for text in imports:
        cmd += ["--import", text]
    p = subprocess.run(cmd + ["--folder", out] + list(args), capture_output=True, text=True, env=env, timeout=300,
                       cwd=here)
    files = [l.split(" ", 1)[1] for l in p.stdout.splitlines() if l.startswith("file ")]
    return p.returncode, [os.path.basename(f.replace("\\", "/")) for f in files], p.stdout, p.stderr


def soxi(path, flag):
    return subprocess.run(["soxi", flag, path], capture_output=True, text=True).stdout.strip()


def peak_db(*sox_args):
    p = subprocess.run(["sox"] + list(sox_args) + ["-n", "stats"], capture_output=True, text=True)
    for line in p.stderr.splitlines():
        if line.startswith("Pk lev dB"):
            value = line.split()[3]
            return -999.0 if value == "-inf" else float(value)
    return None


def raw(path, *effects):
    target = path + ".raw"
    subprocess.run(["sox", path, "-t", "raw", target] + list(effects), check=True)
    with open(target, "rb") as f:
        return f.read()


# Mode 4 without stereo groups: every track in both channels at -3.0 dB, as sox -m.
out = os.path.join(folder, "m4")
code, files, stdout, err = mixdown(out, 4, "--range", "project", "--mode", "4", "--bits", "24", "--prefix", "mix")
check(code == 0 and files == ["mix_001.wav"], "mode 4: %d %r %s" % (code, files, err))
if files:
    mixed = os.path.join(out, files[0])
    check(soxi(mixed, "-c") == "2" and soxi(mixed, "-r") == "48000" and soxi(mixed, "-b") == "24",
          "mode 4 format")
    ref = os.path.join(out, "ref.wav")
    cmd = ["sox", "-m"]
    for t in tones[:4]:
        cmd += ["-v", "0.70795", t]
    subprocess.run(cmd + [ref], check=True)
    for channel in (1, 2):
        one = os.path.join(out, "c%d.wav" % channel)
        subprocess.run(["sox", mixed, one, "remix", str(channel)], check=True)
        diff = peak_db("-m", "-v", "1", one, "-v", "-1", ref)
        check(diff is not None and diff < -100, "mode 4 channel %d differs from sox -m by %s dB" % (channel, diff))

# Mode 6 of five selected tracks: five channels, channel k is track k.
out = os.path.join(folder, "m6")
code, files, stdout, err = mixdown(out, 5, "--range", "project", "--mode", "6", "--bits", "24", "--prefix", "multi",
                                   "--select", "1,2,3,4,5")
check(code == 0 and files == ["multi_001.wav"], "mode 6: %d %r %s" % (code, files, err))
if files:
    multi = os.path.join(out, files[0])
    check(soxi(multi, "-c") == "5", "mode 6 channels %s" % soxi(multi, "-c"))
    for k in range(1, 6):
        check(raw(multi, "remix", str(k)) == raw(tones[k - 1]), "mode 6 channel %d is not track %d" % (k, k))

# Mode 1 with three tracks: one stereo pair and one mono file; an existing name takes _0.
out = os.path.join(folder, "m1")
code, files, stdout, err = mixdown(out, 3, "--range", "project", "--mode", "1", "--prefix", "take")
check(code == 0 and files == ["take_001.wav", "take_003.wav"], "mode 1: %d %r %s" % (code, files, err))
if code == 0:
    check(soxi(os.path.join(out, "take_001.wav"), "-c") == "2" and soxi(os.path.join(out, "take_003.wav"), "-c") == "1",
          "mode 1 channels")
    code, files, stdout, err = mixdown(out, 3, "--range", "project", "--mode", "1", "--prefix", "take")
    check(files == ["take_001_0.wav", "take_003_0.wav"], "mode 1 again: %r" % files)

# A broadcast wave from 00:00:01:00 carries time reference 48000; a 10.5-sample range has 11 samples.
out = os.path.join(folder, "bwf")
code, files, stdout, err = mixdown(out, 1, "--range", "inout", "--in", "48000", "--out", "48010.5", "--mode", "0",
                                   "--type", "bwave", "--prefix", "bw")
check(code == 0 and files == ["bw_001.wav"], "bwave: %d %r %s" % (code, files, err))
if files:
    bw = os.path.join(out, files[0])
    check(soxi(bw, "-s") == "11", "a 10.5-sample range gave %s samples" % soxi(bw, "-s"))
    if shutil.which("sndfile-info"):
        info = subprocess.run(["sndfile-info", bw], capture_output=True, text=True).stdout
        check("bext" in info and "48000" in info.split("bext", 1)[1], "no time reference 48000 in %r" % info[-600:])

# BWF counts its time reference in samples of the file's own rate: an in point of 1 s
# is 44100 in a 44.1 kHz file and 96000 in a 96 kHz one (as ffprobe reads it).
for rate in ("44100", "96000"):
    out = os.path.join(folder, "bwf" + rate)
    code, files, stdout, err = mixdown(out, 1, "--range", "inout", "--in", "48000", "--out", "52800", "--mode", "0",
                                       "--type", "bwave", "--prefix", "bw", "--rate", rate)
    check(code == 0 and files == ["bw_001.wav"], "bwave at %s: %d %r %s" % (rate, code, files, err))
    if files and shutil.which("ffprobe"):
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags=time_reference", "-of",
                                "default=nw=1:nk=1", os.path.join(out, files[0])], capture_output=True, text=True)
        check(probe.stdout.strip() == rate, "a %s Hz BWF from 1 s has time reference %r" % (rate, probe.stdout))

# The same from timecode: 00:00:01:00 is sample 48000 at the project's 48 kHz.
out = os.path.join(folder, "bwf-tc")
code, files, stdout, err = mixdown(out, 1, "--range", "inout", "--in", "00:00:01:00", "--out", "00:00:01:10",
                                   "--mode", "0", "--type", "bwave", "--prefix", "tc")
check(code == 0 and files == ["tc_001.wav"], "bwave from timecode: %d %r %s" % (code, files, err))
if files and shutil.which("sndfile-info"):
    info = subprocess.run(["sndfile-info", os.path.join(out, files[0])], capture_output=True, text=True).stdout
    check("48000" in info.split("bext", 1)[-1], "timecode: no time reference 48000")

# A media file of the project is never written over, whatever its folder: a take
# named as the first candidate makes the mixdown take the next name.
own = os.path.join(drive, "Audio", "take_001.wav")
shutil.copy(tones[0], own)
out = os.path.join(folder, "own")
code, files, stdout, err = mixdown(out, 1, "--range", "project", "--mode", "0", "--prefix", "take", "--overwrite",
                                   imports=["0 0 M:\\Audio\\take_001.wav"])
check(code == 0 and files == ["take_001_0.wav"], "the project's media name: %d %r %s" % (code, files, err))

# Placed on the timeline: a clip "bounced clip ..." of the range's length on the track
# of the file, at the range's in time, kept in the saved project.
out = os.path.join(drive, "Bounces")  # a place the project's context imports from
code, files, stdout, err = mixdown(out, 2, "--range", "inout", "--in", "24000", "--out", "72000", "--mode", "0",
                                   "--prefix", "bounce", "--place")
check(code == 0 and files == ["bounce_001.wav", "bounce_002.wav"], "place: %d %r %s" % (code, files, err))
check([l.split()[2:] for l in stdout.splitlines() if l.startswith("place ")] == [["1", "24000"], ["2", "24000"]],
      "place lines: %s" % stdout)
p = subprocess.run([tool, "edit", "--project", os.path.join(folder, "P.quillon"), "--base", os.path.join(folder, "base"),
                    "--media", "M=" + drive, "--dump"], capture_output=True, text=True, env=env, cwd=here)
bounced = [l for l in p.stdout.splitlines() if l.startswith("clip ") and "bounced clip" in l]
check(len(bounced) == 2 and all("start=24000" in l and "length=48000" in l for l in bounced),
      "placed clips: %r %s" % (bounced, p.stderr[-300:]))
check(any("track=1" in l for l in bounced) and any("track=0" in l for l in bounced), "placed tracks: %r" % bounced)

# 44.1 kHz output beside sndfile-resample of the 48 kHz mixdown.
out = os.path.join(folder, "rate")
code, files48, stdout, err = mixdown(out, 1, "--range", "project", "--mode", "0", "--prefix", "r48", "--bits", "24")
code2, files44, stdout, err2 = mixdown(out, 1, "--range", "project", "--mode", "0", "--prefix", "r44", "--bits", "24",
                                       "--rate", "44100")
check(code == 0 and code2 == 0 and files44 == ["r44_001.wav"], "rate: %r %r %s %s" % (files48, files44, err, err2))
if files44 and files48 and shutil.which("sndfile-resample"):
    converted = os.path.join(out, "conv.wav")
    subprocess.run(["sndfile-resample", "-to", "44100", "-c", "0", os.path.join(out, files48[0]), converted],
                   check=True, capture_output=True)
    mine = os.path.join(out, files44[0])
    check(soxi(mine, "-r") == "44100", "rate %s" % soxi(mine, "-r"))
    # The ends are left out: the two converters start and stop their filters differently.
    a = os.path.join(out, "a.wav")
    b = os.path.join(out, "b.wav")
    subprocess.run(["sox", mine, a, "trim", "1000s", "80000s"], check=True)
    subprocess.run(["sox", converted, b, "trim", "1000s", "80000s"], check=True)
    diff = peak_db("-m", "-v", "1", a, "-v", "-1", b)
    check(diff is not None and diff < -90, "44.1 kHz differs from sndfile-resample by %s dB" % diff)

# Normalize over a 0.5 peak: 60 tenths; 8 bit is refused before any file exists.
out = os.path.join(folder, "norm")
code, files, stdout, err = mixdown(out, 1, "--range", "project", "--mode", "0", "--normalize", "--prefix", "n",
                                   imports=["0 0 M:\\Audio\\half.wav"])
check(code == 0 and "gain 60" in stdout, "normalise: %s %s" % (stdout, err))
code, files, stdout, err = mixdown(os.path.join(folder, "eight"), 1, "--range", "project", "--mode", "0",
                                   "--bits", "8")
check(code == 1 and "16 bit or 24 bit" in err and not os.listdir(os.path.join(folder, "eight")),
      "8 bit: %d %s" % (code, err))
missing = os.path.join(folder, "missing")
code, files, stdout, err = mixdown(os.path.join(missing, "deeper"), 1, "--range", "project", make=False)
check(code == 1 and "does not exist" in err and not files and not os.path.exists(missing),
      "missing folder: %d %s" % (code, err))

# Selected clips: one file per clip, each equal to its source; in the background the
# files are there once the jobs ran.
for name, extra in (("now", []), ("background", ["--background"])):
    out = os.path.join(folder, "clips-" + name)
    code, files, stdout, err = mixdown(out, 2, "--range", "clips", "--prefix", "mix", "--bits", "24", *extra)
    check(code == 0 and files == ["mix1.wav", "mix2.wav"], "clips %s: %d %r %s" % (name, code, files, err))
    for i, f in enumerate(files):
        check(raw(os.path.join(out, f)) == raw(tones[i]), "clips %s: %s differs from its source" % (name, f))
    if extra:
        check("has been exported" in err, "clips background: %s" % err)

check(not os.listdir(here), "files written where the tool ran: %r" % os.listdir(here))
shutil.rmtree(folder, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("mixdown tool test passed")
