#!/usr/bin/env python3
"""Runs the media identity self-tests from orvixzet's command line and reads their
result lines from the debug log in the base folder's debug folder.

"-guid" always runs. The full "-cookie" sweep (every 32-bit cookie, twice) takes
tens of seconds and runs only when ORVIX_LONG_TESTS=1; otherwise that part is
skipped (exit code 77 when it is the only part asked for with --cookie)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from program_copy import set_base_folder

program = sys.argv[1]
cookie_only = "--cookie" in sys.argv[2:]
long_tests = os.environ.get("ORVIX_LONG_TESTS") == "1"
if cookie_only and not long_tests:
    print("the full -cookie sweep is opt-in: set ORVIX_LONG_TESTS=1")
    sys.exit(77)

switch, description = ("-cookie", "cookie to FileGuid") if cookie_only else ("-guid", "mediaguid to string")
with tempfile.TemporaryDirectory() as d:
    # The program loads the media-guid counter at start-up: give it a store of its own,
    # whose base folder (with the logs in its "Debug") is `d`.
    config = os.path.join(d, "config")
    set_base_folder(config, d)
    env = dict(os.environ, QUILLON_CONFIG_DIR=config)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):  # no window
        env.pop(name, None)
    p = subprocess.run([program, switch], capture_output=True, env=env)
    with open(os.path.join(d, "Debug", "Debugs.log"), "rb") as f:
        log = f.read().decode("utf-8", "replace")

failures = []
if p.returncode != 0:
    failures.append("orvixzet exited with %d" % p.returncode)
if not re.search(r'Test: "%s" return value: 1\.' % re.escape(description), log):
    failures.append("no passing result line for %r" % description)
for other in ["mediaguid to string", "cookie to FileGuid"]:
    if other != description and re.search(r'"%s" return value' % re.escape(other), log):
        failures.append("%s must not run %r" % (switch, other))
if switch == "-guid":
    # Progress lines: every 900,001 good values of the rising series.
    if len(re.findall(r"@ [0-9a-f]+ = [0-9BCDFGHJKLMNPQRSTVWXYZ_]+ ok", log)) != 2:
        failures.append("expected two progress lines")
    if "Loaded Media guid is 0 - it is 0" not in log:
        failures.append("the counter was not loaded at start-up")
    for bad in ["A problem happened", "translation didnt work", "Trouble"]:
        if bad in log:
            failures.append("failure line %r" % bad)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("%s passed from the command line" % switch)
