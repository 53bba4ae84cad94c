#!/usr/bin/env python3
"""Makes a composition with `orvix-tool omf make` (no program on this system writes OMF,
so the file's layout is our own reading of OMF 2.1) and checks what `omf edls` reads of
it: the frame rate from the timecode track, each sound track by its id, and the clips
with the positions, lengths and fades worked out here by hand."""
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
folder = tempfile.mkdtemp(prefix="orvix-omf-edls-")
FRAME = 14112000000000 // 25  # PTU per frame at 25 fps


def check(cond, what):
    if not cond:
        failures.append(what)


def run(*args):
    return subprocess.run([tool] + list(args), capture_output=True, timeout=600)


def uid(n):
    return {"type": "omfi:UID", "hex": struct.pack("<iII", 0x4F5A, n, n).hex()}


def rate(num, den):
    return {"type": "omfi:Rational", "hex": struct.pack("<ii", num, den).hex()}


def clip(length, mob):
    return {"class": "SCLP", "props": {"OMFI:CPNT:DataKind": "omfi:data:Sound", "OMFI:CPNT:Length": length,
                                        "OMFI:SCLP:SourceID": uid(mob), "OMFI:SCLP:SourceTrackID": 1,
                                        "OMFI:SCLP:StartTime": 0}}


def part(cls, length, kind="omfi:data:Sound"):
    return {"class": cls, "props": {"OMFI:CPNT:DataKind": kind, "OMFI:CPNT:Length": length}}


def sequence(parts, kind="omfi:data:Sound"):
    return {"class": "SEQU", "props": {"OMFI:CPNT:DataKind": kind, "OMFI:SEQU:Components": parts}}


def slot(track_id, segment, num=25, den=1):
    return {"class": "MSLT", "props": {
        "OMFI:MSLT:TrackDesc": {"ref": {"class": "TRKD", "props": {"OMFI:TRKD:TrackID": track_id,
                                                                   "OMFI:TRKD:TrackName": "T%d" % track_id}}},
        "OMFI:MSLT:Segment": {"ref": segment}, "OMFI:MSLT:EditRate": rate(num, den)}}


tccp = {"class": "TCCP", "props": {"OMFI:CPNT:DataKind": "omfi:data:Timecode", "OMFI:CPNT:Length": 100000,
                                   "OMFI:TCCP:Start": 0,
                                   "OMFI:TCCP:FPS": {"type": "omfi:UInt16", "int": 25, "size": 2},
                                   "OMFI:TCCP:Drop": {"type": "omfi:Boolean", "int": 0, "size": 1}}}
comp = {"name": "comp", "class": "CMOB", "props": {
    "OMFI:MOBJ:MobID": {"mobid": 77},
    "OMFI:MOBJ:Name": "Reel 1",
    "OMFI:MOBJ:Slots": [slot(1, tccp),
                        slot(3, sequence([clip(100, 11), part("TRAN", 10), clip(50, 12)])),
                        slot(7, sequence([part("FILL", 20), clip(40, 13)]))]}}
spec = {"objects": [comp], "head": {"OMFI:HEAD:CompositionMobs": ["@comp"], "OMFI:HEAD:Mobs": ["@comp"]}}
spec_path = os.path.join(folder, "spec.json")
with open(spec_path, "w") as f:
    json.dump(spec, f)
omf = os.path.join(folder, "reel.omf")
p = run("omf", "make", spec_path, omf)
check(p.returncode == 0, "omf make: %s" % p.stderr.decode())

p = run("omf", "edls", omf, "--option", "clipname=subclip", "--option", "eqprerender=0")
out = p.stdout.decode()
check(p.returncode == 0, "omf edls: rc %d %s" % (p.returncode, p.stderr.decode()))
check("result 1 compositions 1" in out, "one composition: %s" % out)
m = re.search(r'composition (\S+) "Reel 1" index 0 rev 2 frame 25/1 drop 0 .* clips 3 lowest sound 3 picture -1 '
              r'tracks 2', out)
check(m is not None, "the composition line: %s" % out)
tracks = re.findall(r'  track (\d+) sound "(T\d+)" clips (\d+)', out)
check(tracks == [("3", "T3", "2"), ("7", "T7", "1")], "tracks by id: %s" % tracks)
clips = [tuple(int(v) // FRAME for v in c) for c in
         re.findall(r"start (\d+) length (\d+) offset \d+ fadein (\d+) fadeout (\d+)", out)]
# A 10-frame transition starts the second clip 10 frames early with a 10-frame fade-in;
# the filler puts the clip of track 7 at frame 20.
check(clips == [(0, 100, 0, 0), (90, 50, 10, 0), (20, 40, 0, 0)], "clips: %s" % clips)
check(re.search(r"source 20314\.11\.11 #1", out) is not None, "the clip's source mob: %s" % out)

p = run("omf", "edls", omf, "--search", folder + ":sub", "--option", "externalfiles=search")
check(p.returncode == 0 and p.stdout.decode() == out, "search folders change nothing of a file without external media")
p = run("omf", "edls", omf, "--option", "colour=red")
check(p.returncode == 2, "an unknown option is refused: rc %d" % p.returncode)
p = run("omf", "edls", os.path.join(folder, "missing.omf"))
check(p.returncode == 1 and b"result -1" in p.stdout, "a missing file: %s" % p.stdout)

shutil.rmtree(folder, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
