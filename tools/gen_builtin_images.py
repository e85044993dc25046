#!/usr/bin/python3
"""Writes the program's built-in images and fonts:

- src/graphics/builtin_images_data.inc: the built-in image table (eighteen images: the
  particle shapes, the debug glyph sheet and two PNG images), zlib-compressed, and the glyph
  sheet's 105 glyph rectangles (characters 32 to 136, from the public-domain misc-fixed 6x13
  face of xfonts-base);
- src/font/builtin_font_data.inc: the default font (characters 32 to 127 of DejaVu Sans Mono
  Bold at 11 points, 96 dpi): its glyph metrics and its PNG sheet;
- tests/games/fonts/mono.png and mono.glyphs: the default font's sheet and glyph table, as a
  game's font for the text tests.

Needs python3-pil, xfonts-base and fonts-dejavu-core. Usage: tools/gen_builtin_images.py
(from the top of the repository).
"""
import gzip
import io
import math
import struct
import zlib

from PIL import Image, ImageDraw, ImageFont, PcfFontFile

MISC_FIXED = "/usr/share/fonts/X11/misc/6x13-ISO8859-1.pcf.gz"
MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"
MONO_PIXELS = 15  # 11 points at 96 dpi, rounded
SHEET_W, SHEET_H = 256, 128
SHAPE = 64
TABLE_COUNT = 18
TABLE_HEAD = 256
DEBUG_FIRST, DEBUG_LAST = 32, 136
DEFAULT_FIRST, DEFAULT_LAST = 32, 127
PITCH = 2  # empty texels between glyphs: each is drawn with a one-texel border


def raw(image):
    rgba = image.convert("RGBA")
    return b"RAW " + struct.pack("<III", rgba.width, rgba.height, 0) + rgba.tobytes()


def png(image):
    out = io.BytesIO()
    image.save(out, "PNG", optimize=True)
    return out.getvalue()


def white_with_alpha(alpha):
    image = Image.new("RGBA", alpha.size, (255, 255, 255, 0))
    image.putalpha(alpha)
    return image


def shape(fn):
    """A 64 x 64 white shape whose alpha is fn(dx, dy, r) in 0..1, from the centre."""
    alpha = Image.new("L", (SHAPE, SHAPE))
    c = (SHAPE - 1) / 2
    for y in range(SHAPE):
        for x in range(SHAPE):
            dx, dy = (x - c) / (SHAPE / 2), (y - c) / (SHAPE / 2)
            v = fn(dx, dy, math.hypot(dx, dy))
            alpha.putpixel((x, y), max(0, min(255, int(v * 255))))
    return white_with_alpha(alpha)


def clamp01(v):
    return max(0.0, min(1.0, v))


def star(dx, dy, r, points):
    a = math.atan2(dy, dx)
    edge = 0.45 + 0.5 * abs(math.cos(a * points / 2)) ** 3
    return clamp01((edge - r) * 8)


def particle(fn):
    """A 64 x 64 white particle shape whose alpha is fn(dx, dy, r, a) in 0..255, with dx, dy in
    texels from the centre texel (32, 32), r their distance and a their angle."""
    alpha = Image.new("L", (SHAPE, SHAPE))
    for y in range(SHAPE):
        for x in range(SHAPE):
            dx, dy = x - SHAPE // 2, y - SHAPE // 2
            v = fn(dx, dy, math.hypot(dx, dy), math.atan2(dy, dx))
            alpha.putpixel((x, y), max(0, min(255, int(v))))
    return white_with_alpha(alpha)


def inside(dx, dy, left, right, top, bottom):
    """Whether the texel of offset (dx, dy) lies in the texel box left..right by top..bottom."""
    return left <= dx + SHAPE // 2 <= right and top <= dy + SHAPE // 2 <= bottom


def ray(d, length):
    return 200 * clamp01(1 - abs(d) / length)


def snow(dx, dy, r):
    """Six arms 3 texels wide and a small hexagon in the middle, opaque."""
    for k in range(3):
        t = math.radians(90 + 60 * k)
        if abs(-dx * math.sin(t) + dy * math.cos(t)) <= 1.5 and r <= 28.5:
            return 255
    return 255 if r <= 6 else 0


# The shapes' extents and strengths follow the runner's shape table; the texels are ours.
PARTICLE_SHAPES = [
    lambda dx, dy, r, a: 255 if abs(dx) + abs(dy) <= 2 else 0,  # pixel: 13 texels
    lambda dx, dy, r, a: 255 * clamp01(28.5 - r),  # disk, radius 28
    lambda dx, dy, r, a: 255 if inside(dx, dy, 3, 60, 3, 60) else 0,  # square
    lambda dx, dy, r, a: (255 * clamp01((6 - abs(dy)) / 4) if inside(dx, dy, 4, 59, 0, 63) else 0),  # line
    lambda dx, dy, r, a: 222 * clamp01((0.45 + 0.5 * abs(math.cos(a * 5 / 2)) ** 3 - r / 30) * 4),  # star
    lambda dx, dy, r, a: 206 * clamp01(1 - abs(r - 26) / 2.5),  # circle, radius 24 to 28
    lambda dx, dy, r, a: 239 * (clamp01((r - 8) / 16) if r <= 24 else clamp01((28 - r) / 4)),  # ring
    lambda dx, dy, r, a: 238 * clamp01(1 - r / 30),  # sphere
    lambda dx, dy, r, a: max(10 + 120 * clamp01(1 - r / 32) ** 2, 255 * clamp01((10 - r) / 6)),  # flare
    lambda dx, dy, r, a: (max(255 * clamp01((6 - r) / 3), ray(dx, 28) if abs(dy) <= 1 else 0,
                              ray(dy, 29) if abs(dx) <= 1 else 0)
                          if inside(dx, dy, 4, 55, 3, 57) else 0),  # spark
    lambda dx, dy, r, a: ((100 + 155 * clamp01(1 - r / (28 + 3 * math.sin(5 * a) + 2 * math.cos(3 * a))))
                          if r <= 28 + 3 * math.sin(5 * a) + 2 * math.cos(3 * a) and inside(dx, dy, 1, 62, 1, 62)
                          else 0),  # explosion
    lambda dx, dy, r, a: 92 * clamp01(1 - r / (26 + 3 * math.sin(4 * a))) * (0.7 + 0.3 * math.cos(dx / 5) * math.cos(dy / 4)),  # cloud
    lambda dx, dy, r, a: 205 * clamp01(1 - r / 30) ** 1.5,  # smoke
    lambda dx, dy, r, a: snow(dx, dy, r) if inside(dx, dy, 6, 57, 3, 60) else 0,  # snow
]


def debug_sheet():
    """The glyph sheet and the rectangle of each character 32..136."""
    font = PcfFontFile.PcfFontFile(gzip.open(MISC_FIXED))
    alpha = Image.new("L", (SHEET_W, SHEET_H))
    rects = []
    x, y = PITCH, PITCH
    for code in range(DEBUG_FIRST, DEBUG_LAST + 1):
        glyph = font.glyph[code]
        w, h = 6, 13
        if x + w + PITCH > SHEET_W:
            x, y = PITCH, y + h + PITCH
        if glyph:
            cell = glyph[3].convert("L").point(lambda v: 255 if v else 0)
            alpha.paste(cell, (x, y))
        rects.append((x, y, w, h))
        x += w + PITCH
    return white_with_alpha(alpha), rects


def default_font():
    """The default font's sheet and glyphs (code, x, y, w, h, shift, offset)."""
    font = ImageFont.truetype(MONO, MONO_PIXELS)
    ascent, descent = font.getmetrics()
    height = ascent + descent
    alpha = Image.new("L", (SHEET_W, SHEET_W))
    draw = ImageDraw.Draw(alpha)
    glyphs = []
    x, y = PITCH, PITCH
    for code in range(DEFAULT_FIRST, DEFAULT_LAST + 1):
        ch = chr(code) if code != 127 else "\u25af"
        left, _, right, _ = font.getbbox(ch)
        w = max(1, right - left)
        if x + w + PITCH > SHEET_W:
            x, y = PITCH, y + height + PITCH
        draw.text((x - left, y), ch, font=font, fill=255)
        glyphs.append((code, x, y, w, height, round(font.getlength(ch)), left))
        x += w + PITCH
    used = y + height + PITCH
    sheet_h = 1 << (used - 1).bit_length()
    return white_with_alpha(alpha.crop((0, 0, SHEET_W, sheet_h))), glyphs


def table(sheet):
    images = [raw(shape(lambda dx, dy, r: 0.0))]
    images += [raw(particle(fn)) for fn in PARTICLE_SHAPES]
    images.append(raw(sheet))
    images.append(png(shape(lambda dx, dy, r: clamp01(1 - r) ** 2)))
    backdrop = Image.new("RGB", (1920, 1080), (24, 28, 36))
    images.append(png(backdrop))
    assert len(images) == TABLE_COUNT
    head = struct.pack("<I", len(images))
    offset = TABLE_HEAD
    for data in images:
        head += struct.pack("<ii", len(data), offset)
        offset += len(data)
    head += bytes(TABLE_HEAD - len(head))
    return head + b"".join(images)


def byte_rows(data, indent="    "):
    rows = []
    for i in range(0, len(data), 24):
        rows.append(indent + ",".join(str(b) for b in data[i : i + 24]) + ",")
    return "\n".join(rows)


def main():
    sheet, rects = debug_sheet()
    data = table(sheet)
    packed = zlib.compress(data, 9)
    with open("src/graphics/builtin_images_data.inc", "w") as out:
        out.write("// Generated by tools/gen_builtin_images.py: the built-in image table, zlib-compressed, and\n")
        out.write("// the glyph sheet's glyph rectangles.\n")
        out.write("constexpr uint32_t kBuiltinImagesSize = %d;\n" % len(data))
        out.write("constexpr uint8_t kBuiltinImagesPacked[] = {\n%s\n};\n" % byte_rows(packed))
        out.write("// The glyph rectangles: {x, y, w, h} of characters %d to %d on the glyph sheet.\n" % (DEBUG_FIRST, DEBUG_LAST))
        out.write("constexpr uint8_t kDebugGlyphRects[][4] = {\n")
        out.write("\n".join("    {%d, %d, %d, %d}," % r for r in rects))
        out.write("\n};\n")
    mono, glyphs = default_font()
    mono_png = png(mono)
    with open("src/font/builtin_font_data.inc", "w") as out:
        out.write("// Generated by tools/gen_builtin_images.py: the built-in default font.\n")
        out.write("// The default font: {code, x, y, w, h, shift, offset}.\n")
        out.write("constexpr int16_t kDefaultGlyphs[][7] = {\n")
        out.write("\n".join("    {%d, %d, %d, %d, %d, %d, %d}," % g for g in glyphs))
        out.write("\n};\n")
        out.write("constexpr uint8_t kDefaultFontPng[] = {\n%s\n};\n" % byte_rows(mono_png))
    mono.save("tests/games/fonts/mono.png")
    with open("tests/games/fonts/mono.glyphs", "w") as out:
        out.write("".join("%d %d %d %d %d %d %d\n" % g for g in glyphs))


if __name__ == "__main__":
    main()
