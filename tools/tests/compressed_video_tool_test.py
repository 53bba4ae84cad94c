#!/usr/bin/env python3
"""Checks `orvix-tool video wrap --codec|extract|info` on compressed native files made
from ffmpeg test pictures: Huffyuv frames (a noise frame among them) come back
bit-exact with only the noise frame stored raw in the index; JPEG frames cut out of a
.vmj by a Python reader of its index decode with djpeg and ffmpeg at a PSNR of at
least 35 dB at quality 50; files of exactly 1,024 and 2,048 frames open; damaged files
are refused."""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

tool = sys.argv[1]
quick = "--quick" in sys.argv
failures = []
checks = 0

for program in ("ffmpeg", "djpeg"):
    if shutil.which(program) is None:
        print("skipped: missing " + program)
        sys.exit(0)


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


def run(args, ok=True):
    p = subprocess.run(args, capture_output=True)
    if ok and p.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(args), p.stderr.decode(errors="replace")))
    return p


def read(path):
    with open(path, "rb") as f:
        return f.read()


def testsrc(path, size, frames):
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=%s:rate=25" % size, "-frames:v",
         str(frames), "-pix_fmt", "uyvy422", "-f", "rawvideo", path])


def index_of(data):
    """Frame offsets and sizes from the header and index, as a reader of the format sees them."""
    frames = struct.unpack_from("<I", data, 36)[0]
    data_offset, index_offset = struct.unpack_from("<QQ", data, 104)
    entries = struct.unpack_from("<%dI" % frames, data, index_offset)
    huffyuv = struct.unpack_from("<I", data, 32)[0] == 3
    mask = 0x7FFFFFFF if huffyuv else 0xFFFFFFFF
    starts = [data_offset + (e & mask) * 256 for e in entries]
    ends = starts[1:] + [index_offset]
    raw = [bool(e & 0x80000000) for e in entries] if huffyuv else [False] * frames
    return [(s, e - s, r) for s, e, r in zip(starts, ends, raw)]


def psnr(a, b):
    n = len(a)
    total = sum((x - y) * (x - y) for x, y in zip(a, b))
    return 99.0 if total == 0 else 10 * math.log10(255.0 * 255.0 * n / total)


tmp = tempfile.mkdtemp(prefix="orvix-cvideo-tool-")
try:
    w, h = 720, 576
    frame_bytes = w * h * 2

    # --- Huffyuv: testsrc frames with one noise frame, bit-exact, the noise stored raw.
    count = 20 if quick else 100
    noise_at = count // 2
    src = os.path.join(tmp, "src.uyvy")
    testsrc(src, "%dx%d" % (w, h), count - 1)
    pictures = read(src)
    noise = os.urandom(frame_bytes)
    pictures = pictures[:noise_at * frame_bytes] + noise + pictures[noise_at * frame_bytes:]
    with open(src, "wb") as f:
        f.write(pictures)
    vmh = os.path.join(tmp, "a.vmh")
    out = run([tool, "video", "wrap", "--codec", "huffyuv", "--size", "%dx%d" % (w, h), src, vmh]).stdout.decode()
    check(out.strip() == "%d frames" % count, "wrap reports the frames: " + out)
    data = read(vmh)
    check(data[:4] == b"Err0" and struct.unpack_from("<I", data, 4)[0] == 136, "the .vmh header")
    check(struct.unpack_from("<I", data, 36)[0] == count, "the .vmh frame count")
    index = index_of(data)
    check([r for _, _, r in index] == [i == noise_at for i in range(count)], "only the noise frame is raw")
    check(index[noise_at][1] == 831488, "the raw frame is the picture padded to 4096: %d" % index[noise_at][1])
    check(all(s % 4096 == 0 and n % 4096 == 0 for s, n, _ in index), "frames on 4096-byte blocks")
    check(data[index[noise_at][0]:index[noise_at][0] + frame_bytes] == noise, "the raw frame holds the picture")
    back = os.path.join(tmp, "back.uyvy")
    run([tool, "video", "extract", vmh, back])
    check(read(back) == pictures, "the Huffyuv frames come back bit-exact")
    info = dict(line.split(" ", 1) for line in run([tool, "video", "info", vmh]).stdout.decode().splitlines())
    check(info.get("raw") == "1" and info.get("compression") == "3" and info.get("frames") == str(count),
          "info of the .vmh: %r" % info)
    one = os.path.join(tmp, "one.uyvy")
    run([tool, "video", "extract", vmh, one, "--frame", str(noise_at + 1)])
    check(read(one) == pictures[(noise_at + 1) * frame_bytes:(noise_at + 2) * frame_bytes], "one frame by index")

    # --- JPEG at quality 50: frames cut out by index decode with djpeg and ffmpeg.
    jframes = 4 if quick else 10
    jsrc = os.path.join(tmp, "j.uyvy")
    testsrc(jsrc, "%dx%d" % (w, h), jframes)
    jpictures = read(jsrc)
    vmj = os.path.join(tmp, "a.vmj")
    run([tool, "video", "wrap", "--codec", "jpeg", "--quality", "50", "--size", "%dx%d" % (w, h), jsrc, vmj])
    data = read(vmj)
    check(struct.unpack_from("<I", data, 128)[0] == 50, "the quality in the header")
    index = index_of(data)
    check(len(index) == jframes, "the .vmj index")
    lowest = {}
    for f in sorted({0, jframes // 2, jframes - 1}):
        start, size, _ = index[f]
        jpg = os.path.join(tmp, "f%d.jpg" % f)
        with open(jpg, "wb") as out_file:
            out_file.write(data[start:start + size])
        stored = os.path.join(tmp, "s%d.bin" % f)
        run([tool, "video", "extract", vmj, stored, "--frame", str(f), "--stored"])
        check(read(stored) == data[start:start + size], "frame %d as stored equals the index's bytes" % f)
        source = jpictures[f * frame_bytes:(f + 1) * frame_bytes]
        luma = source[1::2]
        cb, cr = source[0::4], source[2::4]
        # djpeg: the luma plane of the picture.
        pgm = run(["djpeg", "-grayscale", "-pnm", jpg]).stdout
        header_end = pgm.index(b"255\n") + 4
        check(pgm.startswith(b"P5") and b"720 576" in pgm[:header_end], "djpeg reads frame %d" % f)
        p = psnr(luma, pgm[header_end:])
        lowest["djpeg"] = min(lowest.get("djpeg", 99.0), p)
        check(p >= 35.0, "djpeg luma of frame %d at %.1f dB" % (f, p))
        # ffmpeg: all three planes, as coded (no range conversion).
        planes = run(["ffmpeg", "-v", "error", "-f", "mjpeg", "-i", jpg, "-pix_fmt", "yuvj422p", "-f", "rawvideo",
                      "-"]).stdout
        y, u, v = planes[:w * h], planes[w * h:w * h + w * h // 2], planes[w * h + w * h // 2:]
        for name, ours, theirs in (("luma", luma, y), ("Cb", cb, u), ("Cr", cr, v)):
            p = psnr(ours, theirs)
            lowest["ffmpeg"] = min(lowest.get("ffmpeg", 99.0), p)
            check(p >= 35.0, "ffmpeg %s of frame %d at %.1f dB" % (name, f, p))

    # --- Files whose index fills its blocks exactly open.
    for frames in (1024, 2048):
        tiny = os.path.join(tmp, "t%d.uyvy" % frames)
        testsrc(tiny, "16x8", frames)
        path = os.path.join(tmp, "t%d.vmh" % frames)
        run([tool, "video", "wrap", "--codec", "huffyuv", "--size", "16x8", tiny, path])
        data = read(path)
        check(len(data) == struct.unpack_from("<Q", data, 112)[0] + frames * 4, "%d frames: the index ends the file" % frames)
        info = run([tool, "video", "info", path], ok=False)
        check(info.returncode == 0 and ("frames %d" % frames) in info.stdout.decode(), "%d frames open" % frames)
        last = os.path.join(tmp, "last.uyvy")
        run([tool, "video", "extract", path, last, "--frame", str(frames - 1)])
        check(read(last) == read(tiny)[(frames - 1) * 256:], "the last of %d frames" % frames)
        check(run([tool, "video", "extract", path, last, "--frame", str(frames)], ok=False).returncode != 0,
              "frame %d of %d is refused" % (frames, frames))

    # --- Huffyuv pictures whose width is not a multiple of 4 are refused with the reason.
    narrow = os.path.join(tmp, "narrow.uyvy")
    testsrc(narrow, "18x8", 2)
    p = run([tool, "video", "wrap", "--codec", "huffyuv", "--size", "18x8", narrow, os.path.join(tmp, "narrow.vmh")],
            ok=False)
    check(p.returncode != 0 and b"multiple of 4 pixels wide" in p.stderr, "an 18-pixel width: %s" % p.stderr)
    check(not os.path.exists(os.path.join(tmp, "narrow.vmh")), "no file is left for a refused width")

    # --- Damaged files are refused with a message.
    good = read(vmh)
    for what, data in (("cut in the header", good[:100]), ("cut in the index", good[:-4096 + 8]),
                       ("frame count too big", good[:36] + struct.pack("<I", 1296001) + good[40:])):
        bad = os.path.join(tmp, "bad.vmh")
        with open(bad, "wb") as f:
            f.write(data)
        p = run([tool, "video", "info", bad], ok=False)
        check(p.returncode != 0 and b"refused" in p.stderr, "a file %s is refused" % what)
finally:
    shutil.rmtree(tmp, ignore_errors=True)

if failures:
    print("FAILED %d of %d checks:" % (len(failures), checks))
    for f in failures:
        print("  " + f)
    sys.exit(1)
print("ok: %d checks (lowest PSNR: djpeg %.1f dB, ffmpeg %.1f dB)" % (checks, lowest["djpeg"], lowest["ffmpeg"]))
