#!/usr/bin/env python3
"""MT project files against a reader and a writer of their own, written here from the
format's tables with Python's struct module: orvix-tool formats mt new/info/attach/
embed/extract/wave/resave, formats cookie and media read --wave. Audio comes from sox,
CRC cookies are checked with crcmod (CRC-24/OS-9)."""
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


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


sox = shutil.which("sox")
try:
    import crcmod
except ImportError:
    crcmod = None
    # Debian's python3-crcmod belongs to the system's interpreter.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3" \
            and os.environ.get("ORVIX_MT_TEST_REEXEC") != "1":
        os.environ["ORVIX_MT_TEST_REEXEC"] = "1"
        os.execv("/usr/bin/python3", ["/usr/bin/python3", os.path.abspath(__file__)] + sys.argv[1:])
if not sox or crcmod is None:
    print("sox or python3-crcmod missing: skipped")
    sys.exit(0)

root = tempfile.mkdtemp(prefix="orvix-mt-")
env = dict(os.environ)
env["QUILLON_CONFIG_DIR"] = os.path.join(root, "config")
env.pop("QUILLON_DEBUG_OUTPUT", None)
os.makedirs(env["QUILLON_CONFIG_DIR"])


def run(args):
    p = subprocess.run([tool] + args, env=env, capture_output=True, text=True, timeout=600)
    return p.returncode, p.stdout, p.stderr


def path(name):
    return os.path.join(root, name)


def read(name):
    with open(name, "rb") as f:
        return f.read()


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)


# --- the format, from its tables -------------------------------------------------------
BLOCK = 0x20000
HEADER_FIELDS = [  # offset, struct code, name
    (0, "H", "version"), (2, "B", "fps"), (3, "B", "kind"), (4, "H", "spf"), (6, "B", "spf80"),
    (8, "I", "edl_base"), (12, "I", "edl_size"), (78, "H", "wave_count"), (188, "H", "next_block"),
    (190, "I", "srate"), (194, "I", "mark_base"), (202, "I", "block_size"), (206, "I", "block_base"),
    (210, "I", "cookie"), (214, "I", "mark_size"), (218, "H", "tail"), (220, "I", "mark_offset"),
    (224, "I", "sat_offset"), (228, "I", "sat_size"), (237, "B", "seeds"),
]


def segments(data, at, count):
    runs = []
    for i in range(count):
        length, start = struct.unpack_from(">BH", data, at + 3 * i)
        if length == 0:
            break
        runs.append((length, start))
    return runs


def parse_header(data):
    h = {name: struct.unpack_from(">" + code, data, off)[0] for off, code, name in HEADER_FIELDS}
    h["edl_runs"] = segments(data, 16, 16)
    h["wave_runs"] = segments(data, 80, 32)
    v = h["version"]
    h["tracks"] = 24 if (v >> 8) == 0 and 18 <= v <= 255 else (v >> 8 if (v >> 8) in (24, 48, 96) else 0)
    aux = (81 + h["tracks"]) * 256
    h["object_count"] = struct.unpack_from(">H", data, aux + 62)[0]
    h["object_runs"] = segments(data, aux + 64, 4)
    return h


def area(data, runs, base, size):
    out = b""
    for length, start in runs:
        at = base + start * size
        out += data[at:at + length * size]
    return out


def put_runs(buf, at, runs):
    for i, (length, start) in enumerate(runs):
        struct.pack_into(">BH", buf, at + 3 * i, length, start)


def crc24(data):
    # crcmod's initial value is the register's preset (all ones) XORed with the final XOR.
    return crcmod.mkCrcFun(0x1800063, initCrc=0, rev=False, xorOut=0xFFFFFF)(data)


class Writer:
    """An MT project of version 27 (24 tracks) built field by field."""

    def __init__(self, kind=1, fps=25, srate=48000):
        self.tracks = 24
        self.next = 0
        self.header = bytearray(256)
        struct.pack_into(">HBBHB", self.header, 0, 27, fps, kind, 48000 // fps, 48000 // fps // 80)
        struct.pack_into(">I", self.header, 190, srate)
        struct.pack_into(">II", self.header, 202, BLOCK, BLOCK)
        struct.pack_into(">I", self.header, 210, 0x5EED1234)
        sat = ((81 + 24) * 256 + 1536 + 4095) & ~0xFFF
        struct.pack_into(">IHIII", self.header, 214, 36036, 999, sat + 0x8000, sat, 0x8000)
        self.extfiles = bytearray(255 * 80)
        for i in range(255):
            self.extfiles[i * 80 + 1] = i + 1
        self.trackrecs = bytearray(24 * 256)
        self.aux = bytearray(1536)
        self.sat_offset = sat
        self.marks = bytearray(1001 * 36)
        for k in range(1000):
            r = (k + 1) * 36
            struct.pack_into(">H", self.marks, r + 12, k if k in (0, 999) else k | 0x8000)
        self.marks[36 + 15:36 + 27] = b"PROJECT HEAD"
        self.marks[36 * 1000 + 15:36 * 1000 + 27] = b"PROJECT TAIL"
        self.blocks = {}
        self.waves = []
        self.edl_runs = self.alloc(8)
        self.wave_runs = self.alloc(16)
        self.object_runs = self.alloc(1)
        self.objects = []

    def alloc(self, n):
        runs = []
        while n > 0:
            run = min(255, n)
            runs.append((run, self.next))
            self.next += run
            n -= run
        return runs

    def put(self, runs, offset, data):
        """Writes data into the blocks of runs from byte offset."""
        pos = 0
        for length, start in runs:
            for b in range(start, start + length):
                blk = self.blocks.setdefault(b, bytearray(BLOCK))
                take = min(BLOCK - offset, len(data) - pos)
                if take <= 0:
                    return
                blk[offset:offset + take] = data[pos:pos + take]
                pos += take
                offset = 0

    def local_wave(self, audio, bits_per_frame, stereo, offset, runs, birth=0):
        entry = bytearray(512)
        entry[0] = 0xC0
        struct.pack_into(">BHhIII", entry, 1, 0, len(self.waves), 0, len(audio), birth, offset)
        entry[31] = bits_per_frame
        entry[32] = 0x40 if stereo else 0  # big-endian samples
        put_runs(entry, 34, runs)
        entry[511] = 0
        self.put(runs, offset, audio)
        self.waves.append(entry)
        return len(self.waves) - 1

    def external_wave(self, file, local, size, offset):
        entry = bytearray(512)
        entry[0] = 0xC0
        struct.pack_into(">BHhIII", entry, 1, file, local, 0, size, 0, offset)
        entry[31] = 16
        entry[32] = 0x80
        entry[511] = 1
        self.waves.append(entry)
        return len(self.waves) - 1

    def attach(self, number, name, kind_code):
        e = number - 1
        self.extfiles[e * 80] = 0x80
        self.extfiles[e * 80 + 8:e * 80 + 8 + len(name)] = name
        self.extfiles[e * 80 + 59] = kind_code

    def bytes(self):
        h = self.header
        put_runs(h, 16, self.edl_runs)
        struct.pack_into(">I", h, 8, 0x100000)
        struct.pack_into(">I", h, 12, 8 * BLOCK)
        put_runs(h, 80, self.wave_runs)
        count = (len(self.waves) + 255) // 256 * 256
        struct.pack_into(">H", h, 78, count)
        struct.pack_into(">H", h, 188, self.next)
        for t in range(24):
            r = t * 256
            self.trackrecs[r + 1] = t + 1
            name = b"Take %d" % (t + 1)
            self.trackrecs[r + 2:r + 2 + len(name)] = name
            self.trackrecs[r + 51] = len(name)
            struct.pack_into(">I", self.trackrecs, r + 18, 0x100000 + 128 * (t + 1))
            self.trackrecs[r + 200] = 0x5A  # reserved, kept
        struct.pack_into(">H", self.aux, 62, len(self.objects))
        put_runs(self.aux, 64, self.object_runs)
        self.aux[10] = 0xA5  # reserved, kept
        edl = bytearray(8192 * 128)
        struct.pack_into(">II", edl, 0, 0x100000 + 128 * 25, 0x100000)
        for r in range(25, 8191):
            struct.pack_into(">I", edl, r * 128, 0x100000 + 128 * (r + 1))
        self.put(self.edl_runs, 0, edl)
        table = bytearray(count * 512)
        for i, w in enumerate(self.waves):
            table[i * 512:(i + 1) * 512] = w
        for i in range(len(self.waves), count):
            struct.pack_into(">H", table, i * 512 + 2, i)
        self.put(self.wave_runs, 0, table)
        descriptors = b"".join(self.objects)
        self.put(self.object_runs, 0, descriptors)
        out = bytearray(BLOCK + self.next * BLOCK)
        out[0:256] = h
        out[256:256 + len(self.extfiles)] = self.extfiles
        out[20736:20736 + len(self.trackrecs)] = self.trackrecs
        aux = (81 + 24) * 256
        out[aux:aux + 1536] = self.aux
        out[self.sat_offset + 3] = 0x11  # a SAT value this system does not write, kept
        out[self.sat_offset + 0x8000:self.sat_offset + 0x8000 + len(self.marks)] = self.marks
        for b, data in self.blocks.items():
            out[BLOCK + b * BLOCK:BLOCK + (b + 1) * BLOCK] = data
        return bytes(out)


def sox_make(name, bits, channels, seconds, *synth):
    subprocess.run([sox, "-n", "-r", "48000", "-b", str(bits), "-c", str(channels), path(name), "synth",
                    str(seconds)] + list(synth), check=True)


def sox_raw(src, bits, endian, channel=None):
    args = [sox, path(src), "-t", "raw", "-e", "signed", "-b", str(bits), endian, "-"]
    if channel is not None:
        args += ["remix", str(channel + 1)]
    return subprocess.run(args, check=True, capture_output=True).stdout


try:
    # --- new files ---------------------------------------------------------------------
    rc, out, err = run(["formats", "mt", "new", "--tracks", "10", path("ten.MT")])
    check(rc == 0, "new --tracks 10: %r %r" % (out, err))
    data = read(path("ten.MT"))
    h = parse_header(data)
    expected = {"version": 0x1B, "fps": 25, "kind": 1, "spf": 1920, "spf80": 24, "edl_base": 0x100000,
                "edl_size": 8 * BLOCK, "wave_count": 0, "next_block": 25, "srate": 48000, "block_size": BLOCK,
                "block_base": BLOCK, "mark_size": 36036, "tail": 999, "mark_offset": 0xF000,
                "sat_offset": 0x7000, "sat_size": 0x8000, "seeds": 0, "tracks": 24, "object_count": 0,
                "edl_runs": [(8, 0)], "wave_runs": [(16, 8)], "object_runs": [(1, 24)]}
    for key, value in expected.items():
        check(h[key] == value, "new header %s: %r, expected %r" % (key, h[key], value))
    check(h["cookie"] != 0, "new header: cookie 0")
    check(len(data) == BLOCK + 25 * BLOCK, "new file length %d" % len(data))
    check(data[0xF000 + 36 + 15:0xF000 + 36 + 27] == b"PROJECT HEAD", "PROJECT HEAD")
    check(data[0xF000 + 36 * 1000 + 15:0xF000 + 36 * 1000 + 27] == b"PROJECT TAIL", "PROJECT TAIL")
    check(data[20736 + 2:20736 + 9] == b"Track 1", "track 1 name")
    edl = area(data, h["edl_runs"], BLOCK, BLOCK)
    check(struct.unpack_from(">II", edl, 0) == (0x100000 + 128 * 25, 0x100000), "EDL root links")
    rc, out, err = run(["formats", "mt", "info", path("ten.MT")])
    check(rc == 0 and "cookie: 0x%08x" % h["cookie"] in out and "mark 999: 0 PROJECT TAIL" in out,
          "info of a new file: %r %r" % (out, err))
    for tracks, version, sat in ((25, 0x3000, 0x9000), (48, 0x3000, 0x9000), (49, 0x6000, 0xC000),
                                 (96, 0x6000, 0xC000)):
        name = path("t%d.MT" % tracks)
        rc, out, err = run(["formats", "mt", "new", "--tracks", str(tracks), "--rate", "96000", "--fps", "29.97 DF",
                            name])
        hh = parse_header(read(name))
        check(rc == 0 and hh["version"] == version and hh["sat_offset"] == sat and hh["srate"] == 96000
              and hh["kind"] == 2 and hh["fps"] == 30, "new --tracks %d: %r" % (tracks, hh))
    rc, out, err = run(["formats", "mt", "new", "--tracks", "97", path("t97.MT")])
    check(rc != 0 and not os.path.exists(path("t97.MT")), "97 tracks refused: %r" % err)
    rc, out, err = run(["formats", "mt", "new", "--tracks", "10", "--fps", "59.94 DF", path("df.MT")])
    check(rc != 0 and not os.path.exists(path("df.MT")), "59.94 DF cannot be written: %r" % err)

    # --- a file written here: local waves from sox, runs split across blocks -------------
    seconds = "0.4" if quick else "3"
    sox_make("mono16.wav", 16, 1, seconds, "sine", "440", "gain", "-2")
    sox_make("stereo24.wav", 24, 2, seconds, "sine", "300", "sine", "1250", "gain", "-1")
    sox_make("stereo16.wav", 16, 2, seconds, "sine", "600", "sine", "900", "gain", "-1")
    sox_make("mono24.wav", 24, 1, seconds, "sine", "1000", "gain", "-3")
    w = Writer()
    mono = sox_raw("mono16.wav", 16, "-B")
    stereo24 = sox_raw("stereo24.wav", 24, "-B")
    stereo16 = sox_raw("stereo16.wav", 16, "-B")
    mono24 = sox_raw("mono24.wav", 24, "-B")

    def runs_for(size, offset, gap):
        blocks = (size + offset + BLOCK - 1) // BLOCK
        runs = []
        while blocks > 0:
            n = min(blocks, 2)
            runs += w.alloc(n)
            w.alloc(gap)  # a hole between the runs
            blocks -= n
        return runs

    waves = {}
    waves["mono16"] = w.local_wave(mono, 16, False, 1000, runs_for(len(mono), 1000, 1))
    waves["stereo24"] = w.local_wave(stereo24, 48, True, 6, runs_for(len(stereo24), 6, 3))
    waves["stereo16"] = w.local_wave(stereo16, 0, True, 0, runs_for(len(stereo16), 0, 1))
    waves["mono24"] = w.local_wave(mono24, 24, False, 131000, runs_for(len(mono24), 131000, 2))
    w.attach(1, b"ext.wav", 2)
    waves["external"] = w.external_wave(1, 0, 1000, 44)
    fixture = path("fixture.MT")
    write(fixture, w.bytes())

    rc, out, err = run(["formats", "mt", "info", fixture])
    check(rc == 0 and "waves: 256 of 4096" in out and "track 24: Take 24" in out and "file 1: ext.wav" in out,
          "info of the written file: %r %r" % (out, err))
    for name, bits, channels, src in (("mono16", 16, 1, "mono16.wav"), ("stereo24", 24, 2, "stereo24.wav"),
                                      ("stereo16", 16, 2, "stereo16.wav"), ("mono24", 24, 1, "mono24.wav")):
        for channel in range(channels):
            raw = path("%s-%d.raw" % (name, channel))
            rc, out, err = run(["media", "read", fixture, "--wave", str(waves[name]), "--channel", str(channel),
                                "--format", str(bits // 8), "--out", raw])
            expected = sox_raw(src, bits, "-L", channel)
            got = read(raw) if os.path.exists(raw) else b""
            check(rc == 0 and got == expected, "media read %s channel %d: %d of %d bytes equal, %r" %
                  (name, channel, len(got), len(expected), err))
    rc, out, err = run(["formats", "mt", "wave", fixture, str(waves["stereo24"])])
    check(rc == 0 and "channels: 2" in out and "bits: 24" in out and "byte order: big-endian" in out,
          "wave map: %r %r" % (out, err))
    rc, out, err = run(["media", "read", fixture, "--wave", str(waves["external"]), "--channel", "0"])
    check(rc != 0, "a wave of an external file is not opened as media: %r" % out)

    # Load and full save keep every byte.
    copy = path("copy.MT")
    shutil.copy(fixture, copy)
    rc, out, err = run(["formats", "mt", "resave", copy])
    check(rc == 0 and read(copy) == read(fixture), "resave keeps the written file: %r" % err)
    shutil.copy(path("t96.MT"), copy)
    rc, out, err = run(["formats", "mt", "resave", copy])
    check(rc == 0 and read(copy) == read(path("t96.MT")), "resave keeps a 96-track file")

    # A version-26 file and a 59.94 DF file read; versions 24 and 0x1800 do not.
    for version, kind, ok in ((26, 1, True), (27, 10, True), (24, 1, False), (0x1800, 1, False), (27, 5, False)):
        b = bytearray(read(fixture))
        struct.pack_into(">HBB", b, 0, version, b[2], kind)
        write(copy, b)
        rc, out, err = run(["formats", "mt", "info", copy])
        check((rc == 0) == ok, "version %#x kind %d: %r %r" % (version, kind, out[:200], err))
        if version == 27 and kind == 10:
            check("frame rate: 59.94 DF" in out, "59.94 DF read: %r" % out[:300])

    # A 70-byte file claiming a 4 GiB EDL.
    b = bytearray(read(fixture)[:70])
    struct.pack_into(">I", b, 12, 0xFFFFFFFF)
    for i in range(16):
        struct.pack_into(">BH", b, 16 + 3 * i, 255, i * 255)
    write(copy, b)
    rc, out, err = run(["formats", "mt", "info", copy])
    check(rc == 1, "a 70-byte file is refused: %r %r" % (out, err))

    # --- external WAVs attached at odd offsets ------------------------------------------
    shutil.copy(path("ten.MT"), path("attach.MT"))
    wav = read(path("stereo16.wav"))
    # A LIST chunk of 6 bytes before the data moves the samples 2 bytes off a multiple of 4.
    fmt_end = wav.index(b"data")
    odd = wav[:fmt_end] + b"LIST" + struct.pack("<I", 6) + b"INFOxx" + wav[fmt_end:]
    odd = odd[:4] + struct.pack("<I", len(odd) - 8) + odd[8:]
    write(path("odd.wav"), odd)
    rc, out, err = run(["formats", "mt", "attach", path("attach.MT"), path("odd.wav")])
    check(rc == 0 and "file 1" in out and "wave 0" in out, "attach odd.wav: %r %r" % (out, err))
    a = read(path("attach.MT"))
    ah = parse_header(a)
    table = area(a, ah["wave_runs"], BLOCK, BLOCK)
    flags, file_no, local, refs, size, birth, offset = struct.unpack_from(">BBHhIII", table, 0)
    data_at = odd.index(b"data") + 8
    check(file_no == 1 and table[511] == 1 and offset + struct.unpack_from(">I", a, 256 + 64)[0] == data_at,
          "attached wave: file %d offset %d correction %d (data at %d)" %
          (file_no, offset, struct.unpack_from(">I", a, 256 + 64)[0], data_at))
    check(struct.unpack_from(">I", a, 256 + 68)[0] == crc24(odd[:65536]), "attached file's cookie")
    rc, out, err = run(["formats", "mt", "wave", path("attach.MT"), "0"])
    check(rc == 0 and ("segment: %d %d" % (data_at, len(wav) - wav.index(b"data") - 8)) in out,
          "attached wave map: %r %r" % (out, err))

    # --- cookies ------------------------------------------------------------------------
    write(path("check.wav"), b"123456789")
    rc, out, err = run(["formats", "cookie", path("check.wav")])
    check(rc == 0 and "cookie: 0x00200fa5" in out and crc24(b"123456789") == 0x200FA5,
          "check value: %r %r" % (out, err))
    for name in ("mono16.wav", "stereo24.wav", "odd.wav"):
        rc, out, err = run(["formats", "cookie", path(name)])
        check(rc == 0 and "cookie: 0x%08x" % crc24(read(path(name))[:65536]) in out, "cookie of %s: %r" % (name, out))
    rc, out, err = run(["formats", "cookie", fixture])
    check(rc == 0 and "cookie: 0x5eed1234" in out, "MT cookie: %r" % out)
    write(path("plain.S24"), read(path("stereo24.wav")))
    rc, out, err = run(["formats", "cookie", path("plain.S24")])
    check(rc == 0 and "cookie: 0x%08x" % crc24(read(path("stereo24.wav"))[:65536]) in out, "S24: %r" % out)
    for name in ("takes.zab", "takes.s24"):
        zab = path(name)
        rc, out, err = run(["media", "record", zab, "--from", path("mono16.wav")])
        check(rc == 0, "record a container: %r" % err)
        if rc == 0:
            stored = struct.unpack_from("<I", read(zab), 16)[0]
            rc, out, err = run(["formats", "cookie", zab])
            check(rc == 0 and "cookie: 0x%08x" % stored in out, "%s cookie %08x: %r" % (name, stored, out))

    # --- embedded objects ---------------------------------------------------------------
    size = (8 if quick else 100) * 1024 * 1024 + 12345
    blob = path("blob.bin")
    with open(blob, "wb") as f:
        f.write(os.urandom(size))
    shutil.copy(path("ten.MT"), path("objects.MT"))
    rc, out, err = run(["formats", "mt", "embed", path("objects.MT"), "Blob Object", blob])
    check(rc == 0, "embed: %r" % err)
    rc, out, err = run(["formats", "mt", "extract", path("objects.MT"), "blob object", path("back.bin")])
    check(rc == 0 and subprocess.run(["cmp", blob, path("back.bin")]).returncode == 0, "extract: %r" % err)
    o = read(path("objects.MT"))
    oh = parse_header(o)
    check(oh["object_count"] == 1, "object count %d" % oh["object_count"])
    desc = area(o, oh["object_runs"], BLOCK, BLOCK)[:128]
    check(struct.unpack_from(">I", desc, 0)[0] == size and desc[46] == 0xC0 and desc[17:28] == b"Blob Object",
          "object descriptor %r" % desc[:64])
    runs = segments(desc, 47, 27)
    check(all(length <= 255 for length, _ in runs) and sum(l for l, _ in runs) * BLOCK >= size,
          "object runs %r" % runs)
    check(area(o, runs, BLOCK, BLOCK)[:size] == read(blob), "object data read through its runs")
    rc, out, err = run(["formats", "mt", "extract", path("objects.MT"), "missing", path("none.bin")])
    check(rc != 0 and not os.path.exists(path("none.bin")), "extract of a missing object")
finally:
    shutil.rmtree(root, ignore_errors=True)

for f in failures:
    print("FAIL:", f)
print("%d checks, %d failures" % (checks, len(failures)))
sys.exit(1 if failures else 0)
