#!/usr/bin/env python3
"""orvixzet with two monitors: under an X server whose screen is wider than twice its
height (3840 x 1080) and with dual-monitor use on (the default), the main window shows
the video windows and the video display window opens on the right half of the desktop;
its video cache is made with the placeholder pictures of the pictures folder, and the
display shows the no-media picture where the video track has no clip.
The window list comes from xdotool, the root window's picture from ImageMagick (left in
gui-pictures/orvixzet)."""
import os
import random
import shutil
import subprocess
import sys
import tempfile

from program_copy import place_program, set_base_folder
# xvfb-run whose command waits until the new server takes a client.
XVFB_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'xvfb-run-ready')
# The first visible window of a name, asked for again until it exists (never an empty id).
WAIT_WINDOW = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'wait-window')

program, build = sys.argv[1], sys.argv[2]
shots = os.path.join(build, 'gui-pictures', 'orvixzet')
os.makedirs(shots, exist_ok=True)
failures = []
if not (shutil.which('xvfb-run') and shutil.which('xdotool') and shutil.which('import')):
    print('xvfb-run, xdotool or ImageMagick missing: skipped')
    sys.exit(0)

env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM')}
# The middle of the right half, where the no-media picture has its green bar, as r,g,b.
PIXEL = '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]'
SPOT = '1x1+2880+540'
root = os.path.join(shots, 'dual-monitor-root.png')
with tempfile.TemporaryDirectory() as d:
    copy = os.path.join(d, 'orvixzet')
    place_program(program, copy)
    shutil.copytree(os.path.join(build, 'gui', 'assets', 'Guix'), os.path.join(d, 'Guix'))
    # The placeholder pictures the build wrapped beside the program.
    shutil.copytree(os.path.join(os.path.dirname(program), 'Pictures'), os.path.join(d, 'Pictures'))
    # The folder of the program copy is its base folder, where the logs go.
    set_base_folder(os.path.join(d, 'config'), d)
    env.update(QUILLON_CONFIG_DIR=os.path.join(d, 'config'), XDG_RUNTIME_DIR=d)
    listing = os.path.join(d, 'windows.txt')
    # Waits for the video display window, then takes the root window's picture until the
    # display shows its first picture (a window shown is black until the video engine
    # draws into it: the sanitized program on a busy machine takes seconds more), at
    # most 180 s, and lists the visible windows with their places.
    script = (f'"{copy}" -NOBUFFERDEBUG -NSD & pid=$!; '
              f'"{WAIT_WINDOW}" "Orvix ZET" > /dev/null; '
              f'"{WAIT_WINDOW}" "Video Display" > /dev/null; '
              f'end=$((SECONDS + 180)); while :; do import -window root "{root}"; '
              f'IFS=, read -r r g b < <(convert "{root}" -format "{PIXEL}" -crop {SPOT} info:); '
              f'[ "${{g:-0}}" -gt 150 ] && [ "${{r:-255}}" -lt 40 ] && [ "${{b:-255}}" -lt 40 ] && break; '
              f'[ $SECONDS -ge $end ] && break; sleep 0.5; done; '
              f'for w in $(xdotool search --onlyvisible --name "."); do '
              f'echo "$(xdotool getwindowname $w)|$(xdotool getwindowgeometry --shell $w | tr "\\n" " ")"; '
              f'done > "{listing}"; kill -TERM $pid; wait $pid')
    xvfb = [XVFB_RUN, '-a', '-n', str(random.randint(100, 30000)), '-s', '-screen 0 3840x1080x24']
    p = subprocess.run(xvfb + ['timeout', '480', 'bash', '-c', script], env=env, capture_output=True, text=True,
                       timeout=540)
    if p.returncode != 0:
        failures.append(f'exit {p.returncode}: {p.stderr.strip()[-500:]}')
    windows = open(listing).read().splitlines() if os.path.exists(listing) else []
    debugs = open(os.path.join(d, 'Debug', 'Debugs.log'), errors='replace').read()
print('\n'.join(windows))


def geometry(name):
    for line in windows:
        title, _, shell = line.partition('|')
        if title == name:
            return dict(kv.split('=') for kv in shell.split() if '=' in kv)
    return None


video = geometry('Video Display')
if video is None:
    failures.append('no video display window')
elif (video.get('X'), video.get('Y'), video.get('WIDTH'), video.get('HEIGHT')) != ('1920', '0', '1920', '1080'):
    failures.append(f'video display window at {video}')
main = [l for l in windows if l.startswith('Orvix ZET')]
if not main:
    failures.append('no main window')
for text in ('Finsihed creating video window surfaces', 'Finished creating video time code dialog surfaces',
             'Finished creating video locator surfaces'):
    if text not in debugs:
        failures.append(f'no "{text}" in the debug log')
# The display's video cache, with both placeholder pictures loaded.
if 'CMainFrame::SetupVideoCache - CVideoCache of' not in debugs:
    failures.append('no video cache made')
if 'CMainFrame::SetupVideoCachePictures - Failed' in debugs:
    failures.append('a placeholder picture did not load')
size = subprocess.run(['identify', '-format', '%w %h', root], capture_output=True, text=True).stdout
if size != '3840 1080':
    failures.append(f'root picture: {size}')
else:
    # The right half is the video display window, showing the no-media picture where
    # the project's video track has no clip: its green bar lies in the middle.
    px = subprocess.run(['convert', root, '-format', PIXEL, '-crop', SPOT, 'info:'], capture_output=True,
                        text=True).stdout
    try:
        r, g, b = (int(v) for v in px.split(','))
    except ValueError:
        r = g = b = -1
    if not (g > 150 and r < 40 and b < 40):
        failures.append(f'the right half shows {px}, not the no-media picture')

for f in failures:
    print('FAIL:', f)
print(f'video window: {len(failures)} failure(s)')
sys.exit(1 if failures else 0)
