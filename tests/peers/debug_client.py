#!/usr/bin/env python3
"""A debug-protocol peer, written from the byte tables of the protocol: the 56-byte
header (magic "QN64P01\\0", size 56, version 1, data length, command, status, reserved,
int64 result, sender's port, magic again, 4 bytes of space), the 316-byte debug-flag
record, and the debug text stream (int32 kind, int32 flag index, text CR LF, zero)."""
import socket
import struct

MAGIC = b"QN64P01\x00"
RECORD = 316


def header(command, data_length=0, status=0, result=0, port=36880):
    return MAGIC + struct.pack("<iiiiiiqi", 56, 1, data_length, command, status, 0, result, port) + MAGIC + b"\0" * 4


def parse_header(data):
    size, version, length, command, status, _reserved, result, port = struct.unpack_from("<iiiiiiqi", data, 8)
    return {"ok": data[0:8] == MAGIC and data[44:52] == MAGIC and size == 56 and version == 1,
            "length": length, "command": command, "status": status, "result": result, "port": port}


def record(index, level, to_debugger=0, hidden=0, name=b""):
    r = bytearray(RECORD)
    r[0:len(name)] = name
    struct.pack_into("<i", r, 288, level)
    r[292] = to_debugger
    r[293] = hidden
    struct.pack_into("<i", r, 304, index)
    return bytes(r)


def parse_record(r):
    return {"name": r[0:32].split(b"\0")[0].decode("latin-1"), "level": struct.unpack_from("<i", r, 288)[0],
            "index": struct.unpack_from("<i", r, 304)[0]}


def read_exactly(s, n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            break
        data += chunk
    return data


def connect(port, host="127.0.0.1", timeout=10):
    s = socket.create_connection((host, port), timeout=timeout)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def list_flags(s):
    """(reply header, whole reply bytes) of a list request on the connection."""
    s.sendall(header(9))
    head = read_exactly(s, 56)
    h = parse_header(head)
    return h, head + read_exactly(s, h["length"])


def stream_records(data):
    """The complete stream records of the bytes so far: (kind, index, text)."""
    out, at = [], 0
    while at + 8 <= len(data):
        end = data.find(b"\0", at + 8)
        if end < 0:
            break
        kind, index = struct.unpack_from("<ii", data, at)
        out.append((kind, index, data[at + 8:end].decode("latin-1")))
        at = end + 1
    return out
