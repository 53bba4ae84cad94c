#!/usr/bin/env python3
"""Checks the AES31 decision-list writer through `orvix-tool formats adl write`: lists
written from calls files at several rates are read by an independent parser written
after the AES31-3 text (aes31_list.py: sections, keyword lines, file URLs, timecodes
evaluated to samples) and must give back the calls' sources and events to the sample; every
line ends in CR LF; a rate outside the table is refused and leaves no file."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

import aes31_list

tool = sys.argv[1]
failures = []
folder = tempfile.mkdtemp(prefix="orvix-formats-adl-write-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))


def check(cond, what):
    if not cond:
        failures.append(what)


def run(args):
    p = subprocess.run([tool, "formats"] + args, capture_output=True, text=True, env=env)
    return p.returncode, p.stdout, p.stderr


def parse(text):
    return aes31_list.parse(text, check)


try:
    cases = [
        # rate, code, frame separator, sample separator
        (48000, 1, ".", "/"), (44100, 0, "=", "|"), (96000, 4, "|", "*"), (48000, 5, "-", "/"),
        (88200, 2, ":", "@"),
    ]
    for rate, code, fsep, ssep in cases:
        out = os.path.join(folder, "list-%d-%d.adl" % (rate, code))
        calls = os.path.join(folder, "calls")
        events = [  # source channel start offset length fades gain name
            (1, 0, rate * 10 + 7, 123, rate * 2 + 5, 0, 0, 1.0, "Plain"),
            (2, 1, rate * 3600 + 11, rate, rate * 3 + 1, rate // 10, rate // 5, 0.5, 'Say "x"'),
        ]
        with open(calls, "w") as f:
            f.write("open\nversion \"Orvix ZET\" 0 0\n")
            f.write("project \"Reel \"\"1\"\"\" \"notes\" \"Tarvex User\" %d %d 0\n" % (rate, code))
            f.write("source-index\nsource \"D:\\Media\\Take 1.wav\" 0 %d\nsource \\\\srv\\share\\a.wav 5 %d\n"
                    "end-source-index\nevent-list\n" % (rate * 60, rate * 30))
            for t, (src, ch, start, off, length, fi, fo, gain, name) in enumerate(events):
                f.write("track %d\n" % (t + 1))
                f.write("entry %d %d %d %d %d fadein=%d fadeout=%d gain=%g \"name=%s\"\n"
                        % (src, ch, start, off, length, fi, fo, gain, name.replace('"', '""')))
            f.write("end-event-list\nclose\n")
        code_, stdout, stderr = run(["adl", "write", calls, out])
        check(code_ == 0, "write at %d/%d: %s" % (rate, code, stderr))
        if code_ != 0:
            continue
        text = open(out, "rb").read().decode("utf-8")
        header, sources, written = parse(text)
        check(header.get("PROJ_TITLE") == "\"Reel '1'\"", "title quotes become apostrophes: %s" % header.get("PROJ_TITLE"))
        check(header.get("SEQ_DEST_START") == "00%s00%s00.00%s0000" % (fsep, fsep, ssep),
              "time zero at %d/%d: %s" % (rate, code, header.get("SEQ_DEST_START")))
        check(re.fullmatch(r"[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}",
                           header.get("ADL_UID", "")) is not None, "a version-4 GUID")
        check([s["url"] for s in sources] == ['"URL:file://localhost/D:/Media/Take 1.wav"', '"URL:file://srv/share/a.wav"'],
              "source URLs %s" % sources)
        check(abs(sources[1]["start"] - 5) <= 1 and abs(sources[1]["length"] - rate * 30) <= 1, "source times")
        for (src, ch, start, off, length, fi, fo, gain, name), w in zip(events, written):
            what = "event %s at %d/%d" % (name, rate, code)
            check(w["source"] == src and w["channel"] == ch + 1, what + " source and channel")
            check(abs(w["begin"] - (start - fi)) <= 1, what + " begins at %d not %d" % (w["begin"], start - fi))
            check(abs(w["end"] - (start + length + fo)) <= 1, what + " ends at %d" % w["end"])
            check(abs(w["offset"] - (off - fi)) <= 1, what + " offset %d" % w["offset"])
            check(abs(w.get("Infade", 0) - fi) <= 1 and abs(w.get("Outfade", 0) - fo) <= 1, what + " fades")
            check(w["name"] == name.replace('"', " "), what + " name " + w["name"])
            check(("gain" in w) == (gain != 1.0), what + " gain line")
        check(len(written) == len(events), "every event written")

    # A rate outside the table is refused and leaves no list.
    calls = os.path.join(folder, "calls192")
    with open(calls, "w") as f:
        f.write("open\nversion x 0 0\nproject t n o 192000 1 0\nclose\n")
    out = os.path.join(folder, "refused.adl")
    code_, _, stderr = run(["adl", "write", calls, out])
    check(code_ == 1 and "line 3" in stderr, "192 kHz refused at its line: %s" % stderr)
    check(not os.path.exists(out), "no list at 192 kHz")

    code_, _, _ = run(["adl", "write", os.path.join(folder, "missing"), out])
    check(code_ == 1, "a missing calls file fails")
    code_, _, _ = run(["adl", "write"])
    check(code_ == 2, "usage error")
finally:
    shutil.rmtree(folder, ignore_errors=True)

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
