#!/usr/bin/python3
"""Makes the image decoders' test fixtures and their reference pixels, once.

Run from the repository root: tools/gen_image_fixtures.py [PNGSUITE_DIR]
Needs Pillow (python3-pil), cjpeg and djpeg (libjpeg-turbo-progs) and gifbuild
(giflib-tools). Writes into tests/texture/data/:
  pngsuite.ref       reference RGBA of every valid PngSuite image, decoded by Pillow
  *.jpg, *.gif       small JPEG and GIF files
  fixtures.ref       their reference RGBA: djpeg for the JPEG files, Pillow for the rest

A reference file is a 4-byte little-endian length followed by zlib data holding: uint32
count, then per image a length-prefixed name, uint32 width, uint32 height, one tolerance
byte (the largest channel difference allowed) and width * height * 4 bytes R, G, B, A.
"""
import io
import os
import struct
import subprocess
import sys
import tempfile
import zlib

from PIL import Image

OUT = "tests/texture/data"


def write_refs(path, entries):
    raw = bytearray(struct.pack("<I", len(entries)))
    for name, width, height, tolerance, rgba in entries:
        assert len(rgba) == width * height * 4, name
        raw += bytes([len(name)]) + name.encode() + struct.pack("<IIB", width, height, tolerance) + rgba
    with open(path, "wb") as f:
        f.write(struct.pack("<I", len(raw)) + zlib.compress(bytes(raw), 9))


def png_header(path):
    with open(path, "rb") as f:
        head = f.read(33)
    return head[24], head[25]  # bit depth, colour type


def pngsuite_entry(path):
    """8-bit RGBA as the runner's decoder must give it. Pillow leaves three things to do by
    hand: it compares a low-bit grey key before scaling the samples, it clamps 16-bit grey
    instead of scaling it, and it compares a 16-bit RGB key with the 8-bit samples."""
    depth, colour_type = png_header(path)
    im = Image.open(path)
    im.load()
    key = im.info.get("transparency")
    w, h = im.size
    if im.mode == "I":
        samples = list(im.getdata())
        out = bytearray()
        for v in samples:
            g = v >> 8
            out += bytes([g, g, g, 0 if v == key else 255])
        return w, h, 1, bytes(out)
    if im.mode == "L" and key is not None:
        scaled = key * 255 // ((1 << depth) - 1)
        out = bytearray()
        for g in im.getdata():
            out += bytes([g, g, g, 0 if g == scaled else 255])
        return w, h, 0, bytes(out)
    if im.mode == "RGB" and key is not None and depth == 16:
        assert all(c % 257 == 0 for c in key), path  # the key's high bytes decide
        key8 = tuple(c >> 8 for c in key)
        out = bytearray()
        for p in im.getdata():
            out += bytes(p) + bytes([0 if p == key8 else 255])
        return w, h, 1, bytes(out)
    return w, h, 1 if depth == 16 else 0, im.convert("RGBA").tobytes()


def make_pngsuite(folder):
    entries = []
    for name in sorted(os.listdir(folder)):
        if name.endswith(".png") and not name.startswith("x"):
            entries.append((name,) + pngsuite_entry(os.path.join(folder, name)))
    write_refs(os.path.join(OUT, "pngsuite.ref"), entries)
    return len(entries)


def pattern_rgb(w, h):
    return Image.frombytes("RGB", (w, h), bytes(
        v for y in range(h) for x in range(w) for v in ((x * 7) % 256, (y * 11) % 256, (x * y + 40) % 256)))


def djpeg_rgba(path):
    pnm = subprocess.run(["djpeg", "-pnm", path], check=True, capture_output=True).stdout
    im = Image.open(io.BytesIO(pnm))
    return im.size[0], im.size[1], 0, im.convert("RGBA").tobytes()


def make_jpegs(tmp, entries):
    ppm = os.path.join(tmp, "pattern.ppm")
    pattern_rgb(37, 23).save(ppm)
    for name, options in (("baseline.jpg", []), ("progressive.jpg", ["-progressive"]),
                          ("grey.jpg", ["-grayscale"])):
        path = os.path.join(OUT, name)
        with open(path, "wb") as f:
            subprocess.run(["cjpeg", "-quality", "85"] + options + [ppm], check=True, stdout=f)
        entries.append((name,) + djpeg_rgba(path))
    # Pillow writes CMYK with an Adobe marker and inverted samples; the decoder hands over the
    # stored bytes, which Pillow gives back when packed inverted again.
    path = os.path.join(OUT, "cmyk.jpg")
    pattern_rgb(19, 9).convert("CMYK").save(path, quality=90)
    im = Image.open(path)
    entries.append(("cmyk.jpg", im.size[0], im.size[1], 0, im.tobytes("raw", "CMYK;I")))


MAP8 = ["0 0 0", "255 0 0", "0 255 0", "0 0 255", "255 255 0", "0 255 255", "255 0 255", "255 255 255"]
KEYS = "abcdefgh"


def colour_table(colours):
    return "".join(f"\trgb {c} is {KEYS[i]}\n" for i, c in enumerate(colours)) + "end\n"


def raster(w, h, shift=0):
    return "".join("".join(KEYS[(x + y + shift) % 8] for x in range(w)) + "\n" for y in range(h))


def gif_text(screen, frame, local=None, transparent=None, interlaced=False, shift=0):
    text = f"screen width {screen[0]}\nscreen height {screen[1]}\nscreen colors 8\nscreen background 0\n"
    text += "screen map\n" + colour_table(MAP8) + "\n"
    if transparent is not None:
        text += ("graphics control\n\tdisposal mode 0\n\tuser input flag off\n\tdelay 0\n"
                 f"\ttransparent index {transparent}\nend\n\n")
    left, top, w, h = frame
    text += f"image\nimage left {left}\nimage top {top}\n"
    if interlaced:
        text += "image interlaced\n"
    if local:
        text += "image map\n" + colour_table(local)
    return text + f"image bits {w} by {h}\n" + raster(w, h, shift)


def pillow_first_frame(path):
    """Pillow's first frame, with what lies outside the frame left transparent black."""
    im = Image.open(path)
    left, top, right, bottom = im.tile[0][1]
    rgba = im.convert("RGBA")
    w, h = rgba.size
    px = rgba.load()
    out = bytearray(w * h * 4)
    for y in range(top, bottom):
        for x in range(left, right):
            out[(y * w + x) * 4:(y * w + x) * 4 + 4] = bytes(px[x, y])
    return w, h, 0, bytes(out)


def lzw_uncompressed(indices, code_size):
    """GIF LZW data that only ever emits literals (a clear code before the table grows)."""
    clear, end = 1 << code_size, (1 << code_size) + 1
    width = code_size + 1
    codes = []
    for i, v in enumerate(indices):
        if i % ((1 << width) - end - 2) == 0:
            codes.append(clear)
        codes.append(v)
    codes.append(end)
    bits, nbits, out = 0, 0, bytearray()
    for c in codes:
        bits |= c << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits)
    blocks = bytearray([code_size])
    for i in range(0, len(out), 255):
        blocks += bytes([len(out[i:i + 255])]) + out[i:i + 255]
    return bytes(blocks + b"\0")


def gif_index_beyond_map():
    """A 4 x 2 GIF whose 4-colour map is smaller than the raster's 8-bit codes."""
    indices = [0, 1, 2, 3, 4, 7, 200, 255]
    colours = bytes([10, 20, 30, 200, 0, 0, 0, 200, 0, 0, 0, 200])
    data = b"GIF89a" + struct.pack("<HHBBB", 4, 2, 0x80 | 0x01, 0, 0) + colours
    data += b"," + struct.pack("<HHHHB", 0, 0, 4, 2, 0) + lzw_uncompressed(indices, 8) + b";"
    rgba = bytearray()
    for v in indices:
        rgba += colours[v * 3:v * 3 + 3] + b"\xff" if v < 4 else b"\0\0\0\0"
    return data, (4, 2, 0, bytes(rgba))


def make_gifs(entries):
    local = ["10 20 30", "40 50 60", "70 80 90", "100 110 120", "130 140 150", "160 170 180",
             "190 200 210", "220 230 240"]
    cases = {
        "global.gif": gif_text((8, 6), (0, 0, 8, 6)),
        "local.gif": gif_text((8, 6), (0, 0, 8, 6), local=local),
        "transparent5.gif": gif_text((8, 6), (0, 0, 8, 6), transparent=5, shift=3),
        "offset.gif": gif_text((10, 8), (3, 2, 4, 3), shift=1),
        "interlaced.gif": gif_text((5, 11), (0, 0, 5, 11), interlaced=True, shift=2),
    }
    for name, text in cases.items():
        path = os.path.join(OUT, name)
        with open(path, "wb") as f:
            subprocess.run(["gifbuild"], input=text.encode(), check=True, stdout=f)
        entries.append((name,) + pillow_first_frame(path))
    data, ref = gif_index_beyond_map()
    with open(os.path.join(OUT, "beyond_map.gif"), "wb") as f:
        f.write(data)
    entries.append(("beyond_map.gif",) + ref)


def main():
    suite = sys.argv[1] if len(sys.argv) > 1 else "tests/data/pngsuite/png"
    os.makedirs(OUT, exist_ok=True)
    count = make_pngsuite(suite)
    entries = []
    with tempfile.TemporaryDirectory() as tmp:
        make_jpegs(tmp, entries)
    make_gifs(entries)
    write_refs(os.path.join(OUT, "fixtures.ref"), entries)
    print(f"{count} PngSuite references, {len(entries)} fixtures")


if __name__ == "__main__":
    main()
