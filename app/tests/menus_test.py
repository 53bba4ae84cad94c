#!/usr/bin/env python3
"""Every item of orvixzet's menu bar chosen by a mouse click where it is drawn, under xvfb-run
with xdotool: in the video layout, then again after View > Video Dialog.

Each pick opens its menu by a click on the title where the bar draws it, goes down to a
submenu by pointing at its item (the submenu's first item lights up under the pointer where
the program says it drew the submenu), scrolls a menu taller than the screen with its arrow
until the item shows, and clicks the item. The debug log then shows the command the router
ran for the click: it must be the item's, it must have a handler, and a command that posts
an action must find the action's handler. A window the command opens is closed as a user
closes it (Escape, or the same item again for a tool window that toggles). File > Save and
File > Exit come last: the program ends by itself with exit code 0.

The run has a home, data, runtime and temporary folder of its own."""
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import session_test  # noqa: E402  (the window session's helpers)
from session_test import Failed, SELECTION  # noqa: E402

XVFB_RUN = session_test.XVFB_RUN
DEADLINE = session_test.DEADLINE
POPUP = re.compile(r'CDDMenu: popup at (-?\d+) (-?\d+) (-?\d+) (-?\d+)( scrolling)? items ([^\r\n]*)\r?\n')
BAND = 16  # the height of a scrolling menu's arrow rows
# Commands that end or change what the later picks need: chosen by the run itself.
VIDEO_DIALOG, SAVE, EXIT = 33969, 57603, 57665
LAYOUT_COMMANDS = (VIDEO_DIALOG, SAVE, EXIT)
# Questions a closing window asks, and the button of the answer that keeps things as they are.
QUESTIONS = [('has changed since it was last saved', 'No')]
# The buttons that close a window without doing anything, in the order they are tried.
CLOSERS = ('Cancel', 'Close', 'Hide', 'Done', 'OK')
WINDOW = re.compile(r'Window (shown|hidden): (\S*) "([^"\r\n]*)" (0x[0-9a-f]+)( modal)?(?: buttons ([^\r\n]*))?\r?\n')


class Menus(session_test.Session):
    """The session's program, with the debug log read as it grows."""

    def __init__(self, *args):
        super().__init__(*args)
        self.text = ''
        self.offset = 0
        self.results = []
        self.faults = []
        self.seen_submenus = set()
        self.closed_by = []

    def start(self):
        super().start()
        self.text, self.offset = '', 0

    def fresh(self):
        """The log so far (whole lines), read from where the last call stopped."""
        try:
            with open(self.log, 'rb') as f:
                f.seek(self.offset)
                data = f.read()
        except FileNotFoundError:
            return self.text
        cut = data.rfind(b'\n') + 1
        if cut:
            self.offset += cut
            self.text += data[:cut].decode('utf-8', 'replace')
        return self.text

    def since(self):
        return self.fresh()[self.mark:]

    def wait_for(self, what, pattern, start, seconds=DEADLINE):
        """The first match of pattern in the log after `start`, waited for."""
        rx = re.compile(pattern)
        end = time.monotonic() + seconds
        while True:
            m = rx.search(self.fresh(), start)
            if m:
                return m
            if time.monotonic() > end:
                raise Failed(f'{what}: not within {seconds} s')
            time.sleep(0.02)

    # ---- menus ----
    @staticmethod
    def parse(m):
        rect = tuple(int(v) for v in m.groups()[:4])
        items = []
        for entry in m.group(6).split('|'):
            e = re.match(r'(.*)#(-?\d+)@(-?\d+)-(-?\d+)([!>*]*)$', entry)
            if e:
                items.append(dict(text=e.group(1), id=int(e.group(2)), top=int(e.group(3)), bottom=int(e.group(4)),
                                  disabled='!' in e.group(5), submenu='>' in e.group(5)))
        return dict(rect=rect, scrolling=bool(m.group(5)), items=items, end=m.end())

    def next_popup(self, what, start):
        return self.parse(self.wait_for(what, POPUP, start))

    def open_title(self, index):
        start = len(self.fresh())
        l, r = self.titles[index]
        self.click((l + r) // 2, (self.bar_top + self.bar_bottom) // 2)
        return self.next_popup(f'menu {index} opens', start)

    def reveal(self, popup, item, what):
        """The popup scrolled (a click on its arrow) until the item shows whole."""
        for _ in range(50):
            rect = popup['rect']
            top, bottom = (rect[1] + BAND, rect[3] - BAND) if popup['scrolling'] else (rect[1], rect[3])
            current = next(i for i in popup['items'] if i['id'] == item['id'] and i['text'] == item['text'])
            if current['top'] >= top and current['bottom'] <= bottom:
                return popup, current
            if not popup['scrolling']:
                raise Failed(f'{what}: the item lies at {current["top"]}-{current["bottom"]}, outside its menu '
                             f'{rect}, and the menu does not scroll')
            start = len(self.fresh())
            down = current['bottom'] > bottom
            self.click(rect[0] + (rect[2] - rect[0]) // 2, rect[3] - BAND // 2 if down else rect[1] + BAND // 2)
            popup = self.next_popup(f'{what}: the menu scrolls', start)
        raise Failed(f'{what}: no scroll shows the item')

    def lit(self, popup, item, what):
        """The item under the pointer is drawn highlighted where the log says it is."""
        y = (item['top'] + item['bottom']) // 2
        x = popup['rect'][0] + 8

        def probe():
            picture = self.shot(what.replace(' ', '_').replace('>', '').replace('/', '')[:60])
            if all(abs(a - b) <= 8 for a, b in zip(self.pixel(picture, x, y), SELECTION)):
                return picture
            return None
        session_test.wait_until(f'{what}: the item under the pointer is highlighted', probe, 20)

    def pick(self, title, path, what):
        """Opens the title's menu and chooses the item at the end of `path` (items of the
        popups on the way, as the log named them). Returns the log offset of the click."""
        popup = self.open_title(title)
        for depth, want in enumerate(path):
            popup, item = self.reveal(popup, want, what)
            x = popup['rect'][0] + 40
            y = (item['top'] + item['bottom']) // 2
            if depth == len(path) - 1:
                start = len(self.fresh())
                self.click(x, y)
                return start
            start = len(self.fresh())
            self.move(x, y)
            popup = self.next_popup(f'{what}: the submenu opens', start)
            if popup['rect'][0] > popup['rect'][2] or popup['rect'][1] < 0 or popup['rect'][3] > 1024:
                raise Failed(f'{what}: the submenu lies outside the screen: {popup["rect"]}')
            key = (self.layout, tuple(p['id'] for p in path[:depth + 1]))
            if key not in self.seen_submenus:
                # Once a layout: the submenu shows where it takes the pointer.
                self.seen_submenus.add(key)
                first = next(i for i in popup['items'] if i['text'] != '-' and not i['disabled'])
                popup, first = self.reveal(popup, first, what)
                self.move(popup['rect'][0] + 40, (first['top'] + first['bottom']) // 2)
                self.lit(popup, first, f'{self.layout} {what} first')
        raise Failed(f'{what}: empty path')

    # ---- what a command did ----
    def windows_since(self, start):
        """The windows shown and not hidden again since `start`, oldest first: id -> window."""
        shown = {}
        for m in WINDOW.finditer(self.fresh()[start:]):
            wid = m.group(4)
            shown.pop(wid, None)
            if m.group(1) == 'shown':
                buttons = {}
                for entry in (m.group(6) or '').split('|'):
                    b = re.match(r'(.*)@(-?\d+),(-?\d+)$', entry)
                    if b:
                        buttons.setdefault(b.group(1), (int(b.group(2)), int(b.group(3))))
                shown[wid] = dict(name=m.group(2) or f'"{m.group(3)}"', modal=bool(m.group(5)), buttons=buttons)
        return shown

    def press(self, wid, place):
        """A click on a window's button, at its place in the window."""
        geometry = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', str(int(wid, 16))], capture_output=True,
                                  text=True, env=self.env).stdout
        g = dict(line.split('=', 1) for line in geometry.split() if '=' in line)
        self.xdo('mousemove', int(g.get('X', 0)) + place[0], int(g.get('Y', 0)) + place[1], 'click', 1)

    def close_newest(self, start, tries, what, title=None, path=None):
        """Closes the newest window opened since `start` as a user does: the answer to its
        question, Escape, its Close or Cancel button, or for a tool window its item chosen
        again. False when none is open."""
        windows = self.windows_since(start)
        if not windows:
            return False
        wid, window = list(windows.items())[-1]
        n = tries[wid] = tries.get(wid, 0) + 1
        asked = re.findall(r'Asking user "([^"]*)"', self.fresh()[start:])
        answer = next((button for question, button in QUESTIONS if asked and question in asked[-1]), None)
        closer = next((b for b in CLOSERS if b in window['buttons']), None)
        mark = len(self.fresh())
        if n == 1 and answer in window['buttons']:
            self.press(wid, window['buttons'][answer])
        elif n == 1:
            subprocess.run(['xdotool', 'windowfocus', str(int(wid, 16)), 'key', 'Escape'], env=self.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elif n == 2 and closer is not None:
            self.press(wid, window['buttons'][closer])
        elif n <= 3 and not window['modal'] and path is not None:
            self.pick(title, path, f'{what} again')
        else:
            raise Failed(f'{what}: the window {window["name"]} does not close (buttons {list(window["buttons"])})')
        try:
            # Hidden, or another window (a question) shown over it.
            self.wait_for(f'{what}: {window["name"]} closes', rf'Window (hidden: \S* "[^"\r\n]*" {wid}\b|shown)',
                          mark, 10)
        except Failed:
            pass  # then another way
        self.closed_by.append((what, window['name'], n))
        return True

    def chosen(self, title, path, what):
        """Picks the item and judges what its command did."""
        item = path[-1]
        start = self.pick(title, path, what)
        m = self.wait_for(f'{what}: a command for the click', r'CommandRouter: command (-?\d+)\r?\n', start)
        if int(m.group(1)) != item['id']:
            raise Failed(f'{what}: a click on the item ({item["id"]}) ran command {m.group(1)}')
        ended = re.compile(rf'CommandRouter: command {item["id"]} (done|failed|has no handler)\r?\n')
        tries = {}
        end = time.monotonic() + DEADLINE
        while True:
            result = ended.search(self.fresh(), m.end())
            if result:
                break
            # A modal dialog holds its command until it closes.
            if not self.close_newest(m.end(), tries, what) and time.monotonic() > end:
                raise Failed(f'{what}: command {item["id"]} did not end within {DEADLINE} s')
            time.sleep(0.02)
        outcome = result.group(1)
        body = self.fresh()[m.end():result.end()]
        action = re.search(rf'Command {item["id"]}: (.*) (done|refused|has no handler)\r?\n', body)
        if re.search(rf'Command {item["id"]} posts no action here', body):
            outcome = 'no action'
        elif action:
            outcome = f'{action.group(1)} {action.group(2)}'
        opened = sorted(set(n for n in re.findall(r'Window shown: (\S*) "([^"\r\n]*)"', self.fresh()[m.end():])))
        while self.close_newest(m.end(), tries, what, title, path):
            pass
        self.results.append((self.layout, what, item['id'], outcome, ' '.join(a or f'"{b}"' for a, b in opened)))
        if 'has no handler' in outcome:
            self.faults.append(f'{what} ({item["id"]}): {outcome}')
        if 'not available without the main window' in body:
            self.faults.append(f'{what} ({item["id"]}): not available in the window')
        return outcome

    def every_item(self, layout, last=()):
        """Every enabled item of every menu, in the order of the bar, submenus where they stand;
        the commands in `last` after all others."""
        self.layout = layout
        self.bar()
        deferred = []
        for title in range(len(self.titles)):
            popup = self.open_title(title)
            self.xdo('key', 'Escape')
            self.walk(title, [], popup, deferred)
        return deferred

    def walk(self, title, path, popup, deferred):
        name = self.names[title]
        for item in popup['items']:
            if item['text'] == '-' or item['disabled']:
                if item['text'] != '-':
                    self.results.append((self.layout, ' > '.join([name] + [p['text'] for p in path + [item]]),
                                         item['id'], 'disabled', ''))
                continue
            here = path + [item]
            what = ' > '.join([name] + [p['text'] for p in here])
            if item['submenu']:
                sub = self.submenu(title, here, what)
                self.xdo('key', 'Escape')
                self.walk(title, here, sub, deferred)
            elif item['id'] in LAYOUT_COMMANDS:
                deferred.append((title, here, what))
            else:
                self.chosen(title, here, what)

    def submenu(self, title, path, what):
        """The submenu at the end of path, opened by pointing at its item (its log line)."""
        popup = self.open_title(title)
        for want in path:
            popup, item = self.reveal(popup, want, what)
            start = len(self.fresh())
            self.move(popup['rect'][0] + 40, (item['top'] + item['bottom']) // 2)
            popup = self.next_popup(f'{what}: the submenu opens', start)
        return popup


def run(s):
    # The desktop's viewer (View > Diagnostics > View Permanent Log) is a program of the
    # run's own that shows nothing: the run's text files open with it.
    applications = os.path.join(s.home, 'data', 'applications')
    os.makedirs(applications)
    with open(os.path.join(applications, 'orvix-test-viewer.desktop'), 'w') as f:
        f.write('[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %f\n')
    os.makedirs(os.path.join(s.home, '.config'))
    with open(os.path.join(s.home, '.config', 'mimeapps.list'), 'w') as f:
        f.write('[Default Applications]\n' + ''.join(f'{t}=orvix-test-viewer.desktop\n' for t in
                                                   ('text/plain', 'text/x-log', 'application/octet-stream')))
    s.env['BROWSER'] = 'true'
    s.start()
    s.names = ['File', 'Edit', 'View', 'Tracks', 'Dissolves', 'Process', 'Setup', 'ADR', 'Machine Control', 'Help']
    if len(s.titles) != len(s.names):
        raise Failed(f'the bar has {len(s.titles)} titles')
    deferred = s.every_item('video')
    # View > Video Dialog: the layout without the video window.
    mark = len(s.fresh())
    video = next(d for d in deferred if d[1][-1]['id'] == VIDEO_DIALOG)
    s.chosen(*video)
    s.wait_for('the layout without video', 'Video mode off', mark)
    deferred = s.every_item('plain')
    # Back to the video layout, then save and end the program.
    mark = len(s.fresh())
    s.chosen(*next(d for d in deferred if d[1][-1]['id'] == VIDEO_DIALOG))
    s.wait_for('the video layout again', 'Video mode on', mark)
    s.layout = 'video'
    s.chosen(*next(d for d in deferred if d[1][-1]['id'] == SAVE))
    exit_pick = next(d for d in deferred if d[1][-1]['id'] == EXIT)
    start = s.pick(*exit_pick)
    s.wait_for('File > Exit', rf'CommandRouter: command {EXIT}\r?\n', start)
    try:
        code = s.proc.wait(DEADLINE)
    except subprocess.TimeoutExpired:
        raise Failed('File > Exit did not end the program')
    if code != 0:
        raise Failed(f'File > Exit: exit code {code}')
    s.results.append(('video', exit_pick[2], EXIT, 'ended the program', ''))
    return s


def same_in_both_layouts(s):
    """An item that opens a window in one layout opens one in the other (the window of the
    first was closed as a user closes it). Warnings depend on what went before: not counted."""
    opened = {}
    for layout, what, command, outcome, windows in s.results:
        shown = [w for w in windows.split() if w != 'userWarning']
        opened.setdefault((what, command), {})[layout] = bool(shown)
    for (what, command), layouts in opened.items():
        if len(set(layouts.values())) > 1:
            where = ', '.join(f'{layout} {"a window" if shown else "nothing"}' for layout, shown in layouts.items())
            s.faults.append(f'{what} ({command}) opens {where}')


def report(s, shots):
    with open(os.path.join(shots, 'menus.txt'), 'w') as f:
        for layout, what, command, outcome, windows in s.results:
            f.write(f'{layout}\t{command}\t{what}\t{outcome}\t{windows}\n')
        for what, window, tries in s.closed_by:
            f.write(f'closed\t{what}\t{window}\t{tries}\n')


def main():
    if len(sys.argv) > 1 and sys.argv[1] == '--inside':
        program, work, shots = sys.argv[2:5]
        s = None
        log = os.path.join(work, 'home', 'data', 'orvixzet', 'Debug', 'Debugs.log')
        started = time.monotonic()
        s = Menus(program, work, shots)
        try:
            run(s)
            same_in_both_layouts(s)
            if s.faults:
                raise Failed('items that do nothing:\n  ' + '\n  '.join(s.faults))
        except (Failed, subprocess.CalledProcessError) as e:
            print(f'FAIL: {e}')
            subprocess.run(['import', '-window', 'root', os.path.join(shots, 'failed.png')])
            return 1
        finally:
            report(s, shots)
            if os.path.exists(log):
                shutil.copy2(log, os.path.join(shots, 'Debugs.log'))
            session_test.end_programs(session_test.Session.started)
        chosen = sum(1 for r in s.results if r[3] != 'disabled')
        print(f'menus: passed ({chosen} items chosen, {len(s.results) - chosen} disabled, '
              f'{time.monotonic() - started:.0f} s)')
        return 0
    program, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if not all(shutil.which(t) for t in ('xvfb-run', 'xdotool', 'import', 'convert')):
        print('xvfb-run, xdotool or ImageMagick missing: the menus test is skipped')
        return 77
    return session_test.run_outside(__file__, build, 'orvixzet_menus', [program], 'menus: passed')


if __name__ == '__main__':
    sys.exit(main())
