#!/usr/bin/env python3
"""`orvix-guitool assets` finds every generated asset the code asks for, and reports a
missing one (shown by hiding a file for the length of one run)."""
import os
import re
import subprocess
import sys

tool = sys.argv[1]
failures = []

p = subprocess.run([tool, 'assets'], capture_output=True, text=True, timeout=120)
m = re.search(r'^(\d+) assets, (\d+) missing$', p.stdout, re.M)
if p.returncode != 0 or not m or m.group(2) != '0' or int(m.group(1)) < 70:
    failures.append(f'all present: exit {p.returncode}, {p.stdout[-300:]}')
folder = re.search(r'^asset folder: (.+)$', p.stdout, re.M).group(1)

victim = os.path.join(folder, 'Guix', 'trackInfoMuteOffDn3.bmp')
hidden = victim + '.hidden'
os.rename(victim, hidden)
try:
    p = subprocess.run([tool, 'assets'], capture_output=True, text=True, timeout=120)
finally:
    os.rename(hidden, victim)
if p.returncode != 1 or 'missing: Guix/trackInfoMuteOffDn3.bmp' not in p.stdout or ', 1 missing' not in p.stdout:
    failures.append(f'one missing: exit {p.returncode}, {p.stdout[-300:]}')

for f in failures:
    print('FAIL:', f)
print(f'assets: {len(failures)} failure(s)')
sys.exit(1 if failures else 0)
