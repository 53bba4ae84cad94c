#!/usr/bin/env python3
"""orvixzet's track view under a real pointer: under xvfb-run, xdotool presses the left
button over the track view and moves it 9 pixels before the release (a click: the range
goes off and the clips are deselected), then 10 pixels (a rubber band); three upward
moves with the middle button zoom the view span by 1/1.2 each (the debug log shows the
spans); the picture is taken with import. The run has its own settings folder, base
folder (the program's folder, with the generated skins) and runtime folder."""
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

program, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
shots = os.path.abspath(os.path.join(build, 'gui-pictures', 'orvixzet_trackview'))
os.makedirs(shots, exist_ok=True)
failures = []
BASE_ENV = {k: v for k, v in os.environ.items()
            if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM', 'ORVIX_DIALOG_ANSWERS')}

if not (shutil.which('xvfb-run') and shutil.which('xdotool') and shutil.which('import')):
    print('xvfb-run, xdotool or ImageMagick missing: the X server run is skipped')
    sys.exit(77)


def read(path):
    if not os.path.exists(path):
        return ''
    with open(path, 'rb') as f:
        return f.read().decode('utf-8', 'replace')


with tempfile.TemporaryDirectory() as d:
    place_program(program, os.path.join(d, 'orvixzet'))
    shutil.copytree(os.path.join(build, 'gui', 'assets', 'Guix'), os.path.join(d, 'Guix'))
    config = os.path.join(d, 'config')
    set_base_folder(config, d)
    runtime = os.path.join(d, 'run')
    os.makedirs(runtime, mode=0o700)
    env = dict(BASE_ENV, QUILLON_CONFIG_DIR=config, XDG_RUNTIME_DIR=runtime, HOME=d)
    shot = os.path.join(shots, 'track-view-root.png')
    log = os.path.join(d, 'Debug', 'Debugs.log')
    # Each gesture waits (up to 15 s) for its own log line before the next starts.
    wait_for = lambda text, tries=60: (f'for i in $(seq {tries}); do grep -q "{text}" "{log}" 2>/dev/null && break; '
                                       f'sleep 0.25; done; ')
    # The gestures wait (up to 60 s) for the track view in the pane it keeps: while the
    # start-up project opens the track view is laid out in a shorter pane, with the
    # scroller strips under it at the gestures' height, and its final pane comes a
    # settled resize later (seconds later on a loaded machine under the sanitizers).
    final_pane = 'TrackViewArea: track view at 172 696 1680 965'
    script = (f'cd "{d}"; ./orvixzet -NOBUFFERDEBUG -NSD > first.txt 2>&1 & pid=$!; '
              f'"{WAIT_WINDOW}" "Orvix ZET" > /dev/null; '
              + wait_for('Main window shown') + wait_for('Finished creating Track view surfaces') +
              wait_for(final_pane, 240) +
              'sleep 1; '
              'xdotool mousemove 800 900 mousedown 1 mousemove 809 900 mouseup 1; '
              + wait_for('CTrackView: click at') +
              'xdotool mousemove 800 900 mousedown 1 mousemove 810 900 mouseup 1; '
              + wait_for('CTrackView: rubber band') +
              # One move at a time: a busy program merges the pointer's queued moves.
              'xdotool mousemove 800 900 mousedown 2; sleep 0.5; xdotool mousemove 800 895; sleep 0.5; '
              'xdotool mousemove 800 890; ' + wait_for('view span 2400000') +
              'xdotool mousemove 800 885; ' + wait_for('view span 2000000') +
              'xdotool mousemove 800 880; ' + wait_for('view span 1666667') +
              'xdotool mouseup 2 mousemove 801 880; '
              f'import -window root "{shot}"; '
              'kill -TERM $pid; wait $pid; echo "first exit $?"')
    xvfb = [XVFB_RUN, '-a', '-n', str(random.randint(100, 30000)), '-s', '-screen 0 1920x1200x24']
    p = subprocess.run(xvfb + ['bash', '-c', script], env=env, capture_output=True, text=True, timeout=240)
    debugs = read(log)
    if os.environ.get('ORVIX_TEST_VERBOSE'):
        print(p.stdout, p.stderr, read(os.path.join(d, 'first.txt')))
    if 'first exit 0' not in p.stdout:
        failures.append(f'the program did not end with 0 on SIGTERM: {p.stdout} {p.stderr[-400:]}')
    if final_pane not in debugs:
        failures.append('the track view was not laid out in its final pane: ' +
                        str([l.split(': ', 1)[-1] for l in debugs.splitlines() if 'track view at' in l][-4:]))
    clicks = [l for l in debugs.splitlines() if 'CTrackView: click at' in l]
    bands = [l for l in debugs.splitlines() if 'CTrackView: rubber band' in l]
    spans = [l.split('view span ')[1].strip() for l in debugs.splitlines() if 'CTrackView::Zoom - view span' in l]
    if len(clicks) != 1 or '(range off, clips deselected)' not in clicks[0]:
        failures.append(f'the 9-pixel move: {clicks} {bands}')
    if len(bands) != 1:
        failures.append(f'the 10-pixel move: {bands}')
    if spans != ['2400000 samples', '2000000 samples', '1666667 samples']:
        failures.append(f'the middle-button zoom: {spans}')
    if not os.path.exists(shot):
        failures.append('no picture of the screen')

for f in failures:
    print('FAIL:', f)
print(f'trackview: {len(failures)} failure(s)')
sys.exit(1 if failures else 0)
