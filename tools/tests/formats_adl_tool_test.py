#!/usr/bin/env python3
"""Checks the AES31 decision-list reader through `orvix-tool formats`: `adl timecode`
against a Python evaluation of the timecode rules for every separator; a hand-written
list after the AES31-3 text imported with its clips, fades, gains, names and locators,
rendering the same with and without --fades-on-clips; the lists written by npm
@bbc/aes31-adl-composer (committed under formats/adl/tests/data/composer) imported with
sox-made stereo files under the folder mapped as C:, and offline without them; lists
outside the grammar refused with "parse error" and their line; `tokens` listing."""
import array
import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from fractions import Fraction

tool = sys.argv[1]
quick = "--quick" in sys.argv[2:]  # under the sanitizers: fewer timecodes, one composer list
here = os.path.dirname(os.path.abspath(__file__))
data = os.path.join(here, "..", "..", "formats", "adl", "tests", "data")
failures = []
folder = tempfile.mkdtemp(prefix="orvix-formats-adl-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))
base = os.path.join(folder, "base")


def check(cond, what):
    if not cond:
        failures.append(what)


def run(args):
    p = subprocess.run([tool, "formats"] + args, capture_output=True, text=True, env=env)
    return p.returncode, p.stdout, p.stderr


def fields(line):
    return {k: v for k, v in re.findall(r'(\w+)=("[^"]*"|\S+)', line)}


def clips(out):
    return [fields(line) for line in out.splitlines() if line.startswith("clip ")]


# 1. Timecodes: the rules evaluated here, separator by separator.
FRAME = {"=": (24, 1), "-": (24, Fraction(1001, 1000)), "#": (24, 1), ".": (25, 1), "/": (25, Fraction(1001, 1000)),
         "!": (25, 1), "|": (30, 1), ":": (30, Fraction(1001, 1000)), "?": (30, 1)}
RATE = {"*": Fraction(96000), "&": Fraction(96000000, 1001), "#": Fraction(96096000, 1000), "@": Fraction(88200),
        "?": Fraction(88200000, 1001), "$": Fraction(88288200, 1000), "/": Fraction(48000),
        "-": Fraction(48000000, 1001), "+": Fraction(48048000, 1000), "|": Fraction(44100),
        "~": Fraction(44100000, 1001), "^": Fraction(44144100, 1000), "=": Fraction(32000),
        "'": Fraction(32000000, 1001), '"': Fraction(32032000, 1000), "<": Fraction(1152000, 25),
        ">": Fraction(1200000, 24), "[": Fraction(1058400, 25), "]": Fraction(1102500, 24),
        "(": Fraction(768000, 25), ")": Fraction(800000, 24), "`": Fraction(2116800, 25),
        "{": Fraction(2304000, 25), "}": Fraction(2400000, 24), "!": Fraction(2205000, 24)}


def expected(text, rate=None):
    fps, factor = FRAME[text[2]]
    h, m, s, f = int(text[0:2]), int(text[3:5]), int(text[6:8]), int(text[9:11])
    sep = text[8]
    samples = int(text[12:16]) if len(text) == 16 else 0
    r = rate if rate is not None else (RATE[text[11]] if len(text) == 16 else Fraction(48000))
    count = fps * (h * 3600 + m * 60 + s) + f
    if sep in ",;":
        minutes = h * 60 + m
        count -= 2 * minutes - 2 * (minutes // 10)
    pos = Fraction(count) * r / fps + samples
    if sep in ":;":
        pos += r / fps / 2
    pos *= factor
    pulled = {30: 29.97, 24: 24 / 1.001} if factor != 1 else {}
    return int((pos + Fraction(1, 2)) // 1), r, pulled.get(fps, fps), sep in ",;"


cases = ["01%s23%s45%s17/0321" % (fr, fr, fs) for fr in FRAME for fs in ".,:;"]
cases += ["10.59.59.23%s9999" % sr for sr in RATE] + ["00:09:59;29|0000", "00.00.01.00"]
if quick:
    cases = cases[::7]
with ThreadPoolExecutor(max_workers=3) as pool:
    results = list(pool.map(lambda t: run(["adl", "timecode", t]), cases))
for text, (code, out, err) in zip(cases, results):
    want, r, fps, drop = expected(text)
    got = dict(line.split(" ", 1) for line in out.splitlines())
    check(code == 0 and got.get("samples") == str(want), "timecode %s: %s want %d %s" % (text, out, want, err))
    check(got.get("rate") == "%d/%d" % (r.numerator, r.denominator) or
          Fraction(*map(int, got.get("rate", "0/1").split("/"))) == r, "rate of %s: %s" % (text, out))
    check(got.get("frame-rate") == "%.2f" % fps and got.get("drop") == str(int(drop)), "fps of %s: %s" % (text, out))
code, out, err = run(["adl", "timecode", "00:00:01:00/0000", "--rate", "44100/1"])
check(code == 0 and "samples %d" % expected("00:00:01:00/0000", Fraction(44100))[0] in out, "--rate: %s" % out)
for bad in ["00x00x01.00/0000", "00.00.01.00%0000", "00.00.01x00/0000", "00.00.01"]:
    code, out, err = run(["adl", "timecode", bad])
    check(code == 1 and "timecode" in err, "bad timecode %s accepted: %s %s" % (bad, out, err))

if shutil.which("sox") is None:
    print("sox missing: the import parts are skipped")
else:
    drive = os.path.join(folder, "C")
    os.makedirs(os.path.join(drive, "Audio Files"))
    p = subprocess.run([tool, "media", "format", "--map", "C=" + drive, "C:"], capture_output=True, text=True, env=env)
    check(p.returncode == 0, "format: %s" % p.stderr)

    def sox(name, channels, seconds, freq):
        subprocess.run(["sox", "-q", "-n", "-r", "48000", "-b", "16", "-c", str(channels),
                        os.path.join(drive, "Audio Files", name), "synth", str(seconds), "sine", str(freq), "vol", "0.5"],
                       check=True)

    # 2. The hand-written list: sources by index (3, 1 tape, 2, 4, 5 embedded), fades,
    # gains, names, a cue list, unknown keywords.
    sox("take1.wav", 2, 4, 300)
    sox("take2.wav", 2, 4, 500)
    sox("effect.wav", 1, 4, 700)
    sample = os.path.join(data, "aes31-sample.adl")
    common = ["--new", "3", "0", "--media", "C=" + drive, "--base", base]
    code, out, err = run(["import", sample, "--calls", "--dump"] + common)
    check(code == 0, "sample: exit %d %s" % (code, err))
    c = clips(out)
    names = sorted(x.get("name", "") for x in c)
    check(names.count('"Take one"') == 2 and names.count('"Take two"') == 2 and names.count('"Effect"') == 1,
          "sample clip names: %s" % names)
    two = [x for x in c if x.get("name") == '"Take two"']
    check(all(x.get("gain") == "-60" for x in two), "gain -6.02 dB as -60 tenths: %s" % two)
    # Every track of a cut fades: two for each fade of the stereo takes, and the effect's two.
    check(len(re.findall(r"^call AddDissolve ", out, re.M)) == 8, "dissolves sent: %s" % out)
    for track in (0, 1):
        check(re.search(r"^call AddDissolve 0 %d \d+ \d+ 1000 " % track, out, re.M) is not None,
              "crossfade on track %d: %s" % (track, out))
    check("locator time=48000 kind=0 number=0 name=\"Scene 1\"" in out and "name=\"Scene 2\"" in out,
          "cues: %s" % out)
    check(re.search(r'^call AddClip 0 2 144000 19200 \S+ channel=0', out, re.M) is not None,
          "tape entry offline on track 3: %s" % out)

    # With and without fades on clips the list plays the same.
    renders = []
    for extra in ([], ["--fades-on-clips"]):
        for track in range(1 if quick else 3):
            path = os.path.join(folder, "r%d%s.wav" % (track, "f" if extra else ""))
            code, out, err = run(["import", sample, "--render", str(track), path] + common + extra)
            check(code == 0, "render %s %d: %s" % (extra, track, err))
            renders.append(path)

    def read_float(path):
        raw = open(path, "rb").read()
        i = raw.find(b"data")
        n = int.from_bytes(raw[i + 4:i + 8], "little")
        a = array.array("f")
        a.frombytes(raw[i + 8:i + 8 + n])
        return list(a)

    tracks = len(renders) // 2
    for track in range(tracks):
        if not (os.path.exists(renders[track]) and os.path.exists(renders[track + tracks])):
            continue
        a, b = read_float(renders[track]), read_float(renders[track + tracks])
        check(len(a) > 3 * 48000, "track %d renders only %d samples" % (track, len(a)))
        check(len(a) == len(b), "render lengths of track %d: %d %d" % (track, len(a), len(b)))
        worst = max((abs(x - y) for x, y in zip(a, b)), default=0.0)
        check(worst < 1e-4, "track %d renders differ by %g with and without fades on clips" % (track, worst))
        # No silent gap inside the first event's span.
        if track == 0:
            quiet = 0
            for i in range(int(0.02 * 48000), min(len(a), int(3.9 * 48000)) - 480, 480):
                if max(abs(v) for v in a[i:i + 480]) < 1e-3:
                    quiet += 1
            check(quiet == 0, "track 0 has %d silent 10 ms blocks" % quiet)

    # 3. The composer's lists: four events each, stereo clips on the first two tracks.
    for name in ("composer-48k.adl",) if quick else ("composer-48k.adl", "composer-44k.adl"):
        composer = os.path.join(data, "composer", name)
        for f, hz in (("one.wav", 200), ("two.wav", 400), ("three.wav", 600)):
            sox(f, 2, 4, hz)
        code, out, err = run(["import", composer, "--dump"] + common)
        c = clips(out)
        check(code == 0 and len(c) == 8, "%s: %d clips %s %s" % (name, len(c), out, err))
        # (SEQ_DEST_START) 00:00:00:00/0000: 30 fps pulled down, second field, 48 kHz.
        starts = sorted({int(x["start"]) for x in c})
        want = sorted({expected(t)[0] for t in ("00:00:00:00/0000", "00:00:01:00/0000", "00:00:02:00/0000",
                                                "00:00:03:00/0000")})
        check(starts == want, "%s starts %s want %s" % (name, starts, want))
        check(sorted({x["track"] for x in c}) == ["0", "1"], "%s tracks: %s" % (name, c))
        check("online=0" not in out, "%s: media offline: %s" % (name, out))
        # Without the files the clips are offline, after the question answered yes.
        shutil.rmtree(os.path.join(drive, "Audio Files"))
        os.makedirs(os.path.join(drive, "Audio Files"))
        code, out, err = run(["import", composer, "--answer", "cancel", "--answer", "yes", "--dump"] + common)
        c = clips(out)
        check(code == 0 and len(c) == 8, "%s offline: %d clips %s %s" % (name, len(c), out, err))
        check(out.count("unfound clips offline") == 1, "%s: the offline question once: %s" % (name, out))
        # A letter in the identifier is outside the grammar.
        text = open(composer).read()
        broken = os.path.join(folder, "broken.adl")
        open(broken, "w").write(text.replace("(ADL_ID)\t1234", "(ADL_ID)\t12a4"))
        line = text[:text.index("(ADL_ID)")].count("\n") + 1
        code, out, err = run(["import", broken] + common)
        check(code == 1 and ":%d: parse error" % line in err, "%s with a letter: %s" % (name, err))
        open(broken, "w").write(text.replace("(Rem) NAME", "(Rem) NAME NAME", 1))
        line = text[:text.index("(Rem) NAME")].count("\n") + 1
        code, out, err = run(["import", broken] + common)
        check(code == 1 and ":%d: parse error" % line in err, "%s with a line outside the grammar: %s" % (name, err))

    # 4. Tokens with their lines.
    code, out, err = run(["tokens", "--format", "adl", sample])
    lines = out.splitlines()
    check(code == 0 and lines[0] == '1 BEGIN_ADL ""' and lines[-1].endswith('END_ADL ""'), "tokens: %s" % out[:300])
    check(not any("ENTRY" in l for l in lines if l.startswith("2 ") or l.startswith("3 ")),
          "the comment's keywords are not tokens: %s" % out[:300])

shutil.rmtree(folder, ignore_errors=True)
for f in failures:
    print("FAIL:", f)
if failures:
    sys.exit(1)
print("formats adl tool test passed")
