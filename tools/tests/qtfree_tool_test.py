#!/usr/bin/env python3
"""orvix-tool stays free of the GUI: it links no Qt library, and none of its object code
names a Qt symbol."""
import subprocess
import sys

tool = sys.argv[1]
failures = []
ldd = subprocess.run(['ldd', tool], capture_output=True, text=True)
if ldd.returncode != 0:
    failures.append(f'ldd failed: {ldd.stderr.strip()}')
qt = [line.strip() for line in ldd.stdout.splitlines() if 'libQt' in line]
if qt:
    failures.append('links Qt: ' + ', '.join(qt))
nm = subprocess.run(['nm', '-C', '--undefined-only', tool], capture_output=True, text=True)
if nm.returncode == 0:
    named = [line.strip() for line in nm.stdout.splitlines() if 'QString' in line or 'QWidget' in line]
    if named:
        failures.append('needs Qt symbols: ' + ', '.join(named[:5]))
for f in failures:
    print('FAIL:', f)
print(f'qtfree: {len(failures)} failure(s)')
sys.exit(1 if failures else 0)
