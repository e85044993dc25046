#!/usr/bin/python3
"""Makes the inline-bitmap blocks of the vector sprite test game, once.

Run from the repository root: tools/gen_vector_fixtures.py
Needs cjpeg (libjpeg-turbo-progs). Writes into tests/games/vector/:
  check.jpg    an 8 x 8 JPEG of four coloured quarters (cjpeg, quality 95)
  alpha.z      its alpha: 64 bytes, opaque left half, half-transparent right half (zlib)
"""
import subprocess
import zlib

OUT = "tests/games/vector"

quarters = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)]
ppm = bytearray(b"P6\n8 8\n255\n")
for y in range(8):
    for x in range(8):
        ppm += bytes(quarters[(y // 4) * 2 + x // 4])
jpeg = subprocess.run(["cjpeg", "-quality", "95"], input=bytes(ppm), capture_output=True, check=True).stdout
with open(f"{OUT}/check.jpg", "wb") as f:
    f.write(jpeg)
alpha = bytes(255 if x < 4 else 128 for y in range(8) for x in range(8))
with open(f"{OUT}/alpha.z", "wb") as f:
    f.write(zlib.compress(alpha))
