#!/usr/bin/env python3
"""The dialogs of macros, action history, media devices and the VIR Uzuveva panels through
`orvix-guitool dialog`: they are listed; the media management dialog with no formatted
online device gives its message, again on Close, and stays open; the macro editor shows a
"--" comment in green, and refuses a line missing its parameter without closing; the
fader panel turns fader 3 at position 27 into the value 100 and records the move."""
import os
import re
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
env = dict(os.environ, QT_QPA_PLATFORM='offscreen')


def run(*args):
    return subprocess.run([tool, 'dialog', *args], capture_output=True, text=True, timeout=120, env=env)


names = run('--list').stdout.split()
for name in ('IDD_MACRO_DLG', 'IDD_MACRO_EDITOR', 'IDD_MACRO_TOOLBOX', 'IDD_ACTION_HISTORY',
             'IDD_DATASOURCE_MANAGER_DIALOG', 'IDD_DEVICE_LIST', 'IDD_DEVICE_PROPERTIES', 'IDD_FOLDERCHOOSER',
             'IDD_DSP_FACTORY_CHANNELS', 'IDD_YAMAHA_EFFECTS'):
    if name not in names:
        failures.append(f'--list lacks {name}')

with tempfile.TemporaryDirectory(prefix='orvix-subsystem-dialogs-') as folder:
    def script(text):
        path = os.path.join(folder, 'script.txt')
        with open(path, 'w') as f:
            f.write(text)
        return path

    # The tool's media store sees no formatted drive: the message at opening and on Close,
    # and the dialog still shown.
    p = run('IDD_DATASOURCE_MANAGER_DIALOG', '--script', script('click 1\n'), '--dump')
    told = [line for line in p.stdout.splitlines() if line.startswith('message: No online ')]
    if p.returncode != 0 or len(told) != 2:
        failures.append(f'media management message: exit {p.returncode}: {p.stdout[:600]}{p.stderr}')
    if not re.search(r'^CDataSourceDlg IDD_DATASOURCE_MANAGER_DIALOG "Media Management" .* visible$', p.stdout, re.M):
        failures.append(f'media management closed on Close: {p.stdout[:400]}')
    if 'devices have been found on this machine.' not in p.stdout or "'Convert to Media device' button." not in p.stdout:
        failures.append(f'media management message text: {told}')

    # The macro editor: the sample's comment drawn green (0, 125, 0) and its action words
    # dark blue.
    shot = os.path.join(folder, 'editor.png')
    p = run('IDD_MACRO_EDITOR', '--shot', shot)
    colours = subprocess.run(['convert', shot, '-format', '%c', 'histogram:info:-'], capture_output=True,
                             text=True).stdout.upper()
    if p.returncode != 0 or '#007D00' not in colours or '#000080' not in colours:
        failures.append(f'macro editor colours: exit {p.returncode}: {p.stderr}')
    p = run('IDD_MACRO_EDITOR', '--script', script('set 1213 PlayStop -- fine\\nLocate\nclick 1\n'), '--dump')
    if 'warning: Not enough parameters, line 1' not in p.stdout.splitlines():
        failures.append(f'macro editor missing parameter: exit {p.returncode}: {p.stdout[:400]}{p.stderr}')
    if not re.search(r'^CMacroEditor IDD_MACRO_EDITOR "Macro Editor" .* visible$', p.stdout, re.M):
        failures.append('the macro editor closed on a refused line')

    # Fader 3 (control 1225) dragged to position 27: value 127 - 27, recorded against the
    # value before (-1, none).
    p = run('IDD_DSP_FACTORY_CHANNELS', '--script', script('slide 1225 27\n'), '--dump')
    events = [line for line in p.stdout.splitlines() if line.startswith('automation ')]
    if p.returncode != 0 or events != ['automation 00000003 100 -1']:
        failures.append(f'fader automation: exit {p.returncode}: {events} {p.stderr}')
    p = run('IDD_DSP_FACTORY_CHANNELS', '--script', script('slide 2005 75\n'), '--dump')
    events = [line for line in p.stdout.splitlines() if line.startswith('automation ')]
    if events != ['automation 00010005 0.5 -1']:
        failures.append(f'pan automation: {events}')
    p = run('IDD_DSP_FACTORY_CHANNELS', '--script', script('slide 1 5\n'), '--dump')
    if p.returncode == 0:
        failures.append('a slide on no slider was played')

for f in failures:
    print('FAIL:', f)
sys.exit(1 if failures else 0)
