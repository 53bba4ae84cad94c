#!/usr/bin/env python3
"""Checks `orvix-tool audio info` and `audio dump` against soxi, sndfile-info, ffprobe
and `sox FILE -t raw`, on files that sox and ffmpeg make here at test time."""
import json
import os
import resource
import re
import shutil
import struct
import subprocess
import sys
import tempfile

tool = sys.argv[1]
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


def run(args, binary=False):
    p = subprocess.run(args, capture_output=True, encoding=None if binary else "utf-8")
    if p.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(args), p.stderr))
    return p.stdout


def sox_synth(path, rate, channels, bits, length, encoding=None, filetype=None):
    """A sweep of `length` (seconds, or samples with an "s") made by sox."""
    args = ["sox", "-n", "-r", str(rate), "-c", str(channels), "-b", str(bits)]
    if encoding:
        args += ["-e", encoding]
    if filetype:
        args += ["-t", filetype]
    run(args + [path, "synth", str(length), "sine", "300-3000", "gain", "-3"])


def ffmpeg_make(path, rate, channels, codec, seconds, extra=(), fmt=None):
    args = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=%d:duration=%s" % (rate, seconds),
            "-af", "volume=0.5", "-ac", str(channels), "-c:a", codec] + list(extra)
    if fmt:
        args += ["-f", fmt]
    run(args + [path])


def info(path):
    out = run([tool, "audio", "info", path])
    fields = {}
    for line in out.splitlines():
        key, _, value = line.partition(": ")
        fields[key] = value
    return fields


def soxi(path, flag):
    return run(["soxi", flag, path]).strip()


def sndfile(path):
    out = run(["sndfile-info", path])
    fields = {}
    for line in out.splitlines():
        m = re.match(r"^(Sample Rate|Frames|Channels)\s*:\s*(\d+)", line)
        if m:
            fields[m.group(1)] = int(m.group(2))
    return fields


def ffprobe(path):
    out = run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path])
    data = json.loads(out)
    pos = run(["ffprobe", "-v", "error", "-select_streams", "a", "-show_entries", "packet=pos",
               "-read_intervals", "%+#1", "-of", "csv=p=0", path]).split()
    return data["streams"][0], data["format"], int(pos[0]) if pos else None


tmp = tempfile.mkdtemp(prefix="orvix-audio-tool-")
try:
    # name: (path, expected bits, float, big-endian, raw reference format for ffmpeg or None for sox)
    files = {}

    def add(name, maker, bits, is_float=False, big_endian=False, ffmpeg_raw=None):
        path = os.path.join(tmp, name)
        maker(path)
        files[name] = (path, bits, is_float, big_endian, ffmpeg_raw)

    add("u8.wav", lambda p: sox_synth(p, 22050, 1, 8, "0.3", "unsigned-integer"), 8)
    add("s16.wav", lambda p: sox_synth(p, 48000, 2, 16, "0.5"), 16)
    add("s24.wav", lambda p: sox_synth(p, 96000, 2, 24, "0.25"), 24)
    add("f32.wav", lambda p: sox_synth(p, 44100, 2, 32, "0.3", "floating-point"), 32, is_float=True)
    add("ext6.wav", lambda p: ffmpeg_make(p, 48000, 6, "pcm_s16le", "0.2"), 16)
    add("ext24.wav", lambda p: ffmpeg_make(p, 48000, 2, "pcm_s24le", "0.2",
                                          ["-metadata", "title=odd"]), 24)
    add("s16.aiff", lambda p: sox_synth(p, 44100, 2, 16, "0.3"), 16, big_endian=True)
    # 101 frames of 8-bit mono: an odd SSND body, followed by its pad byte.
    add("odd8.aiff", lambda p: sox_synth(p, 8000, 1, 8, "101s"), 8, big_endian=True)
    add("s24.aiff", lambda p: sox_synth(p, 48000, 1, 24, "0.2"), 24, big_endian=True)
    add("be16.aifc", lambda p: sox_synth(p, 32000, 2, 16, "0.3", filetype="aifc"), 16, big_endian=True)
    add("f32.aifc", lambda p: ffmpeg_make(p, 44100, 2, "pcm_f32be", "0.2", fmt="aiff"), 32, is_float=True,
        big_endian=True, ffmpeg_raw="f32le")
    add("f64.aifc", lambda p: ffmpeg_make(p, 48000, 1, "pcm_f64be", "0.2", fmt="aiff"), 64, is_float=True,
        big_endian=True, ffmpeg_raw="f64le")
    add("sowt.aifc", lambda p: ffmpeg_make(p, 48000, 2, "pcm_s16le", "0.3", fmt="aiff"), 16)
    add("bwf.wav", lambda p: ffmpeg_make(p, 48000, 1, "pcm_s24le", "0.2", [
        "-write_bext", "1", "-metadata", "time_reference=1234567890",
        "-metadata", "description=Scene 12 take 3", "-metadata", "originator=Recorder",
        "-metadata", "originator_reference=REF-0001", "-metadata", "origination_date=2024-05-06",
        "-metadata", "origination_time=07:08:09"]), 24)

    for name, (path, bits, is_float, big_endian, ffmpeg_raw) in files.items():
        got = info(path)
        frames = int(got["frames"])
        check(got["rate"] == soxi(path, "-r"), "%s: rate %s, soxi %s" % (name, got["rate"], soxi(path, "-r")))
        check(got["channels"] == soxi(path, "-c"), "%s: channels vs soxi" % name)
        check(str(frames) == soxi(path, "-s"), "%s: frames %d, soxi %s" % (name, frames, soxi(path, "-s")))
        check(got["bits"] == soxi(path, "-b") == str(bits), "%s: bits %s, soxi %s" % (name, got["bits"],
                                                                                   soxi(path, "-b")))
        check(got["float"] == ("1" if is_float else "0"), "%s: float flag %s" % (name, got["float"]))
        check(got["byte order"] == ("big-endian" if big_endian else "little-endian"),
              "%s: byte order %s" % (name, got["byte order"]))
        sf = sndfile(path)
        check(sf.get("Sample Rate") == int(got["rate"]), "%s: rate vs sndfile-info %s" % (name, sf))
        check(sf.get("Frames") == frames, "%s: frames vs sndfile-info %s" % (name, sf))
        check(sf.get("Channels") == int(got["channels"]), "%s: channels vs sndfile-info" % name)
        stream, fmt, first_packet = ffprobe(path)
        check(int(stream["sample_rate"]) == int(got["rate"]), "%s: rate vs ffprobe" % name)
        check(int(stream["channels"]) == int(got["channels"]), "%s: channels vs ffprobe" % name)
        check(int(stream.get("duration_ts", -1)) == frames, "%s: frames vs ffprobe %s" % (name, stream.get("duration_ts")))
        check(int(stream.get("bits_per_sample", 0)) == bits, "%s: bits vs ffprobe" % name)
        check(first_packet == int(got["data offset"]),
              "%s: data offset %s, ffprobe's first packet at %s" % (name, got["data offset"], first_packet))
        check(int(got["data length"]) == frames * int(got["channels"]) * bits // 8, "%s: data length" % name)

        # The samples, byte for byte, against sox's raw output (little-endian, as stored). sox
        # carries float samples through 32-bit integers, so float files that ffmpeg made
        # are compared with ffmpeg's raw output instead.
        ours = run([tool, "audio", "dump", path], binary=True)
        if ffmpeg_raw:
            theirs = run(["ffmpeg", "-v", "error", "-i", path, "-f", ffmpeg_raw, "-c:a", "pcm_" + ffmpeg_raw, "-"],
                         binary=True)
        else:
            theirs = run(["sox", path, "-t", "raw", "-L", "-"], binary=True)
        check(len(ours) == frames * int(got["channels"]) * bits // 8, "%s: dump length %d" % (name, len(ours)))
        check(ours == theirs, "%s: dump differs from %s raw output (%d vs %d bytes)"
              % (name, "ffmpeg" if ffmpeg_raw else "sox", len(ours), len(theirs)))

        expected_ref = fmt.get("tags", {}).get("time_reference")
        if name == "bwf.wav":
            check(got["time reference"] == expected_ref == "1234567890",
                  "bwf: time reference %s, ffprobe %s" % (got["time reference"], expected_ref))
        else:
            check(got["time reference"] == "none", "%s: time reference %s" % (name, got["time reference"]))

    # The bext fields against sndfile-metadata-get and ffprobe's tags.
    path = files["bwf.wav"][0]
    got = info(path)
    meta = {}
    for line in run(["sndfile-metadata-get", "--bext-description", "--bext-originator", "--bext-orig-ref",
                     "--bext-orig-date", "--bext-orig-time", path]).splitlines():
        key, _, value = line.partition(":")
        meta[key.strip()] = value.strip()
    pairs = [("bext description", "Description"), ("bext originator", "Originator"),
             ("bext originator reference", "Origination ref"), ("bext origination date", "Origination date"),
             ("bext origination time", "Origination time")]
    for ours_key, their_key in pairs:
        check(got.get(ours_key) == meta.get(their_key),
              "bwf: %s %r, sndfile-metadata-get %r" % (ours_key, got.get(ours_key), meta.get(their_key)))
    check(got.get("bext time reference") == "1234567890", "bwf: bext time reference %s" % got.get("bext time reference"))

    # iXML (no Debian tool writes it): appended to the BWF after an odd-sized chunk with
    # its pad byte; the other tools must still read the file as before.
    with open(path, "rb") as f:
        data = bytearray(f.read())
    doc = ('<?xml version="1.0" encoding="UTF-8"?>\n<BWFXML><IXML_VERSION>1.5</IXML_VERSION>'
           '<PROJECT>Rock &amp; Roll</PROJECT><SCENE>21</SCENE><TAKE>4</TAKE><TAPE>DAY2</TAPE>'
           '<NOTE>caf\u00e9 noise</NOTE><TRACK_LIST><TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX></TRACK>'
           '</TRACK_LIST></BWFXML>').encode("utf-8")
    data += b"odd " + struct.pack("<I", 3) + b"abc\0"
    data += b"iXML" + struct.pack("<I", len(doc)) + doc + (b"\0" if len(doc) % 2 else b"")
    data[4:8] = struct.pack("<I", len(data) - 8)
    with open(path, "wb") as f:
        f.write(bytes(data))
    got = info(path)
    check(got.get("ixml project") == "Rock & Roll", "ixml project %r" % got.get("ixml project"))
    check(got.get("ixml scene") == "21" and got.get("ixml take") == "4" and got.get("ixml tape") == "DAY2",
          "ixml scene/take/tape %r" % [got.get("ixml scene"), got.get("ixml take"), got.get("ixml tape")])
    check(got.get("ixml note") == "caf\u00e9 noise", "ixml note %r" % got.get("ixml note"))
    check(got.get("ixml channels") == "1", "ixml channels %r" % got.get("ixml channels"))
    check(got.get("frames") == soxi(path, "-s"), "bwf with iXML: frames vs soxi")
    check(got.get("time reference") == "1234567890", "bwf with iXML: time reference")

    # A file that is no audio file is refused with a message and a failure status.
    junk = os.path.join(tmp, "junk.wav")
    with open(junk, "wb") as f:
        f.write(b"RIFF\x10\x00\x00\x00WAVEjunk" + bytes(64))
    p = subprocess.run([tool, "audio", "info", junk], capture_output=True, text=True)
    check(p.returncode == 1 and "not a readable" in p.stderr, "junk file: status %d, %r" % (p.returncode, p.stderr))

    # A header that claims 65,535 channels: the dump works in bounded blocks instead of
    # allocating gigabytes, and delivers the frames there are.
    huge = os.path.join(tmp, "huge.wav")
    channels, frames = 65535, 3
    body = bytes(channels * 2 * frames)
    fmt = struct.pack("<HHIIHH", 1, channels, 48000, (48000 * channels * 2) & 0xFFFFFFFF, (channels * 2) & 0xFFFF, 16)
    riff = b"WAVEfmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(body)) + body
    with open(huge, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(riff)) + riff)
    raw = os.path.join(tmp, "huge.raw")
    p = subprocess.run([tool, "audio", "dump", huge, "--out", raw], capture_output=True, text=True)
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss  # KiB
    check(p.returncode == 0 and os.path.getsize(raw) == len(body), "65535 channels: %d %r" % (p.returncode, p.stderr))
    check(peak < 1024 * 1024, "65535 channels: the dump peaked at %d KiB" % peak)
    check(not os.path.exists(raw + ".part"), "65535 channels: no partial file left")

    # The last write is checked: a full device is a failure, not a short dump.
    with open("/dev/full", "wb") as full:
        p = subprocess.run([tool, "audio", "dump", files["u8.wav"][0]], stdout=full, stderr=subprocess.PIPE, text=True)
    check(p.returncode != 0 and "cannot write" in p.stderr, "dump to a full device: %d %r" % (p.returncode, p.stderr))
finally:
    shutil.rmtree(tmp, ignore_errors=True)

if failures:
    print("%d of %d checks failed:" % (len(failures), checks))
    for f in failures:
        print("  " + f)
    sys.exit(1)
print("%d checks passed" % checks)
