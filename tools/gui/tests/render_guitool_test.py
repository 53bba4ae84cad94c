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
                 'render-blt-viewport', 'scrolled-buffers', 'picture-texture', 'drawer-buffered'):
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

    # Drawer commands outside a drawer pass, and a picture outside the scene's folder.
    for text, message in (('size 8 8\ndline 0 0 4 4 FF0000\n', 'line 2: dline needs a drawer pass'),
                          ('size 8 8\ndrawer buffered\ndimage ../x.bmp 0 0 4 4\n', 'line 3: dimage FILE L T R B')):
        with open(bad, 'w') as f:
            f.write(text)
        p = render(bad, out)
        if p.returncode == 0 or message not in p.stderr:
            failures.append(f'drawer scene: exit {p.returncode}, {p.stderr.strip()} (wanted {message!r})')
finally:
    shutil.rmtree(work, ignore_errors=True)

for f in failures:
    print('FAIL', f)
sys.exit(1 if failures else 0)
