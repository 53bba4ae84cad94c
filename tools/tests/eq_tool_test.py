#!/usr/bin/env python3
"""Checks `orvix-tool eq response` against an evaluation written here on its own: each
band type's prototype H(s) is built from the design rules in plain Python and its
squared magnitude taken with complex arithmetic at s = j tan(pi f / fs), at the
frequencies of a logarithmic table computed here as powers of the ratio. The tool's
double-precision column must agree within 1e-9 relative, its single-precision column
within single precision."""
import cmath
import math
import subprocess
import sys

tool = sys.argv[1]
failures = []
checks = 0


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


def tan_warp(f, fs):
    return math.tan(math.pi * f / fs)


def prototype(kind, fs, f0=1000.0, q=1.0, gain=1.0, f1=100.0, g1=1.0, f2=5000.0, g2=1.0):
    """(numerator, denominator) coefficient lists, lowest power of s first."""
    t0 = tan_warp(f0, fs)
    if kind in (2, 3, 4, 5):
        if kind in (2, 4):
            # bandwidth warp: the lower half-bandwidth edge pre-warped on its own
            edge = tan_warp((1.0 - 1.0 / (2.0 * q)) * f0, fs)
            width = (t0 / 2.0) / (t0 - edge)
        else:
            width = q
        if kind == 2:
            root = math.sqrt(gain)
            return [1.0, root / (t0 * width), 1.0 / t0 ** 2], [1.0, 1.0 / (t0 * width * root), 1.0 / t0 ** 2]
        den = [1.0, 1.0 / (t0 * width), 1.0 / t0 ** 2]
        if kind == 3:
            return [1.0, 0.0, 0.0], den
        if kind == 4:
            return [0.0, 1.0 / (t0 * width), 0.0], den
        return [0.0, 0.0, 1.0 / t0 ** 2], den
    if kind == 6:
        if gain == 1.0:
            return [1.0, 0.0, 0.0], [1.0, 0.0, 0.0]
        a = abs(gain)
        corner = t0 / math.sqrt(a) if a > 1.0 else t0
        return ([a, math.sqrt(a) / (q * corner), 1.0 / corner ** 2],
                [1.0, 1.0 / (q * corner), 1.0 / corner ** 2])
    if kind == 7:
        if gain == 1.0:
            return [1.0, 0.0, 0.0], [1.0, 0.0, 0.0]
        limit = fs / (2.0 * f0)
        top = min(abs(gain), limit * limit)
        e = math.sqrt(top)
        corner = t0 / e if top < 1.0 else t0
        return ([1.0, 1.0 / (q * corner), 1.0 / corner ** 2],
                [1.0, 1.0 / (q * e * corner), 1.0 / (e * corner) ** 2])
    if kind == 1:
        # (g1 + s/c)/(1 + s/c) times (1 + s/d)/(1 + s/(f d)), each section flat at gain 1
        num, den = [1.0, 0.0], [1.0, 0.0]
        if g1 != 1.0:
            c = tan_warp(f1, fs) / (g1 if g1 > 1.0 else 1.0)
            num, den = [g1, 1.0 / c], [1.0, 1.0 / c]
        num2, den2 = [1.0, 0.0], [1.0, 0.0]
        if g2 != 1.0:
            f = min(abs(g2), fs / (2.0 * f2))
            d = tan_warp(f2, fs) / (f if f < 1.0 else 1.0)
            if g2 < 0:
                f, d = -f, -d
            num2, den2 = [1.0, 1.0 / d], [1.0, 1.0 / (f * d)]
        mul = lambda x, y: [x[0] * y[0], x[0] * y[1] + x[1] * y[0], x[1] * y[1]]
        return mul(num, num2), mul(den, den2)
    return [1.0, 0.0, 0.0], [1.0, 0.0, 0.0]


def squared_magnitude(num, den, f, fs):
    s = 1j * tan_warp(f, fs)
    n = sum(c * s ** i for i, c in enumerate(num))
    d = sum(c * s ** i for i, c in enumerate(den))
    return abs(n / d) ** 2


def run(*args):
    p = subprocess.run([tool, "eq", "response"] + [str(a) for a in args], capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


CASES = [
    # (tool type, python kind, options)
    ("peaking", 2, dict(f0=1000, q=1.0, gain=4.0)),
    ("2", 2, dict(f0=80, q=0.7, gain=0.125)),
    ("peaking", 2, dict(f0=12000, q=6.0, gain=10 ** (150 / 200))),
    ("lowpass", 3, dict(f0=2000, q=0.7071067811865476)),
    ("lowpass", 3, dict(f0=18000, q=4.0)),
    ("bandpass", 4, dict(f0=500, q=2.0)),
    ("highpass", 5, dict(f0=60, q=0.5)),
    ("highpass", 5, dict(f0=5000, q=1.3)),
    ("lowshelf", 6, dict(f0=200, q=0.75, gain=4.0)),
    ("lowshelf", 6, dict(f0=200, q=0.75, gain=-0.3)),
    ("lowshelf", 6, dict(f0=200, q=0.75, gain=1.0)),
    ("highshelf", 7, dict(f0=6000, q=0.75, gain=3.0)),
    ("highshelf", 7, dict(f0=12000, q=0.75, gain=10.0)),
    ("highshelf", 7, dict(f0=3000, q=0.75, gain=0.2)),
    ("shelves", 1, dict(f1=150, g1=3.0, f2=7000, g2=0.3)),
    ("shelves", 1, dict(f1=150, g1=0.5, f2=7000, g2=-2.0)),
    ("shelves", 1, dict(f1=150, g1=1.0, f2=15000, g2=8.0)),
    ("flat", 0, dict(f0=1000, gain=4.0)),
    ("9", 9, dict(f0=1000, gain=4.0)),
]
TABLES = [dict(rate=48000, points=1000, low=20, high=20000), dict(rate=44100, points=257, low=10, high=21000),
          dict(rate=96000, points=2, low=30, high=40000)]

worst = 0.0
for table in TABLES:
    fs, count = float(table["rate"]), table["points"]
    ratio = (table["high"] / table["low"]) ** (1.0 / (count - 1))
    for type_text, kind, options in CASES:
        args = [type_text]
        for key, value in list(options.items()) + list(table.items()):
            args += ["--" + key, repr(float(value)) if isinstance(value, float) else value]
        code, out, err = run(*args)
        check(code == 0, f"{args}: exit {code} {err}")
        rows = [line.split() for line in out.splitlines()]
        check(len(rows) == count, f"{args}: {len(rows)} points")
        num, den = prototype(kind, fs, **options)
        for k, row in enumerate(rows):
            f, h, exact, drawn = (float(x) for x in row)
            expected_f = table["low"] * ratio ** k
            check(abs(f - expected_f) <= 1e-9 * expected_f, f"{args}: point {k} at {f}, expected {expected_f}")
            check(abs(h - tan_warp(f, fs) ** 2) <= 1e-12 * h, f"{args}: h of point {k}")
            want = squared_magnitude(num, den, f, fs)
            rel = abs(exact - want) / want
            worst = max(worst, rel)
            check(rel <= 1e-9, f"{args}: |H|^2 at {f} Hz is {exact}, expected {want} (rel {rel:.3g})")
            check(abs(drawn - want) <= 2e-7 * want, f"{args}: drawn |H|^2 at {f} Hz is {drawn}, expected {want}")

# Points of the design rules: the peak of a bell and the shelf limit.
code, out, _ = run("peaking", "--f0", 1000, "--gain", 4, "--points", 3, "--low", 10, "--high", 100000)
check(code == 0 and abs(float(out.splitlines()[1].split()[2]) - 16.0) < 1e-12, "bell of gain 4 peaks at 16")
code, out, _ = run("highshelf", "--f0", 12000, "--gain", 10, "--q", 0.75, "--points", 2, "--low", 10,
                   "--high", 23999.9)
check(code == 0 and abs(float(out.splitlines()[1].split()[2]) - 16.0) < 1e-3, "high shelf limited to 4")

# A table of one point or none is refused, with a message and nothing printed.
for points in ("1", "0", "-4"):
    code, out, err = run("peaking", "--points", points)
    check(code == 1 and out == "" and "at least two points" in err, f"{points} points: exit {code} {out!r} {err!r}")
for bad in (["bogus"], ["peaking", "--q", "x"], ["peaking", "--points", "2.5"], []):
    code, out, err = run(*bad)
    check(code == 2 and out == "", f"{bad}: exit {code}")

if failures:
    for f in failures[:40]:
        print("FAIL:", f)
    print(f"{len(failures)} of {checks} checks failed")
    sys.exit(1)
print(f"eq tool: {checks} checks passed (worst relative difference {worst:.3g})")
