#!/usr/bin/env python3
"""orvixzet -NoWindow and the console's processor plug-ins: at start-up the console's
processor set is made, and its EQ takes the processor plug-in libraries of the folder
"Effects/Gloam" under the base folder and its sub-folders. The project's sample
libraries are put there: an EQ of version 1000 with an editor of its own (id 3), one of
version 999, two that share id 7 (the first in path order is kept), a copy named
x.so.bak and one in a folder that other users can write. The EQ announces what it took
with NotifyEQPluginResource (279), which the program logs; the rest are refused with
their reasons in the log. A second start without libraries warns that the EQ is not
available.

Arguments: the program, orvix-tool, the folder of the sample EQ libraries."""
import os
import shutil
import subprocess
import sys
import tempfile

from program_copy import place_program

program, tool, samples = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


folder = tempfile.mkdtemp(prefix="orvixzet-processors-")
os.chmod(folder, 0o755)
run_dir = os.path.join(folder, "run")
os.makedirs(run_dir, mode=0o700)
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"), XDG_RUNTIME_DIR=run_dir)
for name in ("DISPLAY", "WAYLAND_DISPLAY"):
    env.pop(name, None)
bindir = os.path.join(folder, "bin")
os.makedirs(bindir)
copy = os.path.join(bindir, "orvixzet")
place_program(program, copy)
base = os.path.join(folder, "base")
gloam = os.path.join(base, "Effects", "Gloam")


def put(library, name, folder_mode=0o755):
    to = os.path.join(gloam, name)
    os.makedirs(os.path.dirname(to), exist_ok=True)
    path = gloam
    for part in os.path.dirname(name).split(os.sep) if os.path.dirname(name) else []:
        path = os.path.join(path, part)
        os.chmod(path, 0o755)
    shutil.copy(os.path.join(samples, library + ".so"), to)
    os.chmod(to, 0o755)
    os.chmod(os.path.dirname(to), folder_mode)
    return to


for p in (base, os.path.join(base, "Effects"), gloam):
    os.makedirs(p, exist_ok=True)
    os.chmod(p, 0o755)
eq = put("orvix_sample_eq", "vendor/Sample.so")
old = put("orvix_sample_eq_old", "old.so")
put("orvix_sample_eq_twin1", "twins/a.so")
put("orvix_sample_eq_twin2", "twins/b.so")
backup = put("orvix_sample_eq", "x.so.bak")
open_copy = put("orvix_sample_eq", "open/eq.so", folder_mode=0o777)


def tool_run(*args):
    p = subprocess.run([tool] + list(args), capture_output=True, text=True, env=env, timeout=300)
    check(p.returncode == 0, "orvix-tool %s: exit %d %s %s" % (" ".join(args), p.returncode, p.stdout, p.stderr))
    return p


tool_run("reg", "set", "HKLM\\Software\\Quillon\\Orvix ZET", "BaseDirectory", "string", "Z:" + base.replace("/", "\\"))
tool_run("reg", "set", "Software\\Quillon\\Orvix ZET\\Audio Engine", "Type", "dword", "1")
tool_run("reg", "set", "Software\\Quillon\\Orvix ZET\\Machine Control", "Card", "string", "none")
macro = os.path.join(folder, "stop.mcr")
with open(macro, "w", encoding="utf-8") as f:
    f.write("Stop\n")


def debug_log():
    for path in (os.path.join(base, "Debug", "Debugs.log"), os.path.join(bindir, "Debug", "Debugs.log")):
        if os.path.exists(path):
            with open(path, "rb") as f:
                return f.read().decode("utf-8", "replace")
    return ""


def start():
    for path in (os.path.join(base, "Debug", "Debugs.log"), os.path.join(bindir, "Debug", "Debugs.log")):
        if os.path.exists(path):
            os.remove(path)
    return subprocess.run([copy, "-NoWindow", "-NSD", "-NOBUFFERDEBUG", "--macro", macro], capture_output=True,
                          text=True, env=env, timeout=180)


p = start()
log = debug_log()
check(p.returncode == 0, "start-up: exit %d %s %s" % (p.returncode, p.stdout, p.stderr))
announced = [line[line.index("EQ plug-in resource "):] for line in log.splitlines() if "EQ plug-in resource " in line]
check(announced == ['EQ plug-in resource 3 "Sample EQ" (own editor 1)',
                    'EQ plug-in resource 7 "Twin First" (own editor 0)'],
      "announcements: %r" % announced)
check("Console processors started" in log and "2 EQ plug-ins" in log, "start-up: the processor set is not logged")
check("Incorrect AudioProcessor plug-in Version: " + old in log, "version 999: not refused in the log")
check("Plug-in refused: not a \".so\" library: " + backup in log, "x.so.bak: not refused in the log")
check("Plug-in refused: folder can be written by other users: " + os.path.dirname(open_copy) in log,
      "the world-writable folder: not refused in the log")
check("No EQ plug-ins installed" not in log, "the EQ warned although it has plug-ins")

shutil.rmtree(gloam)
p = start()
log = debug_log()
check(p.returncode == 0, "without libraries: exit %d %s %s" % (p.returncode, p.stdout, p.stderr))
check("No EQ plug-ins installed - EQ will be unavailable" in log, "without libraries: no warning")
check("EQ plug-in resource " not in log, "without libraries: something was announced")

if not failures:
    shutil.rmtree(folder, ignore_errors=True)
else:
    print("kept", folder)
for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
