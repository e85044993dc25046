#!/usr/bin/python3
"""Writes the program's built-in images and fonts:

- src/graphics/builtin_images_data.inc: the built-in image table (eighteen images: the
  particle shapes, the debug glyph sheet and two PNG images), zlib-compressed;
- src/font/builtin_font_data.inc: the debug font's 105 glyph rectangles (characters 32 to
  136 on the glyph sheet, from the public-domain misc-fixed 6x13 face of xfonts-base) and the
  default font (characters 32 to 127 of DejaVu Sans Mono Bold at 11 points, 96 dpi): its
  glyph metrics and its PNG sheet;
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


PARTICLE_SHAPES = [
    lambda dx, dy, r: 1.0 if abs(dx) < 0.1 and abs(dy) < 0.1 else 0.0,  # pixel
    lambda dx, dy, r: clamp01((0.9 - r) * 16),  # disk
    lambda dx, dy, r: 1.0 if abs(dx) < 0.9 and abs(dy) < 0.9 else 0.0,  # square
    lambda dx, dy, r: 1.0 if abs(dy) < 0.08 and abs(dx) < 0.95 else 0.0,  # line
    lambda dx, dy, r: star(dx, dy, r, 5),  # star
    lambda dx, dy, r: clamp01((0.95 - r) * 16) * clamp01((r - 0.7) * 16),  # circle
    lambda dx, dy, r: clamp01((0.9 - r) * 12) * clamp01((r - 0.35) * 12),  # ring
    lambda dx, dy, r: clamp01(1 - r) ** 0.7,  # sphere
    lambda dx, dy, r: clamp01(1 - r) ** 3 + clamp01(0.06 - min(abs(dx), abs(dy))) * 10 * clamp01(1 - r),  # flare
    lambda dx, dy, r: clamp01(0.05 - min(abs(dx), abs(dy))) * 20 * clamp01(1 - r),  # spark
    lambda dx, dy, r: clamp01(1 - r) * (0.6 + 0.4 * math.sin(8 * math.atan2(dy, dx))),  # explosion
    lambda dx, dy, r: clamp01(1 - r) ** 1.5 * (0.7 + 0.3 * math.cos(5 * dx) * math.cos(4 * dy)),  # cloud
    lambda dx, dy, r: clamp01(1 - r) ** 2 * (0.5 + 0.5 * math.cos(3 * dx + 2 * dy)),  # smoke
    lambda dx, dy, r: star(dx, dy, r, 6) * clamp01((0.95 - r) * 8),  # snow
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
    images += [raw(shape(fn)) for fn in PARTICLE_SHAPES]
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
        out.write("// Generated by tools/gen_builtin_images.py: the built-in image table, zlib-compressed.\n")
        out.write("constexpr uint32_t kBuiltinImagesSize = %d;\n" % len(data))
        out.write("constexpr uint8_t kBuiltinImagesPacked[] = {\n%s\n};\n" % byte_rows(packed))
    mono, glyphs = default_font()
    mono_png = png(mono)
    with open("src/font/builtin_font_data.inc", "w") as out:
        out.write("// Generated by tools/gen_builtin_images.py: the built-in fonts' glyphs.\n")
        out.write("// The debug font: {x, y, w, h} of characters %d to %d on the glyph sheet.\n" % (DEBUG_FIRST, DEBUG_LAST))
        out.write("constexpr uint8_t kDebugGlyphRects[][4] = {\n")
        out.write("\n".join("    {%d, %d, %d, %d}," % r for r in rects))
        out.write("\n};\n")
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
