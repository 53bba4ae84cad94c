#!/usr/bin/env python3
"""Draws the program's pictures and writes its skin files.

Every picture is drawn here from plain shapes, so the same script gives the same bytes
on every run and every machine (no text is rendered, no time stamp is stored).

    make_assets.py OUT_DIR      writes the assets below OUT_DIR
    make_assets.py --list       prints the paths it writes, one a line (for the build)

OUT_DIR receives:
  Guix/          the skin folder: the skin files of the panels, for each display skin
                 (skin 1 under the plain name, skin N with N before the extension), and
                 the pictures they and the track information panel name;
  Pictures/      the placeholder pictures shown for missing and offline video, as
                 720 x 576 bitmaps, which the build turns into the native video files
                 "NoMedia.vmu" and "MediaOffline.vmu" through orvix-tool video;
  HalvanPics/pics/  the skins of the machine-control windows and their pictures
                 (machine_skins.py);
  resources/     the pictures the program loads by number (bitmaps/ID.bmp,
                 icons/ID.png), and assets.qrc, which packs them for rcc;
  Dissolves/     the curves of the four standard dissolve presets as point lists
                 ("x y" lines, y downwards as the dissolve editor draws them), which the
                 build turns into the ".dsv" presets through orvix-tool dissolve.
"""
import math
import os
import sys

sys.dont_write_bytecode = True  # nothing is left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import machine_skins  # noqa: E402  the machine-control windows (HalvanPics/pics/)

# The display skins that have files of their own (the setting "displaySkin" picks one).
SKINS = (1, 2, 3)

# Skin 1 is the dark skin; 2 (the default) and 3 are lighter.
PALETTES = {
    1: {'panel': (38, 40, 46), 'edge': (70, 74, 84), 'text': (225, 244, 244), 'accent': (11, 119, 175)},
    2: {'panel': (58, 62, 70), 'edge': (96, 102, 114), 'text': (235, 235, 235), 'accent': (11, 119, 175)},
    3: {'panel': (200, 202, 206), 'edge': (150, 152, 158), 'text': (16, 16, 16), 'accent': (30, 90, 160)},
}
# The colour that skin pictures mark as transparent.
KEY = (255, 0, 255)

# Numbered pictures: id -> (kind, width, height).
BITMAPS = {
    214: ('skin', 256, 256),           # dialog skin background
    247: ('button', 75, 23),           # skinned push button
    321: ('button-down', 75, 23),      # the same, pressed
    288: ('about', 240, 120),          # picture of the about box
    233: ('frame-wait', 100, 75),      # a video frame not ready yet (the thumbnail strip)
}
ICONS = {
    128: 32,                           # the main window's icon
}

TRACK_BUTTONS = ('Arm', 'Solo', 'Mute', 'Selected')
TRACK_BUTTON_COLOURS = {'Arm': (220, 40, 40), 'Safe': (230, 160, 20), 'Solo': (240, 210, 30),
                        'Mute': (40, 150, 230), 'Selected': (60, 200, 90)}
TRACK_BUTTON_SIZE = 20

# The menu bar's background and its caption buttons (minimise, end the program).
MENU_PICTURES = ('menuBackground.bmp', 'captionMinimise.bmp', 'captionMinimiseDn.bmp', 'captionExit.bmp',
                 'captionExitDn.bmp')
MENU_BAR_SIZE = (1920, 30)
CAPTION_BUTTON_SIZE = 24

# The timeline's clip icons (state letters on a plate) and the link-group pictures.
CLIP_ICONS = {
    'TapeModeIcon.bmp': ('T', (200, 200, 200)),
    'TapeModeIconRed.bmp': ('T', (230, 40, 40)),
    'EQIcon.bmp': ('E', (60, 170, 230)),
    'SRCIcon.bmp': ('S', (240, 180, 40)),
    'FRCIcon.bmp': ('F', (150, 110, 230)),
    'PhaseIcon.bmp': ('P', (60, 200, 120)),
}
CHAIN_COLOURS = {'b': (40, 90, 230), 'g': (40, 190, 70), 'o': (245, 140, 20), 'pi': (245, 120, 190),
                 'pu': (140, 60, 200), 'r': (220, 30, 30), 'y': (240, 220, 30)}
LINK_GROUP_PICTURES = ('link group top.bmp', 'link group middle.bmp', 'link group bottom.bmp')
ICON_SIZE = 10


# The video panels: their skin files (one a display skin), the pictures of their buttons,
# the picture of an empty locator slot and the mark shown over the delete area.
VIDEO_SKINS = ('locatorDialog.gix', 'timeCodeDialog.gix', 'RavelTimeCodeDialog.gix', 'controlsDialog.gix',
               'editMenu.gix', 'RavelEditMenu.gix')
VIDEO_BUTTONS = ('Up', 'Down', 'Home', 'End', 'Left', 'Right', 'Zoom', 'Head', 'Layers', 'EditClips', 'EditSync')
VIDEO_BUTTON_SIZE = (32, 24)
LOCATOR_NOT_USED = (('locatorNotUsed.bmp', (160, 120)), ('locatorNotUsed HD.bmp', (192, 108)))


def video_button_names():
    names = []
    for button in VIDEO_BUTTONS:
        names += [f'video{button}.bmp', f'video{button}Dn.bmp']
    return names


def timeline_picture_names():
    return list(CLIP_ICONS) + [f'chain_{k}.bmp' for k in CHAIN_COLOURS] + list(LINK_GROUP_PICTURES)


def skin_name(name, skin):
    """The file name of `name` for a display skin: the number before the extension."""
    if skin == 1:
        return name
    stem, ext = os.path.splitext(name)
    return f'{stem}{skin}{ext}'


def track_info_names():
    names = []
    for button in TRACK_BUTTONS:
        for state in ('On', 'OnDn', 'Off', 'OffDn'):
            names.append(f'trackInfo{button}{state}.bmp')
    names.append('trackInfoSafeOn.bmp')
    return names


# The standard dissolve presets: the incoming clip's level at positions 0..1.
DISSOLVE_STEPS = 16
DISSOLVE_PRESETS = {
    'StandardLinear': lambda x: x,
    'StandardSlow': lambda x: x * x * (3 - 2 * x),   # slow at both ends
    'StandardPower': lambda x: math.sin(math.pi * x / 2),  # the incoming clip rises fast
}
DISSOLVE_ZIGZAG = ((0.0, 0.0), (0.25, 0.6), (0.5, 0.3), (0.75, 0.9), (1.0, 1.0))


def dissolve_points(name):
    """The preset's points as "x y" lines, y = 1 - level."""
    if name == 'StandardZigZag':
        points = DISSOLVE_ZIGZAG
    else:
        f = DISSOLVE_PRESETS[name]
        steps = 1 if name == 'StandardLinear' else DISSOLVE_STEPS
        points = [(i / steps, f(i / steps)) for i in range(steps + 1)]
    return ''.join('%.6f %.6f\n' % (x, 1.0 - level) for x, level in points).encode('ascii')


def dissolve_names():
    return sorted(list(DISSOLVE_PRESETS) + ['StandardZigZag'])


def outputs():
    """Every path written, relative to the output folder."""
    paths = []
    for skin in SKINS:
        for name in ['statusBar.gix', 'fillerDialog.gix', 'track info Bg.tga', 'fillerRackOn.bmp',
                     'fillerRackOff.bmp'] + track_info_names() + list(MENU_PICTURES) + list(VIDEO_SKINS) + \
                    video_button_names() + [name for name, _ in LOCATOR_NOT_USED]:
            paths.append('Guix/' + skin_name(name, skin))
    paths += ['Guix/Splash screen.bmp', 'Guix/locatorUsed.bmp', 'Guix/Lose Locator.tga', 'Guix/RavelLogoDialog.gix']
    paths += ['Guix/' + name for name in timeline_picture_names()]
    paths += ['Pictures/NoMedia.bmp', 'Pictures/MediaOffline.bmp']
    paths += [f'resources/bitmaps/{i}.bmp' for i in sorted(BITMAPS)]
    paths += [f'resources/icons/{i}.png' for i in sorted(ICONS)]
    paths.append('resources/assets.qrc')
    paths += [f'Dissolves/{name}.points' for name in dissolve_names()]
    paths += machine_skins.outputs()
    return paths


# ---------------------------------------------------------------------------------------
# Pictures

def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def gradient(Image, size, top, bottom):
    w, h = size
    img = Image.new('RGB', size)
    px = img.load()
    for y in range(h):
        c = mix(top, bottom, y / max(1, h - 1))
        for x in range(w):
            px[x, y] = c
    return img


def bevel(draw, box, light, dark):
    x0, y0, x1, y1 = box
    draw.line([(x0, y1), (x0, y0), (x1, y0)], fill=light)
    draw.line([(x1, y0 + 1), (x1, y1), (x0 + 1, y1)], fill=dark)


def symbol(draw, kind, box, colour):
    """The sign of a track button, drawn from shapes only."""
    x0, y0, x1, y1 = box
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    r = (x1 - x0) / 2
    if kind in ('Arm', 'Safe'):
        draw.ellipse([cx - r, cy - r, cx + r, cy + r], fill=colour)
        if kind == 'Safe':
            draw.rectangle([cx - r / 2, cy - 1, cx + r / 2, cy + 1], fill=(0, 0, 0))
    elif kind == 'Solo':
        draw.polygon([(x0, y0), (x1, cy), (x0, y1)], fill=colour)
    elif kind == 'Mute':
        draw.rectangle([x0, cy - r / 2, cx, cy + r / 2], fill=colour)
        draw.polygon([(cx - 1, cy - r / 2), (x1, y0), (x1, y1), (cx - 1, cy + r / 2)], fill=colour)
    else:
        draw.polygon([(x0, cy), (x0 + r * 0.7, y1), (x1, y0), (x0 + r * 0.7, cy + r * 0.3)], fill=colour)


def track_button(Image, ImageDraw, kind, on, down, palette):
    s = TRACK_BUTTON_SIZE
    base = palette['panel']
    top, bottom = (mix(base, (255, 255, 255), 0.25), mix(base, (0, 0, 0), 0.2))
    if down:
        top, bottom = bottom, top
    img = gradient(Image, (s, s), top, bottom)
    draw = ImageDraw.Draw(img)
    colour = TRACK_BUTTON_COLOURS[kind] if on else mix(TRACK_BUTTON_COLOURS[kind], base, 0.7)
    inset = 5 + (1 if down else 0)
    symbol(draw, kind, (inset, inset, s - 1 - 6 + (1 if down else 0), s - 1 - 6 + (1 if down else 0)), colour)
    if down:
        bevel(draw, (0, 0, s - 1, s - 1), mix(base, (0, 0, 0), 0.5), mix(base, (255, 255, 255), 0.5))
    else:
        bevel(draw, (0, 0, s - 1, s - 1), mix(base, (255, 255, 255), 0.5), mix(base, (0, 0, 0), 0.5))
    return img


def rack_indicator(Image, ImageDraw, on, palette):
    img = Image.new('RGB', (16, 16), KEY)
    draw = ImageDraw.Draw(img)
    colour = (40, 220, 60) if on else mix((40, 220, 60), palette['panel'], 0.75)
    draw.ellipse([1, 1, 14, 14], fill=colour, outline=palette['edge'])
    return img


def menu_background(Image, ImageDraw, palette):
    """The bar's background: a light band over the panel colour with a rule at its foot."""
    w, h = MENU_BAR_SIZE
    light = mix((214, 211, 206), palette['panel'], 0.15 if palette['panel'][0] < 100 else 0.0)
    img = gradient(Image, (w, h), mix(light, (255, 255, 255), 0.35), light)
    draw = ImageDraw.Draw(img)
    draw.line([(0, h - 1), (w - 1, h - 1)], fill=palette['edge'])
    return img


def caption_button(Image, ImageDraw, kind, down, palette):
    """A caption button on the colour key: a bar (minimise) or a cross (end)."""
    s = CAPTION_BUTTON_SIZE
    img = Image.new('RGB', (s, s), KEY)
    draw = ImageDraw.Draw(img)
    face = mix(palette['edge'], (255, 255, 255), 0.2) if not down else mix(palette['panel'], (0, 0, 0), 0.1)
    draw.rounded_rectangle([1, 1, s - 2, s - 2], radius=4, fill=face, outline=palette['accent'])
    o = 1 if down else 0
    ink = (250, 250, 250) if kind == 'exit' else palette['text']
    if kind == 'exit':
        draw.rounded_rectangle([2, 2, s - 3, s - 3], radius=3, fill=(190, 40, 40) if not down else (150, 30, 30))
        draw.line([(7 + o, 7 + o), (s - 8 + o, s - 8 + o)], fill=ink, width=2)
        draw.line([(7 + o, s - 8 + o), (s - 8 + o, 7 + o)], fill=ink, width=2)
    else:
        draw.rectangle([7 + o, s - 9 + o, s - 8 + o, s - 7 + o], fill=ink)
    return img


def track_info_background(Image, ImageDraw, palette):
    w, h = 128, 32
    top = mix(palette['panel'], (255, 255, 255), 0.12)
    img = gradient(Image, (w, h), top, palette['panel']).convert('RGBA')
    draw = ImageDraw.Draw(img)
    draw.line([(0, h - 1), (w - 1, h - 1)], fill=palette['edge'] + (255,))
    # the right end fades out, so rows blend into the track view
    px = img.load()
    for x in range(w - 16, w):
        a = int(255 * (w - x) / 16)
        for y in range(h):
            r, g, b, _ = px[x, y]
            px[x, y] = (r, g, b, a)
    return img


def numbered_bitmap(Image, ImageDraw, kind, size):
    w, h = size
    p = PALETTES[2]
    if kind == 'skin':
        img = gradient(Image, size, mix(p['panel'], (255, 255, 255), 0.1), p['panel'])
        draw = ImageDraw.Draw(img)
        for x in range(-h, w, 16):  # a fine diagonal weave
            draw.line([(x, h - 1), (x + h, 0)], fill=mix(p['panel'], (0, 0, 0), 0.08))
        return img
    if kind in ('button', 'button-down'):
        down = kind == 'button-down'
        top, bottom = mix(p['edge'], (255, 255, 255), 0.2), mix(p['panel'], (0, 0, 0), 0.1)
        img = gradient(Image, size, bottom if down else top, top if down else bottom)
        draw = ImageDraw.Draw(img)
        light, dark = mix(p['edge'], (255, 255, 255), 0.5), mix(p['panel'], (0, 0, 0), 0.5)
        bevel(draw, (0, 0, w - 1, h - 1), dark if down else light, light if down else dark)
        return img
    if kind == 'frame-wait':
        # a dark frame with a film-strip border and an hourglass: the picture is on its way
        img = Image.new('RGB', size, (24, 26, 30))
        draw = ImageDraw.Draw(img)
        draw.rectangle([0, 0, w - 1, h - 1], outline=(90, 94, 104))
        for x in range(4, w - 4, 12):
            draw.rectangle([x, 3, x + 5, 7], fill=(60, 64, 72))
            draw.rectangle([x, h - 8, x + 5, h - 4], fill=(60, 64, 72))
        cx, cy = w // 2, h // 2
        draw.polygon([(cx - 12, cy - 16), (cx + 12, cy - 16), (cx, cy)], outline=(150, 154, 164))
        draw.polygon([(cx - 12, cy + 16), (cx + 12, cy + 16), (cx, cy)], fill=(150, 154, 164))
        return img
    # the about box: a wave over a dark field
    img = gradient(Image, size, (10, 24, 40), (2, 6, 12))
    draw = ImageDraw.Draw(img)
    points = []
    for x in range(w):
        t = x / (w - 1)
        env = 4 * t * (1 - t)
        # a fixed, integer-only wave: the same on every machine
        y = h // 2 + int(env * (h // 3) * (((x * 7) % 40) - 20) / 20)
        points.append((x, y))
    draw.line(points, fill=p['accent'], width=1)
    draw.rectangle([0, 0, w - 1, h - 1], outline=p['accent'])
    return img


def icon(Image, ImageDraw, size):
    img = Image.new('RGBA', (size, size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(img)
    p = PALETTES[2]
    draw.rounded_rectangle([1, 1, size - 2, size - 2], radius=size // 6, fill=p['accent'] + (255,),
                           outline=(255, 255, 255, 255))
    bars = (10, 18, 26, 14, 22, 8)
    bw = (size - 8) // len(bars)
    for i, bh in enumerate(bars):
        bh = bh * (size - 8) // 32
        x = 4 + i * bw
        draw.rectangle([x + 1, size - 4 - bh, x + bw - 1, size - 5], fill=(255, 255, 255, 255))
    return img


def placeholder(Image, ImageDraw, offline):
    """A 720 x 576 picture for video that is missing (bars) or offline (a crossed frame)."""
    w, h = 720, 576
    img = Image.new('RGB', (w, h), (16, 16, 16))
    draw = ImageDraw.Draw(img)
    if not offline:
        bars = [(191, 191, 191), (191, 191, 0), (0, 191, 191), (0, 191, 0), (191, 0, 191), (191, 0, 0),
                (0, 0, 191)]
        bw = w // len(bars)
        for i, c in enumerate(bars):
            draw.rectangle([i * bw, 0, (i + 1) * bw - 1 if i < len(bars) - 1 else w - 1, h * 2 // 3], fill=c)
        draw.rectangle([0, h * 2 // 3 + 1, w - 1, h - 1], fill=(32, 32, 32))
    else:
        draw.rectangle([40, 40, w - 41, h - 41], outline=(200, 60, 60), width=6)
        draw.line([(40, 40), (w - 41, h - 41)], fill=(200, 60, 60), width=6)
        draw.line([(40, h - 41), (w - 41, 40)], fill=(200, 60, 60), width=6)
    return img


def splash(Image, ImageDraw):
    w, h = 400, 250
    img = Image.new('RGB', (w, h), (255, 255, 255))  # white is the splash's transparent colour
    draw = ImageDraw.Draw(img)
    draw.rounded_rectangle([0, 0, w - 1, h - 1], radius=24, fill=(10, 24, 40), outline=PALETTES[2]['accent'],
                           width=3)
    inner = icon(Image, ImageDraw, 96)
    img.paste(inner.convert('RGB'), (w // 2 - 48, h // 2 - 60), inner)
    return img


def locator_used(Image, ImageDraw):
    img = Image.new('RGB', (12, 12), KEY)
    draw = ImageDraw.Draw(img)
    draw.polygon([(0, 0), (11, 0), (11, 6), (5, 11), (0, 6)], fill=(240, 200, 40), outline=(90, 70, 10))
    return img


def clip_icon(Image, ImageDraw, letter, colour):
    """A state letter on a plate."""
    img = Image.new('RGB', (ICON_SIZE, ICON_SIZE), (20, 20, 20))
    draw = ImageDraw.Draw(img)
    draw.rectangle([0, 0, ICON_SIZE - 1, ICON_SIZE - 1], fill=colour, outline=(20, 20, 20))
    # The letter in strokes of a 3x5 grid, so no font is needed.
    strokes = {
        'T': [(0, 0, 2, 0), (1, 0, 1, 4)],
        'E': [(0, 0, 2, 0), (0, 0, 0, 4), (0, 2, 1, 2), (0, 4, 2, 4)],
        'S': [(0, 0, 2, 0), (0, 0, 0, 2), (0, 2, 2, 2), (2, 2, 2, 4), (0, 4, 2, 4)],
        'F': [(0, 0, 2, 0), (0, 0, 0, 4), (0, 2, 1, 2)],
        'P': [(0, 0, 2, 0), (0, 0, 0, 4), (2, 0, 2, 2), (0, 2, 2, 2)],
    }[letter]
    for x0, y0, x1, y1 in strokes:
        draw.line([(3 + x0, 2 + y0), (3 + x1, 2 + y1)], fill=(10, 10, 10))
    return img


def chain_picture(Image, ImageDraw, colour):
    """Two chain links in the link group's colour, on a dark plate (the timeline draws
    these pictures opaque)."""
    img = Image.new('RGB', (ICON_SIZE, ICON_SIZE), (28, 28, 28))
    draw = ImageDraw.Draw(img)
    draw.ellipse([0, 2, 5, 7], outline=colour, width=2)
    draw.ellipse([4, 2, 9, 7], outline=colour, width=2)
    return img


def link_group_picture(Image, ImageDraw, part):
    """The bracket beside the tracks of a link group: its top, middle or bottom."""
    img = Image.new('RGB', (8, 10), (24, 24, 24))
    draw = ImageDraw.Draw(img)
    red = (255, 0, 0)
    draw.line([(3, 0), (3, 9)], fill=red, width=2)
    if part == 'top':
        draw.line([(3, 0), (7, 0)], fill=red, width=2)
    elif part == 'bottom':
        draw.line([(3, 8), (7, 8)], fill=red, width=2)
    return img


# ---------------------------------------------------------------------------------------
# Skin files

def gix(window, controls, design=(1024, 768)):
    """The text of a skin file: a header, then the window and its controls."""
    lines = ['/* Orvix ZET skin file */', '', '<PROJECT>', '{', '\t(VERSION)\t[1.1]', '}', '', '<WINDOW>', '{']
    lines.append(f'\t(DESIGN_SIZE) [{design[0]}, {design[1]}]')
    lines += ['\t' + p for p in window]
    for tag, props in controls:
        lines += ['', f'\t<{tag}>', '\t{'] + ['\t\t' + p for p in props] + ['\t}']
    lines.append('}')
    return '\r\n'.join(lines) + '\r\n'


def colour(c):
    return f'[{c[0]}, {c[1]}, {c[2]}]'


def gix_bytes(text):
    """A skin file as the program writes them: UTF-16 little-endian with its mark."""
    return b'\xff\xfe' + text.encode('utf-16-le')


def status_bar_gix(skin):
    p = PALETTES[skin]
    pane = mix(p['panel'], (0, 0, 0), 0.25) if skin != 3 else mix(p['panel'], (255, 255, 255), 0.35)
    # ten panes across the bar; widths in percent of the bar
    widths = (14, 30, 14, 8, 6, 6, 6, 6, 5, 5)
    controls = []
    left = 0.0
    for i, width in enumerate(widths):
        controls.append(('TEXT', [f'(ID) [{1800 + i}]', f'(POS) [{left:.1f}, 10.0, {width - 0.4:.1f}, 80.0]',
                                  '(CAPTION) ""', f'(TEXT COL) {colour(p["text"])}',
                                  f'(BACK COL) {colour(pane)}', '(FONT) "Tahoma" [6, 15, 400]',
                                  '(HORZ ALIGN) [1]' if i != 1 else '(HORZ ALIGN) [0]']))
        left += width
    window = ['(CAPTION) "Status"', '(POS) [0.0, 96.0, 100.0, 4.0]', f'(BACK COL) {colour(p["panel"])}',
              f'(EDGE COL) {colour(p["edge"])}']
    return gix(window, controls)


def filler_gix(skin):
    p = PALETTES[skin]
    text = [f'(TEXT COL) {colour(p["text"])}', f'(BACK COL) {colour(p["panel"])}', '(FONT) "Tahoma" [6, 15, 600]']
    controls = [
        ('TEXT', ['(ID) [501]', '(POS) [2.0, 10.0, 20.0, 35.0]', '(CAPTION) ""', '(HORZ ALIGN) [0]'] + text),
        ('TEXT', ['(ID) [502]', '(POS) [2.0, 55.0, 20.0, 35.0]', '(CAPTION) ""', '(HORZ ALIGN) [0]'] + text),
        ('TEXT', ['(ID) [503]', '(POS) [25.0, 10.0, 50.0, 80.0]', '(CAPTION) ""'] + text),
    ]
    for i, ident in enumerate((504, 505)):
        controls.append(('BUTTON', [f'(ID) [{ident}]', f'(POS) [{80.0 + i * 8:.1f}, 25.0, 6.0, 50.0]',
                                    f'(ON UP IMG) "{skin_name("fillerRackOn.bmp", skin)}"',
                                    f'(OFF UP IMG) "{skin_name("fillerRackOff.bmp", skin)}"',
                                    f'(TRANSPARENT COL) {colour(KEY)}', '(TRANSPARENCY) [1]', '(VISIBLE) [0]']))
    window = ['(CAPTION) "Filler"', '(POS) [0.0, 0.0, 100.0, 5.0]', f'(BACK COL) {colour(p["panel"])}']
    return gix(window, controls)


def video_button(Image, ImageDraw, kind, down, palette):
    """A button of the video panels: a sign on a bevelled plate."""
    w, h = VIDEO_BUTTON_SIZE
    base = palette['edge']
    top, bottom = mix(base, (255, 255, 255), 0.3), mix(base, (0, 0, 0), 0.25)
    if down:
        top, bottom = bottom, top
    img = gradient(Image, (w, h), top, bottom)
    draw = ImageDraw.Draw(img)
    ink = palette['text'] if palette['panel'][0] < 100 else (20, 20, 20)
    o = 1 if down else 0
    cx, cy = w // 2 + o, h // 2 + o
    if kind in ('Up', 'Down'):
        d = -1 if kind == 'Up' else 1
        draw.polygon([(cx - 7, cy - 4 * d), (cx + 7, cy - 4 * d), (cx, cy + 5 * d)], fill=ink)
    elif kind in ('Left', 'Right'):
        d = -1 if kind == 'Left' else 1
        draw.polygon([(cx - 5 * d, cy - 7), (cx - 5 * d, cy + 7), (cx + 6 * d, cy)], fill=ink)
    elif kind in ('Home', 'End'):
        d = -1 if kind == 'Home' else 1
        draw.polygon([(cx - 7, cy - 4 * d), (cx + 7, cy - 4 * d), (cx, cy + 3 * d)], fill=ink)
        draw.rectangle([cx - 7, cy + 4 * d - 1, cx + 7, cy + 4 * d + 1], fill=ink)
    elif kind == 'Zoom':
        draw.ellipse([cx - 7, cy - 7, cx + 3, cy + 3], outline=ink, width=2)
        draw.line([(cx + 2, cy + 2), (cx + 7, cy + 7)], fill=ink, width=3)
    elif kind == 'Head':
        draw.rectangle([cx - 1, cy - 8, cx + 1, cy + 8], fill=(220, 40, 40))
        draw.polygon([(cx - 5, cy - 8), (cx + 5, cy - 8), (cx, cy - 3)], fill=(220, 40, 40))
    elif kind == 'Layers':
        for i in range(3):
            draw.rectangle([cx - 9 + i * 2, cy - 7 + i * 5, cx + 5 + i * 2, cy - 4 + i * 5], fill=ink)
    elif kind == 'EditClips':
        draw.rectangle([cx - 10, cy - 5, cx + 10, cy + 5], outline=ink, width=2)
    else:
        draw.line([(cx - 10, cy), (cx + 10, cy)], fill=ink, width=2)
        draw.line([(cx, cy - 7), (cx, cy + 7)], fill=palette['accent'], width=3)
    if down:
        bevel(draw, (0, 0, w - 1, h - 1), mix(base, (0, 0, 0), 0.5), mix(base, (255, 255, 255), 0.5))
    else:
        bevel(draw, (0, 0, w - 1, h - 1), mix(base, (255, 255, 255), 0.5), mix(base, (0, 0, 0), 0.5))
    return img


def locator_not_used(Image, ImageDraw, size, palette):
    """An empty locator slot: a dark plate with a faint frame mark."""
    w, h = size
    img = gradient(Image, (w, h), mix(palette['panel'], (0, 0, 0), 0.2), mix(palette['panel'], (0, 0, 0), 0.5))
    draw = ImageDraw.Draw(img)
    draw.rectangle([0, 0, w - 1, h - 1], outline=palette['edge'])
    m = min(w, h) // 4
    draw.rectangle([w // 2 - m, h // 2 - m * 3 // 4, w // 2 + m, h // 2 + m * 3 // 4], outline=mix(palette['edge'], palette['panel'], 0.4), width=2)
    return img


def lose_locator(Image, ImageDraw):
    """The mark over the delete area: a red cross on clear pixels (32-bit)."""
    img = Image.new('RGBA', (64, 64), (0, 0, 0, 0))
    draw = ImageDraw.Draw(img)
    draw.line([(8, 8), (55, 55)], fill=(220, 30, 30, 255), width=9)
    draw.line([(8, 55), (55, 8)], fill=(220, 30, 30, 255), width=9)
    return img


def button_props(ident, pos, name, skin, visible=True):
    props = [f'(ID) [{ident}]', f'(POS) [{pos[0]:.1f}, {pos[1]:.1f}, {pos[2]:.1f}, {pos[3]:.1f}]',
             f'(ON UP IMG) "{skin_name(f"video{name}.bmp", skin)}"',
             f'(ON DOWN IMG) "{skin_name(f"video{name}Dn.bmp", skin)}"']
    if not visible:
        props.append('(VISIBLE) [0]')
    return ('BUTTON', props)


def locator_gix(skin):
    p = PALETTES[skin]
    controls = [button_props(1155, (93.5, 6.0, 5.0, 18.0), 'Up', skin), button_props(1156, (93.5, 28.0, 5.0, 18.0), 'Down', skin),
                button_props(111, (93.5, 52.0, 5.0, 18.0), 'Home', skin), button_props(112, (93.5, 74.0, 5.0, 18.0), 'End', skin)]
    window = ['(CAPTION) "Locators"', '(POS) [60.0, 4.0, 40.0, 52.0]', f'(BACK COL) {colour(p["panel"])}']
    return gix(window, controls)


def timecode_gix(skin, ravel):
    p = PALETTES[skin]
    text = [f'(TEXT COL) {colour(p["text"])}', f'(BACK COL) {colour(mix(p["panel"], (0, 0, 0), 0.35))}']
    controls = [('TEXT', ['(ID) [1657]', '(POS) [2.0, 6.0, 56.0, 50.0]', '(CAPTION) "00:00:00:00"',
                          '(FONT) "Tahoma" [6, 34, 600]', '(HORZ ALIGN) [1]'] + text),
                ('TEXT', ['(ID) [2005]', '(POS) [60.0, 6.0, 38.0, 50.0]', '(CAPTION) ""'] + text)]
    for i, (ident, name) in enumerate(((2000, 'Head'), (2001, 'Layers'), (2002, 'Zoom'), (2003, 'EditClips'),
                                       (2004, 'EditSync'))):
        controls.append(button_props(ident, (2.0 + i * 11.0, 64.0, 9.0, 28.0), name, skin))
    window = ['(CAPTION) "Timecode"', f'(POS) [30.0, {44.0 if ravel else 40.0}, 30.0, 14.0]',
              f'(BACK COL) {colour(p["panel"])}']
    return gix(window, controls)


def controls_gix(skin):
    p = PALETTES[skin]
    controls = [button_props(505, (10.0, 6.0, 35.0, 8.0), 'Left', skin), button_props(506, (55.0, 6.0, 35.0, 8.0), 'Right', skin),
                ('BUTTON', ['(ID) [509]', '(POS) [5.0, 20.0, 90.0, 75.0]', '(CAPTION) ""'])]
    window = ['(CAPTION) "Controls"', '(POS) [0.0, 4.0, 30.0, 52.0]', f'(BACK COL) {colour(p["panel"])}']
    return gix(window, controls)


def edit_menu_gix(skin, ravel):
    p = PALETTES[skin]
    text = [f'(TEXT COL) {colour(p["text"])}', f'(BACK COL) {colour(mix(p["panel"], (255, 255, 255), 0.06))}',
            '(FONT) "Tahoma" [6, 15, 400]']
    controls = [('TEXT', [f'(ID) [{700 + i}]', f'(POS) [4.0, {4.0 + i * 12.0:.1f}, 92.0, 10.0]', f'(CAPTION) "{name}"'] + text)
                for i, name in enumerate(('Cut', 'Copy', 'Paste', 'Delete', 'Undo', 'Redo'))]
    window = ['(CAPTION) "Edit"', '(POS) [0.0, 0.0, 30.0, 40.0]', f'(BACK COL) {colour(mix(p["panel"], (0, 0, 0), 0.15))}']
    return gix(window, controls)


def ravel_logo_gix():
    p = PALETTES[1]
    window = ['(CAPTION) "Logo"', '(POS) [70.0, 44.0, 30.0, 14.0]', f'(BACK COL) {colour(p["accent"])}']
    return gix(window, [])


# ---------------------------------------------------------------------------------------

def write_bytes(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + '.tmp'
    with open(tmp, 'wb') as f:
        f.write(data)
    os.replace(tmp, path)


def save(img, path, fmt, **options):
    import io
    buf = io.BytesIO()
    img.save(buf, fmt, **options)
    write_bytes(path, buf.getvalue())


def qrc():
    lines = ['<!DOCTYPE RCC>', '<RCC version="1.0">', '<qresource prefix="/">']
    for i in sorted(BITMAPS):
        lines.append(f'  <file>bitmaps/{i}.bmp</file>')
    for i in sorted(ICONS):
        lines.append(f'  <file>icons/{i}.png</file>')
    lines += ['</qresource>', '</RCC>']
    return ('\n'.join(lines) + '\n').encode()


def generate(out):
    from PIL import Image, ImageDraw
    for skin in SKINS:
        p = PALETTES[skin]
        guix = os.path.join(out, 'Guix')
        write_bytes(os.path.join(guix, skin_name('statusBar.gix', skin)), gix_bytes(status_bar_gix(skin)))
        write_bytes(os.path.join(guix, skin_name('fillerDialog.gix', skin)), gix_bytes(filler_gix(skin)))
        save(track_info_background(Image, ImageDraw, p), os.path.join(guix, skin_name('track info Bg.tga', skin)),
             'TGA', compression=None)
        for on in (True, False):
            name = 'fillerRackOn.bmp' if on else 'fillerRackOff.bmp'
            save(rack_indicator(Image, ImageDraw, on, p), os.path.join(guix, skin_name(name, skin)), 'BMP')
        for button in TRACK_BUTTONS:
            for state in ('On', 'OnDn', 'Off', 'OffDn'):
                img = track_button(Image, ImageDraw, button, state.startswith('On'), state.endswith('Dn'), p)
                save(img, os.path.join(guix, skin_name(f'trackInfo{button}{state}.bmp', skin)), 'BMP')
        save(menu_background(Image, ImageDraw, p), os.path.join(guix, skin_name('menuBackground.bmp', skin)), 'BMP')
        for kind, stem in (('minimise', 'captionMinimise'), ('exit', 'captionExit')):
            for down in (False, True):
                name = f'{stem}{"Dn" if down else ""}.bmp'
                save(caption_button(Image, ImageDraw, kind, down, p), os.path.join(guix, skin_name(name, skin)), 'BMP')
        for name, text in (('locatorDialog.gix', locator_gix(skin)), ('timeCodeDialog.gix', timecode_gix(skin, False)),
                           ('RavelTimeCodeDialog.gix', timecode_gix(skin, True)), ('controlsDialog.gix', controls_gix(skin)),
                           ('editMenu.gix', edit_menu_gix(skin, False)), ('RavelEditMenu.gix', edit_menu_gix(skin, True))):
            write_bytes(os.path.join(guix, skin_name(name, skin)), gix_bytes(text))
        for button in VIDEO_BUTTONS:
            for down in (False, True):
                name = f'video{button}{"Dn" if down else ""}.bmp'
                save(video_button(Image, ImageDraw, button, down, p), os.path.join(guix, skin_name(name, skin)), 'BMP')
        for name, size in LOCATOR_NOT_USED:
            save(locator_not_used(Image, ImageDraw, size, p), os.path.join(guix, skin_name(name, skin)), 'BMP')
        save(track_button(Image, ImageDraw, 'Safe', True, False, p),
             os.path.join(guix, skin_name('trackInfoSafeOn.bmp', skin)), 'BMP')
    save(splash(Image, ImageDraw), os.path.join(out, 'Guix', 'Splash screen.bmp'), 'BMP')
    save(locator_used(Image, ImageDraw), os.path.join(out, 'Guix', 'locatorUsed.bmp'), 'BMP')
    save(lose_locator(Image, ImageDraw), os.path.join(out, 'Guix', 'Lose Locator.tga'), 'TGA', compression=None)
    write_bytes(os.path.join(out, 'Guix', 'RavelLogoDialog.gix'), gix_bytes(ravel_logo_gix()))
    for name, (letter, colour) in CLIP_ICONS.items():
        save(clip_icon(Image, ImageDraw, letter, colour), os.path.join(out, 'Guix', name), 'BMP')
    for key, colour in CHAIN_COLOURS.items():
        save(chain_picture(Image, ImageDraw, colour), os.path.join(out, 'Guix', f'chain_{key}.bmp'), 'BMP')
    for name, part in zip(LINK_GROUP_PICTURES, ('top', 'middle', 'bottom')):
        save(link_group_picture(Image, ImageDraw, part), os.path.join(out, 'Guix', name), 'BMP')
    save(placeholder(Image, ImageDraw, False), os.path.join(out, 'Pictures', 'NoMedia.bmp'), 'BMP')
    save(placeholder(Image, ImageDraw, True), os.path.join(out, 'Pictures', 'MediaOffline.bmp'), 'BMP')
    for i, (kind, w, h) in BITMAPS.items():
        save(numbered_bitmap(Image, ImageDraw, kind, (w, h)), os.path.join(out, 'resources', 'bitmaps', f'{i}.bmp'),
             'BMP')
    for i, size in ICONS.items():
        save(icon(Image, ImageDraw, size), os.path.join(out, 'resources', 'icons', f'{i}.png'), 'PNG')
    write_bytes(os.path.join(out, 'resources', 'assets.qrc'), qrc())
    for name in dissolve_names():
        write_bytes(os.path.join(out, 'Dissolves', name + '.points'), dissolve_points(name))
    machine_skins.generate(out, Image, ImageDraw)


def main(argv):
    if len(argv) == 2 and argv[1] == '--list':
        print('\n'.join(outputs()))
        return 0
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    generate(argv[1])
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
