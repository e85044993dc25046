#!/usr/bin/env python3
"""Compresses or inflates a file with Python's zlib, for the stream interop tests.

usage: zlib_tool.py deflate|inflate INPUT OUTPUT
"""
import sys
import zlib

mode, source, target = sys.argv[1:4]
with open(source, "rb") as f:
    data = f.read()
result = zlib.compress(data) if mode == "deflate" else zlib.decompress(data)
with open(target, "wb") as f:
    f.write(result)
