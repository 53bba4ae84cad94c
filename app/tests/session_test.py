#!/usr/bin/env python3
"""A session in orvixzet's window as a user has it, under xvfb-run with xdotool, judged by
screenshots, the debug log and the saved project.

- Every top-level menu is opened by a click on its title where the bar draws it; the
  pointer over an item of the menu shows that item highlighted in the screenshot, at the
  place the program says it drew the menu, and a click on a chosen item posts that item's
  command. All of it in the video layout, then again after View > Video Dialog.
- A WAV made by sox is imported with Tracks > Add Clip (its path typed into the dialog),
  placed at the play head, split by Edit > Split Clips and the split undone with Ctrl+Z:
  the track view's rows are drawn again as they were before the split (reached by
  scrolling), and the same split made again acts on the clip the undo gave back and
  looks as the first one.
- The mouse wheel zooms the track view by 1/1.4 a notch; a dragged clip is drawn under the
  pointer half-way through the drag.
- File > Save writes the project, File > Exit ends the program; a new start opens the
  project from the recent list at the foot of the File menu and shows its clip.

The run has a home, data, runtime and temporary folder of its own: the first start makes
the base folder in the data folder and the home media device, where the WAV lies."""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
XVFB_RUN = os.path.join(HERE, '..', '..', 'scripts', 'xvfb-run-ready')
WAIT_WINDOW = os.path.join(HERE, '..', '..', 'scripts', 'wait-window')
DEADLINE = 60        # seconds any one step may take on a busy machine
SELECTION = (0xB9, 0xD9, 0xEE)  # the menus' highlight colour


class Failed(Exception):
    pass


def read(path):
    if not os.path.exists(path):
        return ''
    with open(path, 'rb') as f:
        return f.read().decode('utf-8', 'replace')


def wait_until(what, probe, seconds=DEADLINE):
    """The first true answer of probe(), asked again until the deadline."""
    end = time.monotonic() + seconds
    while True:
        answer = probe()
        if answer:
            return answer
        if time.monotonic() > end:
            raise Failed(f'{what}: not within {seconds} s')
        time.sleep(0.1)


class Session:
    started = []  # every program this run started, ended at the end whatever happened

    def __init__(self, program, work, shots):
        self.program, self.work, self.shots = program, work, shots
        self.home = os.path.join(work, 'home')
        self.base = os.path.join(self.home, 'data', 'orvixzet')
        self.log = os.path.join(self.base, 'Debug', 'Debugs.log')
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ('WAYLAND_DISPLAY', 'QT_QPA_PLATFORM', 'ORVIX_DIALOG_ANSWERS', 'QUILLON_CONFIG_DIR',
                                 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME')}
        run = os.path.join(work, 'run')
        tmp = os.path.join(work, 'tmp')
        os.makedirs(run, mode=0o700)
        os.makedirs(tmp)
        self.env.update(HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, 'data'), XDG_RUNTIME_DIR=run,
                        TMPDIR=tmp, ORVIX_DIALOG_ANSWERS='IDD_BASE_DIRECTORY=ok')
        self.proc = None
        self.window = None
        self.origin = (0, 0)
        self.shot_count = 0

    # ---- the program ----
    def start(self):
        # The program keeps the last run's log as an older copy: this run's starts empty.
        if os.path.exists(self.log):
            shutil.copy2(self.log, os.path.join(self.shots, f'Debugs-run{len(Session.started)}.log'))
            os.remove(self.log)
        self.mark = 0
        self.proc = subprocess.Popen([self.program, '-NOBUFFERDEBUG', '-NSD'], cwd=self.work, env=self.env,
                                     stdout=subprocess.DEVNULL, stderr=self.stderr_file())
        Session.started.append(self.proc)
        self.window = subprocess.run([WAIT_WINDOW, 'Orvix ZET .* - ', '240'], capture_output=True, text=True,
                                     env=self.env).stdout.strip()
        if not self.window:
            raise Failed('no main window')
        self.wait_log('the track view', 'Finished creating Track view surfaces')
        self.bar()
        geometry = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', self.window], capture_output=True,
                                  text=True, env=self.env).stdout
        values = dict(line.split('=', 1) for line in geometry.split() if '=' in line)
        self.origin = (int(values.get('X', 0)), int(values.get('Y', 0)))

    def stderr_file(self):
        """The program's own error output, kept beside the screenshots (a sanitizer's report)."""
        return open(os.path.join(self.shots, f'stderr-run{len(Session.started)}.txt'), 'w')

    def since(self):
        return read(self.log)[self.mark:]

    def wait_log(self, what, text, after=None):
        start = self.mark if after is None else after
        return wait_until(what, lambda: text in read(self.log)[start:])

    def lines(self, pattern):
        return re.findall(pattern, self.since())

    def xdo(self, *args):
        subprocess.run(['xdotool', *[str(a) for a in args]], env=self.env, check=True)

    def at(self, x, y):
        """Window coordinates to the screen's."""
        return x + self.origin[0], y + self.origin[1]

    def move(self, x, y):
        self.xdo('mousemove', *self.at(x, y))

    def click(self, x, y, button=1):
        self.xdo('mousemove', *self.at(x, y), 'click', button)

    def shot(self, name):
        self.shot_count += 1
        path = os.path.join(self.shots, f'{self.shot_count:02d}-{name}.png')
        subprocess.run(['import', '-window', 'root', path], env=self.env, check=True)
        return path

    def pixel(self, picture, x, y):
        sx, sy = self.at(x, y)
        out = subprocess.run(['convert', picture, '-format', f'%[fx:int(255*p{{{sx},{sy}}}.r)] '
                              f'%[fx:int(255*p{{{sx},{sy}}}.g)] %[fx:int(255*p{{{sx},{sy}}}.b)]', 'info:'],
                             capture_output=True, text=True).stdout.split()
        return tuple(int(v) for v in out) if len(out) == 3 else (-1, -1, -1)

    def region_differs(self, a, b, box):
        """How many pixels of box (window coordinates: left, top, right, bottom) differ."""
        l, t = self.at(box[0], box[1])
        crop = f'{box[2] - box[0]}x{box[3] - box[1]}+{l}+{t}'
        p = subprocess.run(['compare', '-metric', 'AE', '(', a, '-crop', crop, '+repage', ')',
                            '(', b, '-crop', crop, '+repage', ')', 'null:'], capture_output=True, text=True)
        try:
            return int(float(p.stderr.split()[0]))
        except (IndexError, ValueError):
            raise Failed(f'compare: {p.stderr.strip()}')

    def track_view(self):
        found = wait_until('the track view', lambda: re.findall(r'TrackViewArea: track view at (-?\d+) (-?\d+) '
                                                               r'(-?\d+) (-?\d+)', self.since()))
        return tuple(int(v) for v in found[-1])

    def changed(self, picture, box, now=None):
        """A new screenshot (or `now`) when `box` differs from `picture` there, else None."""
        now = now or self.shot('changed')
        return now if self.region_differs(picture, now, box) > 0 else None

    # A view at rest stays the same this long: a change can reach the screen in two
    # steps (the scroll, then what the edit engine made of the locate), and on a slow
    # build the second can come well after two quick screenshots agreed.
    QUIET = 1.0

    def settled(self, name, box):
        """A screenshot once the view has stayed the same in `box` for QUIET seconds."""
        last = [self.shot(name), time.monotonic()]

        def same():
            now = self.shot(name)
            if self.region_differs(last[0], now, box) != 0:
                last[0], last[1] = now, time.monotonic()
                return None
            if time.monotonic() - last[1] < Session.QUIET:
                time.sleep(0.2)
                return None
            return now
        return wait_until(f'{name}: the view at rest', same)

    def crop(self, box):
        l, t = self.at(box[0], box[1])
        return f'{box[2] - box[0]}x{box[3] - box[1]}+{l}+{t}'

    def bounding(self, args, box):
        out = subprocess.run(['convert', *args, '-trim', '-format', '%w %h %X %Y %[fx:mean]', 'info:'],
                             capture_output=True, text=True).stdout.split()
        if len(out) < 5 or float(out[4]) == 0:
            return None
        w, h, x, y = int(out[0]), int(out[1]), int(out[2].lstrip('+')), int(out[3].lstrip('+'))
        return (box[0] + x, box[1] + y, box[0] + x + w, box[1] + y + h)

    def difference_box(self, a, b, box):
        """Where (window coordinates) b differs from a inside box, or None."""
        crop = self.crop(box)
        return self.bounding(['(', a, '-crop', crop, '+repage', ')', '(', b, '-crop', crop, '+repage', ')',
                              '-compose', 'difference', '-composite', '-threshold', '4%'], box)

    # ---- the menus ----
    def bar(self):
        found = wait_until('the menu bar', lambda: re.findall(r'CDDMenu: bar at (-?\d+) (-?\d+) (-?\d+) (-?\d+) items'
                                                              r'((?: -?\d+--?\d+)*)', read(self.log)))
        left, top, right, bottom, items = found[-1]
        spans = [tuple(int(v) for v in re.match(r'(-?\d+)-(-?\d+)', s).groups()) for s in items.split()]
        self.bar_top, self.bar_bottom = int(top), int(bottom)
        self.titles = spans
        return spans

    def open_menu(self, index):
        before = len(self.lines(r'CDDMenu: popup at'))
        l, r = self.titles[index]
        self.click((l + r) // 2, (self.bar_top + self.bar_bottom) // 2)
        wait_until(f'menu {index} opens', lambda: len(self.lines(r'CDDMenu: popup at')) > before)
        return self.popup()

    def popup(self):
        # The last popup line, once the log holds all of it.
        line = wait_until('the popup line', lambda: re.findall(
            r'CDDMenu: popup at (-?\d+) (-?\d+) (-?\d+) (-?\d+)( scrolling)? items ([^\r\n]*)\r?\n', self.since()))[-1]
        rect = tuple(int(v) for v in line[:4])
        items = []
        for entry in line[5].split('|'):
            m = re.match(r'(.*)#(-?\d+)@(-?\d+)-(-?\d+)([!>*]*)$', entry)
            if m:
                items.append(dict(text=m.group(1), id=int(m.group(2)), top=int(m.group(3)), bottom=int(m.group(4)),
                                  disabled='!' in m.group(5), submenu='>' in m.group(5), checked='*' in m.group(5)))
        return rect, items

    def hover_highlights(self, rect, item, name):
        """The pointer over `item` shows it highlighted in the screenshot, where it is drawn."""
        y = (item['top'] + item['bottom']) // 2
        self.move(rect[0] + 40, y)

        def lit():
            picture = self.shot(name)
            return picture if all(abs(a - b) <= 8 for a, b in zip(self.pixel(picture, rect[0] + 8, y), SELECTION)) \
                else None
        return wait_until(f'{name}: the item under the pointer is highlighted', lit, 20)

    def choose(self, rect, item):
        before = len(self.lines(r'CDDMenu::MenuChosen - command'))
        self.click(rect[0] + 40, (item['top'] + item['bottom']) // 2)
        chosen = wait_until(f'{item["text"]} is chosen',
                            lambda: self.lines(r'CDDMenu::MenuChosen - command (-?\d+)')[before:])
        if int(chosen[0]) != item['id']:
            raise Failed(f'a click on "{item["text"]}" ({item["id"]}) chose command {chosen[0]}')

    def pick(self, path, name):
        """Opens the menu whose title is path[0] and chooses path[1:] (submenus by hover)."""
        index = self.title_index[path[0]]
        rect, items = self.open_menu(index)
        for depth, text in enumerate(path[1:]):
            item = next((i for i in items if i['text'] == text), None)
            if item is None:
                raise Failed(f'{name}: no "{text}" in {[i["text"] for i in items]}')
            if depth == len(path) - 2:
                self.choose(rect, item)
                return item
            before = len(self.lines(r'CDDMenu: popup at'))
            self.move(rect[0] + 40, (item['top'] + item['bottom']) // 2)
            wait_until(f'{name}: {text} opens', lambda: len(self.lines(r'CDDMenu: popup at')) > before)
            rect, items = self.popup()


def every_menu(s, layout, picks):
    """Each title opened by a click where it is drawn, the hovered item lit, one item chosen."""
    s.bar()
    for index in range(len(s.titles)):
        rect, items = s.open_menu(index)
        if rect[1] < s.bar_bottom - 1 or rect[3] > 1024 or rect[0] < 0 or rect[2] > 1280:
            raise Failed(f'{layout}: menu {index} lies outside the screen: {rect}')
        usable = [i for i in items if i['text'] != '-' and not i['disabled']]
        # The first item and the last (the bottom of the long Edit menu too) light up under
        # the pointer where they are drawn.
        s.hover_highlights(rect, usable[0], f'{layout}-menu{index}-hover')
        if len(usable) > 1:
            s.hover_highlights(rect, usable[-1], f'{layout}-menu{index}-hover-last')
        s.xdo('key', 'Escape')
    # Commands that open no window, so the next click finds the menu bar.
    for path in picks:
        s.pick(path, f'{layout} {" > ".join(path)}')


def session(program, work, shots):
    s = Session(program, work, shots)
    music = os.path.join(s.home, 'Music')
    os.makedirs(music)
    wav = os.path.join(music, 'tone.wav')
    subprocess.run(['sox', '-n', '-r', '48000', '-b', '24', '-c', '1', wav, 'synth', '4', 'sine', '440'], check=True)
    s.start()
    # The titles, as the first popup tells them (text of the bar's items is not logged).
    names = ['File', 'Edit', 'View', 'Tracks', 'Dissolves', 'Process', 'Setup', 'ADR', 'Machine Control', 'Help']
    s.title_index = {n: i for i, n in enumerate(names)}
    if len(s.titles) != len(names):
        raise Failed(f'the bar has {len(s.titles)} titles')
    picks = [('Edit', 'Snap Editing'), ('Dissolves', 'Assign Auto X-Fade', 'Default(Linear)'),
             ('Machine Control', 'Disabled'), ('Process', 'Regenerate Profiles', 'All Clips')]
    every_menu(s, 'video', picks)
    s.pick(('View', 'Video Dialog'), 'View > Video Dialog')
    s.wait_log('the layout without video', 'Video mode off')
    every_menu(s, 'plain', picks)

    # Tracks > Add Clip: the WAV's path typed into the dialog.
    view = s.track_view()
    empty = s.settled('the plain layout', (view[0] + 12, view[1] + 20, view[2] - 12, view[3]))
    s.pick(('Tracks', 'Add Clip'), 'Tracks > Add Clip')
    dialog = subprocess.run([WAIT_WINDOW, 'InsertClip', '60'], capture_output=True, text=True, env=s.env).stdout.strip()
    geometry = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', dialog], capture_output=True, text=True,
                              env=s.env).stdout
    g = dict(line.split('=', 1) for line in geometry.split() if '=' in line)
    s.xdo('mousemove', int(g['X']) + int(g['WIDTH']) * 2 // 5, int(g['Y']) + int(g['HEIGHT']) * 32 // 100, 'click', 1)
    s.xdo('key', 'ctrl+a')
    s.xdo('type', '--delay', '10', 'H:\\Music\\tone.wav')
    s.xdo('key', 'Return')
    view = s.track_view()
    rows = (view[0] + 12, view[1] + 20, view[2] - 12, view[3])
    placed = wait_until('the clip drawn', lambda: s.changed(empty, rows))
    box = s.difference_box(empty, placed, rows)
    if box is None or box[2] - box[0] < 20 or box[3] - box[1] < 10:
        raise Failed(f'no clip drawn after the import: {box}')
    # Ctrl+Z undoes the import: the rows look as they did before it; Ctrl+Y brings the
    # clip back (as the undo file holds it).
    s.move(view[2] - 5, view[3] - 5)
    s.xdo('key', 'ctrl+z')
    wait_until('the import undone', lambda: s.region_differs(empty, s.shot('import-undone'), rows) == 0)
    s.xdo('key', 'ctrl+y')
    wait_until('the import redone', lambda: s.changed(empty, rows))
    placed = s.settled('redone', rows)
    box = s.difference_box(empty, placed, rows)

    # Locate to the clip's middle (a right click in the time band), split there, undo.
    s.click((box[0] + box[2]) // 2, view[1] + 5, 3)
    before = s.settled('located', rows)
    s.pick(('Edit', 'Split Clips'), 'Edit > Split Clips')
    s.move(view[2] - 5, view[3] - 5)
    split = wait_until('the split drawn', lambda: s.changed(before, rows))
    split = s.settled('split', rows)
    mark = len(read(s.log))
    s.xdo('key', 'ctrl+z')
    wait_until('the split undone', lambda: 'UndoFile' in read(s.log)[mark:])
    wait_until('the undone split drawn', lambda: s.changed(split, rows))
    undone = s.settled('split-undone', rows)
    # The view before the split was reached by scrolling (the locate), the undone one is
    # drawn anew: the same clips on the same pixels.
    differing = s.region_differs(before, undone, rows)
    if differing != 0:
        raise Failed(f'the undone split differs from the view before the split in {differing} pixels')
    # The undo gave back the clip selected, as it is drawn: the same split again acts on
    # it and looks as the first one did, and its undo as the first undo did.
    s.pick(('Edit', 'Split Clips'), 'Edit > Split Clips')
    s.move(view[2] - 5, view[3] - 5)
    wait_until('the split again looks as the first split',
               lambda: s.region_differs(split, s.shot('split-again'), rows) == 0)
    s.xdo('key', 'ctrl+z')
    wait_until('the second undo looks as the first undo',
               lambda: s.region_differs(undone, s.shot('split-undone-again'), rows) == 0)

    # The wheel: a notch forward zooms in by 1/1.4.
    mark = len(read(s.log))
    s.move((rows[0] + rows[2]) // 2, (rows[1] + rows[3]) // 2)
    s.xdo('click', 4)
    spans = wait_until('the wheel zooms', lambda: re.findall(r'CTrackView::Zoom - view span (\d+)', read(s.log)[mark:]))
    if abs(int(spans[0]) - 60 * 48000 / 1.4) > 2:
        raise Failed(f'a notch of the wheel gave a view span of {spans[0]} samples')
    s.xdo('click', 5)
    wait_until('the wheel zooms out', lambda: len(re.findall(r'CTrackView::Zoom - view span', read(s.log)[mark:])) > 1)

    # A drag: half-way the clip is drawn under the pointer, right of where it was. The
    # clip lies under the play head, in the middle of the view, on the rows it took.
    still = s.settled('zoomed back', rows)
    middle = (view[0] + view[2]) // 2
    y = (box[1] + box[3]) // 2
    s.move(middle - 8, y)
    s.xdo('mousedown', 1)
    for step in range(1, 7):
        s.move(middle - 8 + 20 * step, y)
        time.sleep(0.05)  # separate moves (a program merges queued ones; it is still one drag)
    target = (middle + 100, box[1] + 2, middle + 130, box[3] - 2)
    area = (target[2] - target[0]) * (target[3] - target[1])

    def dragged():
        picture = s.shot('dragged')
        return picture if s.region_differs(still, picture, target) > area // 2 else None
    wait_until('the dragged clip drawn under the pointer', dragged)
    s.move(middle - 8, y)
    s.xdo('mouseup', 1)

    # Save, exit, start again, open from the recent list.
    # The new project was written when it was made: the save is the file put in place anew.
    project = os.path.join(s.base, 'Projects', 'New Project1.QUILLON')

    def stamp():
        try:
            st = os.stat(project)
        except OSError:
            return None
        return st.st_ino, st.st_mtime_ns, st.st_size
    before_save = stamp()
    s.pick(('File', 'Save'), 'File > Save')
    wait_until('the saved project', lambda: stamp() not in (None, before_save))
    data = open(project, 'rb').read()
    if not any(t.encode(e) in data for t in ('New Clip', 'tone') for e in ('ascii', 'utf-16-le')):
        raise Failed('the saved project holds no clip of the import')
    s.pick(('File', 'Exit'), 'File > Exit')
    try:
        code = s.proc.wait(DEADLINE)
    except subprocess.TimeoutExpired:
        raise Failed('File > Exit did not end the program')
    if code != 0:
        raise Failed(f'File > Exit: exit code {code}')
    s.start()
    view = s.track_view()
    rows = (view[0] + 12, view[1] + 20, view[2] - 12, view[3])
    fresh = s.settled('a new project', rows)
    rect, items = s.open_menu(s.title_index['File'])
    recent = next((i for i in items if i['id'] == 57616 and not i['disabled']), None)
    if recent is None:
        raise Failed(f'no recent project in the File menu: {[i["text"] for i in items]}')
    s.choose(rect, recent)
    s.wait_log('the project opened again', 'New Project1.QUILLON', s.mark)
    s.move(view[2] - 5, view[3] - 5)
    reopened = s.settled('reopened', rows)
    if s.difference_box(fresh, reopened, rows) is None:
        raise Failed('the reopened project shows no clip')
    return s


def end_programs(procs):
    """Ends every program a run started that is still running: asked first, then killed."""
    for proc in procs:
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(60)
            except subprocess.TimeoutExpired:
                proc.kill()


def run_inside(session_fn, program, tool, work, shots, passed):
    """The part of a window test on the virtual screen, for a test of the program and the
    tool: the session, a screenshot when it fails, its log kept, every program ended."""
    log = os.path.join(work, 'home', 'data', 'orvixzet', 'Debug', 'Debugs.log')
    try:
        session_fn(program, tool, work, shots)
    except Failed as e:
        print(f'FAIL: {e}')
        subprocess.run(['import', '-window', 'root', os.path.join(shots, 'failed.png')])
        return 1
    finally:
        if os.path.exists(log):
            shutil.copy2(log, os.path.join(shots, 'Debugs.log'))
        end_programs(reversed(Session.started))
    print(passed)
    return 0


def run_outside(script, build, shots_name, programs, passed):
    """The part of a window test outside the virtual screen: a fresh screenshot folder in
    the build, then `script --inside PROGRAMS... WORK SHOTS` under xvfb-run in a work
    folder of its own; the run passed when it printed `passed` and ended with 0."""
    shots = os.path.join(build, 'gui-pictures', shots_name)
    shutil.rmtree(shots, ignore_errors=True)
    os.makedirs(shots)
    number = os.environ.get('ORVIX_TEST_XVFB_NUMBER') or str(random.randint(100, 30000))
    with tempfile.TemporaryDirectory() as work:
        xvfb = [XVFB_RUN, '-a', '-n', number, '-s', '-screen 0 1280x1024x24']
        p = subprocess.run(xvfb + [sys.executable, os.path.abspath(script), '--inside', *programs, work, shots],
                           capture_output=True, text=True, timeout=840)
        print(p.stdout, p.stderr[-2000:])
        return 0 if p.returncode == 0 and passed in p.stdout else 1


def main():
    if len(sys.argv) > 1 and sys.argv[1] == '--inside':
        program, work, shots = sys.argv[2:5]
        s = None
        log = os.path.join(work, 'home', 'data', 'orvixzet', 'Debug', 'Debugs.log')
        try:
            s = session(program, work, shots)
            shutil.copy2(log, os.path.join(shots, 'Debugs.log'))
        except Failed as e:
            print(f'FAIL: {e}')
            if os.path.exists(log):
                shutil.copy2(log, os.path.join(shots, 'Debugs.log'))
            subprocess.run(['import', '-window', 'root', os.path.join(shots, 'failed.png')])
            return 1
        finally:
            end_programs(([s.proc] if s is not None and s.proc is not None else []) + Session.started)
        print('session: passed')
        return 0
    program, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if not all(shutil.which(t) for t in ('xvfb-run', 'xdotool', 'import', 'compare', 'sox')):
        print('xvfb-run, xdotool, ImageMagick or sox missing: the session is skipped')
        return 77
    return run_outside(__file__, build, 'orvixzet_session', [program], 'session: passed')


if __name__ == '__main__':
    sys.exit(main())
