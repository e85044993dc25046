#!/usr/bin/env python3
"""Cases for the string built-ins with Python's code-point operations as the oracle.

Usage: string_oracle.py SEED COUNT. Prints one case a line, texts in hex:
  length TEXT N | pos SUB TEXT N | copy TEXT INDEX COUNT RESULT | char_at TEXT INDEX RESULT |
  ord_at TEXT INDEX N
Texts are random valid UTF-8 without NUL, some long enough to be indexed by position.
"""
import random
import sys

# One range per encoded length, surrogates left out (they are not valid UTF-8).
RANGES = [(0x01, 0x7F), (0x80, 0x7FF), (0x800, 0xD7FF), (0xE000, 0xFFFF), (0x10000, 0x10FFFF)]


def random_text(rng, length):
    alphabet = [chr(rng.randint(*rng.choice(RANGES))) for _ in range(6)] + ["a", "b"]  # repeats make matches
    return "".join(rng.choice(alphabet) if rng.random() < 0.7 else chr(rng.randint(*rng.choice(RANGES)))
                   for _ in range(length))


def h(text):
    return text.encode("utf-8").hex() or "-"


def main():
    rng = random.Random(int(sys.argv[1]))
    for _ in range(int(sys.argv[2])):
        text = random_text(rng, rng.choice([0, 1, 3, 12, 40, 300]))
        n = len(text)
        print("length", h(text), n)
        if n:
            start = rng.randint(0, n - 1)
            sub = text[start:start + rng.randint(1, 4)] if rng.random() < 0.8 else random_text(rng, 2) or "x"
            print("pos", h(sub), h(text), text.find(sub) + 1)
        for _ in range(4):
            index = rng.randint(-2, n + 3)
            count = rng.randint(-2, 8)
            k = max(index, 1) - 1
            print("copy", h(text), index, count, h(text[k:k + max(count, 0)]))
            print("char_at", h(text), index, h(text[k] if k < n else ""))
            print("ord_at", h(text), index, ord(text[k]) if k < n else -1)


main()
