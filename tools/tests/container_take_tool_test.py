#!/usr/bin/env python3
"""Checks that a take recorded into a native audio container by one process, which then
exits, is found by its identity and read sample for sample by later processes:
orvix-tool media record, then media startup --guid and media read --guid."""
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


sox = shutil.which("sox")
if not sox:
    print("sox missing: skipped")
    sys.exit(0)

root = tempfile.mkdtemp(prefix="orvix-container-")
env = dict(os.environ)
env["QUILLON_CONFIG_DIR"] = os.path.join(root, "config")
env["QUILLON_HOST_NAME"] = "studio1"
env.pop("QUILLON_DEBUG_OUTPUT", None)
os.makedirs(env["QUILLON_CONFIG_DIR"])


def run(args):
    p = subprocess.run([tool] + args, env=env, capture_output=True, text=True, timeout=120)
    return p.returncode, p.stdout, p.stderr


try:
    alpha = os.path.join(root, "alpha")
    base = os.path.join(root, "base")
    for d in (alpha, base):
        os.makedirs(d)
    rc, out, err = run(["media", "format", "--map", "M=%s" % alpha, "M:"])
    check(rc == 0, "format: %r %r" % (out, err))
    media = os.path.join(alpha, "TarvexAU", "Media")
    container = os.path.join(media, "Takes.zab")

    # Two takes from two channels of a sox file, each recorded by its own process.
    tones = os.path.join(root, "tones.wav")
    subprocess.run([sox, "-n", "-r", "48000", "-b", "16", "-c", "2", tones, "synth", "1.5", "sine", "440",
                    "sine", "1250", "gain", "-3"], check=True)
    takes = []
    for channel in (0, 1):
        rc, out, err = run(["media", "record", container, "--from", tones, "--channel", str(channel)])
        lines = [l for l in out.splitlines() if l.startswith("take ")]
        check(rc == 0 and len(lines) == 1, "record channel %d: %r %r" % (channel, out, err))
        takes.append(lines[0][5:] if lines else "")
    check(len(set(takes)) == 2, "two takes, two identities: %r" % takes)

    # A later start-up finds both takes by their identities, online, whole.
    rc, out, err = run(["media", "startup", "--map", "M=%s" % alpha, "--base", base, "--guid", ",".join(takes)])
    found = [l for l in out.splitlines() if l.startswith("guid ")]
    check(rc == 0 and len(found) == 2, "startup lookup: %r %r" % (out, err))
    for take, line in zip(takes, found):
        fields = line.split("|")
        check(len(fields) == 6 and fields[1] == take and fields[2] == "SegmentedFileSound"
              and fields[3] == "online 1" and fields[4] == "samples 72000"
              and fields[5] == "M:\\TarvexAU\\Media\\Takes.zab", "take found: %r" % line)

    # Each take reads back exactly as sox gives the channel.
    for channel, take in enumerate(takes):
        want = os.path.join(root, "want%d.raw" % channel)
        subprocess.run([sox, tones, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", want, "remix",
                        str(channel + 1)], check=True)
        got = os.path.join(root, "got%d.raw" % channel)
        rc, out, err = run(["media", "read", container, "--guid", take, "--channel", "0", "--format", "2",
                            "--out", got])
        check(rc == 0, "read take %d: %r" % (channel, err))
        check(os.path.exists(got) and open(got, "rb").read() == open(want, "rb").read(),
              "take %d differs from the channel sox reads" % channel)
finally:
    shutil.rmtree(root, ignore_errors=True)

if failures:
    for f in failures:
        print("FAIL:", f)
    sys.exit(1)
print("%d checks passed" % checks)
