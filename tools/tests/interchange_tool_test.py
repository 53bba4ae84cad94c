#!/usr/bin/env python3
"""Checks `orvix-tool interchange export`: a project made by `orvix-tool edit` leaves as
each edit-list kind its extension names, the QN4 list reads back through the program's
own reader with its tracks, and an unknown extension is a usage error. (The audio and
events of the exports are checked in jobs_tests against sox.)"""
import os
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


folder = tempfile.mkdtemp(prefix="orvix-interchange-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))
base = os.path.join(folder, "base")
project = os.path.join(folder, "Reel.quillon")
p = subprocess.run([tool, "edit", "--project", project, "--base", base, "--new", "2", "0", "--save", project],
                   capture_output=True, text=True, env=env)
check(p.returncode == 0, "edit: %s" % p.stderr)


def export(name):
    return subprocess.run([tool, "interchange", "export", project, os.path.join(folder, name), "--base", base],
                          capture_output=True, text=True, env=env)


for name, audio in [("reel.tl", "Audio Files"), ("reel.adl", "Aes Audio"), ("reel.qn", "QN4_Audio")]:
    p = export(name)
    check(p.returncode == 0 and os.path.isfile(os.path.join(folder, name)), "%s: %s" % (name, p.stderr))
    check(os.path.isdir(os.path.join(folder, audio)), "%s: no folder %s" % (name, audio))
    check(not os.path.exists(os.path.join(folder, name + ".part")), "%s: the list was left beside its name" % name)
p = subprocess.run([tool, "formats", "import", os.path.join(folder, "reel.qn"), "--new", "2", "0", "--calls", "--base",
                    base], capture_output=True, text=True, env=env)
check(p.returncode == 0 and p.stdout.count("call AddTrack ") == 2, "qn read back: %s %s" % (p.stdout, p.stderr))
check(export("reel.wav").returncode == 2, "an unknown extension is a usage error")

shutil.rmtree(folder, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("interchange tool test passed")
