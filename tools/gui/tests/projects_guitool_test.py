#!/usr/bin/env python3
"""orvix-guitool frame: the main frame's project commands and worker threads.

New a hundred times in an empty base folder names the projects "New Project1" to "New
Project99" and then "Blank Project", each with the native extension. While
`orvix-tool edit --hold` (another process) holds a project open, the frame opens it
read-only with the edit engine's warning; Save is refused with "The project is read
only. Do a Save-As", and a Save As to a new name succeeds and clears the read-only state.
A frame killed with SIGKILL while it saves a 96-track project over and over leaves a file
that `orvix-tool edit --project` reads whole, every time. The frame's worker threads (40
of the 41 cache threads asked for, the profile and the display thread) keep running after
every track is deleted. A bare project file name opens the project a media device lists."""
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

guitool, source, binary = sys.argv[1], sys.argv[2], sys.argv[3]
tool = os.path.join(binary, 'tools', 'orvix-tool')
failures = []


def run(args, timeout=240, env=None):
    p = subprocess.run([guitool] + args, capture_output=True, text=True, timeout=timeout,
                       env=dict(os.environ, **(env or {})))
    return p.returncode, p.stdout.splitlines()


STEPS = ('new ', 'open ', 'save', 'read-only ', 'cache ', 'profile ', 'display ', 'paused ', 'tracks ')


def steps(lines):
    return [l for l in lines if l.startswith(STEPS)]


with tempfile.TemporaryDirectory() as d:
    script = os.path.join(d, 'script.txt')

    # A hundred new projects in the frame's own empty base folder.
    with open(script, 'w') as f:
        f.write('new\n' * 100 + 'dump workers\n')
    code, out = run(['frame', '--script', script])
    names = [os.path.basename(l[4:]) for l in steps(out) if l.startswith('new ')]
    wanted = [f'New Project{n}.QUILLON' for n in range(1, 100)] + ['Blank Project.QUILLON']
    if code != 0 or names != wanted:
        failures.append(f'new x100: exit {code}: {names[:3]} ... {names[-3:]} ({len(names)} names)')

    # A project held by another process opens read-only; Save As frees it.
    project = os.path.join(d, 'Held.quillon')
    p = subprocess.run([tool, 'edit', '--project', project, '--new', '4', '0', '--save', project],
                       capture_output=True, text=True, timeout=120)
    if p.returncode != 0 or not os.path.isfile(project):
        failures.append(f'making the held project: exit {p.returncode}: {p.stderr[-400:]}')
    holder = subprocess.Popen([tool, 'edit', '--project', project, '--hold'], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        held = holder.stdout.readline().strip() == 'holding'
        if not held:
            failures.append('the holder did not hold the project')
        before = open(project, 'rb').read()
        copy = os.path.join(d, 'Mine', 'Copy.quillon')
        with open(script, 'w') as f:
            f.write(f'save\nsave-as {copy}\nsave\n')
        code, out = run(['frame', '--project', project, '--script', script])
        text = '\n'.join(out)
        s = steps(out)
        if 'Project owned by another workstation, changes can not be saved' not in text:
            failures.append(f'read-only open: no warning: {s}')
        if 'The project is read only. Do a Save-As' not in text or s[:1] != ['save failed']:
            failures.append(f'save of a held project: {s}')
        if s[1:4] != [f'save-as {copy}', 'read-only 0', 'save ok'] or not os.path.isfile(copy):
            failures.append(f'save-as of a held project: {s}')
        if open(project, 'rb').read() != before:
            failures.append('the held project was written')
    finally:
        holder.stdin.close()
        holder.wait(timeout=60)

    # A bare project file name is found on the media device's project list (case
    # ignored), and one that no device lists is not opened.
    media = os.path.join(d, 'Drive')
    os.makedirs(media)
    with open(script, 'w') as f:
        f.write('dump workers\n')
    run(['frame', '--media', media, '--script', script])
    device_projects = [os.path.join(media, n, 'Projects') for n in os.listdir(media)
                       if os.path.isdir(os.path.join(media, n, 'Projects'))]
    if not device_projects:
        failures.append(f'the media drive has no projects folder: {os.listdir(media)}')
    else:
        on_device = os.path.join(device_projects[0], 'On Device.quillon')
        p = subprocess.run([tool, 'edit', '--project', on_device, '--new', '3', '0', '--save', on_device],
                           capture_output=True, text=True, timeout=120)
        with open(script, 'w') as f:
            f.write('open on device.QUILLON\nopen Nowhere.quillon\ndump workers\n')
        code, out = run(['frame', '--media', media, '--script', script])
        s = steps(out)
        opened = s[:1] and s[0].startswith('open ') and s[0].endswith('On Device.quillon')
        if p.returncode != 0 or not opened or s[1:3] != ['read-only 0', 'open failed']:
            failures.append(f'bare names on the device: exit {code}: {s[:4]}')
        if 'tracks 3' not in s:
            failures.append(f'the project of the device was not opened: {s[-2:]}')

    # SIGKILL while saving a 96-track project: the file on disk is always whole.
    big = os.path.join(d, 'Big.quillon')
    p = subprocess.run([tool, 'edit', '--project', big, '--new', '96', '0', '--save', big],
                       capture_output=True, text=True, timeout=120)
    if p.returncode != 0:
        failures.append(f'making the 96-track project: exit {p.returncode}: {p.stderr[-400:]}')
    with open(script, 'w') as f:
        f.write('save\n' * 400)
    rng = random.Random(106)
    for attempt in range(5):
        frame = subprocess.Popen([guitool, 'frame', '--project', big, '--script', script],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        saves = 0
        deadline = time.monotonic() + 120
        # Killed at a different point of a save each time, once a few saves have run.
        wanted_saves = 2 + attempt
        while saves < wanted_saves and time.monotonic() < deadline:
            line = frame.stdout.readline()
            if not line:
                break
            if line.strip() == 'save ok':
                saves += 1
        time.sleep(rng.uniform(0.0, 0.05))
        frame.send_signal(signal.SIGKILL)
        frame.wait(timeout=60)
        if saves < wanted_saves:
            failures.append(f'kill during save {attempt}: only {saves} saves before the kill')
        check = subprocess.run([tool, 'edit', '--project', big, '--dump'], capture_output=True, text=True,
                               timeout=120)
        tracks = sum(1 for l in check.stdout.splitlines() if l.startswith('track '))
        if check.returncode != 0 or tracks != 96:
            failures.append(f'after the kill {attempt}: exit {check.returncode}, {tracks} tracks: '
                            f'{check.stderr[-300:]}')

    # The workers: 41 cache threads asked for start 40. A project without tracks opened in
    # place of one with 96 deletes every track under the workers' pause and leaves them all
    # running.
    empty = os.path.join(d, 'Empty.quillon')
    p = subprocess.run([tool, 'edit', '--project', empty, '--new', '0', '0', '--save', empty],
                       capture_output=True, text=True, timeout=120)
    with open(script, 'w') as f:
        f.write(f'dump workers\nopen {empty}\nwait 600\ndump workers\n')
    code, out = run(['frame', '--project', big, '--cache-threads', '41', '--script', script])
    s = steps(out)
    opened = [i for i, l in enumerate(s) if l.startswith('open ')]
    cut = opened[0] if opened else len(s)
    if not any(l.startswith('open ') and l != 'open failed' for l in s):
        failures.append(f'a project without tracks does not open: {s[-4:]}')
    for part, tracks in ((s[:cut], 96), (s[cut:], 0)):
        caches = [l for l in part if l.startswith('cache ')]
        if len(caches) != 40 or not all('stride 40 running' in l for l in caches) or 'profile 0 running' not in part \
                or 'display 0 running' not in part or 'paused 0' not in part or f'tracks {tracks}' not in part:
            failures.append(f'41 cache threads, {tracks} tracks: exit {code}, {len(caches)} cache lines: '
                            f'{part[:2]} {part[-4:]}')

if failures:
    print('\n'.join(failures))
    sys.exit(1)
print('ok')
