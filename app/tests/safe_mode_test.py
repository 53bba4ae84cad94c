#!/usr/bin/env python3
"""orvixzet -SafeMode under xvfb-run: the safe-mode dialog opens before the main window;
xdotool clicks "Reset All To Default Settings" and then "Cancel" (their places taken
from orvix-guitool's widget tree of the same dialog); the program ends with 0 without a
main window, and the seven sections it reset hold their defaults in the settings store,
where the run had put other values first. A second start without the switch and with
the start-up flag left at 1 (a start that stopped) opens the dialog again, and Escape
ends that one too."""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

from program_copy import place_program, set_base_folder
# xvfb-run whose command waits until the new server takes a client.
XVFB_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'xvfb-run-ready')
# The first visible window of a name, asked for again until it exists (never an empty id).
WAIT_WINDOW = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'wait-window')

program, build, guitool = (os.path.abspath(a) for a in sys.argv[1:4])
failures = []
BASE_ENV = {k: v for k, v in os.environ.items()
            if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM', 'ORVIX_DIALOG_ANSWERS')}

if not (shutil.which('xvfb-run') and shutil.which('xdotool')):
    print('xvfb-run or xdotool missing: the X server run is skipped')
    sys.exit(77)

KEY = r'HKEY_CURRENT_USER\Software\Quillon\Orvix ZET'
# Section, value, a value other than the default, the default.
SEEDED = [
    ('Global Setup', 'sizeOfLocators', 400, 305),
    ('Global Setup', 'numberOfBackups', 9, 5),
    ('Editor', 'drawingAccuracy', 10, 50),
    ('Video', 'videoDisplayAspect', 2, 0),
    ('Audio Engine', 'captureSampleRate', 44100, 48000),
    ('Skins', 'displaySkin', 1, 2),
    ('Export', 'format', 3, 0),
]


def read(path):
    if not os.path.exists(path):
        return ''
    with open(path, 'rb') as f:
        return f.read().decode('utf-8', 'replace')


def stored_values(text):
    """(section, name) -> integer for every dword of the user hive's file."""
    values, section = {}, None
    for line in text.splitlines():
        m = re.match(r'^\[(.*)\]$', line)
        if m:
            section = m.group(1)[len(KEY) + 1:] if m.group(1).startswith(KEY + '\\') else None
            continue
        m = re.match(r'^"(.*)"=dword:([0-9a-fA-F]{8})$', line)
        if m and section is not None:
            v = int(m.group(2), 16)
            values[(section, m.group(1))] = v - (1 << 32) if v >= 1 << 31 else v
    return values


def button_centre(control_id):
    """The centre of a control of the safe-mode dialog, from the tool's widget tree."""
    env = dict(BASE_ENV, QT_QPA_PLATFORM='offscreen')
    out = subprocess.run([guitool, 'dialog', 'IDD_ORVIX_SAFE_MODE', '--dump'], env=env, capture_output=True,
                         text=True, timeout=60).stdout
    for line in out.splitlines():
        m = re.match(rf'^\s+\S+ {control_id} ".*" (-?\d+),(-?\d+) (\d+)x(\d+)', line)
        if m:
            x, y, w, h = map(int, m.groups())
            return x + w // 2, y + h // 2
    raise SystemExit(f'no control {control_id} in the tree:\n{out}')


reset_all = button_centre(1265)
cancel = button_centre(2)

with tempfile.TemporaryDirectory() as d:
    place_program(program, os.path.join(d, 'orvixzet'))
    shutil.copytree(os.path.join(build, 'gui', 'assets', 'Guix'), os.path.join(d, 'Guix'))
    config = os.path.join(d, 'config')
    set_base_folder(config, d)  # the program copy's folder, with the logs in its "Debug"
    runtime = os.path.join(d, 'run')
    os.makedirs(runtime, mode=0o700)
    with open(os.path.join(config, 'user.reg'), 'w') as f:
        f.write('REGEDIT4\n\n')
        for section in dict.fromkeys(s for s, _, _, _ in SEEDED):
            f.write(f'[{KEY}\\{section}]\n')
            for s, name, value, _ in SEEDED:
                if s == section:
                    f.write(f'"{name}"=dword:{value & 0xffffffff:08x}\n')
            f.write('\n')
    env = dict(BASE_ENV, QUILLON_CONFIG_DIR=config, XDG_RUNTIME_DIR=runtime, HOME=d)
    log = os.path.join(d, 'Debug', 'Debugs.log')
    wait_for = lambda text: (f'for i in $(seq 120); do grep -q "{text}" "{log}" 2>/dev/null && break; '
                             f'sleep 0.25; done; ')
    click = lambda at: (f'xdotool mousemove --window $wid {at[0]} {at[1]}; sleep 0.3; xdotool click 1; ')
    script = (f'cd "{d}"; ./orvixzet -SafeMode -NOBUFFERDEBUG > first.txt 2>&1 & pid=$!; '
              f'wid=$("{WAIT_WINDOW}" "Orvix Safe Mode Utility") || wid=root; '
              + wait_for('Safe mode: the dialog is open') + 'sleep 0.5; '
              + click(reset_all) + wait_for('Safe mode: Reset All To Default Settings done')
              + click(cancel) + 'wait $pid; echo "first exit $?"')
    xvfb = [XVFB_RUN, '-a', '-n', str(random.randint(100, 30000)), '-s', '-screen 0 1600x1000x24']
    p = subprocess.run(xvfb + ['bash', '-c', script], env=env, capture_output=True, text=True, timeout=240)
    debugs = read(log)
    if os.environ.get('ORVIX_TEST_VERBOSE'):
        print(p.stdout, p.stderr, read(os.path.join(d, 'first.txt')))
    if 'first exit 0' not in p.stdout:
        print(read(os.path.join(d, 'first.txt'))[-1500:])
        failures.append(f'the cancelled start did not end with 0: {p.stdout} {p.stderr[-400:]}')
    if 'Safe mode: Reset All To Default Settings done' not in debugs:
        failures.append('the reset button was never pressed')
    if 'Main window shown' in debugs:
        failures.append('the main window was shown after Cancel')
    values = stored_values(read(os.path.join(config, 'user.reg')))
    for section, name, seeded, default in SEEDED:
        if values.get((section, name)) != default:
            failures.append(f'{section}/{name} is {values.get((section, name))}, not its default {default}')

    # A start that stopped leaves the start-up flag at 1: the next start asks again.
    with open(os.path.join(config, 'user.reg'), 'a') as f:
        f.write(f'\n[{KEY}\\Exception Handling]\n"Safe Mode"=dword:00000001\n')
    script = (f'cd "{d}"; ./orvixzet -NOBUFFERDEBUG > second.txt 2>&1 & pid=$!; '
              f'wid=$("{WAIT_WINDOW}" "Orvix Safe Mode Utility") || wid=root; '
              + wait_for('Safe mode: the dialog is open') + 'sleep 0.5; '
              'xdotool windowactivate --sync $wid 2>/dev/null; xdotool key --window $wid Escape; '
              'wait $pid; echo "second exit $?"')
    p = subprocess.run(xvfb + ['bash', '-c', script], env=env, capture_output=True, text=True, timeout=240)
    if 'second exit 0' not in p.stdout:
        failures.append(f'the start after a stopped one: {p.stdout} {p.stderr[-400:]}')
    if read(log).count('Safe mode: the dialog is open') < 1:
        failures.append('the dialog did not open after a stopped start')

for f in failures:
    print('FAIL:', f)
print(f'safe_mode: {len(failures)} failure(s)')
sys.exit(1 if failures else 0)
