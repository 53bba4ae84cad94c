#!/usr/bin/env python3
"""The drawing demo's screenshot matches its reviewed picture both offscreen and on an X
server (Xvfb, through xvfb-run), where the picture is what the server shows of the
window. The screenshots, reviewed pictures and differences stay in the build folder
(gui-pictures/orvix_guitool)."""
import os
import random
import shutil
import subprocess
import sys
# xvfb-run whose command waits until the new server takes a client.
XVFB_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'scripts', 'xvfb-run-ready')

tool, source, build = sys.argv[1], sys.argv[2], sys.argv[3]
golden = os.path.join(source, 'gui', 'draw', 'tests', 'data', 'goldens', 'drawing-demo.png')
out = os.path.join(build, 'gui-pictures', 'orvix_guitool')
os.makedirs(out, exist_ok=True)
failures = []


def demo(prefix, name, extra):
    shot = os.path.join(out, name + '.png')
    if os.path.exists(shot):
        os.remove(shot)
    env = dict(os.environ)
    env.pop('ORVIX_UPDATE_GOLDENS', None)  # a golden is rewritten only by the GUI tests
    p = subprocess.run(prefix + [tool, 'demo', '--screenshot', shot, '--golden', golden] + extra,
                       capture_output=True, text=True, timeout=120, env=env)
    print(p.stdout.strip())
    if p.returncode != 0 or 'matches' not in p.stdout:
        failures.append(f'{name}: exit {p.returncode}: {p.stdout.strip()} {p.stderr.strip()[-500:]}')
    elif not os.path.isfile(shot):
        failures.append(f'{name}: no screenshot')
    return p.stdout


offscreen = demo([], 'demo-offscreen', ['--offscreen'])
if 'on offscreen' not in offscreen:
    failures.append('the offscreen run did not use the offscreen platform')

if shutil.which('xvfb-run'):
    env_display = {k: v for k, v in os.environ.items() if k != 'QT_QPA_PLATFORM'}
    os.environ.clear()
    os.environ.update(env_display)
    def xvfb():
        return [XVFB_RUN, '-a', '-n', str(random.randint(100, 30000)), '-s', '-screen 0 1024x768x24']
    before = len(failures)
    shown = demo(xvfb(), 'demo-xvfb', [])
    # On a loaded machine a fresh X server now and then refuses its first client; that is
    # the server's start, not the program's drawing, so the run is tried once more on
    # another server before it counts.
    if len(failures) > before and 'could not connect to display' in failures[-1]:
        print('the X server refused the first connection; trying another server:', failures.pop())
        shown = demo(xvfb(), 'demo-xvfb', [])
    if 'on xcb' not in shown:
        failures.append('the run under xvfb-run did not use the X server')
else:
    print('xvfb-run is not installed: the X server run is skipped')

for f in failures:
    print('FAIL:', f)
print(f'demo: {len(failures)} failure(s)')
sys.exit(1 if failures else 0)
