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

# 4. The tokenizer.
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
