#!/usr/bin/env python3
"""Checks the real-time effects through `orvix-tool fx` and `orvix-tool play --insert`:

- `fx host` over three processing threads returns every block exactly once, never misses
  a return, and 24 pass-through effects give the tone back sample-identical after the
  reported latency; three gain:-6 effects in one insert come within 1 LSB at 24 bits;
- `fx` steps: effects loaded at positions 2, 1 and 3 run in the order 1, 2, 3; the
  latency is the sum of the plug-ins' latencies and the bridge's; unloading 2 leaves
  1 and 3; an unknown handle cannot be patched;
- `play --engine sim --insert 1:gain:-6` of a sox tone equals `sox tone.wav ref.wav vol
  -6dB` within 1 LSB at 24 bits, in place on the timeline: the track is read ahead by
  the insert latency it reports, so only the first latency's worth of samples (the
  bridge filling) is silent (the engine's own path: the ring engine pulls the track,
  the bridge moves it through the effect).
Skips the play check when sox is not installed.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

tool = sys.argv[1]
quick = "--quick" in sys.argv
failures = []
checks = 0


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


def run(*args, env=None):
    return subprocess.run([tool, *args], capture_output=True, text=True, timeout=300, env=env)


def value(out, key):
    m = re.search(r"^%s: (-?[\d.e+-]+)" % re.escape(key), out, re.M)
    return float(m.group(1)) if m else None


def floats(path):
    raw = subprocess.run(["sox", path, "-t", "f32", "-c", "1", "-"], capture_output=True, check=True).stdout
    return struct.unpack("<%df" % (len(raw) // 4), raw)


def main():
    blocks = "2000" if quick else "20000"
    r = run("fx", "host", "--threads", "3", "--block", "1024", "--effects", "24", "--blocks", blocks, "--plugin", "pass")
    check(r.returncode == 0, "fx host pass runs: %s %s" % (r.stdout, r.stderr))
    check(value(r.stdout, "handed over") == int(blocks) and value(r.stdout, "returned") == int(blocks),
          "every block is returned exactly once: %s" % r.stdout)
    check(value(r.stdout, "threads") == 3, "three processing threads: %s" % r.stdout)
    check(value(r.stdout, "missed returns") == 0 and "Missed doing a return DMA" not in r.stdout + r.stderr,
          "no return is missed: %s" % r.stdout)
    check(value(r.stdout, "max difference") == 0, "pass-through is sample-identical after the latency: %s" % r.stdout)
    check(value(r.stdout, "latency") == 1024, "the latency is the bridge's one block: %s" % r.stdout)
    if value(r.stdout, "allocations") is not None:
        check(value(r.stdout, "allocations") == 0, "the block path allocates nothing: %s" % r.stdout)

    r = run("fx", "host", "--threads", "3", "--block", "1024", "--effects", "3", "--blocks", "300", "--plugin",
            "gain:-6")
    check(r.returncode == 0 and value(r.stdout, "max difference") is not None and
          value(r.stdout, "max difference") * 8388608.0 <= 1.0, "three gain:-6 make -18 dB within 1 LSB: %s" % r.stdout)
    r = run("fx", "host", "--threads", "3", "--single-thread", "--blocks", "10")
    check(r.returncode == 0 and value(r.stdout, "threads") == 1, "--single-thread runs one thread: %s" % r.stdout)

    r = run("fx", "load", "latency:5", "--handle", str(2 << 14), ";", "load", "invert", "--handle", str(1 << 14), ";",
            "load", "latency:7", "--handle", str(3 << 14), ";", "patch", "insert", "0", "0", str(2 << 14), ";",
            "patch", "insert", "0", "0", str(1 << 14), ";", "patch", "insert", "0", "0", str(3 << 14), ";", "dump",
            ";", "unload", str(2 << 14), ";", "dump", ";", "patch", "insert", "0", "1", "777")
    check(r.returncode == 0, "fx steps run: %s" % r.stderr)
    inserts = re.findall(r"^insert 0 0 latency=(\d+) order=([\d,]+)$", r.stdout, re.M)
    check(inserts == [("1036", "1,2,3"), ("1031", "1,3")], "chain order and latency: %s" % r.stdout)
    check(r.stdout.strip().endswith("patch: failed"), "an unknown handle is not patched: %s" % r.stdout)

    if shutil.which("sox") is None:
        print("SKIP: sox is not installed (play --insert)")
    else:
        folder = tempfile.mkdtemp(prefix="orvix-fx-")
        try:
            env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))
            os.makedirs(env["QUILLON_CONFIG_DIR"])
            tone = os.path.join(folder, "tone.wav")
            ref = os.path.join(folder, "ref.wav")
            out = os.path.join(folder, "out.wav")
            subprocess.run(["sox", "-n", "-r", "48000", "-b", "24", "-c", "1", tone, "synth", "2", "sine", "440",
                            "vol", "0.5"], check=True)
            subprocess.run(["sox", tone, ref, "vol", "-6dB"], check=True)
            script = os.path.join(folder, "tone.txt")
            with open(script, "w") as f:
                f.write("rate 48000\ntrack\nclip tone.wav 0 2\n")
            r = run("play", script, "--engine", "sim", "--insert", "1:gain:-6", "--out", out, env=env)
            check(r.returncode == 0, "play --insert runs: %s" % r.stderr)
            latency = value(r.stdout, "insert latency")
            check(latency == 1024 and value(r.stdout, "missed blocks") == 0, "the insert's latency: %s" % r.stdout)
            if r.returncode == 0 and latency:
                got, want = floats(out), floats(ref)
                lat = int(latency)
                check(len(got) == len(want), "the played length")
                worst = max(abs(got[i] - want[i]) for i in range(lat, len(got)))
                check(worst * 8388608.0 <= 1.0, "the played insert equals sox vol -6dB in place within 1 LSB: %g" % worst)
                check(max(abs(x) for x in got[:lat]) == 0.0, "silence while the bridge fills")
            # A plug-in that reports a latency of its own: swh's look-ahead limiter (240
            # samples at 48 kHz, on its "latency" output) in the insert of a second track of
            # the same tone. The insert track is read ahead by the whole chain's latency, so
            # it plays in place beside the dry track: the mix is twice the tone.
            if os.path.exists("/usr/lib/ladspa/fast_lookahead_limiter_1913.so"):
                pair = os.path.join(folder, "pair.txt")
                with open(pair, "w") as f:
                    f.write("rate 48000\ntrack\nclip tone.wav 0 2\ntrack\nclip tone.wav 0 2\n")
                lenv = dict(env, LADSPA_PATH="/usr/lib/ladspa")
                r = run("play", pair, "--engine", "sim", "--insert", "2:LADSPA:fastLookaheadLimiter", "--out", out,
                        env=lenv)
                latency = value(r.stdout, "insert latency")
                check(r.returncode == 0 and latency == 1024 + 240, "the limiter's insert latency: %s %s" % (r.stdout,
                                                                                                          r.stderr))
                if r.returncode == 0 and latency:
                    got, dry = floats(out), floats(tone)
                    lat = int(latency)
                    worst = max(abs(got[i] - 2 * dry[i]) for i in range(lat, len(got)))
                    check(len(got) == len(dry) and worst * 8388608.0 <= 2.0,
                          "the limited track plays in place beside the dry one: worst %g" % worst)
            else:
                print("SKIP: swh-plugins is not installed (a plug-in's own latency)")
            r = run("play", script, "--engine", "sim", "--insert", "2:gain:-6", env=env)
            check(r.returncode == 2, "an insert on a track the script lacks is refused (%d)" % r.returncode)
            r = run("play", script, "--engine", "sim", "--insert", "1:nosuch", env=env)
            check(r.returncode == 1 and "could not be patched" in r.stderr, "an unknown plug-in is reported: %s" % r.stderr)
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    if failures:
        for f in failures:
            print("FAIL:", f)
        return 1
    print("ok: %d checks" % checks)
    return 0


if __name__ == "__main__":
    sys.exit(main())
