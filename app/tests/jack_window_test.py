#!/usr/bin/env python3
"""The JACK engine chosen in orvixzet's window and played through, under xvfb-run with
xdotool, on a dummy JACK server of the test's own (`jackd -n NAME -d dummy`), judged by
the stored settings and by a capture of the program's outputs.

- Setup > Hardware, opened by a click where the menu draws it, offers the JACK engine
  ("ASIO"): a click on its button checks it, OK stores it ("Audio Engine" / "Type" 2),
  and the running engine stays as it was (nothing of the program is on the server).
- File > Exit, and the next start plays through the server: the program's ports are on
  it, and its outputs are on the server's playback ports.
- A project of four tracks of sox noise (one placed 0.5 s in), made by orvix-tool and
  opened by the command line, with the mixer's track gains set by a second process over the remote-mixer
  socket, plays from Space to Space. jack_rec captures both outputs, and each is, at one
  offset for both, the sum of the tracks the mixer routes to it (tracks 1 and 3 to the
  first, 2 and 4 to the second) at their gains, within 4 LSB at 24 bits, every period of
  it but those an xrun the server logged explains (three each).

Skips (77) when jackd, jack_rec or jack_lsp, xvfb-run, xdotool, ImageMagick, sox or
numpy is missing."""
import os
import re
import shlex
import shutil
import subprocess
import sys
import time

from session_test import DEADLINE, WAIT_WINDOW, Failed, Session, run_inside, run_outside, read, wait_until

RATE = 48000
# (kind, sox volume, start in seconds, the mixer's gain): track n is the n-th row.
TRACKS = [('whitenoise', 0.20, 0.0, 0.5), ('pinknoise', 0.30, 0.0, 1.0), ('brownnoise', 0.25, 0.5, 1.4),
          ('whitenoise', 0.15, 0.0, 0.7)]
SECONDS = 6
LSB = 1.0 / 8388608.0
PERIOD = 256


class JackSession(Session):
    """A session whose program is a client of the test's JACK server."""

    def __init__(self, program, tool, work, shots, server):
        super().__init__(program, work, shots)
        self.tool = tool
        self.env.update(JACK_DEFAULT_SERVER=server, JACK_NO_AUDIO_RESERVATION='1')

    def start(self, *extra):
        """The program, with `extra` after the session's own switches on its command line
        (through a script that puts them there and runs the program in its place)."""
        if not hasattr(self, 'own_program'):
            self.own_program = self.program
        self.program = self.own_program
        if extra:
            self.program = os.path.join(self.work, 'with-switches.sh')
            with open(self.program, 'w') as f:
                f.write('#!/bin/sh\nexec %s "$@" %s\n' % (shlex.quote(self.own_program),
                                                         ' '.join(shlex.quote(a) for a in extra)))
            os.chmod(self.program, 0o755)
        super().start()

    def run_tool(self, *args, ok=True):
        p = subprocess.run([self.tool, *args], capture_output=True, text=True, env=self.env, timeout=300)
        if ok and p.returncode != 0:
            raise Failed(f'orvix-tool {" ".join(args)}: exit {p.returncode} {p.stdout} {p.stderr}')
        return p

    def setting(self, section, name, kind, value):
        self.run_tool('reg', 'set', 'Software\\Quillon\\Orvix ZET\\' + section, name, kind, str(value))

    def ports(self):
        return subprocess.run(['jack_lsp', '-c'], capture_output=True, text=True, env=self.env).stdout

    def exit(self):
        self.pick(('File', 'Exit'), 'File > Exit')
        try:
            code = self.proc.wait(DEADLINE)
        except subprocess.TimeoutExpired:
            raise Failed('File > Exit did not end the program')
        if code != 0:
            raise Failed(f'File > Exit: exit code {code}')


def start_server(s, name, log_path):
    """The test's server, started again where a busy machine refused it a thread."""
    deadline = time.monotonic() + 120
    server = None
    while time.monotonic() < deadline:
        if server is None or server.poll() is not None:
            with open(log_path, 'ab') as log:
                server = subprocess.Popen(['jackd', '-n', name, '-d', 'dummy', '-r', str(RATE), '-p', str(PERIOD)],
                                          env=s.env, stdout=log, stderr=subprocess.STDOUT)
            Session.started.append(server)
        if subprocess.run(['jack_lsp'], env=s.env, capture_output=True).returncode == 0:
            return server
        time.sleep(0.2)
    raise Failed(f'the test\'s JACK server never answered: {read(log_path)[-800:]}')


def dialog_point(dialog, env, x, y, width=212, height=141):
    """A point of a dialog given in its template's units, on the screen."""
    geometry = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', dialog], capture_output=True, text=True,
                              env=env).stdout
    g = dict(line.split('=', 1) for line in geometry.split() if '=' in line)
    return int(g['X']) + int(g['WIDTH']) * x // width, int(g['Y']) + int(g['HEIGHT']) * y // height


def hardware_dialog(s):
    """Setup > Hardware, chosen where the menu draws it: its dialog, where the JACK
    engine is offered."""
    mark = len(read(s.log))
    s.pick(('Setup', 'Hardware'), 'Setup > Hardware')
    s.dialog = subprocess.run([WAIT_WINDOW, 'Select Video/Audio Driver', '60'], capture_output=True, text=True,
                              env=s.env).stdout.strip()
    if not s.dialog:
        raise Failed('Setup > Hardware opened no dialog')
    refused = re.search(r'the JACK engine is not offered: ([^\r\n]*)', read(s.log)[mark:])
    if refused:
        raise Failed(f'the JACK engine is not offered: {refused.group(1)}')


def close_with_ok(s):
    """OK (100, 120, 50 x 14 units), and the dialog gone."""
    s.xdo('mousemove', *dialog_point(s.dialog, s.env, 125, 127), 'click', 1)
    wait_until('the dialog closed', lambda: subprocess.run(
        ['xdotool', 'search', '--onlyvisible', '--name', 'Select Video/Audio Driver'], capture_output=True,
        env=s.env).stdout.strip() == b'')


def choose_jack(s):
    """Setup > Hardware: the JACK button offered, chosen, kept by OK for the next start."""
    hardware_dialog(s)
    before = s.shot('hardware-dialog')
    # The "ASIO" radio button: 15, 33, 120 x 10 units; its circle and text begin at its left.
    x, y = dialog_point(s.dialog, s.env, 30, 38)
    s.xdo('mousemove', x, y, 'click', 1)
    # The button drawn checked (the program's status line says the engine starts at the
    # next start).
    button = (x - 20 - s.origin[0], y - 10 - s.origin[1], x + 60 - s.origin[0], y + 10 - s.origin[1])
    wait_until('the JACK button checked', lambda: s.changed(before, button))
    close_with_ok(s)
    dump = s.run_tool('reg', 'dump').stdout
    section = re.search(r'\[[^\]]*\\Audio Engine\]([^\[]*)', dump)
    if section is None or not re.search(r'"Type"\s*=\s*dword:0*2\b', section.group(1)):
        raise Failed(f'OK stored no JACK engine: {section.group(1) if section else dump[-800:]}')


def make_project(s):
    """The four tracks' WAVs on the home device and a project holding them, saved in the
    base folder's Projects; what each output must carry."""
    import numpy as np
    music = os.path.join(s.home, 'Music')
    os.makedirs(music, exist_ok=True)
    sources = []
    for n, (kind, vol, start, _) in enumerate(TRACKS):
        path = os.path.join(music, f'noise{n + 1}.wav')
        subprocess.run(['sox', '-R', '-n', '-r', str(RATE), '-b', '24', '-c', '1', path, 'synth', str(SECONDS - 1),
                        kind, 'vol', str(vol)], check=True)
        raw = subprocess.run(['sox', path, '-t', 'f32', '-'], capture_output=True, check=True).stdout
        sources.append(np.frombuffer(raw, dtype='<f4').astype(np.float64))
    project = os.path.join(s.base, 'Projects', 'Jack Mix.QUILLON')
    calls = []
    for n, (_, _, start, _) in enumerate(TRACKS):
        calls += ['--call', f'Import {n} {int(start * RATE)} H:\\Music\\noise{n + 1}.wav']
    s.run_tool('edit', '--project', project, '--new', '4', '0', '--base', s.base, '--media', 'H=' + s.home, *calls,
               '--save', project)
    # What the mixer routes to each output: tracks 1 and 3 to the first, 2 and 4 to the
    # second, each at its gain from its start.
    outputs = [np.zeros(SECONDS * RATE), np.zeros(SECONDS * RATE)]
    for n, (_, _, start, gain) in enumerate(TRACKS):
        at = int(start * RATE)
        outputs[n % 2][at:at + len(sources[n])] += gain * sources[n]
    return project, outputs


def judge(recording, outputs, server_log, since):
    """Each output of the recording is its mix at one offset, the same for both
    (`since`: where in the server's log the capture began)."""
    import numpy as np
    raw = subprocess.run(['sox', recording, '-t', 'f32', '-'], capture_output=True, check=True).stdout
    got = np.frombuffer(raw, dtype='<f4').astype(np.float64).reshape(-1, 2)
    loud = np.nonzero(np.abs(got).max(axis=1) > 4 * LSB)[0]
    if len(loud) == 0:
        raise Failed('the capture is silent')
    first, last = int(loud[0]), int(loud[-1])
    want = outputs[0]
    # The offset: where the first captured frames of the first output lie in its mix.
    errors = np.abs(np.lib.stride_tricks.sliding_window_view(want, 64) - got[first:first + 64, 0]).max(axis=1)
    offset = int(np.argmin(errors)) - first
    text = read(server_log)[since:].lower()
    xruns = text.count('xrun') + text.count('was not finished')

    def in_place(at, off):
        if not (0 <= at + off and at + off + PERIOD <= len(want)):
            return False
        return all(np.abs(got[at:at + PERIOD, c] - outputs[c][at + off:at + off + PERIOD]).max() <= 4 * LSB
                   for c in (0, 1))

    def found(at, near):
        """Another offset within 4096 frames of `near` where the period lies in place."""
        lo = max(0, at + near - 4096)
        hi = min(len(want) - PERIOD, at + near + 4096)
        if hi <= lo:
            return None
        windows = np.lib.stride_tricks.sliding_window_view(want[lo:hi + 64], 64)
        errors = np.abs(windows - got[at:at + 64, 0]).max(axis=1)
        k = int(np.argmin(errors))
        return lo + k - at if errors[k] <= 4 * LSB and in_place(at, lo + k - at) else None
    # Every period from the first sound to the last is the mixes in place at one offset.
    # A period the server skipped (an xrun on a busy machine) moves the program's place a
    # period on: each new offset must have an xrun the server logged, and a period in
    # place nowhere as well (three for each).
    offsets = [offset]
    matched = bad = 0
    bad_at = []
    for at in range(first, last + 1 - PERIOD, PERIOD):
        if in_place(at, offsets[-1]):
            matched += 1
            continue
        moved = found(at, offsets[-1])
        if moved is not None:
            offsets.append(moved)
            matched += 1
            continue
        bad += 1
        if len(bad_at) < 5:
            bad_at.append(at)
    print(f'capture: {len(got)} frames, sound from {first} to {last}, offsets {offsets}; {matched} periods in '
          f'place, {bad} not (at {bad_at}); the server logged {xruns} xrun(s) or late cycle(s)')
    if matched * PERIOD < 2 * RATE:
        raise Failed(f'only {matched} periods of the capture are the mixes in place (offsets {offsets})')
    if len(offsets) - 1 > xruns or bad > 3 * xruns:
        raise Failed(f'the capture is the mixes at offsets {offsets} and {bad} periods are not the mixes '
                     f'(first at frames {bad_at}), with {xruns} xrun(s) logged')


def session(program, tool, work, shots):
    name = '%s-%d' % (os.environ.get('JACK_DEFAULT_SERVER') or 'orvix-window', os.getpid())
    s = JackSession(program, tool, work, shots, name)
    server_log = os.path.join(shots, 'jackd.log')
    start_server(s, name, server_log)
    # Clip edges without soft-edit fades, as the mix is summed here.
    s.setting('Global Setup', 'Auto Fade Duration', 'dword', 0)
    s.start()
    s.title_index = {n: i for i, n in enumerate(['File', 'Edit', 'View', 'Tracks', 'Dissolves', 'Process', 'Setup',
                                                 'ADR', 'Machine Control', 'Help'])}
    if 'orvixzet:' in s.ports():
        raise Failed('the first start, with the ring engine, is already on the JACK server')
    choose_jack(s)
    if 'orvixzet:' in s.ports():
        raise Failed('the JACK engine was swapped in under the running program')
    project, outputs = make_project(s)
    s.exit()

    s.start('--project', project)
    s.wait_log('the project opened', 'Jack Mix.QUILLON', s.mark)
    wait_until('the program\'s ports on the server', lambda: 'orvixzet:out_2' in s.ports())
    listing = s.ports()
    if not re.search(r'^orvixzet:out_1\n(?:\s+\S.*\n)*\s+system:playback_1$', listing, re.M):
        raise Failed(f'the first output is not on the server\'s first playback port: {listing}')
    view = s.track_view()
    rows = (view[0] + 12, view[1] + 20, view[2] - 12, view[3])
    s.move(view[2] - 5, view[3] - 5)
    s.settled('the project', rows)
    for n, (_, _, _, gain) in enumerate(TRACKS):
        s.run_tool('remote-mixer', 'set-gain', str(n), repr(gain))
        back = s.run_tool('remote-mixer', 'gain', str(n)).stdout.split()
        if len(back) != 3 or abs(float(back[2]) - gain) > 1e-6:
            raise Failed(f'the mixer\'s gain of track {n + 1}: {back}')
    recording = os.path.join(s.shots, 'capture.wav')
    since = len(read(server_log))
    recorder = subprocess.Popen(['jack_rec', '-f', recording, '-d', '20', '-b', '32', '-B', '2097152',
                                 'orvixzet:out_1', 'orvixzet:out_2'], env=s.env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
    Session.started.append(recorder)
    wait_until('the recorder on the outputs', lambda: re.search(r'^jack_?rec', s.ports(), re.M))
    mark = len(read(s.log))
    s.xdo('key', 'space')
    wait_until('the play', lambda: re.search(r'Play', read(s.log)[mark:]))
    time.sleep(4)
    s.xdo('key', 'space')
    said, _ = recorder.communicate(timeout=120)
    if 'overrun' in said:
        raise Failed(f'the recorder lost samples of its own: {said.strip()}')
    judge(recording, outputs, server_log, since)

    # Direct Sound chosen under the running program puts the ring engine in the JACK
    # engine's place at once: the JACK engine leaves the server, and the transport keys
    # then drive the new engine (they had driven the engine that had gone).
    hardware_dialog(s)
    s.shot('hardware-dialog-jack')
    x, y = dialog_point(s.dialog, s.env, 30, 24)
    s.xdo('mousemove', x, y, 'click', 1)
    wait_until('the JACK engine off the server', lambda: 'orvixzet:' not in s.ports())
    close_with_ok(s)
    mark = len(read(s.log))
    s.xdo('key', 'space')
    time.sleep(1)
    s.xdo('key', 'space')

    def played():
        if s.proc.poll() is not None:
            raise Failed(f'the program ended ({s.proc.returncode}) after the engine was replaced')
        return read(s.log)[mark:].count('ACTION PLAYSTOP') >= 2
    wait_until('the ring engine plays and stops', played)
    s.exit()
    return s


def main():
    if len(sys.argv) > 1 and sys.argv[1] == '--inside':
        program, tool, work, shots = sys.argv[2:6]
        return run_inside(session, program, tool, work, shots, 'jack window: passed')
    program, build, tool = (os.path.abspath(a) for a in sys.argv[1:4])
    tools = ('jackd', 'jack_rec', 'jack_lsp', 'xvfb-run', 'xdotool', 'import', 'compare', 'sox')
    missing = [t for t in tools if not shutil.which(t)]
    try:
        import numpy  # noqa: F401
    except ImportError:
        missing.append('numpy')
    if missing:
        print(f'{", ".join(missing)} missing: the JACK session is skipped')
        return 77
    return run_outside(__file__, build, 'orvixzet_jack_window', [program, tool], 'jack window: passed')


if __name__ == '__main__':
    sys.exit(main())
