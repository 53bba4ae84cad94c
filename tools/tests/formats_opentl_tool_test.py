#!/usr/bin/env python3
"""Checks OpenTL projects through `orvix-tool formats`: the scanner's cases through
`tokens --format opentl`; a project of sox-made WAVs written by `opentl write` and read
back by `import` gives the same clips, fades, gains, mute and locators as the same
project pushed through the seam as calls, and renders to the same audio; a project
written by hand after the public description of the format (HFS+ volume, "Track Files",
"Audio Files", unknown TPMD and VTTB blocks) imports without a question; hostile files
are refused with a clear error."""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
folder = tempfile.mkdtemp(prefix="orvix-formats-opentl-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))


def check(cond, what):
    if not cond:
        failures.append(what)


def run(args):
    p = subprocess.run([tool, "formats"] + args, capture_output=True, text=True, env=env)
    return p.returncode, p.stdout, p.stderr


def write(name, data):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    return path


def fields(line):
    return {k: v for k, v in re.findall(r'(\w+)=("[^"]*"|\S+)', line)}


def clips(out):
    keep = ("track", "start", "length", "offset", "fadein", "fadeout", "gain", "flags", "name")
    return [{k: v for k, v in fields(line).items() if k in keep} for line in out.splitlines() if line.startswith("clip ")]


def samples(path):
    """The float samples of a WAV file's data chunk."""
    with open(path, "rb") as f:
        data = f.read()
    at = 12
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if kind == b"data":
            body = data[at + 8:at + 8 + size]
            return struct.unpack("<%df" % (len(body) // 4), body)
        at += 8 + size + (size & 1)
    return ()


# 1. The scanner.
TOKENS = [
    ('pjnm("x")', ["1 IDENT", "1 '('", '1 STR "x"', "1 ')'"]),
    ('PJNM PJNMX space a', ["1 PJNM", "1 IDENT", "1 IDENT"]),
    ('"a\\"b" "C:\\\\Audio"', ['1 STR "a"b"', '1 STR "C:\\Audio"']),
    ("-12 3.5 -.25 #", ["1 INT -12", '1 FLT "3.5"', '1 FLT "-.25"', "1 '#'"]),
    ("/* x\n y */\n{ }", ["3 '{'", "3 '}'"]),
]
for text, want in TOKENS:
    code, out, err = run(["tokens", "--format", "opentl", write("t.tl", text)])
    check(code == 0 and out.splitlines() == want, "tokens of %r: %d %r %r" % (text, code, out, err))
code, out, err = run(["tokens", "--format", "opentl", write("t.tl", '"open')])
check(code == 1 and "parse error" in err, "unterminated string: %d %r" % (code, err))

if shutil.which("sox") is None:
    print("sox missing: the import parts are skipped")
else:
    drive = os.path.join(folder, "C")
    project = os.path.join(drive, "Proj")
    os.makedirs(os.path.join(project, "Audio Files"))
    p = subprocess.run([tool, "media", "format", "--map", "C=" + drive, "C:"], capture_output=True, text=True, env=env)
    check(p.returncode == 0, "format: %s" % p.stderr)
    for name, freq in (("a.wav", 440), ("b.wav", 1000)):
        subprocess.run(["sox", "-q", "-n", "-r", "48000", "-b", "16", "-c", "1",
                        os.path.join(project, "Audio Files", name), "synth", "2", "sine", str(freq), "vol", "0.6"],
                       check=True)

    # 2. Written then imported: the same project as its seam calls.
    write("C/Proj/rt.calls", "\n".join([
        'header 48000 "Round" 1 0',
        'track 0 "One"',
        'event "a" 4800 2400 480 24000 960 0 "Audio Files/a.wav"',
        'event "b" 40000 0 0 12000 0 -6 "Audio Files/b.wav"',
        'event "a2" 60000 0 0 4800 0 0 "Audio Files/a.wav"',
        'track 1 "Two"',
        'event "m" 1000 100 0 6000 0 0 "Audio Files/b.wav" muted',
        'marker 1 24000 "Hit"',
        'marker 2 48000 "Out"',
        "close",
    ]) + "\n")
    code, out, err = run(["opentl", "write", os.path.join(project, "rt.calls"), os.path.join(project, "RT.tl")])
    check(code == 0, "opentl write: %d %s" % (code, err))
    listed = os.listdir(os.path.join(project, "Track Files"))
    check(sorted(listed) == ["RT_One", "RT_Two"], "track files: %r" % listed)
    seam_calls = write("C/Proj/rt.seam", "\n".join([
        "SetSampleRate 48000",
        '$a = GetMediaGuidForFile "C:\\\\Proj\\\\Audio Files\\\\a.wav"',
        "AddAudioMedia $a",
        '$b = GetMediaGuidForFile "C:\\\\Proj\\\\Audio Files\\\\b.wav"',
        "AddAudioMedia $b",
        # The event's body widened over its ramps, which become its fades.
        "AddClip 0 0 4320 25440 $a in=1920 name=a gain=0 fadein=480@-30 fadeout=960@-30",
        "AddClip 0 0 40000 12000 $b in=0 name=b gain=-60",
        "AddClip 0 0 60000 4800 $a in=0 name=a2 gain=0",
        "AddClip 0 1 1000 6000 $b in=100 name=m gain=0 flags=1,0",
        "AddLocator 24000 0 1 Hit",
        "AddLocator 48000 0 2 Out",
        "EndOfImport",
    ]) + "\n")
    results = {}
    for kind, path in (("seam", seam_calls), ("opentl", os.path.join(project, "RT.tl"))):
        outs = []
        for track in (0, 1):
            wav = os.path.join(folder, "%s%d.wav" % (kind, track))
            code, out, err = run(["import", path, "--new", "2", "0", "--media", "C=" + drive, "--dump",
                                  "--render", str(track), wav] + (["--format", "calls"] if kind == "seam" else []))
            check(code == 0, "%s import: %d %s" % (kind, code, err))
            outs.append(wav)
        results[kind] = (out, outs)
    seam_out, opentl_out = results["seam"][0], results["opentl"][0]
    check(clips(opentl_out) == clips(seam_out) and len(clips(seam_out)) == 4,
          "clips differ:\n%s\n%s" % ("\n".join(map(str, clips(seam_out))), "\n".join(map(str, clips(opentl_out)))))
    loc = lambda out: [line for line in out.splitlines() if line.startswith("locator ")]
    check(loc(opentl_out) == loc(seam_out) and len(loc(seam_out)) == 2, "locators: %r %r" % (loc(seam_out), loc(opentl_out)))
    check(len([line for line in opentl_out.splitlines() if line.startswith("media ")]) == 2,
          "two events on one file share one media: %s" % opentl_out)
    for track in (0, 1):
        a, b = samples(results["seam"][1][track]), samples(results["opentl"][1][track])
        check(len(a) == len(b) and len(a) > 0 and max(abs(x - y) for x, y in zip(a, b)) < 1e-4,
              "render of track %d differs" % track)
    check(max(abs(x) for x in samples(results["opentl"][1][0])) > 0.3, "track 0 is not silent")

    # 3. Written after the public description: HFS+ volume, "Track Files", ".txt", unknown blocks.
    hand = os.path.join(drive, "Hand")
    os.makedirs(os.path.join(hand, "Audio Files"))
    os.makedirs(os.path.join(hand, "Track Files"))
    shutil.copy(os.path.join(project, "Audio Files", "a.wav"), os.path.join(hand, "Audio Files", "Kick.wav"))
    write("C/Hand/Hand.tl", "\n".join([
        'PJNM("Hand made")', "SMRT(1)", "FRRT(2)", "SASI(2)", 'SNTY("WAV")', "PUSQ(0)", "TKSQ(0)",
        'TPMD { TMPO(120.0) SIGN { NUMR(4) DENM(4) } }',
        "TKLS", "{",
        '  TRAK { TKNM("Drums") TKIN(0) TKOI(0) TKDS { FILE { VLTY("HFS+") VLNM("Macintosh HD") '
        'DSNM("Macintosh HD:Users:me:Hand:Track Files:Drums") } } }',
        '  TRAK { TKNM("Keys") TKIN(1) TKDS { FILE { VLTY("FAT-32") VLNM("1234ABCD") DSNM("D:\\\\Hand\\\\Keys") } } }',
        "}",
        'MKLS { MARK { MKNB(1) MKPT(44100) MKNM("Bar 2") } }',
        "#"]))
    write("C/Hand/Drums.txt", "\n".join([
        'TKNM("Drums")', "STTM(0)", "VTTB { VTRK(1) }",
        "EDLS {",
        '  EVNT { EDNM("Kick") EDPT(44100) EDLN(22050) INGN(1.0) FNGN(1.0) DSOF(0) SNTY("WAV") '
        'EVDS { FILE { VLTY("HFS+") VLNM("Macintosh HD") DSNM("Macintosh HD:Users:me:Hand:Audio Files:Kick.wav") } } }',
        '  EVNT { EDNM("Kick") EDPT(88200) EDLN(4410) '
        'EVDS { FILE { VLTY("HFS+") DSNM("Macintosh HD:Users:me:Hand:Audio Files:Kick.wav") } } }',
        "}", "#"]))
    write("C/Hand/Track Files/Keys", 'TKNM("Keys") STTM(0) EDLS { }\n#')
    code, out, err = run(["import", os.path.join(hand, "Hand.tl"), "--new", "2", "0", "--media", "C=" + drive, "--dump"])
    check(code == 0 and "told file" not in out and "told question" not in out, "hand-made import: %d %s %s" % (code, out, err))
    got = clips(out)
    check([(c["track"], c["start"], c["length"]) for c in got] == [("0", "48000", "24000"), ("0", "96000", "4800")],
          "a 44.1 kHz list lands at its times in a 48 kHz project: %r" % got)
    check(len([line for line in out.splitlines() if line.startswith("media ")]) == 1, "one media for Kick.wav")
    check('locator time=48000 kind=0 number=1 name="Bar 2"' in out, "marker: %s" % out)

    # 4. Hostile files: clear errors, small memory.
    hostile = [
        ("nohash.tl", 'PJNM("x") SMRT(4)', "parse error"),
        ("deep.tl", 'PJNM("x") XY ' + "{ ab " * 50000 + "#", "parser stack overflow"),
        ("huge.tl", 'PJNM("x") TKLS { TRAK { TKDS { FILE { DSNM("t") } } } } #', "event time out of range"),
    ]
    write("C/Hand/t", "EDLS { EVNT { EDPT(123456789012345678901) } }#")
    for name, text, error in hostile:
        path = write("C/Hand/" + name, text)
        p = subprocess.run(["/usr/bin/time", "-v", tool, "formats", "import", path, "--open", "--media", "C=" + drive],
                           capture_output=True, text=True, env=env)
        rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr)
        check(p.returncode == 1 and (error or "parse error") in p.stderr, "%s: %d %s" % (name, p.returncode, p.stderr[-400:]))
        check(rss is None or int(rss.group(1)) < 400000, "%s used %s kB" % (name, rss and rss.group(1)))

shutil.rmtree(folder, ignore_errors=True)
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
