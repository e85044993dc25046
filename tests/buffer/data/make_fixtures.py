#!/usr/bin/env python3
"""Writes buffer_fixtures.inc: zlib streams of a fixed input made by Python's zlib, and the
bytes Python's struct writes for a row of typed values. Run from this folder."""
import struct
import zlib

def text(name, data):
    rows = []
    for i in range(0, len(data), 16):
        rows.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
    return "const uint8_t %s[] = {\n%s\n};\n" % (name, "\n".join(rows) if rows else "    0,")

# The input: text, a run of zeros and bytes of a small linear congruential generator.
source = bytearray(b"The quick brown fox jumps over the lazy dog. " * 12)
source += bytes(200)
x = 12345
for _ in range(300):
    x = (x * 1103515245 + 12345) & 0x7FFFFFFF
    source.append((x >> 16) & 0xFF)

out = ["// Made by make_fixtures.py from Python's zlib and struct; do not edit.\n"]
out.append(text("kZlibInput", source))
out.append(text("kZlibDefault", zlib.compress(bytes(source))))
for level in range(10):
    out.append(text("kZlibLevel%d" % level, zlib.compress(bytes(source), level)))
raw = zlib.compressobj(6, zlib.DEFLATED, -15)
out.append(text("kRawDeflate", raw.compress(bytes(source)) + raw.flush()))
gz = zlib.compressobj(6, zlib.DEFLATED, 31)
out.append(text("kGzip", gz.compress(bytes(source)) + gz.flush()))
# u8 200, s8 -5, u16 65000, s16 -300, u32 4000000000, s32 -123456, f16 1.5, f32 0.1, f64 -2.25,
# bool 1, string "hi", u64 2**40 + 7, text "end"; alignment 1.
typed = struct.pack("<BbHhIie f d ?", 200, -5, 65000, -300, 4000000000, -123456, 1.5, 0.1, -2.25, True)
typed += b"hi\0" + struct.pack("<Q", 2**40 + 7) + b"end"
out.append(text("kStructRow", typed))
open("buffer_fixtures.inc", "w").write("\n".join(out))
