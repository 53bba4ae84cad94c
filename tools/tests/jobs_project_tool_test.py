#!/usr/bin/env python3
"""`orvix-tool jobs consolidate|save|export-clips` on a project made by `orvix-tool edit`
over sox-made files: a 44.1 kHz mono and a 44.1 kHz stereo file in a 48 kHz project are
consolidated into 48 kHz files (soxi: the rate, the same duration within a sample, both
channels) with the job texts "Sample Rate Conversion", "44100 audio" and "48000", and
`edit --dump` then shows every clip playing the new media at 48000; media taken offline
first leave the project as it was with "Consolidated media %s is not online"; a
background save writes the project; the clips exported by background jobs appear with
their bext and iXML chunks (sndfile-info) and equal their sources (sox)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

tool = os.path.abspath(sys.argv[1])
for needed in ("sox", "soxi"):
    if shutil.which(needed) is None:
        print("%s missing: jobs project tool test skipped" % needed)
        sys.exit(0)
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


folder = tempfile.mkdtemp(prefix="orvix-jobs-project-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"), HOME=os.path.join(folder, "home"))
os.makedirs(env["HOME"])
drive = os.path.join(folder, "drive")
os.makedirs(os.path.join(drive, "Audio"))
base = os.path.join(folder, "base")
project = os.path.join(folder, "Reel.quillon")


def run(*args):
    p = subprocess.run([tool] + list(args), capture_output=True, text=True, env=env, timeout=300, cwd=folder)
    return p.returncode, p.stdout, p.stderr


code, out, err = run("media", "format", "--map", "M=" + drive, "M:")
check(code == 0, "format: %s" % err)
mono = os.path.join(drive, "Audio", "mono441.wav")
stereo = os.path.join(drive, "Audio", "stereo441.wav")
subprocess.run(["sox", "-D", "-n", "-r", "44100", "-b", "24", mono, "synth", "2", "sine", "440", "vol", "0.3"],
               check=True)
subprocess.run(["sox", "-D", "-n", "-r", "44100", "-b", "24", "-c", "2", stereo, "synth", "1", "sine", "300", "sine",
                "700", "vol", "0.3"], check=True)


def make_project():
    code, out, err = run("edit", "--project", project, "--base", base, "--new", "3", "0", "--media", "M=" + drive,
                         "--call", "Import 0 0 M:\\Audio\\mono441.wav", "--call", "Import 1 0 M:\\Audio\\stereo441.wav",
                         "--save", project)
    check(code == 0, "edit: %s" % err)


def dump():
    code, out, err = run("edit", "--project", project, "--base", base, "--media", "M=" + drive, "--call", "ClipRates",
                         "--dump")
    media = [re.search(r'file="([^"]*)" channel=(\d+)', l).groups() for l in out.splitlines()
             if l.startswith("clip-media ")]
    rates = [l for l in out.splitlines() if l.startswith("call ClipRates")]
    return media, rates[0] if rates else ""


def ended(out):
    """The texts of every job that ended, in order."""
    return [dict(re.findall(r'(\w+)="([^"]*)"', l)) for l in out.splitlines() if " ended " in l]


make_project()
before, rates_before = dump()
check(before == [("mono441.wav", "0"), ("stereo441.wav", "0"), ("stereo441.wav", "1")], "made: %r" % before)

# Media taken offline first: every job says so and the project stays as it was.
with open(project, "rb") as f:
    saved = f.read()
code, out, err = run("jobs", "consolidate", project, "--media", "M=" + drive, "--offline", "--save")
check(code == 1, "offline: exit %d" % code)
check(err.count("is not online") == 2 and "Consolidated media" in err, "offline: %s" % err)
check("consolidated 0 of 2" in out, "offline: %s" % out)
check(dump()[0] == before, "offline: the project changed")

# The consolidation: both files at 48 kHz, the clips on them, at their rate.
code, out, err = run("jobs", "consolidate", project, "--media", "M=" + drive, "--save")
check(code == 0, "consolidate: %d %s %s" % (code, out, err))
jobs = ended(out)
check(len(jobs) == 3, "consolidate: %r" % jobs)
for j in jobs[:2]:
    check(j == {"name": "Sample Rate Conversion", "source": "44100 audio", "destination": "48000"},
          "consolidate texts: %r" % j)
check(jobs[-1:] and jobs[-1]["name"] == "Saving Project", "the save runs last: %r" % jobs)
# Times in order: each job starts once the one before ended.
times = [float(l.split()[0]) for l in out.splitlines() if re.match(r"^[\d.]+ job ", l)]
check(times == sorted(times), "consolidate: events out of order")
after, rates = dump()
check(len(after) == 3, "after: %r" % after)
check(all(f not in ("mono441.wav", "stereo441.wav") for f, _ in after), "the clips still play the old files: %r" % after)
check([c for _, c in after] == ["0", "0", "1"], "channels: %r" % after)
check(after[1][0] == after[2][0], "the stereo clips play one file: %r" % after)
check(rates.split("->")[1].split() == ["@0=48000/1", "@1=48000/1", "@2=48000/1"], "clip rates: %s" % rates)
found = {}
for root, _, names in os.walk(drive):
    for n in names:
        found[n] = os.path.join(root, n)
for (name, _), source, samples in ((after[0], mono, 96000), (after[1], stereo, 48000)):
    path = found.get(name)
    check(path is not None, "no file %s" % name)
    if path is None:
        continue
    check(subprocess.run(["soxi", "-r", path], capture_output=True, text=True).stdout.strip() == "48000",
          "%s is not 48 kHz" % name)
    n = int(subprocess.run(["soxi", "-s", path], capture_output=True, text=True).stdout.strip() or 0)
    check(abs(n - samples) <= 1, "%s has %d samples, not %d" % (name, n, samples))
    check(subprocess.run(["soxi", "-c", path], capture_output=True, text=True).stdout.strip() ==
          subprocess.run(["soxi", "-c", source], capture_output=True, text=True).stdout.strip(), "%s channels" % name)
check(os.path.exists(mono) and os.path.exists(stereo), "a source file went")

# A background save on its own.
before_save = os.path.getmtime(project)
os.utime(project, (before_save - 100, before_save - 100))
code, out, err = run("jobs", "save", project, "--media", "M=" + drive)
check(code == 0 and "saved" in out, "save: %d %s %s" % (code, out, err))
check(os.path.getmtime(project) > before_save - 100, "save: the project file was not written")
check(ended(out) == [{"name": "Saving Project", "source": "Saving Project", "destination": "Saving Project"}],
      "save texts: %r" % ended(out))

# Clips exported by background jobs, as broadcast waves with iXML, equal their media.
exported = os.path.join(folder, "exported")
os.makedirs(exported)
code, out, err = run("jobs", "export-clips", project, "--media", "M=" + drive, "--folder", exported, "--prefix",
                     "clip", "--type", "bwave", "--ixml", "--bits", "24")
files = [os.path.basename(l.split(" ", 1)[1].replace("\\", "/")) for l in out.splitlines() if l.startswith("file ")]
check(code == 0 and files == ["clip1.wav", "clip2.wav"], "export-clips: %d %r %s" % (code, files, err))
check(err.count("has been exported") == 2, "export-clips: %s" % err)
check([j["name"] for j in ended(out)] == ["Exporting Clip to BWav"] * 2, "export-clips texts: %r" % ended(out))


def raw(path):
    target = path + ".raw"
    subprocess.run(["sox", path, "-t", "raw", "-e", "signed", "-b", "24", target], check=True)
    with open(target, "rb") as f:
        return f.read()


for f, (name, _) in zip(files, (after[0], after[1])):
    path = os.path.join(exported, f)
    # The clip is the media's length at the project rate; the conversion may add a sample.
    mine, media = raw(path), raw(found[name])
    frame = 3 * int(subprocess.run(["soxi", "-c", path], capture_output=True, text=True).stdout.strip() or 1)
    check(0 <= len(media) - len(mine) <= frame and media.startswith(mine), "%s differs from its media" % f)
    if shutil.which("sndfile-info"):
        info = subprocess.run(["sndfile-info", path], capture_output=True, text=True).stdout
        check("bext" in info and "iXML" in info, "%s: no bext or iXML chunk" % f)

shutil.rmtree(folder, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("jobs project tool test passed")
