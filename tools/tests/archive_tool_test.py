#!/usr/bin/env python3
"""Checks `orvix-tool archive dump` on object archives built here with `struct`, from
the file format alone: the header fields, the class table, each object's body offset
and length, the version gates, and damaged files (which must give exit status 1 and
a message, never a crash)."""
import os
import random
import struct
import subprocess
import sys
import tempfile

tool = sys.argv[1]
quick = "--quick" in sys.argv[2:]
failures = []
checks = 0


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


def craft(version=86, lowest=80, objects=(), chunk=b"", caption=b"Orvix ZET v1.86"):
    """Returns (file bytes, [(body offset, body length)])."""
    f = caption.ljust(20, b"\0")[:20] + struct.pack("<i", version)
    if version >= 59:
        f += struct.pack("<i", lowest)
    if version >= 20:
        f += struct.pack("<i", len(chunk)) + chunk
    f += struct.pack("<i", len(objects))
    for i, (name, _) in enumerate(objects):
        f += b"{" + struct.pack("<i", i) + name.encode().ljust(15, b"\0")[:15] + b"}"
    extents = []
    for _, body in objects:
        f += b"{"
        extents.append((len(f), len(body)))
        f += body + b"}"
    f += b"\0" * ((-len(f)) % 1024)
    return f, extents


def list_body(*ids):
    return struct.pack("<i", len(ids)) + b"".join(struct.pack("<i", i) for i in ids)


def dump(data):
    with tempfile.NamedTemporaryFile(suffix=".quillon", delete=False) as t:
        t.write(data)
        name = t.name
    try:
        p = subprocess.run([tool, "archive", "dump", name], capture_output=True, text=True, timeout=60)
    finally:
        os.unlink(name)
    return p.returncode, p.stdout, p.stderr


# A root list holding a sorted tree and a second list; the second list refers back to
# the root list and to the tree (shared reference, cycle).
objects = [("VList", list_body(1, 2)), ("Sorted Tree", struct.pack("<i", 0)), ("VList", list_body(0, 1))]
data, extents = craft(objects=objects, chunk=b"project info")
check(len(data) % 1024 == 0, "crafted file padded")
rc, out, err = dump(data)
check(rc == 0, "good file: exit 0, got %d (%s)" % (rc, err))
check('caption: "Orvix ZET v1.86"' in out, "caption printed")
check("version: 86\n" in out, "version printed")
check("lowest reader version: 80\n" in out, "lowest reader version printed")
check("data chunk: 12 bytes\n" in out, "chunk length printed")
check("class table: 3 entries\n" in out, "class table size")
for i, (name, _) in enumerate(objects):
    check("  %d %s\n" % (i, name) in out, "class table entry %d" % i)
    start, length = extents[i]
    line = "  id %d class %s body %d bytes at %d\n" % (i, name, length, start)
    check(line in out, "object line %r in %r" % (line, out))

# Version gates.
for version, lowest, ok, text in [
    (19, 0, True, "lowest reader version: none"),
    (58, 0, True, "lowest reader version: none"),
    (59, 59, True, "lowest reader version: 59"),
    (87, 80, True, "version: 87"),
    (87, 87, False, "newer software version"),
    (9, 0, False, "You should send this project to the museum!"),
]:
    data, _ = craft(version=version, lowest=lowest, objects=objects)
    rc, out, err = dump(data)
    check(rc == (0 if ok else 1), "version %d/%d: exit %d" % (version, lowest, rc))
    check(text in out, "version %d/%d: %r in output" % (version, lowest, text))
data, _ = craft(version=19, objects=objects)
rc, out, _ = dump(data)
check("data chunk: 0 bytes" in out, "version 19 has no chunk")

# Unknown classes: passed over at the end, an error anywhere else.
data, _ = craft(objects=[("VList", list_body(1, 2)), ("NoSuchClass", b"\x7d\x7d{"), ("Sorted Tree", b"\0\0\0\0")])
rc, out, err = dump(data)
check(rc == 1 and "unknown class NoSuchClass" in err, "unknown class in the middle: %d %r" % (rc, err))
data, _ = craft(objects=[("VList", list_body(1, 2)), ("Sorted Tree", struct.pack("<i", 0)), ("NoSuchClass", b"ab")])
rc, out, err = dump(data)
check(rc == 0, "unknown last class: exit 0, got %d (%s)" % (rc, err))
check("  2 NoSuchClass (unknown class)\n" in out and "id 2 class NoSuchClass body not read" in out,
      "unknown last class listed")

# A project whose group is reached only through its members: the members and the group
# hold each other, and the dump lets them all go (no leak under the leak checker), also
# when the file breaks off after the members were read.
def track_body(group, head, tail, number, display=True):
    body = b"\x01" + "Foley".encode("utf-16-le").ljust(128, b"\0")
    body += struct.pack("<iiii", -1, group, -1, number)  # edit list, group, routing, number
    body += b"\0" + struct.pack("<i", -1) + bytes([head, tail]) + b"\0"  # shown, attached, flags, safe
    return body + (struct.pack("<i", 0) if display else b"")


grouped = [("VList", list_body(1, 2)), ("SimpleTrack", track_body(3, 1, 0, 0)),
           ("SimpleTrack", track_body(3, 0, 1, 1)),
           ("GroupTrack", track_body(-1, 0, 0, 0, False) + b"\1\1" + list_body(1, 2) + struct.pack("<i", 8) + bytes(8))]
data, extents = craft(objects=grouped)
rc, out, err = dump(data)
check(rc == 0, "group tracks: exit 0, got %d (%s)" % (rc, err[-600:]))
check("  3 GroupTrack\n" in out, "group tracks: the group is listed")
rc, out, err = dump(data[:extents[3][0] + extents[3][1] - 4])  # inside the selection flags
check(rc == 1 and "corrupt" in err, "group tracks cut in the group: %d %r" % (rc, err[-600:]))

# Damaged files.
data, _ = craft(objects=[("VList", list_body(2))])
rc, out, err = dump(data)
check(rc == 1 and "incompatible data" in err, "reference equal to the count: %d %r" % (rc, err))
good, extents = craft(objects=objects, chunk=b"project info")
end = extents[-1][0] + extents[-1][1] + 1
for cut in (0, 10, 22, 30, 40, end - 3, end - 1):
    rc, out, err = dump(good[:cut])
    check(rc == 1 and "corrupt" in err, "cut at %d: %d %r" % (cut, rc, err))
big = bytearray(good)
struct.pack_into("<i", big, 28, 0x7FFFFFF0)
rc, out, err = dump(bytes(big))
check(rc == 1 and "corrupt data chunk" in err, "oversized chunk: %d %r" % (rc, err))

# Random damage: every outcome is a load or an error.
rng = random.Random(8)
for n in range(40 if quick else 300):
    variant = bytearray(good[:end + 4])
    for _ in range(rng.randint(1, 4)):
        kind = rng.randrange(3)
        at = rng.randrange(len(variant))
        if kind == 0:
            variant[at] ^= 1 << rng.randrange(8)
        elif kind == 1 and at + 4 <= len(variant):
            struct.pack_into("<i", variant, at, rng.choice([0x7FFFFFFF, -1, -2, 1 << 24]))
        else:
            del variant[at:]
            if not variant:
                break
    rc, out, err = dump(bytes(variant))
    check(rc in (0, 1), "random variant %d: exit %d %r" % (n, rc, err[-300:]))

if failures:
    print("%d of %d checks failed:" % (len(failures), checks))
    for f in failures[:30]:
        print("  " + f)
    sys.exit(1)
print("%d checks passed" % checks)
