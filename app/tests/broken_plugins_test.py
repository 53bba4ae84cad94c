#!/usr/bin/env python3
"""orvixzet -NoWindow with broken LADSPA libraries on LADSPA_PATH: one whose descriptor
function faults and one whose descriptor function never returns, both built here with
the C compiler. The start-up scan asks each library for its plug-ins in a child process,
so the program starts, runs its macro and ends with 0; its log names both libraries as
unavailable with their reasons. The base folder's scan cache keeps them: a second start
does not run them again and still lists them as unavailable.

Arguments: the program, orvix-tool."""
import os
import shutil
import subprocess
import sys
import tempfile

from program_copy import place_program

program, tool = sys.argv[1], sys.argv[2]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


compiler = shutil.which("cc") or shutil.which("gcc")
if compiler is None:
    print("no C compiler: the broken plug-in program test is skipped")
    sys.exit(0)

folder = tempfile.mkdtemp(prefix="orvixzet-broken-plugins-")
os.chmod(folder, 0o755)
run_dir = os.path.join(folder, "run")
os.makedirs(run_dir, mode=0o700)
ladspa = os.path.join(folder, "ladspa")
os.makedirs(ladspa)
os.chmod(ladspa, 0o755)
source = os.path.join(folder, "broken.c")
with open(source, "w") as f:
    f.write("""#include <unistd.h>
const void* ladspa_descriptor(unsigned long index) {
  (void)index;
#ifdef FAULT
  *(volatile int*)0 = 1;
#else
  for (;;) pause();
#endif
  return 0;
}
""")
fault = os.path.join(ladspa, "faulting.so")
hang = os.path.join(ladspa, "hanging.so")
for out, define in ((fault, ["-DFAULT"]), (hang, [])):
    subprocess.run([compiler, "-shared", "-fPIC", "-O0", *define, "-o", out, source], check=True)
    os.chmod(out, 0o755)

env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"), XDG_RUNTIME_DIR=run_dir,
           LADSPA_PATH=ladspa, ORVIX_PLUGIN_SCAN_LIMIT_MS="2000")
env.pop("ORVIX_PLUGIN_SCAN_CACHE", None)
for name in ("DISPLAY", "WAYLAND_DISPLAY"):
    env.pop(name, None)
bindir = os.path.join(folder, "bin")
os.makedirs(bindir)
copy = os.path.join(bindir, "orvixzet")
place_program(program, copy)
base = os.path.join(folder, "base")
os.makedirs(base)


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


faulted = "Plug-in library %s is unavailable: it faulted (signal 11" % fault
hung = "Plug-in library %s is unavailable: it did not finish within 2 s" % hang
for run in ("first", "second"):
    p = start()
    log = debug_log()
    check(p.returncode == 0, "%s start: exit %d %s %s" % (run, p.returncode, p.stdout, p.stderr[-800:]))
    check(faulted in log, "%s start: the faulting library is not logged as unavailable" % run)
    check(hung in log, "%s start: the hanging library is not logged as unavailable" % run)
    cache = os.path.join(base, "PluginScan.txt")
    check(os.path.exists(cache), "%s start: no scan cache in the base folder" % run)
    if run == "second":
        check("(known from an earlier scan)" in log, "second start: the libraries were run again")

# The tool's scan of the same folder ends with 0 and names both as unavailable.
p = subprocess.run([tool, "plugins", "scan", "ladspa"], capture_output=True, text=True, env=env, timeout=300)
check(p.returncode == 0, "plugins scan: exit %d %s" % (p.returncode, p.stderr))
check("skipped %s: unavailable: it faulted" % fault in p.stdout and "skipped %s: unavailable: it did not finish" % hang
      in p.stdout, "plugins scan: %s" % p.stdout)

if not failures:
    shutil.rmtree(folder, ignore_errors=True)
else:
    print("kept", folder)
for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
