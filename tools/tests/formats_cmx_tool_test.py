#!/usr/bin/env python3
"""Checks the CMX-style edit-list tool and the line tokenizer through `orvix-tool
formats`: the public list ../shared/fixtures/edl/test_25.edl (from the project root; the
ORVIX_SHARED_FIXTURES environment variable names another fixtures folder) read at 25 fps
with every event placed, written with --write and read back to the same events; the
composer's committed lists at 24, 25 and 29.97 fps read with their own timecodes; and the
tokenizer's readers through `formats textline`."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
shared = os.environ.get("ORVIX_SHARED_FIXTURES", os.path.join(root, "..", "shared", "fixtures"))
public = os.path.join(shared, "edl", "test_25.edl")
composer = os.path.join(root, "formats", "project", "tests", "data", "cmx")
failures = []
folder = tempfile.mkdtemp(prefix="orvix-formats-cmx-")


def check(cond, what):
    if not cond:
        failures.append(what)


def run(args):
    p = subprocess.run([tool, "formats"] + args, capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


def events(out):
    """Each event line with the side lines and comments under it."""
    got = {}
    current = None
    for line in out.splitlines():
        if line.startswith("event "):
            current = line
            got.setdefault(line.split()[1], []).append([line])
        elif line.startswith("  ") and current is not None:
            got[current.split()[1]][-1].append(line.strip())
    return got


# 1. The public list at 25 fps.
check(os.path.isfile(public), "the public list %s is missing (the shared fixtures sit beside the clone)" % public)
code, out, err = run(["cmx", "read", public, "--fps", "25"])
check(code == 0, "read: %d %s" % (code, err))
e = events(out)
PLACED = [("001", "cut", "V", "0", "1499"), ("002", "cut", "AA", "0", "2250"), ("003", "cut", "VA34", "1499", "2250"),
          ("004", "cut", "V", "2250", "2867"), ("005", "dissolve", "V", "2867", "3035"),
          ("006", "cut", "AA", "2250", "2976"), ("007", "dissolve", "AA", "2976", "3271"),
          ("008", "cut", "V", "3035", "3160"), ("009", "cut", "V", "3160", "3271"),
          ("010", "cut", "V", "3271", "4022"), ("011", "cut", "AA", "3271", "4022")]
for number, kind, channels, rin, rout in PLACED:
    line = e.get(number, [[""]])[0][0]
    want = r"event %s kind=%s channels=%s record=\S+/%s-\S+/%s\b" % (number, kind, channels, rin, rout)
    check(re.match(want, line) is not None, "%s: %s" % (number, line))
five = e.get("005", [[""]])[0]
check("transition=D duration=70" in five[0], "005: %s" % five)
check("side A reel=AX in=00:00:24:17/617 out=00:00:24:17/617 rate=25.00 drop=0 recordout=00:01:54:17/2867" in five,
      "005 side A: %s" % five)
check("side B reel=AX in=00:59:58:21/89971 out=01:00:05:14/90139 rate=25.00 drop=0" in five, "005 side B: %s" % five)
check(five[-3:] == ["comment EFFECTS NAME IS CROSS DISSOLVE", "comment * FROM CLIP NAME: Test rename",
                    "comment * TO CLIP NAME: Jellyfish.jpg"], "005 comments: %s" % five)
seven = e.get("007", [[""]])[0]
check("transition=W001 duration=25" in seven[0] and any(s.startswith("side B reel=BL ") for s in seven),
      "007: %s" % seven)
for number in ("010", "011"):
    check(any("rate=-25.00" in s for s in e.get(number, [[""]])[0] if s.startswith("side A")), "%s rate" % number)
check(e.get("000", [[""]])[0] == ["event 000 kind=comment channels=NONE", "comment TITLE: Sequence 01"],
      "title: %s" % e.get("000"))

# 2. Written and read again: the same events, M2 lines at -25.0.
written = os.path.join(folder, "again.edl")
code, out2, err = run(["cmx", "read", public, "--fps", "25", "--write", written])
check(code == 0 and os.path.isfile(written), "write: %d %s" % (code, err))
text = open(written).read() if os.path.isfile(written) else ""
check(text.count("-25.0 ") == 2, "M2 lines: %s" % text)
code, out3, err = run(["cmx", "read", written, "--fps", "25"])
check(out3 == out, "read again differs:\n%s\n---\n%s" % (out, out3))
code, out4, err = run(["cmx", "read", public, "--fps", "25", "--sort", "source", "--pieces",
                       "--joins", "V,01:00:05:00,01:00:10:14"])
check(code == 0 and "joined 01:00:00:00/90000-01:00:15:00/90375" in out4, "joins: %s %s" % (out4[:300], err))
check(re.search(r"event 008 .* joined", out4) and re.search(r"event 009 .* joined", out4), "joined: %s" % out4)
check(re.search(r"^piece reel=AX ", out4, re.M) is not None, "pieces: %s" % out4[-600:])

# 3. The composer's lists with their own timecodes.
for name, fps in (("composer-24.edl", "24"), ("composer-25.edl", "25"), ("composer-2997.edl", "29.97")):
    path = os.path.join(composer, name)
    code, out, err = run(["cmx", "read", path, "--fps", fps])
    check(code == 0 and "fcm non-drop" in out, "%s: %d %s" % (name, code, err))
    e = events(out)
    for m in re.finditer(r"^(\d{3})\s+(\S+)\s+AA/V\s+C\s+(\S+) (\S+) (\S+) (\S+)", open(path).read(), re.M):
        got = e.get(m.group(1), [[""]])[0]
        check(re.search(r"record=%s/\d+-%s/\d+" % (m.group(5), m.group(6)), got[0]) is not None, "%s %s" % (name, got))
        reel = {"AXB": "AX", "BLK": "BL", "BLACK_R": "BL"}.get(m.group(2), m.group(2))
        check(any(s.startswith("side A reel=%s in=%s/" % (reel, m.group(3))) and " out=%s/" % m.group(4) in s
                  for s in got), "%s %s: %s" % (name, m.group(0), got))

# 4. Every event of the public lists read or reported by number, and the written lists the
# same events again, as an independent CMX 3600 reader sees them.
TIMECODE = re.compile(r"^(\d\d)[:;](\d\d)[:;](\d\d)([:;.,])(\d\d)$")


def frames(text, fps, drop):
    m = TIMECODE.match(text)
    if m is None:
        return None
    h, mi, s, f = int(m.group(1)), int(m.group(2)), int(m.group(3)), int(m.group(5))
    n = ((h * 60 + mi) * 60 + s) * fps + f
    if drop:
        minutes = h * 60 + mi
        n -= (fps // 15) * (minutes - minutes // 10)
    return n


def channel_set(word):
    w = word.upper()
    if w == "NONE":
        return set()
    if w == "B":
        return {"V", "A1"}
    out = set()
    for part in w.split("/"):
        if part == "V":
            out.add("V")
        elif part == "A":
            out.add("A1")
        elif part == "AA":
            out |= {"A1", "A2"}
        elif re.match(r"^A\d+$", part):
            out.add("A%d" % int(part[1:]))
        else:
            raise ValueError("channel word %s" % word)
    return out


def read_cmx(path, fps):
    """{event number: {"lines": [(reel, transition, duration, src in, src out, rec in, rec out)],
    "channels": set, "speeds": [(reel, speed, src in)], "comments": [...]}}, the title and
    the FCM mode, read from the CMX 3600 layout alone."""
    events, order, title, drop, fcm, last = {}, [], None, False, None, None
    with open(path, encoding="latin-1", newline=None) as f:
        for raw in f:
            line = raw.rstrip("\r\n")
            words = line.split()
            if not words:
                continue
            if words[0] == "TITLE:":
                title = line
                continue
            if words[0] == "FCM:":
                drop = len(words) > 1 and words[1] == "DROP"
                fcm = "drop" if drop else "non-drop"
                continue
            if words[0] == "AUD" and last is not None:
                events[last]["channels"] |= {"A%d" % int(w) for w in words[1:]}
                continue
            if words[0] == "M2" and last is not None:
                events[last]["speeds"].append((words[1], float(words[2]), frames(words[3], fps, drop)))
                continue
            if words[0].isdigit() and len(words) >= 8:
                number = int(words[0])
                # Black has several names (the composer's lists say BLACK_R).
                reel = {"BLK": "BL", "BLACK": "BL", "BLACK_R": "BL"}.get(words[1], words[1])
                rest = words[4:]
                duration = 0
                if frames(rest[0], fps, drop) is None:
                    duration, rest = int(rest[0]), rest[1:]
                times = tuple(frames(t, fps, drop) for t in rest[:4])
                ev = events.get(number)
                if ev is None:
                    ev = events[number] = {"lines": [], "channels": set(), "speeds": [], "comments": []}
                    order.append(number)
                ev["lines"].append((reel, words[3], duration) + times)
                ev["channels"] |= channel_set(words[2])
                last = number
                continue
            if last is not None:
                events[last]["comments"].append(line.strip())
    return events, order, title, fcm


def tool_events(out):
    """Event numbers the tool read with their record times, and those it reported."""
    read, reported = {}, {}
    for line in out.splitlines():
        m = re.match(r"^event (\d+) kind=(cut|dissolve) channels=\S+ record=\S+/(\d+)-\S+/(\d+)", line)
        if m:
            read[int(m.group(1))] = (int(m.group(3)), int(m.group(4)))
        m = re.match(r"^(left out|partly) line (\d+) event (\d+): (.*)$", line)
        if m:
            reported.setdefault(int(m.group(3)), []).append((m.group(1), m.group(4)))
    return read, reported


made = os.path.join(folder, "drop-frame.edl")
with open(made, "w") as f:
    f.write("TITLE: DROP FRAME LIST\nFCM: DROP FRAME\n\n"
            "001  TAPE-1.A V     C        00:59:59;28 01:00:10;02 00:59:58;00 01:00:08;04\n"
            "* FROM CLIP NAME: across the minute\n"
            "002  SROY-12B AA/V  C        01:10:00;00 01:10:05;00 01:00:08;04 01:00:13;04\n"
            "AUD  3    4\n"
            "003  TAPE-3   A10   C        01:00:00;00 01:00:01;00 01:00:13;04 01:00:14;04\n"
            "004  TAPE-4   A2/V  C        23:59:58;00 00:00:03;00 01:00:14;04 01:00:19;04\n"
            "005  TAPE-4   V     C        01:00:01;00 01:00:01;00 01:00:19;04 01:00:19;04\n"
            "005  TAPE-5.MOV V   D    015 02:00:00;00 02:00:04;00 01:00:19;04 01:00:23;04\n"
            "M2   TAPE-5.MOV     059.9                02:00:00;00\n")
LISTS = [(public, 25), (os.path.join(composer, "pycmx-24psf.edl"), 24),
         (os.path.join(composer, "pycmx-conform-01.edl"), 24), (os.path.join(composer, "pycmx-stp-r1-excerpt.edl"), 24),
         (os.path.join(composer, "pycmx-ins4-r1-dx-excerpt.edl"), 24), (os.path.join(composer, "composer-25.edl"), 25),
         (os.path.join(composer, "composer-2997.edl"), 30), (made, 30)]
counted = 0
for path, fps in LISTS:
    name = os.path.basename(path)
    rate = {30: "29.97"}.get(fps, str(fps))
    want, order, title, fcm = read_cmx(path, fps)
    again = os.path.join(folder, "again-" + name)
    code, out, err = run(["cmx", "read", path, "--fps", rate, "--write", again])
    check(code == 0 and os.path.isfile(again), "%s: %d %s" % (name, code, err))
    read, reported = tool_events(out)
    day = frames("24:00:00;00", fps, fcm == "drop")
    for number in order:
        counted += 1
        ev = want[number]
        if number in reported:
            continue
        got = read.get(number)
        check(got is not None, "%s: event %d neither read nor reported:\n%s" % (name, number, out))
        if got is not None:
            first, last = ev["lines"][0], ev["lines"][-1]
            check(got == (first[5], last[6]) or got == (first[5], last[6] + day),
                  "%s event %d: record %s, the list says %s-%s" % (name, number, got, first[5], last[6]))
    written, worder, wtitle, wfcm = read_cmx(again, fps)
    kept = [n for n in order if not any(kind == "left out" for kind, _ in reported.get(n, []))]
    check(worder == kept, "%s: written events %s, kept %s" % (name, worder, kept))
    check(wtitle == title and wfcm == fcm, "%s: title %r %r, fcm %r %r" % (name, wtitle, title, wfcm, fcm))
    if title is not None:
        check(open(again).read().startswith(title + "\n"), "%s: the title is not the first line" % name)
    for number in kept:
        a, b = want[number], written.get(number)
        if b is None:
            continue
        for field in ("lines", "channels", "speeds", "comments"):
            x, y = a[field], b[field]
            if field == "lines":
                # A run across midnight is written with the next day's times, as read.
                x = [l[:3] + tuple(t % day for t in l[3:]) for l in x]
                y = [l[:3] + tuple(t % day for t in l[3:]) for l in y]
            if field == "speeds":
                x = [(r, round(s, 1), t) for r, s, t in x]
            check(x == y, "%s event %d %s: written %r, read %r" % (name, number, field, y, x))
code, out, err = run(["cmx", "read", made, "--fps", "29.97"])
read, reported = tool_events(out)
check("fcm drop" in out, "drop-frame list: %s" % out[:200])
check(reported.get(3, [("", "")])[0][0] == "left out" and "A10" in reported[3][0][1], "A10: %s" % reported)
check(read.get(1) == (frames("00:59:58;00", 30, True), frames("01:00:08;04", 30, True)), "001: %s" % (read.get(1),))
four = re.search(r"^event 004 .*\n  side A reel=TAPE-4 in=23:59:58;00/(\d+) out=00:00:03;00/(\d+)", out, re.M)
check(four is not None and int(four.group(2)) - int(four.group(1)) == 150, "004 across midnight: %s" % out)
check(re.search(r"^event 002 kind=cut channels=VA1234 ", out, re.M) is not None, "002 channels: %s" % out)
check(counted >= 60, "only %d events compared" % counted)

# 5. The tokenizer.
LINES = [
    (["x" * 300, "line"], ["line true 255 \"%s\" pos 0" % ("x" * 255)]),
    (["a,b,", "next:,", "next:,", "next:,"], ['next:, true "a" pos 2', 'next:, true "b" pos 4 end',
                                              'next:, true "" pos 4 end']),
    (["1.05 -2.5 3.", "real", "real", "real"], ["real true 1.05 pos 4", "real true -2.5 pos 9", "real true 3 pos 12 end"]),
    (["01:00:00;12 01:00:00.12 1:00:00 12", "timecode", "timecode", "timecode"],
     ["timecode true 90012 pos 11", "timecode true 90012 pos 23", "timecode false pos 23"]),
    (["\xe4\xb8\x80 7", "integer", "word"], ["integer false pos 0", 'word false "" pos 0']),
    (["abcdefgh", "word:4", "word:9"], ['word:4 false "" pos 0', 'word:9 true "abcdefgh" pos 8 end']),
    (["99999999999", "integer"], ["integer false pos 0"]),
]
for args, want in LINES:
    code, out, err = run(["textline"] + args)
    check(code == 0 and out.splitlines() == want, "textline %r: %r %s" % (args[1:], out.splitlines(), err))

shutil.rmtree(folder, ignore_errors=True)
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
