#!/usr/bin/env python3
"""`orvix-guitool scroll` and `tl compose`: the ring positions and the refill flag, a
waveform strip of a tone sox made, the video strip's surfaces and frame snapping, and
frames of the track view with a pegged range beyond its limit, synthetic and in a
project imported through the push seam."""
import os
import shutil
import subprocess
import sys
import tempfile

tool, source, build = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []
work = tempfile.mkdtemp(prefix='orvix-scroll-')


def run(*args):
    return subprocess.run([tool] + list(args), capture_output=True, text=True, timeout=240)


def check(what, ok, detail=''):
    if not ok:
        failures.append(f'{what}: {detail}')


try:
    moves = os.path.join(work, 'moves')
    with open(moves, 'w') as f:
        f.write('0.5\n30\n70\n2.5w\n')
    p = run('scroll', 'ring', '--width', '100', '--surfaces', '3', '--moves', moves)
    lines = p.stdout.splitlines()
    check('ring 3 runs', p.returncode == 0 and len(lines) == 4, p.stdout + p.stderr)
    if len(lines) == 4:
        # A fraction of a pixel is kept; the left surface wraps by 3W.
        check('ring 3 fraction', lines[0] == '199.50 -0.50 99.50 refill 0', lines[0])
        check('ring 3 moves', lines[2] == '99.50 199.50 -0.50 refill 0', lines[2])
        # A jump of 2.5 view widths sets refill and leaves the positions.
        check('ring 3 jump', lines[3].endswith('refill 1') and lines[3].split()[:3] == lines[2].split()[:3], lines[3])
    with open(moves, 'w') as f:
        f.write('0.5\n120\ntarget 120\n')
    p = run('scroll', 'ring', '--width', '100', '--surfaces', '2', '--moves', moves)
    # Two surfaces wrap by 2W; a target 20 pixels wider moves both strips 10 right.
    check('ring 2', p.returncode == 0 and p.stdout.splitlines() == ['-0.50 99.50 refill 0', '79.50 -20.50 refill 0',
                                                                    '89.50 -10.50 refill 0'], p.stdout + p.stderr)

    # A 1 kHz tone rising from silence over ten seconds: the columns rise.
    ramp = os.path.join(work, 'ramp.wav')
    made = subprocess.run(['sox', '-n', ramp, 'synth', '10', 'sine', '1000', 'fade', 't', '10'], capture_output=True)
    if made.returncode == 0:
        p = run('scroll', 'strip', ramp, '--width', '300', '--type', '0')
        lines = p.stdout.splitlines()
        check('strip runs', p.returncode == 0 and 'ring 600' in lines, p.stdout[:200] + p.stderr)
        values = [int(line.split()[0]) for line in lines if line[:1].isdigit()]
        check('strip columns', len(values) == 600, len(values))
        check('strip rises', all(b >= a for a, b in zip(values, values[1:])) and values[0] <= 1 and values[-1] > 40,
              values[:5] + values[-5:])
    else:
        failures.append('sox could not make the tone: ' + made.stderr.decode())

    p = run('scroll', 'video', '--width', '1280', '--rate', '7500', '--frames', '8')
    lines = p.stdout.splitlines()
    check('video surface', p.returncode == 0 and lines[:1] == ['surface 1400'], p.stdout + p.stderr)
    check('video snaps', [l for l in lines if l.startswith('moved')] == ['moved 0', 'moved 0', 'moved 0', 'moved 1'] * 2,
          p.stdout)
    p = run('scroll', 'video', '--width', '1280', '--rate', '7400', '--frames', '4')
    check('video smooth', [l for l in p.stdout.splitlines() if l.startswith('moved')] == ['moved 1'] * 4, p.stdout)

    p = run('tl', 'compose', '--synthetic', '48,5401', '--size', '1920x1080', '--frames', '3', '--pegged',
            '--clipboard')
    lines = p.stdout.splitlines()
    check('compose runs', p.returncode == 0, p.stdout[-400:] + p.stderr)
    check('compose limit logged',
          'log: CTrackViewDrawer::UpdatePeggedRangeDisplay - To many clips to handle, only 5400 will be drawn' in lines,
          p.stdout[-800:])
    check('compose draws 5400', 'pegged 1 rects 5401 drawn 5400' in lines, [l for l in lines if l.startswith('pegged')])
    check('compose frames', len([l for l in lines if l.startswith('frame ')]) == 3 and
          any(l.startswith('p99 ms ') for l in lines), p.stdout[-300:])
    check('bad arguments', run('tl', 'compose', '--frames', '2').returncode == 2)

    # A project written by orvix-tool.
    edit = os.path.join(build, 'tools', 'orvix-tool')
    if os.path.exists(edit):
        project = os.path.join(work, 'Composed.quillon')
        base = os.path.join(work, 'base')
        os.makedirs(base)
        p = subprocess.run([edit, 'edit', '--project', project, '--new', '2', '0', '--base', base,
                            '--clip', '0 4800 24000 First', '--clip', '1 12000 30000 Second', '--save', project],
                           capture_output=True, text=True, timeout=120)
        check('project written', p.returncode == 0 and os.path.exists(project), p.stdout + p.stderr)
        p = run('tl', 'compose', project, '--size', '640x240', '--frames', '2')
        check('compose project', p.returncode == 0 and len([l for l in p.stdout.splitlines()
                                                            if l.startswith('frame ')]) == 2, p.stdout + p.stderr)
        # A project of 48 tracks with 5401 clips in the view the middle surface holds
        # (samples 384000..576000 at 100 samples a pixel around the play head at 480000),
        # imported through the push seam: the pegged range takes the first 5400.
        calls = os.path.join(work, 'pegged.calls')
        with open(calls, 'w') as f:
            for n in range(5401):
                track, column = divmod(n, 113)
                f.write(f'AddClip 0 {track} {384000 + column * 1699} 1000 00000000000011110000000000002222 name=C\n')
            f.write('EndOfImport\n')
        pegged = os.path.join(work, 'Pegged.quillon')
        p = subprocess.run([edit, 'formats', 'import', calls, '--format', 'calls', '--new', '48', '0', '--base', base,
                            '--save', pegged], capture_output=True, text=True, timeout=120)
        check('pegged project written', p.returncode == 0 and os.path.exists(pegged), p.stdout[-300:] + p.stderr)
        p = run('tl', 'compose', pegged, '--size', '1920x1080', '--frames', '3', '--pegged')
        lines = p.stdout.splitlines()
        check('pegged project limit logged', p.returncode == 0 and lines.count(
            'log: CTrackViewDrawer::UpdatePeggedRangeDisplay - To many clips to handle, only 5400 will be drawn') == 1,
              p.stdout[-600:] + p.stderr)
        check('pegged project draws 5400', 'pegged 1 rects 5401 drawn 5400' in lines,
              [l for l in lines if l.startswith('pegged')])
finally:
    shutil.rmtree(work, ignore_errors=True)

for f in failures:
    print('FAIL', f)
sys.exit(1 if failures else 0)
