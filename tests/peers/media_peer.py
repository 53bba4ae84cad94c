#!/usr/bin/env python3
"""Media-protocol peers, written from the byte tables of the protocol: the 56-byte
header, the 736-byte file request (offset 56 datagram flag, 60 -1, 64 int64 offset,
72 int32 count, 84 25, 88 port count, 92 ports, 220 UTF-16LE name) and the replies.

    media_peer.py hostile PORTFILE EXTRA
        a server on a free loopback port (written to PORTFILE) that answers each
        request with a read reply announcing the count asked for plus EXTRA bytes, and
        sends them all
"""
import socket
import struct
import sys

MAGIC = b"QN64P01\x00"


def header(command, data_length=0, status=0, result=0, port=36880):
    return MAGIC + struct.pack("<iiiiiiqi", 56, 1, data_length, command, status, 0, result, port) + MAGIC + b"\0" * 4


def file_request(command, name, offset=0, count=0, data_length=0):
    n = name.encode("utf-16-le")[:514]
    return (header(command, data_length) + struct.pack("<iiqiiiii", 0, -1, offset, count, 0, 0, 25, 0) +
            b"\0" * 128 + n + b"\0" * (516 - len(n)))


def read_exactly(s, n):
    data = b""
    while len(data) < n:
        try:
            chunk = s.recv(n - len(data))
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    return data


def hostile(port_file, extra):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    with open(port_file, "w") as f:
        f.write(str(listener.getsockname()[1]))
    listener.settimeout(30)
    conn, _ = listener.accept()
    conn.settimeout(30)
    while True:
        request = read_exactly(conn, 736)
        if len(request) < 736:
            break
        (count,) = struct.unpack_from("<i", request, 72)
        announce = count + extra
        try:
            conn.sendall(header(2, announce) + b"\xab" * announce)
        except OSError:
            break
    conn.close()


if __name__ == "__main__":
    if sys.argv[1] == "hostile":
        hostile(sys.argv[2], int(sys.argv[3]))
