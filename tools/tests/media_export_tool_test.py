#!/usr/bin/env python3
"""Checks orvix-tool media export: a project and its media (a WAV made by sox and an
identity-named file) backed up from one mapped drive to another compare equal with
cmp and keep their modification times; a second back-up, in a new process, copies
nothing; a different file of the same name on the target is kept."""
import os
import resource
import shutil
import signal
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


if shutil.which("sox") is None:
    print("sox is not installed; skipped")
    sys.exit(0)

root = tempfile.mkdtemp(prefix="orvix-export-")
env = dict(os.environ)
env["QUILLON_CONFIG_DIR"] = os.path.join(root, "config")
env["QUILLON_HOST_NAME"] = "studio1"
env.pop("QUILLON_DEBUG_OUTPUT", None)
os.makedirs(env["QUILLON_CONFIG_DIR"])


def run(args):
    p = subprocess.run([tool] + args + ["--machine", "3"], env=env, capture_output=True, text=True, timeout=120)
    return p.returncode, p.stdout, p.stderr


def same_bytes(a, b):
    return subprocess.run(["cmp", a, b], capture_output=True).returncode == 0


try:
    stage = os.path.join(root, "stage")
    backup = os.path.join(root, "backup")
    base = os.path.join(root, "base")
    for d in (stage, backup, base):
        os.makedirs(d)
    for letter, folder in (("M", stage), ("N", backup)):
        rc, out, err = run(["media", "format", "--map", "%s=%s" % (letter, folder), letter + ":"])
        check(rc == 0, "format %s: %r %r" % (letter, out, err))
    company = [n for n in os.listdir(stage) if os.path.isdir(os.path.join(stage, n))][0]
    media = os.path.join(stage, company, "Media")
    target_media = os.path.join(backup, company, "Media")
    subprocess.run(["sox", "-n", "-r", "48000", "-b", "24", "-c", "2", os.path.join(media, "Take 1.wav"),
                    "synth", "0.5", "sine", "440"], check=True)
    os.utime(os.path.join(media, "Take 1.wav"), (1600000000.5, 1600000000.5))
    projects = os.path.join(stage, company, "Projects")
    with open(os.path.join(projects, "Cut 1.quillon"), "wb") as f:
        f.write(b"project")
    # A different take of the same name already on the target.
    with open(os.path.join(target_media, "Take 2.wav"), "wb") as f:
        f.write(b"someone else's take")
    subprocess.run(["sox", "-n", "-r", "48000", "-b", "16", "-c", "1", os.path.join(media, "Take 2.wav"),
                    "synth", "0.25", "sine", "880"], check=True)

    maps = "M=%s,N=%s" % (stage, backup)
    files = ["M:\\%s\\Media\\Take 1.wav" % company, "M:\\%s\\Media\\Take 2.wav" % company]
    project = "M:\\%s\\Projects\\Cut 1.quillon" % company
    args = ["media", "export", "--map", maps, "--base", base, "--to", "N:", "--project", project] + files
    rc, out, err = run(args)
    check(rc == 0 and "export ok" in out, "first export: %r %r" % (out, err))
    check("to copy 2 media|" in out, "two media to copy: %r" % out)
    one = os.path.join(target_media, "Take 1.wav")
    check(os.path.exists(one) and same_bytes(os.path.join(media, "Take 1.wav"), one), "Take 1 copied equal")
    check(os.path.exists(one) and abs(os.stat(one).st_mtime - 1600000000.5) < 1e-6, "Take 1 keeps its time")
    two = os.path.join(target_media, "Take 2 (2).wav")
    check(os.path.exists(two) and same_bytes(os.path.join(media, "Take 2.wav"), two), "Take 2 beside the other")
    with open(os.path.join(target_media, "Take 2.wav"), "rb") as f:
        check(f.read() == b"someone else's take", "the other Take 2 is kept")
    check(same_bytes(os.path.join(projects, "Cut 1.quillon"), os.path.join(backup, company, "Projects", "Cut 1.quillon")),
          "project copied")

    # Again, in a new process, replacing the project file: nothing left to copy.
    stamps = {n: os.stat(os.path.join(target_media, n)).st_mtime_ns for n in os.listdir(target_media)}
    rc, out, err = run(args + ["--answers", "yes"])
    check(rc == 0 and "export ok" in out, "second export: %r %r" % (out, err))
    check("to copy 0 media|0 bytes|" in out, "nothing to copy: %r" % out)
    check(sorted(os.listdir(target_media)) == sorted(stamps), "no new files: %r" % os.listdir(target_media))
    check(all(os.stat(os.path.join(target_media, n)).st_mtime_ns == t for n, t in stamps.items()), "nothing rewritten")

    # A back-up larger than the room left on the target (here: a file-size limit, as
    # no file system can be mounted) fails, exits non-zero and leaves the previous
    # back-up byte-equal.
    def snapshot(folder):
        found = {}
        for top, _, names in os.walk(folder):
            for n in names:
                if n == "folderInfoLock.txt":
                    continue
                path = os.path.join(top, n)
                with open(path, "rb") as f:
                    found[os.path.relpath(path, folder)] = f.read()
        return found

    before = snapshot(backup)
    with open(os.path.join(projects, "Cut 1.quillon"), "wb") as f:
        f.write(b"project, second cut")
    subprocess.run(["sox", "-n", "-r", "48000", "-b", "24", "-c", "2", os.path.join(media, "Take 3.wav"),
                    "synth", "20", "sine", "330"], check=True)

    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (2 << 20, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))

    big = args + ["M:\\%s\\Media\\Take 3.wav" % company, "--answers", "yes"]
    p = subprocess.run([tool] + big + ["--machine", "3"], env=env, capture_output=True, text=True, timeout=120,
                       preexec_fn=limited)
    check(p.returncode != 0 and "export failed" in p.stdout, "export onto a full target: %r %r" % (p.stdout, p.stderr))
    after = snapshot(backup)
    check(after == before, "the previous back-up changed: %r" % sorted(set(after) ^ set(before) |
          {k for k in after if k in before and after[k] != before[k]}))

    # A folder database that cannot be saved fails the export too.
    spare = os.path.join(root, "spare")
    os.makedirs(spare)
    rc, out, err = run(["media", "format", "--map", "P=%s" % spare, "P:"])
    check(rc == 0, "format P: %r %r" % (out, err))
    with open(os.path.join(spare, company, "Media", "FolderInfo128.dsm"), "wb") as f:
        f.write(b"not a database")
    rc, out, err = run(["media", "export", "--map", maps + ",P=%s" % spare, "--base", base, "--to", "P:",
                        "--project", project, files[0]])
    check(rc != 0, "export whose folder database cannot be saved: %r %r" % (out, err))

    # A target that is not a listed device is refused.
    rc, out, err = run(["media", "export", "--map", maps, "--base", base, "--to", "P:", "--project", project])
    check(rc != 0 and "no media device at P:" in err, "unknown target: %r %r" % (out, err))
finally:
    shutil.rmtree(root, ignore_errors=True)

if failures:
    print("FAILED %d of %d checks:" % (len(failures), checks))
    for f in failures:
        print("  " + f)
    sys.exit(1)
print("%d checks passed" % checks)
