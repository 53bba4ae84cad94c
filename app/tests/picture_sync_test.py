#!/usr/bin/env python3
"""The picture in step with the time display while orvixzet plays a movie, under
xvfb-run with xdotool, judged by screenshots alone.

A movie made by ffmpeg at test time carries its frame number as a bar code: nine
columns, each white above and black below for a one bit and the other way round for a
zero, inside a blue border by which the screenshot finds the picture. It is imported by
File > Import > Video File (its path typed into the dialog) into a project of its own
frame rate, made by orvix-tool and opened by the command line: one at 25 frames a
second, one at 29.97. The program ends by SIGTERM, its question whether to save the
project answered No.

The time display under the picture is read from what it draws: at 25 frames a second
the program is located to known times by typing them into its locate prompt (the
keypad's digits), and the screenshots at those times give the picture of each digit at
each place of the display. At 29.97 the same pictures are read back at every fifth frame
(the frames that begin on a sample, where the program parks on the frame typed). Parked,
the picture shows the frame the display names.

While the program plays, screenshots of the whole screen (each one picture of the X
server at one moment) show the frame the time display names: exactly at 25 frames a
second, within one frame at 29.97, where the display's frame changes more often than
the pictures of a busy machine's screen can follow.

Skips (77) when xvfb-run, xdotool, ImageMagick, ffmpeg or numpy is missing."""
import os
import shlex
import shutil
import subprocess
import sys
import time

from session_test import DEADLINE, WAIT_WINDOW, Failed, Session, run_inside, run_outside, wait_until

BITS = 9
MOVIE_SECONDS = 12
# (name, ffmpeg rate, the project's frame-rate code, frames a second as the display counts)
RATES = [('25', '25', 2, 25, 0), ('29.97', '30000/1001', 4, 30, 1)]


def make_movie(path, rate):
    """320 x 240 Motion-JPEG: a blue border 16 pixels wide, and inside it the frame
    number, bit k (from the left) in column k, white over black for a one."""
    # In each plane's own size (the colour planes are half the width and height).
    border = 'lt(X,W/20)+lt(Y,H/15)+gte(X,W*19/20)+gte(Y,H*14/15)'
    bit = f'mod(floor(N/pow(2,floor((X-W/20)/(W*9/10/{BITS})))),2)'
    lum = f"if({border},41,if(eq({bit},lt(Y,H/2)),235,16))"
    cb = f"if({border},240,128)"
    cr = f"if({border},110,128)"
    subprocess.run(['ffmpeg', '-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i',
                    f'color=c=black:s=320x240:r={rate}:d={MOVIE_SECONDS}', '-vf',
                    f"geq=lum='{lum}':cb='{cb}':cr='{cr}'", '-c:v', 'mjpeg', '-q:v', '3', path], check=True)


def screen(path):
    """A screenshot as an array of rows of RGB pixels."""
    import numpy as np
    out = subprocess.run(['convert', path, '-depth', '8', 'rgb:-'], capture_output=True, check=True).stdout
    size = subprocess.run(['identify', '-format', '%w %h', path], capture_output=True, text=True,
                          check=True).stdout.split()
    w, h = int(size[0]), int(size[1])
    return np.frombuffer(out, dtype=np.uint8).reshape(h, w, 3).astype(np.int32)


def picture_rect(img):
    """The bounding box (left, top, right, bottom) of the movie's blue border."""
    import numpy as np
    blue = (img[:, :, 2] > 150) & (img[:, :, 0] < 90) & (img[:, :, 1] < 110)
    rows = np.nonzero(blue.sum(axis=1) > 40)[0]
    cols = np.nonzero(blue.sum(axis=0) > 30)[0]
    if len(rows) == 0 or len(cols) == 0:
        return None
    return int(cols[0]), int(rows[0]), int(cols[-1]) + 1, int(rows[-1]) + 1


def picture_frame(img, rect):
    """The frame number the picture's bar code shows, or None where a column is neither
    clearly one nor zero."""
    left, top, right, bottom = rect
    w, h = right - left, bottom - top
    x0, x1 = left + w * 16 / 320, left + w * 304 / 320
    y0, y1 = top + h * 16 / 240, top + h * 224 / 240
    value = 0
    for k in range(BITS):
        cx = int(x0 + (k + 0.5) * (x1 - x0) / BITS)
        half = max(1, int((x1 - x0) / BITS / 4))
        upper = img[int(y0 + (y1 - y0) * 0.2):int(y0 + (y1 - y0) * 0.3), cx - half:cx + half].mean()
        lower = img[int(y0 + (y1 - y0) * 0.7):int(y0 + (y1 - y0) * 0.8), cx - half:cx + half].mean()
        if abs(upper - lower) < 80:
            return None
        if upper > lower:
            value |= 1 << k
    return value


class Display:
    """The time display's glyphs, learnt at known times: the picture of each of its
    places for each digit."""

    def __init__(self, box):
        self.box = box  # left, top, right, bottom on the screen
        self.places = None  # [(left, right)] of the eight digits
        self.glyphs = {}  # (place, digit) -> array

    def crop(self, img):
        l, t, r, b = self.box
        return img[t:b, l:r].sum(axis=2)

    def learn(self, img, text):
        import numpy as np
        digits = [c for c in text if c.isdigit()]
        crop = self.crop(img)
        if self.places is None:
            background = np.median(crop)
            ink = np.abs(crop - background).max(axis=0) > 60
            runs, start = [], None
            for x, on in enumerate(list(ink) + [False]):
                if on and start is None:
                    start = x
                elif not on and start is not None:
                    runs.append((start, x))
                    start = None
            # The colons are narrow runs between the digits' groups: the eight widest
            # runs, in order, are the digits.
            wide = sorted(sorted(runs, key=lambda r: r[1] - r[0])[-len(digits):])
            if len(wide) != len(digits):
                raise Failed(f'the time display shows {len(runs)} marks, not the {len(digits)} digits of {text}')
            # Each place reaches half-way to its neighbours, so that a wider digit than
            # the ones of the first time still lies whole in its place.
            edges = [max(0, wide[0][0] - 3)] + [(wide[i][1] + wide[i + 1][0]) // 2 for i in range(len(wide) - 1)] + \
                [wide[-1][1] + 3]
            self.places = list(zip(edges[:-1], edges[1:]))
        for place, digit in enumerate(digits):
            a, b = self.places[place]
            self.glyphs[(place, digit)] = crop[:, a:b].copy()

    def read(self, img):
        """The digits shown, each the nearest glyph learnt for its place."""
        crop = self.crop(img)
        digits = []
        for place, (a, b) in enumerate(self.places):
            cell = crop[:, a:b]
            best = min(((float(abs(cell - g).mean()), d) for (p, d), g in self.glyphs.items() if p == place),
                       default=None)
            if best is None:
                return None
            digits.append(best[1])
        return ''.join(digits)


class MovieSession(Session):
    """A session whose program opens a project given on its command line."""

    def __init__(self, program, tool, work, shots):
        os.makedirs(work)
        super().__init__(program, work, shots)
        self.tool = tool

    def start_with(self, *extra):
        own = self.program
        self.program = os.path.join(self.work, 'with-switches.sh')
        with open(self.program, 'w') as f:
            f.write('#!/bin/sh\nexec %s "$@" %s\n' % (shlex.quote(own), ' '.join(shlex.quote(a) for a in extra)))
        os.chmod(self.program, 0o755)
        try:
            self.start()
        finally:
            self.program = own

    def run_tool(self, *args):
        p = subprocess.run([self.tool, *args], capture_output=True, text=True, env=self.env, timeout=300)
        if p.returncode != 0:
            raise Failed(f'orvix-tool {" ".join(args)}: exit {p.returncode} {p.stdout} {p.stderr}')
        return p

    def window_named(self, name):
        found = subprocess.run([WAIT_WINDOW, name, '60'], capture_output=True, text=True, env=self.env).stdout.strip()
        if not found:
            raise Failed(f'no window "{name}"')
        return found

    def point(self, window, x, y, width, height):
        """A point of a dialog given in its template's units, on the screen."""
        geometry = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', window], capture_output=True,
                                  text=True, env=self.env).stdout
        g = dict(line.split('=', 1) for line in geometry.split() if '=' in line)
        return int(g['X']) + int(g['WIDTH']) * x // width, int(g['Y']) + int(g['HEIGHT']) * y // height

    def grab(self, name):
        path = self.shot(name)
        return path, screen(path)


def import_movie(s, movie):
    """File > Import > Video File, the movie's path typed into its File box, OK."""
    s.pick(('File', 'Import', 'Video File'), 'File > Import > Video File')
    dialog = s.window_named('Import Video File')
    s.xdo('mousemove', *s.point(dialog, 150, 13, 320, 248), 'click', 1)
    s.xdo('key', 'ctrl+a')
    s.xdo('type', '--delay', '10', movie)
    s.xdo('key', 'Tab')
    time.sleep(0.5)
    s.shot('import-dialog')
    s.xdo('mousemove', *s.point(dialog, 232, 235, 320, 248), 'click', 1)
    wait_until('the import dialog closed', lambda: subprocess.run(
        ['xdotool', 'search', '--onlyvisible', '--name', 'Import Video File'], capture_output=True,
        env=s.env).stdout.strip() == b'', 300)


def locate(s, text):
    """The keypad's digits of `text` typed into the locate prompt, then Return."""
    digits = [c for c in text if c.isdigit()]
    s.xdo('key', 'KP_' + digits[0])
    s.window_named('Locate')
    for d in digits[1:]:
        s.xdo('key', 'KP_' + d)
    s.xdo('key', 'Return')
    wait_until('the locate prompt closed', lambda: subprocess.run(
        ['xdotool', 'search', '--onlyvisible', '--name', 'Locate'], capture_output=True,
        env=s.env).stdout.strip() == b'')


def one_rate(program, tool, work, shots, name, rate, code, per_second, slack, display):
    """The movie at one rate; `display` the glyphs learnt at another rate, or None to
    learn them here."""
    s = MovieSession(program, tool, os.path.join(work, name), os.path.join(shots, name))
    os.makedirs(s.shots, exist_ok=True)
    movies = os.path.join(s.home, 'Movies')
    os.makedirs(movies)
    movie = os.path.join(movies, 'count.mov')
    make_movie(movie, rate)
    projects = os.path.join(s.base, 'Projects')
    os.makedirs(projects)
    project = os.path.join(projects, f'Count {name}.QUILLON')
    s.run_tool('edit', '--project', project, '--new', '2', '1', '--base', s.base, '--call',
               f'SetProjectFrameRate {code}', '--save', project)
    s.start_with('--project', project)
    s.title_index = {n: i for i, n in enumerate(['File', 'Edit', 'View', 'Tracks', 'Dissolves', 'Process', 'Setup',
                                                 'ADR', 'Machine Control', 'Help'])}
    import_movie(s, 'H:\\Movies\\count.mov')
    s.move(5, 1000)
    learning = display is None
    if learning:
        # Every digit in the places a play of a few seconds moves (seconds, tens and
        # units of frames), the first time with no narrow digit (the places are found in
        # it). At 25 frames a second every frame begins on a sample, so the program parks
        # on the frame typed.
        texts = ['00:00:02:08'] + [f'00:00:0{d}:{(2 if d < 5 else 1)}{d}' for d in range(10)]
    else:
        # At 29.97 only every fifth frame begins on a sample; the others begin inside one,
        # and the program parks on the frame's first whole sample, so the display and the
        # picture name the frame typed there too. The glyphs learnt at 25 are read back.
        texts = ['00:00:02:05', '00:00:01:10', '00:00:03:15', '00:00:00:20', '00:00:04:25', '00:00:05:00',
                 '00:00:02:07', '00:00:01:13', '00:00:03:22', '00:00:04:29']
    parked = []
    for text in texts:
        # The picture changes with the locate (each time typed is another frame): the
        # rest of the screen, a clock in the status bar among it, may change anyway.
        before = screen(s.shot(f'before-{text}'))
        shown_before = picture_rect(before)
        if shown_before is None:
            raise Failed(f'{name}: no picture of the movie before the locate to {text}')
        l, t, r, b = shown_before

        def moved():
            now = screen(s.shot(f'locating-{text.replace(":", "")}'))
            return (now[t:b, l:r] != before[t:b, l:r]).any()
        locate(s, text)
        wait_until(f'{text}: the picture moved', moved)
        # The picture of a locate comes once its frame is read: the picture and the time
        # at rest.
        path, img, rect = at_rest(s, f'parked-{text.replace(":", "")}', display)
        if display is None:
            display = Display(time_box(img, rect))
        if learning:
            display.learn(img, text)
        else:
            shown = display.read(img)
            if shown != text.replace(':', ''):
                raise Failed(f'{name}: parked at {text}, the time display reads {shown}')
        frame = picture_frame(img, rect)
        if frame is None:
            raise Failed(f'{name}: the picture at {text} shows no frame number')
        parked.append((text, frames_of(text, per_second), frame))
    print(f'{name}: parked, the display and the picture: {parked}')
    # The movie lies from the project's start: the picture is the frame the display names.
    off = [(t_, n_, f_) for t_, n_, f_ in parked if f_ != n_]
    if off:
        raise Failed(f'{name}: parked, the picture is not the frame the display names at {off}')
    locate(s, '00:00:01:00')
    time.sleep(1)
    s.xdo('key', 'space')
    seen = []
    end = time.monotonic() + 6
    while time.monotonic() < end:
        path, img = s.grab('playing')
        rect = picture_rect(img)
        shown = display.read(img)
        frame = picture_frame(img, rect) if rect else None
        if shown is None or frame is None:
            continue
        seen.append((frame, frames_of(shown, per_second), path))
    s.xdo('key', 'space')
    print(f'{name}: {len(seen)} screenshots while playing, picture and display: '
          f'{[(a, b) for a, b, _ in seen]}')
    if len(set(a for a, _, _ in seen)) < 4:
        raise Failed(f'{name}: the picture hardly moved while playing: {[(a, b) for a, b, _ in seen]}')
    off = [abs(a - b) > slack for a, b, _ in seen]
    wrong = [(a, b, p) for (a, b, p), o in zip(seen, off) if o]
    # A picture that does not follow the sound is off in every screenshot. On a loaded
    # machine one picture may come late now and then and be in step again at the next
    # screenshot: off in two screenshots in a row, or in more than one in five, fails.
    twice = any(o1 and o2 for o1, o2 in zip(off, off[1:]))
    if wrong:
        print(f'{name}: off in {len(wrong)} of {len(seen)} screenshots: '
              f'{[(a, b, os.path.basename(p)) for a, b, p in wrong]}')
    if twice or len(wrong) * 5 > len(seen):
        raise Failed(f'{name}: the picture and the display differ by more than {slack} frame(s) in '
                     f'{len(wrong)} of {len(seen)} screenshots: {[(a, b, os.path.basename(p)) for a, b, p in wrong]}')
    # SIGTERM ends the program, which asks whether to save the imported movie's project:
    # No (Escape).
    s.proc.terminate()
    end = time.monotonic() + DEADLINE
    while s.proc.poll() is None and time.monotonic() < end:
        if 'Would you like to save it now?' in s.since():
            s.xdo('key', 'Escape')
        time.sleep(0.5)
    if s.proc.poll() is None:
        raise Failed(f'{name}: SIGTERM did not end the program')
    return display


def at_rest(s, name, display):
    """A screenshot once two in a row show the same picture and time display."""
    last = [None]

    def same():
        path, img = s.grab(name)
        rect = picture_rect(img)
        if rect is None:
            last[0] = None
            return None
        box = display.box if display is not None else time_box(img, rect)
        l, t, r, b = rect
        now = (rect, img[t:b, l:r].copy(), img[box[1]:box[3], box[0]:box[2]].copy())
        previous, last[0] = last[0], now
        if previous is None or previous[0] != rect or (previous[1] != now[1]).any() or (previous[2] != now[2]).any():
            return None
        return path, img, rect
    return wait_until(f'{name}: the picture at rest', same)


def frames_of(text, per_second):
    digits = [int(c) for c in text if c.isdigit()]
    hours, minutes, seconds, frames = (digits[0] * 10 + digits[1], digits[2] * 10 + digits[3],
                                       digits[4] * 10 + digits[5], digits[6] * 10 + digits[7])
    return ((hours * 60 + minutes) * 60 + seconds) * per_second + frames


def time_box(img, rect):
    """Where the time display's text stands: the first band of light rows under the
    picture, over the left half of its width."""
    import numpy as np
    left, top, right, bottom = rect
    below = img[bottom:bottom + 120, left:left + (right - left) * 6 // 10]
    light = below.min(axis=2) > 180
    rows = np.nonzero(light.sum(axis=1) > 0)[0]
    if len(rows) == 0:
        raise Failed('no time display under the picture')
    end = rows[0]
    while end + 1 < len(light) and light[end + 1].any():
        end += 1
    cols = np.nonzero(light[rows[0]:end + 1].any(axis=0))[0]
    return (left + int(cols[0]) - 3, bottom + int(rows[0]) - 3, left + int(cols[-1]) + 4, bottom + int(end) + 4)


def session(program, tool, work, shots):
    display = None
    for name, rate, code, per_second, slack in RATES:
        log = os.path.join(work, name, 'home', 'data', 'orvixzet', 'Debug', 'Debugs.log')
        try:
            display = one_rate(program, tool, work, shots, name, rate, code, per_second, slack, display)
        finally:
            if os.path.exists(log):
                shutil.copy2(log, os.path.join(shots, name, 'Debugs.log'))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == '--inside':
        program, tool, work, shots = sys.argv[2:6]
        return run_inside(session, program, tool, work, shots, 'picture sync: passed')
    program, build, tool = (os.path.abspath(a) for a in sys.argv[1:4])
    missing = [t for t in ('xvfb-run', 'xdotool', 'import', 'convert', 'ffmpeg') if not shutil.which(t)]
    try:
        import numpy  # noqa: F401
    except ImportError:
        missing.append('numpy')
    if missing:
        print(f'{", ".join(missing)} missing: the picture check is skipped')
        return 77
    return run_outside(__file__, build, 'orvixzet_picture_sync', [program, tool], 'picture sync: passed')


if __name__ == '__main__':
    sys.exit(main())
