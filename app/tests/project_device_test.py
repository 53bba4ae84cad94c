#!/usr/bin/env python3
"""orvixzet's start-up check of the project device, under xvfb-run: with the "DataSource"
setting "RequireProjectDevice" on and no formatted online media device, the media
management dialog runs in its start-up form; Cancel (a scripted answer) ends the program
(its message box answered by the script too) with exit code 1 and "... will not run without a valid project device.", before any main
window is made. With the setting off the program starts as before."""
import os
import random
import shutil
import subprocess
import sys
import tempfile

from program_copy import place_program, set_base_folder
# xvfb-run whose command waits until the new server takes a client.
XVFB_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'xvfb-run-ready')

program, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
failures = []
BASE_ENV = {k: v for k, v in os.environ.items()
            if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM', 'ORVIX_DIALOG_ANSWERS')}
REQUIRE = ('REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quillon\\Orvix ZET\\DataSource]\r\n'
           '"RequireProjectDevice"=dword:00000001\r\n')


def read(path):
    if not os.path.exists(path):
        return ''
    with open(path, 'rb') as f:
        return f.read().decode('utf-8', 'replace')


def make_run(d, user):
    place_program(program, os.path.join(d, 'orvixzet'))
    shutil.copytree(os.path.join(build, 'gui', 'assets', 'Guix'), os.path.join(d, 'Guix'))
    # The program copy's folder is the base folder, where the logs go. Settings that hold
    # a base folder make no first start, which would make the home folder (`d`) a media
    # device that the check accepts as the project device.
    config = os.path.join(d, 'config')
    set_base_folder(config, d)
    if user:
        with open(os.path.join(config, 'user.reg'), 'w', newline='') as f:
            f.write(user)
    runtime = os.path.join(d, 'run')
    os.makedirs(runtime, mode=0o700)
    return dict(BASE_ENV, QUILLON_CONFIG_DIR=config, XDG_RUNTIME_DIR=runtime, HOME=d)


def under_xvfb(env, script, seconds=180):
    xvfb = [XVFB_RUN, '-a', '-n', str(random.randint(100, 30000)), '-s', '-screen 0 1920x1200x24']
    return subprocess.run(xvfb + ['bash', '-c', script], env=env, capture_output=True, text=True, timeout=seconds)


if not shutil.which('xvfb-run'):
    print('xvfb-run is missing: scripts/install-deps installs it')
    sys.exit(1)

with tempfile.TemporaryDirectory() as d:
    env = make_run(d, REQUIRE)
    env['ORVIX_DIALOG_ANSWERS'] = 'IDD_DATASOURCE_MANAGER_DIALOG=cancel,userMessage=ok'
    p = under_xvfb(env, f'cd "{d}" && ./orvixzet -NOBUFFERDEBUG -NSD; echo "exit $?"')
    log = read(os.path.join(d, 'Debug', 'Debugs.log')) + read(os.path.join(d, 'Debug', 'Permanent.log'))
    if 'exit 1' not in p.stdout.splitlines():
        failures.append(f'cancelled start-up check: {p.stdout[-400:]} {p.stderr[-400:]}')
    if 'will not run without a valid project device.' not in p.stderr:
        failures.append(f'the refusal was not told: {p.stderr[-600:]}')
    if 'Main window shown' in log:
        failures.append('a main window was made although the start was refused')

# Without the setting the check does not stop the program (which ends on SIGTERM).
with tempfile.TemporaryDirectory() as d:
    env = make_run(d, '')
    script = (f'cd "{d}" && (./orvixzet -NOBUFFERDEBUG -NSD & pid=$!; '
              f'for i in $(seq 1 600); do grep -q "Main window shown" Debug/Debugs.log 2>/dev/null && break; '
              f'sleep 0.2; done; kill -TERM $pid; wait $pid; echo "exit $?")')
    p = under_xvfb(env, script, seconds=240)
    if 'exit 0' not in p.stdout.splitlines():
        failures.append(f'without the setting: {p.stdout[-400:]} {p.stderr[-600:]}')

for f in failures:
    print('FAIL:', f)
sys.exit(1 if failures else 0)
