#!/usr/bin/env python3
"""orvix-guitool layout and frame: the main window's layout rules line by line, the held
frame size and the monitor count; the real main frame driven by keys (the first menu's
first command, an accelerator, a special key), a menu item's help line, its close, and
the monitors it counts on the offscreen platform's screen list."""
import json
import os
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []


def run(args, env=None, timeout=120):
    p = subprocess.run([tool] + args, capture_output=True, text=True, timeout=timeout,
                       env=dict(os.environ, **(env or {})))
    return p.returncode, [l for l in p.stdout.splitlines()]


code, lines = run(['layout', '--user-mode', '1', '--video', '1', '--toolbar', '0', '--scrollers', '1',
                   '--client', '1920x1160'])
expected = ['menu 0 0 1920 30', 'statusBar 0 1125 1920 1160', 'videoControls 0 30 598 674', 'filler 598 30 1202 60',
            'videoWindow 598 60 1202 513', 'videoTimecode 598 513 1202 674', 'videoLocator 1202 30 1920 674',
            'trackView 172 674 1920 1050', 'trackViewInner 172 674 1920 1050', 'trackInfo 0 674 172 1050',
            'scrollerWindow 0 1050 1920 1125']
if code != 0 or lines != expected:
    failures.append(f'orvix layout: exit {code}: {lines}')
code, lines = run(['layout', '--user-mode', '0', '--video', '0', '--toolbar', '0', '--scrollers', '1',
                   '--client', '1920x1160'])
if 'trackView 172 30 1920 925' not in lines:
    failures.append(f'standard layout: {lines}')
# The dialog bar: shown at 1920 pixels with the toolbar, hidden at 1000.
_, wide = run(['layout', '--user-mode', '0', '--video', '0', '--toolbar', '1', '--scrollers', '1', '--client', '1920x1160'])
_, narrow = run(['layout', '--user-mode', '0', '--video', '0', '--toolbar', '1', '--scrollers', '1', '--client', '1000x700'])
if 'dialogBar 0 0 1920 28' not in wide or any(l.startswith('dialogBar') for l in narrow):
    failures.append(f'dialog bar: {wide[:1]} {narrow[:1]}')
_, held = run(['layout', '--user-mode', '0', '--video', '0', '--toolbar', '0', '--scrollers', '1', '--client', '1920x1160',
               '--drag', '400x300'])
if held[-1:] != ['frame 0 0 506 380']:
    failures.append(f'held drag: {held[-1:]}')
for desktop, monitors in (('3840x1200', 2), ('2560x1280', 1)):
    _, out = run(['layout', '--user-mode', '0', '--video', '0', '--toolbar', '0', '--scrollers', '1',
                  '--client', '1920x1160', '--desktop', desktop])
    if f'monitors {monitors}' not in out:
        failures.append(f'desktop {desktop}: {out[-1:]}')
code, _ = run(['layout', '--client', '10x'])
if code != 2:
    failures.append(f'a bad size: exit {code}')

with tempfile.TemporaryDirectory() as d:
    script = os.path.join(d, 'script.txt')
    with open(script, 'w') as f:
        f.write('select 57665\npane 1\nkey Alt,Down,Return\nwait 100\nkey Ctrl+X,Space,Shift+1\nwait 60\n'
                'layout\nclose\n')
    code, out = run(['frame', '--user-mode', '0', '--video', '0', '--script', script])
    steps = [l for l in out if not l.startswith('log: ')]
    logs = [l for l in out if l.startswith('log: ')]
    want = ['pane 1 Quit the program, asking to save the project', 'posted 57600', 'action 10 NewProject',
            'posted 57635', 'action 60 Cut', 'posted 34014', 'special 32', 'frame closed']
    missing = [w for w in want if w not in steps]
    if code != 0 or missing:
        failures.append(f'frame: exit {code}, missing {missing}: {steps}')
    if 'log: CDDMenu::MenuChosen: 0 1' not in logs or not any('CMainFrame::OnDestroy() - Completed' in l for l in logs):
        failures.append('frame: the menu choice or the close was not logged')
    # Two monitors of the offscreen platform's screen list count as two.
    screens = os.path.join(d, 'screens.json')
    with open(screens, 'w') as f:
        json.dump({'screens': [{'name': 'left', 'x': 0, 'y': 0, 'width': 1920, 'height': 1080},
                               {'name': 'right', 'x': 1920, 'y': 0, 'width': 1920, 'height': 1080}]}, f)
    with open(script, 'w') as f:
        f.write('monitors\n')
    code, out = run(['frame', '--script', script], env={'QT_QPA_PLATFORM': f'offscreen:configfile={screens}'})
    if 'monitors 2' not in out:
        failures.append(f'two screens: exit {code}: {[l for l in out if not l.startswith("log: ")]}')
    code, out = run(['frame', '--script', script])
    if 'monitors 1' not in out:
        failures.append(f'one screen: exit {code}: {[l for l in out if not l.startswith("log: ")]}')

for f in failures:
    print('FAIL:', f)
print(f'frame: {len(failures)} failure(s)')
sys.exit(1 if failures else 0)
