#!/usr/bin/env python3
"""Checks `orvix-tool formats import` with calls files: the import options move audio
clips by track and time and leave video on its track, nothing lands without the end of
the import and a second end adds nothing, clips that find no track are named to the
user, and dissolves over two sox-made tones become crossfades and clip fades whose
render matches a mix of the two files made here with straight gain ramps. Then
`formats pull` of a project made by `orvix-tool edit` lists the clips of its dump."""
import array
import os
import shutil
import subprocess
import sys
import tempfile
import wave

tool = sys.argv[1]
failures = []
folder = tempfile.mkdtemp(prefix="orvix-formats-import-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))
base = os.path.join(folder, "base")


def check(cond, what):
    if not cond:
        failures.append(what)


def write(name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def run(args):
    p = subprocess.run([tool, "formats", "import"] + args + ["--base", base], capture_output=True, text=True, env=env)
    return p.returncode, p.stdout, p.stderr


def fields(line):
    out = {}
    for word in line.split():
        if "=" in word:
            k, v = word.split("=", 1)
            out[k] = v
    return out


def clips(out):
    return [fields(line) for line in out.splitlines() if line.startswith("clip ")]


A = "00000000000011110000000000002222"
V = "00000000000033330000000000004444"
calls = write("calls.txt", "AddClip 0 0 5s 1s %s name=Line\nAddClip 1 0 5s 1s %s name=Picture\nEndOfImport\n" % (A, V))
opts = ["--new", "3", "1", "--option", "trackoffset=2", "--option", "timeoffset=00:00:10:00", "--dump"]
code, out, err = run([calls, "--format", "calls"] + opts)
check(code == 0, "offsets: exit %d %s" % (code, err))
c = clips(out)
check(len(c) == 2, "offsets: two clips expected: %s" % out)
# The dump numbers tracks by index: the video track first, then the audio tracks.
audio = [x for x in c if x.get("name") == '"Line"']
video = [x for x in c if x.get("name") == '"Picture"']
check(audio and audio[0]["track"] == "3" and audio[0]["start"] == str(15 * 48000), "offsets: audio clip %s" % audio)
check(video and video[0]["track"] == "0" and video[0]["start"] == str(15 * 48000), "offsets: video clip %s" % video)

no_end = write("noend.txt", "AddClip 0 0 5s 1s %s name=Line\n" % A)
code, out, err = run([no_end] + opts)
check(code == 0 and clips(out) == [], "no end of import: %s" % out)
twice = write("twice.txt", "AddClip 0 0 5s 1s %s name=Line\nEndOfImport\nEndOfImport\n" % A)
code, out, err = run([twice, "--calls"] + opts)
check(code == 0 and len(clips(out)) == 1, "second end of import: %s" % out)
check("call AddClip 0 0 5s 1s %s name=Line -> clip" % A in out, "calls echo: %s" % out)

refused = write("refused.txt", "AddClip 0 0 5s 0 %s name=Zero\nAddClip 0 0 5s 1s 0 name=Null\n"
                "SetSampleRate 44000\nAddClip 0 7 0 1s %s name=\"Take 1\"\nAddClip 0 7 2s 1s %s name=\"Take 2\"\n"
                "AddClip 0 9 0 1s %s name=Door\nEndOfImport\n" % (A, A, A, A))
code, out, err = run([refused, "--calls", "--new", "2", "0", "--dump"])
check(code == 0, "refused: exit %d %s" % (code, err))
check("name=Zero -> null" in out and "name=Null -> null" in out, "refusals answer null: %s" % out)
check("call SetSampleRate 44000 -> false" in out, "sample rate 44000 refused: %s" % out)
check("3 clips found no track: Take 1, Take 2, Door" in out, "unplaced clips told: %s" % out)
check(out.count("unplaced clip ") == 3, "unplaced lines: %s" % out)

bad = write("bad.txt", "NoSuchCall 1\nEndOfImport\n")
code, out, err = run([bad, "--new", "1", "0"])
check(code == 1 and "line 1" in err, "a bad line is reported: %d %s" % (code, err))

if shutil.which("sox") is None:
    print("sox missing: dissolve part skipped")
else:
    drive = os.path.join(folder, "drive")
    os.makedirs(drive)
    p = subprocess.run([tool, "media", "format", "--map", "M=" + drive, "M:"], capture_output=True, text=True, env=env)
    check(p.returncode == 0, "format: %s" % p.stderr)
    for name, freq in (("a.wav", 440), ("b.wav", 660)):
        subprocess.run(["sox", "-D", "-n", "-r", "48000", "-b", "16", "-c", "1", os.path.join(drive, name),
                        "synth", "3", "sine", str(freq)], check=True)
    dissolves = write("dissolves.txt", """$a = GetMediaGuidForFile M:\\a.wav
$b = GetMediaGuidForFile M:\\b.wav
AddClip 0 0 1s 2s $a in=0.5s name=A fadein=0@-60 fadeout=0@-60
AddClip 0 0 3s 1.5s $b in=0.5s name=B fadein=0@-60 fadeout=0@-60
AddDissolve 0 0 0.75s 0.25s -1
AddDissolve 0 0 2.75s 0.5s 1000
AddDissolve 0 0 4.5s 0.25s -1
AddDissolve 0 0 20s 0.25s -1
EndOfImport
""")
    render = os.path.join(folder, "out.wav")
    code, out, err = run([dissolves, "--calls", "--new", "1", "0", "--media", "M=" + drive, "--render", "0", render,
                          "--dump"])
    check(code == 0, "dissolves: exit %d %s" % (code, err))
    check(out.count("AddDissolve") == 4 and out.count("-> true") == 4, "each dissolve answers true: %s" % out)
    c = {x["name"]: x for x in clips(out)}
    s = 48000
    want = {'"A"': (0.75, 2.5, 0.25, 0.25, 0.5), '"B"': (2.75, 2.0, 0.25, 0.5, 0.25)}
    for name, (start, length, offset, fin, fout) in want.items():
        got = c.get(name)
        check(got is not None and (int(got["start"]), int(got["length"]), int(got["offset"]), int(got["fadein"]),
                                   int(got["fadeout"])) == (int(start * s), int(length * s), int(offset * s),
                                                            int(fin * s), int(fout * s)),
              "dissolve clip %s: %s" % (name, got))
    check("unplaced dissolve" in out and "touched no clip" in out, "a dissolve touching no clip is told: %s" % out)

    def read(path):
        w = wave.open(path)
        n = w.getnframes()
        data = array.array("h", w.readframes(n))
        return [v / 32768.0 for v in data]

    def read_float(path):
        with open(path, "rb") as f:
            raw = f.read()
        i = raw.find(b"data")
        n = int.from_bytes(raw[i + 4:i + 8], "little")
        a = array.array("f")
        a.frombytes(raw[i + 8:i + 8 + n])
        return list(a)

    if os.path.exists(render):
        a = read(os.path.join(drive, "a.wav"))
        b = read(os.path.join(drive, "b.wav"))
        got = read_float(render)

        def ramp(t, start, length, rising):
            x = (t - start) / length
            x = min(max(x, 0.0), 1.0)
            return x if rising else 1.0 - x

        worst = 0.0
        for i in range(len(got)):
            t = i / s
            v = 0.0
            if 0.75 <= t < 3.25:
                g = ramp(t, 0.75, 0.25, True) if t < 1.0 else (ramp(t, 2.75, 0.5, False) if t >= 2.75 else 1.0)
                v += a[int(round((t - 0.75 + 0.25) * s))] * g
            if 2.75 <= t < 4.75:
                g = ramp(t, 2.75, 0.5, True) if t < 3.25 else (ramp(t, 4.5, 0.25, False) if t >= 4.5 else 1.0)
                v += b[int(round((t - 2.75 + 0.25) * s))] * g
            worst = max(worst, abs(v - got[i]))
        check(len(got) == int(4.75 * s), "render length %d" % len(got))
        check(worst < 1e-4, "render differs from the straight-ramp mix by %g" % worst)
    else:
        check(False, "no render written: %s" % err)

# formats pull of a project made by orvix-tool edit lists the clips of its dump.
project = os.path.join(folder, "Pull.quillon")
p = subprocess.run([tool, "edit", "--project", project, "--base", base, "--new", "2", "0", "--clip", "0 1000 500 One",
                    "--clip", "1 4000 700 Two", "--clip", "0 9000 100 Three", "--save", project, "--dump"],
                   capture_output=True, text=True, env=env)
check(p.returncode == 0, "edit: %s" % p.stderr)
dumped = sorted((x["start"], x["length"], x["name"]) for x in clips(p.stdout))
p = subprocess.run([tool, "formats", "pull", project, "--base", base], capture_output=True, text=True, env=env)
check(p.returncode == 0, "pull: exit %d %s" % (p.returncode, p.stderr))
pulled = sorted((x["start"], x["length"], x["name"]) for x in clips(p.stdout))
check(pulled == dumped and len(pulled) == 3, "pull lists the dump's clips: %s vs %s" % (pulled, dumped))
check("range 1000 9100" in p.stdout and "extent 1000 9100" in p.stdout, "range and extent: %s" % p.stdout)

shutil.rmtree(folder, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("formats import tool test passed")
