#!/usr/bin/env python3
"""orvix-guitool machines: the locate keypad, the machine settings, the rack window with
its port picker probing a 9-pin deck on a pty, the rack menu, and face plates offscreen
and under Xvfb, where the blinking lamps are checked in the pictures."""
import os
import queue
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
# xvfb-run whose command waits until the new server takes a client.
XVFB_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'scripts', 'xvfb-run-ready')

try:
    import serial  # noqa: F401  the deck peer's
    import PIL  # noqa: F401  the pictures are read with it
except ImportError:
    # The Debian interpreter carries python3-serial and python3-pil when the one on the
    # path does not.
    if os.path.exists('/usr/bin/python3') and os.path.realpath(sys.executable) != '/usr/bin/python3':
        os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)

tool, source, build = sys.argv[1], sys.argv[2], sys.argv[3]
data = os.path.join(source, 'tools', 'gui', 'tests', 'data', 'machines')
deck = os.path.join(source, 'tests', 'peers', 'ninepin_deck.py')
pictures = os.path.join(build, 'gui-pictures', 'orvix_guitool')
os.makedirs(pictures, exist_ok=True)
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def run(args, prefix=(), timeout=120):
    env = dict(os.environ)
    p = subprocess.run(list(prefix) + [tool, 'machines'] + args, capture_output=True, text=True, timeout=timeout,
                       env=env)
    return p.returncode, p.stdout + p.stderr


def offscreen(args):
    return run(args + ['--offscreen'])


work = tempfile.mkdtemp(prefix='orvix-machines-')
try:
    # --- The locate keypad. ---
    code, out = offscreen(['locate', '--keys', '1', '2', '3', '4'])
    check(code == 0 and re.search(r'^text 00:00:12:34 valid 0$', out, re.M), f'1 2 3 4: {out[-600:]}')
    code, out = offscreen(['locate', '--keys', '2', '5', '0', '0', '0', '0', '0', '0'])
    check(re.search(r'^text 25:00:00:00 valid 0$', out, re.M) and 'User Warning - Time is invalid' in out and
          re.search(r'^result open$', out, re.M), f'25 hours: {out[-600:]}')
    code, out = offscreen(['locate', '--mode', '2', '--keys', 'minus', 'minus', '1', '0', '0', '0'])
    check(re.search(r'^result ok time 00:00:10:00 .* relative 0$', out, re.M), f'minus twice: {out[-400:]}')
    code, out = offscreen(['locate', '--mode', '2', '--keys', 'minus', '1', '0', '0', '0'])
    check(re.search(r'^result ok time 23:59:50:00 signed -00:00:10:00 relative 1$', out, re.M), f'minus: {out[-400:]}')
    history = os.path.join(work, 'history.txt')
    with open(history, 'w') as f:
        f.write('250 500\n')
    code, out = offscreen(['locate', '--history', history, '--rate', '25'])
    check(re.search(r'^history 0 00:00:10:00$', out, re.M) and re.search(r'^history 1 00:00:20:00$', out, re.M) and
          re.search(r'^history 2 00:00:00:00$', out, re.M), f'history file: {out[-800:]}')

    # --- The machine settings of a MIDI master. ---
    code, out = offscreen(['dialog', 'MachineConfig', '--machine', 'MIDI Master'])
    disabled = sorted(int(m) for m in re.findall(r'^  \S+ (\d+) .* disabled', out, re.M))
    check(disabled == sorted([1045, 1204, 1046, 1042, 1043, 1307, 1199]), f'disabled settings: {disabled}')
    code, out = offscreen(['dialog', 'MachineConfig', '--machine', 'MIDI Master:name=Desk', '--set', '1033=9',
                           '--set', '1044=7', '--click', '1197', '--ok'])
    check(re.search(r'^machine "Desk" ', out, re.M) and 'chaseGain 2.5 ' in out and 'recordDelay 4 ' in out and
          'device FF00FE' in out, f'defaults: {out[-900:]}')
    code, out = offscreen(['dialog', 'MachineConfig', '--machine', 'ninepin', '--set', '1037=mypics', '--ok'])
    check('picturesFolder "mypics\\"' in out and 'database 1 profiles' in out, f'pictures folder: {out[-600:]}')

    # --- A face plate's proportions: a skin 400 x 100 placed 600 wide is 150 high. ---
    skin = os.path.join(work, 'aspect.gix')
    text = ('<PROJECT>\r\n{\r\n\t(VERSION)\t[1.1]\r\n}\r\n<WINDOW>\r\n{\r\n\t(POS) [0, 0, 50, 25]\r\n'
            '\t<TEXT>\r\n\t{\r\n\t\t(ID) [1022]\r\n\t\t(POS) [0, 0, 50, 50]\r\n\t}\r\n}\r\n')
    with open(skin, 'wb') as f:
        f.write(b'\xff\xfe' + text.encode('utf-16-le'))
    code, out = offscreen(['plate', 'NinePin', '--skin', skin, '--area', '800x400', '--place', '600'])
    check(re.search(r'^CNinePinMachineDlg - "" 0,0 600x150 visible$', out, re.M), f'keep aspect: {out[-600:]}')

    # --- The rack window: rename, the close question, the own machine's menu. ---
    code, out = offscreen(['rack', '--script', os.path.join(data, 'rename')])
    check(code == 0 and re.search(r'^rack "' + '0123456789' * 6 + '012" title "', out, re.M), f'rename: {out[-600:]}')
    code, out = offscreen(['rack', '--script', os.path.join(data, 'close-cancel')])
    states = re.findall(r'^rack .* visible (\d) ', out, re.M)
    check(code == 0 and states[:2] == ['1', '0'], f'close with Cancel, then No: {states} {out[-600:]}')
    code, out = offscreen(['rack', '--own'])
    check(code == 0 and 'Frame Rate' not in out and 'machine control" title' in out, f'own machine: {out[-900:]}')
    code, out = offscreen(['rack'])
    check(code == 0 and re.search(r'^  Frame Rate$', out, re.M), f'a rack without its own machine: {out[-900:]}')

    # --- The port picker probing the card's 9-pin ports: the deck on channel 3. ---
    p = subprocess.Popen([tool, 'machines', 'rack', '--channel', '2=pty', '--channel', '3=pty', '--script',
                          os.path.join(data, 'portpicker'), '--offscreen'], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(l) for l in p.stdout] + [lines.put(None)], daemon=True).start()
    peer = None
    seen = []
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        try:
            line = lines.get(timeout=0.5)
        except queue.Empty:
            if p.poll() is not None:
                break
            continue
        if line is None:
            break
        seen.append(line)
        m = re.match(r'^channel 3 (\S+)$', line)
        if m and peer is None:
            peer = subprocess.Popen([sys.executable, deck, m.group(1), '--seconds', '90'], stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, text=True)
            # The deck opens its end and says so (to a deadline); what it prints after is drained.
            opened = queue.Queue()

            def drain(out=peer.stdout):
                for deck_line in out:
                    if deck_line.startswith('deck ready'):
                        opened.put(True)

            threading.Thread(target=drain, daemon=True).start()
            try:
                opened.get(timeout=120)
            except queue.Empty:
                pass
            p.stdin.write('go\n')
            p.stdin.flush()
    if p.poll() is None:
        p.kill()
    p.wait(timeout=30)
    if peer is not None:
        peer.terminate()
        peer.wait(timeout=10)
    text = ''.join(seen)
    rows = [l for l in seen if l.startswith('ports ')]
    first = next((l for l in rows if 'VTR 2 : ' in l), '')
    check('VTR 2 : Finding Device' in first and 'VTR 1 : Finding Device' in first, f'finding: {rows[:2]}')
    check(any('VTR 2 : New Device' in l for l in rows), f'the deck: {rows[-1:]}')
    check(any('VTR 1 : No Device' in l for l in rows), f'no deck: {rows[-1:]}')
    check(p.returncode == 0 and re.search(r'^slot 0 Sony 9-Pin Slave "New Device" port 3 plate CNinePinMachineDlg',
                                          text, re.M), f'the deck joins the rack: {text[-1200:]}')

    # --- Face plates under Xvfb: the armed lamps blink; recording keeps them lit. ---
    def plate_pictures(prefix, spec, name):
        a = os.path.join(pictures, f'{name}-250.png')
        b = os.path.join(pictures, f'{name}-750.png')
        code, out = run(['plate', 'NinePin', '--machine', spec, '--at', '250', '--shot', a, '--at', '750', '--shot', b],
                        prefix)
        return code, out, a, b

    def lamp_lit(picture, out, ident):
        from PIL import Image
        m = re.search(r'^  CCoolButton %d "" (\d+),(\d+) (\d+)x(\d+)' % ident, out, re.M)
        if not m:
            return None
        x, y, w, h = map(int, m.groups())
        img = Image.open(picture).convert('RGB')
        r, g, b = img.getpixel((x + w // 2, y + h // 2 + 2))
        return r > 180 and g < 90

    def red_text(picture, out, ident):
        from PIL import Image
        m = re.search(r'^  GuixTextControl %d "[^"]*" (\d+),(\d+) (\d+)x(\d+)' % ident, out, re.M)
        if not m:
            return False
        x, y, w, h = map(int, m.groups())
        img = Image.open(picture).convert('RGB')
        return any(img.getpixel((i, j))[0] > 200 and img.getpixel((i, j))[1] < 80
                   for i in range(x, x + w) for j in range(y, y + h))

    try:
        import PIL  # noqa: F401
        have_pil = True
    except ImportError:
        have_pil = False
    if shutil.which('xvfb-run') and have_pil:
        env_display = {k: v for k, v in os.environ.items() if k != 'QT_QPA_PLATFORM'}
        os.environ.clear()
        os.environ.update(env_display)
        xvfb = [XVFB_RUN, '-a', '-n', str(random.randint(100, 30000)), '-s', '-screen 0 1280x1024x24']
        code, out, a, b = plate_pictures(xvfb, 'vc:armed:dropin', 'plate-armed')
        if code != 0 and 'could not connect to display' in out:  # a fresh server refused its first client
            code, out, a, b = plate_pictures(xvfb, 'vc:armed:dropin', 'plate-armed')
        check(code == 0 and os.path.isfile(a) and os.path.isfile(b), f'armed plate: {out[-600:]}')
        if code == 0:
            check(lamp_lit(a, out, 1028) is True and lamp_lit(b, out, 1028) is False, 'the arm lamp blinks')
            check(lamp_lit(a, out, 9001) is True and lamp_lit(b, out, 9001) is False, 'the track lamps blink')
        code, out, a, b = plate_pictures(xvfb, 'vc:armed:recording', 'plate-recording')
        check(code == 0, f'recording plate: {out[-600:]}')
        if code == 0:
            check(lamp_lit(a, out, 9001) is True and lamp_lit(b, out, 9001) is True, 'recording: the lamps stay lit')
            check(red_text(a, out, 1008) and red_text(b, out, 1008), 'recording: the status text is red')
    else:
        print('xvfb-run or PIL is missing: the pictures of the face plates are not checked')
finally:
    shutil.rmtree(work, ignore_errors=True)

for f in failures:
    print('FAIL:', f)
print(f'machines: {len(failures)} failure(s)')
sys.exit(1 if failures else 0)
