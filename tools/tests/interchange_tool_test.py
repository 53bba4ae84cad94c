#!/usr/bin/env python3
"""Checks `orvix-tool interchange export` on projects made by `orvix-tool edit` over
sox-made files on a media device:
- AES31: three clips over one channel of a stereo file give one broadcast WAV that holds
  what sox reads of that channel, with a bext time reference of 0 (sndfile-info), and
  three list entries of source 1;
- OpenTL: the two channels of a stereo file become two mono WAV files (soxi, sox), and
  the list reads back through the program's own reader with the clips where they were;
- QN4 with a small AIFF room: the sounds are packed by room, width and rate, every
  segment cut out with dd at its record's offset and length is what sox reads of its
  source, every AIFF reads at its sounds' rate in soxi, and the wave records name the
  widths;
- a clip past 2^32 samples of a 96 kHz project is refused for OpenTL and nothing is
  written;
- with --consolidate the project is as it was after the export (--dump beside
  `orvix-tool edit --dump`), also when the audio cannot be written, which fails the
  export and leaves no list;
- options it cannot use are usage errors."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
missing = [t for t in ("sox", "soxi", "sndfile-info", "dd") if shutil.which(t) is None]
if missing:
    print("skipped: missing " + ", ".join(missing))
    sys.exit(0)
failures = []
checks = 0


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


folder = tempfile.mkdtemp(prefix="orvix-interchange-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))
drive = os.path.join(folder, "drive")
base = os.path.join(folder, "base")
out = os.path.join(folder, "out")
os.makedirs(os.path.join(drive, "Audio"))
os.makedirs(out)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, env=env, **kw)


def source(name, rate, channels, seconds, encoding, *tones):
    path = os.path.join(drive, "Audio", name)
    synth = ["synth", str(seconds)] + [w for t in tones for w in ("sine", str(t))]
    subprocess.run(["sox", "-D", "-n", "-r", str(rate), "-c", str(channels)] + encoding + [path] + synth +
                   ["gain", "-3"], check=True)
    return path


PCM16 = ["-b", "16", "-e", "signed"]
stereo = source("stereo.wav", 48000, 2, 2, PCM16, 440, 1000)
qn_sources = [  # (file, sox options of its packed bytes, width, rate)
    (source("a.wav", 48000, 1, 6, PCM16, 220), ["-e", "signed", "-B"], 2, 48000),  # 576,000 bytes
    (source("b.wav", 48000, 1, 6, PCM16, 330), ["-e", "signed", "-B"], 2, 48000),  # not in the room left
    (source("s.wav", 48000, 1, 0.5, PCM16, 550), ["-e", "signed", "-B"], 2, 48000),  # fits after b
    (source("f.wav", 48000, 1, 1, ["-b", "32", "-e", "floating-point"], 660), ["-e", "signed", "-b", "24", "-B"], 3,
     48000),  # packed at 3 bytes: a file of its own
    (source("c.wav", 44100, 1, 1, PCM16, 770), ["-e", "signed", "-B"], 2, 44100),  # another rate: a new file
]
late = source("late.wav", 96000, 1, 0.5, ["-b", "24", "-e", "signed"], 880)
p = run([tool, "media", "format", "--map", "M=" + drive, "M:"])
check(p.returncode == 0, "format: %s" % p.stderr)


def program_path(path):
    return "M:\\Audio\\" + os.path.basename(path)


def make(name, tracks, calls):
    project = os.path.join(folder, name + ".quillon")
    args = [tool, "edit", "--project", project, "--base", base, "--new", str(tracks), "0", "--media", "M=" + drive]
    for c in calls:
        args += ["--call", c]
    p = run(args + ["--save", project])
    check(p.returncode == 0 and "-> false" not in p.stdout, "edit %s: %s %s" % (name, p.stdout, p.stderr))
    return project


def export(project, name, *extra):
    return run([tool, "interchange", "export", project, os.path.join(out, name), "--media", "M=" + drive, "--base",
                base] + list(extra))


def sox_raw(path, options, effects=()):
    raw = os.path.join(folder, "sox.raw")
    subprocess.run(["sox", "-D", path, "-t", "raw"] + options + [raw] + list(effects), check=True)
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


def text(path):
    with open(path, "r", errors="replace") as f:
        return f.read()


def files_of(stdout):
    return re.findall(r"^file \d+ (.*)$", stdout, re.M)


def near(clips, expected):
    """The clips read back lie where `expected` (track, start, length) put them: a clip's
    automatic fades come back as fades beside it, so its body may start and end up to
    200 samples inside."""
    if len(clips) != len(expected):
        return False
    for (track, start, length), (t, s, n) in zip(sorted(clips), sorted(expected)):
        if track != t or not s <= start <= s + 200 or not s + n - 200 <= start + length <= s + n:
            return False
    return True


def read_back(path, tracks):
    p = run([tool, "formats", "import", path, "--new", str(tracks), "0", "--calls", "--base", base])
    clips = [tuple(int(v) for v in m) for m in re.findall(r"^call AddClip \d+ (\d+) (\d+) (\d+) ", p.stdout, re.M)]
    return p.returncode, clips, p.stdout + p.stderr


# AES31: three clips over the first channel (the second track goes).
aes = make("Aes", 2, ["Import 0 1000 " + program_path(stereo), "SplitRange 20000 40000", "DeleteTrack 1"])
p = export(aes, "aes.adl")
check(p.returncode == 0, "aes: %s %s" % (p.stdout, p.stderr))
files = [f.replace("\\", "/") for f in files_of(p.stdout)]
check(len(files) == 1 and files[0].endswith(out + "/Aes Audio/aes_0.wav"), "aes files: %r" % files)
bwf = os.path.join(out, "Aes Audio", "aes_0.wav")
check(os.path.isfile(bwf) and wav_data(bwf) == sox_raw(stereo, [], ["remix", "1"]), "aes: the audio differs from sox's")
info = run(["sndfile-info", bwf]).stdout
broadcast = run(["sndfile-info", "--broadcast", bwf]).stdout
check(re.search(r"^bext\s*:", info, re.M) is not None, "aes: no bext in sndfile-info: %s" % info)
check(re.search(r"^Time ref\s*:\s*0\s*$", broadcast, re.M) is not None, "aes: time reference: %s" % broadcast)
adl = text(os.path.join(out, "aes.adl"))
entries = re.findall(r"\(Entry\).*", adl)
check(len(entries) == 3 and len(re.findall(r"\(Cut\)\s+I\s+0001\s", adl)) == 3 and adl.count("(Index)") == 1,
      "aes: entries %r\n%s" % (entries, adl))
code, clips, said = read_back(os.path.join(out, "aes.adl"), 1)
check(code == 0 and near(clips, [(0, 1000, 19000), (0, 20000, 20000), (0, 40000, 57000)]),
      "aes read back: %r %s" % (clips, said))

# OpenTL: the two channels of the stereo file on two tracks.
two = make("Two", 2, ["Import 0 1000 " + program_path(stereo)])
p = export(two, "two.tl")
check(p.returncode == 0 and len(files_of(p.stdout)) == 2, "opentl: %s %s" % (p.stdout, p.stderr))
for n, remix in ((0, "1"), (1, "2")):
    wav = os.path.join(out, "Audio Files", "two_%d.wav" % n)
    check(os.path.isfile(wav) and wav_data(wav) == sox_raw(stereo, [], ["remix", remix]),
          "opentl: file %d is not channel %s" % (n, remix))
    soxi = {k: run(["soxi", "-" + k, wav]).stdout.strip() for k in ("r", "c", "b", "s")}
    check(soxi == {"r": "48000", "c": "1", "b": "16", "s": "96000"}, "opentl: soxi %d %r" % (n, soxi))
code, clips, said = read_back(os.path.join(out, "two.tl"), 2)
check(code == 0 and near(clips, [(0, 1000, 96000), (1, 1000, 96000)]), "opentl read back: %r %s" % (clips, said))

# QN4: five sounds on five tracks, packed into a room of 1,000,000 bytes.
packed = make("Packed", len(qn_sources), ["Import %d 0 %s" % (i, program_path(s[0])) for i, s in enumerate(qn_sources)])
p = export(packed, "packed.qn", "--aiff-room", "1000000")
check(p.returncode == 0, "qn: %s %s" % (p.stdout, p.stderr))
waves = [tuple(int(v) for v in w) for w in
         re.findall(r"^wave \d+ file=(\d+) offset=(\d+) bytes=(\d+) width=(\d+) rate=(\d+)$", p.stdout, re.M)]
check([(w[0], w[1]) for w in waves] == [(0, 54), (1, 54), (1, 54 + 576000), (2, 54), (3, 54)],
      "qn: files and offsets %r" % waves)
for (path, options, width, rate), w in zip(qn_sources, waves):
    aif = os.path.join(out, "QN4_Audio", "packed_%d.aif" % w[0])
    piece = subprocess.run(["dd", "if=" + aif, "iflag=skip_bytes,count_bytes", "skip=%d" % w[1], "count=%d" % w[2],
                            "status=none"], capture_output=True).stdout
    expected = sox_raw(path, options)
    name = os.path.basename(path)
    check((w[3], w[4]) == (width, rate), "qn %s: width and rate %r" % (name, w))
    check(len(piece) == len(expected) == w[2], "qn %s: %d bytes, sox %d, record %d" % (name, len(piece),
                                                                                        len(expected), w[2]))
    if width == 2:
        check(piece == expected, "qn %s: the packed bytes differ from sox's" % name)
    else:
        # Floats become 24-bit samples within one step of sox's rounding.
        values = lambda b: [int.from_bytes(b[k:k + 3], "big", signed=True) for k in range(0, len(b) - 2, 3)]
        worst = max((abs(x - y) for x, y in zip(values(piece), values(expected))), default=99)
        check(worst <= 1, "qn %s: 24-bit samples differ from sox's by %d" % (name, worst))
    check(run(["soxi", "-r", aif]).stdout.strip() == str(rate), "qn %s: soxi rate of %s" % (name, aif))
qn = text(os.path.join(out, "packed.qn"))
check(qn.count("WF16BM") == 4 and qn.count("WF24BM") == 1, "qn: wave formats\n%s" % qn)
check(len(re.findall(r"^\s*file \d+ = \{", qn, re.M)) == 4, "qn: each AIFF file is listed once")
code, clips, said = read_back(os.path.join(out, "packed.qn"), len(qn_sources))
lengths = [48000 * 6, 48000 * 6, 24000, 48000, 48000]
check(code == 0 and near(clips, [(i, 0, n) for i, n in enumerate(lengths)]), "qn read back: %r %s" % (clips, said))

# A clip at 13:00:00:00 of a 96 kHz project lies past 2^32 samples: refused for OpenTL.
high = make("High", 1, ["SetProjectSampleRate 96000", "Import 0 %d %s" % (13 * 3600 * 96000, program_path(late))])
p = export(high, "high.tl")
check(p.returncode == 1 and "lies beyond the times an OpenTL list can hold" in p.stderr,
      "opentl at 13 hours: %s %s" % (p.stdout, p.stderr))
check(not os.path.exists(os.path.join(out, "high.tl")) and not os.path.exists(os.path.join(out, "Audio Files",
                                                                                           "high_0.wav")),
      "opentl at 13 hours: something was written")


# Consolidation for the export is undone: the project is as it was, also when the audio
# cannot be written. (The undo history keeps the consolidation as a step to redo, and
# the project counts as changed.)
def comparable(dump):
    return [re.sub(r" modified=\d", "", line) for line in dump.splitlines()
            if not line.startswith(("file ", "sound ", "undo "))]


before = run([tool, "edit", "--project", aes, "--base", base, "--media", "M=" + drive, "--dump"]).stdout
check("clip track=0" in before, "edit --dump: %s" % before)
p = export(aes, "cons.adl", "--consolidate", "--head", "0.1", "--tail", "0.1", "--dump")
check(p.returncode == 0 and comparable(p.stdout) == comparable(before),
      "consolidated export changed the project:\n%s\n---\n%s\n%s" % (before, p.stdout, p.stderr))
os.makedirs(os.path.join(out, "Aes Audio", "taken_0.wav"))  # a folder where the audio goes
blocked = [("taken.adl", None)]
if os.geteuid() != 0:  # the superuser writes into a read-only folder
    locked = os.path.join(out, "locked")
    os.makedirs(os.path.join(locked, "Aes Audio"))
    os.chmod(os.path.join(locked, "Aes Audio"), 0o555)
    blocked.append((os.path.join("locked", "locked.adl"), locked))
for name, _ in blocked:
    p = export(aes, name, "--consolidate", "--dump")
    check(p.returncode == 1 and "Error writing audio files." in p.stderr, "%s: %s %s" % (name, p.stdout, p.stderr))
    check(comparable(p.stdout) == comparable(before), "%s: the failed export changed the project:\n%s" % (name,
                                                                                                        p.stdout))
    check(not os.path.exists(os.path.join(out, name)), "%s: a list was left" % name)
for _, locked in blocked:
    if locked:
        os.chmod(os.path.join(locked, "Aes Audio"), 0o755)

# Usage errors.
for extra in (["--aiff-room", "0"], ["--aiff-room", "12x"], ["--aiff-room", "3000000000"], ["--head", "soon"]):
    check(export(two, "usage.qn", *extra).returncode == 2, "%r is not a usage error" % extra)
check(export(two, "two.wav").returncode == 2, "an unknown extension is a usage error")
check(not os.path.exists(os.path.join(out, "usage.qn")), "a usage error wrote a list")

# A list written on a media drive names its audio by that drive, and imported from there
# finds it beside itself: every clip online.
lists = os.path.join(drive, "Lists")
os.makedirs(lists)
on_drive = os.path.join(lists, "beside.adl")
p = run([tool, "interchange", "export", aes, on_drive, "--media", "M=" + drive, "--base", base])
check(p.returncode == 0, "export onto the drive: %s %s" % (p.stdout, p.stderr))
adl = text(on_drive) if os.path.isfile(on_drive) else ""
check('"URL:file://localhost/M:/Lists/Aes Audio/beside_0.wav"' in adl and "/Z:" not in adl,
      "the list names its audio by the drive:\n%s" % adl)
p = run([tool, "formats", "import", on_drive, "--new", "1", "0", "--media", "M=" + drive, "--base", base, "--dump"])
media = re.findall(r"^media .*", p.stdout, re.M)
check(p.returncode == 0 and len(media) == 1 and media[0].endswith("online=1") and
      len(re.findall(r"^clip ", p.stdout, re.M)) == 3, "imported from the drive: %s %s" % (p.stdout, p.stderr))

# A list of a Unix-like system names its audio by the file system's own path
# ("file://localhost/home/..."): found through the drive table, on the media drive.
posix = os.path.join(lists, "posix.adl")
with open(posix, "w") as f:
    f.write(adl.replace("file://localhost/M:/Lists/Aes Audio/beside_0.wav",
                        "file://localhost" + os.path.join(lists, "Aes Audio", "beside_0.wav")))
p = run([tool, "formats", "import", posix, "--new", "1", "0", "--media", "M=" + drive, "--base", base, "--dump"])
media = re.findall(r"^media .*", p.stdout, re.M)
check(p.returncode == 0 and len(media) == 1 and 'path="M:\\Lists\\Aes Audio\\beside_0.wav" online=1' in media[0],
      "a Unix path in the list: %s %s" % (media, p.stderr))

# A clip that runs past the end of its file is told.
calls = os.path.join(folder, "past.calls")
with open(calls, "w") as f:
    f.write('$a = GetMediaGuidForFile "M:\\\\Audio\\\\stereo.wav"\nAddAudioMedia $a\n'
            "AddClip 0 0 0 48000 $a in=0 name=inside\nAddClip 0 0 50000 96000 $a in=48000 name=beyond\n"
            "EndOfImport\n")
p = run([tool, "formats", "import", calls, "--format", "calls", "--new", "1", "0", "--media", "M=" + drive, "--base",
         base, "--dump"])
check("told warning: 1 clip runs past the end of its file: beyond" in p.stdout, "past the end: %s %s" % (p.stdout,
                                                                                                        p.stderr))
# ... and so is it when the project is exported as an AES-31 project, which holds it only as
# far as its file goes.
past = os.path.join(folder, "past.quillon")
p = run([tool, "formats", "import", calls, "--format", "calls", "--new", "1", "0", "--media", "M=" + drive, "--base",
         base, "--save", past])
check(p.returncode == 0 and os.path.isfile(past), "past the end saved: %s %s" % (p.stdout, p.stderr))
p = run([tool, "formats", "adl", "export", past, os.path.join(lists, "past.adl"), "--media", "M=" + drive, "--base",
         base])
check(p.returncode == 0 and "1 clip runs past the end of its file and is exported only as far as it goes: beyond" in
      p.stderr, "past the end exported: %s %s" % (p.stdout, p.stderr))

shutil.rmtree(folder, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("interchange tool test passed (%d checks)" % checks)
