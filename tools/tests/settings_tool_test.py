#!/usr/bin/env python3
"""Checks `orvix-tool settings` through the store file, read here independently of the
program: the defaults of every section are stored, and values set with `reg set` come
back through the sections with their conversions and corrections."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def read_store(path):
    keys, current = {}, None
    for line in open(path, encoding="utf-8").read().split("\n"):
        if line in ("", "REGEDIT4"):
            continue
        m = re.fullmatch(r"\[HKEY_CURRENT_USER\\Software\\Quillon\\Orvix ZET\\(.+)\]", line)
        if m:
            current = keys.setdefault(m.group(1), {})
            continue
        m = re.fullmatch(r'"((?:[^"\\]|\\.)*)"=(dword:([0-9a-f]{8})|"((?:[^"\\]|\\.)*)")', line)
        if not m or current is None:
            raise ValueError("bad line %r" % line)
        current[m.group(1)] = int(m.group(3), 16) if m.group(3) else m.group(4)
    return keys


def run(env, *args):
    return subprocess.run([tool] + list(args), capture_output=True, text=True, env=env)


folder = tempfile.mkdtemp(prefix="orvix-settings-tool-")
try:
    env = dict(os.environ, QUILLON_CONFIG_DIR=folder)
    p = run(env, "settings", "defaults")
    check(p.returncode == 0, "settings defaults: %s" % p.stderr)
    store = read_store(os.path.join(folder, "user.reg"))
    sections = run(env, "settings", "list").stdout.split("\n")
    for name in filter(None, sections):
        check(name in store, "section %s stored" % name)
    gs = store.get("Global Setup", {})
    check(gs.get("Using Scrollers") == 1 and gs.get("scrollerAccuracy") == 256 and gs.get("viewCaptionBar") == 0,
          "written-only values")
    check(gs.get("Auto Fade Duration") == 1500 and gs.get("layoutFile") == "layout.gix", "global defaults")
    check("Debug" not in gs, "read-only values are not written")
    check(store.get("Audio Engine", {}).get("originalLineInVoulume") == 0xFFFFFFFF, "audio engine default")
    check(store.get("Security", {}).get("watermarkTransparency") == 50, "security default")
    check(store.get("Consolidation", {}).get("headHandleSeconds") == "1", "consolidation default")
    dump = run(env, "reg", "dump").stdout
    check('"scrollerAccuracy"=dword:00000100' in dump, "reg dump shows the defaults")

    def reg_set(section, name, kind, value):
        r = run(env, "reg", "set", "Software\\Quillon\\Orvix ZET\\" + section, name, kind, str(value))
        check(r.returncode == 0, "reg set %s %s" % (section, name))

    reg_set("Global Setup", "Auto Fade Duration", "dword", 1501)
    reg_set("Global Setup", "defFrameRateDenominator", "dword", 0)
    reg_set("Video", "captureDeviceFrameRate", "dword", 2997)
    reg_set("Editor", "editType", "dword", 3)
    reg_set("Security", "watermarkMoveStyle", "dword", 9)
    reg_set("SRC", "advancedBeta", "dword", 1001)
    for section in ("Global Setup", "Video", "Editor", "Security", "SRC"):
        check(run(env, "settings", "resave", section).returncode == 0, "resave " + section)
    store = read_store(os.path.join(folder, "user.reg"))
    check(store["Global Setup"]["Auto Fade Duration"] == 1600, "1501 us saves as 1600")
    check(store["Global Setup"]["defFrameRateNominator"] == 25 and store["Global Setup"]["defFrameRateDenominator"] == 1,
          "a zero frame-rate denominator becomes 25/1")
    v = store["Video"]
    check(v["captureDeviceFrameRate"] == 0 and v["captureDeviceFrameRateNominator"] == 30000
          and v["captureDeviceFrameRateDenominator"] == 1001, "older capture rate converted")
    check(store["Editor"]["editType"] == 1, "edit type 3 saves as 1")
    check(store["Security"]["watermarkMoveStyle"] == 3, "move style clamped")
    check(store["SRC"]["advancedBeta"] == 1001, "thousandths unchanged by a load and save")
    check(run(env, "settings", "resave", "No Such").returncode == 2, "unknown section refused")
finally:
    shutil.rmtree(folder, ignore_errors=True)

for f in failures:
    print("FAIL:", f)
print("settings tool checks:", "ok" if not failures else "%d failed" % len(failures))
sys.exit(1 if failures else 0)
