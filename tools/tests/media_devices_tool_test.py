#!/usr/bin/env python3
"""Checks orvix-tool media devices, format, associate and lock: media devices on drive
letters mapped to temporary folders, and the folder database shared by several
processes standing for workstations with their own host names."""
import os
import signal
import subprocess
import sys
import tempfile
import time

tool = sys.argv[1]
failures = []
checks = 0


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


root = tempfile.mkdtemp(prefix="orvix-media-devices-")
env = dict(os.environ)
env["QUILLON_CONFIG_DIR"] = os.path.join(root, "config")
env.pop("QUILLON_DEBUG_OUTPUT", None)
os.makedirs(env["QUILLON_CONFIG_DIR"])


def start(args, host="studio1", machine=1, answers=None):
    e = dict(env)
    e["QUILLON_HOST_NAME"] = host
    cmd = [tool] + args + ["--machine", str(machine)]
    if answers:
        cmd += ["--answers", answers]
    return subprocess.Popen(cmd, env=e, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def run(args, **kw):
    p = start(args, **kw)
    out, err = p.communicate(timeout=120)
    return p.returncode, out, err


def folder_text(folder):
    path = os.path.join(folder, "FolderInfo.txt")
    with open(path, "rb") as f:
        data = f.read()
    check(data[:2] == b"\xff\xfe", "FolderInfo.txt must start with the UTF-16 byte-order mark")
    return data[2:].decode("utf-16-le")


def slurp(path):
    with open(path, "rb") as f:
        return f.read()


try:
    drive = os.path.join(root, "drive")
    os.makedirs(drive)
    mapping = "M=" + drive
    media = os.path.join(drive, "TarvexAU", "Media")

    # A plain folder is a drive without a media root; an unmapped letter is not ready.
    rc, out, _ = run(["media", "devices", "--map", mapping + ",Q=" + os.path.join(root, "missing")])
    lines = out.splitlines()
    check(rc == 0 and lines[0].startswith("M:\\ Windows Formatted Drive|"), "probe before format: %r" % out)
    check(any(l.startswith("Q:\\ Unknown Format|") for l in lines), "missing drive folder: %r" % out)

    # Formatting makes the root folder, its Projects and Media and the device file.
    rc, out, err = run(["media", "format", "--map", mapping, "M:"])
    check(rc == 0, "format failed: %r %r" % (out, err))
    for rel in ["TarvexAU/Projects", "TarvexAU/Media"]:
        check(os.path.isdir(os.path.join(drive, rel)), "format did not create " + rel)
    device_file = os.path.join(drive, "TarvexAU", "deviceInfo.dsm")
    check(os.path.getsize(device_file) > 0, "format wrote no device file")

    # A new probe finds an initialised device with a kind-2 identity and its media folder.
    rc, out, _ = run(["media", "devices", "--map", mapping])
    lines = out.splitlines()
    fields = lines[0].split("|") if lines else []
    check(rc == 0 and len(fields) == 6, "devices after format: %r" % out)
    if len(fields) == 6:
        check(fields[0] == "M:\\ Orvix ZET", "status after format: %r" % fields[0])
        check(fields[2].split("_")[0][-1] == "2", "device identity is not of kind 2: %r" % fields[2])
        check(fields[3] == "TarvexAU", "root folder word: %r" % fields[3])
        st = os.statvfs(drive)
        free = st.f_bavail * st.f_frsize
        check(abs(int(fields[5]) - free) < 64 * 1024 * 1024, "free space %s vs statvfs %d" % (fields[5], free))
    check("  folder M:\\TarvexAU\\Media" in lines, "media folder not listed: %r" % out)
    identity = fields[2] if len(fields) == 6 else None
    rc, out, _ = run(["media", "devices", "--map", mapping])
    check(identity is not None and identity in out, "the device identity changed between probes")

    # Two workstations associate different files in one folder at the same time: every
    # record of both ends up in the database.
    names_a = ["take%d.wav" % i for i in range(6)]
    names_b = ["Scene %d.aif" % i for i in range(6)]
    for n in names_a + names_b:
        open(os.path.join(media, n), "wb").close()
    pa = start(["media", "associate", "--map", mapping] + ["M:\\TarvexAU\\Media\\" + n for n in names_a],
               host="edit-bay-1", machine=11, answers="yes,yes,yes,yes")
    pb = start(["media", "associate", "--map", mapping] + ["M:\\TarvexAU\\Media\\" + n for n in names_b],
               host="mix", machine=12, answers="yes,yes,yes,yes")
    out_a, err_a = pa.communicate(timeout=300)
    out_b, err_b = pb.communicate(timeout=300)
    check(pa.returncode == 0 and pb.returncode == 0, "associate: %r %r %r %r" % (out_a, err_a, out_b, err_b))
    text = folder_text(media)
    rows = [l for l in text.split("\r\n") if l]
    check(len(rows) == 12, "expected 12 records, got %r" % rows)
    for n in names_a:
        check(any(("<%s> edit_bay_1_____" % n) in r for r in rows), "record of %s missing: %r" % (n, rows))
    for n in names_b:
        check(any(("<%s> mix____________" % n) in r for r in rows), "record of %s missing: %r" % (n, rows))
    ids = {r.split(" ")[0] for r in rows}
    check(len(ids) == 12, "two files share an identity: %r" % rows)
    # Asking again gives the identities recorded, not new ones.
    rc, out, _ = run(["media", "associate", "--map", mapping, "M:\\TarvexAU\\Media\\take0.wav"], host="third", machine=13)
    check(rc == 0 and out.split(" ")[0] in ids, "a known file got a new identity: %r" % out)

    # While one process holds the folder's lock the other waits, then asks; once the
    # holder is killed the other takes the lock over.
    holder = start(["media", "lock", "--map", mapping, "M:\\TarvexAU\\Media", "--hold", "300"], host="holder")
    line = holder.stdout.readline()
    check(line.strip() == "locked", "the holder did not lock: %r" % line)
    open(os.path.join(media, "late.wav"), "wb").close()
    began = time.monotonic()
    waiter = start(["media", "associate", "--map", mapping, "M:\\TarvexAU\\Media\\late.wav"], host="waiter",
                   machine=14, answers="yes,yes,yes,yes,yes,yes")
    question = ""
    for line in iter(waiter.stderr.readline, ""):
        if line.startswith("question:"):
            question = line
            break
    asked_after = time.monotonic() - began
    check("cannot be locked. Retry ?" in question, "the waiting process did not ask: %r" % question)
    check(asked_after >= 4.5, "asked after %.1f s, before the 5 s wait" % asked_after)
    check(waiter.poll() is None, "the waiting process ended while the lock was held")
    os.kill(holder.pid, signal.SIGKILL)
    holder.wait()
    out, err = waiter.communicate(timeout=120)
    check(waiter.returncode == 0 and "(not saved)" not in out, "after kill -9: %r %r" % (out, err))
    check("<late.wav> waiter" in folder_text(media), "the record made after the take-over is missing")
    check(not os.path.exists(os.path.join(media, "folderInfoLock.txt")), "the lock file was left behind")

    db128 = os.path.join(media, "FolderInfo128.dsm")
    dbold = os.path.join(media, "FolderInfo.dsm")
    good128 = slurp(db128)
    goodold = slurp(dbold)
    take0 = [l for l in folder_text(media).split("\r\n") if "<take0.wav>" in l][0].split(" ")[0]

    # A truncated FolderInfo128.dsm beside a FolderInfo.dsm that reads: the file keeps
    # the identity it has, and the damaged file is kept aside.
    with open(db128, "r+b") as f:
        f.truncate(100)
    damaged = slurp(db128)
    rc, out, err = run(["media", "associate", "--map", mapping, "M:\\TarvexAU\\Media\\take0.wav"], host="late")
    check(rc == 0 and out.split(" ")[0] == take0, "identity over a damaged newer database: %r %r" % (out, take0))
    check(slurp(db128 + ".damaged") == damaged, "the damaged database was not kept aside")
    os.remove(db128 + ".damaged")
    with open(db128, "wb") as f:
        f.write(good128)

    # Both files truncated: never replaced by what one workstation knows, and no
    # identity is made that could never be saved.
    for size in [100, 0]:
        for path in (db128, dbold):
            with open(path, "r+b") as f:
                f.truncate(size)
        name = "after-truncate-%d.wav" % size
        open(os.path.join(media, name), "wb").close()
        rc, out, err = run(["media", "associate", "--map", mapping, "M:\\TarvexAU\\Media\\" + name], host="late")
        check(rc == 1 and out.startswith("00000000_00000000_00000000_00000000 "),
              "associate over a truncated database: %r" % out)
        check("Could not open media folder" in err, "no warning for the truncated database: %r" % err)
        check(len(slurp(db128)) == size and len(slurp(dbold)) == size, "a truncated database was overwritten")
        with open(db128, "wb") as f:
            f.write(good128)
        with open(dbold, "wb") as f:
            f.write(goodold)
    rows = [l for l in folder_text(media).split("\r\n") if l]
    check(len(rows) == 13, "records lost: %r" % rows)
finally:
    subprocess.run(["rm", "-rf", root])

print("%d checks, %d failures" % (checks, len(failures)))
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
