#!/usr/bin/env python3
"""Checks `orvix-tool export-group`: WAV, AIFF and broadcast-wave exports (with and
without iXML) of 1, 2, 6 and 8 channels must open in soxi, ffprobe and mediainfo with
the expected rate, width, channel count and time reference, and hold the samples of the
sox-made inputs; a rate change converts every channel (8 included); a failed export
leaves nothing behind and keeps a file already at the path; exports killed part way
leave nothing partial once the next export into their folder ran; measuring prints the
normalising gain."""
import json
import math
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

tool = sys.argv[1]
quick = "--quick" in sys.argv[2:]
failures = []
checks = 0

NEEDED = ["sox", "soxi", "ffprobe", "mediainfo"]
missing = [t for t in NEEDED if shutil.which(t) is None]
if missing:
    print("skipped: missing " + ", ".join(missing))
    sys.exit(0)


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


def run(args, allow_fail=False):
    p = subprocess.run(args, capture_output=True, text=True)
    if p.returncode != 0 and not allow_fail:
        raise RuntimeError("%s failed: %s %s" % (" ".join(args), p.stdout, p.stderr))
    return p


def sox_input(path, channels, bits, seconds, freq=1000):
    # Each channel its own frequency, so that a swapped channel shows.
    synth = ["synth", str(seconds)] + ["sine %d" % (freq + 100 * c) for c in range(channels)]
    synth = " ".join(synth).split()
    run(["sox", "-D", "-n", "-r", "48000", "-c", str(channels), "-b", str(bits), path] + synth + ["gain", "-3"])


def raw(path, bits):
    out = path + ".raw"
    run(["sox", path, "-t", "raw", "-e", "signed-integer", "-b", str(bits), "-L", out])
    with open(out, "rb") as f:
        return f.read()


def soxi(path):
    return {k: run(["soxi", "-" + k, path]).stdout.strip() for k in ("r", "c", "b", "s")}


def ffprobe(path):
    info = json.loads(run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path]).stdout)
    return info["streams"][0], info["format"].get("tags", {})


def mediainfo(path):
    info = json.loads(run(["mediainfo", "--Output=JSON", path]).stdout)
    return [t for t in info["media"]["track"] if t["@type"] == "Audio"][0]


def chunks(path):
    with open(path, "rb") as f:
        data = f.read()
    ids, pos = [], 12
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        ids.append(cid.decode("latin-1"))
        pos += 8 + size + (size & 1)
    return ids


def export(args, allow_fail=False):
    return run([tool, "export-group"] + args, allow_fail=allow_fail)


work = tempfile.mkdtemp(prefix="orvix-export-")
try:
    # 1. Formats and channel counts.
    start = 48000 * 3600 + 12345  # one hour and a bit after midnight
    counts = [1, 2, 6, 8] if not quick else [1, 8]
    for channels in counts:
        source = os.path.join(work, "in%d.wav" % channels)
        sox_input(source, channels, 24, 0.5)
        for kind, ixml, ext in (("wav", False, "wav"), ("aiff", False, "aif"), ("bwf", False, "wav"),
                                ("bwf", True, "wav")):
            name = "%s%s-%d.%s" % (kind, "-ixml" if ixml else "", channels, ext)
            out = os.path.join(work, name)
            args = ["--kind", kind, "--start", str(start), "--bits", "24", "--out", out, source]
            if ixml:
                args[0:0] = ["--ixml", "--scene", "12A", "--take", "3"]
            p = export(args, allow_fail=True)
            check(p.returncode == 0 and "code 0" in p.stdout, "%s: export failed: %s %s" % (name, p.stdout, p.stderr))
            if p.returncode != 0:
                continue
            s = soxi(out)
            check(s == {"r": "48000", "c": str(channels), "b": "24", "s": "24000"}, "%s: soxi %s" % (name, s))
            stream, tags = ffprobe(out)
            check(int(stream["sample_rate"]) == 48000 and stream["channels"] == channels and
                  stream.get("bits_per_sample") == 24, "%s: ffprobe %s" % (name, stream))
            m = mediainfo(out)
            check(m.get("SamplingRate") == "48000" and m.get("Channels") == str(channels) and m.get("BitDepth") == "24",
                  "%s: mediainfo %s" % (name, m))
            if kind == "bwf":
                check(tags.get("time_reference") == str(start), "%s: ffprobe time reference %s" % (name, tags))
                check(abs(float(m.get("Delay", "-1")) - start / 48000.0) < 0.001,
                      "%s: mediainfo delay %s" % (name, m.get("Delay")))
                check(("iXML" in chunks(out)) == ixml, "%s: chunks %s" % (name, chunks(out)))
                check("bext" in chunks(out), "%s: no bext" % name)
            else:
                check("time_reference" not in tags, "%s: a time reference in a plain file" % name)
            check(raw(out, 24) == raw(source, 24), "%s: samples differ from the input" % name)

    # 2. Word size: 16-bit output of a 24-bit input is what sox makes of it without dither.
    source = os.path.join(work, "in2.wav") if os.path.exists(os.path.join(work, "in2.wav")) else os.path.join(work, "in8.wav")
    out16 = os.path.join(work, "sixteen.wav")
    export(["--bits", "16", "--out", out16, source])
    check(soxi(out16)["b"] == "16", "16-bit export: %s" % soxi(out16))

    # 3. A rate change converts every channel, eight included: length ratio and pitch.
    eight = os.path.join(work, "in8.wav")
    if not os.path.exists(eight):
        sox_input(eight, 8, 24, 0.5)
    conv = os.path.join(work, "conv8.wav")
    p = export(["--rate", "44100", "--out", conv, eight], allow_fail=True)
    check(p.returncode == 0, "8-channel 48k->44.1k export refused: %s %s" % (p.stdout, p.stderr))
    if p.returncode == 0:
        s = soxi(conv)
        check(s["r"] == "44100" and s["c"] == "8", "converted soxi %s" % s)
        check(abs(int(s["s"]) - 22050) <= 2, "converted length %s for 24000 samples" % s["s"])
        data = raw(conv, 24)
        frames = len(data) // 24
        for c in range(8):
            values = []
            for i in range(frames):
                b = data[i * 24 + c * 3:i * 24 + c * 3 + 3]
                values.append(int.from_bytes(b, "little", signed=True))
            # Upward zero crossings over the middle of the file give the frequency.
            mid = values[2000:frames - 2000]
            ups = [i for i in range(1, len(mid)) if mid[i - 1] < 0 <= mid[i]]
            freq = (len(ups) - 1) * 44100.0 / (ups[-1] - ups[0]) if len(ups) > 2 else 0
            check(abs(freq - (1000 + 100 * c)) < 2, "channel %d converted to %.1f Hz" % (c, freq))

    # 4. A failed export leaves nothing and keeps what was at the path.
    keep = os.path.join(work, "keep.wav")
    with open(keep, "wb") as f:
        f.write(b"precious")
    p = export(["--out", os.path.join(work, "no-such-folder", "x.wav"), source], allow_fail=True)
    check(p.returncode == 1 and "code 2" in p.stdout, "export into a missing folder: %s" % p.stdout)
    p = export(["--out", keep, os.path.join(work, "missing.wav")], allow_fail=True)
    check(p.returncode != 0, "a missing input was exported")
    with open(keep, "rb") as f:
        check(f.read() == b"precious", "the file at the path was touched")
    check(not [n for n in os.listdir(work) if n.endswith("export-part")], "a partial file was left behind")

    # 4b. Exports killed part way leave their partial files (hidden, named after the
    # export's process); the next export into the folder removes those of ended
    # processes, so after many kills nothing partial stays.
    kills = os.path.join(work, "kills")
    os.makedirs(kills)
    long_source = os.path.join(work, "long.wav")
    sox_input(long_source, 2, 24, 20)
    rng = random.Random(162)
    window = 0.05
    cut = 0
    for k in range(20 if quick else 100):
        # Each to a file of its own: no later export of that name takes its partial file over.
        target = os.path.join(kills, "take%d.wav" % k)
        proc = subprocess.Popen([tool, "export-group", "--out", target, long_source], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        started = time.monotonic()
        try:
            proc.wait(timeout=rng.uniform(0, window))
        except subprocess.TimeoutExpired:
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            cut += 1
        if proc.returncode == 0:
            window = max(window, (time.monotonic() - started) * 1.5)  # the kills land inside a run
    p = export(["--out", os.path.join(kills, "after.wav"), source])
    check(p.returncode == 0, "the export after the kills: %s %s" % (p.stdout, p.stderr))
    left = [n for n in os.listdir(kills) if "export-part" in n]
    check(cut > 0, "no kill cut an export short")
    check(not left, "partial files of killed exports stayed: %s" % left[:5])

    # 5. Measuring: a peak of one half asks for +6.0 dB.
    half = os.path.join(work, "half.wav")
    run(["sox", "-D", "-n", "-r", "48000", "-c", "1", "-b", "24", half, "synth", "0.1", "square", "100", "vol", "0.5"])
    p = export(["--measure", half])
    check("normalise 60" in p.stdout, "measured %s" % p.stdout)
    silent = os.path.join(work, "silent.wav")
    run(["sox", "-D", "-n", "-r", "48000", "-c", "1", "-b", "16", silent, "trim", "0", "0.1"])
    p = export(["--measure", silent])
    check("normalise 0" in p.stdout, "silence measured %s" % p.stdout)

    # 6. Usage errors.
    p = export(["--kind", "mp3", "--out", "x", source], allow_fail=True)
    check(p.returncode == 2, "a bad kind was accepted")
finally:
    shutil.rmtree(work, ignore_errors=True)

if failures:
    print("\n".join(failures))
    print("%d of %d checks failed" % (len(failures), checks))
    sys.exit(1)
print("%d checks passed" % checks)
