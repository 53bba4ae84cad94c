#!/usr/bin/env python3
"""Exports a project made from sox WAVs (through an AES31 list, saved by `orvix-tool
formats import`) with `orvix-tool omf export`: embedded at OMF 2.x, the file read back
with `omf import` gives the same clips to the sample; `omf dump` shows the composition,
its sound tracks and the -6 dB gain level; each embedded data object cut out at its
dumped offset is a WAV that soxi reads with the source's rate, channels and bits and
whose samples equal the source's. External media beside the file take free names and
leave the user's own file alone."""
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import omf_reader  # noqa: E402  (our own reader of the public layout, not the program's)

tool = sys.argv[1]
if shutil.which("sox") is None or shutil.which("soxi") is None:
    print("sox missing: omf export tool test skipped")
    sys.exit(0)
failures = []
folder = tempfile.mkdtemp(prefix="orvix-omf-export-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))
drive = os.path.join(folder, "drive")
base = os.path.join(folder, "base")
out = os.path.join(drive, "out")
for d in (drive, base, out):
    os.makedirs(d)


def check(cond, what):
    if not cond:
        failures.append(what)


def run(*args):
    return subprocess.run([tool] + list(args), capture_output=True, text=True, env=env, timeout=600)


def clips(text):
    found = []
    for line in text.splitlines():
        if line.startswith("clip "):
            f = dict(re.findall(r'(\w+)=("[^"]*"|\S+)', line))
            found.append((int(f["track"]), int(f["start"]), int(f["length"]), int(f["offset"]), int(f["gain"])))
    return found


def below(f, oid, seen=None):
    """Every object reachable from `oid` through object references, `oid` first."""
    seen = set() if seen is None else seen
    if oid in seen or oid not in f.props:
        return []
    seen.add(oid)
    out = [oid]
    for name, (kind, _, _) in f.props[oid].items():
        if kind == "omfi:ObjRef":
            out += below(f, f.ref(oid, name), seen)
        elif kind == "omfi:ObjRefArray":
            for r in f.refs(oid, name):
                out += below(f, r, seen)
    return out


def slot_with_track(f, mob, track_id, key="OMFI:MOBJ:Slots"):
    for slot in f.refs(mob, key):
        desc = f.ref(slot, "OMFI:MSLT:TrackDesc")
        if desc is not None and f.integer(desc, "OMFI:TRKD:TrackID") == track_id:
            return slot
    return None


def independent_check(path, embedded, tracks, channels, folder_of_files=None):
    """What our own reader of the public layout finds in an exported OMF 2.x file: the
    composition "Tarvex Composition" with a timecode track 1 and sound tracks 2, 3, ...
    named "Track n"; behind every source clip a master mob, behind its track 1 a file mob
    with a WAVE descriptor, and behind that a tape mob's sound track 3 (embedded media,
    whose data objects carry the file mob's id) or a network locator naming a file that
    is there (media beside the file)."""
    what = os.path.basename(path)
    try:
        f = omf_reader.OmfFile(path)
    except omf_reader.OmfReadError as e:
        check(False, "%s: the independent reader cannot read it: %s" % (what, e))
        return
    check(f.revision == 2, "%s is an OMF 2.x file" % what)
    comps = [c for c in f.of_class("CMOB") if f.string(c, "OMFI:MOBJ:Name") == "Tarvex Composition"]
    check(len(comps) == 1 and comps[0] in f.refs(f.head, "OMFI:HEAD:Mobs")
          and comps[0] in f.refs(f.head, "OMFI:HEAD:PrimaryMobs"),
          "%s: one composition \"Tarvex Composition\" listed in the header, the primary mob" % what)
    if len(comps) != 1:
        return
    slots = f.refs(comps[0], "OMFI:MOBJ:Slots")
    check(len(slots) == tracks + 1, "%s: %d tracks in the composition" % (what, len(slots)))
    mobs = f.mobs_by_id()
    masters, file_mobs, tapes = set(), set(), set()
    for number, slot in enumerate(slots, 1):
        desc = f.ref(slot, "OMFI:MSLT:TrackDesc")
        segment = f.ref(slot, "OMFI:MSLT:Segment")
        check(desc is not None and f.integer(desc, "OMFI:TRKD:TrackID") == number, "%s: track %d" % (what, number))
        if number == 1:
            check(f.data_kind(segment) == "omfi:data:Timecode", "%s: track 1 is timecode" % what)
            continue
        check(f.data_kind(segment) == "omfi:data:Sound" and f.string(desc, "OMFI:TRKD:TrackName") == "Track %d" % number,
              "%s: track %d is a sound track named Track %d" % (what, number, number))
        for clip in below(f, segment):
            if f.classes.get(clip) != "SCLP" or f.uid(clip, "OMFI:SCLP:SourceID") in (None, (0, 0, 0)):
                continue
            master = mobs.get(f.uid(clip, "OMFI:SCLP:SourceID"))
            check(f.classes.get(master) == "MMOB", "%s: a clip of track %d plays a master mob" % (what, number))
            mslot = slot_with_track(f, master, f.integer(clip, "OMFI:SCLP:SourceTrackID"))
            check(mslot is not None, "%s: the master mob has the track the clip names" % what)
            if master is None or mslot is None:
                continue
            masters.add(master)
            for piece in below(f, f.ref(mslot, "OMFI:MSLT:Segment")):
                if f.classes.get(piece) != "SCLP":
                    continue
                fmob = mobs.get(f.uid(piece, "OMFI:SCLP:SourceID"))
                descriptor = f.ref(fmob, "OMFI:SMOB:MediaDescription") if fmob else None
                check(f.classes.get(fmob) == "SMOB" and f.classes.get(descriptor) in ("WAVD", "AIFD"),
                      "%s: the master mob's track is a file mob's media" % what)
                if fmob is None or descriptor is None:
                    continue
                file_mobs.add(fmob)
                if embedded:
                    fslot = slot_with_track(f, fmob, 1)
                    tape_clip = f.ref(fslot, "OMFI:MSLT:Segment") if fslot else None
                    tape = mobs.get(f.uid(tape_clip, "OMFI:SCLP:SourceID")) if tape_clip else None
                    tdesc = f.ref(tape, "OMFI:SMOB:MediaDescription") if tape else None
                    check(f.classes.get(tdesc) == "MDTP" and f.integer(tape_clip, "OMFI:SCLP:SourceTrackID") == 3
                          and slot_with_track(f, tape, 3) is not None,
                          "%s: behind the file mob lies a tape mob's track 3" % what)
                    if tape is not None:
                        tapes.add(tape)
                    data = [d for d in f.refs(f.head, "OMFI:HEAD:MediaData")
                            if f.uid(d, "OMFI:MDAT:MobID") == f.uid(fmob, "OMFI:MOBJ:MobID")]
                    check(len(data) == 1 and (f.raw(data[0], "OMFI:WAVE:AudioData") or b"")[:4] == b"RIFF",
                          "%s: the file mob's WAVE data object is a RIFF file" % what)
                else:
                    urls = [f.string(loc, "OMFI:NETL:URLString") for loc in f.refs(descriptor, "OMFI:MDES:Locator")
                            if f.classes.get(loc) == "NETL"]
                    names = [urllib.parse.unquote(u).rsplit("/", 1)[-1] for u in urls if u]
                    check(len(names) == 1 and os.path.isfile(os.path.join(folder_of_files, names[0])),
                          "%s: the file mob's locator names a file beside the OMF (%s)" % (what, urls))
                    # The raw reference: a DOS locator holding the file's name alone.
                    dos = [f.string(loc, "OMFI:DOSL:PathName") for loc in f.refs(descriptor, "OMFI:MDES:Locator")
                           if f.classes.get(loc) == "DOSL"]
                    check(dos == names[:1], "%s: the raw reference names the file %s (%s)" % (what, names, dos))
    check(len(masters) == channels and len(file_mobs) == channels and len(tapes) == (channels if embedded else 0),
          "%s: %d master, %d file and %d tape mobs behind the clips" % (what, len(masters), len(file_mobs), len(tapes)))


try:
    # The folder is a media drive: the store finds the project's media on it.
    p = run("media", "format", "--map", "M=" + drive, "M:")
    check(p.returncode == 0, "format: %s" % p.stderr)
    subprocess.run(["sox", "-q", "-n", "-r", "48000", "-b", "16", "-c", "1", os.path.join(drive, "Take 1.wav"),
                    "synth", "6", "sine", "300"], check=True)
    subprocess.run(["sox", "-q", "-n", "-r", "48000", "-b", "24", "-c", "2", os.path.join(drive, "Stereo.wav"),
                    "synth", "6", "sine", "440", "sine", "660"], check=True)
    with open(os.path.join(drive, "in.adl"), "w") as f:
        f.write("<ADL>\n<SEQUENCE>\n(SEQ_DEST_START) 00.00.00.00/0000\n</SEQUENCE>\n<SOURCE_INDEX>\n"
                "(Index) 1 (F) \"URL:file://localhost/M:/Take 1.wav\" _ 00.00.00.00/0000 00.00.06.00/0000 _ N\n"
                "(Index) 2 (F) \"URL:file://localhost/M:/Stereo.wav\" _ 00.00.00.00/0000 00.00.06.00/0000 _ N\n"
                "</SOURCE_INDEX>\n<EVENT_LIST>\n"
                "(Entry) 1 (Cut) I 1 1 1 00.00.00.10/0000 00.00.01.00/0000 00.00.02.00/0000 _ (Gain) _ -6.0 "
                "(Rem) NAME \"Take 1\"\n"
                "(Entry) 2 (Cut) I 2 1~2 3~4 00.00.00.05/0100 00.00.00.20/0000 00.00.03.00/0000 _ (Rem) NAME \"Pair\"\n"
                "</EVENT_LIST>\n</ADL>\n")
    project = os.path.join(drive, "Reel.quillon")
    p = run("formats", "import", os.path.join(drive, "in.adl"), "--format", "adl", "--new", "4", "0",
            "--base", base, "--media", "M=" + drive, "--save", project, "--dump")
    check(p.returncode == 0, "project made: %s %s" % (p.stdout[-400:], p.stderr[-400:]))
    before = clips(p.stdout)
    check(len(before) == 3, "three clips in the project: %s" % before)

    mix = os.path.join(out, "mix.omf")
    p = run("omf", "export", project, mix, "--base", base, "--map", "M=" + drive)
    check(p.returncode == 0, "embedded export: %s %s" % (p.stdout[-600:], p.stderr[-600:]))
    check(sorted(os.listdir(out)) == ["mix.omf"], "only the OMF file in the folder: %s" % os.listdir(out))
    if not os.path.exists(mix):
        raise SystemExit("\n".join(failures))
    independent_check(mix, True, 4, 3)
    p = run("omf", "dump", mix, "--props", "--media")
    dump = p.stdout
    check('"Tarvex Composition"' in dump or "Tarvex Composition" in dump, "the composition is named")
    for track in ("Track 2", "Track 3", "Track 4", "Track 5"):
        check(track in dump, "sound track %s is in the file" % track)
    check("omfi:effect:MonoAudioGain" in dump, "a mono audio gain effect")
    # Each embedded data object is a whole WAV file.
    runs = re.findall(r"media @0x[0-9a-f]+ WAVE OMFI:WAVE:AudioData offset (\d+) length (\d+)", dump)
    check(len(runs) == 3, "three embedded channels: %s" % runs)
    with open(mix, "rb") as f:
        data = f.read()
    # -6 dB in units of 2^-29, rounded up (so that a reader rounding down to tenths of a dB
    # finds -6.0 again): 269072848.
    level = math.ceil(10 ** (-6 / 20) * 2 ** 29)
    check(struct.pack("<ii", level, 536870912) in data or struct.pack(">ii", level, 536870912) in data,
          "the -6 dB level %d/536870912 is written" % level)
    for i, (offset, length) in enumerate(runs):
        piece = os.path.join(folder, "piece%d.wav" % i)
        with open(piece, "wb") as f:
            f.write(data[int(offset):int(offset) + int(length)])
        info = subprocess.run(["soxi", piece], capture_output=True, text=True)
        check(info.returncode == 0, "soxi reads embedded channel %d" % i)
        check("Sample Rate    : 48000" in info.stdout, "channel %d at 48 kHz" % i)
        check("Channels       : 1" in info.stdout, "channel %d is mono" % i)
    # The samples of the stereo media's channels equal the source's.
    got = sorted(subprocess.run(["soxi", "-b", os.path.join(folder, "piece%d.wav" % i)], capture_output=True,
                                text=True).stdout.strip() for i in range(len(runs)))
    check(got == ["16", "24", "24"], "the embedded media keep their widths: %s" % got)
    sources = [subprocess.run(["sox", os.path.join(drive, "Take 1.wav"), "-t", "raw", "-"], capture_output=True).stdout]
    for c in ("1", "2"):
        sources.append(subprocess.run(["sox", os.path.join(drive, "Stereo.wav"), "-t", "raw", "-", "remix", c],
                                      capture_output=True).stdout)
    matched = set()
    for i in range(len(runs)):
        a = subprocess.run(["sox", os.path.join(folder, "piece%d.wav" % i), "-t", "raw", "-"], capture_output=True).stdout
        check(a in sources, "embedded channel %d equals a channel of its source" % i)
        if a in sources:
            matched.add(sources.index(a))
    check(matched == {0, 1, 2}, "every source channel is embedded once: %s" % matched)

    p = run("omf", "import", mix, "--new", "4", "0", "--base", base, "--map", "M=" + drive, "--dump")
    after = clips(p.stdout)
    check(len(after) == len(before), "the same number of clips back: %s / %s" % (after, before))
    for a, b in zip(sorted(after), sorted(before)):
        # The import reads the level a tenth of a dB low (it rounds down).
        check(a[0] == b[0] and all(abs(x - y) <= 1 for x, y in zip(a[1:4], b[1:4])) and abs(a[4] - b[4]) <= 1,
              "clip back %s / %s" % (a, b))

    # External media: the user's file of the first name is left alone.
    for name in os.listdir(out):
        os.remove(os.path.join(out, name))
    with open(os.path.join(out, "Take 1_00.wav"), "w") as f:
        f.write("mine")
    p = run("omf", "export", project, mix, "--base", base, "--map", "M=" + drive, "--media", "external", "--bits", "24")
    check(p.returncode == 0, "external export: %s %s" % (p.stdout[-600:], p.stderr[-600:]))
    names = sorted(os.listdir(out))
    check(names == ["Pair_00.wav", "Pair_01.wav", "Take 10_00.wav", "Take 1_00.wav", "mix.omf"],
          "files beside the OMF: %s" % names)
    with open(os.path.join(out, "Take 1_00.wav")) as f:
        check(f.read() == "mine", "the user's file is unchanged")
    for n in ("Pair_00.wav", "Take 10_00.wav"):
        bits = subprocess.run(["soxi", "-b", os.path.join(out, n)], capture_output=True, text=True).stdout.strip()
        check(bits == "24", "%s is 24-bit (%s)" % (n, bits))
    p = run("omf", "dump", mix, "--props")
    check("Take%2010_00.wav" in p.stdout, "the locator names the channel file")
    independent_check(mix, False, 4, 3, out)

    # AIFF channel files beside an OMF 1.x file: sox reads each as AIFF with the source's
    # samples, and the file imported again finds them through its locators.
    for name in os.listdir(out):
        os.remove(os.path.join(out, name))
    p = run("omf", "export", project, mix, "--base", base, "--map", "M=" + drive, "--media", "external", "--format",
            "aiff", "--rev", "1")
    check(p.returncode == 0, "AIFF export: %s %s" % (p.stdout[-600:], p.stderr[-600:]))
    names = sorted(os.listdir(out))
    check(names == ["Pair_00.aif", "Pair_01.aif", "Take 1_00.aif", "mix.omf"], "AIFF files beside the OMF: %s" % names)
    for n, src, remix, bits in (("Take 1_00.aif", "Take 1.wav", "1", "16"), ("Pair_00.aif", "Stereo.wav", "1", "24"),
                                ("Pair_01.aif", "Stereo.wav", "2", "24")):
        made = os.path.join(out, n)
        info = subprocess.run(["soxi", "-t", made], capture_output=True, text=True).stdout.strip()
        check(info == "aiff", "%s is an AIFF file (%s)" % (n, info))
        check(subprocess.run(["soxi", "-b", made], capture_output=True, text=True).stdout.strip() == bits,
              "%s keeps %s bits" % (n, bits))
        a = subprocess.run(["sox", made, "-t", "raw", "-e", "signed", "-L", "-"], capture_output=True).stdout
        b = subprocess.run(["sox", os.path.join(drive, src), "-t", "raw", "-e", "signed", "-L", "-", "remix", remix],
                           capture_output=True).stdout
        check(len(a) > 0 and a == b, "%s holds the samples of channel %s of %s" % (n, remix, src))
    p = run("omf", "import", mix, "--new", "4", "0", "--base", base, "--map", "M=" + drive, "--dump")
    after = clips(p.stdout)
    check(len(after) == len(before) and len(re.findall(r"^clip-media ", p.stdout, re.M)) == len(before),
          "the OMF 1.x file with AIFF files beside it imports online: %s" % p.stdout[-800:])
    for a, b in zip(sorted(after), sorted(before)):
        check(a[0] == b[0] and all(abs(x - y) <= 1 for x, y in zip(a[1:4], b[1:4])), "AIFF clip back %s / %s" % (a, b))
finally:
    shutil.rmtree(folder, ignore_errors=True)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("omf export tool test passed")
