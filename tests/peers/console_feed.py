#!/usr/bin/env python3
"""A legacy edit console on a serial line, written from the console's byte tables: it
sends switch, wheel and revision packets (or, for revision 9, register frames) and reads
back the LED commands or frames the program sends.

Revisions 4 to 7 (1200 baud, 8N1):
  switch on    A8h | s >> 7, s & 7Fh         switch off   B8h | s >> 7, s & 7Fh
  wheel x      80h | bit 7 of x, x & 7Fh      (x a signed byte)
  revision     E0h, 10 / 11 / 12 for revisions 5 / 6 / 7
  LED command  C0h + first LED (below 32) or E8h + first LED - 32, then
               colour + 16 x (run length - 1)
Revision 9 (19200 baud, 8N1): frames of a count byte (the bytes that follow), a type
(0 and 32 register values, 64 bit events, 128 read request), a two-byte register
address (high first), the data and a check byte that makes type, address, data and
check add up to FFh. Key switch bank b is register 100h + b; a bit event's data byte
holds the bit number in bits 0 to 2 and the state in bit 4. LED n (0 to 34) is register
120h + n.

As a program it sends steps given on the command line and prints what comes back:

    console_feed.py --port PATH --rev N [--listen SECONDS] STEP...
      STEP: press:S  release:S  wheel:X  report:V  bit:BANK:BIT:STATE  hex:XXYY..  wait:SECONDS
      prints "led N colour C" for each LED a command sets (revisions 4 to 8), or
      "frame TYPE ADDRESS DATA" for each whole frame (revision 9; "bad frame ..." when its
      sum is wrong)
"""
import argparse
import sys
import time

import serial


def open_line(path, revision, timeout=0.05):
    return serial.Serial(path, baudrate=19200 if revision == 9 else 1200, bytesize=8, parity=serial.PARITY_NONE,
                         stopbits=1, timeout=timeout)


# --- Revisions 4 to 7. ---

def switch(s, on):
    return bytes([(0xA8 if on else 0xB8) | ((s >> 7) & 7), s & 0x7F])


def wheel(x):
    v = x & 0xFF
    return bytes([0x80 | (v >> 7), v & 0x7F])


def revision_report(value):
    return bytes([0xE0, value])


def led_commands(data):
    """The (first LED, run, colour) of each two-byte LED command."""
    out = []
    for i in range(0, len(data) - 1, 2):
        first = 32 + data[i] - 0xE8 if data[i] >= 0xE8 else data[i] - 0xC0
        out.append((first, (data[i + 1] >> 4) + 1, data[i + 1] & 0x0F))
    return out


def led_colours(data):
    """LED -> colour after the commands in `data`, in order."""
    leds = {}
    for first, run, colour in led_commands(data):
        for n in range(first, first + run):
            leds[n] = colour
    return leds


# --- Revision 9. ---

def frame(kind, address, data, check=None):
    body = bytes([kind, address >> 8, address & 0xFF]) + bytes(data)
    if check is None:
        check = (0xFF - sum(body)) & 0xFF
    return bytes([len(body) + 1]) + body + bytes([check])


def bit_event(bank, bit, state):
    return frame(64, 0x100 + bank, [(bit & 7) | (0x10 if state else 0)])


def parse_frames(data):
    """Whole frames in `data`: a list of (type, address, data bytes, sum is right), and
    the bytes left over (an incomplete frame)."""
    frames = []
    i = 0
    while i < len(data):
        count = data[i]
        if count < 3 or count > 41:
            i += 1
            continue
        if i + 1 + count > len(data):
            break
        body = data[i + 1:i + 1 + count]
        kind = body[0]
        if (kind & 0x1F) == 0x19:
            address, payload = body[1], body[2:-1]
        else:
            address, payload = (body[1] << 8) | body[2], body[3:-1]
        frames.append((kind, address, bytes(payload), (sum(body) & 0xFF) == 0xFF))
        i += 1 + count
    return frames, data[i:]


def read_for(line, seconds):
    end = time.monotonic() + seconds
    got = b""
    while time.monotonic() < end:
        got += line.read(256)
    return got


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", required=True)
    parser.add_argument("--rev", type=int, required=True)
    parser.add_argument("--listen", type=float, default=0.5)
    parser.add_argument("steps", nargs="*")
    a = parser.parse_args()
    line = open_line(a.port, a.rev)
    for step in a.steps:
        kind, _, rest = step.partition(":")
        if kind == "press":
            line.write(switch(int(rest), True))
        elif kind == "release":
            line.write(switch(int(rest), False))
        elif kind == "wheel":
            line.write(wheel(int(rest)))
        elif kind == "report":
            line.write(revision_report(int(rest)))
        elif kind == "bit":
            bank, bit, state = (int(v) for v in rest.split(":"))
            line.write(bit_event(bank, bit, state))
        elif kind == "hex":
            line.write(bytes.fromhex(rest))
        elif kind == "wait":
            time.sleep(float(rest))
        else:
            print("unknown step %s" % step, file=sys.stderr)
            return 2
        line.flush()
    got = read_for(line, a.listen)
    if a.rev == 9:
        frames, _ = parse_frames(got)
        for kind, address, payload, good in frames:
            print("%sframe %d %04X %s" % ("" if good else "bad ", kind, address, payload.hex()))
    else:
        for first, run, colour in led_commands(got):
            for n in range(first, first + run):
                print("led %d colour %d" % (n, colour))
    line.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
