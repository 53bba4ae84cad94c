#!/usr/bin/env python3
"""Checks `orvix-tool machines`: racks of virtual controllers chase and lock, drop in
on the right frame or stop for bad sync; machine files are written, refused when
taken, kept inside their folder, and older records built here with `struct` read
back with the defaults of their form."""
import os
import re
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


def run(*args, cwd=None):
    p = subprocess.run([tool, *args], capture_output=True, text=True, cwd=cwd, timeout=600)
    return p.returncode, p.stdout + p.stderr


def field_lines(out):
    return [l for l in out.splitlines() if l.startswith("field ")]


# --- Chase and lock. ---
rc, out = run("machines", "rack", "--machine", "vc:master:play", "--machine", "vc:chase:offset=37f:mode=0",
              "--fields", "3000")
check(rc == 0, f"rack mode 0 exit {rc}: {out[-500:]}")
m = re.search(r"^locked at field (\d+)$", out, re.M)
check(m is not None and int(m.group(1)) < 1000, f"mode 0 locks under 1000 fields: {m and m.group(0)}")
check(re.search(r"^final m1 frame error 0 ", out, re.M) is not None, "mode 0 ends with frame error 0")
check(len(field_lines(out)) == 1500, "one line per processed field")

rc, out = run("machines", "rack", "--machine", "vc:master:play", "--machine", "vc:chase:offset=37f:mode=1",
              "--fields", "3000")
speeds = {int(s) for s in re.findall(r"\| m1 \S+ err -?\d+ speed (-?\d+)", out)}
moving = speeds - {0, 10000}
check(rc == 0 and moving and all(abs(s - 11971) <= 2 or abs(s - 8354) <= 2 for s in moving),
      f"mode 1 speeds only 64 +/- 2.5 on the log law: {sorted(speeds)}")
check("locked at field" in out, "mode 1 locks")

rc, out = run("machines", "rack", "--machine", "vc:master:play", "--machine", "vc:chase:offset=37f:mode=2",
              "--fields", "400")
check(rc == 0 and re.search(r"^final m1 frame error \S+ commands 0$", out, re.M) is not None,
      f"mode 2: the chasing machine gets no command: {out[-200:]}")

rc, out = run("machines", "rack", "--machine", "vc:master:play", "--machine", "vc:chase:servo=off:kick=5",
              "--machine", "vc:chase:gain=2.5:offset=3f", "--fields", "600", "--rate", "30000/1001df")
check(rc == 0 and "locked at field" in out, f"three machines at 29.97 drop frame lock: {out[-300:]}")

# --- Drop-in record. ---
dropin = ["--dropin", "10:00:00:00-10:00:05:00", "--record-delay", "4", "--fields", "2400"]
rc, out = run("machines", "rack", "--machine", "vc:master", "--machine", "vc:chase", *dropin)
m = re.search(r"Recording at (\d\d:\d\d:\d\d:\d\d)", out)
check(rc == 0 and m is not None and "09:59:59:21" <= m.group(1) <= "10:00:00:01",
      f"drop-in records inside the window: {m and m.group(0)}")
check("Issuing stop after record" in out, "the pass ends with a stop")
check(out.find("Recording at") < out.find("Issuing stop after record"), "stop after the record")

rc, out = run("machines", "rack", "--machine", "vc:master", "--machine", "vc:chase:deaf", *dropin)
check(rc == 0 and "Issuing stop due to bad sync" in out and "Recording at" not in out,
      f"a deaf chaser stops the pass for bad sync: {out[-300:]}")

for bad in (["--machine", "vc:chase:offset=xf", "--fields", "2"], ["--machine", "vc:master", "--fields", "0"],
            ["--machine", "tape:master", "--fields", "2"], ["--machine", "vc:master", "--fields", "2", "--rate", "29"]):
    rc, _ = run("machines", "rack", *bad)
    check(rc == 2, f"usage error for {bad}")

# --- Machine files. ---
with tempfile.TemporaryDirectory() as d:
    rc, out = run("machines", "mch", "write", "VTR 1", "9PinSlave", "--set", "devicetype=8449", "--dir", d)
    path = os.path.join(d, "VTR 1_8449.mch")
    check(rc == 0 and os.path.isfile(path), f"write makes VTR 1_8449.mch: {out}")
    rc, out = run("archive", "dump", path)
    check(rc == 0 and "class table: 2 entries" in out and re.search(r"id 1 class 9PinSlave ", out) is not None,
          f"one root object of class 9PinSlave: {out[:600]}")
    rc, out = run("machines", "mch", "write", "VTR 1", "9PinSlave", "--set", "devicetype=8449", "--dir", d)
    check(rc != 0 and "has the same ID as another" in out, f"a second write is refused: {out}")
    rc, out = run("machines", "mch", "list", "--dir", d)
    check(rc == 0 and "8449 VTR 1" in out, f"list: {out}")
    rc, out = run("machines", "mch", "read", path)
    check(rc == 0 and "class 9PinSlave" in out and "type Sony 9-Pin Slave" in out, f"read: {out}")

    # A name that would leave the folder stays inside it.
    inner = os.path.join(d, "inner")
    os.mkdir(inner)
    rc, out = run("machines", "mch", "write", "../evil", "VirtualController", "--set", "devicetype=5", "--dir", inner)
    check(rc == 0 and not any(n.startswith("evil") or n.endswith("evil_5.mch") for n in os.listdir(d)),
          f"no file outside the folder: {os.listdir(d)}")
    check(any(n.endswith("_5.mch") for n in os.listdir(inner)), f"the file lands inside: {os.listdir(inner)}")

    # Older records, built from the format: the record before the current tag, and one
    # without a tag.
    def body(name, tag, tail):
        b = struct.pack("<q", 8450) + name.encode("utf-16-le").ljust(128, b"\0")
        b += struct.pack("<ffi", 16.0, 5.0, 5) + struct.pack("<ifiiiiiiii", 0, 2.5, 0, 1, 0, 0, 0, 0, 1, 1)
        b += struct.pack("<qqi", 0, 0, 4) + "pics\\".encode("utf-16-le").ljust(520, b"\0")
        b += struct.pack("<iiifii", 1, 0, 0, 3.0, 0, 0)
        b += tag.encode("utf-16-le").ljust(32, b"\0") + tail
        return b

    def archive(objects):
        f = b"Orvix ZET v1.86".ljust(20, b"\0") + struct.pack("<iii", 86, 80, 0) + struct.pack("<i", len(objects))
        for i, (name, _) in enumerate(objects):
            f += b"{" + struct.pack("<i", i) + name.encode().ljust(15, b"\0") + b"}"
        for _, b in objects:
            f += b"{" + b + b"}"
        return f + b"\0" * ((-len(f)) % 1024)

    root = ("VList", struct.pack("<ii", 1, 1))
    older = os.path.join(d, "older.mch")
    with open(older, "wb") as f:
        f.write(archive([root, ("9PinSlave", body("Older", "xyqom1938456nYu", struct.pack("<iii", 0, 1, 2)))]))
    rc, out = run("machines", "mch", "read", older)
    check(rc == 0 and "midikind 0" in out and "tolerance15s 2" in out and "automaster 0" in out,
          f"older tag: {out}")
    untagged = os.path.join(d, "untagged.mch")
    with open(untagged, "wb") as f:
        f.write(archive([root, ("9PinSlave", body("Tarvex 2", "", b""))]))
    rc, out = run("machines", "mch", "read", untagged)
    check(rc == 0 and "automaster 1" in out and "name Tarvex 2" in out, f"untagged Tarvex record: {out}")
    with open(untagged, "wb") as f:
        f.write(archive([root, ("9PinSlave", body("Plain", "", b""))]))
    rc, out = run("machines", "mch", "read", untagged)
    check(rc == 0 and "automaster 0" in out, f"untagged other record: {out}")
    truncated = os.path.join(d, "cut.mch")
    with open(truncated, "wb") as f:
        f.write(archive([root, ("9PinSlave", body("Cut", "", b""))])[:300])
    rc, out = run("machines", "mch", "read", truncated)
    check(rc == 1 and "cannot read" in out, f"a truncated file is refused: {out}")

print(f"{checks} checks, {len(failures)} failures")
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
