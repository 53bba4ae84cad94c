#!/usr/bin/env python3
"""orvix-guitool video, tcfield and calc: the picture fitted by the display aspect, the
field shown by the play head, the locator strip's layout, the timecode field's digit
rules and signs, the digit mask's completion and the time calculator."""
import os
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []


def run(*args, code=0):
    with tempfile.TemporaryDirectory() as d:
        env = dict(os.environ, QT_QPA_PLATFORM='offscreen', QUILLON_CONFIG_DIR=os.path.join(d, 'c'), XDG_RUNTIME_DIR=d)
        p = subprocess.run([tool, *args], capture_output=True, text=True, timeout=60, env=env)
    if p.returncode != code:
        failures.append(f'{" ".join(args)}: exit {p.returncode}: {p.stderr.strip()[-300:]}')
    return p.stdout.splitlines()


def expect(args, lines):
    out = run(*args)
    if out[:len(lines)] != lines:
        failures.append(f'{" ".join(args)}: {out} (expected {lines})')


expect(['video', 'fit', '--frame', '720x486', '--area', '1000x500', '--aspect', '0'], ['picture 666 500 bars 167'])
expect(['video', 'fit', '--frame', '720x576', '--area', '800x600', '--aspect', '2'], ['picture 800 600 bars 0'])
expect(['video', 'fit', '--frame', '720x576', '--area', '0x600', '--aspect', '2'], ['picture 0 600 bars 0'])
expect(['video', 'field', '--setting', '3', '--offset', '0.75'], ['field 2'])
expect(['video', 'field', '--setting', '3', '--offset', '0.25'], ['field 1'])
expect(['video', 'field', '--setting', '3', '--offset', '0.75', '--playing'], ['field 1'])
out = run('video', 'locators', '--size', '305', '--width', '400')
if not out or out[0].split()[:3] != ['122', '91', '3']:
    failures.append(f'locators 305/400: {out}')
expect(['video', 'locators', '--size', '10', '--width', '400', '--height', '1000'], ['4 3 50 3', 'slots 150'])
expect(['video', 'locators', '--size', '1000', '--width', '400'], ['400 300 1 1', 'slots 1'])
expect(['video', 'locators', '--size', '305', '--width', '400', '--count', '40'],
       ['122 91 3 5', 'slots 15', 'end enabled first 27'])

expect(['tcfield', '--format', 'hmsf', '--keys', '1,2,3,Backspace'],
       ['1 00:00:00:01', '2 00:00:00:12', '3 00:00:01:23', 'Backspace 00:00:00:12', 'committed 00:00:00:12'])
out = run('tcfield', '--format', 'hmsf', '--sign', '2', '--value', '+00:00:00:05', '--keys',
          'Home,Right,Right,Right,Down,Down,Down,Down,Down,Down')
if [l.split()[1] for l in out[4:10]] != ['+00:00:00:04', '+00:00:00:03', '+00:00:00:02', '+00:00:00:01',
                                         '+00:00:00:00', '-00:00:00:01'] or 'committed -00:00:00:01' not in out:
    failures.append(f'sign table: {out}')
expect(['tcfield', '--complete', '1:2'], ['00:00:01:02'])
expect(['tcfield', '--complete', '-1:2'], ['-00:00:01:02'])
out = run('tcfield', '--format', 'hmsf', '--validate', '--keys', 'Home,Right,7,5')
if out[3] != '5 00:75:00:00 invalid' or 'committed 00:00:00:00' not in out:
    failures.append(f'minutes 75: {out}')
out = run('tcfield', '--format', 'hmsf', '--rate', '29.97DF', '--validate', '--keys', '1,0,0,0,0')
if out[-3] != '0 00;01;00;00 invalid':
    failures.append(f'drop frame: {out}')
run('tcfield', '--format', 'nonsense', '--keys', '1', code=1)
run('tcfield', '--format', 'hmsf', '--value', '99:00:00:00', code=1)

expect(['calc', '--frames', '2', '--fps', '25', '--rate', '48000'], ['3840 80 8'])
expect(['calc', '--frames', '25', '--fps', '30', '--rate', '96000'], ['80000 833 83'])
run('calc', '--frames', '2', '--fps', '17', '--rate', '48000', code=1)

for f in failures:
    print('FAIL:', f)
print(f'video: {len(failures)} failure(s)')
sys.exit(1 if failures else 0)
