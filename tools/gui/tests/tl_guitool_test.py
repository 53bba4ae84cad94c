#!/usr/bin/env python3
"""`orvix-guitool tl`: track rows and the ruler band, hit tests, ruler label slots and film
feet, crossfade steps, and a project drawn from a file orvix-tool wrote."""
import os
import shutil
import subprocess
import sys
import tempfile

tool, source, build = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []
work = tempfile.mkdtemp(prefix='orvix-tl-')
PYTHON = '/usr/bin/python3' if os.path.exists('/usr/bin/python3') else sys.executable


def run(*args):
    return subprocess.run([tool] + list(args), capture_output=True, text=True, timeout=120)


def check(what, ok, detail=''):
    if not ok:
        failures.append(f'{what}: {detail}')


try:
    p = run('tl', 'rects', '--tracks', '3', '--height', '100')
    check('rects 100', p.returncode == 0 and p.stdout.splitlines() == ['0 0 32', '1 33 65', '2 66 99'], p.stdout)
    p = run('tl', 'rects', '--tracks', '3', '--height', '150')
    lines = p.stdout.splitlines()
    check('rects 150', p.returncode == 0 and lines[0] == 'band 0 16' and lines[1].startswith('0 17 '), p.stdout)
    p = run('tl', 'rects', '--tracks', '1', '--height', '149')
    check('rects 149', p.stdout.splitlines() == ['0 0 148'], p.stdout)
    p = run('tl', 'rects', '--tracks', '1', '--height', '90', '--layers', '2')
    check('rects layers', p.stdout.splitlines() == ['0 0 89', '0.0 59 88', '0.1 30 58', '0.2 0 29'], p.stdout)

    p = run('tl', 'hit', '--tracks', '3', '--height', '150', '100,5')
    check('hit band', p.returncode == 0 and p.stdout.split()[:4] == ['track', '0', 'layer', '100000'], p.stdout)
    p = run('tl', 'hit', '--tracks', '3', '--height', '150', '100,400')
    check('hit below', p.stdout.split()[:4] == ['track', '2', 'layer', '0'], p.stdout)
    p = run('tl', 'hit', '--tracks', '1', '--height', '90', '--layers', '2', '--show-layers', '100,5')
    check('hit top row', p.stdout.split()[:4] == ['track', '0', 'layer', '2'] and p.stdout.split()[5] == '1000',
          p.stdout)

    p = run('tl', 'ruler', '--width', '145', '--format', '0')
    check('ruler 145', p.returncode == 0 and 'slots 1' in p.stdout.splitlines(), p.stdout)
    p = run('tl', 'ruler', '--width', '144', '--format', '0')
    check('ruler 144', 'slots 0' in p.stdout.splitlines(), p.stdout)
    p = run('tl', 'ruler', '--width', '400', '--format', '2')
    check('ruler 35 mm', 'foot 16 frames' in p.stdout.splitlines(), p.stdout)
    p = run('tl', 'ruler', '--width', '400', '--format', '3')
    check('ruler 16 mm', 'foot 40 frames' in p.stdout.splitlines(), p.stdout)

    for width, steps in (('9', '3'), ('101', '10'), ('250', '25')):
        p = run('tl', 'fade', '--width', width)
        check('fade ' + width, p.stdout.strip() == 'steps ' + steps, p.stdout)

    check('bad arguments', run('tl', 'rects', '--tracks', 'x').returncode == 2)

    # A project written by orvix-tool, drawn whole.
    edit = os.path.join(build, 'tools', 'orvix-tool')
    if os.path.exists(edit):
        project = os.path.join(work, 'Drawn.quillon')
        base = os.path.join(work, 'base')
        os.makedirs(base)
        p = subprocess.run([edit, 'edit', '--project', project, '--new', '2', '0', '--base', base,
                            '--clip', '0 4800 24000 First', '--clip', '1 12000 30000 Second', '--save', project],
                           capture_output=True, text=True, timeout=120)
        check('project written', p.returncode == 0 and os.path.exists(project), p.stdout + p.stderr)
        out = os.path.join(work, 'drawn.png')
        p = run('tl', 'draw', project, '--size', '320x160', '--out', out, '--start', '0', '--end', '48000')
        check('draw', p.returncode == 0 and os.path.exists(out), p.stdout + p.stderr)
        if os.path.exists(out):
            size = subprocess.run([PYTHON, '-c', 'from PIL import Image; import sys; print(*Image.open(sys.argv[1]).size)',
                                   out], capture_output=True, text=True).stdout.strip()
            check('drawn size', size == '320 160', size)
        p = run('tl', 'draw', os.path.join(work, 'missing.quillon'), '--size', '32x16', '--out', out + '2')
        check('draw missing', p.returncode == 1 and not os.path.exists(out + '2'), p.stderr)
finally:
    shutil.rmtree(work, ignore_errors=True)

for f in failures:
    print('FAIL', f)
sys.exit(1 if failures else 0)
