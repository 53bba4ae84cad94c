#!/usr/bin/env python3
"""A small OMF reader of its own, for checking what the program writes against the public
descriptions of the format rather than against the program's own reading of it.

It follows the Bento container layout: a 24-byte label at the very end of the file (the
magic bytes A4 "CM" A5 "Hdr" D7, flags, the table-of-contents buffer size in KiB, major
and minor version, then the 32-bit offset and size of the table of contents), and a
table of contents made of one-byte operation codes with their operands (new object, new
property, new type, a value as offset and length or held in the entry, continuations,
padding to the end of a buffer). Objects, properties and types are numbered; a property
or type number names a definition object whose one value is its global name, such as
"OMFI:MOBJ:Name" or "omfi:String".

On top of that it reads the objects of the OMF Interchange object model by their class
("OMFI:OOBJ:ObjClass" in 2.x files, "OMFI:ObjID" in 1.x files) and property names, as
the OMF Interchange Specification names them. It does not share a line with the
program's reader; it reads only what the tests look at, and says so when a file is
outside that."""
import struct
import sys

MAGIC = bytes([0xA4, 0x43, 0x4D, 0xA5, 0x48, 0x64, 0x72, 0xD7])


class OmfReadError(Exception):
    pass


class Value:
    def __init__(self, type_id):
        self.type_id = type_id
        self.pieces = []  # ("file", offset, length) or ("bytes", data)


class Bento:
    """The objects of a Bento container: {object: {property: [Value, ...]}}.

    The label's major version says the table: 1 is fixed 24-byte records (OMF 1.x, always
    little-endian), 2 the coded table in 1 KiB buffers whose entries carry object,
    property and type. Global names are the values of properties 23 (type names) and 24
    (property names); reference lists are the values of property 31."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        if len(self.data) < 24 or self.data[-24:-16] != MAGIC:
            raise OmfReadError("no Bento label at the end of %s" % path)
        label = self.data[-24:]
        if label[12:14] == b"\x01\x00":
            order = "<"
        elif label[12:14] == b"\x00\x01":
            order = ">"
        else:
            order = "<" if (label[8] | label[9]) & 1 else ">"
        flags, bufsize, major, minor, toc_offset, toc_size = struct.unpack(order + "HHHHII", label[8:])
        if major not in (1, 2):
            raise OmfReadError("unknown label version")
        if minor != 0 or toc_offset == 0:
            raise OmfReadError("an extended label (tables beyond 4 GiB) is not read here")
        if toc_offset + toc_size > len(self.data) - 24:
            raise OmfReadError("the table of contents lies outside the file")
        self.order = self.toc_order = order
        self.major = major
        self.label = (flags, bufsize, major, minor, toc_offset, toc_size)
        self.buffer_size = max(1, bufsize) * 1024
        self.reflists = {}  # value -> recording object
        self.objects = {}
        toc = self.data[toc_offset:toc_offset + toc_size]
        self.entries = []  # (object, property, type, piece, continued, reference list)
        if major == 1:
            self._parse_records(toc, order)
        else:
            self._parse_coded(toc, order, toc_offset)
        last = None
        for obj, prop, typ, piece, first, reflist in self.entries:
            if first or last is None:
                last = Value(typ)
                self.objects.setdefault(obj, {}).setdefault(prop, []).append(last)
                if reflist:
                    self.reflists[id(last)] = reflist
            last.pieces.append(piece)
        self.names = {}
        for oid, props in self.objects.items():
            for pid in (23, 24):
                if pid in props:
                    raw = self.bytes_of(props[pid][0])
                    if raw.endswith(b"\0"):
                        self.names[oid] = raw[:-1].decode("ascii")

    def _parse_records(self, toc, order):
        if len(toc) % 24:
            raise OmfReadError("a fixed-record table of %d bytes" % len(toc))
        open_value = None
        for at in range(0, len(toc), 24):
            obj, prop, typ, word, length, gen, flags = struct.unpack(order + "IIIIIHH", toc[at:at + 24])
            if flags & 1:
                if length > 4:
                    raise OmfReadError("an immediate of %d bytes" % length)
                piece = ("bytes", toc[at + 12:at + 12 + length])
            else:
                if word + length > len(self.data):
                    raise OmfReadError("a value lies outside the file")
                piece = ("file", word, length)
            first = open_value != (obj, prop, typ)
            self.entries.append((obj, prop, typ, piece, first, 0))
            open_value = (obj, prop, typ) if flags & 2 else None

    def _parse_coded(self, toc, order, start):
        sizes = {1: 12, 2: 8, 3: 4, 4: 4, 5: 8, 6: 8, 7: 12, 8: 12, 9: 0, 10: 4, 11: 4, 12: 4, 13: 4, 14: 4,
                 15: 4, 25: 16, 26: 16}
        pos = 0
        obj = prop = typ = None
        reflist = 0
        open_value = False

        def words(at, n):
            return struct.unpack(order + "%dI" % n, toc[at:at + 4 * n])

        while pos < len(toc):
            op = toc[pos]
            if op == 0xFF:
                pos += 1
                continue
            if op == 24:
                pos = (pos // self.buffer_size + 1) * self.buffer_size
                continue
            if op not in sizes:
                raise OmfReadError("unknown table entry 0x%02x at %d" % (op, start + pos))
            n = sizes[op]
            if pos + 1 + n > len(toc):
                raise OmfReadError("the table ends inside an entry")
            if pos // self.buffer_size != (pos + n) // self.buffer_size:
                raise OmfReadError("an entry across a table buffer at %d" % (start + pos))
            d = pos + 1
            pos += 1 + n
            if op == 1:
                obj, prop, typ = words(d, 3)
                reflist, open_value = 0, False
            elif op == 2:
                prop, typ = words(d, 2)
                reflist, open_value = 0, False
            elif op == 3:
                (typ,) = words(d, 1)
                reflist, open_value = 0, False
            elif op == 4:
                pass
            elif op == 15:
                (reflist,) = words(d, 1)
            else:
                if obj is None:
                    raise OmfReadError("a value before its object")
                if 9 <= op <= 14:
                    piece = ("bytes", toc[d:d + (4 if op == 14 else op - 9)])
                elif op in (5, 6):
                    offset, length = words(d, 2)
                    piece = ("file", offset, length)
                elif op in (7, 8):
                    hi, lo, length = words(d, 3)
                    piece = ("file", (hi << 32) | lo, length)
                else:
                    hi, lo, lhi, llo = words(d, 4)
                    piece = ("file", (hi << 32) | lo, (lhi << 32) | llo)
                if piece[0] == "file" and piece[1] + piece[2] > len(self.data) and not (obj == 1 and prop in (4, 5)):
                    raise OmfReadError("a value lies outside the file")
                self.entries.append((obj, prop, typ, piece, not open_value, reflist))
                open_value = op in (6, 8, 14, 26)
                if not open_value:
                    reflist = 0

    def bytes_of(self, value):
        out = b""
        for piece in value.pieces:
            out += piece[1] if piece[0] == "bytes" else self.data[piece[1]:piece[1] + piece[2]]
        return out

    def file_runs(self, value):
        return [(p[1], p[2]) for p in value.pieces if p[0] == "file"]

    def resolve(self, value, key):
        """The object a reference key of `value` names, through its reference list."""
        rec = self.reflists.get(id(value))
        if rec is None or rec not in self.objects or 31 not in self.objects[rec]:
            return key
        raw = self.bytes_of(self.objects[rec][31][0])
        for at in range(0, len(raw) - 7, 8):
            k, o = struct.unpack(self.order + "II", raw[at:at + 8])
            if k == key:
                return o
        return key


class OmfFile:
    """The OMF objects of a Bento container, by class and property name."""

    def __init__(self, path):
        self.bento = Bento(path)
        self.order = self.bento.toc_order
        self.props = {}  # object -> {property name: (type name, bytes, Value)}
        for oid, props in self.bento.objects.items():
            if oid in self.bento.names or 31 in props:
                continue
            named = {}
            for pid, values in props.items():
                if pid < 0x10000:
                    continue
                name = self.bento.names.get(pid)
                if name is None or not values:
                    continue
                v = values[0]
                named[name] = (self.bento.names.get(v.type_id, "?"), self.bento.bytes_of(v), v)
            self.props[oid] = named
        self.classes = {}
        for oid, named in self.props.items():
            for key in ("OMFI:OOBJ:ObjClass", "OMFI:ObjID"):
                if key in named and len(named[key][1]) >= 4:
                    self.classes[oid] = named[key][1][:4].decode("latin-1")
                    break
        heads = [o for o, c in self.classes.items() if c == "HEAD"]
        if len(heads) != 1:
            raise OmfReadError("%d HEAD objects" % len(heads))
        self.head = heads[0]
        self.revision = 2 if "OMFI:OOBJ:ObjClass" in self.props[self.head] else 1
        # Values are in the head's byte order; references in the table's.
        order = self.raw(self.head, "OMFI:HEAD:ByteOrder" if self.revision == 2 else "OMFI:ByteOrder")
        self.order = ">" if order == b"MM" else "<"

    def of_class(self, cls):
        return sorted(o for o, c in self.classes.items() if c == cls)

    def raw(self, oid, name):
        p = self.props.get(oid, {}).get(name)
        return None if p is None else p[1]

    def string(self, oid, name):
        b = self.raw(oid, name)
        return None if b is None else b.split(b"\0", 1)[0].decode("latin-1")

    def integer(self, oid, name):
        b = self.raw(oid, name)
        if b is None:
            return None
        fmt = {1: "b", 2: "h", 4: "i", 8: "q"}.get(len(b))
        return None if fmt is None else struct.unpack(self.order + fmt, b)[0]

    def _value(self, oid, name):
        p = self.props.get(oid, {}).get(name)
        return None if p is None else p[2]

    def ref(self, oid, name):
        """A reference: 4 bytes (2.x) or 8 (1.x: the key, then four zero bytes)."""
        b = self.raw(oid, name)
        if b is None or len(b) not in (4, 8):
            return None
        key = struct.unpack(self.bento.toc_order + "I", b[:4])[0]
        return self.bento.resolve(self._value(oid, name), key)

    def refs(self, oid, name):
        """A reference array: a 16-bit count, then the references; a 1.x mob index holds
        (mob id, reference) pairs."""
        b = self.raw(oid, name)
        if b is None:
            return []
        if len(b) < 2:
            raise OmfReadError("a reference array of %d bytes" % len(b))
        count = struct.unpack(self.order + "H", b[:2])[0]
        body = b[2:]
        kind = self.props[oid][name][0]
        if kind == "omfi:MobIndex":
            size, at = 20, 12
        elif len(body) == 4 * count:
            size, at = 4, 0
        elif len(body) == 8 * count:
            size, at = 8, 0
        else:
            raise OmfReadError("a reference array of %d bytes for %d references" % (len(b), count))
        if len(body) != size * count:
            raise OmfReadError("a mob index of %d bytes for %d entries" % (len(b), count))
        v = self._value(oid, name)
        return [self.bento.resolve(v, struct.unpack(self.bento.toc_order + "I", body[i * size + at:i * size + at + 4])[0])
                for i in range(count)]

    def uid(self, oid, name):
        b = self.raw(oid, name)
        return None if b is None or len(b) != 12 else struct.unpack(self.order + "iII", b)

    def rational(self, oid, name):
        b = self.raw(oid, name)
        return None if b is None or len(b) != 8 else struct.unpack(self.order + "ii", b)

    def data_kind(self, component):
        """The data kind of a 2.x component: the name its data definition holds."""
        d = self.ref(component, "OMFI:CPNT:DataKind")
        return None if d is None else self.string(d, "OMFI:DDEF:DataKindID")

    def mobs_by_id(self):
        out = {}
        for oid in self.props:
            u = self.uid(oid, "OMFI:MOBJ:MobID")
            if u is not None and self.classes.get(oid) in ("CMOB", "MMOB", "SMOB", "MOBJ"):
                out[u] = oid
        return out


def describe(path):
    """A plain summary of a 2.x file: the composition's tracks, and every mob chain that
    its source clips lead through (master, file and tape mobs)."""
    f = OmfFile(path)
    lines = ["revision %d" % f.revision]
    mobs = f.mobs_by_id()
    for c in f.of_class("CMOB"):
        lines.append("composition %r tracks %d" % (f.string(c, "OMFI:MOBJ:Name"), len(f.refs(c, "OMFI:MOBJ:Slots"))))
        for slot in f.refs(c, "OMFI:MOBJ:Slots"):
            desc = f.ref(slot, "OMFI:MSLT:TrackDesc")
            seg = f.ref(slot, "OMFI:MSLT:Segment")
            lines.append("  track %s %r %s %s rate %s" % (
                f.integer(desc, "OMFI:TRKD:TrackID") if desc else None,
                f.string(desc, "OMFI:TRKD:TrackName") if desc else None, f.classes.get(seg), f.data_kind(seg),
                f.rational(slot, "OMFI:MSLT:EditRate")))
    for cls in ("MMOB", "SMOB"):
        for m in f.of_class(cls):
            d = f.ref(m, "OMFI:SMOB:MediaDescription")
            lines.append("%s %s %r %s" % (cls, f.uid(m, "OMFI:MOBJ:MobID"), f.string(m, "OMFI:MOBJ:Name"),
                                           f.classes.get(d) if d else ""))
    return f, mobs, lines


if __name__ == "__main__":
    for p in sys.argv[1:]:
        print("\n".join(describe(p)[2]))
