#!/usr/bin/env python3
"""orvixzet's main frame, as a user meets it: under xvfb-run the main window (menu, status
bar, track view area) matches its reviewed picture within 1 % of the pixels; Alt, Down
and Return open the first menu and choose its first command; a second program started
meanwhile says that one is already running and ends without a window; SIGTERM gives the
shut-down lines and exit 0. With "Audio Engine"/"Type" 7 the program runs on the fallback
engine; with an empty base folder setting, Cancel in the base-folder question ends with
exit code 1 and stores nothing, and OK stores the folder and makes its sub-folders.

Every run has its own settings folder (QUILLON_CONFIG_DIR), base folder (the folder of
the program copy, with the generated skins; the machine settings name it) and runtime
folder."""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from program_copy import place_program, set_base_folder
# xvfb-run whose command waits until the new server takes a client.
XVFB_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'xvfb-run-ready')
# The first visible window of a name, asked for again until it exists (never an empty id).
WAIT_WINDOW = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'wait-window')

program, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
golden_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'data', 'goldens')
shots = os.path.abspath(os.path.join(build, 'gui-pictures', 'orvixzet_mainframe'))
os.makedirs(shots, exist_ok=True)
failures = []
BASE_ENV = {k: v for k, v in os.environ.items()
            if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM', 'ORVIX_DIALOG_ANSWERS')}
ROOT = 'REGEDIT4\r\n\r\n'


def read(path):
    if not os.path.exists(path):
        return ''
    with open(path, 'rb') as f:
        return f.read().decode('utf-8', 'replace')


def make_run(d, user='', machine=''):
    """The program and its skins in `d` (its base folder, unless `machine` sets one), a
    settings folder and a runtime folder."""
    place_program(program, os.path.join(d, 'orvixzet'))
    shutil.copytree(os.path.join(build, 'gui', 'assets', 'Guix'), os.path.join(d, 'Guix'))
    config = os.path.join(d, 'config')
    set_base_folder(config, d)
    if user:
        with open(os.path.join(config, 'user.reg'), 'w', newline='') as f:
            f.write(ROOT + user)
    if machine:
        with open(os.path.join(config, 'machine.reg'), 'w', newline='') as f:
            f.write(ROOT + machine)
    runtime = os.path.join(d, 'run')
    os.makedirs(runtime, mode=0o700)
    return dict(BASE_ENV, QUILLON_CONFIG_DIR=config, XDG_RUNTIME_DIR=runtime, HOME=d)


def compare(picture, name, share_allowed=0.01):
    golden = os.path.join(golden_dir, name + '.png')
    if os.environ.get('ORVIX_UPDATE_GOLDENS') == '1':
        shutil.copy2(picture, golden)
        print(f'{name}: reviewed picture rewritten')
        return
    if not os.path.isfile(golden):
        failures.append(f'{name}: no reviewed picture {golden}')
        return
    p = subprocess.run(['compare', '-metric', 'AE', '-fuzz', '3.2%', picture, golden,
                        os.path.join(shots, name + '-diff.png')], capture_output=True, text=True)
    try:
        differing = float(p.stderr.split()[0])
    except (IndexError, ValueError):
        failures.append(f'{name}: compare failed: {p.stderr.strip()}')
        return
    w, h = subprocess.run(['identify', '-format', '%w %h', golden], capture_output=True, text=True).stdout.split()
    share = differing / (int(w) * int(h))
    print(f'{name}: {int(differing)} pixels differ ({share:.4%})')
    if share > share_allowed:
        failures.append(f'{name}: {share:.2%} of the pixels differ from the reviewed picture')


def offscreen(env, args=(), seconds=180, signal_after=None, base=None):
    """Runs the program offscreen; with `signal_after` (a log text) SIGTERM once it is logged
    in the debug log of the base folder `base` (by default the run's folder; the sanitized
    program on a busy machine can take tens of seconds to get there)."""
    env = dict(env, QT_QPA_PLATFORM='offscreen')
    d = os.path.dirname(env['QUILLON_CONFIG_DIR'])
    base = base or d
    proc = subprocess.Popen([os.path.join(d, 'orvixzet'), '-NOBUFFERDEBUG', '-NSD', *args], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=d)
    if signal_after:
        end = time.time() + seconds
        while time.time() < end and proc.poll() is None:
            if signal_after in read(os.path.join(base, 'Debug', 'Debugs.log')):
                break
            time.sleep(0.1)
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
    try:
        out, err = proc.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        failures.append(f'{args}: did not end')
    return proc.returncode, out, err


# Under Xvfb: the picture, the first menu's first command, a second program, SIGTERM.
if shutil.which('xvfb-run') and shutil.which('xdotool') and shutil.which('import'):
    with tempfile.TemporaryDirectory() as d:
        env = make_run(d)
        shot = os.path.join(shots, 'main-window-root.png')
        for f in (shot,):
            if os.path.exists(f):
                os.remove(f)
        second = os.path.join(d, 'second.txt')
        # The picture is taken again (for up to 30 s) until the status bar's skin is drawn,
        # then (for up to 60 s more) until the track view's time ruler is drawn: on a
        # loaded machine the sanitized program lays out the start-up project's track view
        # seconds after the window is shown, and a picture taken between the two shows the
        # tracks without their ruler. Then (for up to 60 s more) until the last track's row
        # reaches down to the scroller band: the track view is first laid out in the pane
        # the window gives it while the project opens (with room for the project's
        # scrollers) and, once the project is open, again in its final pane, a settled
        # resize later; a picture between the two shows shorter rows above a black band.
        # The same wait holds for the machine's lock lamps in the band over the video picture,
        # which the status timer shows again after each layout of the panels.
        script = (f'cd "{d}"; ./orvixzet -NOBUFFERDEBUG -NSD > first.txt 2>&1 & pid=$!; '
                  f'wid=$("{WAIT_WINDOW}" "Orvix ZET") || wid=root; '
                  f'for i in $(seq 120); do grep -q "Main window shown" Debug/Debugs.log 2>/dev/null && break; '
                  f'sleep 0.25; done; sleep 2; import -window root "{shot}"; '
                  f'for i in $(seq 120); do case $(convert "{shot}" -format "%[pixel:p{{5,1180}}]" info:) in '
                  f'*"(0,0,0)"*|*"(38,40,46)"*) sleep 0.25; import -window root "{shot}";; *) break;; esac; done; '
                  f'for i in $(seq 120); do case $(convert "{shot}" -format "%[pixel:p{{600,696}}]" info:) in '
                  f'*"(250,250,250)"*) break;; *) sleep 0.5; import -window root "{shot}";; esac; done; '
                  f'for i in $(seq 120); do case $(convert "{shot}" -format "%[pixel:p{{600,950}}] '
                  f'%[pixel:p{{1096,45}}]" info:) in '
                  f'*"(210,210,210)"*"(54,102,68)"*) break;; *) sleep 0.5; import -window root "{shot}";; esac; done; '
                  f'xdotool mousemove 960 600; xdotool windowfocus --sync $wid; sleep 0.3; '
                  f'xdotool key alt Down Return; '
                  f'np=$("{WAIT_WINDOW}" "^New Project$" 30); '
                  f'if [ -n "$np" ]; then echo "new project dialog shown"; xdotool windowfocus --sync $np; '
                  f'sleep 0.3; xdotool key Escape; fi; sleep 1; '
                  f'ORVIX_DIALOG_ANSWERS=IDD_ALREADY_RUNNING=ok ./orvixzet -NOBUFFERDEBUG -NSD > "{second}" 2>&1; '
                  f'echo "second exit $?" >> "{second}"; '
                  f'kill -TERM $pid; wait $pid; echo "first exit $?"')
        xvfb = [XVFB_RUN, '-a', '-n', str(random.randint(100, 30000)), '-s', '-screen 0 1920x1200x24']
        # A deadline for the whole run, above the retakes' own bounds.
        p = subprocess.run(xvfb + ['bash', '-c', script], env=env, capture_output=True, text=True, timeout=420)
        if os.environ.get('ORVIX_TEST_VERBOSE'):
            print(p.stdout, p.stderr, read(os.path.join(d, 'first.txt')))
        debugs = read(os.path.join(d, 'Debug', 'Debugs.log'))
        permanent = read(os.path.join(d, 'Debug', 'Permanent.log'))
        if 'first exit 0' not in p.stdout:
            failures.append(f'xvfb: the program did not end with 0 on SIGTERM: {p.stdout} {p.stderr[-400:]}')
        if os.path.exists(shot):
            before = len(failures)
            compare(shot, 'main-window-root')
            if len(failures) > before:
                # Where the track view was laid out, last ones last: a missing final layout
                # is told apart from one the screen did not show.
                failures.append('xvfb: the track view\'s layouts: ' +
                                str([l.split(': ', 1)[-1] for l in debugs.splitlines() if 'track view at' in l][-4:]))
        else:
            failures.append('xvfb: no picture of the main window')
        # Alt opens the bar, Down the first menu, Return chooses its first item: New, whose
        # dialog the program's window opens (Escape cancels it).
        if 'CDDMenu::MenuChosen: 0 1' not in debugs or 'new project dialog shown' not in p.stdout:
            failures.append('xvfb: the first menu\'s first command was not chosen and run: ' +
                            str([l for l in debugs.splitlines() if 'CDDMenu' in l or 'roject' in l][-8:]))
        text = read(second)
        if 'An instance of Orvix ZET is already running.' not in text or 'second exit 1' not in text:
            failures.append(f'xvfb: the second program: {text.strip()[-400:]}')
        if 'Main window shown' in text:
            failures.append('xvfb: the second program showed a window')
        for line in ('Exit requested by a signal', 'CMainFrame::OnDestroy', 'CMainFrame::OnDestroy() - Completed',
                     'Program services stopped', 'Audio engine shut down', 'Orvix ZET stopping'):
            if line not in debugs:
                failures.append(f'xvfb: no "{line}" in the debug log')
        if 'Application shutdown successfully' not in permanent:
            failures.append('xvfb: the permanent log was not closed normally')
else:
    print('xvfb-run, xdotool or ImageMagick missing: the X server run is skipped')

# An engine type the program does not know: the fallback engine, and the program runs.
with tempfile.TemporaryDirectory() as d:
    env = make_run(d, user='[HKEY_CURRENT_USER\\Software\\Quillon\\Orvix ZET\\Audio Engine]\r\n"Type"=dword:00000007\r\n')
    code, out, err = offscreen(env, signal_after='Main window shown')
    debugs = read(os.path.join(d, 'Debug', 'Debugs.log'))
    if code != 0 or 'Invalid audio engine' not in debugs or 'Audio engine running: DSVideoEngine' not in debugs \
            or 'Main window shown' not in debugs:
        failures.append(f'engine type 7: exit {code}, ' +
                        str([l for l in debugs.splitlines() if 'engine' in l.lower()][-6:]))

# An empty base folder setting: Cancel stores nothing and ends with 1; OK stores the folder.
MACHINE = '[HKEY_LOCAL_MACHINE\\Software\\Quillon\\Orvix ZET]\r\n"BaseDirectory"=""\r\n'
with tempfile.TemporaryDirectory() as d:
    env = make_run(d, machine=MACHINE)
    config = env['QUILLON_CONFIG_DIR']
    before = {n: read(os.path.join(config, n)) for n in sorted(os.listdir(config))}
    code, out, err = offscreen(dict(env, ORVIX_DIALOG_ANSWERS='IDD_BASE_DIRECTORY=cancel'))
    after = {n: read(os.path.join(config, n)) for n in sorted(os.listdir(config)) if not n.endswith('.lock')}
    if code != 1:
        failures.append(f'base folder cancelled: exit {code} {err[-300:]}')
    if after != before:
        failures.append(f'base folder cancelled: the settings changed: {sorted(after)} {after.get("machine.reg", "")}')
    if os.path.exists(os.path.join(d, 'TarvexAU')):
        failures.append('base folder cancelled: a base folder was made')
with tempfile.TemporaryDirectory() as d:
    env = make_run(d, machine=MACHINE)
    # The folder the question offers: the company's below the home folder (`d`).
    base = os.path.join(d, 'TarvexAU')
    code, out, err = offscreen(dict(env, ORVIX_DIALOG_ANSWERS='IDD_BASE_DIRECTORY=ok'), signal_after='Main window shown',
                               base=base)
    machine = read(os.path.join(env['QUILLON_CONFIG_DIR'], 'machine.reg'))
    if code != 0 or 'TarvexAU' not in machine:
        failures.append(f'base folder chosen: exit {code}, machine settings {machine!r}')
    if 'Main window shown' not in read(os.path.join(base, 'Debug', 'Debugs.log')):
        failures.append(f'base folder chosen: no window shown, or its logs are not in {base}/Debug')
    for sub in ('Debug', 'Projects', 'Macros', 'Dissolves', 'Undo', 'Media', 'Profiles', 'Pictures', 'Temp'):
        if not os.path.isdir(os.path.join(base, sub)):
            failures.append(f'base folder chosen: no {sub} folder in {base}')

for f in failures:
    print('FAIL:', f)
print(f'mainframe: {len(failures)} failure(s)')
sys.exit(1 if failures else 0)
