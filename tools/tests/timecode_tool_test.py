#!/usr/bin/env python3
"""Checks `orvix-tool timecode` against an SMPTE timecode computation written here,
independently of the program's own code, and checks that texts parse back."""
import random
import subprocess
import sys

tool = sys.argv[1]
# The sanitizer build starts each process slowly; it checks fewer frames.
quick = "--quick" in sys.argv[2:]
failures = []
checks = 0

# code: (nominal fps, drop frame, frames per day)
RATES = {
    0: (24, False, 2073600), 1: (24, False, 2073600), 2: (25, False, 2160000),
    3: (30, True, 2589408), 4: (30, False, 2592000), 5: (30, True, 2589408),
    6: (30, False, 2592000), 7: (50, False, 4320000), 8: (60, True, 5178816),
    9: (60, False, 5184000), 10: (60, True, 5178816), 11: (60, False, 5184000),
}


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


def run(*args):
    p = subprocess.run([tool, "timecode"] + [str(a) for a in args], capture_output=True, text=True)
    return p.returncode, p.stdout.strip()


def expected_text(code, frame):
    fps, drop, _ = RATES[code]
    odd = False
    if fps > 30:  # timecode counts pairs; the odd frame is marked by the last separator
        odd = frame % 2 == 1
        frame //= 2
        fps //= 2
    if drop:  # SMPTE: labels 0 and 1 skipped each minute except every tenth
        tens, rest = divmod(frame, 17982)
        frame += 18 * tens + (2 * ((rest - 2) // 1798) if rest > 1 else 0)
    f = frame % fps
    s = frame // fps % 60
    m = frame // fps // 60 % 60
    h = frame // fps // 3600
    sep = ";" if drop else ":"
    last = ("," if drop else ".") if odd else sep
    return "%02d%s%02d%s%02d%s%02d" % (h, sep, m, sep, s, last, f)


random.seed(7)
for code, (fps, drop, per_day) in RATES.items():
    if quick:
        frames = [1, per_day - 1] + ([1800] if drop else [])
    else:
        frames = [0, 1, per_day - 1, per_day // 2] + random.sample(range(per_day), 8)
        if drop:
            frames += [1799, 1800, 1801, 17981, 17982, 3599, 3600, 3601]
    for frame in frames:
        rc, text = run("--frc", code, "--frame", frame)
        check(rc == 0 and text == expected_text(code, frame),
              "frc %d frame %d: printed %r, expected %r" % (code, frame, text, expected_text(code, frame)))
        rc, back = run("--frc", code, "--parse", text)
        check(rc == 0 and back == str(frame), "frc %d: %r parsed to %r, expected %d" % (code, text, back, frame))

# Labels that drop frame skips name the next frame that exists.
check(run("--frc", 3, "--parse", "00;01;00;00") == (0, "1800"), "skipped label 00;01;00;00")
check(run("--frc", 8, "--parse", "00;00;01,00") == (0, "61"), "field mark at 59.94 DF")
check(run("--frc", 2, "--frame", 90000, "--format", 5) == (0, "01:00:00:00.00|00"), "format 5")
check(run("--frc", 1, "--frame", 17, "--format", 2) == (0, "000001/01"), "35 mm footage")
check(run("--frc", 2, "--parse", "-----------") == (0, "undefined"), "undefined text")
# Usage errors answer 2 and print nothing on stdout.
for args in (["--frc", 12, "--frame", 1], ["--frc", 2], ["--frc", 2, "--frame", 2160000],
             ["--frc", 2, "--frame", "x"], ["--frc", 2, "--frame", 1, "--format", 8]):
    rc, out = run(*args)
    check(rc == 2 and out == "", "usage error for %s" % args)

if failures:
    print("%d of %d checks failed:" % (len(failures), checks))
    for f in failures[:40]:
        print("  " + f)
    sys.exit(1)
print("%d checks passed" % checks)
