#!/usr/bin/env python3
"""Kills `orvix-tool settings defaults` at random moments, 200 times: each time the
settings store must hold the user's old settings or the complete new defaults, never a
mix of the two. The temporary files the killed saves leave behind are removed by the
next program that reads the store."""
import glob
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

tool = sys.argv[1]
failures = []

ROOT = "HKEY_CURRENT_USER\\Software\\Quillon\\Orvix ZET\\"
# The user's own settings in several sections, none of them a default.
OLD = "REGEDIT4\n" + "".join(
    "\n[%s%s]\n\"%s\"=dword:%08x\n\"kept by the user\"=\"%s\"\n" % (ROOT, section, name, value, section)
    for section, name, value in [
        ("Global Setup", "User Mode", 3),
        ("Editor", "nudgeSamples", 77),
        ("Video", "captureWidth", 1234),
        ("Export", "exportBits", 24),
        ("Skins", "skinIndex", 9),
        ("Audio Engine", "Buffer Size", 4800),
        ("Macros", "macroDelay", 5),
        ("Consolidation", "headHandleSeconds", 3),
        ("CD Config", "readSpeed", 8),
    ])


def run_to_end(env):
    return subprocess.run([tool, "settings", "defaults"], capture_output=True, text=True, env=env, timeout=60)


folder = tempfile.mkdtemp(prefix="orvix-settings-kill-")
try:
    store = os.path.join(folder, "user.reg")
    env = dict(os.environ, QUILLON_CONFIG_DIR=folder)

    # The new state, and how long a whole run takes.
    with open(store, "w") as f:
        f.write(OLD)
    started = time.monotonic()
    p = run_to_end(env)
    whole = time.monotonic() - started
    if p.returncode != 0:
        failures.append("settings defaults: %s" % p.stderr)
    with open(store) as f:
        new = f.read()
    if new == OLD:
        failures.append("settings defaults changed nothing")

    rng = random.Random(20260733)
    outcomes = {"old": 0, "new": 0}
    # A guard against a hang, not a speed check: a loaded machine (the sanitizer build beside other
    # builds) needs a few minutes for the 200 kills.
    deadline = time.monotonic() + 300
    for attempt in range(200):
        if time.monotonic() > deadline:
            failures.append("the kills took too long (%d done)" % attempt)
            break
        with open(store, "w") as f:
            f.write(OLD)
        child = subprocess.Popen([tool, "settings", "defaults"], env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, whole * 1.2))
        child.send_signal(signal.SIGKILL)
        child.wait(timeout=30)
        with open(store) as f:
            now = f.read()
        if now == OLD:
            outcomes["old"] += 1
        elif now == new:
            outcomes["new"] += 1
        else:
            failures.append("kill %d left a store that is neither the old nor the new one" % attempt)
            break
    if not failures and outcomes["old"] == 0:
        failures.append("no kill came before the save: %r" % outcomes)

    # The temporaries of killed saves go at the next start; none is left behind.
    subprocess.run([tool, "reg", "dump"], capture_output=True, env=env, timeout=60)
    left = glob.glob(os.path.join(folder, "user.reg.tmp*"))
    if left:
        failures.append("temporary files left: %s" % left)
finally:
    shutil.rmtree(folder, ignore_errors=True)

for f in failures:
    print("FAIL:", f)
print("settings kill tool test: %s (%r)" % ("ok" if not failures else "%d failures" % len(failures),
                                             outcomes if "outcomes" in dir() else None))
sys.exit(1 if failures else 0)
