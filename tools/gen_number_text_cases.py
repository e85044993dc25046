#!/usr/bin/env python3
"""Writes tests/value/data/number_text_cases.txt: random doubles (as bit patterns) and their
shortest round-trip digits, taken from Python's repr, for the number-to-text tests.
Each line: 16 hex digits of the double, the digits, the decimal point position n
(the value is 0.DIGITS x 10^n)."""
import random
import struct
import sys
from decimal import Decimal

def digits_of(x):
    sign, digits, exponent = Decimal(repr(abs(x))).as_tuple()
    text = "".join(map(str, digits)).rstrip("0") or "0"
    stripped = len(digits) - len(text)
    # value = 0.text x 10^n
    n = len(digits) + exponent
    return text, n

def main(path, count=4000):
    rng = random.Random(20240501)
    lines = []
    while len(lines) < count:
        bits = rng.getrandbits(64)
        if len(lines) % 4 == 1:   # also ordinary magnitudes
            x = rng.uniform(-1e6, 1e6)
            bits = struct.unpack("<Q", struct.pack("<d", x))[0]
        x = struct.unpack("<d", struct.pack("<Q", bits))[0]
        if x != x or x in (float("inf"), float("-inf")) or x == 0.0:
            continue
        text, n = digits_of(x)
        lines.append("%016x %s %d" % (bits, text, n))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")

if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/value/data/number_text_cases.txt")
