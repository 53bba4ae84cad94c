#!/usr/bin/env python3
"""Checks `orvix-tool formats adl export` on a project of sox-made mono and stereo WAVs
at 44.1, 48 and 96 kHz with fades, a crossfade, gains and names: the list passes the
AES31-3 layout checks of aes31_list.py; stereo sources leave as one file per channel
equal to `sox remix`, mono WAVs are referenced; `formats import` of the list gives the
same clips within one sample and renders each track within 1e-4 of the project. With
--convert-rate every written file is at the project's rate and the clips stay; with
--snap the question answered no writes nothing and answered yes puts every event on
frames; the options are flags in any order."""
import array
import os
import re
import shutil
import subprocess
import sys
import tempfile

import aes31_list

tool = sys.argv[1]
failures = []
folder = tempfile.mkdtemp(prefix="orvix-formats-adl-export-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))
drive = os.path.join(folder, "drive")
base = os.path.join(folder, "base")
common = ["--media", "M=" + drive, "--base", base]


def check(cond, what):
    if not cond:
        failures.append(what)


def run(args):
    p = subprocess.run([tool, "formats"] + args, capture_output=True, text=True, env=env)
    return p.returncode, p.stdout, p.stderr


def sox(*args):
    return subprocess.run(["sox", "-q"] + list(args), capture_output=True).returncode == 0


def clips(project):
    """The clips `formats pull` reads of a saved project, in track and time order."""
    code, out, err = run(["pull", project] + common)
    check(code == 0, "pull %s: %s" % (project, err))
    found = []
    for line in out.splitlines():
        if line.startswith("clip "):
            f = dict(re.findall(r'(\w+)=("[^"]*"|\S+)', line))
            found.append({k: (f[k] if k == "name" else int(f[k]))
                          for k in ("track", "start", "length", "offset", "fadein", "fadeout", "name")})
    return sorted(found, key=lambda c: (c["track"], c["start"]))


def same_clips(after, before, what):
    check(len(after) == len(before), "%s: %d clips, not %d" % (what, len(after), len(before)))
    for a, b in zip(after, before):
        for k in ("start", "length", "offset", "fadein", "fadeout"):
            check(abs(a[k] - b[k]) <= 1, "%s: %s of %s is %d, not %d" % (what, k, b["name"], a[k], b[k]))
        check(a["track"] == b["track"] and a["name"] == b["name"], "%s: %s as %s" % (what, b, a))


def read_float(path):
    raw = open(path, "rb").read()
    i = raw.find(b"data")
    n = int.from_bytes(raw[i + 4:i + 8], "little")
    a = array.array("f")
    a.frombytes(raw[i + 8:i + 8 + n])
    return list(a)


def renders(adl, tag):
    out = []
    for track in range(3):
        path = os.path.join(folder, "%s%d.wav" % (tag, track))
        code, _, err = run(["import", adl, "--new", "3", "0", "--render", str(track), path] + common)
        check(code == 0, "render %s track %d: %s" % (adl, track, err))
        out.append(read_float(path) if code == 0 else [])
    return out


def raw(path, *effects):
    target = os.path.join(folder, "raw.bin")
    ok = subprocess.run(["sox", path, "-t", "raw", target] + list(effects), capture_output=True).returncode == 0
    return open(target, "rb").read() if ok else b""


def rate_of(path):
    return subprocess.run(["soxi", "-r", path], capture_output=True, text=True).stdout.strip()


try:
    os.makedirs(drive)
    os.makedirs(base)
    if not shutil.which("sox"):
        print("sox is not installed: skipped")
        sys.exit(0)
    p = subprocess.run([tool, "media", "format", "--map", "M=" + drive, "M:"], capture_output=True, text=True, env=env)
    check(p.returncode == 0, "format: %s" % p.stderr)
    check(sox("-n", "-r", "48000", "-b", "16", "-c", "1", os.path.join(drive, "mono48.wav"), "synth", "6", "sine", "300", "gain", "-3"), "sox")
    check(sox("-n", "-r", "44100", "-b", "24", "-c", "1", os.path.join(drive, "mono44.wav"), "synth", "6", "sine", "500", "gain", "-3"), "sox")
    check(sox("-n", "-r", "48000", "-b", "24", "-c", "2", os.path.join(drive, "stereo48.wav"), "synth", "6", "sine", "440", "sine", "660", "gain", "-3"), "sox")
    check(sox("-n", "-r", "96000", "-b", "16", "-c", "2", os.path.join(drive, "stereo96.wav"), "synth", "6", "sine", "220", "sine", "330", "gain", "-3"), "sox")
    tc = "00.00.00.00/0000 00.00.06.00/0000 _ N"
    with open(os.path.join(drive, "in.adl"), "w") as f:
        f.write("<ADL>\n<SEQUENCE>\n(SEQ_DEST_START) 00.00.00.00/0000\n</SEQUENCE>\n<SOURCE_INDEX>\n"
                "(Index) 1 (F) \"URL:file://localhost/M:/mono48.wav\" _ %s\n"
                "(Index) 2 (F) \"URL:file://localhost/M:/mono44.wav\" _ %s\n"
                "(Index) 3 (F) \"URL:file://localhost/M:/stereo48.wav\" _ %s\n"
                "(Index) 4 (F) \"URL:file://localhost/M:/stereo96.wav\" _ %s\n"
                "</SOURCE_INDEX>\n<EVENT_LIST>\n"
                "(Entry) 1 (Cut) I 1 1 1 00.00.00.00/0000 00.00.00.00/0000 00.00.01.00/0000 _ "
                "(Outfade) 00.00.00.02/0960 LIN _ _ _ _ _ _ (Gain) _ -6.000 (Rem) NAME \"Mono\"\n"
                "(Entry) 2 (Cut) I 2 1 1 00.00.00.10/0000 00.00.00.22/0960 00.00.02.00/0000 _ "
                "(Infade) 00.00.00.02/0960 LIN _ _ _ _ _ _ (Xfade) 0001 00.00.00.22/0960 00.00.01.00/0000 _ _ _ "
                "(Rem) NAME \"Other rate\"\n"
                "(Entry) 3 (Cut) I 3 1~2 2~3 00.00.00.05/0100 00.00.00.20/0000 00.00.03.00/0000 _ "
                "(Infade) 00.00.00.05/0000 LIN _ _ _ _ _ _ (Outfade) 00.00.00.03/0000 LIN _ _ _ _ _ _ (Rem) NAME \"Pair\"\n"
                "(Entry) 4 (Cut) I 4 1~2 2~3 00.00.00.00/0000 00.00.03.10/0100 00.00.05.00/0000 _ "
                "(Gain) _ -3.000 (Rem) NAME \"Wide\"\n"
                "</EVENT_LIST>\n</ADL>\n" % (tc, tc, tc, tc))
    project = os.path.join(drive, "proj.quillon")
    code, _, err = run(["import", os.path.join(drive, "in.adl"), "--new", "3", "0", "--save", project] + common)
    check(code == 0, "import: %s" % err)
    before = clips(project)
    check(len(before) == 6, "the project's clips: %s" % before)
    heard = renders(os.path.join(drive, "in.adl"), "before")

    # The plain export: a list in the standard's layout, stereo split, mono referenced.
    os.makedirs(os.path.join(drive, "out"))
    reel = os.path.join(drive, "out", "Reel.adl")
    code, _, err = run(["adl", "export", project, reel] + common)
    check(code == 0, "export: %s" % err)
    text = open(reel, "rb").read().decode("utf-8")
    header, sources, events = aes31_list.parse(text, check)
    urls = [s.get("url", "") for s in sources]
    check(any(u.endswith("/mono48.wav\"") and "Aes Audio" not in u for u in urls), "mono referenced: %s" % urls)
    check(any(u.endswith("/mono44.wav\"") and "Aes Audio" not in u for u in urls), "mono referenced: %s" % urls)
    audio = os.path.join(drive, "out", "Aes Audio")
    for name, source in (("stereo48", "stereo48.wav"), ("stereo96", "stereo96.wav")):
        for c in range(2):
            made = os.path.join(audio, "%s_ %d.wav" % (name, c))
            check(any(u.endswith("/Aes Audio/%s_ %d.wav\"" % (name, c)) for u in urls), "%s listed: %s" % (made, urls))
            want = raw(os.path.join(drive, source), "remix", str(c + 1))
            check(want != b"" and raw(made) == want, "%s holds sox's remix %d" % (made, c + 1))
    check(header.get("SEQ_SAMPLE_RATE") == "S48000" and header.get("SEQ_FRAME_RATE") == "25", "rates: %s" % header)
    check(sum(1 for e in events if "Xfade" in e) == 1, "one crossfade: %s" % events)
    check(sum(1 for e in events if "gain" in e) == 3, "three gains (the stereo pair's two): %s" % events)
    code, _, err = run(["import", reel, "--new", "3", "0", "--save", os.path.join(drive, "back.quillon")] + common)
    check(code == 0, "import of the export: %s" % err)
    same_clips(clips(os.path.join(drive, "back.quillon")), before, "read back")
    for track, (a, b) in enumerate(zip(renders(reel, "after"), heard)):
        check(len(a) == len(b) and len(a) >= 2 * 48000, "track %d renders %d and %d samples" % (track, len(a), len(b)))
        worst = max((abs(x - y) for x, y in zip(a, b)), default=1.0)
        check(worst <= 1e-4, "track %d renders %g away from the project" % (track, worst))

    # Rates converted: every source at another rate is written anew at 48 kHz.
    os.makedirs(os.path.join(drive, "conv"))
    conv = os.path.join(drive, "conv", "Conv.adl")
    code, _, err = run(["adl", "export", project, conv, "--convert-rate"] + common)
    check(code == 0, "export with --convert-rate: %s" % err)
    _, sources, _ = aes31_list.parse(open(conv, "rb").read().decode("utf-8"), check)
    urls = [s.get("url", "") for s in sources]
    check(any(u.endswith("/mono48.wav\"") and "Aes Audio" not in u for u in urls), "48 kHz mono referenced: %s" % urls)
    made = sorted(os.listdir(os.path.join(drive, "conv", "Aes Audio")))
    check(made == ["mono44_ 0.wav", "stereo48_ 0.wav", "stereo48_ 1.wav", "stereo96_ 0.wav", "stereo96_ 1.wav"],
          "converted files: %s" % made)
    for name in made:
        check(rate_of(os.path.join(drive, "conv", "Aes Audio", name)) == "48000", "%s is at 48 kHz" % name)
    code, _, err = run(["import", conv, "--new", "3", "0", "--save", os.path.join(drive, "conv.quillon")] + common)
    check(code == 0, "import of the converted export: %s" % err)
    same_clips(clips(os.path.join(drive, "conv.quillon")), before, "converted")

    # Snapping: "no" writes nothing; "yes" puts every event on frames. The flags are
    # read in any order (copying too).
    snap = os.path.join(drive, "snap.adl")
    code, _, err = run(["adl", "export", project, snap, "--snap", "--answer", "no"] + common)
    check(code == 1 and not os.path.exists(snap), "snapping refused: %d %s" % (code, err))
    code, _, err = run(["adl", "export", "--snap", "--copy-media", project, snap, "--answer", "yes"] + common)
    check(code == 0, "snapping accepted: %s" % err)
    if code == 0:
        _, sources, events = aes31_list.parse(open(snap, "rb").read().decode("utf-8"), check)
        check(any("/Aes Audio/mono48_ 0.wav" in s.get("url", "") for s in sources), "copied with snapping")
        for e in events:
            check(e["begin"] % 1920 == 0 and e["end"] % 1920 == 0 and e["offset"] % 1920 == 0,
                  "event %s on frames: %s" % (e.get("name"), e))
finally:
    shutil.rmtree(folder, ignore_errors=True)

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
