#!/usr/bin/env python3
"""orvix-guitool offline-editor: the project's sample offline library with an editor of
its own shows that editor in the program's offline editor window on an X server (Xvfb,
through xvfb-run): the window's client area is the size the plug-in asks, the open
floating window field reads 9 while it is open and 0 once it is hidden, the picture is
the plug-in's own Xlib drawing (read back by ImageMagick), a second show puts the window
back where the user left it, and closing the window hides the editor. Offscreen there is
no window a plug-in can draw into: no editor opens and the field stays 0."""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

XVFB_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'scripts', 'xvfb-run-ready')
tool, source, build = sys.argv[1], sys.argv[2], sys.argv[3]
out = os.path.join(build, 'gui-pictures', 'orvix_guitool')
os.makedirs(out, exist_ok=True)
failures = []

library = os.path.join(build, 'effects', 'orvix_sample_offline_editor.so')
if not os.path.isfile(library):
    print('the sample offline editor library is not built (libx11-dev missing?): skipped')
    sys.exit(0)


def run(folder, args, xvfb):
    with tempfile.TemporaryDirectory() as d:
        env = {k: v for k, v in os.environ.items() if k not in ('QT_QPA_PLATFORM', 'SAMPLE_OFFLINE_NO_X')}
        env.update(QUILLON_CONFIG_DIR=os.path.join(d, 'c'), XDG_RUNTIME_DIR=d, HOME=d)
        env.pop('ORVIX_UPDATE_GOLDENS', None)
        prefix = []
        if xvfb:
            prefix = [XVFB_RUN, '-a', '-n', str(random.randint(100, 30000)), '-s', '-screen 0 1024x768x24']
        else:
            env['QT_QPA_PLATFORM'] = 'offscreen'
        cmd = prefix + [tool, 'offline-editor', folder, 'Gain Editor', *args]
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=180, env=env)
        if xvfb and p.returncode != 0 and 'could not connect to display' in p.stderr:
            p = subprocess.run(cmd, capture_output=True, text=True, timeout=180, env=env)
    return p


def pixel(shot, x, y):
    r = subprocess.run(['convert', shot, '-format', f'%[hex:p{{{x},{y}}}]', 'info:'], capture_output=True, text=True)
    return r.stdout.strip().upper()[:6]


with tempfile.TemporaryDirectory() as plugins:
    # The offline folder must be the user's own and not writable by others.
    os.chmod(plugins, 0o755)
    shutil.copy(library, os.path.join(plugins, 'gain_editor.so'))
    os.chmod(os.path.join(plugins, 'gain_editor.so'), 0o644)

    p = run(plugins, [], xvfb=False)
    print('offscreen', p.stdout.strip().replace('\n', ' | '))
    if p.returncode != 0 or 'editor none field 0' not in p.stdout.splitlines():
        failures.append(f'offscreen: expected no editor and the field at 0: exit {p.returncode}: {p.stdout} '
                        f'{p.stderr[-400:]}')

    if not shutil.which('xvfb-run') or not shutil.which('convert'):
        print('xvfb-run or ImageMagick is not installed: the X server run is skipped')
    else:
        shot = os.path.join(out, 'offline-editor.png')
        if os.path.exists(shot):
            os.remove(shot)
        p = run(plugins, ['--shot', shot, '--move', '300,200', '--close'], xvfb=True)
        print('xvfb', p.stdout.strip().replace('\n', ' | '))
        lines = p.stdout.splitlines()
        m = re.search(r'^editor (\d+)x(\d+) field (\d+) drawn (\d)$', p.stdout, re.M)
        if p.returncode != 0 or not m:
            failures.append(f'on Xvfb: expected the editor: exit {p.returncode}: {p.stdout} {p.stderr[-600:]}')
        else:
            w, h, field, drawn = map(int, m.groups())
            if (w, h) != (240, 120):
                failures.append(f'the window is {w}x{h}, not the 240x120 the plug-in asks')
            if field != 9 or drawn != 1:
                failures.append(f'while open: field {field}, plug-in window inside ours {drawn}')
            if 'hidden field 0 windows 0' not in lines:
                failures.append(f'hiding left the field or a window: {p.stdout}')
            if 'again at 300,200' not in lines:
                failures.append(f'the second show is not where the window was left: {p.stdout}')
            if 'closed field 0 open 0' not in lines:
                failures.append(f'closing the window left the editor open: {p.stdout}')
            if not os.path.isfile(shot):
                failures.append('no picture')
            else:
                size = subprocess.run(['identify', '-format', '%w %h', shot], capture_output=True,
                                      text=True).stdout.split()
                if size != ['240', '120']:
                    failures.append(f'picture {size} for a window of 240x120')
                # The plug-in's field and its gain bar (0.5: up to x = 120).
                for (x, y, want) in ((5, 5, '203070'), (60, 60, 'F0C020'), (200, 60, '203070')):
                    got = pixel(shot, x, y)
                    if got != want:
                        failures.append(f'pixel {x},{y} is {got}, the plug-in drew {want} there')

for f in failures:
    print('FAIL:', f)
print(f'offline_editor: {len(failures)} failure(s)')
sys.exit(1 if failures else 0)
