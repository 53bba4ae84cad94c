#!/usr/bin/env python3
"""The shapes an OMF composition's tracks take on import, end to end through
`orvix-tool omf import --dump`: files made with `orvix-tool omf make` (no program on
this system writes OMF, so the layout is our own reading of OMF 2.1) over media that sox
made, embedded in the OMF file and beside it, at composition rates of 25, 30000/1001 and
24 fps. The expected positions, lengths, fades and gains are worked out here by hand from
the edit units of each file; the clips' samples are compared with sox's own trim of the
source."""
import array
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
folder = tempfile.mkdtemp(prefix="orvix-omf-cases-")
os.environ["QUILLON_CONFIG_DIR"] = os.path.join(folder, "config")
os.makedirs(os.environ["QUILLON_CONFIG_DIR"])
os.environ.pop("QUILLON_DEBUG_OUTPUT", None)
SR = 48000


def check(cond, what):
    if not cond:
        failures.append(what)


def run(*args, log=False):
    env = dict(os.environ, QUILLON_DEBUG_OUTPUT="stderr") if log else None
    return subprocess.run([tool] + list(args), capture_output=True, timeout=600, env=env)


def uid(n):
    return {"type": "omfi:UID", "hex": struct.pack("<iII", 0x4F5A, n, n).hex()}


def rate(num, den):
    return {"type": "omfi:Rational", "hex": struct.pack("<ii", num, den).hex()}


def int16(v):
    return {"type": "omfi:Int16", "int": v, "size": 2}


def part(cls, length, kind="omfi:data:Sound", **props):
    p = {"OMFI:CPNT:DataKind": kind, "OMFI:CPNT:Length": length}
    p.update(props)
    return {"class": cls, "props": p}


def sclp(length, mob, track=1, start=0):
    return part("SCLP", length, **{"OMFI:SCLP:SourceID": uid(mob), "OMFI:SCLP:SourceTrackID": track,
                                   "OMFI:SCLP:StartTime": start})


def sequence(parts, kind="omfi:data:Sound"):
    return {"class": "SEQU", "props": {"OMFI:CPNT:DataKind": kind, "OMFI:SEQU:Components": parts}}


def slot(track_id, segment, num, den=1):
    return {"class": "MSLT", "props": {
        "OMFI:MSLT:TrackDesc": {"ref": {"class": "TRKD", "props": {"OMFI:TRKD:TrackID": track_id}}},
        "OMFI:MSLT:Segment": {"ref": segment}, "OMFI:MSLT:EditRate": rate(num, den)}}


def selector(length, selected, alternates):
    return part("SLCT", length, **{"OMFI:SLCT:SelectedTrack": int16(selected), "OMFI:SLCT:Alternates": alternates})


def effect(length, inputs):
    slots = [{"class": "ESLT", "props": {"OMFI:ESLT:ArgID": 1, "OMFI:ESLT:ArgValue": {"ref": c}}} for c in inputs]
    return part("EFFE", length, **{"OMFI:EFFE:EffectSlots": slots})


def volume(level):
    return {"class": "PVOL", "props": {"OMFI:PVOL:MC:Level": level}}


def nest(length, segment):
    return part("NEST", length, **{"OMFI:NEST:Slots": [segment]})


def timecode(fps, drop, start=0):
    return part("TCCP", 10000000, kind="omfi:data:Timecode", **{
        "OMFI:TCCP:Start": start, "OMFI:TCCP:FPS": {"type": "omfi:UInt16", "int": fps, "size": 2},
        "OMFI:TCCP:Drop": {"type": "omfi:Boolean", "int": drop, "size": 1}})


def embedded(name, mob, media_file, samples, hz=SR, aiff=False):
    """A file mob whose media data is the whole sox file, and its data object."""
    desc = {"class": "AIFD" if aiff else "WAVD", "props": {"OMFI:MDFL:SampleRate": rate(hz, 1),
                                                          "OMFI:MDFL:Length": samples}}
    fmob = {"name": name, "class": "SMOB", "props": {"OMFI:MOBJ:MobID": uid(mob),
                                                     "OMFI:SMOB:MediaDescription": {"ref": desc}}}
    data = {"name": name + "-data", "class": "AIFC" if aiff else "WAVE",
            "props": {"OMFI:MDAT:MobID": uid(mob), ("OMFI:AIFC:Data" if aiff else "OMFI:WAVE:Data"): {"data": media_file}}}
    return [fmob, data]


def beside(name, mob, locator, samples, hz=SR, desc="WAVD"):
    """A file mob whose media lie outside the OMF file, named by one locator."""
    props = {"OMFI:MDFL:SampleRate": rate(hz, 1), "OMFI:MDFL:Length": samples,
             "OMFI:MDES:Locator": [{"class": "NETL", "props": {"OMFI:NETL:URLString": locator}}]}
    return [{"name": name, "class": "SMOB", "props": {"OMFI:MOBJ:MobID": uid(mob),
                                                      "OMFI:SMOB:MediaDescription": {"ref": {"class": desc,
                                                                                             "props": props}}}}]


def master(name, mob, title, tracks, hz=SR):
    """A master mob: each track one piece (length, file mob, file-mob track, start)."""
    slots = [slot(t + 1, sequence([sclp(*p)]), hz) for t, p in enumerate(tracks)]
    return {"name": name, "class": "MMOB", "props": {"OMFI:MOBJ:MobID": uid(mob), "OMFI:MOBJ:Name": title,
                                                     "OMFI:MOBJ:Slots": slots}}


def composition(name, mob, title, slots, app_code=None):
    props = {"OMFI:MOBJ:MobID": uid(mob), "OMFI:MOBJ:Name": title, "OMFI:MOBJ:Slots": slots}
    if app_code is not None:
        props["OMFI:MOBJ:AppCode"] = app_code
    return {"name": name, "class": "CMOB", "props": props}


def make(objects, out):
    names = ["@" + o["name"] for o in objects if o["class"] in ("SMOB", "MMOB", "CMOB")]
    spec = {"objects": objects, "head": {
        "OMFI:HEAD:CompositionMobs": ["@" + o["name"] for o in objects if o["class"] == "CMOB"],
        "OMFI:HEAD:Mobs": names,
        "OMFI:HEAD:MediaData": ["@" + o["name"] for o in objects if o["class"] in ("WAVE", "AIFC")]}}
    path = os.path.join(folder, out + ".json")
    with open(path, "w") as f:
        json.dump(spec, f)
    omf = os.path.join(folder, out)
    p = run("omf", "make", path, omf)
    check(p.returncode == 0, "omf make %s: %s" % (out, p.stderr.decode()))
    return omf


def sox(*args):
    subprocess.run(["sox"] + list(args), check=True, capture_output=True, timeout=120)


def sox_f32(src, start, length, channel=None):
    cmd = ["sox", src, "-t", "f32", "-"]
    if channel is not None:
        cmd += ["remix", str(channel)]
    cmd += ["trim", "%ds" % start, "%ds" % length]
    a = array.array("f")
    a.frombytes(subprocess.run(cmd, check=True, capture_output=True, timeout=120).stdout)
    return list(a)


def read_float(path):
    with open(path, "rb") as f:
        raw = f.read()
    i = raw.find(b"data")
    n = int.from_bytes(raw[i + 4:i + 8], "little")
    a = array.array("f")
    a.frombytes(raw[i + 8:i + 8 + n])
    return list(a)


def dump_clips(omf, *extra):
    """The import's clips as (audio track, start, length, offset, gain, fade-in, fade-out,
    name) in the order of their tracks and starts, and the whole dump (whose track 0 is the
    video track) after the calls the import made of the project (the frame rates it gave)."""
    p = run("omf", "import", omf, "--new", "8", "1", "--dump", "--calls", *extra)
    out = p.stdout.decode()
    check(p.returncode == 0, "omf import %s: %s" % (os.path.basename(omf), p.stderr.decode()[-400:]))
    clips = [(int(t) - 1, int(s), int(l), int(o), int(g), int(fi), int(fo), n) for t, s, l, o, g, fi, fo, n in re.findall(
        r"^clip track=(\d+) start=(\d+) length=(\d+) offset=(\d+) gain=(-?\d+) fadein=(\d+) fadeout=(\d+) "
        r"flags=\S+ link=\S+ name=\"?([^\" ]*)", out, re.M)]
    return sorted(clips), out


def clip_samples(omf, track, index, *extra):
    out = os.path.join(folder, "clip.wav")
    if os.path.exists(out):
        os.remove(out)
    p = subprocess.run([tool, "formats", "import", omf, "--format", "omf", "--new", "8", "1", "--clip-samples",
                        "%d:%d" % (track, index), out] + list(extra), capture_output=True, timeout=600)
    return read_float(out) if p.returncode == 0 and os.path.exists(out) else []


p = run("media", "format", "--map", "M=" + folder, "M:")
check(p.returncode == 0, "media format: %s" % p.stderr.decode())
tone = os.path.join(folder, "tone.wav")      # embedded, mono
pink = os.path.join(folder, "pink.wav")      # beside the file, stereo
sox("-n", "-r", str(SR), "-c", "1", "-b", "16", tone, "synth", "10", "sine", "440", "vol", "0.5")
sox("-n", "-r", str(SR), "-c", "2", "-b", "16", pink, "synth", "10", "pinknoise", "sine", "700", "vol", "0.5")
# A locator without an extension: ".aif" wins over ".aiff" and ".wav" beside it.
noise = {}
for ext, colour in ((".aif", "whitenoise"), (".aiff", "brownnoise"), (".wav", "pinknoise")):
    noise[ext] = os.path.join(folder, "noise" + ext)
    sox("-n", "-r", str(SR), "-c", "1", "-b", "24", noise[ext], "synth", "10", colour, "vol", "0.5")
N = 10 * SR
U = SR // 25  # samples per unit at 25 fps

# 1. One composition at 25 fps over three master mobs: the embedded mono tone, the
#    stereo WAV beside the file and the AIFF beside it.
objects = embedded("ft", 21, tone, N) + beside("fp", 22, "pink.wav", N) + beside("fn", 23, "noise", N, desc="AIFD")
objects += [master("mt", 31, "Tone", [(N, 21)]), master("mp", 32, "Pink", [(N, 22, 1), (N, 22, 2)]),
            master("mn", 33, "Noise", [(N, 23)])]
objects.append(composition("sub", 78, "Sub", [slot(1, sequence([sclp(150, 32, 1, 0), sclp(150, 33, 1, 25)]), 25)],
                           app_code=1))
objects.append(composition("cases", 77, "Cases", [
    # Track 3: a transition between two clips, then a transition followed by a filler.
    slot(3, sequence([sclp(100, 31), part("TRAN", 10), sclp(50, 33), part("TRAN", 10), part("FILL", 30),
                      sclp(20, 31, 1, 50)]), 25),
    # Track 4: selectors choosing the third of three (2) and, out of range (5), the first.
    slot(4, sequence([selector(40, 2, [sclp(40, 31), sclp(40, 32), sclp(40, 33)]),
                      selector(40, 5, [sclp(40, 31), sclp(40, 32), sclp(40, 33)])]), 25),
    # Track 7: an effect of 100 over clips of 100 and 120, then clip volumes of 1.0 and 0.
    slot(7, sequence([effect(100, [sclp(100, 31), sclp(120, 32)]), volume(1 << 29), sclp(25, 33), volume(0),
                      sclp(25, 31)]), 25),
    # Track 8: a nest of 30 whose sequence starts with a gap of 10.
    slot(8, sequence([sclp(10, 31), nest(30, sequence([part("FILL", 10), sclp(20, 33)])), sclp(10, 32, 2)]), 25),
    # Track 10: an 8 s clip of the nested composition from 4 s, over its two 6 s clips,
    # with a fade-in and a fade-out.
    slot(10, sequence([sclp(50, 31), part("TRAN", 10), sclp(200, 78, 1, 100), part("TRAN", 10),
                       part("FILL", 40)]), 25)]))
cases = make(objects, "cases.omf")

clips, out = dump_clips(cases)
check("call SetFrameRate 25/1 -> true" in out, "the composition's rate: %s" % out[-300:])
by_track = {}
for c in clips:
    by_track.setdefault(c[0], []).append(c)
# Tracks 3, 4, 7, 8 and 10 land on 0, 1, 4, 5 and 7 (counted from the lowest, 3).
check(sorted(by_track) == [0, 1, 4, 5, 7], "the tracks clips landed on: %s" % sorted(by_track))
check([c[1:] for c in by_track.get(0, [])] ==
      [(0, 100 * U, 0, 0, 0, 0, "Tone"), (90 * U, 50 * U, 0, 0, 10 * U, 10 * U, "Noise"),
       (160 * U, 20 * U, 50 * U, 0, 0, 0, "Tone")],
      "a transition starts the second clip 10 units early with a 10-unit fade-in, one before a filler fades "
      "out and shortens the filler: %s" % by_track.get(0))
check([(c[1], c[2], c[7]) for c in by_track.get(1, [])] == [(0, 40 * U, "Noise"), (40 * U, 40 * U, "Tone")],
      "selector 2 of 3 takes the third clip, 5 the first: %s" % by_track.get(1))
check([(c[1], c[2], c[4], c[7]) for c in by_track.get(4, [])] ==
      [(0, 100 * U, 0, "Tone"), (100 * U, 25 * U, 0, "Noise"), (125 * U, 25 * U, -990, "Tone")],
      "the effect keeps its first clip with pre-render on; volumes 1.0 and 0 give 0 and -990: %s" % by_track.get(4))
check([(c[1], c[2]) for c in by_track.get(5, [])] == [(0, 10 * U), (20 * U, 20 * U), (40 * U, 10 * U)],
      "the nest's gap becomes a filler: %s" % by_track.get(5))
check([c[1:7] for c in by_track.get(7, [])] ==
      [(0, 50 * U, 0, 0, 0, 0), (40 * U, 2 * SR, 4 * SR, 0, 10 * U, 0), (90 * U, 6 * SR, 25 * U, 0, 0, 10 * U)],
      "the nested clip is cut into 2 s and 6 s pieces, the first fading in and the last out: %s" % by_track.get(7))

clips, out = dump_clips(cases, "--eqprerender", "0", "--clipname", "subclip")
check([(c[1], c[2], c[7]) for c in clips if c[0] == 4][:1] == [(0, 100 * U, "Pink")],
      "without pre-render the effect keeps its second clip, cut to 100: %s" % [c for c in clips if c[0] == 4])
check([c[7] for c in clips if c[0] == 7] == ["Tone", "Sub", "Sub"],
      "with subclip names the pieces take the nested composition's name: %s" % [c for c in clips if c[0] == 7])

# What the clips play: the embedded WAVE, the WAV beside the file (its right channel) and
# the AIFF beside it (".aif" of the three), each equal to sox's trim of its source.
for (track, index), (src, start, length, channel) in {
        (0, 0): (tone, 0, 100 * U, None), (0, 1): (noise[".aif"], 0, 50 * U, None),
        (5, 2): (pink, 0, 10 * U, 2), (7, 1): (pink, 4 * SR, 2 * SR, 1), (7, 2): (noise[".aif"], SR, 6 * SR, None)
        }.items():
    have = clip_samples(cases, track, index)
    check(have == sox_f32(src, start, length, channel),
          "clip %d:%d differs from sox's trim of %s (%d samples)" % (track, index, os.path.basename(src), len(have)))
check('file="noise.aif"' in out and "noise.aiff" not in out, "the AIFF beside the file is noise.aif")

# 2. Master mobs alone (10 s, 5 s and 20 s): end to end on track 0.
tone20 = os.path.join(folder, "tone20.wav")
sox("-n", "-r", str(SR), "-c", "1", "-b", "16", tone20, "synth", "20", "sine", "300-900", "vol", "0.5")
objects = embedded("f20", 41, tone20, 20 * SR)
objects += [master("ma", 51, "ten", [(10 * SR, 41)]), master("mb", 52, "five", [(5 * SR, 41, 1, 10 * SR)]),
            master("mc", 53, "twenty", [(20 * SR, 41)])]
masters = make(objects, "masters.omf")
clips, out = dump_clips(masters)
check([(c[0], c[1], c[2], c[7]) for c in clips] ==
      [(0, 0, 10 * SR, "ten"), (0, 10 * SR, 5 * SR, "five"), (0, 15 * SR, 20 * SR, "twenty")],
      "master mobs end to end at 0, 10 and 15 s: %s" % clips)
check(clip_samples(masters, 0, 1) == sox_f32(tone20, 10 * SR, 5 * SR), "the 5 s master mob plays from 10 s")

# 3. 30000/1001 with a drop-frame timecode: a clip 1,078,920 units in (just under ten
#    hours) starts exactly at sample 1,727,998,272 and lasts 30 units, 48,048 samples.
objects = embedded("fn", 61, tone, N) + [master("mn", 62, "Ntsc", [(N, 61)])]
objects.append(composition("ntsc", 63, "Ntsc", [
    slot(1, timecode(30, 1), 30000, 1001),
    slot(2, sequence([part("FILL", 1078920), sclp(30, 62, 1, 0)]), 30000, 1001)]))
ntsc = make(objects, "ntsc.omf")
clips, out = dump_clips(ntsc)
check("call SetFrameRate 30000/1001 df -> true" in out and [c[1:3] for c in clips] == [(1727998272, 48048)],
      "a 29.97 clip near ten hours: %s %s" % (clips, out[-300:]))
check(clip_samples(ntsc, 0, 0) == sox_f32(tone, 0, 48048), "the ten-hour clip plays its source")

# 4. A timecode read from a sequence at 30 fps without its drop flag stays 30/1.
objects = embedded("f30", 64, tone, N) + [master("m30", 65, "Thirty", [(N, 64)])]
objects.append(composition("c30", 66, "Thirty", [
    slot(1, sequence([timecode(30, 0)], kind="omfi:data:Timecode"), 30),
    slot(2, sequence([part("FILL", 30), sclp(15, 65, 1, 30)]), 30)]))
clips, out = dump_clips(make(objects, "tc30.omf"))
check("call SetFrameRate 30/1 -> true" in out and "1001" not in out and [c[1:4] for c in clips] ==
      [(SR, SR // 2, SR)], "a 30 fps non-drop composition: %s %s" % (clips, out[-300:]))

# 5. 24 fps over 44.1 kHz media, embedded and beside the file (a stereo AIFF), in a
#    48 kHz project: positions at 24 fps, and a track whose edit units are the 44.1 kHz
#    samples places a clip six hours in exactly.
tone44 = os.path.join(folder, "tone44.wav")
stereo44 = os.path.join(folder, "stereo44.aiff")
sox("-n", "-r", "44100", "-c", "1", "-b", "16", tone44, "synth", "4", "sine", "500", "vol", "0.5")
sox("-n", "-r", "44100", "-c", "2", "-b", "16", stereo44, "synth", "4", "sine", "300", "sine", "600", "vol", "0.5")
objects = embedded("f44", 81, tone44, 4 * 44100, hz=44100) + beside("s44", 82, "stereo44.aiff", 4 * 44100, hz=44100,
                                                                      desc="AIFD")
objects += [master("m44", 83, "Film", [(4 * 44100, 81)], hz=44100),
            master("s44m", 84, "Film stereo", [(4 * 44100, 82, 1), (4 * 44100, 82, 2)], hz=44100)]
objects.append(composition("film", 85, "Film", [
    slot(1, sequence([part("FILL", 12), sclp(48, 83, 1, 24)]), 24),
    slot(2, sequence([sclp(24, 84, 2, 0)]), 24),
    slot(3, sequence([part("FILL", 6 * 3600 * 44100), sclp(44100, 83, 1, 0)]), 44100)]))
clips, out = dump_clips(make(objects, "film.omf"))
check("call SetFrameRate 24/1 -> true" in out and [c[0:4] for c in clips] ==
      [(0, SR // 2, 2 * SR, SR), (1, 0, SR, 0), (2, 6 * 3600 * SR, SR, 0)],
      "a 24 fps composition over 44.1 kHz media: %s %s" % (clips, out[-300:]))
check(len(re.findall(r"^clip-media ", out, re.M)) == 3 and 'file="stereo44.aiff" channel=1 of=2' in out,
      "the 44.1 kHz media play, the AIFF beside the file from its right channel: %s" % out[-600:])

# 6. Mends: every one of 600 tracks is read; a composition that holds itself, directly or
#    through another, is logged and its clip stays offline under its mob's identity.
slots = [slot(t, sequence([sclp(25, 31)]), 25) for t in range(1, 601)]
p = run("omf", "edls", make([composition("wide", 90, "Wide", slots)], "wide.omf"))
check(p.returncode == 0 and re.search(r"tracks 600$", p.stdout.decode(), re.M) is not None and
      len(re.findall(r"^  track \d+ sound", p.stdout.decode(), re.M)) == 600, "600 tracks: %s" % p.stdout[-300:])
objects = embedded("fs", 91, tone, N) + [master("ms", 92, "Self", [(N, 91)])]
objects += [composition("self", 93, "Self", [slot(1, sequence([sclp(25, 92), sclp(25, 93)]), 25)]),
            composition("a", 94, "A", [slot(1, sequence([sclp(25, 95)]), 25)]),
            composition("b", 95, "B", [slot(1, sequence([sclp(25, 94)]), 25)], app_code=1)]
nesting = make(objects, "nesting.omf")
p = run("formats", "import", nesting, "--format", "omf", "--new", "8", "1", "--calls", "--dump", log=True)
out, err = p.stdout.decode(), p.stderr.decode()
check(p.returncode == 0, "self-nesting import: %s" % err[-300:])
check('composition "Self"' in err and "contains itself" in err and 'composition "A"' in err,
      "each composition that reaches itself is logged: %s" % err[-600:])
offline = re.findall(r"^call AddClip .*$", out, re.M)
check(len(offline) == 3 and len(re.findall(r"^clip-media ", out, re.M)) == 1,
      "one clip plays, the two self-nesting ones stay offline: %s" % out[-800:])
# An offline clip carries the foreign identity of the mob it names (its id's words).
guids = [re.match(r"call AddClip \S+ \S+ \S+ \S+ (\S+) ", line) for line in offline]
check([g.group(1)[8:] if g else None for g in guids] == ["_00004F5A_%08X_%08X" % (m, m) for m in (92, 93, 94)],
      "the clips' identities name their mobs: %s" % offline)
# And the channel their track 1 names, the first, for when their media are found.
check(all(" channel=0 " in line for line in offline), "offline clips keep the first channel: %s" % offline)

# 7. What the first pass read of every file above, against a reader of our own written
#    from the public container and object layouts (tools/tests/omf_reader.py, which
#    shares nothing with the program): each composition mob, with its tracks other than
#    timecode tracks.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import omf_reader  # noqa: E402

for name in ("cases.omf", "masters.omf", "ntsc.omf", "tc30.omf", "film.omf", "wide.omf", "nesting.omf"):
    path = os.path.join(folder, name)
    f = omf_reader.OmfFile(path)
    want = {}
    for mob in f.of_class("CMOB"):
        slots = [f.ref(s, "OMFI:MSLT:Segment") for s in f.refs(mob, "OMFI:MOBJ:Slots")]
        # The data kind: a data definition's name, or (as these files have it) the name itself.
        kinds = [f.data_kind(seg) if f.ref(seg, "OMFI:CPNT:DataKind") is not None else
                 f.string(seg, "OMFI:CPNT:DataKind") for seg in slots]
        want["%d.%d.%d" % f.uid(mob, "OMFI:MOBJ:MobID")] = sum(1 for k in kinds if k != "omfi:data:Timecode")
    p = run("omf", "edls", path)
    have = dict(re.findall(r"^composition (\S+) .* tracks (\d+)$", p.stdout.decode(), re.M))
    check(p.returncode == 0 and {k: int(v) for k, v in have.items()} == want,
          "%s: the first pass read %s, the file holds %s" % (name, have, want))

shutil.rmtree(folder, ignore_errors=True) if not os.environ.get("KEEP") else print(folder)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
