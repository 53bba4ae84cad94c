#!/usr/bin/env python3
"""orvix-tool without arguments lists every subcommand with its usage: each usage line
names its subcommand once (the name is printed before the usage, so a usage that
starts again with the name, or repeats it after a "|", would read "play play SCRIPT")."""
import re
import subprocess
import sys

tool = sys.argv[1]
p = subprocess.run([tool], capture_output=True, text=True, timeout=60)
failures = []
if p.returncode != 2:
    failures.append("exit %d without arguments" % p.returncode)
lines = p.stderr.splitlines()
if not lines or lines[0] != "usage: orvix-tool COMMAND ...":
    failures.append("first line %r" % (lines[:1],))
# Usage lines are indented by two spaces, each followed by its summary indented by six.
entries = [l[2:] for l in lines[1:] if l.startswith("  ") and not l.startswith("      ")]
summaries = [l for l in lines[1:] if l.startswith("      ")]
if len(entries) < 20 or len(entries) != len(summaries):
    failures.append("%d usage lines, %d summaries" % (len(entries), len(summaries)))
for entry in entries:
    name, _, rest = entry.partition(" ")
    for alternative in re.split(r"\s\|\s|^\(|\s\|\s\(", rest):
        words = alternative.split()
        if words and words[0] == name:
            failures.append("usage of %s names it again: %r" % (name, entry))
            break
# The two that used to repeat themselves, and the remote-mixer client.
for want in ["timeline render [--threads N] SCRIPT OUT.wav | playlist SCRIPT", "play SCRIPT --engine sim|alsa|jack",
             "remote-mixer set-gain TRACK GAIN"]:
    if not any(e.startswith(want) for e in entries):
        failures.append("no usage line %r" % want)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok: %d usage lines" % len(entries))
