#!/usr/bin/env python3
"""Writes tests/lang/data/regexp_bytes_oracle.tsv: the match positions Python's re finds for
simple patterns over UTF-8 subjects taken as bytes. The runner's patterns see single bytes
too, so its "index" and "lastIndex" must give the same byte offsets.

Columns: the pattern's bytes in hex, the flags ("-" or "i"), the subject's bytes in hex, then
the matches left to right without overlap as "start-end" joined by " " ("none" when none).
The patterns never match the empty text.

Usage: tools/gen_regexp_bytes_oracle.py > tests/lang/data/regexp_bytes_oracle.tsv
"""
import random
import re

PATTERNS = ["x", "ab", "[a-c]+", ".", "..", "\u00e9", "\u00e9+", "[^x]", "a.b", "\u4e2d.", "(x)(y)?",
            "[\u00e9x]", "\\d+", "[A-Z]", "x|\u00e9", "\U0001F600"]
ALPHABET = list("abcxyAB1 ") + ["\u00e9", "\u4e2d", "\U0001F600", "\u00df", "\n"]


def main():
    rng = random.Random(115)
    rows = []
    for _ in range(500):
        pattern = rng.choice(PATTERNS)
        flags = rng.choice(["-", "i"])
        subject = "".join(rng.choice(ALPHABET) for _ in range(rng.randint(0, 14)))
        regex = re.compile(pattern.encode(), re.IGNORECASE if flags == "i" else 0)
        data = subject.encode()
        found = ["%d-%d" % m.span() for m in regex.finditer(data)]
        rows.append("\t".join([pattern.encode().hex(), flags, data.hex() or "-", " ".join(found) or "none"]))
    print("\n".join(rows))


if __name__ == "__main__":
    main()
