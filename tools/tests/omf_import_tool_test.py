#!/usr/bin/env python3
"""Imports OMF compositions whose media sox made: `orvix-tool omf make` builds the files
(no program on this system writes OMF, so the layout is our own reading of OMF 2.1),
embedding each sox file whole as the media data of a file mob. Each imported clip must
play exactly the span of its sox source that the composition names (sox trims it
independently), a stereo master mob's tracks must play its left and right channels, and
a file of master mobs alone must lay them end to end."""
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
folder = tempfile.mkdtemp(prefix="orvix-omf-import-")
# Settings of our own; the folder is a media drive, so that the media store keeps
# records of the OMF files and media found in it.
os.environ["QUILLON_CONFIG_DIR"] = os.path.join(folder, "config")
os.makedirs(os.environ["QUILLON_CONFIG_DIR"])
os.environ.pop("QUILLON_DEBUG_OUTPUT", None)


def check(cond, what):
    if not cond:
        failures.append(what)


def run(*args):
    return subprocess.run([tool] + list(args), capture_output=True, timeout=600)


def uid(n):
    return {"type": "omfi:UID", "hex": struct.pack("<iII", 0x4F5A, n, n).hex()}


def rate(num, den):
    return {"type": "omfi:Rational", "hex": struct.pack("<ii", num, den).hex()}


def sclp(length, mob, track, start):
    return {"class": "SCLP", "props": {"OMFI:CPNT:DataKind": "omfi:data:Sound", "OMFI:CPNT:Length": length,
                                        "OMFI:SCLP:SourceID": uid(mob), "OMFI:SCLP:SourceTrackID": track,
                                        "OMFI:SCLP:StartTime": start}}


def sequence(parts):
    return {"class": "SEQU", "props": {"OMFI:CPNT:DataKind": "omfi:data:Sound", "OMFI:SEQU:Components": parts}}


def fill(length):
    return {"class": "FILL", "props": {"OMFI:CPNT:DataKind": "omfi:data:Sound", "OMFI:CPNT:Length": length}}


def slot(track_id, segment, num, den=1):
    return {"class": "MSLT", "props": {
        "OMFI:MSLT:TrackDesc": {"ref": {"class": "TRKD", "props": {"OMFI:TRKD:TrackID": track_id}}},
        "OMFI:MSLT:Segment": {"ref": segment}, "OMFI:MSLT:EditRate": rate(num, den)}}


def embedded(name, mob, media_file, samples, aiff=False, hz=48000):
    """A file mob whose media data is the whole sox file, and its data object."""
    desc = {"class": "AIFD" if aiff else "WAVD", "props": {"OMFI:MDFL:SampleRate": rate(hz, 1),
                                                          "OMFI:MDFL:Length": samples}}
    fmob = {"name": name, "class": "SMOB", "props": {"OMFI:MOBJ:MobID": uid(mob), "OMFI:SMOB:MediaDescription":
                                                     {"ref": desc},
                                                     "OMFI:MOBJ:Slots": [slot(1, sequence([sclp(samples, 0, 0, 0)]),
                                                                             48000)]}}
    data = {"name": name + "-data", "class": "AIFC" if aiff else "WAVE",
            "props": {"OMFI:MDAT:MobID": uid(mob), ("OMFI:AIFC:Data" if aiff else "OMFI:WAVE:Data"): {"data": media_file}}}
    return fmob, data


def master(name, mob, title, pieces):
    """A master mob: each track a sequence of source clips (length, file mob, track, start)."""
    slots = [slot(t + 1, sequence([sclp(*p) for p in ps]), 48000) for t, ps in enumerate(pieces)]
    return {"name": name, "class": "MMOB", "props": {"OMFI:MOBJ:MobID": uid(mob), "OMFI:MOBJ:Name": title,
                                                     "OMFI:MOBJ:Slots": slots}}


def make(objects, compositions, out):
    names = ["@" + o["name"] for o in objects if o["class"] in ("SMOB", "MMOB", "CMOB")]
    spec = {"objects": objects, "head": {"OMFI:HEAD:CompositionMobs": ["@" + c for c in compositions],
                                         "OMFI:HEAD:Mobs": names,
                                         "OMFI:HEAD:MediaData": ["@" + o["name"] for o in objects
                                                                 if o["class"] in ("WAVE", "AIFC")]}}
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
    """What sox makes of a span of `src` (seconds), as float samples."""
    cmd = ["sox", src, "-t", "f32", "-"]
    if channel is not None:
        cmd += ["remix", str(channel)]
    cmd += ["trim", "%ds" % start, "%ds" % length]
    raw = subprocess.run(cmd, check=True, capture_output=True, timeout=120).stdout
    a = array.array("f")
    a.frombytes(raw)
    return list(a)


def read_float(path):
    with open(path, "rb") as f:
        raw = f.read()
    i = raw.find(b"data")
    n = int.from_bytes(raw[i + 4:i + 8], "little")
    a = array.array("f")
    a.frombytes(raw[i + 8:i + 8 + n])
    return list(a)


def clip_samples(omf, track, index, extra=()):
    out = os.path.join(folder, "clip.wav")
    if os.path.exists(out):
        os.remove(out)
    p = run("omf", "import", omf, "--new", "8", "1", "--clip-samples", "%d:%d" % (track, index), out, *extra)
    return p, (read_float(out) if os.path.exists(out) else [])


p = run("media", "format", "--map", "M=" + folder, "M:")
check(p.returncode == 0, "media format: %s" % p.stderr.decode())
mono = os.path.join(folder, "mono.wav")
stereo = os.path.join(folder, "stereo.wav")
aiff = os.path.join(folder, "mono.aiff")
sox("-n", "-r", "48000", "-c", "1", "-b", "16", mono, "synth", "4", "sine", "440", "vol", "0.5")
sox("-n", "-r", "48000", "-c", "2", "-b", "16", stereo, "synth", "4", "sine", "300", "sine", "700", "vol", "0.5")
sox("-n", "-r", "48000", "-c", "1", "-b", "24", aiff, "synth", "4", "pinknoise", "vol", "0.5")
N = 4 * 48000

# 1. A composition at 25 fps over three master mobs: mono WAVE, stereo WAVE (two master
#    tracks, one per channel) and 24-bit AIFF, all embedded.
objects = []
for name, mob, path, is_aiff in (("fm1", 21, mono, False), ("fm2", 22, stereo, False), ("fm3", 23, aiff, True)):
    objects += embedded(name, mob, path, N, is_aiff)
objects.append(master("mm1", 31, "Mono take", [[(N, 21, 1, 0)]]))
objects.append(master("mm2", 32, "Stereo take", [[(N, 22, 1, 0)], [(N, 22, 2, 0)]]))
objects.append(master("mm3", 33, "Aiff take", [[(N - 4800, 23, 1, 4800)]]))  # from 0.1 s of its media
comp = {"name": "comp", "class": "CMOB", "props": {"OMFI:MOBJ:MobID": uid(77), "OMFI:MOBJ:Name": "Reel",
                                                   "OMFI:MOBJ:Slots": [
    slot(1, sequence([fill(5), sclp(50, 31, 1, 10)]), 25),           # 2 s from 0.4 s at 0.2 s
    slot(2, sequence([sclp(25, 32, 1, 0)]), 25),                     # left, 1 s
    slot(3, sequence([sclp(25, 32, 2, 25)]), 25),                    # right, 1 s from 1 s
    slot(4, sequence([sclp(40, 33, 1, 20)]), 25)]}}                  # 1.6 s from 0.8 s (+0.1 s)
objects.append(comp)
reel = make(objects, ["comp"], "reel.omf")

p = run("omf", "media", reel)
out = p.stdout.decode()
check(p.returncode == 0, "omf media: %s" % p.stderr.decode())
check(len(re.findall(r"^embedded ", out, re.M)) == 3, "three embedded sounds: %s" % out)
check(re.search(r"embedded \S+ #65535 rate 48000/1 channels 2 bits 16 little-endian frames %d" % N, out) is not None,
      "the stereo wave: %s" % out)
check(re.search(r"bits 24 big-endian frames %d" % N, out) is not None, "the AIFF: %s" % out)
check(re.search(r'master \S+ #1 "Aiff take" sound channels 1 samples %d' % (N - 4800), out) is not None,
      "the AIFF master mob: %s" % out)

p = run("omf", "import", reel, "--new", "8", "1", "--dump")
dump = p.stdout.decode()
check(p.returncode == 0, "omf import: %d %s" % (p.returncode, p.stderr.decode()))
clips = re.findall(r"^clip .*$", dump, re.M)
check(len(clips) == 4, "four clips: %s" % dump)

for track, (src, start, length, channel) in enumerate([(mono, 19200, 96000, None), (stereo, 0, 48000, 1),
                                                       (stereo, 48000, 48000, 2), (aiff, 4800 + 38400, 76800, None)]):
    p, have = clip_samples(reel, track, 0)
    want = sox_f32(src, start, length, channel)
    check(p.returncode == 0 and len(have) == length and have == want,
          "track %d clip differs from sox: %d samples, %d differ (%s)" % (
              track, len(have), sum(1 for a, b in zip(have, want) if a != b), p.stderr.decode()[-300:]))


def reopened_clips(omf, clips, extra=()):
    """Imports `omf` into a new project saved to disk, then opens the project in a fresh
    program and writes what each (track, index) clip plays."""
    project = os.path.join(folder, os.path.basename(omf) + ".quillon")
    drive = ["--media", "M=" + folder]
    p = run("formats", "import", omf, "--format", "omf", "--new", "8", "1", "--save", project, *drive, *extra)
    check(p.returncode == 0, "import and save %s: %s" % (omf, p.stderr.decode()[-300:]))
    empty = os.path.join(folder, "nothing.calls")
    open(empty, "w").close()
    args = ["formats", "import", empty, "--format", "calls", "--project", project] + drive
    outs = []
    for track, index in clips:
        outs.append(os.path.join(folder, "reopened-%d-%d.wav" % (track, index)))
        if os.path.exists(outs[-1]):
            os.remove(outs[-1])
        args += ["--clip-samples", "%d:%d" % (track, index), outs[-1]]
    p = run(*args)
    check(p.returncode == 0, "reopen %s: %s" % (project, p.stderr.decode()[-300:]))
    return [read_float(o) if os.path.exists(o) else [] for o in outs]


# 1b. Saved and opened again, the project plays the embedded media as before (a master
#     mob over mono WAVE, the right channel of the stereo one, the AIFF from an offset).
for have, (src, start, length, channel) in zip(reopened_clips(reel, [(0, 0), (2, 0), (3, 0)]),
                                               [(mono, 19200, 96000, None), (stereo, 48000, 48000, 2),
                                                (aiff, 4800 + 38400, 76800, None)]):
    check(have == sox_f32(src, start, length, channel),
          "a reopened project's clip differs from sox: %d samples of %d" % (len(have), length))

# 2. The same path through formats import.
out_wav = os.path.join(folder, "f.wav")
p = run("formats", "import", reel, "--format", "omf", "--new", "8", "1", "--clip-samples", "0:0", out_wav, "--calls")
check(p.returncode == 0 and b"call AddClip" in p.stdout or b"AddClip" in p.stdout,
      "formats import --format omf: %s %s" % (p.stdout[-400:], p.stderr[-400:]))
check(os.path.exists(out_wav) and read_float(out_wav) == sox_f32(mono, 19200, 96000),
      "formats import plays the same samples")

# 3. Master mobs only: laid end to end on track 0.
objects = list(embedded("fa", 41, mono, N) + embedded("fb", 42, aiff, N, True))
objects.append(master("ma", 51, "ten", [[(4 * 48000, 41, 1, 0)]]))
objects.append(master("mb", 52, "two", [[(2 * 48000, 42, 1, 0)]]))
objects.append(master("mc", 53, "three", [[(48000, 41, 1, 0), (2 * 48000, 42, 1, 48000)]]))
masters = make(objects, [], "masters.omf")
p = run("omf", "import", masters, "--new", "8", "1", "--dump")
dump = p.stdout.decode()
starts = sorted(int(s) for s in re.findall(r"^clip .*?start=(\d+)", dump, re.M))
check(p.returncode == 0 and starts == [0, 4 * 48000, 6 * 48000], "master mobs end to end: %s %s" % (
    starts, p.stderr.decode()[-300:]))
p, have = clip_samples(masters, 0, 2)
want = sox_f32(mono, 0, 48000) + sox_f32(aiff, 48000, 96000)
check(have == want, "a master mob of two pieces plays both: %d of %d" % (len(have), len(want)))

# 4. Media beside the file, found through locators: a WAV moved into a sub-folder of a
#    search folder (its locator names a media drive), headerless PCM beside the OMF
#    file, and locators naming a FIFO and a device, which are refused without blocking.
def external(name, mob, desc_class, locator, samples, extra=None):
    props = {"OMFI:MDFL:SampleRate": rate(48000, 1), "OMFI:MDFL:Length": samples,
             "OMFI:MDES:Locator": [{"class": "NETL", "props": {"OMFI:NETL:URLString": locator}}]}
    props.update(extra or {})
    return {"name": name, "class": "SMOB", "props": {"OMFI:MOBJ:MobID": uid(mob),
                                                     "OMFI:SMOB:MediaDescription": {"ref": {"class": desc_class,
                                                                                            "props": props}}}}


ext = os.path.join(folder, "ext")
deep = os.path.join(ext, "search", "sub", "deeper")
os.makedirs(deep)
os.makedirs(os.path.join(ext, "drive", "Media"))
moved = os.path.join(deep, "a b.wav")
shutil.copy(stereo, moved)
raw = os.path.join(ext, "pcm.raw")
sox(mono, "-t", "raw", "-e", "signed", "-b", "16", "-L", raw)
fifo = os.path.join(ext, "fifo.wav")
os.mkfifo(fifo)
objects = [external("e1", 61, "WAVD", "file://localhost/C:/Media/a%20b.wav", N),
           external("e2", 62, "SD2D", "pcm.raw", N, {"OMFI:SD2D:Channels": {"type": "omfi:Int16", "int": 1, "size": 2},
                                                    "OMFI:SD2D:SampleSize": {"type": "omfi:Int16", "int": 16,
                                                                             "size": 2}}),
           external("e3", 63, "WAVD", "file://" + fifo, N),
           external("e4", 64, "WAVD", "file:///dev/zero", N)]
for i, mob in enumerate((61, 62, 63, 64)):
    tracks = [[(N, mob, 1, 0)], [(N, mob, 2, 0)]] if mob == 61 else [[(N, mob, 1, 0)]]
    objects.append(master("x%d" % i, 71 + i, "ext %d" % i, tracks))
objects.append({"name": "xc", "class": "CMOB", "props": {"OMFI:MOBJ:MobID": uid(78), "OMFI:MOBJ:Name": "Ext",
                                                         "OMFI:MOBJ:Slots": [
    slot(1, sequence([sclp(25, 71, 2, 50)]), 25), slot(2, sequence([sclp(25, 72, 1, 10)]), 25),
    slot(3, sequence([sclp(25, 73, 1, 0)]), 25), slot(4, sequence([sclp(25, 74, 1, 0)]), 25)]}})
ext_omf = make(objects, ["xc"], os.path.join("ext", "ext.omf"))
search = ["--map", "C=" + os.path.join(ext, "drive"), "--search", os.path.join(ext, "search") + ":sub"]
# Without the search folder the moved file is not found (before any import has found it:
# the media store remembers a found file by the identity of its file mob).
p, have = clip_samples(ext_omf, 0, 0)
check(have == [0.0] * 48000 or have == [], "without the search folder track 0 is offline")
# Within 5 s: the FIFO is never opened.
p = subprocess.run([tool, "omf", "import", ext_omf, "--new", "8", "1", "--dump"] + search, capture_output=True,
                   timeout=5)
dump = p.stdout.decode()
check(p.returncode == 0 and len(re.findall(r"^clip ", dump, re.M)) == 4, "external import: %s %s" % (
    dump[-600:], p.stderr.decode()[-300:]))
check(len(re.findall(r"^clip-media ", dump, re.M)) == 2, "the FIFO's and the device's clips stay offline: %s" % dump)
for track, (src, start, channel) in enumerate([(stereo, 96000, 2), (mono, 19200, None)]):
    p, have = clip_samples(ext_omf, track, 0, search)
    check(p.returncode == 0 and have == sox_f32(src, start, 48000, channel),
          "external track %d differs from sox (%d samples)" % (track, len(have)))
# Saved and opened again without the search folders: the WAV found in the sub-folder
# plays as before, and so does the headerless PCM beside the OMF file (read with the
# format its descriptor gives).
have, pcm = reopened_clips(ext_omf, [(0, 0), (1, 0)], ["--media", "C=" + os.path.join(ext, "drive"), "--search",
                                                       os.path.join(ext, "search") + ":sub"])
check(have == sox_f32(stereo, 96000, 48000, 2), "the reopened external clip differs from sox (%d samples)" % len(have))
check(pcm == sox_f32(mono, 19200, 48000), "the reopened headerless clip differs from sox (%d samples)" % len(pcm))

# "Specific": the master mobs' media are looked for beside the file too, and a file
# that cannot be located is shown to the user with its locator (the FIFO is never opened).
p = subprocess.run([tool, "omf", "import", ext_omf, "--new", "8", "1", "--externalfiles", "specific", "--dump"],
                   capture_output=True, timeout=5)
told = p.stdout.decode()
check(p.returncode == 0 and re.search(r"^told .*External media .*Locator NETL, Path file://\S*fifo\.wav", told, re.M | re.S),
      "specific mode tells of the media it could not locate: %s" % told[-600:])

# 4b. The media's sample rate is read from its descriptor and offered to the project;
#     a project that keeps its own rate (an import into the open project) gets the clips
#     placed at its rate: a clip at 0.2 s starts at sample 9,600 of 48 kHz.
mono44 = os.path.join(folder, "mono44.wav")
sox("-n", "-r", "44100", "-c", "1", "-b", "16", mono44, "synth", "2", "sine", "500", "vol", "0.5")
objects = list(embedded("f44", 81, mono44, 2 * 44100, hz=44100))
objects.append(master("m44", 82, "44k", [[(2 * 44100, 81, 1, 0)]]))
objects.append({"name": "c44", "class": "CMOB", "props": {"OMFI:MOBJ:MobID": uid(83), "OMFI:MOBJ:Name": "R44",
                                                          "OMFI:MOBJ:Slots": [
    slot(1, sequence([fill(5), sclp(25, 82, 1, 10)]), 25)]}})
r44 = make(objects, ["c44"], "r44.omf")
p = subprocess.run([tool, "omf", "import", r44, "--new", "8", "1", "--dump"], capture_output=True, timeout=600,
                   env=dict(os.environ, QUILLON_DEBUG_OUTPUT="stderr"))
dump = p.stdout.decode()
check(p.returncode == 0 and "rates sample=48000/1" in dump and re.search(r"^clip .*start=9600 length=48000 ", dump, re.M)
      and b"OMF: media sample rate 44100/1, import sample rate 48000/1" in p.stderr,
      "a 44.1 kHz import into a 48 kHz project: %s" % dump[-500:])

# 4b'. A master mob whose sound track runs at the 44.1 kHz of its media, used from
#     0.5 s: the clip plays the media from 0.5 s at the right pitch (the track's edit
#     units once counted samples of the project's 48 kHz, starting 44 ms late). An
#     exponential sweep shows both: its frequency at each end of the clip is sox's.
sweep44 = os.path.join(folder, "sweep44.wav")
sox("-n", "-r", "44100", "-c", "1", "-b", "16", sweep44, "synth", "2", "sine", "100-4000", "vol", "0.5")
objects = list(embedded("s44", 85, sweep44, 2 * 44100, hz=44100))
objects.append(master("ms44", 86, "sweep", [[(44100, 85, 1, 22050)]]))
objects[-1]["props"]["OMFI:MOBJ:Slots"][0]["props"]["OMFI:MSLT:EditRate"] = rate(44100, 1)
objects.append({"name": "cs44", "class": "CMOB", "props": {"OMFI:MOBJ:MobID": uid(87), "OMFI:MOBJ:Name": "S44",
                                                           "OMFI:MOBJ:Slots": [
    slot(1, sequence([sclp(25, 86, 1, 0)]), 25)]}})
s44 = make(objects, ["cs44"], "s44.omf")
out = os.path.join(folder, "s44.wav")
p = run("omf", "import", s44, "--new", "8", "1", "--clip-samples", "0:0", out)


def sweep_hz(samples):
    """The mean frequency of a stretch of a sine, from its upward zero crossings."""
    z = [k for k in range(1, len(samples)) if samples[k - 1] < 0 <= samples[k]]
    return (len(z) - 1) * 48000.0 / (z[-1] - z[0]) if len(z) > 2 else 0.0


want = array.array("f")
want.frombytes(subprocess.run(["sox", sweep44, "-t", "f32", "-", "trim", "22050s", "44100s", "rate", "48000"],
                              check=True, capture_output=True, timeout=120).stdout)
have = read_float(out) if p.returncode == 0 and os.path.exists(out) else []
check(len(have) == 48000 and all(abs(sweep_hz(have[a:b]) / sweep_hz(want[a:b]) - 1) < 0.02
                                 for a, b in ((0, 2400), (45600, 48000))),
      "a 44.1 kHz master-mob track used from 0.5 s: %d samples, %.0f Hz at the start (sox %.0f)"
      % (len(have), sweep_hz(have[:2400]), sweep_hz(want[:2400])))
# Saved and opened again, it plays the same span at the same pitch.
again, = reopened_clips(s44, [(0, 0)])
check(len(again) == 48000 and all(abs(sweep_hz(again[a:b]) / sweep_hz(want[a:b]) - 1) < 0.02
                                  for a, b in ((0, 2400), (45600, 48000))),
      "the reopened 44.1 kHz clip: %d samples" % len(again))

# 4c. Tracks 1 and 17 of one master mob play their own media (identities once kept the
#     track number modulo 16, so track 17 played track 1's media); a track number no
#     identity can hold apart (600) is refused with a log line and its clip stays offline.
objects = list(embedded("fa", 91, mono, 4 * 48000)) + list(embedded("fb", 92, stereo, 4 * 48000))
pieces = [[(48000, 91, 1, 0)]] * 16 + [[(48000, 92, 1, 0)]]
mm = master("m17", 93, "many", pieces)
mm["props"]["OMFI:MOBJ:Slots"].append(slot(600, sequence([sclp(48000, 92, 1, 0)]), 48000))
objects.append(mm)
objects.append({"name": "c17", "class": "CMOB", "props": {"OMFI:MOBJ:MobID": uid(94), "OMFI:MOBJ:Name": "T17",
                                                          "OMFI:MOBJ:Slots": [
    slot(1, sequence([sclp(25, 93, 1, 0)]), 25), slot(2, sequence([sclp(25, 93, 17, 0)]), 25),
    slot(3, sequence([sclp(25, 93, 600, 0)]), 25)]}})
t17 = make(objects, ["c17"], "t17.omf")
outs = [os.path.join(folder, "t17-%d.wav" % t) for t in (0, 1)]
p = subprocess.run([tool, "omf", "import", t17, "--new", "8", "1", "--clip-samples", "0:0", outs[0], "--clip-samples",
                    "1:0", outs[1], "--dump"], capture_output=True, timeout=600,
                   env=dict(os.environ, QUILLON_DEBUG_OUTPUT="stderr"))
dump = p.stdout.decode()
check(p.returncode == 0 and all(os.path.exists(o) for o in outs), "tracks 1 and 17: %s" % p.stderr.decode()[-400:])
if all(os.path.exists(o) for o in outs):
    check(read_float(outs[0]) == sox_f32(mono, 0, 48000), "track 1 of a master mob of 17 tracks differs from sox")
    check(read_float(outs[1]) == sox_f32(stereo, 0, 48000, 1), "track 17 plays other media than its own")
check(b"sound track 600 cannot be imported" in p.stderr and re.search(r"^clip track=3 ", dump, re.M)
      and not re.search(r"^clip-media track=3 ", dump, re.M), "track 600 is refused and stays offline: %s" % dump[-600:])

# 5. Answering no to the question about a file without compositions or master mobs: no
# import, and the user is told why; the same for files that are not OMF files.
empty = make([], [], "empty.omf")
p = run("omf", "import", empty, "--new", "8", "1", "--answers", "no", "--dump")
check(p.returncode == 1 and not re.search(r"^clip ", p.stdout.decode(), re.M) and b"holds no composition" in p.stderr,
      "an empty file: %d %s %s" % (p.returncode, p.stdout, p.stderr))
p = run("omf", "import", os.path.join(folder, "missing.omf"), "--new", "8", "1")
check(p.returncode == 1 and b"cannot read" in p.stderr, "a missing file: rc %d %s" % (p.returncode, p.stderr))
words = os.path.join(folder, "words.omf")
with open(words, "w") as f:
    f.write("these are words, not an OMF file")
p = run("omf", "import", words, "--new", "8", "1")
check(p.returncode == 1 and b"is not an OMF file" in p.stderr, "a text file: rc %d %s" % (p.returncode, p.stderr))

# 6. A file of another system's toolkit (the shared fixtures beside the clone): its clips
# where its README puts them, in samples of the 48 kHz media.
fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "shared", "fixtures", "omf")
gaps = os.path.join(fixtures, "r2_wave24_25fps_gaps.omf")
check(os.path.exists(gaps), "the shared OMF fixtures are beside the clone: %s" % fixtures)
if os.path.exists(gaps):
    p = run("omf", "import", gaps, "--new", "8", "1", "--dump")
    got = sorted((int(t), int(a), int(b), int(c)) for t, a, b, c in re.findall(
        r"^clip track=(\d+) start=(\d+) length=(\d+) offset=(\d+) ", p.stdout.decode(), re.M))
    check(p.returncode == 0 and got == [(1, 19200, 48000, 9600), (1, 96000, 48000, 0), (2, 57600, 38400, 48000)],
          "toolkit file: %d %s %s" % (p.returncode, got, p.stderr.decode()[-300:]))
# Its media beside it, found through the relative paths of its locators: the clip of
# track 2 plays the second file from its start.
for name, media in (("r2_external_wave_48k.omf", "r2_ext_b.wav"), ("r1_external_aifc_25fps.omf", "r1_ext_d.aifc")):
    external = os.path.join(fixtures, name)
    if not os.path.exists(external):
        continue
    p, have = clip_samples(external, 1, 0)
    want = sox_f32(os.path.join(fixtures, "media", media), 0, 48000)
    check(p.returncode == 0 and len(have) == 48000 and have == want,
          "%s beside its media: %d %d %s" % (name, p.returncode, len(have), p.stderr.decode()[-300:]))

shutil.rmtree(folder, ignore_errors=True) if not os.environ.get("KEEP") else print(folder)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
