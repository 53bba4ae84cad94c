#!/usr/bin/env python3
"""The editor's tool windows through orvix-guitool dialog: the clip details window on a
project that orvix-tool made, with 120 clips matching the search on one track, lists all
120 in the first step of its fill, whatever the case of the search; and, under an X
server, the ADR cue list resizes in height only, up to twice its first height, when
another program (xdotool) drags its bottom edge."""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
# xvfb-run whose command waits until the new server takes a client.
XVFB_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'scripts', 'xvfb-run-ready')
# The first visible window of a name, asked for again until it exists (never an empty id).
WAIT_WINDOW = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'scripts', 'wait-window')

guitool, source, binary = sys.argv[1], sys.argv[2], sys.argv[3]
tool = os.path.join(binary, 'tools', 'orvix-tool')
failures = []


def dialog(args, env, timeout=120):
    return subprocess.run([guitool, 'dialog', *args], capture_output=True, text=True, timeout=timeout, env=env)


with tempfile.TemporaryDirectory(prefix='orvix-tool-windows-') as folder:
    env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, 'config'), QT_QPA_PLATFORM='offscreen')
    project = os.path.join(folder, 'Clips.quillon')
    steps = []
    for i in range(120):
        steps += ['--clip', f'0 {i * 2000} 1000 Take {i + 1}']
    for i in range(5):
        steps += ['--clip', f'1 {i * 2000} 1000 Other {i + 1}']
    p = subprocess.run([tool, 'edit', '--project', os.path.join(folder, 'Clips'), '--base', os.path.join(folder, 'base'),
                        '--new', '2', '0', *steps, '--save', project], capture_output=True, text=True, env=env)
    if p.returncode != 0 or not os.path.exists(project):
        failures.append(f'fixture project: exit {p.returncode}: {p.stderr[-300:]}')
    else:
        for search, want in (('TAKE', 120), ('take', 120), ('tAkE 1', 32), ('OTHER', 5), ('ta ke', 0)):
            script = os.path.join(folder, 'search.txt')
            with open(script, 'w') as f:
                f.write(f'set 1681 {search}\nrows 1113\n')
            p = dialog(['IDD_CLIP_DETAILS', '--project', project, '--script', script, '--dump'], env)
            counts = re.findall(r'^rows 1113 (\d+)$', p.stdout, re.M)
            rows = [l for l in p.stdout.splitlines() if l.startswith('row ')]
            names = [r.split(': ', 1)[1].split(' | ')[0] for r in rows]
            if p.returncode != 0 or counts != [str(want)] or len(names) != want or \
                    any(search.lower() not in n.lower() for n in names):
                failures.append(f'search {search!r}: exit {p.returncode}, counts {counts}, '
                                f'{names[:3]} {p.stderr[-300:]}')
    p = dialog(['IDD_CLIP_DETAILS', '--project', os.path.join(folder, 'missing.quillon'), '--dump'], env)
    if p.returncode == 0 or 'cannot open the project' not in p.stderr:
        failures.append(f'a missing project: exit {p.returncode}: {p.stderr[-200:]}')

# Under an X server: the ADR list's bottom edge dragged by another program.
if shutil.which('xvfb-run') and shutil.which('xdotool'):
    with tempfile.TemporaryDirectory(prefix='orvix-adr-resize-') as d:
        script, out = os.path.join(d, 'script.txt'), os.path.join(d, 'out.txt')
        with open(script, 'w') as f:
            f.write('geometry 0\nwait 0 60000\ngeometry 0\n')
        env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'QT_QPA_PLATFORM', 'WAYLAND_DISPLAY')}
        env['QUILLON_CONFIG_DIR'] = os.path.join(d, 'config')
        # The window's first size, a drag of its bottom edge far down, then one far up; each
        # size is read until it is the one looked for, for 20 s at most.
        shell = (f'"{guitool}" dialog IDD_ADR_LIST2 --window --script "{script}" --dump > "{out}" 2>&1 & pid=$!; '
                 f'wid=$("{WAIT_WINDOW}" "^ADR$") || wid=root; sleep 0.5; '
                 'eval $(xdotool getwindowgeometry --shell "$wid"); echo "first $WIDTH $HEIGHT"; '
                 'first=$HEIGHT; want=$((HEIGHT * 2)); '
                 'bx=$((X + WIDTH / 2)); by=$((Y + HEIGHT - 2)); '
                 'xdotool mousemove --sync $bx $by; sleep 0.2; xdotool mousedown 1; sleep 0.2; '
                 'for s in 1 2 3 4 5 6 7 8; do xdotool mousemove --sync $bx $((by + s * 120)); sleep 0.1; done; '
                 'xdotool mouseup 1; '
                 'for i in $(seq 200); do eval $(xdotool getwindowgeometry --shell "$wid"); '
                 '[ "$HEIGHT" -eq "$want" ] && break; sleep 0.1; done; echo "down $WIDTH $HEIGHT"; '
                 'by=$((Y + HEIGHT - 2)); '
                 'xdotool mousemove --sync $bx $by; sleep 0.2; xdotool mousedown 1; sleep 0.2; '
                 'for s in 1 2 3 4 5 6 7 8; do xdotool mousemove --sync $bx $((by - s * 100)); sleep 0.1; done; '
                 'xdotool mouseup 1; '
                 'for i in $(seq 200); do eval $(xdotool getwindowgeometry --shell "$wid"); '
                 '[ "$HEIGHT" -eq "$first" ] && break; sleep 0.1; done; echo "up $WIDTH $HEIGHT"; '
                 'kill $pid; wait $pid 2>/dev/null; true')
        p = subprocess.run([XVFB_RUN, '-a', '-n', str(random.randint(100, 30000)), '-s', '-screen 0 1920x2400x24',
                            'bash', '-c', shell], env=env, capture_output=True, text=True, timeout=240)
        sizes = {l.split()[0]: (int(l.split()[1]), int(l.split()[2])) for l in p.stdout.splitlines()
                 if l.split() and l.split()[0] in ('first', 'down', 'up') and len(l.split()) == 3}
        first = sizes.get('first')
        if first is None or sizes.get('down') != (first[0], first[1] * 2) or sizes.get('up') != first:
            with open(out) as f:
                failures.append(f'ADR list resize: {sizes} {p.stdout[-300:]} {p.stderr[-300:]} {f.read()[-300:]}')
else:
    print('tool windows: no xvfb-run or xdotool, the X server part left out')

for f in failures:
    print('FAIL:', f)
print(f'tool windows: {len(failures)} failure(s)')
sys.exit(1 if failures else 0)
