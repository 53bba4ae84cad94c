#!/usr/bin/env python3
"""The display window and its frame loop, run by `orvix-guitool ddwin`: every drawn frame
names the children in slot order; a lost surface is followed by no frame for at least
500 ms; the 51st popup is refused once and a popup added after removing one is taken; and
under Xvfb both the tool's own screenshot and the X server's picture of the root window
show the three children as the reviewed picture does. Frame counts and pacing are the
tool's printed lines and the benchmark's business: nothing here depends on speed."""
import os
import random
import re
import shutil
import subprocess
import sys
import time
# xvfb-run whose command waits until the new server takes a client.
XVFB_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'scripts', 'xvfb-run-ready')

tool, source, build = sys.argv[1], sys.argv[2], sys.argv[3]
golden = os.path.join(source, 'tools', 'gui', 'tests', 'data', 'goldens', 'ddwin-children-3.png')
out = os.path.join(build, 'gui-pictures', 'orvix_guitool')
os.makedirs(out, exist_ok=True)
failures = []
FRAME = re.compile(r'^frame (\d+) t=(\d+) children=([\d,]*)$')


def run(args, prefix=(), timeout=180, env=None):
    p = subprocess.run(list(prefix) + [tool, 'ddwin'] + args, capture_output=True, text=True, timeout=timeout,
                       env=env)
    return p.returncode, p.stdout.splitlines(), p.stderr


def frames(lines):
    return [(int(m.group(1)), int(m.group(2)), m.group(3)) for m in map(FRAME.match, lines) if m]


# Every frame draws the children in slot order; the frame delay follows the margin.
code, lines, err = run(['--children', '3', '--seconds', '2', '--refresh', '60', '--offscreen'])
drawn = frames(lines)
print(f'plain run: {len(drawn)} frames; ' + next((l for l in lines if l.startswith('frame delay')), 'no delay line'))
if code != 0:
    failures.append(f'plain run: exit {code}: {err[-400:]}')
if len(drawn) < 3:
    failures.append(f'plain run: only {len(drawn)} frames')
if any(c != '0,1,2' for _, _, c in drawn):
    failures.append('plain run: a frame did not draw children 0,1,2 in order: '
                    + str([c for _, _, c in drawn if c != '0,1,2'][:5]))
delay = [l for l in lines if l.startswith('frame delay')]
m = re.match(r'frame delay (\d+) ms \(margin (\d+), refresh (\d+) Hz\)', delay[0] if delay else '')
if not m:
    failures.append('plain run: no frame delay line')
elif int(m.group(1)) != int(1000 / int(m.group(3)) - int(m.group(2))) or int(m.group(3)) != 60:
    failures.append(f'plain run: wrong frame delay: {delay[0]}')
if not any('Windowed Mode' in l for l in lines if l.startswith('log: ')):
    failures.append('plain run: the log lines were not printed')

# A lost surface: no frame between the failed present and one at least 500 ms later.
code, lines, err = run(['--children', '3', '--seconds', '3', '--inject', 'lost-surface@500', '--offscreen'])
inject = next((i for i, l in enumerate(lines) if l.startswith('inject lost-surface t=')), None)
failed = next((i for i, l in enumerate(lines)
               if 'Blit from back surface to primary surface failed' in l), None)
if code != 0 or inject is None or failed is None or failed < inject:
    failures.append(f'lost surface: exit {code}, inject line {inject}, failure line {failed}')
else:
    injected_at = int(lines[inject].split('t=')[1])
    after = frames(lines[failed:])
    if not after:
        failures.append('lost surface: no frame after the failed present')
    elif after[0][1] < injected_at + 500:
        failures.append(f'lost surface: a frame at t={after[0][1]} within 500 ms of the loss at t>={injected_at}')
    if not any(c == '0,1,2' for _, _, c in after):
        failures.append('lost surface: the children were never drawn again')
    if not any('child surfaces made again' in l for l in lines[failed:]):
        failures.append('lost surface: the frame did not set the children up again')

# The popup table holds 50.
code, lines, err = run(['--children', '1', '--seconds', '1', '--popups', '51', '--offscreen'])
full = sum('CDDWin::AddPopupWindow - Reached max number of popup windows' in l for l in lines)
if code != 0 or full != 1 or 'popups added 50 of 51' not in lines or \
        'popup added after removing one: accepted' not in lines:
    failures.append(f'popups: exit {code}, full logged {full} times: '
                    + str([l for l in lines if 'popup' in l.lower()]))


def compare(picture, name):
    """Pixels farther than 8 of 255 on a channel from the reviewed picture, at most 0.5 %."""
    if not os.path.isfile(golden):
        failures.append(f'{name}: no reviewed picture {golden}')
        return
    p = subprocess.run(['compare', '-metric', 'AE', '-fuzz', '3.2%', picture, golden,
                        os.path.join(out, name + '-diff.png')], capture_output=True, text=True)
    try:
        differing = float(p.stderr.split()[0])
    except (IndexError, ValueError):
        failures.append(f'{name}: compare failed: {p.stderr.strip()}')
        return
    w, h = subprocess.run(['identify', '-format', '%w %h', golden], capture_output=True,
                          text=True).stdout.split()
    share = differing / (int(w) * int(h))
    print(f'{name}: {int(differing)} pixels differ ({share:.4%})')
    if share > 0.005:
        failures.append(f'{name}: {share:.2%} of the pixels differ from the reviewed picture')


shot = os.path.join(out, 'ddwin-offscreen.png')
code, lines, err = run(['--children', '3', '--seconds', '1', '--shot', shot, '--offscreen'])
if code != 0 or not os.path.isfile(shot):
    failures.append(f'offscreen shot: exit {code}: {lines[-3:]} {err[-300:]}')
elif os.environ.get('ORVIX_UPDATE_GOLDENS'):
    shutil.copyfile(shot, golden)
    print('reviewed picture rewritten:', golden)
else:
    compare(shot, 'ddwin-offscreen')

if shutil.which('xvfb-run') and shutil.which('import'):
    env = {k: v for k, v in os.environ.items() if k != 'QT_QPA_PLATFORM'}
    # Private settings, base and skin folders for the run on the X server.
    private = os.path.join(out, 'ddwin-xvfb-home')
    shutil.rmtree(private, ignore_errors=True)
    for sub in ('config', 'base', 'skin'):
        os.makedirs(os.path.join(private, sub))
    env['QUILLON_CONFIG_DIR'] = os.path.join(private, 'config')
    env['HOME'] = os.path.join(private, 'base')
    env['XDG_CONFIG_HOME'] = os.path.join(private, 'skin')
    xshot = os.path.join(out, 'ddwin-xvfb.png')
    root = os.path.join(out, 'ddwin-xvfb-root.png')
    for f in (xshot, root, root + '.tool.png', root + '.log'):
        if os.path.exists(f):
            os.remove(f)
    # The tool's screenshot, then the server's picture of the whole screen taken while a
    # second run still shows the window; the script waits on files, with deadlines.
    script = f'''
"{tool}" ddwin --children 3 --seconds 1 --shot "{xshot}" || exit 11
"{tool}" ddwin --children 3 --seconds 60 --shot "{root}.tool.png" > "{root}.log" 2>&1 &
pid=$!
for i in $(seq 1 1200); do [ -f "{root}.tool.png" ] && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done
[ -f "{root}.tool.png" ] || {{ kill $pid; echo "the second run saved no picture; it said:"; cat "{root}.log"; exit 12; }}
import -window root "{root}"
status=$?
kill $pid
wait $pid
exit $status
'''
    for attempt in range(2):
        p = subprocess.run([XVFB_RUN, '-a', '-n', str(random.randint(100, 30000)), '-s',
                            '-screen 0 1920x1200x24', 'sh', '-c', script],
                           capture_output=True, text=True, timeout=300, env=env)
        # A fresh X server on a loaded machine now and then refuses its first client.
        if p.returncode == 0 or 'could not connect to display' not in (p.stdout + p.stderr):
            break
        print('the X server refused the first connection; trying another server')
    print(p.stdout.strip()[-300:])
    if p.returncode != 0 or not os.path.isfile(xshot) or not os.path.isfile(root):
        failures.append(f'xvfb: exit {p.returncode}: {p.stdout[-300:]} {p.stderr[-300:]}')
    else:
        if not any('on xcb' in l for l in p.stdout.splitlines()):
            failures.append('xvfb: the tool did not use the X server')
        compare(xshot, 'ddwin-xvfb')
        w, h = subprocess.run(['identify', '-format', '%w %h', golden], capture_output=True,
                              text=True).stdout.split()
        cropped = os.path.join(out, 'ddwin-xvfb-root-window.png')
        subprocess.run(['convert', root, '-crop', f'{w}x{h}+0+0', '+repage', cropped], check=True)
        compare(cropped, 'ddwin-xvfb-root')
else:
    print('xvfb-run or import is not installed: the X server run is skipped')

for f in failures:
    print('FAIL:', f)
print(f'ddwin: {len(failures)} failure(s)')
sys.exit(1 if failures else 0)
