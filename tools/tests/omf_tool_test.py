#!/usr/bin/env python3
"""Makes OMF containers with `orvix-tool omf make` around WAVE files made by sox, and
checks them with tools that are not ours: the label's magic with od, each
embedded WAVE cut out at the offset and length `omf dump --media` prints and read by
soxi and sox; both revisions dump the same; a table of contents past 4 GiB takes the
extended label; broken containers are refused."""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import omf_reader  # noqa: E402  (our own reader of the public layout, not the program's)

tool = sys.argv[1]
failures = []
folder = tempfile.mkdtemp(prefix="orvix-omf-tool-")


def check(cond, what):
    if not cond:
        failures.append(what)


def run(*args):
    return subprocess.run([tool] + list(args), capture_output=True, timeout=600)


def sox(*args):
    subprocess.run(["sox"] + list(args), check=True, capture_output=True)


def raw_samples(path):
    return subprocess.run(["sox", path, "-t", "raw", "-"], check=True, capture_output=True).stdout


a = os.path.join(folder, "a.wav")
b = os.path.join(folder, "b.wav")
sox("-n", "-r", "48000", "-c", "1", "-b", "24", a, "synth", "2", "sine", "997")
sox("-n", "-r", "44100", "-c", "2", "-b", "16", b, "synth", "3", "noise")


def file_mob(name, wav, rate, length, locator):
    return {"name": name, "class": "SMOB", "props": {
        "OMFI:MOBJ:MobID": {"mobid": len(name) * 1000 + rate},
        "OMFI:MOBJ:Name": name,
        "OMFI:SMOB:MediaDescription": {"ref": {"class": "WAVD", "props": {
            "OMFI:MDFL:SampleRate": {"type": "omfi:Rational", "hex": "%08x00000001" % rate},
            "OMFI:MDFL:Length": {"type": "omfi:Length32", "int": length, "size": 4},
            "OMFI:MDES:Locator": [{"class": "UNXL", "props": {"OMFI:UNXL:PathName": locator}},
                                  {"class": "NETL", "props": {"OMFI:NETL:URLString": "file://localhost" + locator}}],
            "OMFI:WAVD:Summary": {"type": "omfi:DataValue", "hex": "52494646"}}}}}}


def media_data(name, wav, mob):
    return {"name": name, "class": "WAVE", "props": {
        "OMFI:MDAT:MobID": {"ref": "@" + mob},
        "OMFI:WAVE:Data": {"data": os.path.basename(wav)}}}


def master_mob(name, source):
    return {"name": name, "class": "MMOB", "props": {
        "OMFI:MOBJ:Name": name,
        "OMFI:MOBJ:Slots": [{"class": "MSLT", "props": {
            "OMFI:MSLT:Segment": {"ref": {"class": "SCLP", "props": {
                "OMFI:CPNT:Length": 96000, "OMFI:SCLP:SourceID": {"ref": "@" + source}}}}}}]}}


composition = {"name": "comp", "class": "CMOB", "props": {
    "OMFI:MOBJ:Name": "Composition One",
    "OMFI:MOBJ:AppCode": 0,
    "OMFI:MOBJ:Slots": [{"class": "MSLT", "props": {"OMFI:MSLT:Segment": {"ref": {"class": "SEQU", "props": {
        "OMFI:SEQU:Components": [
            {"class": "SCLP", "props": {"OMFI:CPNT:Length": 48000, "OMFI:SCLP:SourceID": {"ref": "@masterA"}}},
            {"class": "TRAN", "props": {"OMFI:CPNT:Length": 100, "OMFI:TRAN:CutPoint": 50}},
            {"class": "FILL", "props": {"OMFI:CPNT:Length": 1000}},
            {"class": "NEST", "props": {"OMFI:NEST:Slots": [
                {"class": "SCLP", "props": {"OMFI:CPNT:Length": 2000, "OMFI:SCLP:SourceID": {"ref": "@masterB"}}}]}},
            {"class": "SLCT", "props": {"OMFI:SLCT:Selected": {"ref": {"class": "FILL", "props": {
                "OMFI:CPNT:Length": 10}}}}},
            {"class": "PVOL", "props": {"OMFI:CPNT:Length": 500, "OMFI:PVOL:Level": {
                "type": "omfi:Rational", "hex": "0000000100000002"}}}]}}}}}]}}

spec = {
    "objects": [file_mob("fileA", a, 48000, 96000, a), file_mob("fileB", b, 44100, 132300, b),
                media_data("dataA", a, "fileA"), media_data("dataB", b, "fileB"),
                master_mob("masterA", "fileA"), master_mob("masterB", "fileB"), composition],
    "head": {"OMFI:HEAD:CompositionMobs": ["@comp"], "OMFI:HEAD:Mobs": ["@comp", "@masterA", "@masterB", "@fileA", "@fileB"],
             "OMFI:HEAD:MediaData": ["@dataA", "@dataB"]}}
spec_path = os.path.join(folder, "spec.json")
with open(spec_path, "w") as f:
    json.dump(spec, f)

def container_check(path, rev):
    """What a writer must give a toolkit reader, read from the bytes: the label, the
    table object's own properties (their extents patched in), names, user ids from
    0x10000, reference lists for every reference of a coded table, and 1 KiB buffers
    that end in padding and start with a generation."""
    data = open(path, "rb").read()
    label = data[-24:]
    flags, bufsize, major, minor, toc_offset, toc_size = struct.unpack("<HHHHII", label[8:])
    check((flags, bufsize, major, minor) == ((0x0101 if rev == "2" else 0), 1, int(rev), 0),
          "rev %s: label fields %s" % (rev, (flags, bufsize, major, minor)))
    check(toc_offset % 4 == 0 and toc_offset + toc_size + 24 == len(data), "rev %s: the table ends at the label" % rev)
    b = omf_reader.Bento(path)
    own = list(b.objects.get(1, {}).items())[:5]
    check([pid for pid, _ in own] == [2, 3, 4, 5, 6] and all(v[0].type_id == 19 for _, v in own),
          "rev %s: the table object's properties 2 to 6 first: %s" % (rev, [pid for pid, _ in own]))
    if len(own) == 5:
        check(b.bytes_of(own[1][1][0]) == struct.pack("<I", 0x10000), "rev %s: the lowest user id" % rev)
        check(b.file_runs(own[2][1][0]) == [(toc_offset, toc_size)], "rev %s: the table's extent is patched" % rev)
        check(b.file_runs(own[3][1][0]) == [(0, len(data))], "rev %s: the container's extent is patched" % rev)
        seed = struct.unpack("<I", b.bytes_of(own[0][1][0]))[0]
        check(seed > max(b.objects), "rev %s: the seed %d is past every id" % (rev, seed))
    check(all(o == 1 or o >= 0x10000 for o in b.objects), "rev %s: user ids from 0x10000" % rev)
    for oid, props in b.objects.items():
        for pid in (23, 24):
            if pid in props:
                check(props[pid][0].type_id == 21 and b.bytes_of(props[pid][0]).endswith(b"\0"), "a name of %x" % oid)
    if rev != "2":
        return
    f = omf_reader.OmfFile(path)
    for oid, named in f.props.items():
        for name, (typ, raw, value) in named.items():
            if typ in ("omfi:ObjRef", "omfi:ObjRefArray") and raw not in (b"\0\0",):
                rec = f.bento.reflists.get(id(value))
                check(rec is not None and 31 in b.objects.get(rec, {}), "%x %s has no reference list" % (oid, name))
    # The coded table in 1 KiB buffers: each ends in code 24 and filler, and its first
    # object, property or type entry is followed by a generation.
    toc = data[toc_offset:toc_offset + toc_size]
    sizes = {1: 12, 2: 8, 3: 4, 4: 4, 5: 8, 6: 8, 7: 12, 8: 12, 9: 0, 10: 4, 11: 4, 12: 4, 13: 4, 14: 4, 15: 4,
             25: 16, 26: 16}
    pos, fresh = 0, True
    while pos < len(toc):
        op = toc[pos]
        if pos % 1024 == 0:
            fresh = True
        if op == 24:
            rest = toc[pos + 1:min(len(toc), (pos // 1024 + 1) * 1024)]
            check(all(c == 0xFF for c in rest), "rev 2: filler after the end of a buffer at %d" % pos)
            pos = (pos // 1024 + 1) * 1024
            continue
        check(op in sizes, "rev 2: entry %d at %d" % (op, pos))
        if op not in sizes:
            break
        check(pos // 1024 == (pos + sizes[op]) // 1024, "rev 2: an entry across a buffer at %d" % pos)
        if op in (1, 2, 3) and fresh:
            check(toc[pos + 1 + sizes[op]] == 4, "rev 2: a generation after the buffer's first entry at %d" % pos)
            fresh = False
        pos += 1 + sizes[op]


dumps = {}
for rev in ("2", "1"):
    out = os.path.join(folder, "x%s.omf" % rev)
    p = run("omf", "make", spec_path, out, "--rev", rev)
    check(p.returncode == 0, "omf make --rev %s: %s" % (rev, p.stderr.decode()))
    if p.returncode != 0:
        continue
    tail = subprocess.run("tail -c 24 '%s' | od -An -tx1 | tr -d ' \\n'" % out, shell=True, capture_output=True, text=True).stdout
    check(tail.startswith("a4434da5486472d7"), "rev %s: label magic %s" % (rev, tail[:16]))
    p = run("omf", "label", out)
    check(p.returncode == 0 and b"magic a4434da5486472d7" in p.stdout, "omf label rev %s: %s" % (rev, p.stdout))
    container_check(out, rev)
    p = run("omf", "dump", out, "--media")
    check(p.returncode == 0, "omf dump --media rev %s: %s" % (rev, p.stderr))
    runs = re.findall(rb"media @0x[0-9a-f]+ WAVE OMFI:WAVE:Data offset (\d+) length (\d+)", p.stdout)
    check(len(runs) == 2, "rev %s: two media runs, got %s" % (rev, p.stdout))
    for (off, length), src in zip(runs, (a, b)):
        cut = os.path.join(folder, "cut.wav")
        subprocess.run(["dd", "if=" + out, "of=" + cut, "bs=1M", "iflag=skip_bytes,count_bytes",
                        "skip=" + off.decode(), "count=" + length.decode()], check=True, capture_output=True)
        info_cut = subprocess.run(["soxi", cut], capture_output=True, text=True).stdout
        info_src = subprocess.run(["soxi", src], capture_output=True, text=True).stdout
        strip = lambda t: [l for l in t.splitlines() if not l.startswith("Input File") and not l.startswith("File Size")]
        check(strip(info_cut) == strip(info_src), "rev %s: soxi differs for %s" % (rev, src))
        check(raw_samples(cut) == raw_samples(src), "rev %s: samples differ for %s" % (rev, src))
    p = run("omf", "dump", out)
    # Container ids are the same in both; the byte order shows only in raw hex values.
    dumps[rev] = [l for l in p.stdout.decode().splitlines() if not l.startswith("revision")]
    check(any("CMOB" in l for l in dumps[rev]) and any("OMFI:MOBJ:Name omfi:String" in l for l in dumps[rev]),
          "rev %s dump lists the composition" % rev)

if "1" in dumps and "2" in dumps:
    # The class tag, the version and the byte order are named by revision, and 1.x has
    # type names and reference sizes of its own: the classes and property names agree.
    skip = ("OMFI:ObjID", "OMFI:OOBJ:ObjClass", "Version ", "ByteOrder")
    # The head holds the lists and the writer's identification of each revision.
    def names(lines):
        out, in_head = [], False
        for l in lines:
            if l.startswith("object "):
                in_head = l.endswith(" HEAD")
            if not in_head and not any(k in l for k in skip):
                out.append(l.split()[0] if l.startswith("  ") else l)
        return out
    check(names(dumps["1"]) == names(dumps["2"]), "both revisions dump the same classes and properties")

# A table of contents past 4 GiB: a sparse hole before it.
far_spec = dict(spec)
far_spec["pad_to"] = 4 * 1024 ** 3 + 4096
far_path = os.path.join(folder, "far.json")
with open(far_path, "w") as f:
    json.dump(far_spec, f)
far = os.path.join(folder, "far.omf")
p = run("omf", "make", far_path, far)
check(p.returncode == 0, "omf make past 4 GiB: %s" % p.stderr.decode())
if p.returncode == 0:
    tail = subprocess.run("tail -c 48 '%s' | od -An -tx1 | tr -d ' \\n'" % far, shell=True, capture_output=True,
                          text=True).stdout
    check(tail.startswith("a5434da5486472d7"), "extended label magic: %s" % tail[:16])
    check(tail[-16:] == "0" * 16, "zero 32-bit table fields: %s" % tail)
    p = run("omf", "label", far)
    check(b"minor 1" in p.stdout and b"extended yes" in p.stdout, "extended label read: %s" % p.stdout)
    p = run("omf", "dump", far)
    far_dump = [l for l in p.stdout.decode().splitlines() if not l.startswith("revision")]
    # The times of writing aside.
    timeless = lambda lines: [re.sub(r"omfi:TimeStamp 5 hex [0-9a-f]+", "omfi:TimeStamp", l) for l in lines or []]
    check(p.returncode == 0 and timeless(far_dump) == timeless(dumps.get("2")), "the far container dumps as the near one")
    os.remove(far)

# Broken containers: cut short, a label only, not a container at all, a folder.
x2 = os.path.join(folder, "x2.omf")
if os.path.exists(x2):
    data = open(x2, "rb").read()
    for name, body in (("short", data[: len(data) // 2]), ("label", data[-24:]), ("text", b"not an omf file\n"),
                       ("flipped", data[:-24] + bytes([data[-24] ^ 0xFF]) + data[-23:])):
        path = os.path.join(folder, name + ".omf")
        with open(path, "wb") as f:
            f.write(body)
        p = run("omf", "dump", path)
        check(p.returncode == 1 and p.stderr, "broken %s: refused with a message (rc %d)" % (name, p.returncode))
p = run("omf", "dump", folder)
check(p.returncode == 1, "a folder is refused")

shutil.rmtree(folder, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
