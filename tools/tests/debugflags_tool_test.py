#!/usr/bin/env python3
"""Decodes the 316-byte debug-flag records written by `orvix-tool debugflags records`
with an independent reader of the record layout."""
import os
import struct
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


RECORD = struct.Struct("<32s256siBB2xiB3xiii")
assert RECORD.size == 316

with tempfile.TemporaryDirectory() as d:
    path = os.path.join(d, "flags.bin")
    subprocess.run([tool, "debugflags", "records", path], check=True)
    data = open(path, "rb").read()
    check(len(data) % 316 == 0, "whole records")
    flags = []
    for off in range(0, len(data), 316):
        name, desc, level, dbg, hidden, dlevel, ddbg, index, category, persistence = RECORD.unpack_from(data, off)
        flags.append(dict(name=name.split(b"\0")[0].decode(), desc=desc.split(b"\0")[0].decode(), level=level,
                          dbg=dbg, hidden=hidden, dlevel=dlevel, ddbg=ddbg, index=index, category=category,
                          persistence=persistence))
    check(len(flags) == 127, "127 flags, not %d" % len(flags))
    check([f["index"] for f in flags] == list(range(1, len(flags) + 1)), "indices 1..n in order")
    check(flags[0]["name"] == "Debug dump of SDebugs", "the dump flag first")
    by = {(f["name"], f["desc"]): f for f in flags}
    f = by.get(("Video Alpha blend timing", "Timing information "))
    check(f is not None and (f["level"], f["dbg"], f["dlevel"], f["ddbg"]) == (1, 1, 1, 1), "alpha blend flag")
    f = by.get(("omf3", "Master mobs"))
    check(f is not None and (f["category"], f["persistence"]) == (4, 1), "omf3 category and persistence")
    f = by.get(("Plugin", "export"))
    check(f is not None and f["hidden"] == 1, "hidden flag")
    f = by.get(("MVF", "OpenDirect"))
    check(f is not None and (f["dbg"], f["persistence"]) == (1, 2), "MVF OpenDirect")
    cats = [f["category"] for f in flags]
    check([cats.count(c) for c in range(6)] == [50, 62, 1, 2, 8, 4], "flags per category: %s" % [cats.count(c) for c in range(6)])
    check(flags[-1]["name"] == "testPostponeDropin", "the function-local flag last")

for f in failures:
    print("FAILED:", f)
print("%d passed, %d failed" % (checks - len(failures), len(failures)))
sys.exit(1 if failures else 0)
