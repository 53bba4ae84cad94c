#!/usr/bin/env python3
"""A Sony 9-pin VTR peer, written from the public protocol description: messages are
CMD-1 (group in the high nibble, data count in the low nibble), CMD-2, data and a
checksum (the sum of the other bytes modulo 256); a pause of more than 15 ms inside a
message discards it. The deck answers Device Type Request (00 11) with 12 11 and its
type, Current Time Sense (61 0C) with LTC Time Data (74 04, four BCD bytes: frames,
seconds, minutes, hours), Status Sense (61 20 sn: n bytes from byte s) with 7n 20 and
its status, everything else with Ack (10 01). Its tape moves at play speed while
playing and winds to a cue-up point at 50 times play.

    ninepin_deck.py PORT [--seconds S] [--device 0x2025] [--silent-after S] [--answer-again-after S]
                         [--start HH:MM:SS:FF]

--start laces the tape at that time (00:00:00:00 without it).

Every message received is printed as "rx MS HEX" (MS: milliseconds since start on the
monotonic clock, stamped when its last byte arrived); replies as "tx MS HEX".
"""
import argparse
import sys
import time

import ninepin_peer as peer

FPS = 25


def bcd_time(frame):
    f = frame % FPS
    s = (frame // FPS) % 60
    m = (frame // (FPS * 60)) % 60
    h = (frame // (FPS * 3600)) % 24
    return bytes([peer.bcd(f), peer.bcd(s), peer.bcd(m), peer.bcd(h)])


def from_bcd(b):
    return (b >> 4) * 10 + (b & 0x0F)


class Deck:
    def __init__(self, device, start=0):
        self.device = device
        self.position = float(start)
        self.speed = 0.0
        self.cue = None
        self.last = time.monotonic()

    def advance(self):
        now = time.monotonic()
        dt, self.last = now - self.last, now
        if self.cue is not None:
            step = 50 * FPS * dt
            if abs(self.cue - self.position) <= step:
                self.position, self.cue = float(self.cue), None
            else:
                self.position += step if self.cue > self.position else -step
        else:
            self.position = max(0.0, self.position + self.speed * FPS * dt)

    def status(self):
        s = bytearray(16)
        playing = self.speed == 1.0 and self.cue is None
        stopped = self.speed == 0.0 and self.cue is None
        s[1] = (0x01 if playing else 0) | (0x20 if stopped else 0)
        s[2] = (0x80 if playing else 0) | (0x04 if self.speed < 0 else 0)
        s[4] = 0x01 if self.cue is not None else 0
        return bytes(s)

    def answer(self, msg):
        self.advance()
        group, cmd, n = msg[0] & 0xF0, msg[1], msg[0] & 0x0F
        if group == 0x00 and cmd == 0x11:
            return bytes([0x12, 0x11, self.device >> 8, self.device & 0xFF])
        if group == 0x60 and cmd == 0x0C:
            return bytes([0x74, 0x04]) + bcd_time(int(self.position))
        if group == 0x60 and cmd == 0x20 and n >= 1:
            start, count = msg[2] >> 4, msg[2] & 0x0F
            count = min(count, 16 - start)
            return bytes([0x70 + count, 0x20]) + self.status()[start:start + count]
        if group == 0x20 and cmd == 0x00:
            self.speed, self.cue = 0.0, None
        elif group == 0x20 and cmd == 0x01:
            self.speed, self.cue = 1.0, None
        elif group == 0x20 and cmd == 0x31 and n >= 4:
            f, s, m, h = (from_bcd(msg[2] & 0x3F), from_bcd(msg[3]), from_bcd(msg[4]), from_bcd(msg[5]))
            self.cue, self.speed = ((h * 60 + m) * 60 + s) * FPS + f, 0.0
        elif group == 0x20 and cmd in (0x12, 0x13, 0x22, 0x23) and n >= 1:
            v = 0.0 if msg[2] == 0 else 10 ** (msg[2] / 32.0 - 2)
            self.speed, self.cue = (v if cmd < 0x20 else -v), None
        return bytes([0x10, 0x01])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("port")
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--device", type=lambda x: int(x, 0), default=0x2025)
    ap.add_argument("--silent-after", type=float, default=None)
    ap.add_argument("--answer-again-after", type=float, default=None)
    ap.add_argument("--start", default="00:00:00:00")
    a = ap.parse_args()
    h, m, s, f = (int(x) for x in a.start.split(":"))
    line = peer.open_line(a.port)
    deck = Deck(a.device, ((h * 60 + m) * 60 + s) * FPS + f)
    start = time.monotonic()
    got, last_byte = b"", 0.0
    print("deck ready", flush=True)
    while time.monotonic() - start < a.seconds:
        chunk = line.read(64)
        now = time.monotonic()
        for b in chunk:
            if got and now - last_byte > 0.015:
                got = b""
            last_byte = now
            got += bytes([b])
            if len(got) >= 3 and len(got) >= 3 + (got[0] & 0x0F):
                msg, got = got, b""
                ms = (now - start) * 1000.0
                print("rx %.3f %s" % (ms, msg.hex(" ")), flush=True)
                t = now - start
                silent = a.silent_after is not None and t >= a.silent_after and (
                    a.answer_again_after is None or t < a.answer_again_after)
                if silent or not peer.is_whole(msg):
                    continue
                reply = peer.message(deck.answer(msg))
                line.write(reply)
                print("tx %.3f %s" % ((time.monotonic() - start) * 1000.0, reply.hex(" ")), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
