#!/usr/bin/env python3
"""Checks `orvix-tool audio write`, `audio overwrite` and `audio join`: the files they
write must be accepted by sndfile-info, soxi and ffprobe without complaint, give back
the samples they were given (read by sox and ffmpeg), and carry the bext fields that
sndfile-metadata-get and ffprobe show. The input samples are made by sox."""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

tool = sys.argv[1]
quick = "--quick" in sys.argv[2:]
failures = []
checks = 0

NEEDED = ["sox", "soxi", "ffmpeg", "ffprobe", "sndfile-info", "sndfile-metadata-get"]
missing = [t for t in NEEDED if shutil.which(t) is None]
if missing:
    print("skipped: missing " + ", ".join(missing))
    sys.exit(0)


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


def run(args, binary=False, allow_fail=False):
    p = subprocess.run(args, capture_output=True, text=not binary)
    if p.returncode != 0 and not allow_fail:
        raise RuntimeError("%s failed: %s" % (" ".join(args), p.stderr))
    return p


def sox_raw(path, rate, channels, bits, frames, signal):
    """Raw interleaved samples made by sox: signed little-endian integers, or 32-bit
    floats for 32 bits."""
    encoding = ["-e", "floating-point"] if bits == 32 else ["-e", "signed-integer"]
    run(["sox", "-n", "-r", str(rate), "-c", str(channels), "-b", str(bits)] + encoding +
        ["-L", "-t", "raw", path, "synth", "%ds" % frames] + signal + ["gain", "-2"])


def write(kind, bits, rate, channels, raw, out, extra=()):
    return run([tool, "audio", "write", "--kind", kind, "--bits", str(bits), "--rate", str(rate),
                "--channels", str(channels), "--in", raw, "--out", out] + list(extra), allow_fail=True)


def sndfile_complaints(path):
    out = run(["sndfile-info", path]).stdout
    return [line for line in out.splitlines() if line.startswith("*")], out


def samples_via_sox(path, bits):
    return run(["sox", path, "-t", "raw", "-e", "signed-integer", "-b", str(bits), "-L", "-"],
               binary=True).stdout


def samples_via_ffmpeg_f32(path):
    return run(["ffmpeg", "-v", "error", "-i", path, "-f", "f32le", "-"], binary=True).stdout


def ffprobe(path):
    p = run(["ffprobe", "-v", "warning", "-show_streams", "-show_format", "-of", "json", path])
    return json.loads(p.stdout), p.stderr.strip()


def riff_chunks(data):
    """(id, offset, size) of the chunks of a RIFF file, stepping over pad bytes."""
    chunks, at = [], 12
    while at + 8 <= len(data):
        cid = data[at:at + 4].decode("latin-1")
        size = struct.unpack_from("<I", data, at + 4)[0]
        chunks.append((cid, at, size))
        at += 8 + size + (size & 1)
    return chunks


def metadata_field(path, option):
    out = run(["sndfile-metadata-get", option, path]).stdout
    _, _, value = out.partition(": ")
    return value.rstrip("\n")


CODECS = {("wav", 8): "pcm_u8", ("wav", 16): "pcm_s16le", ("wav", 24): "pcm_s24le",
          ("wav", 32): "pcm_f32le", ("aiff", 8): "pcm_s8", ("aiff", 16): "pcm_s16be",
          ("aiff", 24): "pcm_s24be", ("aiff", 32): "pcm_f32be"}

work = tempfile.mkdtemp(prefix="orvix-audio-write-")
try:
    rate = 48000
    cases = []
    for kind in ["wav", "aiff", "bwf", "bwf-ixml"]:
        for bits in [8, 16, 24, 32]:
            # Stereo with an even count, mono with an odd one (odd data for 8 and 24 bits).
            shapes = [(2, 4800)] if quick else [(2, 4800), (1, 1001)]
            for channels, frames in shapes:
                cases.append((kind, bits, channels, frames))

    for kind, bits, channels, frames in cases:
        name = "%s-%d-%dch-%d" % (kind, bits, channels, frames)
        raw = os.path.join(work, name + ".raw")
        out = os.path.join(work, name + (".aif" if kind == "aiff" else ".wav"))
        sox_raw(raw, rate, channels, bits, frames, ["sine", "220-4000", "sine", "330"][:channels * 2])
        source = open(raw, "rb").read()
        extra = ["--block", "1000", "--time-reference", "172800000", "--track", "4",
                 "--project", "Reel & <One>", "--scene", "S1", "--take", "T2", "--note", "N"]
        p = write(kind, bits, rate, channels, raw, out, extra)
        check(p.returncode == 0, "%s: audio write failed: %s" % (name, p.stderr))
        if p.returncode != 0:
            continue
        data = open(out, "rb").read()
        odd = (frames * channels * (bits // 8)) % 2 == 1

        # sndfile-info: the format, and no complaint (libsndfile remarks on any odd
        # data chunk, which RIFF allows with its pad byte).
        complaints, text = sndfile_complaints(out)
        allowed = ["*** 'data' chunk should be an even number of bytes in length."] if odd else []
        check([c for c in complaints if c not in allowed] == [], "%s: sndfile-info complains: %s" % (name, complaints))
        check(re.search(r"^Frames\s*:\s*%d$" % frames, text, re.M) is not None, "%s: sndfile frames" % name)
        check(re.search(r"^Channels\s*:\s*%d$" % channels, text, re.M) is not None, "%s: sndfile channels" % name)

        # soxi: silent, and the same format.
        p = run(["soxi", out], allow_fail=True)
        check(p.returncode == 0 and "WARN" not in p.stderr and "FAIL" not in p.stderr,
              "%s: soxi: %s" % (name, p.stderr.strip()))
        check(run(["soxi", "-s", out]).stdout.strip() == str(frames), "%s: soxi frames" % name)
        check(run(["soxi", "-r", out]).stdout.strip() == str(rate), "%s: soxi rate" % name)
        check(run(["soxi", "-c", out]).stdout.strip() == str(channels), "%s: soxi channels" % name)

        # ffprobe: silent, the right codec and length.
        probe, warnings = ffprobe(out)
        check(warnings == "", "%s: ffprobe warns: %s" % (name, warnings))
        stream = probe["streams"][0]
        family = "aiff" if kind == "aiff" else "wav"
        check(stream["codec_name"] == CODECS[(family, bits)], "%s: codec %s" % (name, stream["codec_name"]))
        check(int(stream["channels"]) == channels and int(stream["sample_rate"]) == rate, "%s: ffprobe format" % name)
        check(int(stream.get("duration_ts", -1)) == frames, "%s: ffprobe length %s" % (name, stream.get("duration_ts")))

        # The samples come back as they were given.
        if bits == 32:
            check(samples_via_ffmpeg_f32(out) == source, "%s: float samples differ (ffmpeg)" % name)
        else:
            check(samples_via_sox(out, bits) == source, "%s: samples differ (sox)" % name)

        if family == "wav":
            chunks = riff_chunks(data)
            ids = [c[0] for c in chunks]
            check(struct.unpack_from("<I", data, 4)[0] == len(data) - 8, "%s: RIFF size" % name)
            check(ids[-1] == ("iXML" if kind == "bwf-ixml" else "data"), "%s: chunks %s" % (name, ids))
            check(len(data) % 2 == 0, "%s: odd file length" % name)
        else:
            check(struct.unpack_from(">I", data, 4)[0] == len(data) - 8, "%s: FORM size" % name)

        if kind.startswith("bwf"):
            tags = probe["format"].get("tags", {})
            check(tags.get("time_reference") == "172800000", "%s: time reference %s" % (name, tags))
            date = metadata_field(out, "--bext-orig-date")
            check(re.match(r"^\d{4}:\d{2}:\d{2}$", date) is not None, "%s: bext date %r" % (name, date))
            time = metadata_field(out, "--bext-orig-time")
            check(re.match(r"^\d{2}:\d{2}:\d{2}$", time) is not None, "%s: bext time %r" % (name, time))
            reference = metadata_field(out, "--bext-orig-ref")
            check(re.match(r"^[A-Z0-9]{2}\w{3}TARVEX0{6}\d{15}$", reference) is not None,
                  "%s: originator reference %r" % (name, reference))
            originator = metadata_field(out, "--bext-originator")
            description = tags.get("comment", "")
            if kind == "bwf-ixml":
                check(originator == "Fostex PD6", "%s: originator %r" % (name, originator))
                check(description == "fUBITS=$        \r\nfSCENE=S1\r\nfTAKE=T2\r\nfTAPE=\r\nfNOTE=N\r\n",
                      "%s: description %r" % (name, description))
                check("fSCENE=S1" in metadata_field(out, "--bext-description"), "%s: sndfile description" % name)
                ixml = [c for c in riff_chunks(data) if c[0] == "iXML"][0]
                body = data[ixml[1] + 8:ixml[1] + 8 + ixml[2]].rstrip(b"\0")
                root = ElementTree.fromstring(body)
                check(root.findtext("PROJECT") == "Reel & <One>", "%s: iXML project" % name)
                check(root.findtext("SPEED/TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO") == "172800000",
                      "%s: iXML time stamp" % name)
                check(root.findtext("SPEED/AUDIO_BIT_DEPTH") == str(bits), "%s: iXML bit depth" % name)
            else:
                check(originator == "TarvexAU", "%s: originator %r" % (name, originator))
                check(description == "Bwf", "%s: description %r" % (name, description))

    # The sav1 layout: the track number reaches the reader.
    raw = os.path.join(work, "sav1.raw")
    sox_raw(raw, rate, 1, 16, 480, ["sine", "440"])
    out = os.path.join(work, "sav1.wav")
    p = write("bwf-sav1", 16, rate, 1, raw, out, ["--track", "7", "--scene", "Scene 9"])
    check(p.returncode == 0, "sav1: write failed")
    info = run([tool, "audio", "info", out]).stdout
    check("track: 7" in info, "sav1: track %s" % info)
    check(metadata_field(out, "--bext-description") == "Scene 9", "sav1: description")
    check(samples_via_sox(out, 16) == open(raw, "rb").read(), "sav1: samples")

    # Float frames through gain and rate conversion (48 kHz in, 44.1 kHz out).
    raw = os.path.join(work, "float.raw")
    sox_raw(raw, 48000, 2, 32, 48000, ["sine", "1000", "sine", "1000"])
    for bits in [16, 24]:
        out = os.path.join(work, "src-%d.wav" % bits)
        p = write("bwf", bits, 44100, 2, raw, out, ["--float", "--input-rate", "48000", "--gain", "-60"])
        check(p.returncode == 0, "src %d: write failed: %s" % (bits, p.stderr))
        frames = int(run(["soxi", "-s", out]).stdout)
        check(abs(frames - 44100) <= 60, "src %d: %d frames" % (bits, frames))
        stat = run(["sox", out, "-n", "stat"]).stderr
        peak = float(re.search(r"Maximum amplitude:\s*([-\d.]+)", stat).group(1))
        source_peak = float(re.search(r"Maximum amplitude:\s*([-\d.]+)", run(
            ["sox", "-t", "raw", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32", raw, "-n", "stat"]
        ).stderr).group(1))
        check(abs(peak - source_peak * 0.501) < 0.01, "src %d: peak %f of %f" % (bits, peak, source_peak))

    # Recording over a take: inside keeps its length, past the end extends it.
    for at, count, expected in [(200, 100, 1000), (200, 900, 1100)]:
        take = os.path.join(work, "take.wav")
        run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", take, "synth", "1000s", "sine", "440"])
        before = samples_via_sox(take, 16)
        punch = os.path.join(work, "punch.raw")
        sox_raw(punch, 48000, 1, 16, count, ["square", "100"])
        p = run([tool, "audio", "overwrite", take, "--at", str(at), "--in", punch], allow_fail=True)
        check(p.returncode == 0, "overwrite %d: %s" % (count, p.stderr))
        check(run(["soxi", "-s", take]).stdout.strip() == str(expected), "overwrite %d: soxi length" % count)
        after = samples_via_sox(take, 16)
        new = open(punch, "rb").read()
        wanted = (before[:2 * at] + new + before[2 * (at + count):])[:2 * expected]
        check(after == wanted, "overwrite %d: samples" % count)
        complaints, _ = sndfile_complaints(take)
        check(complaints == [], "overwrite %d: sndfile-info %s" % (count, complaints))

    # A BWF take keeps its time reference; a file laid out otherwise is left alone.
    raw = os.path.join(work, "take.raw")
    sox_raw(raw, 48000, 1, 24, 1000, ["sine", "440"])
    take = os.path.join(work, "take-bwf.wav")
    write("bwf", 24, 48000, 1, raw, take, ["--time-reference", "86400"])
    punch = os.path.join(work, "punch24.raw")
    sox_raw(punch, 48000, 1, 24, 50, ["square", "100"])
    run([tool, "audio", "overwrite", take, "--at", "975", "--in", punch])
    probe, warnings = ffprobe(take)
    check(probe["format"]["tags"].get("time_reference") == "86400", "overwrite: time reference kept")
    check(run(["soxi", "-s", take]).stdout.strip() == "1025", "overwrite: 24-bit length")
    foreign = os.path.join(work, "ffmpeg.wav")
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=sample_rate=48000:duration=0.1",
         "-c:a", "pcm_s16le", foreign])
    original = open(foreign, "rb").read()
    p = run([tool, "audio", "overwrite", foreign, "--at", "0", "--in", punch], allow_fail=True)
    check(p.returncode != 0, "overwrite of a file with a LIST chunk before its data was accepted")
    check(open(foreign, "rb").read() == original, "overwrite refused but changed the file")

    # The multi-channel join agrees with sox's merge.
    stereo, mono = os.path.join(work, "stereo.wav"), os.path.join(work, "mono.wav")
    run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", stereo, "synth", "100000s", "sine", "300", "sine", "500"])
    run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", mono, "synth", "100000s", "pinknoise", "gain", "-10"])
    joined, reference = os.path.join(work, "joined.wav"), os.path.join(work, "reference.wav")
    run([tool, "audio", "join", "--out", joined, stereo, mono])
    run(["sox", "-M", stereo, mono, reference])
    check(run(["soxi", "-c", joined]).stdout.strip() == "3", "join: channels")
    check(run(["soxi", "-s", joined]).stdout.strip() == "100000", "join: frames")
    check(samples_via_sox(joined, 16) == samples_via_sox(reference, 16), "join: samples differ from sox -M")

    # The partial outputs of writes that were killed go with the next write into the
    # folder; those of a write still running stay.
    ended = subprocess.Popen(["true"])
    ended.wait()
    dead_part = os.path.join(work, ".killed.wav.%d.part" % ended.pid)
    live_part = os.path.join(work, ".running.wav.%d.part" % os.getpid())
    for path in (dead_part, live_part):
        open(path, "wb").write(b"RIFF")
    raw16 = os.path.join(work, "sweep.raw")
    sox_raw(raw16, 48000, 1, 16, 1000, ["sine", "440"])
    check(write("wav", 16, 48000, 1, raw16, os.path.join(work, "sweep.wav")).returncode == 0, "sweep: write")
    check(not os.path.exists(dead_part), "the partial output of a killed write was left")
    check(os.path.exists(live_part), "the partial output of a running write was removed")
    os.remove(live_part)

    # A failed write leaves no file behind and never replaces a good one.
    good = os.path.join(work, "good.wav")
    shutil.copy(stereo, good)
    kept = open(good, "rb").read()
    p = write("wav", 16, 48000, 2, os.path.join(work, "no-such.raw"), good)
    check(p.returncode != 0 and open(good, "rb").read() == kept, "failed write replaced the target")
    check(not [f for f in os.listdir(work) if f.endswith(".part")], "a partial file was left behind")
finally:
    shutil.rmtree(work, ignore_errors=True)

print("%d checks, %d failures" % (checks, len(failures)))
for f in failures:
    print("FAIL: " + f)
sys.exit(1 if failures else 0)
