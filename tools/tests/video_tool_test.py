#!/usr/bin/env python3
"""Checks `orvix-tool video convert` and `video bmp` against ffmpeg and ImageMagick:
10-bit packing decoded by ffmpeg's own v210 decoder, colours and a gradient against
ffmpeg's BT.601 limited-range conversion, the cubic resize against ffmpeg's bicubic
scale, and bitmaps that ImageMagick writes and reads. Every input is made here at test
time."""
import math
import os
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
quick = "--quick" in sys.argv
failures = []
checks = 0

NEEDED = ["ffmpeg"]
missing = [t for t in NEEDED if shutil.which(t) is None]
if missing:
    print("skipped: missing " + ", ".join(missing))
    sys.exit(0)
have_magick = shutil.which("convert") is not None and shutil.which("identify") is not None


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


def run(args):
    p = subprocess.run(args, capture_output=True, text=True)
    if p.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(args), p.stderr))
    return p.stdout


def ffmpeg(*args):
    run(["ffmpeg", "-v", "error", "-y"] + list(args))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def convert(*args):
    return run([tool, "video", "convert"] + list(args))


def planes_of_uyvy(data, width, height):
    """Y, U and V samples of UYVY bytes, as lists."""
    n = width * height * 2
    return data[1:n:2], data[0:n:4], data[2:n:4]


def mean_difference(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


tmp = tempfile.mkdtemp(prefix="orvix-video-tool-")
try:
    # 10-bit packing, decoded by ffmpeg's v210 decoder: every sample × 4, luma 255 1016.
    for width, height in [(720, 8), (1280, 6), (1920, 4)]:
        src = os.path.join(tmp, "src%d.uyvy" % width)
        # An ffmpeg test picture, then a noise frame that reaches 0 and 255 in every sample.
        ffmpeg("-f", "lavfi", "-i", "testsrc2=s=%dx%d" % (width, height), "-frames:v", "1",
               "-pix_fmt", "uyvy422", "-f", "rawvideo", src)
        noise = bytearray(os.urandom(width * height * 2))
        noise[0:8] = bytes([0, 0, 255, 255, 255, 255, 0, 0])
        with open(src, "ab") as f:
            f.write(noise)
        packed = os.path.join(tmp, "p%d.v210" % width)
        convert("--from", "uyvy", "--to", "v210", "--size", "%dx%d" % (width, height), src, packed)
        check(len(read(packed)) == 2 * ((width + 47) // 48 * 128) * height, "v210 size at %d" % width)
        decoded = os.path.join(tmp, "d%d.raw" % width)
        ffmpeg("-f", "v210", "-s", "%dx%d" % (width, height), "-i", packed, "-f", "rawvideo",
               "-pix_fmt", "yuv422p10le", decoded)
        d = read(decoded)
        s = read(src)
        frame = width * height
        bad = 0
        saw_1016 = False
        for f in range(2):
            base = f * frame * 4
            ys = [d[base + 2 * i] | d[base + 2 * i + 1] << 8 for i in range(frame)]
            us = [d[base + frame * 2 + 2 * i] | d[base + frame * 2 + 2 * i + 1] << 8 for i in range(frame // 2)]
            vs = [d[base + frame * 3 + 2 * i] | d[base + frame * 3 + 2 * i + 1] << 8 for i in range(frame // 2)]
            sy, su, sv = planes_of_uyvy(s[f * frame * 2:(f + 1) * frame * 2], width, height)
            for i in range(frame):
                want = 1016 if sy[i] == 255 else sy[i] * 4
                saw_1016 = saw_1016 or sy[i] == 255
                bad += ys[i] != want
            for i in range(frame // 2):
                bad += (us[i] != su[i] * 4) + (vs[i] != sv[i] * 4)
        check(bad == 0, "v210 at %d: %d samples differ from ffmpeg's decode" % (width, bad))
        check(saw_1016, "the noise picture reached luma 255 at %d" % width)
        # ffmpeg's own encoder, from the 8-bit frames, narrows back to the source.
        theirs = os.path.join(tmp, "t%d.v210" % width)
        ffmpeg("-f", "rawvideo", "-pix_fmt", "uyvy422", "-s", "%dx%d" % (width, height), "-i", src,
               "-pix_fmt", "yuv422p", "-c:v", "v210", "-f", "rawvideo", theirs)
        back = os.path.join(tmp, "b%d.uyvy" % width)
        convert("--from", "v210", "--to", "uyvy", "--size", "%dx%d" % (width, height), theirs, back)
        b = read(back)
        # ffmpeg's encoder keeps 8-bit samples within 1 … 254 (0 and 255 are reserved codes).
        luma_changed = sum(1 for i in range(1, len(s), 2) if b[i] != min(max(s[i], 1), 254))
        chroma_changed = sum(1 for i in range(0, len(s), 2) if b[i] != min(max(s[i], 1), 254))
        check(luma_changed == 0 and chroma_changed == 0,
              "ffmpeg's v210 at %d narrows to %d/%d changed samples" % (width, luma_changed, chroma_changed))

    # White, black and blue pictures: Y U V 235 128 128, 16 128 128 and U 240.
    colours = [("white", (235, 128, 128)), ("black", (16, 128, 128)), ("blue", (41, 240, 110))]
    for name, (y, u, v) in colours:
        pictures = []
        raw = os.path.join(tmp, name + ".bgr24")
        # The colour is made in RGB at once, so it stays exact.
        ffmpeg("-f", "lavfi", "-i", "color=c=%s:s=64x16,format=bgr24" % name, "-frames:v", "1", "-pix_fmt", "bgr24",
               "-f", "rawvideo", raw)
        pictures.append(("bgr24", raw, []))
        bgra = os.path.join(tmp, name + ".bgra")
        ffmpeg("-f", "lavfi", "-i", "color=c=%s:s=64x16,format=bgra" % name, "-frames:v", "1", "-pix_fmt", "bgra",
               "-f", "rawvideo", bgra)
        pictures.append(("bgra", bgra, []))
        if have_magick:
            bmp = os.path.join(tmp, name + ".bmp")
            run(["convert", "-size", "64x16", "xc:" + name, "-type", "TrueColor", "BMP3:" + bmp])
            pictures.append(("bmp", bmp, []))
        for layout, path, extra in pictures:
            out = os.path.join(tmp, name + "-" + layout + ".uyvy")
            convert("--from", layout, "--to", "uyvy", "--size", "64x16", path, out)
            data = read(out)
            ok = len(data) == 64 * 16 * 2 and all(
                data[i:i + 4] == bytes([u, y, v, y]) for i in range(0, len(data), 4))
            check(ok, "%s from %s gives %r" % (name, layout, data[:4]))

    # A gradient against ffmpeg's BT.601 limited-range conversion: within 1 LSB mean.
    grad = os.path.join(tmp, "grad.bgr24")
    ffmpeg("-f", "lavfi", "-i", "color=c=black:s=720x576,format=rgb24,geq=r='X*255/W':g='Y*255/H':b='(W-X)*255/W'",
           "-frames:v", "1", "-pix_fmt", "bgr24", "-f", "rawvideo", grad)
    ours = os.path.join(tmp, "grad-ours.uyvy")
    convert("--from", "bgr24", "--to", "uyvy", "--size", "720x576", grad, ours)
    theirs = os.path.join(tmp, "grad-ffmpeg.uyvy")
    ffmpeg("-f", "rawvideo", "-pix_fmt", "bgr24", "-s", "720x576", "-i", grad,
           "-vf", "scale=out_color_matrix=bt601:out_range=tv:flags=accurate_rnd+full_chroma_inp",
           "-pix_fmt", "uyvy422", "-f", "rawvideo", theirs)
    for plane, a, b in zip("YUV", planes_of_uyvy(read(ours), 720, 576), planes_of_uyvy(read(theirs), 720, 576)):
        diff = mean_difference(a, b)
        print("gradient %s: mean difference %.3f" % (plane, diff))
        check(diff <= 1.0, "gradient %s plane differs from ffmpeg's BT.601 by %.3f on average" % (plane, diff))
    # UYVY to RGB and back stays close to the source.
    rgb = os.path.join(tmp, "grad-back.bgr24")
    convert("--from", "uyvy", "--to", "bgr24", "--size", "720x576", ours, rgb)
    diff = mean_difference(read(rgb), read(grad))
    check(diff <= 2.0, "gradient round trip differs by %.3f on average" % diff)

    # Cubic 720 × 576 to 1920 × 1080 against ffmpeg's bicubic scale: PSNR of at least 35 dB.
    sd = os.path.join(tmp, "sd.uyvy")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=s=720x576", "-frames:v", "1", "-pix_fmt", "uyvy422", "-f", "rawvideo", sd)
    hd = os.path.join(tmp, "hd-ours.uyvy")
    convert("--from", "uyvy", "--to", "uyvy", "--size", "720x576", "--to-size", "1920x1080", "--resize", "cubic",
            sd, hd)
    hd_ffmpeg = os.path.join(tmp, "hd-ffmpeg.uyvy")
    ffmpeg("-f", "rawvideo", "-pix_fmt", "uyvy422", "-s", "720x576", "-i", sd, "-vf",
           "scale=1920:1080:flags=bicubic", "-pix_fmt", "uyvy422", "-f", "rawvideo", hd_ffmpeg)
    a, b = read(hd), read(hd_ffmpeg)
    check(len(a) == len(b) == 1920 * 1080 * 2, "cubic sizes %d %d" % (len(a), len(b)))
    mse = sum((x - y) ** 2 for x, y in zip(a, b)) / len(a)
    psnr = 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)
    print("cubic 720x576 to 1920x1080: PSNR %.2f dB" % psnr)
    check(psnr >= 35.0, "cubic resize PSNR %.2f dB against ffmpeg's bicubic" % psnr)

    # The cheap stretches fill whole HD lines.
    for how, size in [("3to4", "1440x8"), ("3to8", "720x8"), ("2to3", "1280x8")]:
        src = os.path.join(tmp, how + ".uyvy")
        ffmpeg("-f", "lavfi", "-i", "color=c=white:s=" + size, "-frames:v", "1", "-pix_fmt", "uyvy422",
               "-f", "rawvideo", src)
        out = os.path.join(tmp, how + "-hd.uyvy")
        convert("--from", "uyvy", "--to", "uyvy", "--size", size, "--to-size", "1920x8", "--resize", how, src, out)
        first = read(out)[:3840]
        check(first == bytes([128, 235, 128, 235]) * 960, "%s fills the 1920-pixel line" % how)

    # Bitmaps: ImageMagick's 24-bit file and ffmpeg's 32-bit file read alike; an RLE file
    # is refused; a written bitmap is what identify and ffmpeg read.
    pic = os.path.join(tmp, "pic.bgra")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=s=50x20", "-frames:v", "1", "-pix_fmt", "bgra", "-f", "rawvideo", pic)
    saved = os.path.join(tmp, "saved.bmp")
    run([tool, "video", "bmp-save", "--size", "50x20", pic, saved])
    info = run([tool, "video", "bmp", saved, "--out", os.path.join(tmp, "saved.raw")]).split()
    check(info == ["50", "20", "24", "150"], "bmp header %r" % info)
    ffmpeg("-i", saved, "-pix_fmt", "bgr24", "-f", "rawvideo", os.path.join(tmp, "saved-ffmpeg.raw"))
    check(read(os.path.join(tmp, "saved.raw")) == read(os.path.join(tmp, "saved-ffmpeg.raw")),
          "saved bitmap reads as ffmpeg reads it")
    p = bytes(b for i, b in enumerate(read(pic)) if i % 4 != 3)
    check(read(os.path.join(tmp, "saved.raw")) == p, "saved bitmap holds the picture")
    if have_magick:
        check(run(["identify", "-format", "%w %h %z", saved]).strip() == "50 20 8", "identify reads the bitmap")
        im = os.path.join(tmp, "im.bmp")
        run(["convert", saved, "-type", "TrueColor", "BMP3:" + im])
        run([tool, "video", "bmp", im, "--out", os.path.join(tmp, "im.raw")])
        check(read(os.path.join(tmp, "im.raw")) == p, "ImageMagick's 24-bit bitmap loads alike")
        rle = os.path.join(tmp, "rle.bmp")
        run(["convert", saved, "-colors", "16", "-type", "Palette", "-compress", "RLE", "BMP3:" + rle])
        r = subprocess.run([tool, "video", "bmp", rle], capture_output=True, text=True)
        check(r.returncode == 1, "an RLE bitmap is refused")
    f32 = os.path.join(tmp, "f32.bmp")
    ffmpeg("-f", "rawvideo", "-pix_fmt", "bgra", "-s", "50x20", "-i", pic, "-pix_fmt", "bgra", f32)
    run([tool, "video", "bmp", f32, "--out", os.path.join(tmp, "f32.raw")])
    q = bytes(b for i, b in enumerate(read(os.path.join(tmp, "f32.raw"))) if i % 4 != 3)
    check(q == p, "ffmpeg's 32-bit bitmap loads alike")
finally:
    shutil.rmtree(tmp, ignore_errors=True)

if failures:
    print("%d of %d checks failed:" % (len(failures), checks))
    for f in failures:
        print("  " + f)
    sys.exit(1)
print("%d checks passed" % checks)
