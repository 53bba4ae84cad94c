#!/usr/bin/env python3
"""`orvix-guitool fonts` names every Windows face the program uses with the file it
resolves to; fontconfig's own fc-match, given the project's fontconfig file, agrees."""
import os
import re
import subprocess
import sys

tool, source = sys.argv[1], sys.argv[2]
FACES = ['Tahoma', 'Arial', 'MS Shell Dlg', 'MS Sans Serif', 'Futura Md BT']
conf = os.path.join(source, 'runtime', 'fonts', 'fonts.conf')
failures = []

p = subprocess.run([tool, 'fonts'], capture_output=True, text=True, timeout=120)
if p.returncode != 0:
    failures.append(f'exit {p.returncode}: {p.stderr}')
lines = {}
for line in p.stdout.splitlines():
    m = re.match(r'"(.+)" weight (\d+) -> (.+): (.+)$', line)
    if m:
        lines[(m.group(1), int(m.group(2)))] = (m.group(3), m.group(4))
if f'fontconfig file: {conf}' not in p.stdout:
    failures.append('the project fontconfig file is not named')

env = dict(os.environ, FONTCONFIG_FILE=conf)
for face in FACES:
    for weight, style in ((400, ''), (700, ':bold')):
        got = lines.get((face, weight))
        if got is None:
            failures.append(f'{face} {weight}: not listed')
            continue
        family, path = got
        if not os.path.isfile(path):
            failures.append(f'{face} {weight}: {path} is no file')
        fc = subprocess.run(['fc-match', '-f', '%{file}|%{family[0]}', face + style], capture_output=True, text=True,
                            env=env)
        fc_file, fc_family = fc.stdout.split('|', 1)
        if fc_file != path:
            failures.append(f'{face} {weight}: tool says {path}, fc-match says {fc_file}')
        if fc_family != family:
            failures.append(f'{face} {weight}: tool says {family}, fc-match says {fc_family}')
        if not (family.startswith('DejaVu') or family.startswith('Liberation')):
            failures.append(f'{face}: {family} is not a stand-in face')
if len(lines) != 2 * len(FACES):
    failures.append(f'{len(lines)} lines for {len(FACES)} faces')

for f in failures:
    print('FAIL:', f)
print(f'fonts: {len(lines)} lines, {len(failures)} failure(s)')
sys.exit(1 if failures else 0)
