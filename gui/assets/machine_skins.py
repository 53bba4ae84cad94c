"""The skins of the machine-control windows and the pictures they name.

make_assets.py calls outputs() and generate(); everything is written below
HalvanPics/pics/ (the machine pictures folder and its default sub-folder). Positions are
laid out in a design rectangle of pixels and written as percentages of the window, so
each skin scales with the place it is shown in. The control ids are the ones the
windows look for.
"""
import os

FOLDER = 'HalvanPics/pics'
KEY = (255, 0, 255)

PANEL = (46, 50, 58)
EDGE = (98, 104, 118)
TEXT = (235, 235, 235)
DIM = (150, 156, 168)
TIME = (120, 230, 140)
WELL = (16, 24, 32)

LAMPS = {'red': (235, 40, 40), 'green': (40, 220, 70), 'amber': (240, 170, 30), 'blue': (60, 150, 240)}


def lamp_name(colour, on):
    return f'lamp {colour} {"on" if on else "off"}.bmp'


PICTURES = (['dialog skin.bmp', 'dialog skin2.bmp', 'bottom panel.bmp', 'mini rack back.bmp', 'rack back.bmp',
             'faceplate back.bmp', 'button up.bmp', 'button down.bmp', 'key up.bmp', 'key down.bmp']
            + [lamp_name(c, on) for c in LAMPS for on in (True, False)])


# ---------------------------------------------------------------------------------------
# Skin text

class Skin:
    """A window of W x H design pixels and its controls."""

    def __init__(self, caption, width, height, window_pos, background=None, transparent=False, font_ref=1080):
        self.w, self.h = width, height
        self.font_ref = font_ref  # the height fonts are thousandths of: the desktop's, or the rack's
        self.window = [f'(CAPTION) "{caption}"', '(POS) [%s]' % ', '.join(f'{v:.3f}' for v in window_pos)]
        if background:
            self.window.append(f'(BACKGROUND IMG) "{background}"')
        if transparent:
            self.window.append('(TRANSPARENT COL) [255, 0, 255]')
        self.controls = []

    def pos(self, x, y, w, h):
        return '(POS) [%.3f, %.3f, %.3f, %.3f]' % (100.0 * x / self.w, 100.0 * y / self.h, 100.0 * w / self.w,
                                                   100.0 * h / self.h)

    def font(self, size):
        # `size` pixels as thousandths of the reference height; the stand-in keeps its
        # own widths
        return f'(FONT) "Tahoma" [6, {round(size * 1000 / self.font_ref)}, 700]'

    def add(self, tag, ident, rect, props=()):
        self.controls.append((tag, [f'(ID) [{ident}]', self.pos(*rect)] + list(props)))

    def text(self, ident, rect, caption='', colour=TEXT, align=0, size=12, back=None):
        props = [f'(CAPTION) "{caption}"', f'(TEXT COL) [{colour[0]}, {colour[1]}, {colour[2]}]',
                 f'(HORZ ALIGN) [{align}]', self.font(size)]
        if back is None:
            props.append('(TRANSPARENT COL) [255, 0, 255]')
        else:
            props.append(f'(BACK COL) [{back[0]}, {back[1]}, {back[2]}]')
        self.add('TEXT', ident, rect, props)

    def button(self, ident, rect, caption='', size=11, up='button up.bmp', down='button down.bmp'):
        props = [f'(CAPTION) "{caption}"', f'(ON UP IMG) "{up}"', f'(ON DOWN IMG) "{down}"',
                 f'(TEXT COL) [{TEXT[0]}, {TEXT[1]}, {TEXT[2]}]']
        if caption:
            props.append(self.font(size))
        self.add('BUTTON', ident, rect, props)

    def lamp(self, ident, rect, colour='green', caption=''):
        props = [f'(CAPTION) "{caption}"', f'(ON UP IMG) "{lamp_name(colour, True)}"',
                 f'(OFF UP IMG) "{lamp_name(colour, False)}"', '(TRANSPARENT COL) [255, 0, 255]']
        self.add('BUTTON', ident, rect, props)

    def edit(self, ident, rect, size=12):
        self.add('EDIT', ident, rect, ['(BORDER) [1]', self.font(size)])

    def combo(self, ident, rect, size=12):
        self.add('COMBO', ident, rect, [self.font(size)])

    def listbox(self, ident, rect, multiple=False, size=12):
        props = ['(BORDER) [1]', self.font(size)]
        if multiple:
            props.append('(SPECIAL STYLE) [1]')
        self.add('LIST', ident, rect, props)

    def check(self, ident, rect, caption, size=11):
        self.add('CHECKBOX', ident, rect, [f'(CAPTION) "{caption}"', self.font(size)])

    def radio(self, ident, rect, caption, first=False, size=11):
        props = [f'(CAPTION) "{caption}"', self.font(size)]
        if first:
            props.append('(SPECIAL STYLE) [1]')
        self.add('RADIO', ident, rect, props)

    def ok_cancel(self, y, ok='OK', cancel='Cancel', cancel_too=True):
        self.button(1, (self.w - 180, y, 80, 24), ok)
        if cancel_too:
            self.button(2, (self.w - 92, y, 80, 24), cancel)

    def source(self):
        lines = ['/* Orvix ZET machine-control skin */', '', '<PROJECT>', '{', '\t(VERSION)\t[1.1]', '}', '',
                 '<WINDOW>', '{']
        lines += ['\t' + p for p in self.window]
        for tag, props in self.controls:
            lines += ['', f'\t<{tag}>', '\t{'] + ['\t\t' + p for p in props] + ['\t}']
        lines.append('}')
        return ('\r\n'.join(lines) + '\r\n')


def desktop_pos(w, h, x=0.0, y=0.0):
    """A top-level window of w x h pixels on a 1920 x 1080 desktop."""
    return (x, y, 100.0 * w / 1920, 100.0 * h / 1080)


# The rack window's client area on that desktop: face plates take their proportions
# from it.
RACK_W, RACK_H = 600, 756


def plate_pos(h):
    return (0.0, 0.0, 100.0, 100.0 * h / RACK_H)


# ---------------------------------------------------------------------------------------
# The windows

def rack_skin():
    s = Skin('New Rack', RACK_W, RACK_H, desktop_pos(RACK_W, RACK_H, 30.0, 10.0), 'rack back.bmp', True)
    s.text(1020, (20, 12, 300, 22), 'No Master', size=18)
    s.text(1056, (330, 12, 250, 22), '', align=2, size=14)
    s.text(1194, (330, 36, 250, 20), '', align=2, size=12, colour=DIM)
    s.text(1000, (12, 64, 576, 600))
    y = 676
    for i, (ident, caption) in enumerate(((5059, 'Add'), (1058, 'Remove'), (1060, 'Setup'), (1120, 'Mini'),
                                          (1018, 'Master'), (1055, 'Vsync'), (1082, 'New Rack'))):
        s.button(ident, (12 + i * 82, y, 76, 26), caption)
    s.lamp(1061, (20, 716, 22, 22), 'red')
    s.text(1059, (48, 716, 120, 22), 'Drop in', colour=DIM)
    s.button(1304, (180, 714, 100, 26), 'EXECUTE')
    s.text(1305, (290, 716, 140, 22), 'Record armed', colour=LAMPS['red'])
    s.button(1, (504, 714, 84, 26), 'Close')
    return s


def ninepin_skin(tracks, caption='9-Pin machine'):
    rows = 0 if tracks <= 8 else (tracks + 23) // 24
    h = 132 + rows * 18
    s = Skin(caption, RACK_W, h, plate_pos(h), 'faceplate back.bmp', font_ref=RACK_H)
    s.text(1022, (10, 6, 220, 20), '', size=15)
    s.text(1024, (10, 28, 150, 16), '', colour=DIM, size=11)
    s.text(1007, (160, 28, 70, 16), '', colour=DIM, size=11)
    s.text(1063, (240, 6, 150, 22), '', colour=TIME, align=1, size=16, back=WELL)
    s.button(1062, (240, 30, 150, 18), '', size=12)
    s.text(1193, (240, 50, 150, 14), 'Corrected', colour=DIM, align=1, size=10)
    s.text(1008, (400, 6, 120, 18), '', align=1, size=12)
    s.text(1010, (526, 6, 64, 18), '', colour=DIM, align=1, size=11)
    s.text(1011, (400, 28, 120, 18), '', align=1, size=12)
    s.button(1012, (400, 48, 120, 16), '', size=10)
    s.button(1023, (526, 48, 30, 16), '-', size=10)
    s.button(1021, (560, 48, 30, 16), '+', size=10)
    s.button(1027, (526, 28, 64, 16), 'Align', size=10)
    lamps = ((1002, 'green'), (1003, 'blue'), (1028, 'red'), (1201, 'amber'), (1086, 'green'), (1087, 'green'),
             (1088, 'amber'), (1065, 'amber'), (1066, 'amber'), (1067, 'amber'), (1069, 'amber'), (1070, 'amber'),
             (1076, 'amber'), (1077, 'amber'), (1075, 'red'))
    for i, (ident, colour) in enumerate(lamps):
        s.lamp(ident, (10 + i * 22, 72, 16, 16), colour)
    for i in range(4):
        s.lamp(1071 + i, (350 + i * 22, 72, 16, 16), 'red')
    transport = ((1013, 'REW'), (1016, 'STOP'), (1014, 'PLAY'), (1015, 'FF'), (1017, 'CUE'), (1018, 'REC'),
                 (1306, 'REV'), (1020, 'EJ'), (1300, '<'), (1301, '>'), (1019, 'LOC'))
    for i, (ident, caption) in enumerate(transport):
        s.button(ident, (10 + i * 44, 96, 40, 26), caption, size=10)
    s.button(1009, (500, 96, 44, 26), 'Set', size=10)
    s.button(1054, (548, 96, 44, 26), 'Arm', size=10)
    s.button(1302, (446, 72, 44, 18), 'Mini', size=9)
    if tracks <= 8:
        for i in range(tracks):
            s.lamp(9001 + i, (446 + 56 + i * 12, 72, 10, 16), 'red')
    else:
        for i in range(tracks):
            row, col = divmod(i, 24)
            s.lamp(9001 + i, (10 + col * 24, 128 + row * 18, 16, 14), 'red')
    return s


def mini_plate_skin():
    h = 48
    s = Skin('9-Pin machine', RACK_W, h, plate_pos(h), 'faceplate back.bmp', font_ref=RACK_H)
    s.text(1022, (10, 4, 200, 18), '', size=14)
    s.text(1063, (220, 4, 140, 20), '', colour=TIME, align=1, size=15, back=WELL)
    s.text(1008, (370, 4, 120, 18), '', align=1, size=12)
    s.lamp(1003, (10, 26, 16, 16), 'blue')
    s.lamp(1002, (32, 26, 16, 16), 'green')
    for i, (ident, caption) in enumerate(((1016, 'STOP'), (1014, 'PLAY'), (1018, 'REC'))):
        s.button(ident, (220 + i * 48, 26, 44, 18), caption, size=9)
    s.button(1302, (540, 26, 50, 18), 'Full', size=9)
    return s


def patch_skin():
    h = 64
    s = Skin('Patch', RACK_W, h, plate_pos(h), 'bottom panel.bmp', font_ref=RACK_H)
    s.text(1022, (10, 6, 220, 20), '', size=15)
    s.text(1024, (10, 30, 150, 16), '', colour=DIM, size=11)
    s.text(1007, (250, 8, 120, 18), '', align=1, size=12, back=WELL)
    s.text(9001, (400, 8, 120, 18), '', align=1, size=12, back=WELL)
    s.button(1090, (250, 32, 120, 22), 'First port', size=10)
    s.button(1091, (400, 32, 120, 22), 'Second port', size=10)
    return s


def ltc_in_skin():
    h = 64
    s = Skin('LTC In', RACK_W, h, plate_pos(h), 'bottom panel.bmp', font_ref=RACK_H)
    s.text(1022, (10, 6, 200, 20), '', size=15)
    s.text(1024, (10, 30, 150, 16), '', colour=DIM, size=11)
    s.text(1063, (220, 6, 150, 22), '', colour=TIME, align=1, size=16, back=WELL)
    s.text(1062, (220, 32, 150, 18), '', align=1, size=12)
    s.text(1008, (380, 6, 120, 18), '', align=1, size=12)
    s.text(1203, (510, 6, 80, 18), '', align=1, size=12, back=WELL)
    s.lamp(1003, (380, 34, 16, 16), 'blue')
    s.lamp(1014, (402, 34, 16, 16), 'green')
    s.lamp(1016, (424, 34, 16, 16), 'red')
    return s


def ltc_out_skin():
    h = 64
    s = Skin('LTC Out', RACK_W, h, plate_pos(h), 'bottom panel.bmp', font_ref=RACK_H)
    s.text(1022, (10, 6, 200, 20), '', size=15)
    s.text(1024, (10, 30, 150, 16), '', colour=DIM, size=11)
    s.text(1063, (220, 6, 150, 22), '', colour=TIME, align=1, size=16, back=WELL)
    s.text(1008, (380, 6, 120, 18), '', align=1, size=12)
    s.lamp(1003, (380, 34, 16, 16), 'blue')
    s.lamp(1002, (402, 34, 16, 16), 'green')
    s.lamp(1205, (520, 8, 20, 20), 'amber')
    s.text(1206, (546, 8, 50, 20), 'Pause', colour=DIM, size=10)
    return s


def midi_skin():
    h = 120
    s = Skin('MIDI machine', RACK_W, h, plate_pos(h), 'faceplate back.bmp', font_ref=RACK_H)
    s.text(1022, (10, 6, 220, 20), '', size=15)
    s.text(1024, (10, 28, 150, 16), '', colour=DIM, size=11)
    s.text(1007, (160, 28, 70, 16), '', colour=DIM, size=11)
    s.text(1063, (240, 6, 150, 22), '', colour=TIME, align=1, size=16, back=WELL)
    s.text(1062, (240, 30, 150, 18), '', align=1, size=12)
    s.text(1008, (400, 6, 120, 18), '', align=1, size=12)
    s.text(1011, (400, 28, 120, 18), '', align=1, size=12)
    s.text(1203, (526, 6, 64, 18), '', align=1, size=11, back=WELL)
    s.button(1012, (400, 48, 120, 16), '', size=10)
    s.button(1023, (526, 48, 30, 16), '-', size=10)
    s.button(1021, (560, 48, 30, 16), '+', size=10)
    for i, (ident, colour) in enumerate(((1002, 'green'), (1003, 'blue'), (1028, 'red'), (1105, 'green'))):
        s.lamp(ident, (10 + i * 22, 52, 16, 16), colour)
    for i in range(24):
        s.lamp(9001 + i, (110 + i * 11, 54, 9, 12), 'red')
    transport = ((1013, 'REW'), (1016, 'STOP'), (1014, 'PLAY'), (1015, 'FF'), (1018, 'REC'), (1019, 'LOC'))
    for i, (ident, caption) in enumerate(transport):
        s.button(ident, (10 + i * 48, 84, 44, 26), caption, size=10)
    s.button(1009, (500, 84, 44, 26), 'Set', size=10)
    s.button(1054, (548, 84, 44, 26), 'Arm', size=10)
    return s


def locate_skin():
    w, h = 340, 300
    s = Skin('Locate', w, h, desktop_pos(w, h, 40.0, 30.0), 'dialog skin.bmp')
    s.text(1078, (12, 12, 24, 34), '', align=1, size=26)
    s.text(1014, (40, 12, 200, 34), '00:00:00:00', colour=TIME, align=1, size=26, back=(16, 24, 32))
    keys = [(1054, '7'), (1055, '8'), (1056, '9'), (1053, '4'), (1008, '5'), (1005, '6'), (1006, '1'), (1004, '2'),
            (1007, '3'), (1009, '0'), (1010, '00'), (1011, '<')]
    for i, (ident, caption) in enumerate(keys):
        row, col = divmod(i, 3)
        s.button(ident, (40 + col * 68, 56 + row * 44, 64, 40), caption, size=20, up='key up.bmp',
                 down='key down.bmp')
    s.button(1076, (246, 56, 40, 40), '+', size=20, up='key up.bmp', down='key down.bmp')
    s.button(1077, (246, 100, 40, 40), '-', size=20, up='key up.bmp', down='key down.bmp')
    for n in range(20):
        row, col = divmod(n, 2)
        # the history buttons stand in a column beside the keypad, two across
        s.button(2000 + n, (292 + col * 24, 12 + row * 28, 22, 26), '', size=9)
    s.button(1, (40, 236, 96, 30), 'OK', size=14)
    s.button(2, (144, 236, 96, 30), 'Cancel', size=14)
    return s


def add_machine_skin():
    w, h = 300, 330
    s = Skin('Add Machine', w, h, desktop_pos(w, h, 40.0, 30.0), 'dialog skin2.bmp')
    rows = ((5021, '9-Pin machine (VTR)'), (5022, '9-Pin slave (controller)'), (5016, 'Virtual controller'),
            (5037, 'LTC generator'), (5036, 'LTC reader'), (5038, 'MIDI master (MMC in)'),
            (5039, 'MIDI slave (MMC out)'), (1057, 'Direct patch'))
    for i, (ident, caption) in enumerate(rows):
        s.button(ident, (20, 14 + i * 34, 260, 30), caption, size=14)
    s.button(2, (200, 292, 80, 26), 'Cancel')
    return s


def configure_rack_skin():
    w, h = 420, 400
    s = Skin('Configure Rack', w, h, desktop_pos(w, h, 35.0, 25.0), 'dialog skin.bmp')
    s.text(999, (14, 14, 120, 20), 'Rack name')
    s.edit(1166, (140, 14, 260, 22))
    s.text(999, (14, 44, 120, 20), 'Master switching')
    s.combo(1155, (140, 44, 160, 22))
    s.check(1156, (14, 74, 380, 20), 'Allow video recording')
    rates = ('23.976', '24', '25', '29.97', '29.97 drop', '30', '30 drop')
    for i, caption in enumerate(rates):
        row, col = divmod(i, 4)
        s.radio(1157 + i, (14 + col * 98, 102 + row * 24, 96, 20), caption, first=i == 0)
    s.text(999, (14, 156, 120, 20), 'Field')
    s.combo(1195, (140, 156, 120, 22))
    s.check(1192, (14, 186, 200, 20), 'Corrected display')
    s.combo(1196, (220, 186, 120, 22))
    for i, (ident, caption) in enumerate(((1184, 'Record in'), (1185, 'Record out'), (1183, 'Preroll'))):
        s.text(999, (14, 220 + i * 34, 120, 24), caption)
        s.button(ident, (140, 220 + i * 34, 160, 28), '', size=14)
    s.ok_cancel(360)
    return s


def mini_rack_skin():
    w, h = 300, 70
    s = Skin('Mini Rack', w, h, desktop_pos(w, h, 1.0, 1.0), 'mini rack back.bmp')
    s.text(1022, (10, 6, 180, 18), '', size=14)
    s.text(1063, (10, 28, 170, 30), '', colour=TIME, align=1, size=22, back=WELL)
    s.text(1008, (190, 6, 100, 18), '', align=1, size=11)
    s.lamp(1014, (196, 34, 18, 18), 'green')
    s.lamp(1016, (220, 34, 18, 18), 'red')
    s.button(1, (246, 32, 44, 24), 'Rack', size=11)
    return s


def list_skin(caption, list_id, multiple=False):
    w, h = 360, 300
    s = Skin(caption, w, h, desktop_pos(w, h, 38.0, 30.0), 'dialog skin.bmp')
    s.text(999, (14, 10, 330, 20), caption)
    s.listbox(list_id, (14, 34, 332, 220), multiple)
    s.ok_cancel(264)
    return s


def rack_name_skin():
    w, h = 360, 110
    s = Skin('Rack name', w, h, desktop_pos(w, h, 38.0, 40.0), 'dialog skin.bmp')
    s.text(999, (14, 10, 330, 20), 'Rack name')
    s.edit(1037, (14, 36, 332, 24))
    s.ok_cancel(74)
    return s


def about_skin():
    w, h = 320, 180
    s = Skin('About Halvan', w, h, desktop_pos(w, h, 40.0, 35.0), 'dialog skin2.bmp')
    s.text(999, (14, 14, 200, 20), 'Machine control', size=16)
    s.text(1074, (220, 14, 80, 20), '', align=2, size=16)
    s.text(999, (14, 44, 200, 18), 'Card driver')
    s.text(1075, (220, 44, 80, 18), '', align=2)
    s.text(999, (14, 66, 200, 18), 'Card revision')
    s.text(1076, (220, 66, 80, 18), '', align=2)
    s.text(999, (14, 88, 200, 18), 'Build')
    s.text(1073, (220, 88, 80, 18), '', align=2)
    s.ok_cancel(140, cancel_too=False)
    return s


CONFIG_ROWS = (  # id, kind, label
    (1022, 'edit', 'Name'), (1023, 'edit', 'Device type'), (1031, 'edit', 'Setting A'),
    (1032, 'combo', 'Chase mode'), (1033, 'edit', 'Chase gain'), (1034, 'edit', 'Lock tolerance'),
    (1200, 'edit', 'Tolerance after 15 s'), (1035, 'combo', 'Stop mode'), (1036, 'edit', 'Locate window'),
    (1038, 'combo', 'Locate mode'), (1039, 'edit', 'Preroll speed'), (1040, 'edit', 'Delay frames'),
    (1042, 'combo', 'Record mode'), (1043, 'combo', 'Edit off'), (1044, 'edit', 'Record delay'),
    (1037, 'edit', 'Pictures folder'), (1045, 'combo', 'Kernel mode'), (1204, 'combo', 'MIDI device'),
    (1046, 'combo', 'Reference'), (1303, 'edit', 'Max varispeed'), (1307, 'combo', 'Track layout'),
    (1308, 'edit', 'Kick count'), (1198, 'combo', 'Auto master'), (1199, 'combo', 'Play mode'),
)


def machine_config_skin():
    w, h = 560, 440
    s = Skin('Machine settings', w, h, desktop_pos(w, h, 30.0, 20.0), 'dialog skin.bmp')
    half = (len(CONFIG_ROWS) + 1) // 2
    for i, (ident, kind, label) in enumerate(CONFIG_ROWS):
        col, row = divmod(i, half)
        x, y = 14 + col * 272, 14 + row * 28
        s.text(999, (x, y, 120, 22), label, size=11)
        if kind == 'edit':
            s.edit(ident, (x + 124, y, 136, 22), size=11)
        else:
            s.combo(ident, (x + 124, y, 136, 22), size=11)
    s.button(1067, (14 + 272 + 124 + 138, 14 + (15 - half) * 28, 24, 22), '...', size=10)
    y = 14 + half * 28 + 12
    s.button(1121, (14, y, 130, 26), 'From database')
    s.button(1197, (150, y, 100, 26), 'Defaults')
    s.button(1025, (256, y, 90, 26), 'Apply')
    s.ok_cancel(h - 40)
    return s


def arming_skin(tracks48):
    w, h = 560, 300 if tracks48 else 220
    s = Skin('Arming presets', w, h, desktop_pos(w, h, 30.0, 30.0), 'dialog skin.bmp')
    s.text(999, (14, 12, 120, 18), 'Edit preset')
    for i in range(3):
        s.button(1038 + i, (140 + i * 44, 10, 40, 22), 'ACV'[i], size=10)
    if tracks48:
        s.text(999, (14, 42, 120, 18), 'Record tracks')
        for i in range(48):
            row, col = divmod(i, 16)
            s.button(9001 + i, (14 + col * 33, 64 + row * 28, 31, 24), str(i + 1), size=9)
        for b in range(6):
            s.button(1311 + b, (14 + b * 66, 152, 62, 22), f'{b * 8 + 1}-{b * 8 + 8}', size=9)
        y = 186
    else:
        s.text(999, (14, 42, 120, 18), 'Record tracks')
        for i in range(9):
            s.button(1041 + i, (14 + i * 44, 64, 40, 24), str(i + 1) if i < 8 else 'TC', size=10)
        s.button(1311, (420, 64, 60, 24), 'Bank', size=10)
        y = 100
    s.button(1053, (14, y, 90, 24), 'Video', size=10)
    s.lamp(1051, (110, y + 2, 20, 20), 'red')
    s.text(999, (136, y, 60, 24), 'Armed')
    s.combo(1052, (200, y, 120, 22))
    s.text(1059, (330, y, 100, 22), '', back=WELL, colour=TIME)
    s.text(1060, (436, y, 100, 22), '', back=WELL, colour=LAMPS['red'])
    s.ok_cancel(h - 40, cancel_too=False)
    return s


def midi_arming_skin():
    w, h = 420, 240
    s = Skin('MIDI arming', w, h, desktop_pos(w, h, 38.0, 30.0), 'dialog skin.bmp')
    for i in range(24):
        row, col = divmod(i, 6)
        s.check(1123 + i, (14 + col * 66, 14 + row * 34, 62, 26), f'Trk {i + 1}', size=10)
    s.ok_cancel(h - 40, cancel_too=False)
    return s


def skins():
    return {
        'rack.gix': rack_skin(),
        'NinePinMachine.gix': ninepin_skin(8),
        'NinePinMiniMachine.gix': mini_plate_skin(),
        'NinePinMachine24tracks.gix': ninepin_skin(24, '9-Pin 24 tracks'),
        'NinePinMachine48tracks.gix': ninepin_skin(48, '9-Pin 48 tracks'),
        'PatchMachine.gix': patch_skin(),
        'LTCIn.gix': ltc_in_skin(),
        'LTCOut.gix': ltc_out_skin(),
        'MIDIMachine.gix': midi_skin(),
        'Locate.gix': locate_skin(),
        'AddMachine.gix': add_machine_skin(),
        'ConfigureRack.gix': configure_rack_skin(),
        'MiniRack.gix': mini_rack_skin(),
        'portselect.gix': list_skin('Select a port', 1070),
        'DeleteMachine.gix': list_skin('Remove machines', 1072, multiple=True),
        'rackName.gix': rack_name_skin(),
        'SelectSlaveMachine.gix': list_skin('Emulated device', 1071),
        'SelectDBMachine.gix': list_skin('Machine profiles', 1167),
        'AboutBox.gix': about_skin(),
        'MachineConfig.gix': machine_config_skin(),
        'ArmingPresets.gix': arming_skin(False),
        'ArmingPresets48track.gix': arming_skin(True),
        'MidiArming.gix': midi_arming_skin(),
    }


def outputs():
    return [f'{FOLDER}/{name}' for name in sorted(skins())] + [f'{FOLDER}/{name}' for name in PICTURES]


# ---------------------------------------------------------------------------------------
# Pictures

def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def panel(Image, ImageDraw, size, top, bottom, shaped=False):
    w, h = size
    img = Image.new('RGB', size)
    px = img.load()
    for y in range(h):
        c = mix(top, bottom, y / max(1, h - 1))
        for x in range(w):
            px[x, y] = c
    draw = ImageDraw.Draw(img)
    draw.line([(0, h - 1), (0, 0), (w - 1, 0)], fill=mix(top, (255, 255, 255), 0.35))
    draw.line([(w - 1, 1), (w - 1, h - 1), (1, h - 1)], fill=mix(bottom, (0, 0, 0), 0.45))
    if shaped:
        # rounded corners in the key colour: the window's shape cuts them off
        r = 10
        for cx, cy in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
            for y in range(r):
                for x in range(r):
                    dx, dy = r - x - 0.5, r - y - 0.5
                    if dx * dx + dy * dy > r * r:
                        px[abs(cx - x), abs(cy - y)] = KEY
    return img


def button_picture(Image, ImageDraw, size, down):
    top, bottom = mix(EDGE, (255, 255, 255), 0.15), mix(PANEL, (0, 0, 0), 0.15)
    if down:
        top, bottom = bottom, top
    return panel(Image, ImageDraw, size, top, bottom)


def lamp_picture(Image, ImageDraw, colour, on):
    img = Image.new('RGB', (16, 16), KEY)
    draw = ImageDraw.Draw(img)
    fill = colour if on else mix(colour, PANEL, 0.78)
    draw.ellipse([1, 1, 14, 14], fill=fill, outline=mix(PANEL, (0, 0, 0), 0.4))
    if on:
        draw.ellipse([4, 4, 7, 7], fill=mix(colour, (255, 255, 255), 0.6))
    return img


def write(out, name, data):
    path = os.path.join(out, FOLDER, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + '.tmp'
    with open(tmp, 'wb') as f:
        f.write(data)
    os.replace(tmp, path)


def bmp(img):
    import io
    buf = io.BytesIO()
    img.save(buf, 'BMP')
    return buf.getvalue()


def generate(out, Image, ImageDraw):
    for name, skin in sorted(skins().items()):
        write(out, name, b'\xff\xfe' + skin.source().encode('utf-16-le'))
    light, dark = mix(PANEL, (255, 255, 255), 0.12), mix(PANEL, (0, 0, 0), 0.25)
    write(out, 'dialog skin.bmp', bmp(panel(Image, ImageDraw, (340, 300), light, dark)))
    write(out, 'dialog skin2.bmp', bmp(panel(Image, ImageDraw, (300, 330), mix(light, (20, 60, 110), 0.25), dark)))
    write(out, 'bottom panel.bmp', bmp(panel(Image, ImageDraw, (300, 32), light, dark)))
    write(out, 'faceplate back.bmp', bmp(panel(Image, ImageDraw, (300, 66), mix(light, (30, 30, 30), 0.1), dark)))
    write(out, 'mini rack back.bmp', bmp(panel(Image, ImageDraw, (300, 70), light, dark, shaped=True)))
    write(out, 'rack back.bmp', bmp(panel(Image, ImageDraw, (RACK_W, RACK_H), light, dark, shaped=True)))
    write(out, 'button up.bmp', bmp(button_picture(Image, ImageDraw, (40, 20), False)))
    write(out, 'button down.bmp', bmp(button_picture(Image, ImageDraw, (40, 20), True)))
    write(out, 'key up.bmp', bmp(button_picture(Image, ImageDraw, (32, 32), False)))
    write(out, 'key down.bmp', bmp(button_picture(Image, ImageDraw, (32, 32), True)))
    for colour, rgb in LAMPS.items():
        for on in (True, False):
            write(out, lamp_name(colour, on), bmp(lamp_picture(Image, ImageDraw, rgb, on)))
