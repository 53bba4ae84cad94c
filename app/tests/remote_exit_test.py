#!/usr/bin/env python3
"""orvixzet -NoWindow -TCP: an exit request over the transport-control protocol (the
packet a peer sends, built here from its header) while a macro has just changed the
project. Nobody is there to ask, so the modified project is saved to its own file first
and the program ends (exit 0, long before the macro's wait is over); the file then holds
the change. Where the project's file cannot be written (a folder put in its place) the
program goes on, the refusal logged, until SIGTERM ends it."""
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

program, tool = sys.argv[1], sys.argv[2]
failures = []
RATE = 48000
MAGIC = b'QN64P01\x00'
EXIT_TYPE = 5


def check(cond, what):
    if not cond:
        failures.append(what)


if shutil.which('sox') is None:
    print('sox missing: remote exit test skipped')
    sys.exit(0)

folder = tempfile.mkdtemp(prefix='orvixzet-remote-exit-')
run_dir = os.path.join(folder, 'run')
os.makedirs(run_dir, mode=0o700)
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, 'config'), XDG_RUNTIME_DIR=run_dir)
for name in ('DISPLAY', 'WAYLAND_DISPLAY'):
    env.pop(name, None)
base = os.path.join(folder, 'base')
drive = os.path.join(folder, 'drive')
os.makedirs(os.path.join(drive, 'Audio'))
os.makedirs(base)


def tool_run(*args):
    p = subprocess.run([tool] + list(args), capture_output=True, text=True, env=env, timeout=300)
    check(p.returncode == 0, 'orvix-tool %s: exit %d %s %s' % (' '.join(args), p.returncode, p.stdout, p.stderr))
    return p


def setting(section, name, kind, value):
    tool_run('reg', 'set', 'Software\\Quillon\\Orvix ZET\\' + section, name, kind, str(value))


tool_run('media', 'format', '--map', 'M=' + drive, 'M:')
subprocess.run(['sox', '-D', '-n', '-r', str(RATE), '-b', '16', '-c', '1', os.path.join(drive, 'Audio', 'tone1.wav'),
                'synth', '3', 'sine', '220', 'vol', '0.2'], check=True)
project = os.path.join(folder, 'Kept.quillon')
tool_run('edit', '--project', project, '--new', '2', '0', '--base', base, '--media', 'M=' + drive, '--call',
         'Import 0 0 M:\\Audio\\tone1.wav', '--save', project)
tool_run('reg', 'set', 'HKLM\\Software\\Quillon\\Orvix ZET', 'BaseDirectory', 'string', 'Z:' + base.replace('/', '\\'))
setting('Drives', 'M', 'string', drive)
setting('Audio Engine', 'Type', 'dword', 1)
setting('Machine Control', 'Card', 'string', 'none')
# Ports of the system's choosing, so that tests running together do not meet.
for name in ('Transport Port', 'Debug Port', 'Debug Stream Port'):
    setting('Network', name, 'dword', 0)


def dump(path):
    p = subprocess.run([tool, 'edit', '--project', path, '--base', base, '--media', 'M=' + drive, '--dump'],
                       capture_output=True, text=True, env=env, timeout=300)
    return p.stdout


def exit_packet():
    header = MAGIC + struct.pack('<iiiii', 36, 1, 0, EXIT_TYPE, 0) + MAGIC
    assert len(header) == 36
    return header


def start(args, macro_steps):
    macro = os.path.join(folder, 'session.mcr')
    with open(macro, 'w', encoding='utf-8') as f:
        for step in macro_steps:
            f.write('\t'.join(step.split()) + '\n')
    return subprocess.Popen([program, '-NoWindow', '-NSD', '-NOBUFFERDEBUG', '-TCP'] + args + ['--macro', macro],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)


def wait_for_lines(proc, wanted, seconds=120):
    """Reads the program's output until every wanted start of line was seen; the port."""
    port, seen, lines = None, set(), []
    deadline = time.time() + seconds
    while time.time() < deadline and len(seen) < len(wanted):
        line = proc.stdout.readline()
        if not line:
            break
        lines.append(line.rstrip())
        for w in wanted:
            if line.startswith(w):
                seen.add(w)
                if w == 'transport control on':
                    port = int(line.strip().rsplit(':', 1)[1])
    return port, len(seen) == len(wanted), lines


def send_exit(port):
    with socket.create_connection(('127.0.0.1', port), timeout=30) as s:
        s.sendall(exit_packet())
        time.sleep(0.5)


def log_text():
    text = ''
    for name in ('Debugs.log', 'Permanent.log'):
        path = os.path.join(base, 'Debug', name)
        if os.path.exists(path):
            with open(path, 'rb') as f:
                text += f.read().decode('utf-8', 'replace')
    return text


before = dump(project)
check('tracks video=0 audio=2 ' in before, 'the fixture project: %s' % before[-400:])
# The macro deletes the second track (a change to keep), then plays for a minute.
STEPS = ['SelectTrack 1 1 -1', 'DeleteSelectedTracks', 'Play', 'Wait 60', 'Stop']

# A project with a file: saved, then the program ends.
proc = start(['--project', project], STEPS)
port, ok, lines = wait_for_lines(proc, ['transport control on', 'play from sample'])
if not (ok and port):
    proc.kill()
    out, err = proc.communicate()
    failures.append('the program did not start serving: %s %s %s' % (lines[-10:], out[-400:], err[-600:]))
elif ok and port:
    sent = time.time()
    send_exit(port)
    try:
        out, err = proc.communicate(timeout=40)
        check(proc.returncode == 0, 'exit %d after the request: %s' % (proc.returncode, err[-400:]))
        check(time.time() - sent < 40, 'the program waited for its macro')
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        failures.append('the program did not end on the remote exit')
    after = dump(project)
    check('tracks video=0 audio=1 ' in after and 'tone1.wav' in after,
          'the change was not saved before the exit: %s' % after[-600:])
    check('Exit without a window: the project was saved first' in log_text(), 'the saved exit is not logged')
else:
    proc.kill()
    proc.communicate()

# The same change where the project's file cannot be written (a folder stands in its
# place): the request is refused and the program goes on.
blocked = os.path.join(folder, 'Blocked.quillon')
tool_run('edit', '--project', blocked, '--new', '2', '0', '--base', base, '--media', 'M=' + drive, '--call',
         'Import 0 0 M:\\Audio\\tone1.wav', '--save', blocked)
shutil.rmtree(os.path.join(base, 'Debug'), ignore_errors=True)
proc = start(['--project', blocked], STEPS)
port, ok, lines = wait_for_lines(proc, ['transport control on', 'play from sample'])
check(ok and port, 'the second program did not start serving: %s' % lines[-10:])
if ok and port:
    os.remove(blocked)
    os.mkdir(blocked)
    send_exit(port)
    deadline = time.time() + 60
    while time.time() < deadline and 'Exit refused' not in log_text():
        time.sleep(0.2)
    check('Exit refused: the modified project could not be saved' in log_text(), 'the refusal is not logged')
    check(proc.poll() is None, 'the program ended with a project it could not keep: %s' %
          [l for l in log_text().splitlines() if 'xit' in l or 'aved' in l][-8:])
proc.send_signal(signal.SIGTERM)
try:
    proc.communicate(timeout=60)
except subprocess.TimeoutExpired:
    proc.kill()
    proc.communicate()
    failures.append('SIGTERM did not end the second program')

shutil.rmtree(folder, ignore_errors=True)
for f in failures:
    print('FAIL:', f)
print('remote exit: %d failure(s)' % len(failures))
sys.exit(1 if failures else 0)
