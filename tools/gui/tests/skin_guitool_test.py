#!/usr/bin/env python3
"""Skin files through `orvix-guitool skin`: `dump` of the fixtures in data/skins/ gives
their reviewed callback traces, both as UTF-16 files with their mark (made with iconv from
the fixtures' text) and as Windows-1252 files (made with iconv from the UTF-16 ones); a
file of an unsupported version is refused with a warning naming it, and the dump still
ends well; `render` of the status bar of display skin 2 equals its reviewed picture, and a
button bound to a state shows its on picture once the GUI timer has ticked after the state
changed (250 ms), not before. Button pictures are made by ImageMagick."""
import os
import shutil
import subprocess
import sys
import tempfile

tool, source, build = sys.argv[1], sys.argv[2], sys.argv[3]
data = os.path.join(source, 'tools', 'gui', 'tests', 'data')
skins = os.path.join(data, 'skins')
out = os.path.join(build, 'gui-pictures', 'orvix_guitool')
os.makedirs(out, exist_ok=True)
failures = []


def run(args, cwd=None):
    p = subprocess.run([tool, 'skin'] + args, capture_output=True, text=True, timeout=120, cwd=cwd)
    return p.returncode, p.stdout.splitlines(), p.stderr


def iconv(args, data_in):
    return subprocess.run(['iconv'] + args, input=data_in, capture_output=True, check=True).stdout


work = tempfile.mkdtemp(prefix='orvix-skin-test-')
try:
    # The traces, in both encodings.
    names = sorted(n[:-4] for n in os.listdir(skins) if n.endswith('.txt'))
    for name in names:
        with open(os.path.join(skins, name + '.txt'), 'rb') as f:
            text = f.read()
        with open(os.path.join(skins, name + '.trace'), encoding='utf-8') as f:
            expected = f.read().splitlines()
        utf16 = b'\xff\xfe' + iconv(['-f', 'UTF-8', '-t', 'UTF-16LE'], text)
        ansi = iconv(['-f', 'UTF-16LE', '-t', 'WINDOWS-1252'], utf16[2:])
        for kind, content in (('utf16', utf16), ('ansi', ansi)):
            path = os.path.join(work, f'{name}.{kind}.gix')
            with open(path, 'wb') as f:
                f.write(content)
            code, lines, err = run(['dump', path])
            trace = [l for l in lines if not l.startswith('log: ')]
            logs = [l for l in lines if l.startswith('log: ')]
            if code != 0:
                failures.append(f'{name} ({kind}): exit {code}: {err[-300:]}')
            if trace != expected:
                failures.append(f'{name} ({kind}): trace\n  ' + '\n  '.join(trace) + '\nexpected\n  ' +
                                '\n  '.join(expected))
            if name == 'nested-eleven' and sum('GUIX parser is out of stack scope' in l for l in logs) != 1:
                failures.append(f'{name} ({kind}): the stack warning was not given once: {logs}')
            if name == 'version-1.2':
                warning = [l for l in logs if 'Unsupported GUIX file version 1.2, support only up to version 1.1' in l]
                if not warning or f'{name}.{kind}.gix' not in warning[0]:
                    failures.append(f'{name} ({kind}): no warning naming the file: {logs}')
        print(f'{name}: traced in both encodings')
    code, lines, err = run(['dump', os.path.join(work, 'missing.gix')])
    if code != 1:
        failures.append(f'a missing file: exit {code}')

    # The status bar of display skin 2 as the program draws it.
    golden = os.path.join(data, 'goldens', 'skin-statusBar2.png')
    picture = os.path.join(out, 'skin-statusBar2.png')
    code, lines, err = run(['render', 'statusBar2.gix', '--out', picture])
    if code != 0 or 'controls: 10' not in lines:
        failures.append(f'status bar: exit {code}: {lines[-4:]} {err[-300:]}')
    elif os.environ.get('ORVIX_UPDATE_GOLDENS'):
        shutil.copyfile(picture, golden)
        print('reviewed picture rewritten:', golden)
    else:
        p = subprocess.run(['compare', '-metric', 'AE', picture, golden, os.path.join(out, 'skin-statusBar2-diff.png')],
                           capture_output=True, text=True)
        if p.stderr.split()[:1] != ['0']:
            failures.append(f'status bar: differs from the reviewed picture: {p.stderr.strip()}')
        else:
            print('status bar: equals the reviewed picture')
    # The same through --skin.
    same = os.path.join(out, 'skin-statusBar-skin2.png')
    code, lines, err = run(['render', 'statusBar.gix', '--skin', '2', '--out', same])
    if code != 0 or subprocess.run(['cmp', '-s', same, picture]).returncode != 0:
        failures.append(f'--skin 2: exit {code}, or another picture than statusBar2.gix gives')

    # A button bound to "IsPlaying": its off picture until the GUI timer ticks with the state on.
    shutil.copy(os.path.join(skins, 'transport.skin'), os.path.join(work, 'transport.txt'))
    with open(os.path.join(work, 'transport.txt'), 'rb') as f:
        skin = b'\xff\xfe' + iconv(['-f', 'UTF-8', '-t', 'UTF-16LE'], f.read())
    with open(os.path.join(work, 'transport.gix'), 'wb') as f:
        f.write(skin)
    for picture_name, colour in (('playOn.bmp', '#20c040'), ('playOnDown.bmp', '#108020'),
                                 ('playOff.bmp', '#606060')):
        subprocess.run(['convert', '-size', '96x32', f'xc:{colour}', 'BMP3:' + os.path.join(work, picture_name)],
                       check=True)

    def button_colour(args):
        shot = os.path.join(work, 'transport.png')
        if os.path.exists(shot):
            os.remove(shot)
        code, lines, err = run(['render', os.path.join(work, 'transport.gix'), '--out', shot] + args)
        if code != 0:
            failures.append(f'transport {args}: exit {code}: {lines[-4:]} {err[-300:]}')
            return None
        p = subprocess.run(['convert', shot, '-format', '%[hex:p{40,20}]', 'info:'], capture_output=True, text=True)
        return p.stdout.strip().upper()[:6]

    cases = [([], '606060'), (['--set', 'IsPlaying=1', '--advance', '240'], '606060'),
             (['--set', 'IsPlaying=1', '--advance', '250'], '20C040'), (['--advance', '250'], '606060'),
             (['--set', 'IsPlaying=1', '--advance', '1000'], '20C040')]
    for args, wanted in cases:
        got = button_colour(args)
        print(f'transport {" ".join(args) or "(as loaded)"}: button {got}')
        if got is not None and got != wanted:
            failures.append(f'transport {args}: the button shows {got}, not {wanted}')
    code, lines, err = run(['render', os.path.join(work, 'transport.gix'), '--out', os.path.join(work, 'x.png'),
                            '--set', 'NoSuchState=1'])
    if code == 0:
        failures.append('an unknown state was accepted')

    # A skin of another version is not drawn, and says why.
    with open(os.path.join(work, 'newer.gix'), 'wb') as f:
        f.write(b'\xff\xfe' + iconv(['-f', 'UTF-8', '-t', 'UTF-16LE'],
                                    open(os.path.join(skins, 'version-1.2.txt'), 'rb').read()))
    code, lines, err = run(['render', os.path.join(work, 'newer.gix'), '--out', os.path.join(work, 'n.png')])
    if code != 1 or not any('Unsupported GUIX file version 1.2' in l for l in lines):
        failures.append(f'newer version: exit {code}: {lines[-4:]}')
finally:
    shutil.rmtree(work, ignore_errors=True)

for f in failures:
    print('FAIL:', f)
print(f'skin: {len(failures)} failure(s)')
sys.exit(1 if failures else 0)
