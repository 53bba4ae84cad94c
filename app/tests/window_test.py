#!/usr/bin/env python3
"""orvixzet and its window: with the offscreen platform and on an X server (xvfb-run) the
main window opens after start-up, and SIGTERM or SIGINT end the program through its
normal exit path (exit 0, the logs closed with their last line); an X display that does
not answer, or refuses the program, ends it at once with one line and exit 1, before it
writes anything. The work area is the track view, drawn by the frame loop: under
xvfb-run ImageMagick takes a screenshot of the window with a project written by
orvix-tool open, which is left in the build folder (gui-pictures/orvixzet). Each run's
base folder, with its logs, is its own folder, where the program copy lies."""
import os
import random
import re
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

program, build, edit_tool = sys.argv[1], sys.argv[2], sys.argv[3]
shots = os.path.join(build, 'gui-pictures', 'orvixzet')
os.makedirs(shots, exist_ok=True)
failures = []
BASE_ENV = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM')}


# The sanitized program on a busy machine can take tens of seconds to show its window.
def wait_for(path, text, seconds=180):
    end = time.time() + seconds
    while time.time() < end:
        if os.path.exists(path):
            with open(path, 'rb') as f:
                if text.encode() in f.read():
                    return True
        time.sleep(0.1)
    return False


def read(path):
    with open(path, 'rb') as f:
        return f.read().decode('utf-8', 'replace')


def install_skins(d, newer):
    """The built skin folder in the base folder (beside the program); with `newer`, the status
    bar of display skin 2 (the default) is a file of a version the program does not read."""
    shutil.copytree(os.path.join(build, 'gui', 'assets', 'Guix'), os.path.join(d, 'Guix'))
    # The machine-control skins: the rack's window is made at start-up.
    shutil.copytree(os.path.join(build, 'gui', 'assets', 'HalvanPics'), os.path.join(d, 'HalvanPics'))
    if newer:
        text = '/* a newer format */\r\n<PROJECT>\r\n{\r\n\t(VERSION)\t[1.2]\r\n}\r\n<WINDOW>\r\n{\r\n}\r\n'
        with open(os.path.join(d, 'Guix', 'statusBar2.gix'), 'wb') as f:
            f.write(b'\xff\xfe' + text.encode('utf-16-le'))


# The window in user mode 0 without video (the track view under the menu), 1024 x 768.
SETTINGS = ('REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quillon\\Orvix ZET\\Global Setup]\r\n'
            '"User Mode"=dword:00000000\r\n"In Video Mode"=dword:00000000\r\n')
SIZE = ('-HEIGHT768', '-WIDTH1024')


def write_settings(config):
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, 'user.reg'), 'w', newline='') as f:
        f.write(SETTINGS)


def run_window(name, prefix, env, sig, screenshot=None, skins=None, checks=None, extra=(), ready=None):
    with tempfile.TemporaryDirectory() as d:
        copy = os.path.join(d, 'orvixzet')
        place_program(program, copy)
        write_settings(os.path.join(d, 'config'))
        set_base_folder(os.path.join(d, 'config'), d)
        if skins is not None:
            install_skins(d, skins == 'newer')
        env = dict(env, QUILLON_CONFIG_DIR=os.path.join(d, 'config'))
        log = os.path.join(d, 'Debug', 'Permanent.log')
        if screenshot:
            # The program and the screenshot share one X server: both run in one shell.
            more = ' '.join(f'"{a}"' for a in extra)
            # With skins, the picture is taken again (for up to 30 s) until the status
            # panel along the bottom of the work area has been drawn.
            again = (f'for i in $(seq 1 120); do case $(convert "{screenshot}" -format "%[pixel:p{{5,740}}]" info:) in '
                     f'*"(0,0,0)"*|*"(38,40,46)"*) sleep 0.25; import -window "$wid" "{screenshot}";; *) break;; esac; '
                     f'done; ') if skins is not None else ''
            # With `ready` (two points that differ once the view is drawn) the picture is
            # taken again, for at most 60 s, until they do.
            wait = ''
            if ready:
                (ax, ay), (bx, by) = ready
                wait = (f'for i in $(seq 120); do '
                        f'a=$(convert "{screenshot}" -format "%[pixel:p{{{ax},{ay}}}]" info:); '
                        f'b=$(convert "{screenshot}" -format "%[pixel:p{{{bx},{by}}}]" info:); '
                        f'[ "$a" != "$b" ] && break; sleep 0.5; import -window "$wid" "{screenshot}"; done; ')
            script = (f'"{copy}" -NOBUFFERDEBUG -NSD {" ".join(SIZE)} {more} & pid=$!; '
                      f'wid=$("{WAIT_WINDOW}" "Orvix ZET") || wid=root; '
                      f'sleep 0.5; import -window "$wid" "{screenshot}"; {again}{wait}'
                      f'kill -{sig.name[3:]} $pid; wait $pid')
            # A deadline for the whole run, above the retakes' own bounds: on a loaded machine the
            # sanitized program's start and each retake take many times their usual time.
            p = subprocess.run(prefix + ['bash', '-c', script], env=env, capture_output=True, text=True, timeout=300)
            code = p.returncode
        else:
            proc = subprocess.Popen(prefix + [copy, '-NOBUFFERDEBUG', '-NSD', *SIZE], env=env, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True)
            if not wait_for(os.path.join(d, 'Debug', 'Debugs.log'), 'Main window shown'):
                failures.append(f'{name}: the window was never shown')
            proc.send_signal(sig)
            try:
                out, err = proc.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                proc.kill()
                out, err = proc.communicate()
                failures.append(f'{name}: did not end after {sig.name}')
            code = proc.returncode
        debugs = read(os.path.join(d, 'Debug', 'Debugs.log'))
        permanent = read(log)
    if code != 0:
        failures.append(f'{name}: exit {code}')
    for text in ('Audio engine running', 'Main window shown', 'Finished creating Track view surfaces',
                 'Exit requested by a signal', 'Audio engine shut down', 'Orvix ZET stopping'):
        if text not in debugs:
            failures.append(f'{name}: no "{text}" in the debug log')
    if skins is not None and 'Machine control: the rack window is ready' not in debugs:
        failures.append(f'{name}: the rack has no window')
    if 'Application shutdown successfully' not in permanent:
        failures.append(f'{name}: the permanent log was not closed normally')
    if checks:
        checks(name, debugs)


run_window('offscreen, SIGTERM', [], dict(BASE_ENV, QT_QPA_PLATFORM='offscreen'), signal.SIGTERM)
run_window('offscreen, SIGINT', [], dict(BASE_ENV, QT_QPA_PLATFORM='offscreen'), signal.SIGINT)


def check_refused_display(name, p, d, display, alone=True):
    """A display that cannot be opened: one line of the program on standard error naming it
    (`display`, a pattern), exit 1, no crash in Qt, and nothing written (the settings folder
    `d`/c never made). With `alone` the line is all there is on standard error; a server that
    refuses the connection has its reason written there before it by libxcb."""
    lines = p.stderr.splitlines()
    own = [l for l in lines if l.startswith('orvixzet:')]
    if p.returncode != 1 or len(own) != 1 or (alone and len(lines) != 1) or \
            not re.search(f'the X display "{display}" cannot be opened', own[0]):
        failures.append(f'{name}: exit {p.returncode}, {p.stdout.strip()} {p.stderr.strip()[-300:]}')
    if 'no window is shown' in p.stdout:
        failures.append(f'{name}: the program went on without a window: {p.stdout.strip()}')
    if sorted(os.listdir(d)) != ['orvixzet']:
        failures.append(f'{name}: files were written: {sorted(os.listdir(d))}')


# A display that does not answer.
with tempfile.TemporaryDirectory() as d:
    copy = os.path.join(d, 'orvixzet')
    place_program(program, copy)
    p = subprocess.run([copy], env=dict(BASE_ENV, DISPLAY=':977', QUILLON_CONFIG_DIR=os.path.join(d, 'c')),
                       capture_output=True, text=True, timeout=300)
    check_refused_display('dead display', p, d, ':977')

if shutil.which('xvfb-run') and shutil.which('xdotool') and shutil.which('import'):
    shot = os.path.join(shots, 'main-window-xvfb.png')
    if os.path.exists(shot):
        os.remove(shot)
    xvfb = [XVFB_RUN, '-a', '-n', str(random.randint(100, 30000)), '-s', '-screen 0 1280x1024x24']
    # A project of two tracks, the first with a clip just after the play head (time 0,
    # in the middle of a new view's minute: 1 s .. 21 s are about x 530..870), written
    # by orvix-tool. The settings are user mode 0 without video, so
    # the track view lies under the menu: its first track is at y 48..388.
    work = tempfile.mkdtemp(prefix='orvix-window-')
    project = os.path.join(work, 'Shown.quillon')
    os.makedirs(os.path.join(work, 'base'))
    made = subprocess.run([edit_tool, 'edit', '--project', project, '--new', '2',
                           '0', '--base', os.path.join(work, 'base'), '--clip', '0 48000 960000 First', '--save',
                           project], capture_output=True, text=True, timeout=300)
    if made.returncode != 0 or not os.path.exists(project):
        failures.append(f'project: {made.stdout} {made.stderr}')
    run_window('xvfb-run, SIGTERM', xvfb, BASE_ENV, signal.SIGTERM, screenshot=shot, extra=('--project', project),
               ready=((680, 150), (300, 150)))
    shutil.rmtree(work, ignore_errors=True)
    # The skinned status panel: drawn from its skin along the bottom of the work area; a
    # skin of a newer version leaves the panel without it, says so, and the program runs on.
    def skin_read(name, debugs):
        if 'statusBar2.gix' in debugs and 'was not loaded' in debugs:
            failures.append(f'{name}: the skin of the status panel was not loaded')

    def skin_refused(name, debugs):
        warning = [l for l in debugs.splitlines() if 'Unsupported GUIX file version 1.2' in l]
        if not warning or 'statusBar2.gix' not in warning[0]:
            failures.append(f'{name}: no warning naming the refused skin')

    for kind, check in (('read', skin_read), ('newer', skin_refused)):
        panel = os.path.join(shots, f'main-window-skin-{kind}.png')
        if os.path.exists(panel):
            os.remove(panel)
        run_window(f'xvfb-run, skin {kind}', xvfb, BASE_ENV, signal.SIGTERM, screenshot=panel, skins=kind,
                   checks=check)
        px = subprocess.run(['convert', panel, '-format', '%[pixel:p{5,740}]', 'info:'], capture_output=True,
                            text=True).stdout
        if px in ('', 'srgb(38,40,46)', 'srgb(0,0,0)'):
            failures.append(f'skin {kind}: the status panel was not drawn ({px or "no screenshot"})')
        print(f'skin {kind}: the status panel shows {px}')
    # A display that refuses us (no authorisation): Qt would end the process when it
    # cannot connect, so the program must find out first.
    with tempfile.TemporaryDirectory() as d:
        copy = os.path.join(d, 'orvixzet')
        place_program(program, copy)
        p = subprocess.run(xvfb + ['env', 'XAUTHORITY=' + os.path.join(d, 'none'), copy],
                           env=dict(BASE_ENV, QUILLON_CONFIG_DIR=os.path.join(d, 'c')), capture_output=True,
                           text=True, timeout=120)
        check_refused_display('refused display', p, d, r':\d+', alone=False)
    size = subprocess.run(['identify', '-format', '%w %h', shot], capture_output=True, text=True)
    if size.stdout != '1024 768':
        failures.append(f'screenshot: {size.stdout or size.stderr}')
    else:
        def pixel(x, y):
            return subprocess.run(['convert', shot, '-format', f'%[pixel:p{{{x},{y}}}]', 'info:'],
                                  capture_output=True, text=True).stdout
        # The track view fills the work area: the first track's clip right of the play
        # head is drawn, the same track left of the play head is empty.
        clip, empty = pixel(680, 150), pixel(300, 150)
        if clip == empty or clip in ('srgb(38,40,46)', 'rgb(38,40,46)'):
            failures.append(f'screenshot: the clip is {clip}, the empty track {empty}')
else:
    print('xvfb-run, xdotool or ImageMagick missing: the X server run is skipped')

for f in failures:
    print('FAIL:', f)
print(f'window: {len(failures)} failure(s)')
sys.exit(1 if failures else 0)
