#!/usr/bin/env python3
"""`orvix-guitool dialog ID --dump` prints a dialog's widget tree with the control ids of
its template; `--shot` saves its picture (read back by ImageMagick's identify); unknown
dialogs and missing arguments are refused with a message."""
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


p = run('IDD_MESSAGEBOX_DIALOG', '--dump')
if p.returncode != 0:
    failures.append(f'dump: exit {p.returncode}: {p.stderr}')
ids = re.findall(r'^\s+\S+ (\d+) ', p.stdout, re.M)
if ids != ['1057', '1755', '1747', '1748', '1749', '1750']:
    failures.append(f'message box control ids: {ids}\n{p.stdout}')
if not p.stdout.startswith('CMessageBox IDD_MESSAGEBOX_DIALOG '):
    failures.append(f'message box root: {p.stdout.splitlines()[:1]}')

p = run('--list', 'x')
names = p.stdout.split()
for name in ('IDD_MESSAGEBOX_DIALOG', 'IDD_USER_STRING', 'IDD_FILE_LIST', 'CG_IDD_PROGRESS', 'IDD_AUDIO_DRIVER',
             'IDD_DIRECTSOUND_PROPS', 'IDD_ASIO_PROP', 'IDD_MYKERINOS_PROPS'):
    if name not in names:
        failures.append(f'--list lacks {name}: {names}')

with tempfile.TemporaryDirectory(prefix='orvix-dialog-shot-') as folder:
    for name in ('IDD_USER_STRING', 'CG_IDD_PROGRESS'):
        shot = os.path.join(folder, name + '.png')
        p = run(name, '--shot', shot)
        if p.returncode != 0 or not os.path.isfile(shot):
            failures.append(f'{name} shot: exit {p.returncode}: {p.stderr}')
            continue
        size = subprocess.run(['identify', '-format', '%w %h', shot], capture_output=True, text=True).stdout.split()
        if len(size) != 2 or int(size[0]) < 200 or int(size[1]) < 100:
            failures.append(f'{name} shot size: {size}')
    if os.path.exists(os.path.join(folder, 'IDD_USER_STRING.png.part')):
        failures.append('a half-written shot was left')

# A dialog that keeps its window rectangle writes it to a settings folder of the tool's
# own, never to the user's settings.
with tempfile.TemporaryDirectory(prefix='orvix-dialog-config-') as config:
    p = subprocess.run([tool, 'dialog', 'IDD_TIMECODE_DISPLAY', '--dump'], capture_output=True, text=True,
                       timeout=120, env=dict(env, QUILLON_CONFIG_DIR=config))
    if p.returncode != 0:
        failures.append(f'timecode display: exit {p.returncode}: {p.stderr}')
    if os.listdir(config):
        failures.append(f'the user settings were written: {os.listdir(config)}')

p = run('IDD_NO_SUCH_DIALOG', '--dump')
if p.returncode == 0 or 'no dialog "IDD_NO_SUCH_DIALOG"' not in p.stderr:
    failures.append(f'unknown dialog: exit {p.returncode}: {p.stderr}')
p = run('IDD_USER_STRING')
if p.returncode != 2:
    failures.append(f'no action: exit {p.returncode}')

for f in failures:
    print('FAIL:', f)
sys.exit(1 if failures else 0)
