#!/usr/bin/env python3
"""Checks `orvix-tool reg` with a reader of the store files written here, independently
of the program's own parser: values set are dumped and read back, deletes remove them,
and a writer killed in the middle of its saves leaves a file that still parses."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

tool = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def read_store(path):
    """A small reader of the regedit-style text: {key: {name: value}}; raises on any bad line."""
    keys, current = {}, None
    for number, line in enumerate(open(path, encoding="utf-8").read().split("\n"), 1):
        if line in ("", "REGEDIT4"):
            continue
        m = re.fullmatch(r"\[(HKEY_CURRENT_USER|HKEY_LOCAL_MACHINE)\\(.+)\]", line)
        if m:
            current = keys.setdefault(m.group(2).lower(), {})
            continue
        m = re.fullmatch(r'(@|"((?:[^"\\]|\\.)*)")=(.*)', line)
        if not m or current is None:
            raise ValueError("line %d: %r" % (number, line))
        name = "" if m.group(1) == "@" else unescape(m.group(2))
        data = m.group(3)
        if re.fullmatch(r"dword:[0-9a-f]{8}", data):
            value = int(data[6:], 16)
        elif re.fullmatch(r"hex:((?:[0-9a-f]{2})(?:,[0-9a-f]{2})*)?", data):
            value = bytes(int(b, 16) for b in data[4:].split(",") if b)
        elif re.fullmatch(r'"((?:[^"\\]|\\.)*)"', data):
            value = unescape(data[1:-1])
        else:
            raise ValueError("line %d: bad value %r" % (number, data))
        current[name.lower()] = value
    return keys


def unescape(s):
    table = {"\\": "\\", '"': '"', "n": "\n", "r": "\r", "t": "\t"}
    return re.sub(r"\\(x[0-9a-f]{2}|.)",
                  lambda m: chr(int(m.group(1)[1:], 16)) if m.group(1)[0] == "x" and len(m.group(1)) == 3
                  else table[m.group(1)], s)


def run(env, *args):
    p = subprocess.run([tool, "reg"] + list(args), capture_output=True, text=True, env=env)
    return p.returncode, p.stdout, p.stderr


folder = tempfile.mkdtemp(prefix="orvix-reg-tool-")
try:
    env = dict(os.environ, QUILLON_CONFIG_DIR=folder)
    gs = "HKEY_CURRENT_USER\\Software\\Quillon\\Orvix ZET\\Global Setup"
    check(run(env, "set", gs, "Auto Fade Duration", "dword", "1501")[0] == 0, "set dword")
    check(run(env, "set", gs, "User Mode", "dword", "-1")[0] == 0, "set negative dword")
    check(run(env, "set", gs, "layoutFile", "string", 'a "quoted" \\ path\u00e9 ')[0] == 0, "set string")
    check(run(env, "set", "HKLM\\Software\\Quillon\\GUID", "SoundIndex", "dword", "0x10")[0] == 0, "set machine")
    check(run(env, "set", "Software\\Quillon\\X", "Blob", "binary", "00,7f,ff")[0] == 0, "set binary")
    check(run(env, "set", gs, "x", "dword", "12abc")[0] == 2, "a bad integer is refused")

    user = read_store(os.path.join(folder, "user.reg"))
    machine = read_store(os.path.join(folder, "machine.reg"))
    g = user["software\\quillon\\orvix zet\\global setup"]
    check(g["auto fade duration"] == 1501, "dword in the file")
    check(g["user mode"] == 0xFFFFFFFF, "negative dword in the file")
    check(g["layoutfile"] == 'a "quoted" \\ path\u00e9 ', "string in the file: %r" % g.get("layoutfile"))
    check(user["software\\quillon\\x"]["blob"] == b"\x00\x7f\xff", "binary in the file")
    check(machine["software\\quillon\\guid"]["soundindex"] == 16, "machine hive")

    rc, out, _ = run(env, "get", gs.upper(), "auto fade DURATION")
    check(rc == 0 and out.strip() == "dword:000005dd", "get: %r" % out)
    rc, out, _ = run(env, "dump")
    check('"layoutFile"="a \\"quoted\\" \\\\ path\u00e9 "' in out, "dump shows the text escaped")
    check("[HKEY_LOCAL_MACHINE\\Software\\Quillon\\GUID]" in out, "dump shows the machine hive")

    check(run(env, "delete", gs, "User Mode")[0] == 0, "delete value")
    check(run(env, "get", gs, "User Mode")[0] == 1, "deleted value is gone")
    check(run(env, "delete", "Software\\Quillon\\X")[0] == 0, "delete key")
    check("software\\quillon\\x" not in read_store(os.path.join(folder, "user.reg")), "deleted key is gone")
    check(run(env, "delete", "Software\\Quillon\\X")[0] == 1, "deleting a missing key fails")

    # Crash safety: kill the writer in the middle of its saves.
    crash = os.path.join(folder, "crash")
    os.mkdir(crash)
    cenv = dict(os.environ, QUILLON_CONFIG_DIR=crash)
    store = os.path.join(crash, "user.reg")
    writer = subprocess.Popen([tool, "reg", "stress", "--count", "10000"], env=cenv)
    seen = 0
    deadline = time.monotonic() + 300
    while writer.poll() is None and seen < 300 and time.monotonic() < deadline:
        if os.path.exists(store):
            seen = read_store(store)["software\\quillon\\stress"].get("n", 0)
        time.sleep(0.01)
    writer.send_signal(signal.SIGKILL)
    writer.wait()
    values = read_store(store)["software\\quillon\\stress"]
    n = values["n"]
    check(n >= seen, "the file went back in time")
    others = [v for k, v in values.items() if k != "n"]
    check(all(v <= n for v in others) and max(others) >= n - 1, "saves are whole: n=%d" % n)
    rc, out, _ = run(cenv, "set", "Software\\Quillon\\Stress", "after", "dword", "1")
    check(rc == 0 and read_store(store)["software\\quillon\\stress"]["after"] == 1, "writes go on after the crash")
finally:
    shutil.rmtree(folder, ignore_errors=True)

for f in failures:
    print("FAIL:", f)
print("reg tool checks:", "ok" if not failures else "%d failed" % len(failures))
sys.exit(1 if failures else 0)
