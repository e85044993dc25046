#!/usr/bin/env python3
"""Reads a high-score file with struct, independently of the runner, for its tests.

usage: hiscore_reader.py FILE
Prints one "length:name:score" line per entry; exits 1 when the magic, the size word, a
padding byte or the record count is wrong.
"""
import struct
import sys

with open(sys.argv[1], "rb") as f:
    data = f.read()
magic, size = struct.unpack_from("<4sI", data, 0)
if magic != b"HISC" or size != len(data):
    sys.exit("bad header: %r %d for %d bytes" % (magic, size, len(data)))
at = 8
for _ in range(10):
    (length,) = struct.unpack_from("<I", data, at)
    at += 4
    name = data[at:at + length]
    padding = data[at + length:at + (length + 3) // 4 * 4]
    if any(b != 0xF0 for b in padding):
        sys.exit("padding is not 0xF0: %r" % padding)
    at += (length + 3) // 4 * 4
    (score,) = struct.unpack_from("<i", data, at)
    at += 4
    print("%d:%s:%d" % (length, name.decode("utf-8"), score))
if at != len(data):
    sys.exit("%d bytes after the tenth record" % (len(data) - at))
