#!/usr/bin/env python3
"""Checks `orvix-tool video wrap|extract|info` on ffmpeg test pictures: a wrapped and
extracted file is byte-identical, ffmpeg reads the frames of the .vmu at the data
offset with the source's framemd5, a Python reader of the header agrees, a buffered
file opens with its warning, a frame count of 0 is refused and a rate denominator of 0
gives 25/1."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
checks = 0

if shutil.which("ffmpeg") is None:
    print("skipped: missing ffmpeg")
    sys.exit(0)


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


def run(args, ok=True):
    p = subprocess.run(args, capture_output=True, text=True)
    if ok and p.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(args), p.stderr))
    return p


def read(path):
    with open(path, "rb") as f:
        return f.read()


def framemd5(path, size, skip=0):
    args = ["ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "uyvy422", "-s", size]
    if skip:
        args += ["-skip_initial_bytes", str(skip)]
    out = run(args + ["-i", path, "-f", "framemd5", "-"]).stdout
    return [line.split(",")[-1].strip() for line in out.splitlines() if line and not line.startswith("#")]


tmp = tempfile.mkdtemp(prefix="orvix-vmu-tool-")
try:
    src = os.path.join(tmp, "src.uyvy")
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=720x576:r=25", "-frames:v", "6",
         "-pix_fmt", "uyvy422", "-f", "rawvideo", src])
    vmu = os.path.join(tmp, "a.vmu")
    run([tool, "video", "wrap", "--size", "720x576", "--rate", "25/1", "--sector", "512", src, vmu])
    back = os.path.join(tmp, "back.uyvy")
    run([tool, "video", "extract", vmu, back])
    check(read(back) == read(src), "wrap and extract give the source back byte for byte")

    # A frame stride of 720 × 576 × 2 is a whole number of sectors: ffmpeg reads the
    # frames from the data offset on.
    theirs = framemd5(vmu, "720x576", skip=512)
    mine = framemd5(src, "720x576")
    check(len(mine) == 6 and theirs == mine, "framemd5 of the .vmu frames: %r vs %r" % (theirs[:2], mine[:2]))

    # The header, read by struct.
    data = read(vmu)
    (magic, size, reserved, width, height, bits, line, yuv, compression, frames, num, den, flag) = struct.unpack(
        "<4s12I", data[:52])
    text = data[52:84].split(b"\0")[0]
    stride, = struct.unpack("<I", data[96:100])
    offset, = struct.unpack("<Q", data[104:112])
    check((magic, size, reserved) == (b"vmu0", 112, 0), "magic, size, reserved")
    check((width, height, bits, line, yuv, compression) == (720, 576, 16, 1440, 1, 0), "geometry")
    check((frames, num, den, flag) == (6, 25, 1, 0), "count and rate: %r" % ((frames, num, den, flag),))
    check(text == b"Unknown", "text %r" % text)
    check(offset == 512 and stride % 512 == 0 and stride == 829440, "offset %d stride %d" % (offset, stride))
    check(len(data) == offset + frames * stride, "file length")
    info = dict(l.split(" ", 1) for l in run([tool, "video", "info", vmu]).stdout.splitlines())
    check(info["frames"] == "6" and info["dataoffset"] == "512" and info["unbuffered"] == "1",
          "info of the unbuffered file: %r" % info)

    # A buffered file: data offset 112; it opens buffered, with the warning.
    buffered = os.path.join(tmp, "b.vmu")
    run([tool, "video", "wrap", "--size", "720x576", "--sector", "0", src, buffered])
    check(struct.unpack("<Q", read(buffered)[104:112])[0] == 112, "buffered data offset")
    p = run([tool, "video", "info", buffered])
    check("unbuffered 0" in p.stdout, "the buffered file reads buffered")
    check(framemd5(buffered, "720x576", skip=112) == mine, "the buffered file's frames")
    run([tool, "video", "extract", buffered, back])
    check(read(back) == read(src), "the buffered file extracts byte for byte")

    # Metadata: an iXML chunk at 512 when the data offset leaves room (4096-byte sectors).
    tagged = os.path.join(tmp, "t.vmu")
    run([tool, "video", "wrap", "--size", "720x576", "--sector", "4096", "--scene", "12A", "--take", "3", src, tagged])
    t = read(tagged)
    check(struct.unpack("<Q", t[104:112])[0] == 4096, "4096-byte sectors: data offset 4096")
    check(t[512:516] == b"iXML", "iXML chunk at 512: %r" % t[512:516])
    length, = struct.unpack("<I", t[516:520])
    document = t[520:520 + length].rstrip(b"\0").decode("utf-8")
    import xml.dom.minidom
    dom = xml.dom.minidom.parseString(document)
    texts = {n: dom.getElementsByTagName(n)[0].firstChild.data for n in ("SCENE", "TAKE")}
    check(texts == {"SCENE": "12A", "TAKE": "3"}, "iXML texts %r" % texts)
    run([tool, "video", "extract", tagged, back])
    check(read(back) == read(src), "frames after the chunk")
    check(read(os.path.join(tmp, "a.vmu"))[512:516] != b"iXML", "no chunk where the data offset leaves no room")

    # A frame count of 0 is refused; a rate denominator of 0 gives 25/1.
    patched = bytearray(data)
    patched[36:40] = struct.pack("<I", 0)
    with open(os.path.join(tmp, "zero.vmu"), "wb") as f:
        f.write(patched)
    p = run([tool, "video", "info", os.path.join(tmp, "zero.vmu")], ok=False)
    check(p.returncode == 1, "a frame count of 0 is refused")
    patched = bytearray(data)
    patched[40:48] = struct.pack("<II", 30000, 0)
    with open(os.path.join(tmp, "rate.vmu"), "wb") as f:
        f.write(patched)
    info = dict(l.split(" ", 1) for l in run([tool, "video", "info", os.path.join(tmp, "rate.vmu")]).stdout.splitlines())
    check(info["rate"] == "25/1", "rate with denominator 0: %r" % info["rate"])
finally:
    shutil.rmtree(tmp, ignore_errors=True)

if failures:
    print("%d of %d checks failed:" % (len(failures), checks))
    for f in failures:
        print("  " + f)
    sys.exit(1)
print("%d checks passed" % checks)
