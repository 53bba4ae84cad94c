#!/usr/bin/env python3
"""orvixzet installed (cmake --install into a folder of the test's own): the program in
bin, the mixer-link library in lib, the shared assets in share/orvixzet. Started on a
base folder that does not exist yet (as one chosen in the start-up dialog), with the
offscreen platform, it shows its window with every skin read from the installed data
folder (no skin "was not loaded", no "Could not find GUI File"), makes the machine rack's
window from the installed machine pictures and gives the new base folder the standard
dissolve presets, without copying the skins into it. The same program alone in a folder,
with no assets anywhere, shows what is then missing."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from program_copy import place_program, set_base_folder

cmake, build = sys.argv[1], sys.argv[2]
failures = []
BASE_ENV = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM')}
# The sanitized program on a busy machine can take tens of seconds to show its window.
START_SECONDS = 180


def wait_for(path, text, seconds=START_SECONDS):
    end = time.time() + seconds
    while time.time() < end:
        if os.path.exists(path):
            with open(path, 'rb') as f:
                if text.encode() in f.read():
                    return True
        time.sleep(0.1)
    return False


def run(program, d):
    """Runs `program` with the fresh base folder `d`/base until its window is shown; the
    debug log and the base folder's listing of its first level."""
    base = os.path.join(d, 'base')
    config = os.path.join(d, 'config')
    set_base_folder(config, base)
    env = dict(BASE_ENV, QT_QPA_PLATFORM='offscreen', QUILLON_CONFIG_DIR=config, XDG_RUNTIME_DIR=d,
               HOME=os.path.join(d, 'home'), XDG_DATA_HOME=os.path.join(d, 'home', 'data'))
    os.makedirs(env['HOME'], exist_ok=True)
    log = os.path.join(base, 'Debug', 'Debugs.log')
    proc = subprocess.Popen([program, '-NOBUFFERDEBUG', '-NSD'], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    shown = wait_for(log, 'Main window shown')
    proc.send_signal(signal.SIGTERM)
    try:
        proc.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        failures.append(f'{program}: did not end after SIGTERM')
    if not shown:
        failures.append(f'{program}: the window was never shown')
    debugs = open(log, errors='replace').read() if os.path.exists(log) else ''
    return debugs, sorted(os.listdir(base)) if os.path.isdir(base) else []


def missing_skins(debugs):
    return [l for l in debugs.splitlines() if 'was not loaded' in l or 'Could not find GUI File' in l]


with tempfile.TemporaryDirectory() as d:
    prefix = os.path.join(d, 'prefix')
    p = subprocess.run([cmake, '--install', build, '--prefix', prefix], capture_output=True, text=True, timeout=300)
    if p.returncode != 0:
        failures.append(f'install: exit {p.returncode}: {p.stderr.strip()[-500:]}')
    program = os.path.join(prefix, 'bin', 'orvixzet')
    data = os.path.join(prefix, 'share', 'orvixzet')
    for path in (program, os.path.join(prefix, 'lib', 'libtarvexkelso.so'), os.path.join(data, 'Guix', 'RavelLogoDialog.gix'),
                 os.path.join(data, 'HalvanPics', 'pics', 'Locate.gix'),
                 os.path.join(data, 'Dissolves', 'StandardLinear.dsv'), os.path.join(data, 'Pictures', 'NoMedia.vmu')):
        if not os.path.exists(path):
            failures.append(f'not installed: {os.path.relpath(path, prefix)}')
    if os.path.exists(program):
        run_folder = os.path.join(d, 'installed')
        os.makedirs(run_folder)
        debugs, listing = run(program, run_folder)
        for line in missing_skins(debugs):
            failures.append(f'installed: {line}')
        for text in ('Finished creating Track view surfaces', 'Machine control: the rack window is ready'):
            if text not in debugs:
                failures.append(f'installed: no "{text}" in the debug log')
        if 'CMainFrame::SetupVideoCachePictures - Failed' in debugs:
            failures.append('installed: a placeholder picture did not load')
        dissolves = os.path.join(run_folder, 'base', 'Dissolves')
        if not os.path.isdir(dissolves) or 'StandardLinear.dsv' not in os.listdir(dissolves):
            failures.append(f'installed: the new base folder has no standard dissolve presets: {listing}')
        for own in ('Guix', 'HalvanPics'):
            if own in listing:
                failures.append(f'installed: the skins were copied into the base folder ({own})')

        # The program alone, no assets beside it nor installed: the skins are missing.
        alone = os.path.join(d, 'alone')
        os.makedirs(alone)
        copy = os.path.join(alone, 'orvixzet')
        place_program(program, copy)
        debugs, _ = run(copy, alone)
        if not missing_skins(debugs):
            failures.append('alone: no missing skin reported; the check above proves nothing')

for f in failures:
    print('FAIL:', f)
print(f'installed assets: {len(failures)} failure(s)')
sys.exit(1 if failures else 0)
