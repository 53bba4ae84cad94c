#!/usr/bin/env python3
"""orvix-tool shellext: the columns, the values of WAV files made by ffmpeg and given an
iXML chunk by tests/peers/add_ixml.py (checked against exiftool where it is installed),
a native video file written by the tool, and register/unregister in a temporary
XDG_DATA_HOME checked through update-mime-database and xdg-mime.

    shellext_tool_test.py ORVIX_TOOL
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PEER = os.path.join(ROOT, 'tests', 'peers', 'add_ixml.py')
FIELDS = [('PROJECT', 'Harbour'), ('TAPE', 'R12'), ('SCENE', '42A'), ('TAKE', '3'), ('NOTE', 'wind noise'),
          ('UBITS', '00112233'), ('CIRCLED', 'TRUE'), ('FILE_UID', 'ORVX0001'), ('FAMILY_NAME', 'Harbour-42A')]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print('FAIL:', what)


def tool(*args, env=None):
    r = subprocess.run([TOOL, *args], capture_output=True, text=True, env=env)
    if r.returncode != 0:
        print(r.stdout, r.stderr)
    return r


def main():
    tmp = tempfile.mkdtemp(prefix='shellext-tool-')
    try:
        run(tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    if failures:
        sys.exit(f'{len(failures)} failure(s)')
    print('ok')


def run(tmp):
    columns = tool('shellext', 'columns').stdout.splitlines()
    check(len(columns) == 9, f'nine columns: {columns}')
    check(columns[0].split('\t')[:4] == ['0', 'Project', 'name of the project', '32'], f'first column {columns[0]}')
    check(columns[8].split('\t')[-1] == 'tarvex::family_name', f'last column {columns[8]}')

    if shutil.which('ffmpeg') is None:
        print('ffmpeg is missing: the values are not checked')
        return
    base = os.path.join(tmp, 'base.wav')
    subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=d=1', '-c:a', 'pcm_s24le', base], check=True)
    wav = os.path.join(tmp, 't.wav')
    subprocess.run([sys.executable, PEER, base, wav] + [f'--field={k}={v}' for k, v in FIELDS], check=True)
    upper = os.path.join(tmp, 'T.WAV')
    shutil.copy(wav, upper)

    out = tool('shellext', 'item', wav).stdout.splitlines()
    check(out == [f'{t}: {v}' for t, (_, v) in zip(['Project', 'Tape', 'Scene', 'Take', 'Note', 'User Bits',
                                                        'Circled', 'File Uid', 'Family Name'], FIELDS)], f'item {out}')
    items = json.loads(tool('shellext', 'item', wav, upper, base, tmp, '--json').stdout)
    check(items[0] == dict(items[1], file=wav), f'T.WAV reads like t.wav: {items[:2]}')
    check([i['data'] for i in items] == [True, True, False, False], f'data flags {items}')
    check(tool('shellext', 'item', base).stdout == 'no data\n', 'a file without iXML has no data')
    check(tool('shellext', 'item', wav, '--column', '2').stdout == 'Scene: 42A\n', 'one column')

    if shutil.which('exiftool'):
        ex = subprocess.run(['exiftool', '-a', '-G1', '-s', wav], capture_output=True, text=True).stdout
        tags = {}
        for line in ex.splitlines():
            m = re.match(r'^\[(\w+)\]\s+(\w+)\s*: (.*)$', line)
            if m:
                tags[f'{m.group(1)}:{m.group(2)}'] = m.group(3)
        for (element, value), key in zip(FIELDS, list(items[0].keys())[2:]):
            name = 'XML:Bwfxml' + element.title().replace('_', '')
            got = tags.get(name)
            check(got is None or str(got) == items[0][key],
                  f'exiftool {name}={got!r} beside {key}={items[0][key]!r}')
        check(str(tags.get('XML:BwfxmlProject')) == 'Harbour', f'exiftool lists the iXML: {sorted(tags)[:40]}')

    # A native video file written by the tool with scene and take in its iXML.
    raw = os.path.join(tmp, 'frames.uyvy')
    with open(raw, 'wb') as f:
        f.write(bytes(720 * 576 * 2 * 2))
    clip = os.path.join(tmp, 'clip.vmu')
    wrapped = tool('video', 'wrap', '--size', '720x576', '--scene', '12', '--take', '4', raw, clip)
    check(wrapped.returncode == 0, 'video wrap')
    out = tool('shellext', 'item', clip, '--json').stdout
    vmu = json.loads(out)[0]
    check(vmu.get('scene') == '12' and vmu.get('take') == '4' and vmu.get('project') == '', f'.vmu values {vmu}')

    # register / unregister in the user's data folder.
    data = os.path.join(tmp, 'data')
    env = dict(os.environ, XDG_DATA_HOME=data, XDG_CURRENT_DESKTOP='GNOME')
    r = tool('shellext', 'register', env=env)
    check(r.returncode == 0, 'register')
    package = os.path.join(data, 'mime', 'packages', 'orvix-tarvex.xml')
    check(r.stdout.splitlines() == [f'wrote {package}'], f'register wrote {r.stdout!r}')
    if shutil.which('update-mime-database') and shutil.which('xdg-mime') and shutil.which('gio'):
        subprocess.run(['update-mime-database', os.path.join(data, 'mime')], check=True, env=env)
        kind = subprocess.run(['xdg-mime', 'query', 'filetype', clip], capture_output=True, text=True, env=env)
        check(kind.stdout.strip() == 'video/x-tarvex-vmu', f'xdg-mime answers {kind.stdout!r}')
        # The header magic alone names the type.
        nameless = os.path.join(tmp, 'clip.bin')
        shutil.copy(clip, nameless)
        kind = subprocess.run(['xdg-mime', 'query', 'filetype', nameless], capture_output=True, text=True, env=env)
        check(kind.stdout.strip() == 'video/x-tarvex-vmu', f'xdg-mime by magic answers {kind.stdout!r}')
    before = sorted(os.path.join(d, f) for d, _, fs in os.walk(data) for f in fs)
    r = tool('shellext', 'unregister', env=env)
    check(r.returncode == 0 and r.stdout.splitlines() == [f'removed {package}'], f'unregister {r.stdout!r}')
    after = sorted(os.path.join(d, f) for d, _, fs in os.walk(data) for f in fs)
    check(sorted(set(before) - set(after)) == [package], f'unregister removed {set(before) - set(after)}')
    check(os.path.isdir(os.path.join(data, 'mime', 'packages')), 'folders stay')

    # Below a prefix the extension link joins the package, and goes with it.
    prefix = os.path.join(tmp, 'prefix')
    r = tool('shellext', 'register', '--prefix', prefix)
    written = [line.split(' ', 1)[1] for line in r.stdout.splitlines()]
    check(r.returncode == 0 and written[-1] == os.path.join(prefix, 'share', 'mime', 'packages', 'orvix-tarvex.xml'),
          f'register --prefix {r.stdout!r}')
    links = [w for w in written if w.endswith('.so')]
    for link in links:
        check(os.path.islink(link) and os.path.exists(link), f'{link} points at the module')
    r = tool('shellext', 'unregister', '--prefix', prefix)
    removed = [line.split(' ', 1)[1] for line in r.stdout.splitlines()]
    check(removed == list(reversed(written)), f'unregister --prefix removed {removed} after {written}')


if __name__ == '__main__':
    main()
