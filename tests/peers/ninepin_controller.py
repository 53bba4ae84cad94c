#!/usr/bin/env python3
"""A Sony 9-pin edit controller peer, written from the public protocol description (see
ninepin_peer.py for the message format). It sends a script of commands to the device
on PORT, one every 60 ms, and prints each with the reply it got:

    ninepin_controller.py PORT [--script NAME]

Scripts: "transport" (Play, Stop, Cue up with Data 01:00:05:00, Edit Preset 10),
"time" (Play, then Current Time Sense ten times), "adr" (ten ADR point presets), "patch" (Device Type Request, three time requests, Play,
Status Sense, Stop).
Each line is "sent HEX reply HEX" ("reply -" when none came within --reply-wait seconds,
100 ms unless given).
"""
import argparse
import sys
import time

import ninepin_peer as peer


def script(name):
    if name == "transport":
        return [[0x20, 0x01], [0x20, 0x00], [0x24, 0x31, 0x00, 0x05, 0x00, 0x01], [0x41, 0x30, 0x10]]
    if name == "time":
        return [[0x20, 0x01]] + [[0x61, 0x0C, 0x01]] * 10
    if name == "patch":
        return [[0x00, 0x11]] + [[0x61, 0x0C, 0x01]] * 3 + [[0x20, 0x01], [0x61, 0x20, 0x12], [0x20, 0x00]]
    if name == "adr":
        return [[0xC5, 0x80, 0x00, peer.bcd(i), 0x00, 0x00, 0x01] for i in range(10)]
    raise SystemExit("unknown script %s" % name)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("port")
    ap.add_argument("--script", default="transport")
    ap.add_argument("--wait", type=float, default=1.0, help="seconds before the first command")
    ap.add_argument("--reply-wait", type=float, default=0.1, help="seconds a reply may take")
    a = ap.parse_args()
    line = peer.open_line(a.port)
    time.sleep(a.wait)
    line.reset_input_buffer()
    for body in script(a.script):
        msg = peer.message(body)
        line.write(msg)
        reply = peer.read_message(line, deadline=a.reply_wait)
        print("sent %s reply %s" % (msg.hex(" "), reply.hex(" ") if reply else "-"), flush=True)
        time.sleep(0.06)
    return 0


if __name__ == "__main__":
    sys.exit(main())
