#!/usr/bin/env python3
"""Checks QN3 edit lists through `orvix-tool formats`: the scanner's cases through
`tokens --format qn3`; a list whose first twelve bytes are "REVISION = 3" imported as
QN3 (other spellings go to the QN4 reader and fail); waves in raw files made by sox
(16-bit big-endian stereo and 24-bit little-endian mono) behind a header, whose clips
play the sox samples exactly per their format texts; EQ blocks reaching the clips
(band 5 ignored, none without EQLEVEL); hostile lists refused within 100 MB."""
import array
import os
import re
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
folder = tempfile.mkdtemp(prefix="orvix-formats-qn3-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))


def check(cond, what):
    if not cond:
        failures.append(what)


def run(args, extra_env=None):
    p = subprocess.run([tool, "formats"] + args, capture_output=True, text=True, env=dict(env, **(extra_env or {})))
    return p.returncode, p.stdout, p.stderr


def write(name, data):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    return path


# 1. The scanner.
TOKENS = [
    ("SRATE = 48000", ["1 K_SAMPLERATE", "1 '='", "1 number 48000"], None),
    ("1234567A 12345678", ["1 number 305419898", "1 number 12345678"], None),
    ('%a "quoted" word%', ['1 string "a "quoted" word"'], None),
    ("12:30:45", ["1 K_TIME_VALUE"], "line 1: Unrecognised input: :"),
    ("*two\nlines* B7", ['2 string "twolines"', '2 string "B7"'], None),
]
for text, want, error in TOKENS:
    code, out, err = run(["tokens", "--format", "qn3", write("t.qn", text)])
    check(out.splitlines() == want, "tokens of %r: %r" % (text, out))
    check((code == 1 and error in err) if error else (code == 0 and err == ""), "error of %r: %d %r" % (text, code, err))

# 2. The first twelve bytes choose the reader.
for head, qn3 in (("REVISION = 3", True), ("revision = 3", False), ("REVISION =  3", False)):
    code, out, err = run(["import", write("head.qn", head + '\nPROJECT "p" { SRATE = 48000 }\n'), "--open", "--calls"])
    if qn3:
        check(code == 0 and "call SetSourceFormat QN3" in out, "%r: %d %s %s" % (head, code, out, err))
    else:
        check(code == 1 and "parse error" in err and "QN3" not in out, "%r: %d %s %s" % (head, code, out, err))

if shutil.which("sox") is None:
    print("sox missing: the import parts are skipped")
else:
    drive = os.path.join(folder, "C")
    lists = os.path.join(drive, "Lists")
    audio = os.path.join(lists, "QN3_audio")
    os.makedirs(audio)
    p = subprocess.run([tool, "media", "format", "--map", "C=" + drive, "C:"], capture_output=True, text=True, env=env)
    check(p.returncode == 0, "format: %s" % p.stderr)

    def sox_raw(bits, channels, endian, freq):
        raw = os.path.join(folder, "s.raw")
        subprocess.run(["sox", "-q", "-n", "-r", "48000", "-e", "signed", "-b", str(bits), "-c", str(channels), endian,
                        raw, "synth", "0.25", "sine", str(freq), "sine", str(freq * 3), "vol", "0.7"], check=True)
        with open(raw, "rb") as f:
            return f.read()

    def decode(data, bits, big, channels, channel):
        step = bits // 8 * channels
        out = []
        for i in range(channel * bits // 8, len(data) - step + 1 + channel * bits // 8, step):
            v = int.from_bytes(data[i:i + bits // 8], "big" if big else "little", signed=True)
            out.append(v / float(1 << (bits - 1)))
        return out

    def read_float(path):
        with open(path, "rb") as f:
            raw = f.read()
        i = raw.find(b"data")
        n = int.from_bytes(raw[i + 4:i + 8], "little")
        a = array.array("f")
        a.frombytes(raw[i + 8:i + 8 + n])
        return list(a)

    # Each raw file has a header of its own before its samples; the format text gives
    # the layout and the header's length.
    WAVES = [("s16.raw", 16, 2, "-B", 330, "B.216....44", 44), ("m24.raw", 24, 1, "-L", 550, "L.124....12", 12)]
    sources = []
    body = []
    for i, (name, bits, channels, endian, freq, fmt, offset) in enumerate(WAVES):
        samples = sox_raw(bits, channels, endian, freq)
        with open(os.path.join(audio, name), "wb") as f:
            f.write(os.urandom(offset) + samples)
        frames = len(samples) // (bits // 8 * channels)
        sources.append((samples, bits, endian == "-B", channels))
        body.append('FILE %d { NAME = "%s" TYPE = WAV }\nWAVE %d { FILE = %d SAMPLERATE = 48000 SIZEB = %d '
                    'OFFSET = 0 FORMAT = "%s" }\n' % (i, name, i, i, frames, fmt))
    eq = ("  EQ { EQLEVEL = -2 BAND 1 { FREQ = 8000 GAIN = 4.5 Q = 0.7 TYPE = HIGHSHELF }\n"
          "       BAND 4 { FREQ = 80 GAIN = -3 Q = 1 TYPE = LOWSHELF } BAND 5 { FREQ = 1 GAIN = 9 } }")

    def qn3_list(name, first_eq):
        return write("C/Lists/" + name, "REVISION = 3\nPROJECT 'Old show' {\nSRATE = 48000 FRAMERATE = 30\n" +
                     "".join(body) +
                     "CHANNEL 1 { NAME = 'Stereo' STREAM A { WSEG 0 { NAME = 'Left' START = 1000 STOP = 7000 "
                     "SYNC = 0 WAVE = 0\n" + first_eq + " } } }\n"
                     "CHANNEL 2 { NAME = 'Deep' STREAM B { WSEG 0 { START = 2000 STOP = 8000 SYNC = 0 WAVE = 1\n"
                     "  EQ { BAND 2 { FREQ = 100 GAIN = 12 } } } } }\n"
                     "MARK 0 { NAME = 'Start' TIME = 48000 }\n}\n")

    listed = qn3_list("old.qn", eq)
    base = ["import", listed, "--open", "--media", "C=" + drive]
    code, out, err = run(base + ["--calls", "--dump"])
    check(code == 0, "import: %d %s" % (code, err))
    check("call SetSourceFormat QN3" in out and "rates sample=48000/1 frame=25/1" in out, "rates: %s" % out)
    adds = [line for line in out.splitlines() if line.startswith("call AddClip")]
    check(len(adds) == 2, "clips: %s" % adds)
    if len(adds) == 2:
        check(" eq=-20,3/8000/45/700,0/3500/0/1000,0/500/0/1000,2/80/-30/1000 " in adds[0] + " ", "eq: %s" % adds[0])
        check(" eq=" not in adds[1], "no EQLEVEL, no EQ: %s" % adds[1])
    check('locator time=48000 kind=0 number=0 name="Start"' in out, "mark: %s" % out)

    # Each clip plays its sox samples exactly (without the first clip's EQ, which
    # changes them).
    plain = ["import", qn3_list("plain.qn", ""), "--open", "--media", "C=" + drive]
    for track, (samples, bits, big, channels) in enumerate(sources):
        wav = os.path.join(folder, "clip%d.wav" % track)
        code, out, err = run(plain + ["--clip-samples", "%d:0" % track, wav])
        want = decode(samples, bits, big, channels, 0)[:6000]
        have = read_float(wav) if os.path.exists(wav) else []
        check(code == 0 and have == want, "track %d clip differs from sox (%d of %d samples, %s)" % (
            track, sum(1 for a, b in zip(have, want) if a != b), len(want), err))
        if track == 0:
            # With its EQ the clip plays other samples, at the EQ's level.
            code, out, err = run(base + ["--clip-samples", "0:0", wav])
            have = read_float(wav) if os.path.exists(wav) else []
            check(code == 0 and len(have) == len(want) and have != want, "the EQ changes nothing: %s" % err)

# 3. Hostile lists: refused or cut within 100 MB.
hostile = write("hostile.qn", "REVISION = 3\nPROJECT \"p\" {\nFILE 1000000000 { NAME = \"a\" }\n"
                              "WAVE 1000000000 { FILE = 0 FORMAT = 'B.216....44' SEGMENTSB { " +
                              " ".join("%d, 10" % (i * 10) for i in range(300)) + " } }\n"
                              "CHANNEL 1 { NAME = '" + "n" * 5000 + "' STREAM A { WSEG 0 { STOP = 10 "
                              "WAVE = 1000000000 } } }\n}\n")
truncated = write("truncated.qn", "REVISION = 3\nPROJECT \"p\" {\nCHANNEL 1 { STREAM A { WSEG 0 { STOP")
sanitized = "ASAN_OPTIONS" in os.environ
hostile_env = dict(env)
if sanitized:
    hostile_env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"] + ":max_allocation_size_mb=100:allocator_may_return_null=0"
for path, status in ((hostile, 0), (truncated, 1)):
    p = subprocess.run(["/usr/bin/time", "-v", tool, "formats", "import", path, "--open", "--calls"],
                       capture_output=True, text=True, env=hostile_env)
    rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr)
    check(p.returncode == status, "%s: exit %d %s" % (path, p.returncode, p.stderr[-400:]))
    check(rss is not None and (sanitized or int(rss.group(1)) < 100 * 1024),
          "%s took %s kB" % (path, rss and rss.group(1)))
    if path == truncated:
        check("truncated.qn:3: parse error, expecting `'='" in p.stderr, "truncated: %s" % p.stderr)

shutil.rmtree(folder, ignore_errors=True)
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
