#!/usr/bin/env python3
"""The video import dialog and the video export chooser's format panels through
`orvix-guitool dialog`: each is listed and dumps its controls with their ids, texts and
states; the chooser shows the panel of the format pressed, with the sound and ranges that
format allows; the QuickTime panel offers "Lossless" only for a lossless codec and reads a
typed key-frame rate of 0 as 1; the MPEG panel says why it cannot export as it opens; the
import dialog, given a movie ffmpeg made, shows the movie's size and frame count on OK and
stays open when there is no media drive to import to."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
env = dict(os.environ, QT_QPA_PLATFORM='offscreen')
DIALOGS = ('IDD_IMPORT_VIDEO', 'IDD_EXPORTOPTIONS_DIALOG', 'IDD_EXPORTAVIOPTIONS_DIALOG',
           'IDD_EXPORTQUICKTIMEOPTIONS_DIALOG', 'IDD_EXPORTSEQUENTIALBITMAPSOPTIONS_DIALOG', 'IDD_EXPORTVMU_DIALOG',
           'IDD_EXPORTMPEG_DIALOG')


def run(*args):
    return subprocess.run([tool, 'dialog', *args], capture_output=True, text=True, timeout=120, env=env)


def controls(dump):
    """id -> (class, text, states) of every control line of a dump (the last of an id)."""
    found = {}
    for m in re.finditer(r'^\s+(\S+) (-?\d+) "((?:[^"\\]|\\.)*)" \S+ \S+ ?(.*)$', dump, re.M):
        found[int(m.group(2))] = (m.group(1), m.group(3), m.group(4).split())
    return found


def chosen(dump, cid):
    """The entries of drop list `cid` a script's "rows" printed, and the one chosen."""
    block = re.search(r'^rows %d \d+\n((?:row \d+: .*\n)*)chosen %d (-?\d+)$' % (cid, cid), dump, re.M)
    if block is None:
        return [], None
    entries = re.findall(r'^row \d+: (.*)$', block.group(1), re.M)
    index = int(block.group(2))
    return entries, entries[index] if 0 <= index < len(entries) else None


def expect_chosen(name, dump, wanted):
    for cid, (text, entries) in wanted.items():
        got, current = chosen(dump, cid)
        if current != text or (entries is not None and got != entries):
            failures.append(f'{name}: drop list {cid} has {got}, chosen {current}; not {entries}, {text}')


def expect(name, dump, wanted):
    """wanted: id -> (text or None, states that must be there)."""
    got = controls(dump)
    for cid, (text, states) in wanted.items():
        if cid not in got:
            failures.append(f'{name}: no control {cid}')
            continue
        if text is not None and got[cid][1] != text:
            failures.append(f'{name}: control {cid} reads "{got[cid][1]}", not "{text}"')
        for s in states:
            if s not in got[cid][2]:
                failures.append(f'{name}: control {cid} is not {s}: {got[cid][2]}')


names = run('--list').stdout.split()
for name in DIALOGS:
    if name not in names:
        failures.append(f'--list lacks {name}')

with tempfile.TemporaryDirectory(prefix='orvix-video-dialogs-') as folder:
    def script(text):
        path = os.path.join(folder, 'script.txt')
        with open(path, 'w') as f:
            f.write(text)
        return path

    # Each dialog as it opens.
    p = run('IDD_IMPORT_VIDEO', '--script', script('rows 1528\n'), '--dump')
    expect_chosen('import', p.stdout, {1528: ('Uncompressed', ['Uncompressed', 'DV25', 'M-JPEG', 'Lossless Compressed'])})
    if not re.search(r'^CImportVideoDlg IDD_IMPORT_VIDEO "Import Video File" ', p.stdout, re.M):
        failures.append(f'import dialog root: {p.stdout[:200]} {p.stderr}')
    expect('import', p.stdout, {
        1289: ('', ['visible']), 1277: ('...', []),
        1260: ('Native Size (No Scaling)', ['checked']), 1261: ('PAL', []), 1262: ('NTSC', []), 1263: ('HD', []),
        1264: ('VideoWindow', []), 1265: ('Custom Size', []), 1291: (None, ['disabled']), 1038: (None, ['disabled']),
        1044: ('Maintain Aspect Ratio', ['disabled']), 1045: ('Crop/Pad', ['disabled']),
        1267: ('Native FPS', ['checked']), 1268: ('PAL', []), 1269: ('NTSC', []), 1270: ('FILM', []),
        1271: ('Custom', []), 1002: (None, ['disabled']),
        1317: ('Import Audio', []), 1318: ('Import Range', ['unchecked']), 1319: (None, ['disabled']),
        1320: (None, ['disabled']), 1526: ('', []), 1527: ('', []), 1321: ('', []), 1149: ('', []),
        1530: ('Automatically Choose.', ['checked']),
        1531: ('Rec: 601 (Standard Def)', []), 1532: ('Rec: 709 (High Def)', []), 1: ('OK', []), 2: ('Cancel', []),
    })
    p = run('IDD_EXPORTAVIOPTIONS_DIALOG', '--script', script('rows 1059\n'), '--dump')
    rows = re.findall(r'^row \d+: (.*)$', p.stdout, re.M)
    if rows[:1] != ['**No Compression**'] or 'mjpeg' not in rows:
        failures.append(f'AVI compressors: {rows} {p.stderr}')
    expect('AVI', p.stdout, {1289: ('', []), 1015: ('...', []), 1014: ('NA', ['disabled']),
                             1016: ('NA', ['disabled']), 1062: ('Set', ['disabled']), 1063: ('Settings', []),
                             1048: ('Resize', ['unchecked']), 1018: (None, ['disabled']), 1019: (None, ['disabled']),
                             1057: ('', ['hidden'])})
    p = run('IDD_EXPORTQUICKTIMEOPTIONS_DIALOG', '--script', script('rows 1036\nrows 1037\nrows 1334\n'), '--dump')
    expect_chosen('QuickTime', p.stdout, {
        1036: ('Component Video - CCIR-601 uyvy', None),
        1037: ('Normal', ['Minimum', 'Low', 'Normal', 'High', 'Maximum', 'Lossless']),
        1334: ('Compressed', ['Compressed', 'Uncompressed'])})
    if 'Photo - JPEG' not in chosen(p.stdout, 1036)[0]:
        failures.append(f'QuickTime codecs: {chosen(p.stdout, 1036)}')
    expect('QuickTime', p.stdout, {1014: ('30', []), 1370: ('Streaming Compatible', ['unchecked']), 1032: (None, ['hidden']),
                                   1048: ('Resize', [])})
    p = run('IDD_EXPORTSEQUENTIALBITMAPSOPTIONS_DIALOG', '--script', script('rows 1058\n'), '--dump')
    expect_chosen('bitmaps', p.stdout, {1058: ('name_0001.bmp', ['name_0001.bmp', 'name_00001.bmp', 'name_000001.bmp',
                                                                  'name_0000001.bmp'])})
    expect('bitmaps', p.stdout, {1335: ('Export Every Frame', ['checked']),
                                 1336: ('Export One  Bitmap Every', []), 1337: ('Export Video Locator Frames', []),
                                 1053: ('50', []), 1048: ('Resize', [])})
    p = run('IDD_EXPORTMPEG_DIALOG', '--dump')
    expect('MPEG', p.stdout, {1289: ('', []), 1015: ('...', []), 1058: ('Mpeg Export: No Clip info', ['visible']),
                              1057: ('', ['hidden'])})
    if 'warning: Mpeg Export: No Clip info' not in p.stdout and p.returncode != 0:
        failures.append(f'MPEG dump: exit {p.returncode}: {p.stderr}')

    # The QuickTime quality list: "Lossless" for the lossless uyvy codec, not for JPEG.
    p = run('IDD_EXPORTQUICKTIMEOPTIONS_DIALOG', '--script',
            script('choose 1037 Lossless\nkey 1014 End\nkey 1014 Backspace\nkey 1014 Backspace\ntype 1014 0\n'
                   'rows 1037\n'), '--dump')
    if p.returncode != 0:
        failures.append(f'QuickTime lossless: exit {p.returncode}: {p.stderr}')
    expect_chosen('QuickTime lossless', p.stdout, {1037: ('Lossless', None)})
    expect('QuickTime key frames', p.stdout, {1014: ('1', [])})
    p = run('IDD_EXPORTQUICKTIMEOPTIONS_DIALOG', '--script', script('choose 1036 Photo - JPEG\nrows 1037\n'), '--dump')
    expect_chosen('QuickTime JPEG', p.stdout, {1037: ('Normal', ['Minimum', 'Low', 'Normal', 'High', 'Maximum'])})

    # The chooser with a project range only: each format's panel, its sound and ranges.
    for button, panel, audio, ok in (('1036', 'ExportAVIOptionsDlg IDD_EXPORTAVIOPTIONS_DIALOG', 'Export first 2 '
                                      'selected audio tracks', True),
                                     ('1034', 'CExportSequentialBitmapsOptionsDlg '
                                      'IDD_EXPORTSEQUENTIALBITMAPSOPTIONS_DIALOG', 'Audio cannot be exported', True),
                                     ('1035', 'CExportQuickTimeOptionsDlg IDD_EXPORTQUICKTIMEOPTIONS_DIALOG',
                                      'Export first 2 selected audio tracks', True),
                                     ('1315', 'ExportMpegOptionsDlg IDD_EXPORTMPEG_DIALOG', 'Audio cannot be exported',
                                      False)):
        p = run('IDD_EXPORTOPTIONS_DIALOG', '--script', script(f'click {button}\n'), '--dump')
        if not re.search(r'^  ' + re.escape(panel) + ' .* visible', p.stdout, re.M):
            failures.append(f'chooser {button}: no {panel}: {p.stdout[:300]} {p.stderr}')
        first = p.stdout.split('\n  ' + panel.split()[0])[0]  # the chooser's own controls
        got = controls(first)
        if got.get(1044, ('', ''))[1] != audio:
            failures.append(f'chooser {button}: sound "{got.get(1044)}"')
        if ('disabled' not in got.get(1, ('', '', []))[2]) != ok:
            failures.append(f'chooser {button}: OK {got.get(1)}')

    # The import dialog over a movie ffmpeg made: OK looks at the typed file, has no
    # drive to write to and stays open with the file's details.
    if shutil.which('ffmpeg') is None:
        print('skipped the import: no ffmpeg')
    else:
        movie = os.path.join(folder, 'take1.mov')
        subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=s=320x240:r=25',
                        '-t', '2', '-c:v', 'rawvideo', '-pix_fmt', 'uyvy422', movie], check=True)
        program = 'Z:' + movie.replace('/', '\\')
        p = run('IDD_IMPORT_VIDEO', '--script', script(f'type 1289 {program}\nclick 1\nclick 1261\n'), '--dump')
        if 'warning: Could not create a valid data sink' not in p.stdout.splitlines():
            failures.append(f'import OK: exit {p.returncode}: {p.stdout[:400]} {p.stderr}')
        if not re.search(r'^CImportVideoDlg IDD_IMPORT_VIDEO .* visible$', p.stdout, re.M):
            failures.append('the import dialog closed on a refused OK')
        expect('import of take1', p.stdout, {1526: ('320 x 240', []), 1321: ('50', []), 1527: ('25.000000', []),
                                             1261: ('PAL', ['checked']), 1291: ('720', ['disabled']),
                                             1038: ('576', ['disabled']), 1045: (None, [])})

for f in failures:
    print('FAIL:', f)
sys.exit(1 if failures else 0)
