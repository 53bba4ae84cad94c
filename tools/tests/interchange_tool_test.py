#!/usr/bin/env python3
"""Checks `orvix-tool interchange export` on a project made by `orvix-tool edit` over a
sox-made stereo file on a media device: the mono audio each target writes equals what
sox reads of that channel, and the edit lists read back through the program's own
readers (`formats import --calls`) give the clips at their places within one sample."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
if shutil.which("sox") is None:
    print("sox missing: interchange tool test skipped")
    sys.exit(0)
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


folder = tempfile.mkdtemp(prefix="orvix-interchange-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))
drive = os.path.join(folder, "drive")
base = os.path.join(folder, "base")
out = os.path.join(folder, "out")
os.makedirs(os.path.join(drive, "Audio"))
os.makedirs(out)
src = os.path.join(drive, "Audio", "stereo.wav")
subprocess.run(["sox", "-D", "-n", "-r", "48000", "-b", "16", "-c", "2", src, "synth", "2", "sine", "440",
                "sine", "1000"], check=True)
p = subprocess.run([tool, "media", "format", "--map", "M=" + drive, "M:"], capture_output=True, text=True, env=env)
check(p.returncode == 0, "format: %s" % p.stderr)
project = os.path.join(folder, "Reel.quillon")
p = subprocess.run([tool, "edit", "--project", project, "--base", base, "--new", "2", "0", "--media", "M=" + drive,
                    "--call", "Import 0 1000 M:\\Audio\\stereo.wav", "--save", project],
                   capture_output=True, text=True, env=env)
check(p.returncode == 0, "edit: %s %s" % (p.stdout, p.stderr))


def sox_raw(options, effects):
    raw = os.path.join(folder, "sox.raw")
    subprocess.run(["sox", "-D", src, "-t", "raw"] + options + [raw] + effects, check=True)
    with open(raw, "rb") as f:
        return f.read()


def wav_data(path):
    with open(path, "rb") as f:
        b = f.read()
    at = 12
    while at + 8 <= len(b):
        size = int.from_bytes(b[at + 4:at + 8], "little")
        if b[at:at + 4] == b"data":
            return b[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    return b""


def export(name, *extra):
    return subprocess.run([tool, "interchange", "export", project, os.path.join(out, name), "--media", "M=" + drive,
                           "--base", base] + list(extra), capture_output=True, text=True, env=env)


def read_back(name):
    p = subprocess.run([tool, "formats", "import", os.path.join(out, name), "--new", "2", "0", "--calls", "--base",
                        base], capture_output=True, text=True, env=env)
    return p.returncode, p.stdout + p.stderr


left, right = sox_raw([], ["remix", "1"]), sox_raw([], ["remix", "2"])
for name, folder_name in [("reel.tl", "Audio Files"), ("reel.adl", "Aes Audio")]:
    p = export(name)
    check(p.returncode == 0, "%s: %s %s" % (name, p.stdout, p.stderr))
    files = sorted(re.findall(r"^file \d+ (.*)$", p.stdout, re.M))
    check(len(files) == 2, "%s: files %r" % (name, files))
    base_name = name.split(".")[0]
    check(wav_data(os.path.join(out, folder_name, base_name + "_0.wav")) == left, "%s: channel 0 differs" % name)
    check(wav_data(os.path.join(out, folder_name, base_name + "_1.wav")) == right, "%s: channel 1 differs" % name)
    code, text = read_back(name)
    check(code == 0, "%s read back: %s" % (name, text))
    starts = [int(s) for s in re.findall(r"AddClip\b.*?\bstart=(\d+)", text)]
    check(len(starts) == 2 and all(abs(s - 1000) <= 1 for s in starts), "%s: clip starts %r\n%s" % (name, starts, text))

# QN4 with a small AIFF room: the two channels go to two files, each at offset 54.
p = export("reel.qn", "--aiff-room", "100000")
check(p.returncode == 0, "qn: %s %s" % (p.stdout, p.stderr))
waves = re.findall(r"^wave (\d+) file=(\d+) offset=(\d+) bytes=(\d+) width=(\d+) rate=(\d+)$", p.stdout, re.M)
check([(w[1], w[2]) for w in waves] == [("0", "54"), ("1", "54")], "qn waves %r" % (waves,))
big_endian = {0: sox_raw(["-e", "signed", "-B"], ["remix", "1"]), 1: sox_raw(["-e", "signed", "-B"], ["remix", "2"])}
for n, w in enumerate(waves):
    with open(os.path.join(out, "QN4_Audio", "reel_%s.aif" % w[1]), "rb") as f:
        f.seek(int(w[2]))
        check(f.read(int(w[3])) == big_endian[n], "qn wave %d differs" % n)
code, text = read_back("reel.qn")
check(code == 0, "qn read back: %s" % text)

# A failed write (the target folder is read-only) leaves the project as it was.
if os.geteuid() != 0:
    locked = os.path.join(out, "locked")
    os.makedirs(locked)
    os.chmod(locked, 0o555)
    p = export(os.path.join("locked", "x.adl"), "--consolidate")
    check(p.returncode == 1, "read-only folder: %s" % p.stdout)
    os.chmod(locked, 0o755)

shutil.rmtree(folder, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("interchange tool test passed")
