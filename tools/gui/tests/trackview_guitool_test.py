#!/usr/bin/env python3
"""orvix-guitool frame over the track view: three WAVs made by sox dropped from a point
land back to back from it (".WAV" in capitals too), a text file between them gets the
program's message and the drop goes on; a 9-pixel drag is a click (range off), a
10-pixel one a rubber band; each upward middle-button move zooms the view span by 1/1.2;
a new view shows one minute from 23:59:30:00; the strips of the scroller window stack
75, 62, 62 with video; a still picture made by ffmpeg takes the duration asked for, and
the sound of a sound-only MXF file plays from the file; and the scroller set-up dialog
lists its controls."""
import os
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []


def run(args, timeout=180):
    p = subprocess.run([tool] + args, capture_output=True, text=True, timeout=timeout)
    return p.returncode, p.stdout.splitlines()


def steps(lines):
    return [l for l in lines if not l.startswith('log: ')]


if not shutil.which('sox'):
    print('sox is missing')
    sys.exit(77)

with tempfile.TemporaryDirectory() as d:
    media = os.path.join(d, 'media')
    os.makedirs(media)
    for name in ('a.wav', 'b.wav', 'C.WAV'):
        subprocess.run(['sox', '-n', '-r', '48000', os.path.join(media, name), 'synth', '1.5', 'sine', '440'], check=True)
    with open(os.path.join(media, 'notes.txt'), 'w') as f:
        f.write('not media\n')
    script = os.path.join(d, 'drop.txt')
    files = ' '.join(os.path.join(media, n) for n in ('a.wav', 'notes.txt', 'b.wav', 'C.WAV'))
    with open(script, 'w') as f:
        f.write(f'dump view\ndrop 300 60 {files}\ndump clips\n'
                'drag 100 60 109 90\ndrag 100 60 110 90\n'
                'middle-drag 200 100 -5 3\ndump view\n'
                'scrollers 3 1\ndump strips\nscrollers 1 1\ndump strips\nclose\n')
    code, out = run(['frame', '--tracks', '3', '--video', '1', '--size', '1200x800', '--media', media,
                     '--script', script])
    s = steps(out)
    logs = [l for l in out if l.startswith('log: ')]
    if code != 0:
        failures.append(f'frame: exit {code}')
    views = [l for l in s if l.startswith('view start ')]
    if 'view start-tc 23:59:30:00' not in s or not views or ' width 2880000 ' not in views[0]:
        failures.append(f'the new view: {views[:1]} {[l for l in s if "start-tc" in l][:1]}')
    clips = [l.split() for l in s if l.startswith('clip ')]
    names = [c[4] for c in clips]
    if names != ['a', 'b', 'C']:
        failures.append(f'dropped clips: {clips}')
    else:
        starts = [int(c[2]) for c in clips]
        lengths = [int(c[3]) for c in clips]
        if lengths != [72000] * 3 or starts[1] != starts[0] + 72000 or starts[2] != starts[1] + 72000:
            failures.append(f'not back to back: {clips}')
        if len({c[1] for c in clips}) != 1:
            failures.append(f'not on one track: {clips}')
    if not any('does not currently support file of this type' in l for l in logs):
        failures.append('the text file was not refused with the message')
    clicks = [l for l in logs if 'CTrackView: click at' in l]
    bands = [l for l in logs if 'CTrackView: rubber band' in l]
    if len(clicks) != 1 or 'click at 109,90' not in clicks[0] or s.count('action 213 SetRangeOn') != 1:
        failures.append(f'the 9-pixel drag: {clicks} {s.count("action 213 SetRangeOn")}')
    if len(bands) != 1 or 'rubber band 100,60-110,90' not in bands[0]:
        failures.append(f'the 10-pixel drag: {bands}')
    spans = [l.split('view span ')[1] for l in logs if 'CTrackView::Zoom - view span' in l]
    if spans != ['2400000 samples', '2000000 samples', '1666667 samples'] or s.count('action 83 ZoomIn') != 3:
        failures.append(f'middle-button zoom: {spans}')
    if len(views) < 2 or ' width 1666667 ' not in views[1]:
        failures.append(f'the zoomed view: {views}')
    strips = [l for l in s if l.startswith('strip ')]
    if strips != ['strip 0 y 0 height 75 video', 'strip 1 y 75 height 62 audio', 'strip 2 y 137 height 62 audio',
                  'strip 0 y 0 height 75 video']:
        failures.append(f'strips: {strips}')

# A still picture and a sound-only MXF file, both made by ffmpeg: the still asks for its
# duration (4 s given, then cancelled: nothing placed and the drop goes on), the MXF
# file's sound plays from the file itself, one clip a channel, dropped further back.
if shutil.which('ffmpeg'):
    with tempfile.TemporaryDirectory() as d:
        media = os.path.join(d, 'media')
        os.makedirs(media)
        ff = ['ffmpeg', '-nostdin', '-v', 'error', '-y']
        subprocess.run(ff + ['-f', 'lavfi', '-i', 'color=c=red:s=320x240', '-frames:v', '1', '-pix_fmt', 'bgr24',
                             os.path.join(media, 'still.bmp')], check=True)
        subprocess.run(ff + ['-f', 'lavfi', '-i', 'sine=f=997:r=48000', '-t', '2', '-c:a', 'pcm_s16le', '-f',
                             'mxf_opatom', os.path.join(media, 'snd.mxf')], check=True)
        subprocess.run(['sox', '-n', '-r', '48000', os.path.join(media, 'a.wav'), 'synth', '1.5', 'sine', '440'],
                       check=True)
        still, snd, wav = (os.path.join(media, n) for n in ('still.bmp', 'snd.mxf', 'a.wav'))
        script = os.path.join(d, 'stills.txt')
        with open(script, 'w') as f:
            f.write(f'answer 00:00:04:00\ndrop 300 60 {still} {wav}\nanswer cancel\ndrop 300 60 {still} {wav}\n'
                    f'drop 100 60 {snd}\ndump clips\nclose\n')
        code, out = run(['frame', '--tracks', '3', '--video', '1', '--size', '1200x800', '--media', media,
                         '--script', script])
        clips = [l.split() for l in steps(out) if l.startswith('clip ')]
        if code != 0:
            failures.append(f'frame with a still: exit {code}')
        stills = [c for c in clips if c[4] == 'still']
        waves = [c for c in clips if c[4] == 'a']
        sounds = [c for c in clips if c[4] == 'snd_audio_1']
        if len(stills) != 1 or stills[0][1] != '0' or stills[0][3] != '192000':
            failures.append(f'the still picture: {clips}')
        else:
            # The still starts on the frame of the drop point; the file after it where it
            # ends, and after the cancelled one at the drop point itself.
            starts = sorted(int(c[2]) for c in waves)
            if len(starts) != 2 or starts[1] != int(stills[0][2]) + 192000 or \
                    not 0 <= starts[0] - int(stills[0][2]) < 1920:
                failures.append(f'the files after the still: {clips}')
        if len(sounds) != 1 or sounds[0][3] != '96000' or sounds[0][1] == '0' or \
                sounds[0][2] in {c[2] for c in waves + stills}:
            failures.append(f'the MXF sound: {clips}')
        if not any('Enter the duration of the Video Clip' in l for l in out):
            failures.append('the still did not ask for its duration')

code, out = run(['dialog', 'IDD_SCROLLERSETUPDLG_DIALOG', '--dump'])
tree = '\n'.join(steps(out))
for want in ('"Scroller Setup"', 'QLabel 1114 "Level Mapping:"', 'QComboBox 1116', 'QLabel 1053 "Sample Accuracy:"',
             'QSlider 1052', 'QLabel 1054 "100"', 'CCoolButton 1 "OK"', 'CCoolButton 2 "Cancel"',
             'QCheckBox 1044 "Scrollers as Outline"', 'QLabel -1 "20"', 'QLabel -1 "10000"'):
    if want not in tree:
        failures.append(f'scroller set-up dialog: no {want}')

for f in failures:
    print('FAIL', f)
sys.exit(1 if failures else 0)
