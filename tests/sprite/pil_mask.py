#!/usr/bin/python3
"""Prints the collision mask of a PNG image from Pillow's pixels: a pixel is solid when its
alpha is above the tolerance.

Usage: pil_mask.py IMAGE TOLERANCE
Output: the width and the height, then one line of 0 and 1 per row, top row first.
"""
import sys

from PIL import Image

image = Image.open(sys.argv[1]).convert("RGBA")
tolerance = int(sys.argv[2])
width, height = image.size
alpha = image.getchannel("A").load()
print(width, height)
for y in range(height):
    print("".join("1" if alpha[x, y] > tolerance else "0" for x in range(width)))
