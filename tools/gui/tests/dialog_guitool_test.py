#!/usr/bin/env python3
"""`orvix-guitool dialog ID --dump` prints a dialog's widget tree with the control ids of
its template; `--shot` saves its picture (read back by ImageMagick's identify); unknown
dialogs and missing arguments are refused with a message."""
import os
import re
import shutil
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
             'IDD_DIRECTSOUND_PROPS', 'IDD_ASIO_PROP', 'IDD_MYKERINOS_PROPS', 'IDD_PROJECT_SETUP', 'IDD_NEW_PROJECT',
             'IDD_SAVE_AS', 'IDD_PROJECT_OPEN', 'IDD_PROJECT_MEDIA', 'IDD_SRC_OPTIONS', 'IDD_FRAME_RATE_OPTIONS',
             'IDD_TRACK_PROPS', 'IDD_CONSOLIDATION_DLG', 'IDD_INSERT_CLIP', 'CClipInfoDisplay',
             'CProjectNameDisplay'):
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

# The project dialogs: the first free name in the projects folder, and a slash typed
# into the save-as name taken out again with a warning.
with tempfile.TemporaryDirectory(prefix='orvix-dialog-projects-') as projects:
    for name in ('New Project', 'New Project1'):
        open(os.path.join(projects, name + '.quillon'), 'w').close()
    p = run('IDD_NEW_PROJECT', '--dump', '--projects', projects)
    if p.returncode != 0 or not re.search(r'^\s+QLineEdit 1347 "New Project2" ', p.stdout, re.M):
        failures.append(f'new project name: exit {p.returncode}: {p.stdout}{p.stderr}')
    script = os.path.join(projects, 'slash.txt')
    with open(script, 'w') as f:
        f.write('# a slash after the name\ntype 1347 /\ntype 1347 b\n')
    p = run('IDD_SAVE_AS', '--script', script, '--dump')
    if p.returncode != 0 or 'warning: Invalid character / entered' not in p.stdout.splitlines():
        failures.append(f'save as slash warning: exit {p.returncode}: {p.stdout}{p.stderr}')
    if not re.search(r'^\s+QLineEdit 1347 "Reel 2 mixb" ', p.stdout, re.M):
        failures.append(f'save as slash kept: {p.stdout}')
    with open(script, 'w') as f:
        f.write('click 1185\nset 1036 0\nclick 1\n')
    p = run('IDD_NEW_PROJECT', '--script', script, '--dump', '--projects', projects)
    if 'warning: Please enter an integer between 1 and 999999.' not in p.stdout.splitlines():
        failures.append(f'new project without tracks: {p.stdout}{p.stderr}')
    with open(script, 'w') as f:
        f.write('click 4242\n')
    p = run('IDD_SAVE_AS', '--script', script, '--dump')
    if p.returncode == 0 or 'no control 4242' not in p.stderr:
        failures.append(f'a script step on no control: exit {p.returncode}: {p.stderr}')

# The slider window of a filter over swh's fast look-ahead limiter (three parameters):
# 130 x 160 with sliders 1000, 1001 and 1002 at y 20, 60 and 100.
p = run('IDD_PLUGIN_DLG', '--dump')
if os.path.exists('/usr/lib/ladspa/fast_lookahead_limiter_1913.so'):
    if not re.match(r'GenericFilterEditor IDD_PLUGIN_DLG "Effect Parameters" \S+ 130x160 ', p.stdout):
        failures.append(f'filter editor window: {p.stdout}{p.stderr}')
    sliders = re.findall(r'^\s+QSlider (\d+) "" 10,(\d+) 100x20 ', p.stdout, re.M)
    if sliders != [('1000', '20'), ('1001', '60'), ('1002', '100')]:
        failures.append(f'filter editor sliders: {sliders}\n{p.stdout}')

# The Filter Manager with "All types": the VST 2 plug-ins of the VST folders and their
# sub-folders, the labels Debian's listplugins lists and the two built-in effects, sorted.
def is_vst_entry(path):
    """A plug-in library, not a library the plug-ins share: it exports a VST 2 entry point."""
    if not shutil.which('nm'):
        return True
    names = subprocess.run(['nm', '-D', '--defined-only', path], capture_output=True, text=True).stdout.split()
    return 'VSTPluginMain' in names or 'main' in names


if shutil.which('listplugins'):
    ladspa_path = os.environ.get('LADSPA_PATH', '/usr/lib/ladspa:/usr/local/lib/ladspa')
    listed = subprocess.run(['listplugins'], capture_output=True, text=True,
                            env=dict(os.environ, LADSPA_PATH=ladspa_path)).stdout
    want = set(re.findall(r'\(\d+/([^)]+)\)\s*$', listed, re.M))
    for folder in ('/usr/lib/vst', '/usr/lib/x86_64-linux-gnu/vst', '/usr/local/lib/vst'):
        for root, _, files in os.walk(folder):
            want |= {f[:-3][:64] for f in files if f.endswith('.so') and is_vst_entry(os.path.join(root, f))}
    want |= {'Quillon Flash Effect', 'Quillon Inverse Effect'}
    with tempfile.TemporaryDirectory(prefix='orvix-filters-') as folder:
        script = os.path.join(folder, 'all.txt')
        with open(script, 'w') as f:
            f.write('click 1279\nrows 1111\n')
        p = subprocess.run([tool, 'dialog', 'IDD_FILTER_DIALOG', '--script', script, '--dump'], capture_output=True,
                           text=True, timeout=120, env=dict(env, LADSPA_PATH=ladspa_path))
        rows = re.findall(r'^row \d+: (.*)$', p.stdout, re.M)
        if p.returncode != 0 or set(rows) != want or len(rows) != len(want):
            failures.append(f'filter manager: missing {sorted(want - set(rows))[:5]}, extra {sorted(set(rows) - want)[:5]}'
                            f' ({p.returncode}: {p.stderr})')
        if rows != sorted(rows):
            failures.append('filter manager: the list is not sorted')

p = run('IDD_NO_SUCH_DIALOG', '--dump')
if p.returncode == 0 or 'no dialog "IDD_NO_SUCH_DIALOG"' not in p.stderr:
    failures.append(f'unknown dialog: exit {p.returncode}: {p.stderr}')
p = run('IDD_USER_STRING')
if p.returncode != 2:
    failures.append(f'no action: exit {p.returncode}')

for f in failures:
    print('FAIL:', f)
sys.exit(1 if failures else 0)
