#!/usr/bin/env python3
"""Runs the time model's self-tests from orvixzet's command line and reads their
result lines from the debug log in the base folder's debug folder."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from program_copy import set_base_folder

program = sys.argv[1]
with tempfile.TemporaryDirectory() as d:
    # Settings of its own, whose base folder (with the logs in its "Debug") is `d`.
    config = os.path.join(d, "config")
    set_base_folder(config, d)
    # Without a display: start-up and the self-tests run, and no window is shown.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env["QUILLON_CONFIG_DIR"] = config
    p = subprocess.run([program, "-time", "-sample64", "-tempomap"], capture_output=True, env=env, timeout=240)
    with open(os.path.join(d, "Debug", "Debugs.log"), "rb") as f:
        log = f.read().decode("utf-8", "replace")

failures = []
if p.returncode != 0:
    failures.append("orvixzet exited with %d" % p.returncode)
if b"no display (DISPLAY is not set), so no window is shown" not in p.stdout:
    failures.append("orvixzet did not say that no window is shown: %r" % p.stdout[-300:])
for description in ["Tests TimeDomain", "SAMPLE64<->FRAME arithmetic", "TempoMap"]:
    if not re.search(r'Test: "%s" return value: 1\.' % re.escape(description), log):
        failures.append("no passing result line for %r" % description)
if re.search(r'"SAMPLE64<->FRAME arithmetic at all rates" return value', log):
    failures.append("-sample64 must not run the multi-rate test")
for line in ["frame rates", "sample rates", "TestSample64 @ 48000.000000 hz  25.000000 fps ND",
             "time sig 4/4 tempo 1/4 = 60.000"]:
    if line not in log:
        failures.append("missing log line %r" % line)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("time self-tests passed from the command line")
