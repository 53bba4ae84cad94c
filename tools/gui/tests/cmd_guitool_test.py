#!/usr/bin/env python3
"""orvix-guitool cmd and the frame's timers: the main window's message map equals its
reviewed table (every command of the menus and keys of 128 and 129 reaches an action or
a handler of the frame); Ctrl+Shift+H in a 48000 Hz project locates five seconds back and
plays; Alt+2 arms the first audio track (index 2 after a video track, else 1); the record
time left and its low-disk warning in a frame driven by timer ticks, warned once a
recording. ORVIX_UPDATE_GOLDENS=1 writes the tables again."""
import os
import random
import shutil
import subprocess
import sys
import tempfile
# xvfb-run whose command waits until the new server takes a client.
XVFB_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'scripts', 'xvfb-run-ready')
# The first visible window of a name, asked for again until it exists (never an empty id).
WAIT_WINDOW = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'scripts', 'wait-window')

tool = sys.argv[1]
here = os.path.dirname(os.path.abspath(__file__))
failures = []


def run(args, timeout=120):
    p = subprocess.run([tool] + args, capture_output=True, text=True, timeout=timeout,
                       env=dict(os.environ, QT_QPA_PLATFORM='offscreen'))
    return p.returncode, p.stdout.splitlines()


for table, extra in (('128', []), ('129', ['--quillon-mode'])):
    code, lines = run(['cmd', '--all'] + extra)
    reviewed = os.path.join(here, 'data', 'cmd', f'all-{table}.txt')
    if os.environ.get('ORVIX_UPDATE_GOLDENS') == '1':
        with open(reviewed, 'w') as f:
            f.write('\n'.join(lines) + '\n')
    with open(reviewed) as f:
        want = f.read().splitlines()
    if code != 0 or lines != want:
        diff = [l for l in lines if l not in want][:5] + ['--'] + [l for l in want if l not in lines][:5]
        failures.append(f'cmd --all ({table}): exit {code}, differs: {diff}')
    if any(' -> NONE |' in l for l in lines) or not lines or not lines[-1].endswith('without a handler 0'):
        failures.append(f'cmd --all ({table}): a command without a handler')
    # Every command the menus show and every key reaches the map.
    if not any('| Tracks > Record > Punch In/Out' in l for l in lines):
        failures.append(f'cmd --all ({table}): the Record menu is not reached')

code, out = run(['cmd', '--key', 'Ctrl+Shift+H', '--rate', '48000'])
if code != 0 or 'locate 240000 samples back, then Play' not in out or \
        not any(l.startswith('action LocateThenPlay(8) ') and l.endswith(' 2 0') for l in out):
    failures.append(f'Ctrl+Shift+H: exit {code}: {out}')
for video, index in (('1', 2), ('0', 1)):
    code, out = run(['cmd', '--key', 'Alt+2', '--video', video])
    if code != 0 or f'action ArmTrack(51) {index} 2 0' not in out:
        failures.append(f'Alt+2 with video {video}: exit {code}: {out}')
code, out = run(['cmd', '--key', 'Space'])
if code != 0 or 'action PlayStop(6)' not in out:
    failures.append(f'Space: exit {code}: {out}')
code, out = run(['cmd', '--key', 'Ctrl+E'])
if code != 0 or 'unknown key: logged, nothing done' not in out:
    failures.append(f'Ctrl+E: exit {code}: {out}')
code, _ = run(['cmd', '--key', 'Ctrl+Nothing'])
if code != 2:
    failures.append(f'an unknown key name: exit {code}')

WARNING = 'User Warning - Low On Disk Space you have 5 minutes 47 sec left'
with tempfile.TemporaryDirectory() as d:
    script = os.path.join(d, 'script.txt')
    with open(script, 'w') as f:
        f.write('tick 1014\npane 3\nrecording on\ntick 1014 20\nrecording off\ntick 1014 2\n'
                'recording on\ntick 1014 4\npane 3\nclose\n')
    code, out = run(['frame', '--user-mode', '0', '--video', '0', '--script', script,
                     '--record-free', '7200000000', '--fps', '25'])
    steps = [l for l in out if not l.startswith('log: ')]
    warnings = [l for l in out if WARNING in l]
    if code != 0 or steps.count('pane 3 000:05:47') != 2 or len(warnings) != 2:
        failures.append(f'low disk: exit {code}, {len(warnings)} warnings: {steps}')
    # Before the first recording there is no warning, however low the space.
    first = out.index('recording on') if 'recording on' in out else -1
    if first < 0 or any(WARNING in l for l in out[:first]):
        failures.append('low disk: warned before recording')
    with open(script, 'w') as f:
        f.write('recording on\ntick 1014 8\npane 3\nclose\n')
    code, out = run(['frame', '--user-mode', '0', '--video', '0', '--script', script,
                     '--record-free', '7200000000', '--fps', '25', '--record-format', '1'])
    if code != 0 or 'pane 3 000:33:20' not in out or any(WARNING.split(' you')[0] in l for l in out):
        failures.append(f'compressed: exit {code}: {[l for l in out if not l.startswith("log: ")]}')

# Under an X server: keys typed by another program (xdotool) into a dialog's text field
# stay the field's and the transport stays stopped; Space over the track view plays.
if shutil.which('xvfb-run') and shutil.which('xdotool'):
    with tempfile.TemporaryDirectory() as d:
        script, out = os.path.join(d, 'script.txt'), os.path.join(d, 'out.txt')
        with open(script, 'w') as f:
            f.write('dialog\nwaitfield 3\nfield\ntick 1010 2\nenddialog\nwaitkey\ntick 1010 2\nclose\n')
        env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'QT_QPA_PLATFORM', 'WAYLAND_DISPLAY')}
        shell = (f'"{tool}" frame --user-mode 0 --video 0 --script "{script}" > "{out}" 2>&1 & pid=$!; '
                 f'wid=$("{WAIT_WINDOW}" "Orvix Field") || wid=root; '
                 'xdotool windowfocus --sync "$wid"; sleep 0.3; xdotool type --delay 50 " 12"; '
                 f'for i in $(seq 300); do grep -q "dialog closed" "{out}" && break; sleep 0.1; done; '
                 'main=$(xdotool search --onlyvisible --name "Orvix ZET" | head -1); '
                 'xdotool windowfocus --sync "$main"; sleep 0.3; xdotool key space; wait $pid')
        p = subprocess.run([XVFB_RUN, '-a', '-n', str(random.randint(100, 30000)), '-s', '-screen 0 1280x1024x24',
                            'bash', '-c', shell], env=env, capture_output=True, text=True, timeout=240)
        with open(out) as f:
            lines = f.read().splitlines()
        steps = [l for l in lines if not l.startswith('log: ')]
        closed = steps.index('dialog closed') if 'dialog closed' in steps else len(steps)
        before, after = steps[:closed], steps[closed:]
        if p.returncode != 0 or "field ' 12'" not in before or any(l.startswith(('special', 'action')) for l in before):
            failures.append(f'keys into the dialog: exit {p.returncode}: {before} {p.stderr[-300:]}')
        if 'waitkey met' not in after or 'special 32' not in after or 'action 6 PlayStop' not in after:
            failures.append(f'Space over the track view: {after}')
else:
    print('cmd: no xvfb-run or xdotool, the X server part left out')

for f in failures:
    print('FAIL:', f)
print(f'cmd: {len(failures)} failure(s)')
sys.exit(1 if failures else 0)
