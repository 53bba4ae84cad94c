#!/usr/bin/env python3
"""orvixzet's first start, in a fresh home: with settings that hold neither a base folder
nor a drive, `orvixzet -NoWindow -NSD` (ended by SIGTERM once its services run) ends with
exit 0 having written only under HOME, XDG_RUNTIME_DIR and TMPDIR: the home folder is
drive H: in the user settings (~/.config/quillon), the base folder
"$XDG_DATA_HOME/orvixzet" is stored through it ("H:\\data\\orvixzet") and holds the
logs in its Debug folder and the program's dissolve presets, the home folder is the media
device "Home" (~/TarvexAU with deviceInfo.dsm, Media and Projects), and the whole file
system (Z:) is a plain folder drive. A second start keeps the settings as they are and
formats nothing again (deviceInfo.dsm, with the device's identity, unchanged).
Before all that, `--help` prints the usage and a DISPLAY with no X server behind it ends
the program with one line on standard error and exit 1; neither writes anything.

The program runs as a copy (a hard link) in a folder of its own beside its presets, so
that nothing is written beside it either. The settings hold only the network ports (0:
the system's choice, so that the test takes no fixed port), which make no first start
of their own."""
import filecmp
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from program_copy import place_program

program = os.path.abspath(sys.argv[1])
failures = []
# The sanitized program on a busy pair of cores can take tens of seconds to start.
START_SECONDS = 180


def check(cond, what):
    if not cond:
        failures.append(what)
    return cond


def tree(folder):
    """Every path below `folder`, relative to it."""
    found = []
    for top, dirs, files in os.walk(folder):
        for name in dirs + files:
            found.append(os.path.relpath(os.path.join(top, name), folder))
    return sorted(found)


def reg_values(path, key):
    """The values of one key of a .reg file, as their text after '=' ({} when absent)."""
    if not os.path.exists(path):
        return {}
    values, inside = {}, False
    for line in open(path, encoding='utf-8').read().splitlines():
        if line.startswith('['):
            inside = line == f'[{key}]'
        elif inside and '=' in line:
            name, _, value = line.partition('=')
            values[name.strip('"')] = value
    return values


def free_display():
    """An X display number no server listens on (no socket, no lock file)."""
    sockets = open('/proc/net/unix').read()
    while True:
        n = random.randint(31000, 59000)
        if f'X11-unix/X{n}' not in sockets and not os.path.exists(f'/tmp/.X{n}-lock'):
            return f':{n}'


root = tempfile.mkdtemp(prefix='orvix-first-')
try:
    home, run_dir, tmp, bindir = (os.path.join(root, n) for n in ('home', 'run', 'tmp', 'bin'))
    for folder in (home, run_dir, tmp, bindir):
        os.makedirs(folder, mode=0o700)
    copy = os.path.join(bindir, 'orvixzet')
    place_program(program, copy)
    # The standard dissolve presets installed beside the program.
    presets = os.path.join(os.path.dirname(program), 'Dissolves')
    shutil.copytree(presets, os.path.join(bindir, 'Dissolves'))
    installed = tree(bindir)
    check(any(n.endswith('.dsv') for n in installed), f'no dissolve presets beside the program: {installed}')

    env = {k: v for k, v in os.environ.items()
           if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM', 'ORVIX_DIALOG_ANSWERS', 'QUILLON_CONFIG_DIR',
                        'XDG_CONFIG_HOME', 'XDG_CACHE_HOME')}
    env.update(HOME=home, XDG_RUNTIME_DIR=run_dir, TMPDIR=tmp, XDG_DATA_HOME=os.path.join(home, 'data'))
    settings = os.path.join(home, '.config', 'quillon')
    base = os.path.join(home, 'data', 'orvixzet')
    debugs = os.path.join(base, 'Debug', 'Debugs.log')
    user_key = 'HKEY_CURRENT_USER\\Software\\Quillon\\Orvix ZET'
    drives_key, data_source_key = user_key + '\\Drives', user_key + '\\DataSource'
    machine_key = 'HKEY_LOCAL_MACHINE\\Software\\Quillon\\Orvix ZET'

    # --help and a display that cannot be opened: nothing is written.
    p = subprocess.run([copy, '--help'], capture_output=True, text=True, env=env, cwd=root, timeout=60)
    check(p.returncode == 0 and p.stdout.startswith('Usage: orvixzet') and '-NoWindow' in p.stdout
          and p.stderr == '', f'--help: exit {p.returncode}, {p.stdout[:200]!r} {p.stderr[-300:]!r}')
    display = free_display()
    p = subprocess.run([copy, '-NSD'], capture_output=True, text=True, env=dict(env, DISPLAY=display), cwd=root,
                       timeout=60)
    lines = p.stderr.splitlines()
    check(p.returncode == 1 and len(lines) == 1 and f'the X display "{display}" cannot be opened' in lines[0]
          and p.stdout == '', f'DISPLAY={display}: exit {p.returncode}, {p.stdout!r} {p.stderr[-400:]!r}')
    check(tree(root) == sorted(['bin', 'home', 'run', 'tmp'] + ['bin/' + n for n in installed]),
          f'--help and a dead display wrote: {tree(root)}')

    # Network ports of the system's choosing: values of their own section, no drive and no
    # base folder, so the start is still a first start.
    os.makedirs(settings)
    with open(os.path.join(settings, 'user.reg'), 'w', newline='') as f:
        f.write(f'REGEDIT4\r\n\r\n[{user_key}\\Network]\r\n' +
                ''.join(f'"{n}"=dword:00000000\r\n' for n in ('Transport Port', 'Debug Port', 'Debug Stream Port')))

    def start(name):
        """A start without a window, ended by SIGTERM once its services run; its debug log."""
        if os.path.exists(debugs):
            os.remove(debugs)
        proc = subprocess.Popen([copy, '-NoWindow', '-NSD', '-NOBUFFERDEBUG'], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, env=env, cwd=root)
        deadline = time.time() + START_SECONDS
        while time.time() < deadline and proc.poll() is None:
            if os.path.exists(debugs) and 'Program services running' in open(debugs, errors='replace').read():
                break
            time.sleep(0.1)
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
        try:
            out, err = proc.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            failures.append(f'{name}: did not end on SIGTERM')
        check(proc.returncode == 0, f'{name}: exit {proc.returncode}: {err[-600:]}')
        return open(debugs, errors='replace').read() if os.path.exists(debugs) else ''

    log = start('first start')
    check('Program services running' in log, 'first start: the services never ran: ' + log[-600:])
    # Written only under HOME, XDG_RUNTIME_DIR and TMPDIR; nothing beside the program.
    outside = [n for n in tree(root) if n.split('/')[0] not in ('home', 'run', 'tmp', 'bin')]
    check(not outside and tree(bindir) == installed, f'written outside: {outside}, beside the program: '
          f'{sorted(set(tree(bindir)) - set(installed))}')
    user = os.path.join(settings, 'user.reg')
    machine = os.path.join(settings, 'machine.reg')
    check(reg_values(user, drives_key) == {'H': f'"{home}"'}, f'drives: {reg_values(user, drives_key)}')
    check(reg_values(machine, machine_key).get('BaseDirectory') == '"H:\\\\data\\\\orvixzet"',
          f'base folder setting: {reg_values(machine, machine_key)}')
    check(reg_values(user, data_source_key).get('RootDriveMedia') == 'dword:00000000',
          f'root drive setting: {reg_values(user, data_source_key)}')
    for name in ('Debug/Debugs.log', 'Debug/Permanent.log'):
        check(os.path.isfile(os.path.join(base, name)), f'no {name} in the base folder {base}: {tree(base)}')
    dissolves = os.path.join(base, 'Dissolves')
    seeded = sorted(os.listdir(dissolves)) if os.path.isdir(dissolves) else []
    wanted = sorted(n for n in os.listdir(presets) if n.endswith('.dsv'))
    check(seeded == wanted and all(filecmp.cmp(os.path.join(presets, n), os.path.join(dissolves, n), shallow=False)
                                   for n in seeded), f'the base folder\'s presets {seeded}, not {wanted}')
    device = os.path.join(home, 'TarvexAU')
    for name in ('deviceInfo.dsm', 'Media', 'Projects'):
        check(os.path.exists(os.path.join(device, name)), f'no {name} in the home device: {tree(home)[:40]}')
    check('First start: drive H: is the media device "Home"' in log, 'the home device is not logged')
    check(f'First start: drive H: is the home folder {home}' in log, 'the home drive is not logged')
    check('Base folder H:\\data\\orvixzet' in log, 'the base folder is not logged as H:\\data\\orvixzet')
    check('The whole file system (Z:) is a plain folder drive, not a media device' in log,
          'Z: is not told to be a plain folder drive: ' +
          str([l for l in log.splitlines() if 'Z:' in l or 'Rescan' in l][:8]))
    check('Device is Home. Online = 1' in log, 'the home device is not online')

    # A second start: the settings stay as they are, the device is not formatted again.
    def stored():
        return reg_values(user, drives_key), reg_values(machine, machine_key)

    kept = stored()
    identity = open(os.path.join(device, 'deviceInfo.dsm'), 'rb').read()
    log = start('second start')
    check('Program services running' in log, 'second start: the services never ran: ' + log[-600:])
    again = stored()
    check(again == kept, f'second start: the settings changed from {kept} to {again}')
    check('First start' not in log, 'second start: ' + str([l for l in log.splitlines() if 'First start' in l]))
    check(open(os.path.join(device, 'deviceInfo.dsm'), 'rb').read() == identity,
          'second start: the home device was formatted again')
    check('Device is Home. Online = 1' in log, 'second start: the home device is not online')
    outside = [n for n in tree(root) if n.split('/')[0] not in ('home', 'run', 'tmp', 'bin')]
    check(not outside and tree(bindir) == installed, f'second start wrote outside: {outside}')
finally:
    shutil.rmtree(root, ignore_errors=True)

for f in failures:
    print('FAIL:', f)
print(f'first start: {len(failures)} failure(s)')
sys.exit(1 if failures else 0)
