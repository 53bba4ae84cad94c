#!/usr/bin/env python3
"""Checks `orvix-tool macro`: saved macro files are UTF-16 little-endian with a
byte-order mark and CR LF as `file` and `iconv` see them, and files made by iconv and
plain single-byte files load to the same actions."""
import os
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []


def run(*args):
    p = subprocess.run([tool, "macro"] + list(args), capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


def check(cond, what):
    if not cond:
        failures.append(what)


folder = tempfile.mkdtemp(prefix="orvix-macro-tool-")
try:
    saved = os.path.join(folder, "Saved.mcr")
    mask = "x" * 196
    code, out, err = run("save", saved, "Stop", "Wait 5", "ZoomIn 50", "SelectTracksFromTrackSet " + mask,
                         "Macro \"My Macro\"")
    check(code == 0, "save exit %d: %s" % (code, err))
    data = open(saved, "rb").read()
    check(data[:2] == b"\xff\xfe", "no byte-order mark: %r" % data[:4])
    expected = "Stop\r\nWait\t5\r\nZoomIn\t50\r\nSelectTracksFromTrackSet\t%s\r\nMacro\t\"My Macro\"\r\n" % mask
    if shutil.which("iconv"):
        text = subprocess.run(["iconv", "-f", "UTF-16", "-t", "UTF-8", saved], capture_output=True).stdout
        check(text.decode() == expected, "iconv reads %r" % text)
    if shutil.which("file"):
        kind = subprocess.run(["file", "-b", saved], capture_output=True, text=True).stdout
        check("UTF-16, little-endian" in kind and "CRLF" in kind, "file says %r" % kind)

    # What was saved loads again, whole.
    code, out, err = run("load", saved)
    check(code == 0, "load exit %d: %s" % (code, err))
    check(out == "name: Saved\n" + expected.replace("\r\n", "\n"), "loaded %r" % out)

    # The same lines as iconv's UTF-16 and as plain bytes.
    lines = "Stop\r\nwait 5 -- comment\r\nMuteTrack 3\r\nPlay\r\n"
    plain = os.path.join(folder, "plain.mcr")
    open(plain, "wb").write(lines.encode("ascii"))
    wide = os.path.join(folder, "wide.mcr")
    if shutil.which("iconv"):
        wide_bytes = subprocess.run(["iconv", "-f", "UTF-8", "-t", "UTF-16"], input=lines.encode(),
                                    capture_output=True).stdout
    else:
        wide_bytes = b"\xff\xfe" + lines.encode("utf-16-le")
    open(wide, "wb").write(wide_bytes)
    _, a, _ = run("load", plain)
    _, b, _ = run("load", wide)
    check(a.splitlines()[1:] == ["Stop", "Wait\t5", "MuteTrack\t3\t0\t0", "Play\t10000"], "plain loads %r" % a)
    check(a.splitlines()[1:] == b.splitlines()[1:], "wide %r differs from plain %r" % (b, a))

    # One bad line rejects the file.
    bad = os.path.join(folder, "bad.mcr")
    open(bad, "wb").write(b"Stop\r\nWait 1 2\r\n")
    code, out, err = run("load", bad)
    check(code == 1 and "rejected" in err, "bad file: %d %r %r" % (code, out, err))
finally:
    shutil.rmtree(folder, ignore_errors=True)

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
