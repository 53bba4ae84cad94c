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
    """The objects of a Bento container: {object: {property: [Value, ...]}}."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        if len(self.data) < 24 or self.data[-24:-16] != MAGIC:
            raise OmfReadError("no Bento label at the end of %s" % path)
        label = self.data[-24:]
        self.order = None
        for order in ("<", ">"):
            flags, bufsize, major, minor, toc_offset, toc_size = struct.unpack(order + "HHHHII", label[8:])
            if major == 1:
                self.order = order
                break
        if self.order is None:
            raise OmfReadError("unknown label version")
        if minor != 0 or toc_offset == 0:
            raise OmfReadError("an extended label (tables beyond 4 GiB) is not read here")
        if toc_offset + toc_size > len(self.data) - 24:
            raise OmfReadError("the table of contents lies outside the file")
        self.buffer_size = max(1, bufsize) * 1024
        self.objects = {}
        # The table's integers are in the byte order of the container; try the label's
        # first, then the other one.
        errors = []
        for order in (self.order, "<" if self.order == ">" else ">"):
            try:
                self.objects = self._parse(toc_offset, toc_size, order)
                self.toc_order = order
                break
            except OmfReadError as e:
                errors.append(str(e))
                self.objects = {}
        else:
            raise OmfReadError("; ".join(errors))
        self.names = self._global_names()

    def _parse(self, start, size, order):
        toc = self.data[start:start + size]
        objects = {}
        pos = 0
        obj = prop = typ = None
        last = None

        def u32(at):
            if at + 4 > len(toc):
                raise OmfReadError("the table ends inside an entry")
            return struct.unpack(order + "I", toc[at:at + 4])[0]

        def u64(at):
            if at + 8 > len(toc):
                raise OmfReadError("the table ends inside an entry")
            return struct.unpack(order + "Q", toc[at:at + 8])[0]

        def new_value():
            if obj is None or prop is None or typ is None:
                raise OmfReadError("a value before its object, property or type")
            v = Value(typ)
            objects.setdefault(obj, {}).setdefault(prop, []).append(v)
            return v

        def in_file(offset, length):
            if offset + length > len(self.data):
                raise OmfReadError("a value lies outside the file")

        while pos < len(toc):
            op = toc[pos]
            pos += 1
            if op in (0x00, 0xFF):
                continue
            if op == 0x18:  # the rest of this buffer is padding
                pos = ((pos - 1) // self.buffer_size + 1) * self.buffer_size
                continue
            if op == 0x01:
                obj = u32(pos)
                pos += 4
                objects.setdefault(obj, {})
            elif op == 0x02:
                prop = u32(pos)
                pos += 4
            elif op == 0x03:
                typ = u32(pos)
                pos += 4
            elif op in (0x04, 0x0F):  # generation, reference list: not needed here
                pos += 4
            elif op in (0x05, 0x06):
                offset, length = u32(pos), u32(pos + 4)
                pos += 8
                in_file(offset, length)
                if op == 0x05:
                    last = new_value()
                elif last is None:
                    raise OmfReadError("a continuation without a value")
                last.pieces.append(("file", offset, length))
            elif op in (0x07, 0x08):
                offset, length = u64(pos), u32(pos + 8)
                pos += 12
                in_file(offset, length)
                if op == 0x07:
                    last = new_value()
                elif last is None:
                    raise OmfReadError("a continuation without a value")
                last.pieces.append(("file", offset, length))
            elif 0x09 <= op <= 0x0D:
                n = op - 0x09
                if pos + 4 > len(toc):
                    raise OmfReadError("the table ends inside an entry")
                last = new_value()
                last.pieces.append(("bytes", toc[pos:pos + n]))
                pos += 4
            elif op == 0x0E:
                if last is None or pos + 4 > len(toc):
                    raise OmfReadError("a continuation without a value")
                last.pieces.append(("bytes", toc[pos:pos + 4]))
                pos += 4
            else:
                raise OmfReadError("unknown table entry 0x%02x at %d" % (op, start + pos - 1))
        return objects

    def bytes_of(self, value):
        out = b""
        for piece in value.pieces:
            out += piece[1] if piece[0] == "bytes" else self.data[piece[1]:piece[1] + piece[2]]
        return out

    def file_runs(self, value):
        return [(p[1], p[2]) for p in value.pieces if p[0] == "file"]

    def _global_names(self):
        """Definition objects: one property with one value, a zero-terminated name."""
        names = {}
        for oid, props in self.objects.items():
            if len(props) != 1:
                continue
            (values,) = props.values()
            if len(values) != 1:
                continue
            raw = self.bytes_of(values[0])
            if len(raw) < 2 or raw[-1] != 0 or len(raw) > 1024:
                continue
            text = raw[:-1]
            if all(32 <= c < 127 for c in text) and b":" in text:
                names[oid] = text.decode("ascii")
        return names


class OmfFile:
    """The OMF objects of a Bento container, by class and property name."""

    def __init__(self, path):
        self.bento = Bento(path)
        self.order = self.bento.toc_order
        self.props = {}  # object -> {property name: (type name, bytes, Value)}
        for oid, props in self.bento.objects.items():
            if oid in self.bento.names:
                continue
            named = {}
            for pid, values in props.items():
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

    def ref(self, oid, name):
        b = self.raw(oid, name)
        return None if b is None or len(b) != 4 else struct.unpack(self.order + "I", b)[0]

    def refs(self, oid, name):
        b = self.raw(oid, name)
        if b is None:
            return []
        # A run of 32-bit references, with or without a leading 16-bit count.
        if len(b) % 4 == 2 and struct.unpack(self.order + "H", b[:2])[0] == (len(b) - 2) // 4:
            b = b[2:]
        if len(b) % 4 != 0:
            raise OmfReadError("a reference array of %d bytes" % len(b))
        return list(struct.unpack(self.order + "%dI" % (len(b) // 4), b))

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
