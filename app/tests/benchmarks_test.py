#!/usr/bin/env python3
"""The command-line timings: "-resize" prints the copy and the two up-scaler lines with
their rates and ends with exit 0; "-dv100b" decodes a DVCPRO HD file made by ffmpeg's
dvvideo encoder (the "dv100TestFile" setting of "Benchmarks"), prints a decode line for
every 25 decodes and the summary, and ends with exit 1."""
import os
import re
import subprocess
import sys
import tempfile

from program_copy import set_base_folder

program, tool = sys.argv[1], sys.argv[2]
failures = []

with tempfile.TemporaryDirectory() as d:
    run_dir = os.path.join(d, "run")
    os.makedirs(run_dir, mode=0o700)
    # Settings of its own, whose base folder (with the logs in its "Debug") is `d`.
    set_base_folder(os.path.join(d, "config"), d)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env.update(QUILLON_CONFIG_DIR=os.path.join(d, "config"), XDG_RUNTIME_DIR=run_dir)

    p = subprocess.run([program, "-resize", "-NOBUFFERDEBUG"], capture_output=True, text=True, env=env, timeout=600)
    if p.returncode != 0:
        failures.append("-resize exited with %d: %s" % (p.returncode, p.stderr[-400:]))
    rate = r"= (\d+) rate = (\d+\.\d{6})"
    for name in ["memcpy Time ", "CheapResizeUYVY422_3To8, ", "CheapResizeUYVY422_3To8_SSE,Time "]:
        m = re.search("^" + re.escape(name) + rate + "$", p.stdout, re.M)
        if not m:
            failures.append("no line %r in %r" % (name, p.stdout[-600:]))
        elif int(m.group(1)) > 0 and abs(float(m.group(2)) - 3955.078125 / int(m.group(1)) * 1000) > 0.01:
            failures.append("the rate of %r is not 3955.078125 MiB over its time: %s" % (name, m.group(0)))
    with open(os.path.join(d, "Debug", "Debugs.log"), "rb") as f:
        log = f.read().decode("utf-8", "replace")
    if not re.search(r'Test: "Resize" return value: 1\.', log):
        failures.append("the log has no passing result of Resize")

    # Four frames of DVCPRO HD 1080i at 29.97, wrapped in MXF by ffmpeg.
    mxf = os.path.join(d, "dv100.mxf")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc=s=1280x1080:r=30000/1001", "-frames:v", "4", "-c:v", "dvvideo", "-pix_fmt", "yuv422p",
                    mxf], check=True)
    t = subprocess.run([tool, "reg", "set", "Software\\Quillon\\Orvix ZET\\Benchmarks", "dv100TestFile", "string", mxf],
                       capture_output=True, text=True, env=env, timeout=60)
    if t.returncode != 0:
        failures.append("orvix-tool reg set: %s" % t.stderr)
    p = subprocess.run([program, "-dv100b", "-NOBUFFERDEBUG"], capture_output=True, text=True, env=env, timeout=600)
    if p.returncode != 1:
        failures.append("-dv100b exited with %d, not 1: %s" % (p.returncode, p.stderr[-400:]))
    decodes = re.findall(r"^Dv100 decode took \d+ ms: Avg\d+ avg\d+: Max \d+ Min \d+$", p.stdout, re.M)
    if len(decodes) != 4:
        failures.append("%d decode lines for 4 frames of 25 decodes: %r" % (len(decodes), p.stdout[-800:]))
    if not re.search(r"^Cummary Avg\d+ avg\d+: Max \d+ Min \d+$", p.stdout, re.M):
        failures.append("no summary line: %r" % p.stdout[-400:])
    if "no window is shown" in p.stdout:
        failures.append("-dv100b went on with the start-up")

    # A test file that is not there: a summary without decodes.
    subprocess.run([tool, "reg", "set", "Software\\Quillon\\Orvix ZET\\Benchmarks", "dv100TestFile", "string",
                    os.path.join(d, "missing.mxf")], capture_output=True, env=env, timeout=60)
    p = subprocess.run([program, "-dv100b", "-NOBUFFERDEBUG"], capture_output=True, text=True, env=env, timeout=600)
    if p.returncode != 1 or "Cummary Avg0 avg0: Max 0 Min 0" not in p.stdout or "Dv100 decode took" in p.stdout:
        failures.append("a missing file: exit %d %r" % (p.returncode, p.stdout[-400:]))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("the command-line timings ran")
