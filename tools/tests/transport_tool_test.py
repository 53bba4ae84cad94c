#!/usr/bin/env python3
"""Checks `orvix-tool transport`: the transport control server driving loop-back players
on a simulated clock, step by step."""
import subprocess
import sys

tool = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def run(*args):
    p = subprocess.run([tool, "transport"] + list(args), capture_output=True, text=True, timeout=300)
    return p.returncode, p.stdout, p.stderr


def steps(out):
    """The output as {step: [lines]} in order of the steps."""
    result = []
    for line in out.splitlines():
        if not line.startswith("  ") and ": " in line and not line.startswith("ui "):
            result.append((line.split(": ")[0], line.split(": ")[1], []))
        elif line.startswith("  ") and result:
            result[-1][2].append(line.strip())
    return result


# A single record with a 9-pin deck on line and video armed plays first and records
# one second later.
rc, out, err = run("--ninepin", "--video-armed", "stop@30", "record", "advance@999", "advance@1", "stop")
check(rc == 0, "record run failed: %s" % err)
s = steps(out)
check([x[0] for x in s] == ["stop@30", "record", "advance@999", "advance@1", "stop"], "record steps: %r" % s)
record = s[1][2]
check("set Play Here 00:00:00:00 v=10000 id=2" in record, "record starts as play: %r" % record)
check("set Record Schedule 00:00:31:00 v=10000 id=3" in record, "record scheduled a second later: %r" % record)
check(record[-1] == "= Play (waiting) at 00:00:30:00", "still playing: %r" % record)
check(s[2][2] == ["= Play (waiting) at 00:00:30:24"], "not yet recording: %r" % s[2][2])
check("DeckA mode Record id=3" in s[3][2] and s[3][2][-1] == "= Record at 00:00:31:00",
      "records at 31 s: %r" % s[3][2])

# Without video armed the record starts at once.
rc, out, err = run("--ninepin", "stop@30", "record")
s = steps(out)
check(rc == 0 and "set Record Here 00:00:00:00 v=10000 id=2" in s[1][2], "plain record: %r" % s)

# The loop repeats until another request; the stop it waited for never happens.
rc, out, err = run("--from", "100", "--to", "104", "--preroll", "2", "--postroll", "1",
                   "loop", "advance@7000", "advance@7000", "stop")
s = steps(out)
check(rc == 0, "loop run failed: %s" % err)
plays = [l for x in s for l in x[2] if l.startswith("set Play Locate 00:01:38:00")]
check(len(plays) == 3, "three passes: %r" % plays)
last = s[-1][2]
check(not any("mode Stop id=6" in l for l in last), "the waiting stop was withdrawn: %r" % last)
check(last[-1].startswith("= Stop at 00:01:38:00"), "stopped: %r" % last)

# A preroll shorter than a second is refused by the server.
rc, out, err = run("--preroll", "0.5", "play")
check(rc == 1 and "--preroll 0.5 refused" in err, "short preroll: rc %d %r" % (rc, err))
# Usage errors.
check(run()[0] == 2, "no steps")
check(run("fly")[0] == 2, "unknown step")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
