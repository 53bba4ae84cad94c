#!/usr/bin/env python3
"""A Sony 9-pin (RS-422) peer, written from the public protocol description: every
message is CMD-1 (function in the high nibble, data count in the low nibble), CMD-2,
the data bytes, and a checksum that is the sum of the others modulo 256. Times are
four BCD bytes: frames (bit 6 = drop frame), seconds, minutes, hours.

As a module it opens one end of a serial line (python3-serial) and sends requests or
time data; as a program it measures round trips:

    ninepin_peer.py PORT --round-trips N    Current Time Sense N times, prints p50 p99 max in ms
"""
import sys
import time

import serial

CURRENT_TIME_SENSE = bytes([0x61, 0x0C, 0x01])
DEVICE_TYPE_REQUEST = bytes([0x00, 0x11])
STATUS_SENSE_14 = bytes([0x61, 0x20, 0x0E])
EDIT_ON = bytes([0x20, 0x65])
EDIT_OFF = bytes([0x20, 0x64])


def checksum(data):
    return sum(data) & 0xFF


def message(body):
    """A whole message: `body` is CMD-1, CMD-2 and the data; the checksum is added."""
    body = bytes(body)
    assert (body[0] & 0x0F) == len(body) - 2, "CMD-1 must count the data bytes"
    return body + bytes([checksum(body)])


def bcd(v):
    return ((v // 10) << 4) | (v % 10)


def time_data(hours, minutes, seconds, frames, drop=False, kind=0x04):
    """LTC Time Data (74 04), VITC (74 06) or corrected LTC (74 14)."""
    return message([0x74, kind, bcd(frames) | (0x40 if drop else 0), bcd(seconds), bcd(minutes), bcd(hours)])


def open_line(path):
    """One end of a 9-pin line: 38400 baud, 8 data bits, odd parity, one stop bit. Reads
    wait at most 2 ms each; read_message loops on them up to its deadline."""
    return serial.Serial(path, baudrate=38400, bytesize=8, parity=serial.PARITY_ODD, stopbits=1, timeout=0.002)


def read_message(line, deadline=5.0):
    """Reads one whole message; returns its bytes (checksum included) or what came before the deadline."""
    end = time.monotonic() + deadline
    got = b""
    want = 2
    while len(got) < want and time.monotonic() < end:
        got += line.read(want - len(got))
        if len(got) >= 1:
            want = 3 + (got[0] & 0x0F)
    return got


def is_whole(msg):
    return len(msg) >= 3 and len(msg) == 3 + (msg[0] & 0x0F) and checksum(msg[:-1]) == msg[-1]


def round_trips(path, count):
    line = open_line(path)
    times = []
    request = message(CURRENT_TIME_SENSE)
    for _ in range(count):
        start = time.perf_counter()
        line.write(request)
        reply = read_message(line)
        times.append((time.perf_counter() - start) * 1000.0)
        if not is_whole(reply):
            raise SystemExit("round trip %d: no whole reply: %s" % (len(times), reply.hex()))
    times.sort()
    return times[len(times) // 2], times[min(len(times) - 1, int(len(times) * 0.99))], times[-1]


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[2] == "--round-trips":
        p50, p99, worst = round_trips(sys.argv[1], int(sys.argv[3]))
        print("round trip p50 %.3f ms p99 %.3f ms max %.3f ms" % (p50, p99, worst))
    else:
        print(__doc__)
        sys.exit(2)
