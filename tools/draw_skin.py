#!/usr/bin/python3
"""Draws every image of the installer's skin into skin/png/.

Run it from anywhere: tools/draw_skin.py [output folder]. It needs Debian's
python3-pil and, for the words on the message box buttons, the WenQuanYi
Micro Hei font (fonts-wqy-microhei). Nothing is random, so running it again
writes the same pictures; the build only packs the PNGs it wrote.

Shapes are drawn four times larger and scaled down, which gives antialiased
edges. Images that the layouts stretch are drawn small and cut into nine
parts by the layouts' "corner" attribute.
"""

import io
import os
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

SS = 4  # supersampling factor

NAVY = (0x0E, 0x15, 0x26)  # the card
FIELD = (0x0A, 0x10, 0x20)  # input wells, a shade darker than the card
TRAY = (0x0B, 0x11, 0x1F)  # the custom-install panel, as dark as the wells
LINE = (0x2A, 0x36, 0x54)  # quiet one-pixel borders
LINE_HOT = (0x3D, 0x4B, 0x70)
TRACK = (0x1E, 0x28, 0x42)  # progress track
GREY = (0xA3, 0xAC, 0xC2)  # secondary text and glyphs
MUTED = (0x4A, 0x55, 0x70)  # disabled glyphs
WHITE = (0xFF, 0xFF, 0xFF)
ACCENT_A = (0x5B, 0x5B, 0xF7)  # indigo
ACCENT_B = (0x22, 0xC3, 0xEE)  # cyan
# The primary button keeps white text above 4.5:1 across its whole face, so
# its gradient runs from indigo to a deep blue rather than to cyan.
BUTTON = {
    "normal": ((0x4F, 0x52, 0xEA), (0x25, 0x63, 0xD9)),
    "hot": ((0x5B, 0x5B, 0xF7), (0x2F, 0x6B, 0xDF)),
    "pushed": ((0x43, 0x46, 0xD0), (0x1F, 0x56, 0xC0)),
}
DISABLED_FILL = (0x1C, 0x25, 0x40)
FOCUS_RING = (0x8C, 0xC4, 0xFF)
CLOSE_HOT = (0xE8, 0x11, 0x23)
CLOSE_PUSHED = (0xC5, 0x0F, 0x1F)

FONT_FILE = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"


# ---------------------------------------------------------------------------
# Building blocks


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(len(a)))


def big(w, h, mode="L", fill=0):
    """A canvas SS times the size, for shapes that are scaled down later."""
    return Image.new(mode, (w * SS, h * SS), fill)


def down(img, w, h):
    return img.resize((w, h), Image.Resampling.BOX)


def rrect_mask(w, h, box, radius):
    """Coverage of a rounded rectangle (x0, y0, x1, y1 in pixels)."""
    m = big(w, h)
    x0, y0, x1, y1 = box
    ImageDraw.Draw(m).rounded_rectangle(
        [x0 * SS, y0 * SS, x1 * SS - 1, y1 * SS - 1], radius=radius * SS, fill=255)
    return down(m, w, h)


def ring_mask(w, h, box, radius, width):
    """Coverage of a rounded rectangle's outline, width pixels inside box."""
    outer = rrect_mask(w, h, box, radius)
    x0, y0, x1, y1 = box
    inner = rrect_mask(w, h, (x0 + width, y0 + width, x1 - width, y1 - width),
                       max(0, radius - width))
    return subtract(outer, inner)


def subtract(a, b):
    return ImageChops.subtract(a, b)


def solid(w, h, rgb, alpha=255):
    return Image.new("RGBA", (w, h), rgb + (alpha,))


def gradient(w, h, c0, c1, direction="h"):
    """An opaque linear gradient: "h" left to right, "d" top left to bottom right."""
    img = Image.new("RGBA", (w, h))
    px = img.load()
    for y in range(h):
        for x in range(w):
            if direction == "h":
                t = x / max(1, w - 1)
            elif direction == "v":
                t = y / max(1, h - 1)
            else:
                t = (x + y) / max(1, w + h - 2)
            px[x, y] = mix(c0, c1, t) + (255,)
    return img


def paint(canvas, fill, mask, opacity=1.0):
    """Lays fill (an RGBA image or a colour) over canvas through mask."""
    w, h = canvas.size
    if isinstance(fill, tuple):
        fill = solid(w, h, fill)
    layer = fill.copy()
    a = mask if opacity >= 1.0 else mask.point(lambda v: int(round(v * opacity)))
    layer.putalpha(ImageChops.multiply(fill.getchannel("A"), a))
    canvas.alpha_composite(layer)
    return canvas


def stroke_mask(w, h, lines, width, dots=()):
    """Coverage of polylines with round caps and joins, in pixel units."""
    m = big(w, h)
    d = ImageDraw.Draw(m)
    r = width * SS / 2
    for pts in lines:
        sp = [(x * SS, y * SS) for x, y in pts]
        d.line(sp, fill=255, width=int(round(width * SS)), joint="curve")
        for x, y in (sp[0], sp[-1]):
            d.ellipse([x - r, y - r, x + r, y + r], fill=255)
    for x, y, rad in dots:
        d.ellipse([(x - rad) * SS, (y - rad) * SS, (x + rad) * SS, (y + rad) * SS], fill=255)
    return down(m, w, h)


def ellipse_mask(w, h, box):
    m = big(w, h)
    x0, y0, x1, y1 = box
    ImageDraw.Draw(m).ellipse([x0 * SS, y0 * SS, x1 * SS - 1, y1 * SS - 1], fill=255)
    return down(m, w, h)


def frames(images):
    """Frames side by side, left to right, as the layouts' "source" cuts them."""
    w = sum(i.size[0] for i in images)
    h = max(i.size[1] for i in images)
    out = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    x = 0
    for i in images:
        out.alpha_composite(i, (x, 0))
        x += i.size[0]
    return out


def text_mask(w, h, text, size, cx, cy):
    """Coverage of a line of text centred on (cx, cy)."""
    font = ImageFont.truetype(FONT_FILE, size * SS)
    m = big(w, h)
    d = ImageDraw.Draw(m)
    d.text((cx * SS, cy * SS), text, font=font, fill=255, anchor="mm")
    return down(m, w, h)


# ---------------------------------------------------------------------------
# The images


def card():
    """The window: a rounded card (radius 10) with a soft shadow that fades
    out before the window's edge. 80 x 80, cut by corner='20,20,20,20': the
    shadow is even along the edges from 20 pixels in, so they stretch."""
    w = h = 80
    m = 8  # shadow margin on every side
    body = (m, m, w - m, h - m)
    out = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    shadow = rrect_mask(w, h, (m, m + 2, w - m, h - m + 2), 10).filter(
        ImageFilter.GaussianBlur(3))
    # Full transparency at the window's edge, whatever the blur left there.
    sp = shadow.load()
    for y in range(h):
        for x in range(w):
            edge = min(x, y, w - 1 - x, h - 1 - y)
            if edge < 3:
                sp[x, y] = int(sp[x, y] * edge / 3)
    paint(out, (0, 0, 0), shadow, 0.55)
    body_mask = rrect_mask(w, h, body, 10)
    # The shadow stays outside the card, so the card's edge is the card's own.
    paint(out, NAVY, body_mask)
    paint(out, WHITE, ring_mask(w, h, body, 10, 1), 0.07)
    return out


def panel():
    """The custom-install panel: a tray a shade darker than the card along
    the card's bottom, one pixel inside the card's edge, with a hairline on
    top. 48 x 48, cut by corner='20,2,20,20' (the panel's rectangle is the
    window's bottom 80 pixels, shadow margin included)."""
    w = h = 48
    inset = 9  # the card's shadow margin and its edge
    out = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    tray = rrect_mask(w, h, (inset, -20, w - inset, h - inset), 9)
    paint(out, TRAY, tray)
    top = Image.new("L", (w, h), 0)
    ImageDraw.Draw(top).rectangle([inset, 0, w - inset - 1, 0], fill=255)
    paint(out, (0x1F, 0x2A, 0x44), top)
    return out


def aurora():
    """A soft glow of the accent behind the start page's hero: three blurred
    bands of light, already laid over the card's colour. It fades to exactly
    that colour well before its edges, so it sits on the card seamlessly."""
    w, h = 564, 320
    q = 4  # drawn at a quarter of the size: it is all blur
    sw, sh = w // q, h // q
    glow = Image.new("RGBA", (sw, sh), NAVY + (255,))
    bands = (
        # from, to, thickness, colour, strength, blur
        ((120, 170), (330, 110), 70, ACCENT_A, 0.52, 48),
        ((300, 95), (460, 130), 50, ACCENT_B, 0.34, 44),
        ((200, 200), (420, 170), 40, (0x8B, 0x5C, 0xF6), 0.22, 40),
    )
    for (x0, y0), (x1, y1), thick, rgb, strength, blur in bands:
        band = stroke_mask(sw, sh, [[(x0 / q, y0 / q), (x1 / q, y1 / q)]], thick / q)
        paint(glow, rgb, band.filter(ImageFilter.GaussianBlur(blur / q)), strength)
    glow = glow.resize((w, h), Image.Resampling.BICUBIC)
    fade = Image.new("L", (w, h))
    fp = fade.load()
    for y in range(h):
        ty = min(1.0, min(y, h - 1 - y) / 70.0)
        for x in range(w):
            t = min(1.0, min(x, w - 1 - x) / 110.0) * ty
            fp[x, y] = int(round(255 * t * t * (3 - 2 * t)))
    return Image.composite(glow, solid(w, h, NAVY), fade)


def logo(size):
    """The product mark: an accent tile with a white T."""
    w = h = size
    s = size / 56.0
    out = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    paint(out, gradient(w, h, ACCENT_A, ACCENT_B, "d"), rrect_mask(w, h, (0, 0, w, h), 15 * s))
    bar = 6.5 * s
    t = stroke_mask(w, h, [[(17 * s, 19 * s), (39 * s, 19 * s)], [(28 * s, 19 * s), (28 * s, 39 * s)]],
                    bar)
    paint(out, WHITE, t)
    return out


def glyph_button(size, glyph, bgs):
    """Square glyph buttons, one frame per (background, alpha, glyph colour)."""
    out = []
    for bg, alpha, colour in bgs:
        f = Image.new("RGBA", (size, size), (0, 0, 0, 0))
        if bg is not None:
            paint(f, bg, rrect_mask(size, size, (1, 1, size - 1, size - 1), 6), alpha)
        paint(f, colour, glyph)
        out.append(f)
    return frames(out)


def sys_buttons():
    n = 30
    minimise = stroke_mask(n, n, [[(10, 15.5), (20, 15.5)]], 1.4)
    close = stroke_mask(n, n, [[(10.5, 10.5), (19.5, 19.5)], [(19.5, 10.5), (10.5, 19.5)]], 1.4)
    back = stroke_mask(n, n, [[(17, 9.5), (11.5, 15), (17, 20.5)]], 1.6)
    quiet = [(None, 0, GREY), (WHITE, 0.08, WHITE), (WHITE, 0.05, (0xC8, 0xCE, 0xDC))]
    return {
        "ico_min.png": glyph_button(n, minimise, quiet),
        "ico_back.png": glyph_button(n, back, quiet),
        "ico_close.png": glyph_button(
            n, close, [(None, 0, GREY), (CLOSE_HOT, 1.0, WHITE), (CLOSE_PUSHED, 1.0, WHITE)]),
    }


def primary_button():
    """The pill, 220 x 52 inside a 4-pixel margin for the focus ring: normal,
    hot, pushed, disabled, focused."""
    w, h, m = 228, 60, 4
    pill = rrect_mask(w, h, (m, m, w - m, h - m), 26)
    out = []
    for state in ("normal", "hot", "pushed", "disabled", "focused"):
        f = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        if state == "disabled":
            paint(f, DISABLED_FILL, pill)
        else:
            c0, c1 = BUTTON["normal" if state == "focused" else state]
            if state != "pushed":
                # A faint glow of the button's colour below it.
                glow = rrect_mask(w, h, (m + 10, m + 8, w - m - 10, h - m + 3), 22).filter(
                    ImageFilter.GaussianBlur(3))
                paint(f, c0, glow, 0.35)
            paint(f, gradient(w, h, c0, c1), pill)
            # A hairline of light along the top edge gives the pill its form.
            top = subtract(pill, rrect_mask(w, h, (m, m + 1, w - m, h - m + 1), 26))
            paint(f, WHITE, top, 0.22)
        if state == "focused":
            paint(f, FOCUS_RING, ring_mask(w, h, (1, 1, w - 1, h - 1), 29, 2))
        out.append(f)
    return frames(out)


def outlined(w, h, radius, fill, fill_alpha, border):
    """One frame of a rounded shape with a one-pixel border."""
    f = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    if fill is not None:
        paint(f, fill, rrect_mask(w, h, (0, 0, w, h), radius), fill_alpha)
    paint(f, border, ring_mask(w, h, (0, 0, w, h), radius, 1))
    return f


def ghost_button():
    """A quiet outlined button, cut by corner='12,12,12,12': normal, hot, pushed."""
    states = ((None, 0, LINE_HOT), (WHITE, 0.06, (0x55, 0x63, 0x8A)), (WHITE, 0.03, LINE_HOT))
    return frames([outlined(40, 36, 8, *s) for s in states])


def field():
    """The folder field's well, cut by corner='6,6,6,6': normal and disabled."""
    states = ((FIELD, 1.0, LINE), ((0x11, 0x1A, 0x2E), 1.0, (0x1F, 0x2A, 0x44)))
    return frames([outlined(16, 32, 4, *s) for s in states])


def folder_button():
    """The folder picker beside the field: normal, hot, pushed, disabled."""
    n = 32
    # A folder outline: tab on the left, body below.
    body = stroke_mask(n, n, [[(9, 11), (14, 11), (16, 13), (23, 13), (23, 21.5), (9, 21.5), (9, 11)]],
                       1.4)
    out = []
    for fill, border, colour in ((FIELD, LINE, GREY), (FIELD, LINE_HOT, WHITE),
                                 ((0x07, 0x0C, 0x18), LINE_HOT, (0xC8, 0xCE, 0xDC)),
                                 ((0x11, 0x1A, 0x2E), (0x1F, 0x2A, 0x44), MUTED)):
        f = outlined(n, n, 4, fill, 1.0, border)
        paint(f, colour, body)
        out.append(f)
    return frames(out)


def check_box():
    """14 x 14: unticked, unticked hot, ticked, ticked hot."""
    n = 14
    box = (0, 0, n, n)
    tick = stroke_mask(n, n, [[(3.6, 7.2), (6.0, 9.6), (10.4, 4.6)]], 1.7)
    out = []
    for border in ((0x6B, 0x76, 0x93), GREY):
        f = Image.new("RGBA", (n, n), (0, 0, 0, 0))
        paint(f, FIELD, rrect_mask(n, n, box, 3.5))
        paint(f, border, ring_mask(n, n, box, 3.5, 1.25))
        out.append(f)
    for lift in (0.0, 0.15):
        f = Image.new("RGBA", (n, n), (0, 0, 0, 0))
        g = gradient(n, n, mix(ACCENT_A, WHITE, lift), mix(ACCENT_B, WHITE, lift), "d")
        paint(f, g, rrect_mask(n, n, box, 3.5))
        paint(f, WHITE, tick)
        out.append(f)
    return frames(out)


def more_switch():
    """60 x 20: the closed chevron, a hover ring, the open chevron."""
    n = 20
    down_ = stroke_mask(n, n, [[(6.5, 8.5), (10, 12), (13.5, 8.5)]], 1.5)
    up = stroke_mask(n, n, [[(6.5, 11.5), (10, 8), (13.5, 11.5)]], 1.5)
    ring = subtract(ellipse_mask(n, n, (1, 1, 19, 19)), ellipse_mask(n, n, (2, 2, 18, 18)))
    out = []
    for mask, colour, alpha in ((down_, GREY, 1.0), (ring, WHITE, 0.35), (up, GREY, 1.0)):
        f = Image.new("RGBA", (n, n), (0, 0, 0, 0))
        paint(f, colour, mask, alpha)
        out.append(f)
    return frames(out)


def veil():
    """Dims a glyph of a disabled control."""
    return solid(20, 20, NAVY, 160)


def progress():
    """The track (16 x 8) and the accent fill (160 x 8), both with round ends,
    cut by corner='4,0,4,0'."""
    h = 8
    track = Image.new("RGBA", (16, h), (0, 0, 0, 0))
    paint(track, TRACK, rrect_mask(16, h, (0, 0, 16, h), 4))
    fill = Image.new("RGBA", (160, h), (0, 0, 0, 0))
    paint(fill, gradient(160, h, ACCENT_A, ACCENT_B), rrect_mask(160, h, (0, 0, 160, h), 4))
    return frames([track, fill])


def halo(n, inset):
    """A faint accent circle behind an illustration."""
    out = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    paint(out, gradient(n, n, ACCENT_A, ACCENT_B, "d"),
          ellipse_mask(n, n, (inset, inset, n - inset, n - inset)), 0.14)
    ring = subtract(ellipse_mask(n, n, (inset, inset, n - inset, n - inset)),
                    ellipse_mask(n, n, (inset + 1.2, inset + 1.2, n - inset - 1.2, n - inset - 1.2)))
    paint(out, gradient(n, n, ACCENT_A, ACCENT_B, "d"), ring, 0.55)
    return out


def art_download():
    n = 96
    out = halo(n, 4)
    g = gradient(n, n, ACCENT_A, ACCENT_B, "v")
    arrow = stroke_mask(n, n, [[(48, 28), (48, 56)], [(37, 46), (48, 57), (59, 46)]], 5)
    tray = stroke_mask(n, n, [[(30, 58), (30, 66), (66, 66), (66, 58)]], 4)
    paint(out, WHITE, arrow)
    paint(out, g, tray)
    return out


def art_success():
    n = 88
    out = halo(n, 2)
    disc = ellipse_mask(n, n, (14, 14, n - 14, n - 14))
    paint(out, gradient(n, n, ACCENT_A, ACCENT_B, "d"), disc)
    tick = stroke_mask(n, n, [[(32, 45), (40.5, 53.5), (57, 36)]], 5)
    paint(out, WHITE, tick)
    return out


def art_install_a():
    """Files finding their place: three stacked layers, the top one lit."""
    n = 96
    out = halo(n, 4)

    def layer(cy, colour, alpha):
        m = big(n, n)
        pts = [(48, cy - 12), (70, cy), (48, cy + 12), (26, cy)]
        ImageDraw.Draw(m).polygon([(x * SS, y * SS) for x, y in pts], fill=255)
        paint(out, colour, down(m, n, n), alpha)

    layer(60, GREY, 0.35)
    layer(50, GREY, 0.6)
    m = big(n, n)
    pts = [(48, 28), (70, 40), (48, 52), (26, 40)]
    ImageDraw.Draw(m).polygon([(x * SS, y * SS) for x, y in pts], fill=255)
    paint(out, gradient(n, n, ACCENT_A, ACCENT_B, "d"), down(m, n, n))
    return out


def art_install_b():
    """Nearly there: a gauge close to full with a spark where it ends."""
    n = 96
    out = halo(n, 4)
    m = big(n, n)
    d = ImageDraw.Draw(m)
    box = [26 * SS, 26 * SS, 70 * SS, 70 * SS]
    d.arc(box, start=0, end=360, fill=90, width=5 * SS)
    track = down(m, n, n)
    paint(out, WHITE, track, 0.35)
    m = big(n, n)
    ImageDraw.Draw(m).arc(box, start=-90, end=230, fill=255, width=5 * SS)
    paint(out, gradient(n, n, ACCENT_A, ACCENT_B, "d"), down(m, n, n))
    paint(out, WHITE, sparkle(n, 65, 27, 7.5))
    paint(out, WHITE, sparkle(n, 74, 38, 3.5), 0.8)
    return out


def sparkle(n, cx, cy, r):
    """A four-pointed star."""
    k = r * 0.24
    pts = [(cx, cy - r), (cx + k, cy - k), (cx + r, cy), (cx + k, cy + k), (cx, cy + r),
           (cx - k, cy + k), (cx - r, cy), (cx - k, cy - k)]
    m = big(n, n)
    ImageDraw.Draw(m).polygon([(x * SS, y * SS) for x, y in pts], fill=255)
    return down(m, n, n)


def warning():
    n = 32
    out = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    paint(out, gradient(n, n, ACCENT_A, ACCENT_B, "d"), ellipse_mask(n, n, (0, 0, n, n)))
    mark = stroke_mask(n, n, [[(16, 8.5), (16, 18)]], 3.2, dots=[(16, 23.5, 1.9)])
    paint(out, WHITE, mark)
    return out


def message_buttons():
    """The message box's image buttons, 80 x 30, with their words: normal,
    hot, pushed."""
    w, h = 80, 30
    pill = rrect_mask(w, h, (0, 0, w, h), 15)
    ok = []
    for state in ("normal", "hot", "pushed"):
        f = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        c0, c1 = BUTTON[state]
        paint(f, gradient(w, h, c0, c1), pill)
        paint(f, WHITE, text_mask(w, h, "确定", 13, w / 2, h / 2))
        ok.append(f)
    cancel = []
    for state in ((None, 0, LINE_HOT), (WHITE, 0.08, (0x55, 0x63, 0x8A)), (WHITE, 0.04, LINE_HOT)):
        f = outlined(w, h, 15, *state)
        paint(f, WHITE, text_mask(w, h, "取消", 13, w / 2, h / 2))
        cancel.append(f)
    return {"stop.png": frames(ok), "cancle.png": frames(cancel)}


# ---------------------------------------------------------------------------
# Writing


def encode(img):
    """The smallest of a few PNG forms that keep the picture: a palette when
    the image has few enough colours (or tolerates 256), else full colour."""
    candidates = []
    rgba = img.convert("RGBA")
    colours = rgba.getcolors(256)
    if colours is not None:
        candidates.append(exact_palette(rgba, colours))
    opaque = all(a == 255 for a in rgba.getchannel("A").getdata())
    candidates.append(rgba.convert("RGB") if opaque else rgba)
    best = None
    for c in candidates:
        buf = io.BytesIO()
        c.save(buf, "PNG", optimize=True)
        data = buf.getvalue()
        if best is None or len(data) < len(best):
            best = data
    return best


def exact_palette(rgba, colours):
    """The image as a palette PNG with every colour kept exactly."""
    pal_img = Image.new("P", rgba.size)
    palette = [c for _, c in sorted(colours, key=lambda e: (-e[0], e[1]))]
    index = {c: i for i, c in enumerate(palette)}
    pal_img.putdata([index[p] for p in rgba.getdata()])
    flat = []
    for r, g, b, a in palette:
        flat += [r, g, b]
    pal_img.putpalette(flat)
    alphas = bytes(a for _, _, _, a in palette)
    if any(a != 255 for a in alphas):
        pal_img.info["transparency"] = alphas
    return pal_img


def quantized(img, colours=256):
    """Smooth pictures (the aurora) as a 256-colour palette."""
    return img.convert("RGB").quantize(colors=colours, method=Image.Quantize.LIBIMAGEQUANT,
                                       dither=Image.Dither.FLOYDSTEINBERG)


def images():
    out = {
        "bg_card.png": card(),
        "panel.png": panel(),
        "logo.png": logo(20),
        "logo_large.png": logo(56),
        "btn_primary.png": primary_button(),
        "btn_ghost.png": ghost_button(),
        "btn_folder.png": folder_button(),
        "edit_bg.png": field(),
        "check.png": check_box(),
        "ico_more.png": more_switch(),
        "veil.png": veil(),
        "progress.png": progress(),
        "art_download.png": art_download(),
        "art_success.png": art_success(),
        "art_install_a.png": art_install_a(),
        "art_install_b.png": art_install_b(),
        "warning.png": warning(),
    }
    out.update(sys_buttons())
    out.update(message_buttons())
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "skin", "png")
    os.makedirs(folder, exist_ok=True)
    total = 0
    for name, img in sorted(images().items()):
        data = encode(img)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        total += len(data)
        print(f"{name:20} {img.size[0]:4} x {img.size[1]:<4} {len(data):6} bytes")
    aur = quantized(aurora())
    buf = io.BytesIO()
    aur.save(buf, "PNG", optimize=True)
    with open(os.path.join(folder, "aurora.png"), "wb") as f:
        f.write(buf.getvalue())
    total += len(buf.getvalue())
    print(f"{'aurora.png':20} {aur.size[0]:4} x {aur.size[1]:<4} {len(buf.getvalue()):6} bytes")
    print(f"total {total} bytes")


if __name__ == "__main__":
    main()
