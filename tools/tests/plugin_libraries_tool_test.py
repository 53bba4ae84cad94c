#!/usr/bin/env python3
"""Checks the scans of the system's own plug-in libraries through `orvix-tool`, over the
project's sample libraries (built beside the tool):

- `plugins scan processor DIR` finds EQ libraries in sub-folders, lists id, name, type and
  editor flag, skips version 999 with "Incorrect AudioProcessor plug-in Version", keeps
  the first of two libraries sharing an id, and refuses an x.so.bak, a library in a
  world-writable folder and a link into one, each with its reason;
- `plugins scan offline DIR` lists the gain processes by name and skips the library the
  "Protected Offline Plugins" setting names.
Skips when the sample libraries were not built (tests off).
"""
import os
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
build = os.path.dirname(os.path.dirname(os.path.abspath(tool)))
eq_dir = os.path.join(build, "mixer")
offline_dir = os.path.join(build, "effects")
failures = []
checks = 0


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


def run(*args, env=None):
    return subprocess.run([tool, *args], capture_output=True, text=True, timeout=300, env=env)


def put(src, dst, mode=0o644):
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    shutil.copyfile(src, dst)
    os.chmod(dst, mode)


if not os.path.exists(os.path.join(eq_dir, "orvix_sample_eq.so")) or \
        not os.path.exists(os.path.join(offline_dir, "orvix_sample_offline.so")):
    print("skipped: the sample plug-in libraries were not built")
    sys.exit(0)

with tempfile.TemporaryDirectory() as tmp:
    os.chmod(tmp, 0o755)
    gloam = os.path.join(tmp, "Gloam")
    put(os.path.join(eq_dir, "orvix_sample_eq.so"), os.path.join(gloam, "vendor", "eq.so"))
    put(os.path.join(eq_dir, "orvix_sample_eq_old.so"), os.path.join(gloam, "old.so"))
    put(os.path.join(eq_dir, "orvix_sample_eq_twin1.so"), os.path.join(gloam, "b", "twin.so"))
    put(os.path.join(eq_dir, "orvix_sample_eq_twin2.so"), os.path.join(gloam, "c", "twin.so"))
    put(os.path.join(eq_dir, "orvix_sample_eq.so"), os.path.join(gloam, "x.so.bak"))
    put(os.path.join(eq_dir, "orvix_sample_eq.so"), os.path.join(gloam, "open", "inside.so"))
    for d in ("", "vendor", "b", "c"):
        os.chmod(os.path.join(gloam, d), 0o755)
    os.chmod(os.path.join(gloam, "open"), 0o777)
    os.symlink(os.path.join(gloam, "open", "inside.so"), os.path.join(gloam, "link.so"))
    r = run("plugins", "scan", "processor", gloam)
    check(r.returncode == 0, "processor scan failed: " + r.stderr)
    lines = r.stdout.splitlines()
    taken = [l.split("\t") for l in lines if not l.startswith("skipped ")]
    check([(t[0], t[1], t[2], t[5]) for t in taken] == [("7", "Twin First", "type 1", "editor 0"),
                                                      ("3", "Sample EQ", "type 1", "editor 1")],
          "processor scan took %r" % taken)
    skipped = "\n".join(l for l in lines if l.startswith("skipped "))
    for part in ("old.so: Incorrect AudioProcessor plug-in Version",
                 "c/twin.so: id 7 of type 1 is held by " + os.path.join(gloam, "b", "twin.so"),
                 "x.so.bak: not a \".so\" library",
                 "open/inside.so: folder can be written by other users",
                 "link.so: link target is not safe"):
        check(part in skipped, "processor scan does not say %r:\n%s" % (part, skipped))

    offline = os.path.join(tmp, "Offline")
    os.makedirs(offline)
    os.chmod(offline, 0o755)
    for name in ("orvix_sample_offline", "orvix_sample_offline_old", "orvix_sample_offline_guarded"):
        put(os.path.join(offline_dir, name + ".so"), os.path.join(offline, name + ".so"))
    r = run("plugins", "scan", "offline", offline)
    check(r.returncode == 0, "offline scan failed: " + r.stderr)
    names = sorted(l.split("\t")[0] for l in r.stdout.splitlines() if not l.startswith("skipped "))
    check(names == ["Guarded Gain", "Old Gain", "Sample Gain"], "offline scan listed %r" % names)
    # The protected list is a setting: the same scan with it set skips that library.
    env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(tmp, "config"))
    s = run("reg", "set", "Software\\Quillon\\Orvix ZET\\Effects", "Protected Offline Plugins", "string",
            "orvix_sample_offline_guarded.so", env=env)
    if s.returncode == 0:
        r = run("plugins", "scan", "offline", offline, env=env)
        names = sorted(l.split("\t")[0] for l in r.stdout.splitlines() if not l.startswith("skipped "))
        check(names == ["Old Gain", "Sample Gain"], "protected scan listed %r" % names)
        check("orvix_sample_offline_guarded.so: listed in \"Protected Offline Plugins\"" in r.stdout,
              "protected library not reported:\n" + r.stdout)
    else:
        failures.append("cannot set the protected list: " + s.stderr + s.stdout)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("plugin libraries: %d checks passed" % checks)
