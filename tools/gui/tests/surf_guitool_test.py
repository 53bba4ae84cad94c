#!/usr/bin/env python3
"""`orvix-guitool surf` and `font`: bitmaps saved from surfaces read back by PIL, picture
sizes and window regions against ImageMagick and PIL on pictures they made, and the texture
font's atlas."""
import os
import shutil
import subprocess
import sys
import tempfile

tool, source, build = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []
work = tempfile.mkdtemp(prefix='orvix-surf-')


def run(*args):
    return subprocess.run([tool] + list(args), capture_output=True, text=True, timeout=120)


def shell(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=120)


# python3-pil may be installed for the system's interpreter only.
PYTHON = '/usr/bin/python3' if os.path.exists('/usr/bin/python3') else sys.executable


def pil(code):
    return shell(PYTHON, '-c', 'from PIL import Image\n' + code).stdout.strip()


def check(what, ok, detail=''):
    if not ok:
        failures.append(f'{what}: {detail}')


try:
    # A 3x2 surface of 32 bits: 54 bytes of headers and two rows of 12 bytes.
    a = os.path.join(work, 'a.bmp')
    p = run('surf', 'save', '3', '2', '32', '--out', a)
    check('save 3 2 32', p.returncode == 0 and os.path.getsize(a) == 78, f'{p.returncode} {p.stderr}')
    check('PIL size', pil(f"print(Image.open('{a}').size)") == '(3, 2)')
    # A 16-bit 5-6-5 white pixel is written as 248 252 248.
    b = os.path.join(work, 'b.bmp')
    p = run('surf', 'save', '1', '1', '16', '--fill', '0xFFFF', '--out', b)
    with open(b, 'rb') as f:
        data = f.read()
    check('save 16-bit white', p.returncode == 0 and list(data[54:57]) == [248, 252, 248], list(data[54:57]))
    check('PIL 16-bit pixel', pil(f"print(Image.open('{b}').getpixel((0, 0)))") == '(248, 252, 248)')
    check('save to a folder is refused', run('surf', 'save', '2', '2', '24', '--out', work).returncode == 1)
    check('bad depth is a usage error', run('surf', 'save', '2', '2', '12', '--out', a).returncode == 2)

    # Pictures made by ImageMagick: a 24-bit bitmap and a 32-bit Targa with a key colour.
    draw = ['-fill', '#FF00FF', '-draw', 'circle 48,30 48,12', '-draw', 'rectangle 0,50 96,60']
    bmp = os.path.join(work, 'skin.bmp')
    tga = os.path.join(work, 'skin.tga')
    plain = os.path.join(work, 'plain.bmp')
    shell('convert', '-size', '97x61', 'xc:white', *draw, '-type', 'TrueColor', 'BMP3:' + bmp)
    shell('convert', '-size', '97x61', 'xc:white', *draw, '-alpha', 'set', '-define', 'tga:bits-per-pixel=32', tga)
    shell('convert', '-size', '40x20', 'xc:white', '-type', 'TrueColor', 'BMP3:' + plain)
    for picture, bits in ((bmp, '24'), (tga, '32')):
        name = os.path.basename(picture)
        p = run('surf', 'size', picture)
        wh = shell('identify', '-format', '%w %h', picture).stdout.strip()
        check(f'size {name}', p.returncode == 0 and p.stdout.strip() == f'{wh} {bits}', f'{p.stdout!r} vs {wh!r}')
        keyed = pil(f"im = Image.open('{picture}').convert('RGB')\n"
                    "print(sum(1 for px in im.getdata() if px == (255, 0, 255)))")
        p = run('surf', 'region', picture, '--key', 'FF00FF')
        check(f'region {name}', p.returncode == 0 and p.stdout.splitlines()[0] == f'cut {keyed}',
              f'{p.stdout.splitlines()[:1]} vs cut {keyed}')
        # The rectangles cover, row by row, the pixels PIL finds without the key: image
        # row r on region row r, nothing outside the picture, at most one per run.
        p = run('surf', 'region', picture, '--key', 'FF00FF', '--rects')
        lines = p.stdout.splitlines()
        rects = [tuple(map(int, l.split())) for l in lines[2:]]
        covered = [0] * 61
        for x, y, w, h in rects:
            for row in range(y, y + h):
                if 0 <= row < 61 and x >= 0 and x + w <= 97:
                    covered[row] += w
        rows = pil(f"im = Image.open('{picture}').convert('RGB')\n"
                   "print(' '.join(str(sum(1 for x in range(97) if im.getpixel((x, y)) != (255, 0, 255)))"
                   " for y in range(61)))")
        check(f'rects {name}', lines[1] == f'rects {len(rects)}' and 0 < len(rects) <= 2 * 61 and
              ' '.join(map(str, covered)) == rows, f'{covered} vs {rows}')
    p = run('surf', 'region', plain, '--key', 'FF00FF', '--rects')
    check('region without the key', p.stdout.splitlines() == ['cut 0', 'rects 1', '0 0 40 20'], p.stdout)

    # A bitmap whose header claims pixels the file does not hold is refused.
    with open(plain, 'rb') as f:
        bad = bytearray(f.read())
    bad[22:26] = (5000).to_bytes(4, 'little')
    broken = os.path.join(work, 'broken.bmp')
    with open(broken, 'wb') as f:
        f.write(bad)
    check('size of a lying header', run('surf', 'size', broken).returncode == 1)
    check('region of a lying header', run('surf', 'region', broken, '--key', 'FF00FF').returncode == 1)
    check('size of a png', run('surf', 'size', os.path.join(work, 'x.png')).returncode == 1)

    # The texture font.
    p = run('font', 'atlas', '--digits', '--text', '12:30')
    lines = p.stdout.splitlines()
    check('font atlas --digits', p.returncode == 0 and lines[:2] == ['atlas 128x128', 'glyphs before 11'] and
          'glyphs after 12' in lines, p.stdout)
    p = run('font', 'atlas')
    check('font atlas', p.returncode == 0 and p.stdout.splitlines()[:2] == ['atlas 256x256', 'glyphs before 95'],
          p.stdout)
    p = run('font', 'atlas', '--fill')
    lines = p.stdout.splitlines()
    check('font atlas --fill', p.returncode == 0 and 'drew 10 glyphs' in lines and
          lines[-1].endswith('CDXFont::AddCharacter - There is no more room on the texture'), p.stdout[-300:])
finally:
    shutil.rmtree(work, ignore_errors=True)

for f in failures:
    print('FAIL', f)
sys.exit(1 if failures else 0)
