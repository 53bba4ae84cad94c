#!/usr/bin/env python3
"""orvixzet -NoWindow and its file-format plug-ins: at start-up the program loads the
plug-ins of the "FileFormatPlugins" folder under its base folder, and the macro step
ImportAAFProject imports a foreign file through the import plug-in whose name begins
with "aaf" (the project's test importer, named "AAF Test" for the run): the saved
project holds its clips. With "-NOPLUGS" no plug-in is loaded and the same step is
refused ("Aaf Plugin not installed").

Arguments: the program, orvix-tool, the folder of the test plug-ins."""
import os
import shutil
import subprocess
import sys
import tempfile

from program_copy import place_program

program, tool, plugins = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


if shutil.which("sox") is None:
    print("sox missing: the file-format plug-in program test is skipped")
    sys.exit(0)

folder = tempfile.mkdtemp(prefix="orvixzet-ffplugins-")
run_dir = os.path.join(folder, "run")
os.makedirs(run_dir, mode=0o700)
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"), XDG_RUNTIME_DIR=run_dir,
           ORVIX_FFTEST_IMPORT_NAME="AAF Test")
for name in ("DISPLAY", "WAYLAND_DISPLAY"):
    env.pop(name, None)
bindir = os.path.join(folder, "bin")
os.makedirs(bindir)
copy = os.path.join(bindir, "orvixzet")
place_program(program, copy)
base = os.path.join(folder, "base")
plugin_folder = os.path.join(base, "FileFormatPlugins")
os.makedirs(plugin_folder)
os.chmod(plugin_folder, 0o755)
shutil.copy(os.path.join(plugins, "orvix_ff_import.so"), plugin_folder)
os.chmod(os.path.join(plugin_folder, "orvix_ff_import.so"), 0o755)


def tool_run(*args):
    p = subprocess.run([tool] + list(args), capture_output=True, text=True, env=env, timeout=300)
    check(p.returncode == 0, "orvix-tool %s: exit %d %s %s" % (" ".join(args), p.returncode, p.stdout, p.stderr))
    return p


tool_run("reg", "set", "HKLM\\Software\\Quillon\\Orvix ZET", "BaseDirectory", "string", "Z:" + base.replace("/", "\\"))
tool_run("reg", "set", "Software\\Quillon\\Orvix ZET\\Audio Engine", "Type", "dword", "1")
tool_run("reg", "set", "Software\\Quillon\\Orvix ZET\\Machine Control", "Card", "string", "none")

raw = os.path.join(folder, "take.raw")
subprocess.run(["sox", "-D", "-n", "-r", "48000", "-b", "24", "-c", "2", "-e", "signed", "-B", "-t", "raw", raw, "synth",
                "1", "sine", "440", "sine", "550"], check=True)
foreign = os.path.join(folder, "take.ortp")
with open(foreign, "w") as f:
    f.write("source %s 24 2 48000\n" % raw)
project = os.path.join(folder, "Plugins.quillon")
tool_run("edit", "--project", project, "--new", "2", "0", "--base", base, "--save", project)
macro = os.path.join(folder, "import.mcr")
with open(macro, "w", encoding="utf-8") as f:
    f.write("ImportAAFProject\t%s\nSaveProject\n" % ("Z:" + foreign.replace("/", "\\")))


def debug_log():
    for path in (os.path.join(base, "Debug", "Debugs.log"), os.path.join(bindir, "Debug", "Debugs.log")):
        if os.path.exists(path):
            with open(path, "rb") as f:
                return f.read().decode("utf-8", "replace")
    return ""


def start(*switches):
    return subprocess.run([copy, "-NoWindow", "-NSD", "-NOBUFFERDEBUG", *switches, "--project", project, "--macro",
                           macro], capture_output=True, text=True, env=env, timeout=120)


p = start()
log = debug_log()
check(p.returncode == 0, "import: exit %d %s %s" % (p.returncode, p.stdout, p.stderr))
check("Got AAF Test big-endian raw test projects .h version 17" in log, "start-up: the plug-in was not loaded")
check("plugin: call ImportEDL" in log, "import: the plug-in was not asked to translate")
dump = tool_run("formats", "pull", project, "--base", base).stdout
clips = [line for line in dump.splitlines() if line.startswith("clip type=0 ")]
check(len(clips) == 2 and all(" length=48000 " in c for c in clips), "import: the saved clips %r" % clips)

p = start("-NOPLUGS")
log = debug_log()
check(p.returncode == 1 and "(ImportAAFProject) was refused" in p.stderr,
      "-NOPLUGS: exit %d %s" % (p.returncode, p.stderr))
check("-NOPLUGS: no file-format plug-in is loaded" in log and "Aaf Plugin not installed" in log,
      "-NOPLUGS: the log does not say so")

if not failures:
    shutil.rmtree(folder, ignore_errors=True)
else:
    print("kept", folder)
for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
