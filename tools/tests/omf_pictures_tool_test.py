#!/usr/bin/env python3
"""OMF picture media made with `orvix-tool omf make` (no program on this system writes
OMF, so the layout is our own reading of OMF 2.1, docs/omf-properties.md) from media
that ffmpeg and cjpeg made: `omf pictures` must list each picture file mob and what the
media registration makes of it, and the frames read through the registered media must
match ffmpeg's own: DV frames of a DV region as ffmpeg decodes the DV file, two cjpeg
fields per frame interleaved at 40 dB or better against ffmpeg's frame, component
video byte for byte. An oversized field is refused with a message and no frame."""
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
folder = tempfile.mkdtemp(prefix="orvix-omf-pictures-")
os.environ["QUILLON_CONFIG_DIR"] = os.path.join(folder, "config")
os.makedirs(os.environ["QUILLON_CONFIG_DIR"])


def check(cond, what):
    if not cond:
        failures.append(what)


def run(*args):
    return subprocess.run([tool] + list(args), capture_output=True, timeout=600)


def p(name):
    return os.path.join(folder, name)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def sh(*args):
    return subprocess.run(list(args), capture_output=True, check=True).stdout


def psnr(a, b):
    if len(a) != len(b) or not a:
        return 0.0
    se = sum((x - y) * (x - y) for x, y in zip(a, b))
    return 999.0 if se == 0 else 10 * math.log10(255.0 * 255.0 * len(a) / se)


def uid(n):
    return {"type": "omfi:UID", "hex": struct.pack("<iII", 0x4F5A, n, n).hex()}


def rate(num, den):
    return {"type": "omfi:Rational", "hex": struct.pack("<ii", num, den).hex()}


def picture_mob(name, mob, descriptor, frames, data_class, data_file, extra=None):
    """A file mob with one picture track, its descriptor and its media data object."""
    fmob = {"name": name, "class": "SMOB", "props": {
        "OMFI:MOBJ:MobID": uid(mob), "OMFI:SMOB:MediaDescription": {"ref": descriptor},
        "OMFI:MOBJ:Slots": [{"class": "MSLT", "props": {
            "OMFI:MSLT:TrackDesc": {"ref": {"class": "TRKD", "props": {"OMFI:TRKD:TrackID": 1}}},
            "OMFI:MSLT:EditRate": rate(25, 1),
            "OMFI:MSLT:Segment": {"ref": {"class": "SCLP", "props": {
                "OMFI:CPNT:DataKind": "omfi:data:Picture", "OMFI:CPNT:Length": frames,
                "OMFI:SCLP:SourceID": {"type": "omfi:UID", "hex": "00" * 12},
                "OMFI:SCLP:SourceTrackID": 0, "OMFI:SCLP:StartTime": 0}}}}}]}}
    props = {"OMFI:MDAT:MobID": uid(mob), "OMFI:IDAT:ImageData": {"data": data_file}}
    props.update(extra or {})
    return fmob, {"name": name + "-data", "class": data_class, "props": props}


def make(name, pairs):
    spec = {"objects": [o for pair in pairs for o in pair],
            "head": {"OMFI:HEAD:Mobs": ["@" + m["name"] for m, _ in pairs],
                     "OMFI:HEAD:MediaData": ["@" + d["name"] for _, d in pairs]}}
    with open(p(name + ".json"), "w") as f:
        json.dump(spec, f)
    r = run("omf", "make", p(name + ".json"), p(name + ".omf"))
    check(r.returncode == 0, "omf make %s: %s" % (name, r.stderr.decode()))
    return p(name + ".omf")


def pictures(path, *args):
    r = run("omf", "pictures", path, *args)
    return r.returncode, r.stdout.decode(), r.stderr.decode()


layout = {"type": "omfi:LayoutType", "int": 1, "size": 1}
try:
    source = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=720x576:r=25"]

    # DV: 60 PAL frames named over the first 10,000,000 bytes of ffmpeg's DV file.
    sh(*source, "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-t", "3", "-f", "dv", p("p.dv"))
    with open(p("p10m.dv"), "wb") as f:
        f.write(read(p("p.dv"))[:10000000])
    cdci = {"class": "CDCI", "props": {"OMFI:MDFL:SampleRate": rate(25, 1), "OMFI:MDFL:Length": 60,
                                       "OMFI:DIDD:Compression": "DV/C", "OMFI:DIDD:StoredWidth": 720,
                                       "OMFI:DIDD:StoredHeight": 288, "OMFI:DIDD:FrameLayout": layout}}
    dv = make("dv", [picture_mob("dv", 7, cdci, 60, "JPEG", "p10m.dv")])
    rc, out, err = pictures(dv)
    check(rc == 0, "omf pictures dv: %s" % err)
    check("file-mob 20314.7.7 descriptor CDCI compression 0 first-frame-offset -1 length 60 rate 25/1" in out,
          "the DV descriptor: %s" % out)
    regions = [line.split() for line in out.splitlines() if line.startswith("registered dv-region")]
    check(len(regions) == 1 and regions[0][6:8] == ["length", "8640000"] and "frames 60" in out,
          "the DV region: %s" % out)
    # The region starts where the data lie in the file: p.dv's first bytes are there.
    if regions:
        offset = int(regions[0][5])
        check(read(dv)[offset:offset + 144000] == read(p("p.dv"))[:144000], "the DV region's offset")
    rc, out, err = pictures(dv, "--out", p("dv.uyvy"), "--first", "0", "--count", "60")
    check(rc == 0, "DV frames: %s" % err)
    sh("ffmpeg", "-nostdin", "-v", "error", "-y", "-i", p("p.dv"), "-frames:v", "60", "-pix_fmt", "uyvy422",
       "-f", "rawvideo", p("dv-ff.uyvy"))
    ours, theirs = read(p("dv.uyvy")), read(p("dv-ff.uyvy"))
    check(len(ours) == 60 * 829440 and len(theirs) == len(ours), "60 DV frames: %d bytes" % len(ours))
    # Luma as ffmpeg decodes it; chroma differs only by the 4:2:0 to 4:2:2 widening.
    check(ours[1::2] == theirs[1::2], "DV luma differs from ffmpeg's decode")
    for n in (0, 59):
        value = psnr(ours[n * 829440:(n + 1) * 829440], theirs[n * 829440:(n + 1) * 829440])
        check(value >= 45.0, "DV frame %d: PSNR %.2f dB" % (n, value))

    # JPEG: each frame the top field's picture, then the bottom one's, cjpeg compressed
    # from ffmpeg's fields.
    data, index = b"", []
    for n in range(3):
        index.append(len(data))
        for field in ("top", "bottom"):
            sh(*source, "-vf", "select=eq(n\\,%d),field=type=%s" % (n, field), "-frames:v", "1",
               "-f", "image2", p("%s%d.ppm" % (field, n)))
            data += sh("cjpeg", "-quality", "95", "-sample", "2x1", p("%s%d.ppm" % (field, n)))
    with open(p("fields.bin"), "wb") as f:
        f.write(data)
    jped = {"class": "JPED", "props": {"OMFI:MDFL:SampleRate": rate(25, 1), "OMFI:MDFL:Length": 3,
                                       "OMFI:DIDD:Compression": "JFIF", "OMFI:DIDD:StoredWidth": 720,
                                       "OMFI:DIDD:StoredHeight": 288, "OMFI:DIDD:FrameLayout": layout}}
    frame_index = {"OMFI:JPEG:FrameIndex": {"type": "omfi:Position32Array",
                                            "hex": b"".join(struct.pack("<I", v) for v in index).hex()}}
    jpeg = make("jpeg", [picture_mob("jpeg", 9, jped, 3, "JPEG", "fields.bin", frame_index)])
    rc, out, err = pictures(jpeg, "--out", p("jpeg.uyvy"), "--count", "3")
    check(rc == 0 and "registered importer 20314.9.9 #513 frames 3 size 720x576 rate 25/1" in out,
          "the JPEG source: %s %s" % (out, err))
    sh(*source, "-frames:v", "3", "-pix_fmt", "uyvy422", "-f", "rawvideo", p("src.uyvy"))
    src = read(p("src.uyvy"))
    ours = read(p("jpeg.uyvy"))
    for n in range(3):
        value = psnr(ours[n * 829440:(n + 1) * 829440], src[n * 829440:(n + 1) * 829440])
        check(value >= 40.0, "JPEG frame %d: PSNR %.2f dB" % (n, value))
    # A composition's picture clip over a master mob of the JPEG file mob imports onto
    # the video track with its media online.
    def sclp(length, mob, start):
        return {"class": "SCLP", "props": {"OMFI:CPNT:DataKind": "omfi:data:Picture", "OMFI:CPNT:Length": length,
                                            "OMFI:SCLP:SourceID": uid(mob), "OMFI:SCLP:SourceTrackID": 1,
                                            "OMFI:SCLP:StartTime": start}}

    def picture_slot(segment):
        return {"class": "MSLT", "props": {
            "OMFI:MSLT:TrackDesc": {"ref": {"class": "TRKD", "props": {"OMFI:TRKD:TrackID": 1}}},
            "OMFI:MSLT:EditRate": rate(25, 1),
            "OMFI:MSLT:Segment": {"ref": {"class": "SEQU", "props": {"OMFI:CPNT:DataKind": "omfi:data:Picture",
                                                                    "OMFI:SEQU:Components": [segment]}}}}}
    with open(p("jpeg.json")) as f:
        spec = json.load(f)
    spec["objects"] += [
        {"name": "mm", "class": "MMOB", "props": {"OMFI:MOBJ:MobID": uid(100), "OMFI:MOBJ:Name": "Pic take",
                                                  "OMFI:MOBJ:Slots": [picture_slot(sclp(3, 9, 0))]}},
        {"name": "cm", "class": "CMOB", "props": {"OMFI:MOBJ:MobID": uid(101), "OMFI:MOBJ:Name": "Reel",
                                                  "OMFI:MOBJ:Slots": [picture_slot(sclp(2, 100, 1))]}}]
    spec["head"]["OMFI:HEAD:Mobs"] += ["@mm", "@cm"]
    spec["head"]["OMFI:HEAD:CompositionMobs"] = ["@cm"]
    os.makedirs(p("drive"))
    with open(p("drive/comp.json"), "w") as f:
        json.dump(spec, f)
    shutil.copy(p("fields.bin"), p("drive/fields.bin"))
    r = run("media", "format", "--map", "M=" + p("drive"), "M:")
    check(r.returncode == 0, "media format: %s" % r.stderr.decode())
    r = run("omf", "make", p("drive/comp.json"), p("drive/comp.omf"))
    check(r.returncode == 0, "omf make comp: %s" % r.stderr.decode())
    r = run("omf", "import", p("drive/comp.omf"), "--new", "8", "1", "--map", "M=" + p("drive"), "--dump")
    dump = r.stdout.decode()
    check(r.returncode == 0 and 'clip track=0 start=0 length=3840 offset=1920' in dump and
          'name="Pic take"' in dump, "the composition's picture clip: %s" % dump[-2000:])
    check("type=1 path=\"M:\\comp.omf\" online=1" in dump, "the picture clip's media: %s" % dump[-2000:])

    # One field alone with the full-quality setting off.
    rc, out, err = pictures(jpeg, "--quality", "field", "--out", p("field.uyvy"))
    check(rc == 0 and "size 720x288" in out, "one field: %s %s" % (out, err))
    top = b"".join(src[y * 1440:(y + 1) * 1440] for y in range(0, 576, 2))
    value = psnr(read(p("field.uyvy")), top)
    check(value >= 40.0, "the first field: PSNR %.2f dB" % value)

    # An oversized field: the second field followed by 9 MiB that belong to it.
    with open(p("big.bin"), "wb") as f:
        f.write(data[:index[1]] + bytes(9 << 20))
    big = make("big", [picture_mob("big", 10, jped, 1, "JPEG", "big.bin",
                                   {"OMFI:JPEG:FrameIndex": {"type": "omfi:Position32Array", "hex": "00000000"}})])
    rc, out, err = pictures(big, "--out", p("big.uyvy"))
    check(rc == 1 and "frame 0 cannot be read" in err and not os.path.exists(p("big.uyvy")),
          "an oversized field: %d %s" % (rc, err))

    # Component video: 4:2:2 in separate fields, field 1 of each frame then field 2.
    fields = b""
    for n in range(3):
        frame = src[n * 829440:(n + 1) * 829440]
        rows = [frame[y * 1440:(y + 1) * 1440] for y in range(576)]
        fields += b"".join(rows[0::2]) + b"".join(rows[1::2])
    with open(p("cdci.bin"), "wb") as f:
        f.write(fields)
    cdci422 = {"class": "CDCI", "props": {"OMFI:MDFL:SampleRate": rate(25, 1), "OMFI:MDFL:Length": 3,
                                          "OMFI:DIDD:StoredWidth": 720, "OMFI:DIDD:StoredHeight": 288,
                                          "OMFI:CDCI:ComponentWidth": 8,
                                          "OMFI:CDCI:HorizontalSubsampling": {"type": "omfi:UInt32", "int": 2},
                                          "OMFI:DIDD:FrameLayout": layout}}
    component = make("cdci", [picture_mob("cdci", 11, cdci422, 3, "IDAT", "cdci.bin")])
    rc, out, err = pictures(component, "--out", p("cdci.uyvy"), "--count", "3")
    check(rc == 0 and "registered importer 20314.11.11 #513 frames 3 size 720x576" in out, "CDCI: %s %s" % (out, err))
    check(read(p("cdci.uyvy")) == src, "CDCI frames differ from ffmpeg's")
    # The movie import's reader opens an OMF file by its extension.
    r = run("foreign", "frames", component, "--format", "bgra", "--first", "1", "--count", "1", "--out", p("c.bgra"))
    check(r.returncode == 0, "foreign frames of an OMF file: %s" % r.stderr.decode())
    # The video import reads an OMF file's pictures by its extension into native video.
    os.makedirs(p("drive"), exist_ok=True)
    shutil.copy(component, p("drive/cdci.omf"))
    media = ["--media", "M=" + p("drive")]
    project = p("drive/import.quillon")
    r = run("edit", "--project", project, "--new", "1", "1", *media, "--save", project)
    check(r.returncode == 0, "project for the video import: %s" % r.stderr.decode())
    r = run("import-video", "M:\\cdci.omf", "--project", project, *media)
    placed = [l.split()[1:] for l in r.stdout.decode().splitlines() if l.startswith("frames ")]
    check(r.returncode == 0 and placed == [["3"]],
          "video import of an OMF file: %d %s %s" % (r.returncode, r.stdout.decode(), r.stderr.decode()))
finally:
    shutil.rmtree(folder, ignore_errors=True)

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
