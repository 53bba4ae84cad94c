#!/usr/bin/env python3
"""orvix-guitool filter-editor: a Debian VST 2 plug-in with an editor of its own shows
that editor inside the filter's window on an X server (Xvfb, through xvfb-run): the
window's client area is the size the plug-in asks, asking again shows no second window,
the picture is the plug-in's drawing (read back by ImageMagick), and closing the window
closes the plug-in's editor. Offscreen, and for a plug-in whose editor shows nothing,
the slider window opens instead."""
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

# Debian's VST 2 plug-ins with editors of their own (dpf-plugins-vst, lsp-plugins-vst).
CANDIDATES = [('/usr/lib/vst', '3BandEQ-vst'), ('/usr/lib/vst', 'MVerb-vst'),
              ('/usr/lib/vst/lsp-plugins', 'compressor-mono')]


def run(args, xvfb=False, extra_env=None):
    with tempfile.TemporaryDirectory() as d:
        env = {k: v for k, v in os.environ.items() if k != 'QT_QPA_PLATFORM'}
        # Plug-ins keep settings of their own under HOME: a folder of the run's.
        env.update(QUILLON_CONFIG_DIR=os.path.join(d, 'c'), XDG_RUNTIME_DIR=d, HOME=d)
        env.pop('ORVIX_UPDATE_GOLDENS', None)
        if extra_env:
            env.update(extra_env)
        prefix = []
        if xvfb:
            prefix = [XVFB_RUN, '-a', '-n', str(random.randint(100, 30000)), '-s', '-screen 0 1024x768x24']
        else:
            env['QT_QPA_PLATFORM'] = 'offscreen'
        p = subprocess.run(prefix + [tool, 'filter-editor', *args], capture_output=True, text=True, timeout=180,
                           env=env)
    return p


def sliders_line(p, what):
    m = re.search(r'^editor sliders (\d+)x(\d+) sliders (\d+)$', p.stdout, re.M)
    if p.returncode != 0 or not m:
        failures.append(f'{what}: expected the slider window: exit {p.returncode}: {p.stdout} {p.stderr[-400:]}')
        return None
    w, h, n = map(int, m.groups())
    if w != 130 or h != 40 * n + 40 or n < 1:
        failures.append(f'{what}: slider window {w}x{h} with {n} sliders')
    return n


present = [(d, n) for d, n in CANDIDATES if os.path.isfile(os.path.join(d, n + '.so'))]
if not present:
    print('no Debian VST 2 plug-in with an editor is installed (dpf-plugins-vst, lsp-plugins-vst): skipped')
    sys.exit(0)
folder, name = present[0]

# Offscreen there is no window a plug-in can draw into: the sliders.
sliders_line(run([name, '--folder', folder, '--offscreen']), f'{name} offscreen')

if not shutil.which('xvfb-run'):
    print('xvfb-run is not installed: the X server runs are skipped')
else:
    shown = None
    for folder, name in present:
        shot = os.path.join(out, f'vst-editor-{name}.png')
        if os.path.exists(shot):
            os.remove(shot)
        # The plug-ins' editors keep memory of their own past their close (in modules
        # unloaded by then), which a leak check of a sanitizer build would count as ours.
        third_party = {'ASAN_OPTIONS': (os.environ.get('ASAN_OPTIONS', '') + ':detect_leaks=0').lstrip(':')}
        p = run([name, '--folder', folder, '--twice', '--close', '--shot', shot], xvfb=True, extra_env=third_party)
        if p.returncode != 0 and 'could not connect to display' in p.stderr:
            p = run([name, '--folder', folder, '--twice', '--close', '--shot', shot], xvfb=True, extra_env=third_party)
        print(name, p.stdout.strip().replace('\n', ' | '))
        m = re.search(r'^editor native (\d+)x(\d+) shown 1 turns (\d+)$', p.stdout, re.M)
        if p.returncode != 0 or not m:
            failures.append(f'{name} on Xvfb: expected its own editor: exit {p.returncode}: {p.stdout} {p.stderr[-400:]}')
            continue
        w, h = int(m.group(1)), int(m.group(2))
        if 'windows 1' not in p.stdout.splitlines():
            failures.append(f'{name}: asking again did not keep one window: {p.stdout}')
        if 'closed open 0' not in p.stdout.splitlines():
            failures.append(f'{name}: closing the window left the editor open: {p.stdout}')
        if not os.path.isfile(shot):
            failures.append(f'{name}: no picture')
            continue
        size = subprocess.run(['identify', '-format', '%w %h %k', shot], capture_output=True, text=True).stdout.split()
        if size[:2] != [str(w), str(h)]:
            failures.append(f'{name}: picture {size} for a window of {w}x{h}')
        elif int(size[2]) < 16:
            failures.append(f'{name}: the picture holds {size[2]} colours: the plug-in drew nothing')
        shown = name

    # An editor that puts nothing into our window: the sliders take its place.
    test_vst = os.path.join(build, 'effects', 'orvix_test_vst.so')
    if os.path.isfile(test_vst):
        with tempfile.TemporaryDirectory() as d:
            shutil.copy(test_vst, os.path.join(d, 'silent.so'))
            p = run(['silent', '--folder', d, '--close'], xvfb=True, extra_env={'ORVIX_TEST_VST_EDITOR': '200x100'})
            if p.returncode != 0 and 'could not connect to display' in p.stderr:
                p = run(['silent', '--folder', d, '--close'], xvfb=True, extra_env={'ORVIX_TEST_VST_EDITOR': '200x100'})
            print('silent', p.stdout.strip().replace('\n', ' | '))
            if sliders_line(p, 'an editor that shows nothing') == 1 and 'closed open 0' not in p.stdout.splitlines():
                failures.append(f'an editor that shows nothing was left open: {p.stdout}')
    else:
        print('the project\'s test VST plug-in is not built: its case is skipped')

for f in failures:
    print('FAIL:', f)
print(f'filter_editor: {len(failures)} failure(s)')
sys.exit(1 if failures else 0)
