#!/usr/bin/env python3
"""`orvix-guitool dialog` over the preference sheets: the pages of each sheet (the
watermark page only with the card's renderer installed), every page template listed,
scripts that turn tabs and click by control id, and `--settings-diff`, which prints the
settings a dialog changed once it closed: a preset button followed by Cancel leaves the
preset's values changed, a page never opened writes nothing on OK, soft-edit durations
are stored in whole hundreds of microseconds and a com port out of range keeps the
sheet open and changes nothing."""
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


def tabs(out):
    m = re.search(r'QTabBar \S+ "([^"]*)"', out)
    return m.group(1).replace('[', '').replace(']', '').split('|') if m else []


def scripted(sheet, steps):
    with tempfile.NamedTemporaryFile('w', suffix='.txt', delete=False) as f:
        f.write('\n'.join(steps) + '\n')
    try:
        return run(sheet, '--script', f.name, '--settings-diff')
    finally:
        os.unlink(f.name)


def changes(p):
    return [l[len('changed '):] for l in p.stdout.splitlines() if l.startswith('changed ')]


general = ['Options', 'Projects', 'Scrollers', 'Playback', 'Video Capture', 'Audio Capture', 'Skins']
p = run('SHEET_GENERAL_PREFERENCES', '--dump')
if p.returncode != 0 or tabs(p.stdout) != general:
    failures.append(f'General Preferences without the renderer: {tabs(p.stdout)} {p.stderr[-300:]}')
p = run('SHEET_GENERAL_PREFERENCES', '--dump', '--decklink')
if tabs(p.stdout) != general + ['Watermark']:
    failures.append(f'General Preferences with the renderer: {tabs(p.stdout)}')
p = run('SHEET_GLOBAL_SETUP', '--dump')
if tabs(p.stdout) != ['Editor Display', 'Console', 'Projects', 'Video', 'Video Capture', 'CD', 'Skins', 'Presets']:
    failures.append(f'Quillon Global Setup: {tabs(p.stdout)}')

names = run('--list', 'x').stdout.split()
for name in ('IDD_SETUP_ORVIX_OPTIONS', 'IDD_SETUP_PROJECT', 'IDD_SETUP_EDITOR_DISPLAY', 'IDD_SETUP_PRESETS',
             'IDD_SETUP_VIDEO', 'IDD_SETUP_VIDEO_PLAYBACK', 'IDD_SETUP_CAPTURE', 'IDD_SETUP_AUDIO_CAPTURE',
             'IDD_SETUP_CONSOLE', 'IDD_SETUP_KELSO', 'IDD_SETUP_SCROLLERS', 'IDD_SETUP_SKINS', 'IDD_SETUP_SECURITY',
             'IDD_SETUP_CD', 'IDD_TAB_DRIVE', 'IDD_GLOBAL_SETUP', 'IDD_ORVIX_SAFE_MODE', 'IDD_DRAGFILE_OPTIONS',
             'SHEET_GENERAL_PREFERENCES', 'SHEET_GLOBAL_SETUP'):
    if name not in names:
        failures.append(f'--list lacks {name}')

# "Pellot", then Cancel: its values stay in force.
p = scripted('SHEET_GLOBAL_SETUP', ['tab Presets', 'click 1031', 'click 2'])
want = ['Editor/playHeadIsOverClips: 1 -> 0', 'Editor/tracksShowLayerInformation: 0 -> 1',
        'Editor/viewProfilesInClip: 1 -> 0', 'Global Setup/sizeOfLocators: 305 -> 282']
if p.returncode != 0 or changes(p) != want:
    failures.append(f'preset then Cancel: exit {p.returncode} {changes(p)} {p.stderr[-300:]}')

# "Home User Post with Video", then OK: the Video page, never opened, leaves the
# preset's user mode and locator size; the Editor Display page, open from the start,
# stores what the preset set.
p = scripted('SHEET_GLOBAL_SETUP', ['tab Presets', 'click 1032', 'click 1'])
got = changes(p)
for line in ('Global Setup/User Mode: 1 -> 0', 'Global Setup/sizeOfLocators: 305 -> 282',
             'Editor/viewEditingToolBar: 0 -> 1'):
    if line not in got:
        failures.append(f'preset then OK lacks {line}: {got}')
if any(l.startswith('Video/') for l in got):
    failures.append(f'a page never opened wrote its section: {got}')

# Soft edits typed in microseconds on the Playback page.
for typed, stored in (('1', 100), ('100', 100), ('101', 200)):
    p = scripted('SHEET_GENERAL_PREFERENCES', ['tab Playback', f'set 1476 {typed}', 'click 1'])
    line = f'Global Setup/Auto Fade Duration: 1500 -> {stored}'
    if line not in changes(p):
        failures.append(f'soft edit {typed}: {changes(p)} {p.stderr[-300:]}')

# A com port out of range: the range is told, the sheet stays open, Cancel then
# changes nothing.
p = scripted('SHEET_GLOBAL_SETUP', ['tab Console', 'set 1025 9', 'click 1', 'click 2'])
if 'warning: Please enter an integer between 1 and 4.' not in p.stdout or changes(p):
    failures.append(f'com port 9: {p.stdout}')

p = scripted('SHEET_GLOBAL_SETUP', ['tab Nowhere'])
if p.returncode == 0 or 'no tab Nowhere' not in p.stderr:
    failures.append(f'an unknown tab: exit {p.returncode}: {p.stderr}')

for f in failures:
    print('FAIL:', f)
print(f'setup: {len(failures)} failure(s)')
sys.exit(1 if failures else 0)
