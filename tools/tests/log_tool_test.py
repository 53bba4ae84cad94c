#!/usr/bin/env python3
"""Checks what `orvix-tool log` and `orvix-tool raise-nonfatal` leave on disk, reading
the files independently of the program's own code."""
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


with tempfile.TemporaryDirectory() as d:
    for run in range(12):
        subprocess.run([tool, "log", "--dir", d, "--lines", "1000"], check=True)
    names = sorted(os.listdir(d))
    expected = sorted(["Permanent.log", "Debugs.log"] + ["Debugs%d.log" % i for i in range(1, 11)])
    check(names == expected, "twelve runs leave Debugs.log and ten older copies: %s" % names)
    # The first stamped line of a run has no gap column; every later one has one.
    prefix = re.compile(rb"^\d\d:\d\d:\d\d\.\d{3}(\(\d{3}\)|     )?: orvix-tool log line (\d+)$")
    for name in ["Debugs.log", "Debugs1.log", "Debugs10.log"]:
        data = open(os.path.join(d, name), "rb").read()
        check(data.endswith(b"\r\n"), name + " ends with CR LF")
        lines = data.split(b"\r\n")[:-1]
        check(len(lines) == 1000, "%s has 1000 lines, not %d" % (name, len(lines)))
        check(b"\n" not in b"".join(lines), name + " has only CR LF line ends")
        for i, line in enumerate(lines, 1):
            m = prefix.match(line)
            if not m or int(m.group(2)) != i:
                check(False, "%s line %d malformed: %r" % (name, i, line))
                break
    permanent = open(os.path.join(d, "Permanent.log"), "rb").read()
    check(permanent.count(b"------------------------ Orvix ZET 1.86 ----------------------------\r\n") == 12,
          "one banner per run in Permanent.log")

with tempfile.TemporaryDirectory() as d:
    subprocess.run([tool, "raise-nonfatal", "--dir", d, "Disk full %d on %s"], check=True)
    permanent = open(os.path.join(d, "Permanent.log"), "rb").read()
    block = re.compile(
        rb"\r\n########  ERROR  ########\r\n\r\n"
        rb"Time:\d\d/\d\d/\d\d\t\d\d:\d\d:\d\d\r\n"
        rb"File:\ttools/LogCommands\.cpp\r\nLine:\t\d+\r\nVersion:\tOrvix ZET 1\.86\r\n\r\n"
        rb"Disk full %d on %s\r\n")
    check(block.search(permanent) is not None, "exception block in Permanent.log: %r" % permanent)
    debugs = open(os.path.join(d, "Debugs.log"), "rb").read()
    check(re.search(rb": Disk full %d on %s\r\n.*: Caught a Non-Fatal Exception\r\n$", debugs, re.S) is not None,
          "message and the sink's line in Debugs.log: %r" % debugs)

for f in failures:
    print("FAILED:", f)
print("%d passed, %d failed" % (checks - len(failures), len(failures)))
sys.exit(1 if failures else 0)
