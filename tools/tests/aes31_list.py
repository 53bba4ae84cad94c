"""Reads an AES31 decision list as the AES31-3 text lays it out (sections in order,
keyword lines, file URLs, timecodes evaluated to samples) for the tool tests, refusing
anything out of place. It shares nothing with the program's own reader."""
import re
from fractions import Fraction

FRAMES = {"=": (24, False), "-": (24, True), ".": (25, False), "|": (30, False), ":": (30, True)}
RATES = {"/": Fraction(48000), "|": Fraction(44100), "*": Fraction(96000), "@": Fraction(88200),
         "-": Fraction(48000000, 1001), "=": Fraction(32000)}
FADE = r"(LIN|CURVE -?\d+\.\d -?\d+\.\d -?\d+\.\d) _ _ _(?: _ _ _)?"


def samples(tc):
    """AES31-3 timecode hh?mm?ss?ff?ssss to a sample count (rounded, halves up)."""
    m = re.fullmatch(r"(\d\d)(.)(\d\d)\2(\d\d)([.,:;])(\d\d)(.)(\d{4})", tc)
    assert m, "timecode " + tc
    fps, pulled = FRAMES[m.group(2)]
    rate = RATES[m.group(7)]
    h, mi, s, f, sub = int(m.group(1)), int(m.group(3)), int(m.group(4)), int(m.group(6)), int(m.group(8))
    count = fps * (h * 3600 + mi * 60 + s) + f
    if m.group(5) in ",;":
        minutes = h * 60 + mi
        count -= 2 * minutes - 2 * (minutes // 10)
    value = (Fraction(count) * rate / fps + sub) * (Fraction(1001, 1000) if pulled else 1)
    return int(value + Fraction(1, 2)) if value >= 0 else -int(-value + Fraction(1, 2))


def parse(text, check):
    """The header values, sources and events of a list; `check(cond, what)` hears of
    every fault."""
    check(text.startswith("<ADL>"), "the list starts with <ADL>")
    check("\n" not in text.replace("\r\n", ""), "every line break is CR LF")
    body = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    lines = [l.strip() for l in body.split("\r\n") if l.strip()]
    order = [l for l in lines if re.fullmatch(r"</?[A-Z_]+>", l)]
    check(order == ["<ADL>", "<VERSION>", "</VERSION>", "<PROJECT>", "</PROJECT>", "<SEQUENCE>", "</SEQUENCE>",
                    "<SOURCE_INDEX>", "</SOURCE_INDEX>", "<EVENT_LIST>", "</EVENT_LIST>", "</ADL>"],
          "sections in order: %s" % order)
    header, sources, events = {}, [], []
    for l in lines:
        m = re.fullmatch(r"\((\w+)\)\s+(.*)", l)
        if not m:
            continue
        key, rest = m.group(1), m.group(2)
        if key in ("ADL_ID", "ADL_UID", "VER_ADL_VERSION", "VER_CREATOR", "VER_CRTR") or key.startswith(("PROJ_", "SEQ_")):
            header[key] = rest
        elif key == "Index":
            check(re.fullmatch(r"\d{4}", rest) is not None, "index " + rest)
            sources.append({"index": int(rest)})
        elif key == "F":
            u = re.fullmatch(r'"URL:file://(localhost/[A-Z]:/)?([^"]*)"', rest)
            check(u is not None, "file URL " + rest)
            sources[-1]["url"] = rest
        elif key == "T":
            t = re.fullmatch(r'"[^"]*"   (\S+)   (\S+)   1   1', rest)
            check(t is not None, "tape line " + rest)
        elif key == "Entry":
            check(re.fullmatch(r"\d{4}", rest) is not None, "entry " + rest)
            events.append({"number": int(rest)})
        elif key == "Cut":
            c = re.fullmatch(r"I (\d{4})  (\d+)  (\d+)", rest)
            check(c is not None, "cut " + rest)
            if c:
                events[-1].update(source=int(c.group(1)), channel=int(c.group(2)), track=int(c.group(3)))
        elif key in ("Infade", "Outfade"):
            f = re.fullmatch(r"(\S+)   " + FADE, rest)
            check(f is not None, "fade " + rest)
            if f:
                events[-1][key] = samples(f.group(1))
        elif key == "Xfade":
            x = re.fullmatch(r"(\d{4})    (\S+)   (\S+) _ _ _", rest)
            check(x is not None, "crossfade " + rest)
            if x:
                events[-1]["Xfade"] = (int(x.group(1)), samples(x.group(2)), samples(x.group(3)))
        elif key == "Gain":
            g = re.fullmatch(r"_   ([+-]\d+\.\d{3})", rest)
            check(g is not None, "gain " + rest)
            if g:
                events[-1]["gain"] = float(g.group(1))
        elif key == "Rem":
            events[-1]["name"] = re.fullmatch(r'NAME "(.*)"', rest).group(1)
        else:
            check(False, "unknown keyword " + key)
    # Timecode lines: the source's start and length, the cut's three times.
    times = [l for l in lines if re.fullmatch(r"(_|\S+)   \S+   \S+ _ _|\S+    \S+    \S+ _", l)]
    s = e = 0
    for l in times:
        parts = l.split()
        if l.endswith(" _ _"):
            sources[s].update(start=samples(parts[1]), length=samples(parts[2]))
            s += 1
        else:
            events[e].update(offset=samples(parts[0]), begin=samples(parts[1]), end=samples(parts[2]))
            e += 1
    check(s == len(sources) and e == len(events), "a timecode line for every source and event")
    return header, sources, events
