#!/usr/bin/env python3
"""`orvix-guitool render` draws the drawing device's scenes exactly as reviewed (ImageMagick's
`compare -metric AE` counts 0 differing pixels), prints the device's figures with --stats,
and refuses a bad scene without leaving a picture behind."""
import os
import shutil
import subprocess
import sys
import tempfile

tool, source, build = sys.argv[1], sys.argv[2], sys.argv[3]
data = os.path.join(source, 'gui', 'draw', 'tests', 'data')
failures = []
work = tempfile.mkdtemp(prefix='orvix-render-')


def render(scene, out, stats=False):
    args = [tool, 'render', scene, '--out', out] + (['--stats'] if stats else [])
    return subprocess.run(args, capture_output=True, text=True, timeout=120)


try:
    for name in ('thick-lines', 'quarter-turn', 'fill-after-line', 'depth-order', 'textured-corners',
                 'render-blt-viewport', 'scrolled-buffers', 'picture-texture'):
        out = os.path.join(work, name + '.png')
        p = render(os.path.join(data, 'scenes', name + '.scene'), out)
        if p.returncode != 0:
            failures.append(f'{name}: exit {p.returncode}: {p.stderr.strip()}')
            continue
        golden = os.path.join(data, 'goldens', 'scene-' + name + '.png')
        c = subprocess.run(['compare', '-metric', 'AE', out, golden, 'null:'], capture_output=True, text=True)
        if c.stderr.strip().split(' ')[0] != '0':
            failures.append(f'{name}: compare -metric AE gives {c.stderr.strip()}')

    for name, line in (('blit-capacity', 'blit capacity: 2000 -> 4000'),
                       ('replay-in-batches', 'replayed pieces: 65535 + 34465'),
                       ('texture-pow2', 'texture wide: 300x20 -> 512x32')):
        p = render(os.path.join(data, 'scenes', name + '.scene'), os.path.join(work, name + '.png'), stats=True)
        if p.returncode != 0 or line not in p.stdout.splitlines():
            failures.append(f'{name}: exit {p.returncode}, stats {p.stdout!r}, wanted {line!r}')

    bad = os.path.join(work, 'bad.scene')
    with open(bad, 'w') as f:
        f.write('size 8 8\nwobble\n')
    out = os.path.join(work, 'bad.png')
    p = render(bad, out)
    if p.returncode == 0 or "line 2: unknown command 'wobble'" not in p.stderr:
        failures.append(f'bad scene: exit {p.returncode}, {p.stderr.strip()}')
    if os.path.exists(out) or os.path.exists(out + '.part'):
        failures.append('bad scene left a picture')
finally:
    shutil.rmtree(work, ignore_errors=True)

for f in failures:
    print('FAIL', f)
sys.exit(1 if failures else 0)
