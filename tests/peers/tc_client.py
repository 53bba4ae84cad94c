#!/usr/bin/env python3
"""A transport-control peer, written from the byte tables of the protocol (36-byte
header: magic "QN64P01\\0", size 36, version 1, payload length, type, 0, magic again;
text command "!VSR%ORVIX[letter]name" ended by the bytes 21 56 50 25).

    tc_client.py HOST:PORT TYPE...     sends one header of each type on one connection
    tc_client.py HOST:PORT --text NAME sends an add command and prints the reply
"""
import socket
import struct
import sys
import time

MAGIC = b"QN64P01\x00"
MARKER = b"\x21\x56\x50\x25"


def header(ptype, payload=0, size=36, version=1, second=MAGIC):
    return MAGIC + struct.pack("<iiiii", size, version, payload, ptype, 0) + second


def dv_frames(count):
    return header(2, 4) + struct.pack("<i", count)


def text_command(name, letter="s", marker=True):
    data = b"!VSR%ORVIX[" + letter.encode() + b"]" + name.encode("latin-1")
    return data + (MARKER if marker else b"")


def connect(port, host="127.0.0.1", source=None, timeout=10):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    s.settimeout(timeout)
    if source:
        s.bind((source, 0))
    s.connect((host, port))
    return s


def read_exactly(s, n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            break
        data += chunk
    return data


def parse_cache_reply(data):
    """(header fields, count, map) of a 168-byte cache status reply."""
    size, version, payload, ptype, zero = struct.unpack_from("<iiiii", data, 8)
    (count,) = struct.unpack_from("<i", data, 36)
    return {"magic0": data[0:8], "magic28": data[28:36], "size": size, "version": version,
            "payload": payload, "type": ptype, "zero": zero}, count, data[40:168]


def main():
    host, _, port = sys.argv[1].partition(":")
    s = connect(int(port), host)
    if sys.argv[2] == "--text":
        s.sendall(text_command(sys.argv[3]))
        time.sleep(0.2)
        print(s.recv(1024).decode("latin-1"))
        return
    for t in sys.argv[2:]:
        s.sendall(header(int(t)))
        if int(t) == 3:
            print(len(read_exactly(s, 168)))
    s.close()


if __name__ == "__main__":
    main()
