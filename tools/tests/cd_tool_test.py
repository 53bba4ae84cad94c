#!/usr/bin/env python3
"""Checks `orvix-tool cd` against a disc image that sox makes here (a three-second sine
and a two-second noise track, a hand-written cue sheet): the table of contents as
libcdio's cd-info reads the image, track 1 read by command, by the system's audio read
and through refused 16-sector requests equal to sox's samples and to libcdio's cd-read,
drive rows and records with the options file, read rates, and damaged input refused
without output."""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []

for program in ("sox", "cd-info", "cd-read"):
    if shutil.which(program) is None:
        print("skipped: missing " + program)
        sys.exit(0)


def check(cond, what):
    if not cond:
        failures.append(what)


folder = tempfile.mkdtemp(prefix="orvix-cd-tool-")
env = dict(os.environ, HOME=os.path.join(folder, "home"))
os.makedirs(env["HOME"])


def sh(*args):
    return subprocess.run(list(args), check=True, cwd=folder, capture_output=True)


def cd(*args):
    return subprocess.run([tool, "cd"] + list(args), capture_output=True, cwd=folder, env=env, timeout=300)


def data(name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


sh("sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", "-t", "raw", "t1.raw", "synth", "3", "sine",
   "440")
sh("sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", "-t", "raw", "t2.raw", "synth", "2", "noise")
with open(os.path.join(folder, "disc.bin"), "wb") as f:
    f.write(data("t1.raw") + data("t2.raw"))
with open(os.path.join(folder, "disc.cue"), "w") as f:
    f.write('FILE "disc.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n'
            '  TRACK 02 AUDIO\n    INDEX 01 00:03:00\n')
t1 = data("t1.raw")

# The table of contents, line for line as cd-info gives it (track, MSF, LSN, type).
info = sh("cd-info", "--no-device-info", "--quiet", "--cue-file", "disc.cue").stdout.decode()
theirs = re.findall(r"^\s*(\d+): (\d\d:\d\d:\d\d)\s+(\d+) (audio|leadout)", info, re.M)
toc = cd("toc", "--sim", "disc.cue")
check(toc.returncode == 0, "toc: " + toc.stderr.decode())
ours = re.findall(r"^\s*(\d+): (\d\d:\d\d:\d\d)\s+(\d+) (audio|leadout)", toc.stdout.decode(), re.M)
check(len(theirs) == 3 and ours == theirs, "toc %s, cd-info %s" % (ours, theirs))
check(ours[:1] == [("1", "00:02:00", "000000", "audio")], "track 1 at 00:02:00: %s" % ours[:1])
toc_aspi = cd("toc", "--sim", "disc.cue", "--aspi")
check(re.findall(r"^\s*(\d+): (\d\d:\d\d:\d\d)\s+(\d+) (audio|leadout)", toc_aspi.stdout.decode(), re.M) == theirs,
      "toc over the ASPI bus: " + toc_aspi.stdout.decode())

# Track 1 by command, by the system's audio read, and through refused 16-sector reads.
sh("cd-read", "--cue-file", "disc.cue", "--mode", "audio", "--start", "0", "--number", "225", "--output-file",
   "libcdio.raw")
check(data("libcdio.raw") == t1, "cd-read gives sox's samples")
for name, extra, requests in (("a.raw", [], 15), ("raw.raw", ["--raw"], 15), ("refused.raw", ["--refuse-above", "15"], 15),
                              ("refused-raw.raw", ["--refuse-above", "15", "--raw"], 15),
                              ("jitter.raw", ["--jitter"], 12)):
    r = cd("read", "--sim", "disc.cue", "--lba", "0", "--count", "225", "--out", name, *extra)
    check(r.returncode == 0, "read %s: %s" % (extra, r.stderr.decode()))
    check(os.path.exists(os.path.join(folder, name)) and data(name) == t1, "read %s equals t1.raw" % extra)
    m = re.search(r"read 225 sectors in (\d+) requests, (\d+) commands, (\d+) audio reads", r.stdout.decode())
    check(m is not None and int(m.group(1)) == requests, "read %s: %s" % (extra, r.stdout.decode()))
    if m and extra == ["--refuse-above", "15"]:
        # Fourteen requests of 16 refused and served as 15, the last asks for the 15 left.
        check(int(m.group(2)) == 14 * 2 + 1, "each refused 16 costs one more command: " + r.stdout.decode())
r = cd("read", "--sim", "disc.cue", "--lba", "225", "--count", "150", "--out", "t2.out", "--vendor", "TOSHIBA",
       "--product", "CD-ROM XM-5701TA")
check(r.returncode == 0 and data("t2.out") == data("t2.raw"), "track 2 through READ(10)")

# A sector that never reads: no file, the failure told.
r = cd("read", "--sim", "disc.cue", "--lba", "0", "--count", "225", "--out", "bad.raw", "--bad-lba", "100")
check(r.returncode == 1 and not os.path.exists(os.path.join(folder, "bad.raw")), "a bad sector leaves no file")
check(b"failed at sector 100" in r.stderr, "bad sector told: " + r.stderr.decode())
check(not [n for n in os.listdir(folder) if ".reading." in n], "no half-written file left")
r = cd("read", "--sim", "disc.cue", "--lba", "0", "--count", "225", "--out", "short.raw", "--raw", "--short-read", "4")
check(r.returncode == 1 and not os.path.exists(os.path.join(folder, "short.raw")), "a short audio read is an error")

# Drive rows and records; the options file written and read back.
for extra, row, sectors in ((["--vendor", "TOSHIBA", "--product", "CD-ROM XM-5701TA"], 14, 27),
                            (["--vendor", "SONY", "--product", "CD-ROM CDU140"], 20, 27),
                            (["--vendor", "SONY", "--ansi", "0"], 13, 26),
                            (["--vendor", "SONY", "--max-transfer", "16777216", "--memory", "67108864"], 1, 446)):
    r = cd("drives", "--sim", "disc.cue", *extra)
    out = r.stdout.decode()
    check(r.returncode == 0 and ("drive 0: D: lun 0 adapter 0 row %d " % row) in out, "drives %s: %s" % (extra, out))
    check(("sectors per read %d " % sectors) in out, "sectors per read %s: %s" % (extra, out))
opt = os.path.join(folder, "ASPIOptions.opt")
r = cd("drives", "--sim", "disc.cue", "--vendor", "PLEXTOR", "--product", "CD-ROM PX-40TS", "--letter", "f",
       "--options", opt)
check(r.returncode == 0 and os.path.getsize(opt) == 96, "options file written: " + r.stderr.decode())
raw = data("ASPIOptions.opt")
fields = struct.unpack("<i7i", raw[:32])
check(fields[0] == 1 and fields[1] == 5 and fields[4] == 7 and fields[6] == 3 and fields[7] == 0,
      "options file: switch, letter f, row 7, constants: %s" % (fields,))
check(raw[4 + 28:4 + 37] == b"PLEXTOR \0" and raw[4 + 37:4 + 54] == b"CD-ROM PX-40TS  \0", "texts at 28 and 37")
check(struct.unpack("<iiiii", raw[4 + 60:4 + 80]) == (1, 2, 5, 0, 0), "the constants at 60 to 76")
r = cd("drives", "--sim", "disc.cue", "--vendor", "PLEXTOR", "--product", "CD-ROM PX-40TS", "--letter", "f",
       "--options", opt)
check("current F:" in r.stdout.decode() and data("ASPIOptions.opt") == raw, "the saved drive read back")
r = cd("drives", "--sim", "disc.cue", "--aspi")
check("mode aspi adapters 1" in r.stdout.decode() and "drive 0: target 1 lun 0 adapter 0" in r.stdout.decode(),
      "drives on the ASPI bus: " + r.stdout.decode())
r = cd("drives", "--sim", "disc.cue", "--refuse-open", "13")
check(r.returncode == 0 and "drives 0" in r.stdout.decode() and "command reads 0" in r.stdout.decode(),
      "a drive that may not be opened: " + r.stdout.decode())
check(b"cdrom" in r.stderr and b"Administrator" not in r.stderr, "told once, no administrator: " + r.stderr.decode())

# Rates: the list leaves the drive where it was; a set rate is read back.
r = cd("rates", "--sim", "disc.cue", "--rates", "176,706,1408,2822", "--set", "1411200")
out = r.stdout.decode()
check("rates 176000 706000 1408000 2822000" in out, "rate list: " + out)
check("after the list: rate 2822000 drive 2822 kB/s" in out, "the list restores the rate: " + out)
check("set 1411200 error 0 rate 1408000 drive 1408 kB/s" in out, "set rate: " + out)
r = cd("rates", "--sim", "disc.cue", "--row", "14")
check("rates 176400 705600 705600 reserved" in r.stdout.decode(), "fixed list of row 14: " + r.stdout.decode())
r = cd("rates", "--sim", "disc.cue", "--fail-speed", "--set", "352800")
check(r.returncode == 1 and "error 259" in r.stdout.decode(), "failing speed commands: " + r.stdout.decode())

# Damaged or hostile input.
with open(os.path.join(folder, "escape.cue"), "w") as f:
    f.write('FILE "../disc.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n')
r = cd("toc", "--sim", "escape.cue")
check(r.returncode == 1 and b"beside the cue sheet" in r.stderr, "a file outside the image's folder: " + r.stderr.decode())
r = cd("toc", "--sim", "missing.cue")
check(r.returncode == 1, "a missing cue sheet")
for args in (["read", "--sim", "disc.cue", "--lba", "x", "--count", "1", "--out", "o"],
             ["read", "--sim", "disc.cue", "--lba", "0", "--count", "0", "--out", "o"],
             ["drives", "--sim", "disc.cue", "--ansi", "99"], ["drives"], ["rates", "--sim", "disc.cue", "--row", "40"]):
    r = cd(*args)
    check(r.returncode == 2, "usage error for %s: %d" % (args, r.returncode))
r = cd("read", "--sim", "disc.cue", "--lba", "300", "--count", "100", "--out", "past.raw")
check(r.returncode == 1 and not os.path.exists(os.path.join(folder, "past.raw")), "a read past the lead-out")

shutil.rmtree(folder, ignore_errors=True)
if failures:
    for f in failures:
        print("FAIL: " + f)
    sys.exit(1)
print("cd tool: all checks passed")
