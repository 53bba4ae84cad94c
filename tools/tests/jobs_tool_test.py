#!/usr/bin/env python3
"""`orvix-tool jobs demo`: queued jobs run one at a time in the order queued, the next
starting on the wake-up of the one before rather than the manager's 10 s poll; nested
pauses hold the queue until the last resume; a job that keeps throwing runs three times
and is dropped with a warning, after which a background save runs and saving is
allowed again."""
import subprocess
import sys

tool = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def demo(*args):
    p = subprocess.run([tool, "jobs", "demo"] + list(args), capture_output=True, text=True, timeout=120)
    events = []
    for line in p.stdout.splitlines():
        ms, _, rest = line.partition(" ")
        events.append((float(ms), rest))
    return p.returncode, events, p.stderr


def job_events(events):
    return [e for _, e in events if e.startswith("job ")]


# name, arguments, the job lines expected, other lines expected in order
cases = [
    ("three jobs in order", ["--jobs", "3", "--job-ms", "200"],
     ["job 1 started", "job 1 ended", "job 2 started", "job 2 ended", "job 3 started", "job 3 ended"], []),
    ("two pauses and one resume leave it paused", ["--jobs", "2", "--job-ms", "20", "--pause", "2", "--resume", "1"],
     ["job 1 started", "job 1 ended", "job 2 started", "job 2 ended"], ["paused 1 pending 2", "resumed"]),
    ("a pause resumed as often runs at once", ["--jobs", "1", "--job-ms", "20", "--pause", "3", "--resume", "3"],
     ["job 1 started", "job 1 ended"], []),
    ("a job that keeps throwing is dropped and the save runs", ["--jobs", "2", "--job-ms", "10", "--throw", "1",
                                                                "--save", "--poll-ms", "100"],
     ["job 1 started", "job 1 failed"] * 3 + ["job 1 dropped", "job 2 started", "job 2 ended", "job 3 started",
                                              "job 3 ended"], ["save", "save allowed true"]),
]
for name, args, jobs, others in cases:
    code, events, err = demo(*args)
    check(code == 0, "%s: exit %d %s" % (name, code, err))
    check(job_events(events) == jobs, "%s: %r" % (name, job_events(events)))
    rest = [e for _, e in events if not e.startswith("job ")]
    check(rest == others, "%s: other lines %r" % (name, rest))
    # The next job starts on the wake event: far sooner than the 10 s poll.
    timed = [(t, e) for t, e in events if e.startswith("job ")]
    for (t0, e0), (t1, e1) in zip(timed, timed[1:]):
        if e1.endswith("started") and (e0.endswith("ended") or e0.endswith("dropped")):
            check(0 <= t1 - t0 < 5000, "%s: next job %.1f ms after the last ended" % (name, t1 - t0))
    if "--pause" in args and "paused 1 pending 2" in others:
        paused_at = [t for t, e in events if e == "resumed"][0]
        check(all(t >= paused_at for t, e in events if e.startswith("job ")), "%s: a job ran while paused" % name)
    warned = "warning: Background task demo 1 failed" in err
    check(warned == ("--throw" in args), "%s: warning %r" % (name, err))

code, events, err = demo("--jobs", "x")
check(code == 2, "a bad count is a usage error: %d" % code)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("jobs tool test passed")
