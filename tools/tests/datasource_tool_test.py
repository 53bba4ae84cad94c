#!/usr/bin/env python3
"""Checks orvix-tool media startup: the data source manager's start-up over drive
letters mapped to temporary folders, "InstalledDevices.dsm" in the base folder, a
device that comes back on another letter, and a foreign WAV made by sox whose identity
persists across restarts."""
import os
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
checks = 0


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


root = tempfile.mkdtemp(prefix="orvix-datasource-")
env = dict(os.environ)
env["QUILLON_CONFIG_DIR"] = os.path.join(root, "config")
env["QUILLON_HOST_NAME"] = "studio1"
env.pop("QUILLON_DEBUG_OUTPUT", None)
os.makedirs(env["QUILLON_CONFIG_DIR"])


def run(args):
    p = subprocess.run([tool] + args + ["--machine", "3"], env=env, capture_output=True, text=True, timeout=120)
    return p.returncode, p.stdout, p.stderr


def lines_with(out, prefix):
    return [l for l in out.splitlines() if l.startswith(prefix)]


try:
    alpha = os.path.join(root, "alpha")
    beta = os.path.join(root, "beta")
    base = os.path.join(root, "base")
    for d in (alpha, beta, base):
        os.makedirs(d)
    for letter, folder in (("M", alpha), ("N", beta)):
        rc, out, err = run(["media", "format", "--map", "%s=%s" % (letter, folder), letter + ":"])
        check(rc == 0, "format %s: %r %r" % (letter, out, err))

    # Start-up lists both devices in letter order and writes the device database.
    maps = "M=%s,N=%s" % (alpha, beta)
    rc, out, err = run(["media", "startup", "--map", maps, "--base", base, "--dump"])
    check(rc == 0, "startup failed: %r %r" % (out, err))
    devices = lines_with(out, "device ")
    check(len(devices) == 2, "two devices expected: %r" % out)
    check(devices and devices[0].startswith("device M:\\|") and "|priority 0|" in devices[0], "M first: %r" % out)
    check(len(devices) > 1 and devices[1].startswith("device N:\\|") and "|priority 1|" in devices[1],
          "N second: %r" % out)
    database = os.path.join(base, "InstalledDevices.dsm")
    check(os.path.getsize(database) > 0, "InstalledDevices.dsm not written")
    check("folder M:\\TarvexAU\\Media|" in out and "folder N:\\TarvexAU\\Media|" in out, "media folders: %r" % out)
    check("media dir M:\\TarvexAU\\Media" in out, "media dir: %r" % out)
    with open(os.path.join(base, "Debugs.log"), "rb") as f:
        log = f.read().decode("utf-8", "replace")
    check("2 devices in deviceList" in log and "Rescanning Devices" in log, "state report missing from the log")
    check("DSM: " in out and "\t2 devices in deviceList" in out and "\t2 folders in mediaFolders" in out,
          "state report not printed: %r" % out)
    ident_alpha = devices[0].split("|")[2] if devices else None

    # The first device comes back as P:, after N: in letter order: it keeps priority 0
    # and its place, and nothing new means the file is not rewritten.
    before = open(database, "rb").read()
    rc, out, _ = run(["media", "startup", "--map", "N=%s,P=%s" % (beta, alpha), "--base", base])
    devices = lines_with(out, "device ")
    check(rc == 0 and len(devices) == 2, "restart with a moved device: %r" % out)
    check(devices and devices[0].startswith("device P:\\|") and "|priority 0|" in devices[0]
          and ident_alpha in devices[0], "moved device lost its priority: %r" % out)
    check(open(database, "rb").read() == before, "the device database was rewritten with no new device")

    # A remembered device that is missing is shown to the user: purging is disabled.
    rc, out, err = run(["media", "startup", "--map", "N=%s" % beta, "--base", base, "--nothread"])
    name_alpha = devices[0].split("|")[1] if devices else "?"
    check(rc == 0 and "warning: Device '%s' was not found. Purging will be disabled" % name_alpha in err,
          "missing device not shown: %r %r" % (out, err))

    # A foreign WAV made by sox gets an identity that survives restarts.
    sox = shutil.which("sox")
    if sox:
        wav = os.path.join(alpha, "TarvexAU", "Media", "Take 1.wav")
        subprocess.run([sox, "-n", "-r", "48000", "-b", "24", "-c", "2", wav, "synth", "0.2", "sine", "440"],
                       check=True)
        path = "M:\\TarvexAU\\Media\\Take 1.wav"
        rc, out, err = run(["media", "startup", "--map", maps, "--base", base, path])
        files = lines_with(out, "file ")
        check(rc == 0 and len(files) == 1, "lookup of the wave: %r %r" % (out, err))
        fields = files[0].split("|") if files else []
        check(len(fields) == 5 and fields[2] == "WaveSound" and fields[3] == "online 1" and fields[4] == "same object 1",
              "wave media: %r" % files)
        guid = fields[1] if len(fields) == 5 else None
        check("media in tree 1" in out, "one media in the tree: %r" % out)
        rc, out, _ = run(["media", "startup", "--map", maps, "--base", base, path])
        files = lines_with(out, "file ")
        check(guid is not None and files and files[0].split("|")[1] == guid,
              "identity changed across a restart: %r vs %r" % (guid, files))
        folder_text = open(os.path.join(alpha, "TarvexAU", "Media", "FolderInfo.txt"), "rb").read()
        check("Take 1.wav".encode("utf-16-le") in folder_text, "the folder database does not list the file")
    else:
        print("sox missing: the foreign wave check is skipped")

    # A file on a drive that is no media device is refused.
    other = os.path.join(root, "other")
    os.makedirs(other)
    open(os.path.join(other, "x.wav"), "wb").close()
    rc, out, err = run(["media", "startup", "--map", maps + ",Q=" + other, "--base", base, "--nothread", "Q:\\x.wav"])
    check(rc == 1 and "file Q:\\x.wav|no media" in out, "file off the media devices: %r" % out)
    check("File can only be imported from a" in err, "no warning for a file off the devices: %r" % err)
    check("scan thread stopped" in out, "--nothread still started the thread: %r" % out)
finally:
    shutil.rmtree(root, ignore_errors=True)

if failures:
    for f in failures:
        print("FAIL:", f)
    sys.exit(1)
print("%d checks passed" % checks)
