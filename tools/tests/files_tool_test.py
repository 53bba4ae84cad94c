#!/usr/bin/env python3
"""Checks orvix-tool search, path, sysinfo and comparefiles against the system's own
tools: find, the /proc files, nproc and cmp."""
import os
import random
import shutil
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


def run(*args):
    p = subprocess.run([tool] + [str(a) for a in args], capture_output=True, text=True, timeout=120)
    return p.returncode, p.stdout


def touch(path, data=b"x"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


root = tempfile.mkdtemp(prefix="orvix-files-tool-")
try:
    # search: the same sorted set as find -iname, on a tree with a symbolic-link loop;
    # folders whose name starts with a dot are neither listed nor entered (find prunes them).
    tree = os.path.join(root, "tree")
    for rel in ["a.wav", "B.WAV", "c.txt", "Sub Folder/d.Wav", "Sub Folder/deeper/e.wav",
                "Sub Folder/deeper/f.aif", ".hidden/g.wav", "x.wav.dir/h.txt", "caps/TAKE1.WAV",
                ".dot.wav", "caps/.Trash-1000/i.wav"]:
        touch(os.path.join(tree, rel))
    os.symlink(tree, os.path.join(tree, "Sub Folder", "deeper", "loop"))
    os.symlink(os.path.join(tree, "missing"), os.path.join(tree, "dangling.wav"))
    os.symlink(os.path.join(tree, "a.wav"), os.path.join(tree, "link.WAV"))
    for pattern in ["*.wav", "*", "?.wav", "*deep*", "take?.*", "*.aif", "nomatch*"]:
        p = subprocess.run(["find", tree, "-mindepth", "1", "(", "-type", "d", "-name", ".*", "-prune", ")",
                            "-o", "-iname", pattern, "-print"], capture_output=True, text=True)
        expected = sorted(p.stdout.split("\n")[:-1]) if p.stdout else []
        rc, out = run("search", tree, pattern)
        got = out.split("\n")[:-1] if out else []
        check(rc == 0 and got == expected, "search %s: %r != find %r" % (pattern, got, expected))

    # path: the root drive and a mapped letter with names in another case.
    rc, out = run("path", "Z:\\tmp\\x")
    check(rc == 0 and out == "/tmp/x\n", "path Z:\\tmp\\x gave %r" % out)
    touch(os.path.join(root, "Media", "Reel One", "Take.WAV"))
    rc, out = run("path", "--map", "M=" + root, "M:\\media\\REEL ONE\\take.wav")
    check(rc == 0 and out == os.path.join(root, "Media", "Reel One", "Take.WAV") + "\n", "mapped path gave %r" % out)
    rc, out = run("path", "Q:\\nothing")
    check(rc == 1, "an unmapped letter must fail, status %d" % rc)

    # sysinfo: the processor and memory as /proc and nproc see them.
    rc, out = run("sysinfo")
    info = dict(line.split(": ", 1) for line in out.splitlines() if ": " in line)
    cpuinfo = {}
    with open("/proc/cpuinfo") as f:
        for line in f:
            if ":" in line:
                k, v = line.split(":", 1)
                cpuinfo.setdefault(k.strip(), v.strip())
    flags = set(cpuinfo.get("flags", "").split())
    nproc = int(subprocess.run(["nproc"], capture_output=True, text=True).stdout)
    check(rc == 0, "sysinfo status %d" % rc)
    vendor = cpuinfo.get("vendor_id", "")
    if vendor in ("GenuineIntel", "AuthenticAMD"):
        check(info.get("vendor") == vendor, "vendor %r vs %r" % (info.get("vendor"), vendor))
        for name, flag in [("mmx", "mmx"), ("sse", "sse"), ("sse2", "sse2"), ("sse3", "pni")]:
            check(info.get(name) == ("1" if flag in flags else "0"), "%s flag %r" % (name, info.get(name)))
    check(int(info.get("processors", "0")) == min(nproc, 32), "processors %r vs nproc %d" % (info.get("processors"), nproc))
    check(info.get("name") == cpuinfo.get("model name", ""), "name %r" % info.get("name"))
    with open("/proc/meminfo") as f:
        memtotal = int(f.readline().split()[1])
    check(int(info.get("memory total kB", "0")) == memtotal, "memory %r vs MemTotal %d" % (info.get("memory total kB"), memtotal))

    # comparefiles: the same answer as cmp -s on generated pairs, different lengths among them.
    rnd = random.Random(7)
    for i in range(20):
        size = rnd.choice([0, 1, 1000, 131072, 131073, 250000])
        a = bytes(rnd.getrandbits(8) for _ in range(size))
        b = bytearray(a)
        kind = i % 4
        if kind == 1 and size:
            b[rnd.randrange(size)] ^= 0x40
        elif kind == 2:
            b += b"more"
        elif kind == 3:
            b = b[: size // 3]
        pa, pb = os.path.join(root, "a%d" % i), os.path.join(root, "b%d" % i)
        touch(pa, a)
        touch(pb, bytes(b))
        same = subprocess.run(["cmp", "-s", pa, pb]).returncode == 0
        rc, out = run("comparefiles", pa, pb)
        check((rc == 0) == same and out.strip() == ("identical" if same else "different"),
              "comparefiles pair %d (%d/%d bytes): %r, cmp says %s" % (i, len(a), len(b), out, same))
finally:
    shutil.rmtree(root, ignore_errors=True)

print("%d checks, %d failures" % (checks, len(failures)))
for f in failures[:20]:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
