#!/usr/bin/env python3
"""The drawn menu, the panels and the meters through `orvix-guitool menu`, `panel` and
`meter`: keys choose the demo menu's exit command (and a disabled item nothing), a menu
of 60 items keeps 50; the status bar's warnings go 5.5 s after they were shown, a
progress of 50 of 200 over 400 pixels fills (and draws) 100 of them and one without a
total none; a drag over the track information panel's numbers sets the tracks it
crosses in one update, and 10-pixel rows 30 pixels wide get 7-pixel buttons; meter
levels light their segments and the section lays out or refuses. The pictures of the
menu and the panels in display skins 1, 2 and 3 go to gui-pictures/orvix_guitool_panels
(scripts/gui-gallery makes their contact sheet)."""
import os
import shutil
import subprocess
import sys

tool, source, build = sys.argv[1], sys.argv[2], sys.argv[3]
goldens = os.path.join(source, 'tools', 'gui', 'tests', 'data', 'goldens')
out = os.path.join(build, 'gui-pictures', 'orvix_guitool_panels')
os.makedirs(out, exist_ok=True)
failures = []


def run(args):
    p = subprocess.run([tool] + args, capture_output=True, text=True, timeout=120)
    return p.returncode, p.stdout.splitlines(), p.stderr


def expect(name, condition, detail=''):
    if not condition:
        failures.append(f'{name}: {detail}')
    else:
        print(f'{name}: ok')


# The menu.
code, lines, err = run(['menu', '--demo', '--keys', 'Alt,Down,Enter'])
posted = [l for l in lines if l.startswith('posted ')]
expect('exit by keys', code == 0 and posted == ['posted 57665'] and
       'log: Exit: The menu option exit has been chosen' in lines, f'exit {code} {posted} {lines[-6:]} {err[-200:]}')
code, lines, err = run(['menu', '--demo', '--items', '60', '--dump'])
first = [l for l in lines if l.startswith('menu bar/0 ')]
items = 0
if first:
    start = lines.index(first[0]) + 1
    while start + items < len(lines) and lines[start + items].startswith('  item '):
        items += 1
expect('sixty items keep fifty', code == 0 and first and ' items 50 ' in first[0] and items == 50,
       f'{first} {items}')
code, lines, err = run(['menu', '--demo', '--keys', 'Alt+E,Down,Enter'])
expect('a disabled item posts nothing', code == 0 and not [l for l in lines if l.startswith('posted ')],
       f'{lines[-6:]}')
code, lines, err = run(['menu', '--demo', '--keys', 'Alt+E', '--dump', '--out', os.path.join(out, 'menu-edit.png')])
undo = [l for l in lines if l.startswith('  item 0 "&Undo" shortcut "Ctrl+Z"')]
expect('a shortcut after a tab', code == 0 and undo and 'popups 1' in lines, f'{undo} {lines[-3:]}')

# The status bar.
for advance, shown in ((5000, True), (5500, False)):
    code, lines, err = run(['panel', 'statusBar', '--warn', 'A', '--warn', 'B', '--advance', str(advance), '--dump'])
    panes = {l.split()[1]: l for l in lines if l.startswith('pane ')}
    both = panes.get('2', '').startswith('pane 2 "B" on 0xFFFF2D2D') and panes.get('9', '').startswith('pane 9 "A"')
    none = panes.get('2', '').startswith('pane 2 ""') and panes.get('9', '').startswith('pane 9 ""')
    expect(f'warnings after {advance} ms', code == 0 and (both if shown else none), f'{panes.get("2")} {panes.get("9")}')
code, lines, err = run(['panel', 'statusBar', '--width', '1372', '--progress', '50/200', '--dump'])
expect('a quarter of the progress', code == 0 and
       'progress 50 of 200 over 400 pixels fills 100 pixels, 100 drawn' in lines, f'{lines[-2:]} {err[-200:]}')
code, lines, err = run(['panel', 'statusBar', '--progress', '0/0', '--dump'])
expect('no total, no bar', code == 0 and any(l.startswith('progress 0 of 0 over ') and 'fills 0 pixels, 0 drawn' in l
                                             for l in lines), f'exit {code} {lines[-2:]}')

# The filler.
code, lines, err = run(['panel', 'filler', '--project', 'Reel 1', '--read-only', '--dump'])
expect('project facts', code == 0 and 'text 501 "(25 fps)"' in lines and 'text 502 "(48000)"' in lines and
       'text 503 "Reel 1 ( READ ONLY )"' in lines and 'indicator 504 hidden' in lines, f'{lines[-6:]}')

# The track information panel.
code, lines, err = run(['panel', 'trackInfo', '--tracks', '8', '--selected', '--drag', '2:6', '--dump'])
rows = [l for l in lines if l.startswith('row ')]
states = ''.join('x' if l.split('"')[2].split()[0] == 'selected' else '.' for l in rows)
expect('a drag over the numbers', code == 0 and 'dragged from row 2 to row 6: 1 panel update' in lines and
       states == 'xx.....x', f'{states} {lines[-10:]}')
code, lines, err = run(['panel', 'trackInfo', '--tracks', '1', '--width', '40', '--height', '11', '--dump'])
expect('7-pixel buttons in 10-pixel rows', code == 0 and any(l.startswith('layout numbers 10 width 30 buttons 7 small no')
                                                            for l in lines), f'{lines[-3:]}')

# The meters.
for db, lit in (('-10', 74), ('-7.5', 80), ('3', 100)):
    code, lines, err = run(['meter', '--segments', '100', '--db', db])
    expect(f'{db} dB', code == 0 and f'lit {lit}' in lines, f'{lines}')
expect('zones', 'segment 76 yellow 0xFFD2EB32' in lines and 'segment 89 red 0xFFEB3232' in lines, f'{lines}')
code, lines, err = run(['meter', '--section', '193'])
expect('193 meters refused', code == 1 and
       'log: CMeterSection::Setup - The max number of meters currently supported is 192' in lines, f'{code} {lines}')
code, lines, err = run(['meter', '--section', '1', '--width', '500'])
expect('one meter in 500 pixels', code == 0 and any(l.startswith('meter 0 centre 50.00% width 54.36%') for l in lines),
       f'{lines}')

def reviewed(name, picture):
    """The picture equals its reviewed one (rewritten on request)."""
    golden = os.path.join(goldens, f'panel-{name}.png')
    if os.environ.get('ORVIX_UPDATE_GOLDENS'):
        shutil.copyfile(picture, golden)
        print('reviewed picture rewritten:', golden)
        return
    p = subprocess.run(['compare', '-metric', 'AE', picture, golden, os.path.join(out, f'{name}-diff.png')],
                       capture_output=True, text=True)
    expect(f'{name} as reviewed', p.stderr.split()[:1] == ['0'], p.stderr.strip())


# The pictures of each display skin, compared with their reviewed ones, for the contact
# sheet.
for skin in ('1', '2', '3'):
    picture = os.path.join(out, f'menu-skin{skin}.png')
    code, lines, err = run(['menu', '--demo', '--skin', skin, '--keys', 'Alt+E,Down', '--out', picture])
    expect(f'menu in skin {skin}', code == 0 and os.path.exists(picture), f'exit {code} {err[-200:]}')
    if code == 0:
        reviewed(f'menu-skin{skin}', picture)
    for name, args in (('statusBar', ['--warn', 'Low On Disk Space', '--set', '4=Drag', '--progress', '30/100']),
                       ('filler', ['--project', 'Reel 1']),
                       ('trackInfo', ['--tracks', '6', '--video', '--height', '300'])):
        picture = os.path.join(out, f'{name}-skin{skin}.png')
        code, lines, err = run(['panel', name, '--skin', skin, '--out', picture] + args)
        expect(f'{name} in skin {skin}', code == 0 and os.path.exists(picture), f'exit {code} {err[-200:]}')
        if code == 0:
            reviewed(f'{name}-skin{skin}', picture)

if failures:
    print('\n'.join('FAIL: ' + f for f in failures))
    print(f'panels: {len(failures)} failure(s)')
    sys.exit(1)
print('panels: all passed')
