#!/usr/bin/env python3
"""Checks QN4 edit lists through `orvix-tool formats`: the scanner's cases through
`tokens --format qn4`; lists written by `qn4 write` and read back by `import` with the
same tracks, edits and marks; waves at FILESEG offsets inside files made by sox
(16- and 24-bit big-endian mono, 16-bit little-endian stereo) whose clips play the sox
samples exactly; a stereo edit on two tracks; hostile lists refused or cut within
100 MB; a syntax error reported with its line; a list beginning "REVISION = 3" read as QN3."""
import array
import os
import re
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
folder = tempfile.mkdtemp(prefix="orvix-formats-qn4-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))


def check(cond, what):
    if not cond:
        failures.append(what)


def run(args, extra_env=None):
    p = subprocess.run([tool, "formats"] + args, capture_output=True, text=True, env=dict(env, **(extra_env or {})))
    return p.returncode, p.stdout, p.stderr


def fields(line):
    return {k: v for k, v in re.findall(r'(\w+)=("[^"]*"|\S+)', line)}


def clips(out):
    return [fields(line) for line in out.splitlines() if line.startswith("clip ")]


def write(name, data):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    return path


# 1. The scanner.
TOKENS = [
    ("-12.5", ["1 number -12.5"], None),
    ("5.", ["1 number 5"], "Unrecognised input: ."),
    ("5e3", ["1 number 5"], "Unrecognised input: e"),
    ("0x0000ABCD", ["1 number 43981"], None),
    ("0x123", ["1 number 0"], "Unrecognised input: x"),
    ('"a\\"b" "a\\\\b"', ['1 string "a"b"', '1 string "a\\b"'], None),
    ("fr23x98", ["1 K_FR2398"], None),
    ("SAMPLERATEX", ["1 K_SAMPLERATE"], "Unrecognised input: X"),
    ("{\r\n}\r\n\r\n,", ["1 '{'", "3 '}'"], "line 7: Unrecognised input: ,"),
]
for text, want, error in TOKENS:
    code, out, err = run(["tokens", "--format", "qn4", write("t.qn", text)])
    check(out.splitlines() == want, "tokens of %r: %r" % (text, out))
    check((code == 1 and error in err) if error else (code == 0 and err == ""), "error of %r: %d %r" % (text, code, err))

if shutil.which("sox") is None:
    print("sox missing: the import parts are skipped")
else:
    drive = os.path.join(folder, "C")
    lists = os.path.join(drive, "Lists")
    audio = os.path.join(lists, "QN4_Audio")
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

    # Each wave lies inside a larger file: junk before and after its samples.
    WAVES = [("m16.dat", 16, 1, "-B", 440, "WF16BM", 1000), ("m24.dat", 24, 1, "-B", 550, "WF24BM", 777),
             ("s16.dat", 16, 2, "-L", 330, "WF16LS", 64)]
    sources = []
    for name, bits, channels, endian, freq, fmt, offset in WAVES:
        samples = sox_raw(bits, channels, endian, freq)
        with open(os.path.join(audio, name), "wb") as f:
            f.write(os.urandom(offset) + samples + os.urandom(333))
        sources.append((samples, bits, endian == "-B", channels, fmt, offset, name))

    calls = ["WriteHeader 48000 1 0 \"Orvix QN4 test\""]
    for i, (samples, bits, big, channels, fmt, offset, name) in enumerate(sources):
        calls.append("AddFile Lists/QN4_Audio/%s" % name)
        frames = len(samples) // (bits // 8 * channels)
        calls.append("AddWave 48000 %d %s %d %d %d" % (frames, fmt, offset, len(samples), i))
    calls += ["BeginTrack \"Big sixteen\"", "AddEdit \"Take 1/2 (alt)\" 48000 54000 0 0 0 0",
              "AddEdit \"Second\" 96000 97000 100 -3.5 0 1 fadein 96000 96480 0 0",
              "AddEdit \"Third\" 200000 201000 0 2.5 0 0", "EndTrack",
              "BeginTrack \"Big 24\"", "AddEdit \"Deep\" 1000 7000 0 0 1 0", "EndTrack",
              "BeginTrack \"Little stereo\"", "AddEdit \"Left\" 2000 8000 0 0 2 0", "EndTrack",
              "AddMark \"Start\" 48000", "AddMark \"Quote \\\" here\" 96000"]
    write("C/calls.txt", "\n".join(calls) + "\n")
    listed = os.path.join(lists, "round.qn")
    code, out, err = run(["qn4", "write", os.path.join(drive, "calls.txt"), listed], {"TZ": "Etc/GMT-2"})
    check(code == 0 and out.split() == ["file", "0", "file", "1", "file", "2"], "qn4 write: %d %s %s" % (code, out, err))
    text = open(listed, "rb").read().decode() if os.path.exists(listed) else ""
    for line in ["timebaselen = 4147200000", "level = -4", "level = 3", 'name = "Take 1_2 _alt_"',
                 'name = "Quote \\" here"', "fileseg 0 = [ 1000 24000 ]"]:
        check(line in text, "written list lacks %r" % line)
    check(re.search(r'date = "\w{3}, \d\d \w{3} \d{4} \d\d:\d\d:\d\d \+0200"', text) is not None, "date: %s" % text[:400])

    base = ["import", listed, "--open", "--media", "C=" + drive, "--dump"]
    code, out, err = run(base)
    check(code == 0, "import: %d %s" % (code, err))
    got = sorted((int(c["track"]), int(c["start"]), int(c["length"]), c["name"]) for c in clips(out))
    check(got == [(0, 48000, 6000, '"Take 1_2 _alt_"'), (0, 96000, 1000, '"Second"'), (0, 200000, 1000, '"Third"'),
                  (1, 1000, 6000, '"Deep"'),
                  (2, 2000, 6000, '"Left"')], "round trip clips: %s" % got)
    check('track-name type=0 number=0 name="Big sixteen"' in out and 'name="Little stereo"' in out,
          "track names: %s" % out)
    check('locator time=48000 kind=0 number=0 name="Start"' in out and 'number=1 name="Quote " here"' in out,
          "marks: %s" % out)
    check("rates sample=48000/1 frame=25/1" in out, "rates: %s" % out)

    # Each clip plays its sox samples exactly.
    for track, (samples, bits, big, channels, fmt, offset, name) in enumerate(sources):
        wav = os.path.join(folder, "clip%d.wav" % track)
        code, out, err = run(base[:-1] + ["--clip-samples", "%d:0" % track, wav])
        want = decode(samples, bits, big, channels, 0)[:6000]
        have = read_float(wav) if os.path.exists(wav) else []
        check(code == 0 and have == want, "%s clip differs from sox (%d of %d samples, %s)" % (
            fmt, sum(1 for a, b in zip(have, want) if a != b), len(want), err))

    # A stereo edit of the stereo wave: left on its track, right on the next one.
    stereo = text.replace('wave = 2\r\n         layer = 0', 'wave = 2\r\n         rightwave = 2\r\n         layer = 0')
    stereo = stereo.replace('\r\n   mark 0 = {', '\r\n   track 4 = {\r\n   }\r\n   mark 0 = {')
    stereo_list = os.path.join(lists, "stereo.qn")
    with open(stereo_list, "w", newline="") as f:
        f.write(stereo)
    for track, channel in ((2, 0), (3, 1)):
        wav = os.path.join(folder, "stereo%d.wav" % track)
        code, out, err = run(["import", stereo_list, "--open", "--media", "C=" + drive, "--clip-samples",
                              "%d:0" % track, wav])
        samples = sources[2][0]
        want = decode(samples, 16, False, 2, channel)[:6000]
        have = read_float(wav) if os.path.exists(wav) else []
        check(code == 0 and have == want, "stereo channel %d on track %d differs (%s)" % (channel, track, err))

    # Missing audio: offline clips, told once.
    os.rename(audio, audio + ".gone")
    code, out, err = run(base + ["--answer", "cancel", "--answer", "yes"])
    check(code == 0 and len(clips(out)) == 5, "offline import: %d %s %s" % (code, out, err))
    check(out.count("unfound clips offline") == 1, "the offline question is asked once: %s" % out)
    os.rename(audio + ".gone", audio)

# 3. Hostile lists: refused or cut within 100 MB; a syntax error names its line.
segments = "".join("fileseg %d = [ %d 10 ]\n" % (i, i * 10) for i in range(300))
hostile = write("hostile.qn", "{ file 1000000000 = { filename = \"a\" } wave 1000000000 = { file = 0 }\n"
                              "wave 0 = { file = 0 " + segments + "}\n"
                              "track 1 = { name = \"" + "n" * 5000 + "\" edit 0 = { stop = 10 wave = 1000000000 } } }")
broken = write("broken.qn", "{\n track 1 = {\n edit 0 = { stop = 10 }\n\n\n\n wave = 3\n}\n")
# Under the address sanitizer the process's size is the sanitizer's (its shadow memory and
# quarantine): there any single allocation above 100 MB ends the run instead.
sanitized = "ASAN_OPTIONS" in os.environ
hostile_env = dict(env)
if sanitized:
    hostile_env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"] + ":max_allocation_size_mb=100:allocator_may_return_null=0"
for path, status in ((hostile, 0), (broken, 1)):
    p = subprocess.run(["/usr/bin/time", "-v", tool, "formats", "import", path, "--open", "--calls"],
                       capture_output=True, text=True, env=hostile_env)
    rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr)
    check(p.returncode == status, "%s: exit %d %s" % (path, p.returncode, p.stderr[-400:]))
    check(rss is not None and (sanitized or int(rss.group(1)) < 100 * 1024),
          "%s took %s kB" % (path, rss and rss.group(1)))
    if path == hostile:
        check('call AddTrack 0 "%s" 0 ' % ("n" * 255) in p.stdout, "cut name: %s" % p.stdout[-300:])
    else:
        check("broken.qn:7: parse error, expecting `K_EDIT' or `K_CLIP' or `K_WAVESEG' or `'}''" in p.stderr,
              "syntax error: %s" % p.stderr)
code, out, err = run(["import", write("old.qn", "REVISION = 3\n{ }\n"), "--open"])
check(code == 1 and "old.qn:2: parse error, expecting `K_PROJECT'" in err, "QN3 list: %d %s" % (code, err))

shutil.rmtree(folder, ignore_errors=True)
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
