#!/usr/bin/env python3
"""Checks `orvix-tool capture` over simulated capture devices replaying a movie ffmpeg
makes here: every frame of a 10-second capture carries the deck's timecode from
10:00:00:00 on, found by time (late frames interpolated and logged), or taken from the
even or odd list in order; the burnt-in digits, read back from ffmpeg's PNG of the
dumped frame, light exactly the pixels of a mask built here from the seven-segment
rules, in 4:2:2, RGB24 (bottom-up) and RGB555 frames, clipped at the frame's edge, and
55:55:55:55 without a timecode; ".vcp" presets round trip byte for byte, damaged ones
and names that would leave the folder are refused, the folder is listed by base name;
the configuration actions fill their lists."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
quick = "--quick" in sys.argv
failures = []

if shutil.which("ffmpeg") is None:
    print("skipped: missing ffmpeg")
    sys.exit(0)


def check(cond, what):
    if not cond:
        failures.append(what)


folder = tempfile.mkdtemp(prefix="orvix-capture-")
env = dict(os.environ, HOME=os.path.join(folder, "home"))
os.makedirs(env["HOME"])
SECONDS = 2 if quick else 10
FRAMES = SECONDS * 25
W, H = 720, 576

src = os.path.join(folder, "src.mov")
subprocess.run(["ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=720x576:r=25",
                "-c:v", "rawvideo", "-pix_fmt", "uyvy422", "-t", str(SECONDS), src], check=True)


def spec(name, text):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


CROSSBAR = ("crossbar \"Card crossbar\"\nin 1 3\nin 2 3\nin 3 3\nin 4097\nout 12 1\nout 4096\nfeeds 0\n")
card = spec("card.spec", "video \"Sim Capture\"\nfile src.mov\nformat UYVY 720 576 16 25\n"
            "standards PAL_B PAL_I NTSC_M\ntimecode 10:00:00:00\n" + CROSSBAR +
            "audio \"Sim Line\"\nfile src.mov\npins \"Line In\" Mic\nformat 2 48000 16\n")
rgb24 = spec("rgb24.spec", "video RGB\nfile src.mov\nformat RGB24 720 576 24 25\ntimecode 10:00:00:00\n")
rgb555 = spec("rgb555.spec", "video RGB5\nfile src.mov\nformat RGB555 720 576 16 25\ntimecode 10:00:00:00\n")
untimed = spec("untimed.spec", "video Plain\nfile src.mov\nformat UYVY 720 576 16 25\n")
ntsc = spec("ntsc.spec", "video NTSC\nfile src.mov\nformat UYVY 720 486 16 29.97\ntype UYVY 720 486 16 25\n")


def run(*args, ok=True):
    p = subprocess.run([tool, "capture"] + list(args), capture_output=True, text=True, env=env, timeout=600)
    if ok:
        check(p.returncode == 0, "capture %s: %s" % (" ".join(args), p.stderr))
    return p


def stats(out):
    s = {}
    for key in ("received", "dropped", "not found", "odd hits", "even hits", "not dropped", "media frame"):
        m = re.search(r"^%s (-?\d+)$" % key, out, re.M)
        s[key] = int(m.group(1)) if m else None
    return s


def timecodes(out):
    return re.findall(r"^frame \d+ media \d+ stream \d+ timecode (\S+)$", out, re.M)


def tc(frame):
    return "10:00:%02d:%02d" % (frame // 25, frame % 25)


# --- Timecode of every frame ------------------------------------------------------
p = run("run", "--sim", card, "--frames", str(FRAMES), "--tc-mode", "2", "--stats")
s = stats(p.stdout)
check(s["received"] == FRAMES and s["dropped"] == 0 and s["even hits"] == FRAMES and s["not found"] == 0,
      "mode 2: %r" % s)
check(timecodes(p.stdout) == [tc(k) for k in range(FRAMES)], "mode 2: the frames' timecodes")
check(timecodes(p.stdout)[-1:] == ["10:00:%02d:24" % (SECONDS - 1)], "mode 2: the last frame")

log = os.path.join(folder, "late.log")
p = run("run", "--sim", card, "--frames", str(FRAMES), "--late", "6", "--stats", "--log", log)
s = stats(p.stdout)
text = open(log, encoding="utf-8", errors="replace").read()
check(s["even hits"] == FRAMES and s["not found"] == 0, "late 6: %r" % s)
check(text.count("Interpolating Even") == FRAMES - 1, "late 6: %d interpolations" % text.count("Interpolating Even"))
check(timecodes(p.stdout) == [tc(k) for k in range(FRAMES)], "late 6: the frames' timecodes")
p = run("run", "--sim", card, "--frames", "50", "--late", "6", "--late-from", "0", "--stats", "--log", log)
s = stats(p.stdout)
check(s["not found"] == 50 and s["even hits"] == 0, "late from the first frame: %r" % s)
check("Interpolating" not in open(log, encoding="utf-8", errors="replace").read(), "late: nothing to interpolate")

p = run("run", "--sim", card, "--frames", "50", "--tc-mode", "0", "--stats")
check(timecodes(p.stdout) == [tc(k) for k in range(50)] and stats(p.stdout)["even hits"] == 50, "mode 0")
p = run("run", "--sim", card, "--frames", "50", "--tc-mode", "1", "--stats")
# The odd field of a frame comes half a frame after it: each frame takes the one before.
check(timecodes(p.stdout) == ["none"] + [tc(k) for k in range(49)] and stats(p.stdout)["odd hits"] == 49, "mode 1")
p = run("run", "--sim", card, "--frames", "30", "--tc", "23:59:59:20", "--stats")
check(timecodes(p.stdout)[4:6] == ["23:59:59:24", "00:00:00:00"], "--tc: %r" % timecodes(p.stdout)[:6])
p = run("run", "--sim", untimed, "--frames", "20", "--stats")
check(stats(p.stdout)["not found"] == 20 and set(timecodes(p.stdout)) == {"none"}, "no timecode feed")
p = run("run", "--sim", card, "--frames", "5", "--tc-mode", "3", ok=False)
check(p.returncode == 2, "mode 3 is refused")

# --- Burn-in ----------------------------------------------------------------------
MASKS = [0x77, 0x24, 0x5D, 0x6D, 0x2E, 0x6B, 0x7A, 0x25, 0x7F, 0x2F]


def golden(timecode, x, y, h, w, t, width=W, height=H):
    """The pixels the seven-segment rules light for a timecode (four bytes)."""
    lit = set()

    def span(row, left, right):
        if 0 <= row < height:
            for c in range(max(left, 0), min(right, width)):
                lit.add((c, row))

    def horizontal(x0, r):
        for row in range(r - t, r + t):
            d = abs(row - r)
            span(row, x0 + d, x0 + w - d)

    def vertical(c, r):
        for row in range(r, r + h // 2):
            half = min(row - r, r + h // 2 - row, t)
            span(row, c - half, c + half)

    def digit(n, x0):
        m = MASKS[n % 10]
        for bit, draw in ((0, lambda: horizontal(x0, y)), (3, lambda: horizontal(x0, y + h // 2)),
                          (6, lambda: horizontal(x0, y + h)), (1, lambda: vertical(x0, y)),
                          (4, lambda: vertical(x0, y + h // 2)), (2, lambda: vertical(x0 + w, y)),
                          (5, lambda: vertical(x0 + w, y + h // 2))):
            if m >> bit & 1:
                draw()

    def diamond(cx, cy):
        for row in range(cy - t, cy + t):
            half = t - abs(row - cy)
            span(row, cx - half, cx + half)

    for i, b in enumerate(timecode):
        digit(b // 10 % 10, x)
        digit(b % 10, x + w + w // 2)
        if i < 3:
            colon = x + 2 * (w + w // 2)
            diamond(colon, y + h // 4)
            diamond(colon, y + 3 * h // 4)
            x = colon + w // 2 + t
    return lit


def grey(raw, pix_fmt, flip):
    """The dumped frame through ffmpeg's PNG, read back as grey pixels. A 4:2:2 frame's
    PNG is its luma: a pixel pair shares its chroma, so the drawn pixels show in luma."""
    png = raw + ".png"
    chain = ["ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", "%dx%d" % (W, H),
             "-i", raw] + (["-vf", "vflip"] if flip else []) + (["-pix_fmt", "gray"] if pix_fmt == "uyvy422" else []) + [
                 png]
    subprocess.run(chain, check=True)
    return subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "gray", "-"],
                          capture_output=True, check=True).stdout


def burnt(spec_path, pix_fmt, flip, burn, frame=10, extra=()):
    raw = os.path.join(folder, "f%d.raw" % len(os.listdir(folder)))
    run("run", "--sim", spec_path, "--frames", str(frame + 1), "--burnin", burn, "--dump-frame", str(frame), raw,
        *extra)
    plain = raw + ".plain"
    run("run", "--sim", spec_path, "--frames", str(frame + 1), "--dump-frame", str(frame), plain, *extra)
    return grey(raw, pix_fmt, flip), grey(plain, pix_fmt, flip)


def judge(what, got, plain, lit, shadow):
    """White where the digits are, black where only their shadow is, the picture as it
    was elsewhere (but next to a drawn pixel, whose shared chroma may move)."""
    bad = [p for p in lit if got[p[1] * W + p[0]] < 245]
    dark = [p for p in shadow - lit if got[p[1] * W + p[0]] > 10]
    drawn = lit | shadow
    near = {(x + d, y) for x, y in drawn for d in (-1, 1)}
    moved = [(x, y) for y in range(H) for x in range(W)
             if (x, y) not in drawn and (x, y) not in near and abs(got[y * W + x] - plain[y * W + x]) > 3]
    check(lit and not bad and not dark and not moved,
          "%s: %d digit pixels not white, %d shadow pixels not black, %d others changed" % (
              what, len(bad), len(dark), len(moved)))


def shifted(points, d):
    return {(x + d, y + d) for x, y in points if 0 <= x + d < W and 0 <= y + d < H}


got, plain = burnt(card, "uyvy422", False, "40,40,32,16,3,2")
lit = golden([10, 0, 0, 10], 40, 40, 32, 16, 3)
judge("UYVY frame 10", got, plain, lit, shifted(golden([10, 0, 0, 10], 40, 40, 32, 16, 3), 2))
got, plain = burnt(rgb24, "bgr24", True, "40,40,32,16,3,0")
judge("RGB24 frame 10", got, plain, lit, set())
got, plain = burnt(rgb555, "rgb555le", True, "40,40,32,16,3,0")
judge("RGB555 frame 10", got, plain, lit, set())
got, plain = burnt(untimed, "uyvy422", False, "40,40,32,16,3,0")
judge("no timecode", got, plain, golden([55, 55, 55, 55], 40, 40, 32, 16, 3), set())
edge = golden([10, 0, 0, 10], 560, 550, 32, 16, 3)
check(max(x for x, _ in edge) == W - 1 and max(y for _, y in edge) == H - 1, "the edge case reaches the edges")
got, plain = burnt(card, "uyvy422", False, "560,550,32,16,3,0")
judge("digits at the edge", got, plain, edge, set())

# --- Presets ----------------------------------------------------------------------
base = os.path.join(folder, "base")
presets = os.path.join(base, "CapturePreset")
p = run("preset", "write", "studio", "--base", base, "--size", "14", "--rate", "30000/1001/1", "--format", "2",
        "--device", "1", "--device-name", "Sim Capture", "--standard", "3", "--input", "2")
path = os.path.join(presets, "studio.vcp")
data = open(path, "rb").read() if os.path.exists(path) else b""
check(len(data) == 560, "preset: %d bytes" % len(data))
if shutil.which("xxd"):
    head = subprocess.run(["xxd", "-l", "8", "-g", "4", path], capture_output=True, text=True).stdout
    check("029867e4 28020000" in head, "preset: xxd %r" % head)
check(data[:8] == bytes([0x02, 0x98, 0x67, 0xe4, 0x28, 0x02, 0x00, 0x00]), "preset: the header %r" % data[:8])
p = run("preset", "read", "studio", "--base", base)
fields = dict(re.findall(r"^(\S+) (.*)$", p.stdout, re.M))
check(fields.get("size") == "14" and fields.get("rate") == "30000/1001 drop 1" and fields.get("format") == "2" and
      fields.get("device-name") == '"Sim Capture"' and fields.get("standard") == "3" and fields.get("input") == "2",
      "preset read: %r" % fields)
# Written again from what was read, the file is the same 552 bytes.
run("preset", "write", "again", "--base", base, "--size", fields["size"], "--rate", "30000/1001/1", "--format", "2",
    "--device", fields["device"], "--device-name", "Sim Capture", "--standard", "3", "--input", "2")
check(open(os.path.join(presets, "again.vcp"), "rb").read() == data, "preset: the round trip")
damaged = bytearray(data)
damaged[4] = 0x27  # 551
open(path, "wb").write(bytes(damaged))
p = run("preset", "read", "studio", "--base", base, ok=False)
check(p.returncode == 1 and "552" in p.stderr, "preset: a size of 551 %r" % p.stderr)
open(path, "wb").write(data[:559])
check(run("preset", "read", "studio", "--base", base, ok=False).returncode == 1, "preset: 559 bytes")
run("preset", "write", "a.vcp", "--base", base)
check(os.path.exists(os.path.join(presets, "a.vcp.vcp")), "preset: a.vcp.vcp")
os.makedirs(os.path.join(presets, "old"))
shutil.copy(os.path.join(presets, "again.vcp"), os.path.join(presets, "old", "Archive.vcp"))
p = run("preset", "list", "--base", base)
check(sorted(p.stdout.split("\n")[:-1]) == ["Archive", "a", "again", "studio"], "preset list: %r" % p.stdout)
for name in ("../up", "a/b", "..", "sub\\x"):
    p = run("preset", "write", name, "--base", base, ok=False)
    check(p.returncode == 1 and "not a preset name" in p.stderr, "preset name %r: %r" % (name, p.stderr))
check(not os.path.exists(os.path.join(base, "up.vcp")), "preset: nothing outside the folder")

# --- Configuration actions --------------------------------------------------------
p = run("config", "1", "-5", "--reenumerate", "--sim", card)
check("result 1" in p.stdout and 'audio devices: 2 entries, selected 0\n  0 "-- No audio --"\n  1 "Sim Line"'
      in p.stdout and "audio -1 " in p.stdout and "audio inputs: 0 entries" in p.stdout, "action 1 -5:\n" + p.stdout)
p = run("config", "6", "0", "--sim", ntsc)
sizes = re.findall(r'^  \d+ "(\d+ x \d+)"$', p.stdout.split("sizes:")[1].split("inputs:")[0], re.M)
check(len(sizes) == 16 and sizes[0] == "720 x 486" and sizes.count("720 x 486") == 1 and "720 x 576" in sizes,
      "action 6: %r" % sizes)
p = run("config", "0", "0", "1", "0", "0", "2", "--reenumerate", "--sim", card)
check('inputs: 3 entries, selected 2\n  0 "Video Tuner"\n  1 "Video Composite"\n  2 "Video SVideo"' in p.stdout and
      'standards: 3 entries, selected 1\n  0 "NTSC_M"\n  1 "PAL_B"\n  2 "PAL_I"' in p.stdout and
      'name "Sim Capture"' in p.stdout, "action 0:\n" + p.stdout)
for action in ("13", "7", "11"):
    check("result 0" in run("config", action, "--sim", card).stdout, "action %s answers 0" % action)
p = run("devices", "--sim", card)
check('video 0 "Sim Capture"' in p.stdout and 'audio 0 "Sim Line"' in p.stdout and "timecode feed" in p.stdout and
      'pin "Mic"' in p.stdout, "devices: " + p.stdout)
bad = spec("bad.spec", "video V\nfile src.mov\nformat UYVY 720 576 16 2000\n")
p = run("devices", "--sim", bad, ok=False)
check(p.returncode == 2 and "line 3" in p.stderr, "a bad description: %r" % p.stderr)

shutil.rmtree(folder, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
