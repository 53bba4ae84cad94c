#!/usr/bin/env python3
"""Checks `orvix-tool studio` against the module table and the mask table written out
here by hand, independently of the program's own tables: the listed types, the cell
count they give, and values read and set through the store across separate runs."""
import os
import re
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
checks = 0


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


def run(*args, env=None):
    p = subprocess.run([tool, "studio"] + [str(a) for a in args], capture_output=True, text=True, env=env)
    return p.returncode, p.stdout.rstrip("\n"), p.stderr


# id: (id name, display name, channels or buses, active, format)
MODULES = {
    0: ("MT_TRACK", "Track", 192, 96, 1), 1: ("MT_LIVE", "Live", 192, 48, 1),
    2: ("MT_RET", "Return", 128, 0, 1), 3: ("MT_GRP_MSTR", "Group", 10, 10, 1),
    4: ("MT_MT_BUS", "MT bus", 48, 0, 2), 5: ("MT_B_BUS", "Sub Bus", 8, 4, 2),
    6: ("MT_M_BUS", "Main Bus", 1, 1, 2), 7: ("MT_AUX_BUS", "Aux Bus", 24, 4, 2),
    8: ("MT_SOLO_BUS", "Solo Bus", 1, 1, 2), 9: ("MT_SYSTEM", "System", 1, 1, 0),
    10: ("MT_EXT", "Ext Ch", 64, 64, 1), 11: ("MT_METERING", "Meter", 511, 410, 0),
    12: ("MT_OSC", "Osc", 1, 1, 0), 13: ("MT_MULTITRIM", "MultiTrim", 1, 1, 0),
    14: ("MT_AUTOMATION", "Automation", 1, 1, 0), 15: ("MT_AUDIO_IN", "Input", 300, 0, 0),
    16: ("MT_AUDIO_OUT", "Output", 300, 0, 0), 17: ("MT_TCS", "TCS", 1, 1, 0),
    18: ("MT_MACHINE", "Machine", 10, 2, 0), 19: ("MT_COMMS", "Comms", 2, 2, 1),
    20: ("MT_GPIO", "GPIO", 1, 1, 0), 21: ("MT_MONITORING", "Monitor", 4, 2, 2),
    22: ("MT_VIDEO_TRACK", "Video", 8, 1, 0), 23: ("MT_MIDI_TRACK", "MIDI", 32, 0, 0),
}

# Module masks with the parameter ids that carry them.
MASKS = """
0x0: 0, 296-319, 320-343
0x8865FF: 1
0x8861FF: 2
0x7: 3, 23, 24, 119, 120, 121, 153, 154
0x6007: 4-10
0x86007: 11, 224-295, 344-367
0x860AF: 12, 13, 14, 16
0x60AF: 15
0x100: 17-21
0x80007: 22
0x21F7: 25, 26
0x61F7: 27, 156-223, 494, 529
0x2000E7: 28
0x20E7: 29, 30, 31
0x82027: 32
0x82007: 33-40
0x2007: 41-104
0xC005FF: 105
0x15FF: 106-114
0x200: 115-118, 148, 440, 441, 465-479, 481-484, 490, 491, 495-504, 509-512, 514-521, 524, 530-532, 535, 542, 543, 547-549
0xFFFFFF: 122
0xED85FF: 123
0x5FF: 124-127, 537
0x4000: 128-145, 536, 538, 539, 546
0xC60001: 146
0x1: 147, 149, 150, 151, 480, 508, 522, 523
0x400001: 152, 541
0xE7: 155
0x1F0: 368, 369, 370
0x100000: 371-402
0x800: 403-411, 540, 544, 545
0x18000: 412, 413, 414
0x8000: 415
0x10000: 416
0x1000: 417-422
0x200000: 423-438
0x2000: 439
0x60000: 442, 445, 460
0x20000: 443, 444, 446, 447, 448, 449, 450, 451, 452, 453, 454, 455, 456, 457, 458, 459, 485-489, 492, 493, 505, 506, 507, 513, 525-528, 533
0x40000: 461-464
0x3: 534
"""

mask_of = {}
for line in MASKS.strip().split("\n"):
    mask, ids = line.split(": ")
    for part in ids.split(", "):
        a, _, b = part.partition("-")
        for p in range(int(a), int(b or a) + 1):
            check(p not in mask_of, "id %d listed twice in the mask table" % p)
            mask_of[p] = int(mask, 16)
check(sorted(mask_of) == list(range(550)), "the mask table covers 0..549")

# --- studio types -------------------------------------------------------------------
rc, out, err = run("types")
check(rc == 0, "types runs: " + err)
modules, params, cells = {}, {}, None
for line in out.split("\n"):
    f = line.split("\t")
    if f[0] == "module":
        kv = dict(x.split("=", 1) for x in f[4:])
        modules[int(f[1])] = (f[2], f[3], int(kv["channels"]), int(kv["active"]), int(kv["format"]))
    elif f[0] == "parameter":
        kv = dict(x.split("=", 1) for x in f[4:])
        params[int(f[1])] = dict(name=f[2], display=f[3], mask=int(kv["mask"], 16), kind=kv["kind"],
                                 vt=int(kv["value-type"]), min=int(kv["min"]), max=int(kv["max"]),
                                 default=int(kv["default"]), flags=int(kv["flags"], 16), legs=int(kv["legs"]))
    elif f[0] == "static cells":
        cells = int(f[1])
check(modules == MODULES, "the 24 module types: %r" % modules)
check(sorted(params) == list(range(550)), "550 parameter types")
for p, mask in mask_of.items():
    check(params.get(p, {}).get("mask") == mask, "mask of %d" % p)

expected_cells = 0
for m, (_, _, channels, _, fmt) in MODULES.items():
    per_module = channels * (9 if fmt == 2 else 1)
    expected_cells += per_module * sum(1 for p in range(550) if mask_of[p] >> m & 1)
check(expected_cells == 236607, "the mask table gives %d cells" % expected_cells)
check(cells == expected_cells, "static cells %r, expected %d" % (cells, expected_cells))

ROWS = [  # id, id name, kind, value type, min, max, default, flags, legs
    (1, "FADER_LEVEL", "int", 1, -1000, 100, -1000, 0, 1),
    (5, "FB_PAN", "int", 0, -1000, 1000, 1000, 0, 0),
    (4, "LR_PAN", "int", 0, -1000, 1000, 0, 0, 0),
    (190, "BAND_IN_0", "int", 0, 0, 1, 1, 0, 0),
    (193, "BAND_IN_3", "int", 0, 0, 1, 1, 0, 0),
    (194, "BAND_IN_4", "int", 0, 0, 1, 0, 0, 0),
    (221, "LIM_HOLD", "int", 0, 0, 0, 0, 0, 1),
    (123, "USER_NAME", "text", 6, 0, 0, 0, 0, 0),
    (446, "PREROLL", "64-bit", 7, 0, 0, 0, 0x300, 0),
    (492, "JUMP_FRAMES ", "int", 0, 0, 99, 1, 0x100, 0),
    (511, "SOLO_FOLLOWS_SELECT ", "int", 2, 0, 1, 0, 0, 0),
    (530, "RSC_EQ_ELEMENTS", "int", 0, 0, 0, 234, 0, 0),
    (531, "RSC_DYN_ELEMENTS", "int", 0, 0, 0, 304, 0, 0),
    (549, "RANGE_AUTO_CLEAR", "int", 2, 0, 0, 0, 0x100, 0),
]
for pid, name, kind, vt, lo, hi, default, flags, legs in ROWS:
    got = params.get(pid, {})
    check((got.get("name"), got.get("kind"), got.get("vt"), got.get("min"), got.get("max"), got.get("default"),
           got.get("flags"), got.get("legs")) == (name, kind, vt, lo, hi, default, flags, legs),
          "row %d: %r" % (pid, got))
check(params[247]["display"] == "Aux24 Send Level", "group display names count from 1")
check(sum(1 for p in params.values() if p["flags"] & 0x100) == 19, "19 persistent parameter types")

# --- studio get / set ---------------------------------------------------------------
with tempfile.TemporaryDirectory() as folder:
    env = dict(os.environ, QUILLON_CONFIG_DIR=folder)

    def value(*args):
        rc, out, err = run(*args, env=env)
        check(rc == 0, "%r: rc %d %s" % (args, rc, err))
        return out

    check(value("get", "MT_TRACK", 0, "FB_PAN") == "1000", "FB_PAN starts at 1000")
    check(value("get", 0, 191, 1) == "-1000", "numbers address as names do")
    check(value("get", "MT_M_BUS", 0, "USER_NAME") == "Main Bus", "the main bus's name")
    check(value("get", "MT_TRACK", 11, "SYS_NAME") == "Track 12", "track names count from 1")
    check(value("get", "MT_SYSTEM", 0, "RSC_DYN_ELEMENTS") == "304", "defaults outside the range")
    # Special values, applied by the store.
    check(value("set", "MT_TRACK", 0, "MUTE", "0xCAFE0001") == "1", "toggle of 0")
    check(value("set", "MT_TRACK", 0, "BAND_SHAPE_0", "0xCAFE0002") == "3", "increment of 2")
    check(value("set", "MT_TRACK", 0, "FADER_LEVEL", "0xCAFE0001") == str(0xCAFE0001 - 2**32),
          "levels take codes as numbers")
    check(value("set", "MT_TRACK", 0, "MUTE", 1, "--property", 3) == "1", "property 3")
    check(value("set", "MT_TRACK", 0, "USER_NAME", "Dialogue stems 2024") == "Dialogue stems ",
          "texts keep 15 characters")
    check(value("set", "MT_TCS", 0, "TC_POS", -5) == "-5", "64-bit values")

    # Refusals with the store's reason.
    rc, out, err = run("get", 24, 0, "FADER_LEVEL", env=env)
    check(rc == 1 and "StudioModel::ParameterValid(24, 0, 1, 1) - module id is MT_LAST_STATIC_MODULE! "
          "(error::FADER_LEVEL)" in err, "module 24: %d %r" % (rc, err))
    rc, out, err = run("get", "MT_SYSTEM", 0, "AUX_PAN_FB_0", env=env)
    check(rc == 1 and "parameter not in module (MT_SYSTEM::AUX_PAN_FB_0)" in err, "unmasked: %r" % err)
    rc, out, err = run("set", "MT_TRACK", 192, "MUTE", 1, env=env)
    check(rc == 1 and "invalid module index" in err, "channel 192: %r" % err)
    for bad in (["set", "MT_TRACK", 0, "MUTE", "abc"], ["set", "MT_TRACK", 0, "MUTE", "99999999999"],
                ["get", "MT_NOPE", 0, "MUTE"], ["get", "MT_TRACK", "x", "MUTE"],
                ["get", "MT_TRACK", 0, "MUTE", "--property", "4"], ["get", "MT_TRACK", 0]):
        rc, out, err = run(*bad, env=env)
        check(rc == 2 and out == "", "%r is refused: %d %r" % (bad, rc, err))

    # Persistent parameters survive to the next run; others start afresh.
    value("set", "MT_SYSTEM", 0, "RECORD_DEPTH", 1)
    value("set", "MT_TCS", 0, "PREROLL", 123456789012)
    value("set", "MT_TCS", 0, "SAMPLE_RATE", 2)
    check(value("get", "MT_SYSTEM", 0, "RECORD_DEPTH") == "1", "RECORD_DEPTH kept")
    check(value("get", "MT_TCS", 0, "PREROLL") == "123456789012", "PREROLL kept")
    check(value("get", "MT_TCS", 0, "SAMPLE_RATE") == "2", "SAMPLE_RATE kept")
    check(value("get", "MT_TRACK", 0, "MUTE") == "0", "MUTE is not kept")
    text = open(os.path.join(folder, "user.reg"), encoding="utf-8").read()
    check('"9-0-117"=dword:00000001' in text, "the int value in the settings file")
    check('"17-0-446"="0000001cbe991a14"' in text, "the 64-bit value as 16 hex digits: " + text)
    check("17-0-445" not in text, "no value of a parameter that is not kept")

# --- studio code / route -----------------------------------------------------------
# Codes written out by hand: plain ((parameter * 1024 + channel) * 256) + module; leg form
# bit 30 with module, bus, leg and parameter in 6, 6, 6 and 12 bits.
def leg_code(parameter, leg, bus, module):
    return (((parameter * 64 + leg) * 64 + bus) * 64 + module) | (1 << 30)


with tempfile.TemporaryDirectory() as folder:
    env = dict(os.environ, QUILLON_CONFIG_DIR=folder)
    for args, want in ((("MT_GRP_MSTR", 7, 22), 22 * 262144 + 7 * 256 + 3),
                       (("MT_B_BUS", 10, "RETURN"), leg_code(26, 0, 2, 5)),
                       (("MT_B_BUS", 2, "RETURN"), leg_code(26, 63, 2, 5)),
                       (("MT_TRACK", 3, "SEND", "--leg", 4), leg_code(25, 4, 3, 0))):
        rc, out, err = run("code", *args, env=env)
        check(rc == 0 and out == str(want), "code %r: %r, want %d" % (args, out, want))
    rc, out, err = run("code", leg_code(26, 0, 2, 5), env=env)
    check(rc == 0 and out == "MT_B_BUS[10].RETURN\t5 10 26", "decoded leg code: %r" % out)

    insrc = 415 * 262144 + 1 * 256 + 15  # MT_AUDIO_IN[1].AUDIO_INPUT
    rc, out, err = run("route", "MT_TRACK:3:CH_INPUT=MT_AUDIO_IN:1:AUDIO_INPUT",
                       "MT_TRACK:4:CH_INPUT=MT_AUDIO_IN:1:AUDIO_INPUT", "MT_RET:2:RETURN=MT_TRACK:0:SEND",
                       "MT_TRACK:4:CH_INPUT=MT_TRACK:0:SEND", env=env)
    rows = [line.split("\t") for line in out.splitlines()]
    check(rc == 0, "route rc %d %s" % (rc, err))
    check(rows == [["MT_TRACK[0].SEND", str(25 * 262144), "->", "MT_TRACK[4].CH_INPUT", str(22 * 262144 + 4 * 256)],
                   ["MT_TRACK[0].SEND", str(25 * 262144), "->", "MT_RET[2].RETURN", str(26 * 262144 + 2 * 256 + 2)],
                   ["MT_AUDIO_IN[1].AUDIO_INPUT", str(insrc), "->", "MT_TRACK[3].CH_INPUT",
                    str(22 * 262144 + 3 * 256)]], "patch table: %r" % rows)
    rc, out, err = run("route", "MT_TRACK:5:CH_INPUT=999", env=env)
    check(rc == 1 and out == "" and "Unregistered source" in err, "unregistered source: %d %r" % (rc, err))
    rc, out, err = run("route", "MT_TRACK:5:FADER_LEVEL=0", env=env)
    check(rc == 2 and "not a patch input" in err, "no patch input: %d %r" % (rc, err))

if failures:
    print("%d of %d checks failed:" % (len(failures), checks))
    for f in failures[:40]:
        print("  " + f)
    sys.exit(1)
print("%d checks passed" % checks)
