#!/usr/bin/env python3
"""The JSON text our writer must give for each file read by Python's json module.

Usage: json_oracle.py FILE... Prints one line a file: its name, a tab, and the expected text
in hex. Python decodes; the text is then written in the runner's layout and with its rules:
ints in the 32-bit range as ints, every other number as a double with 32 significant digits
and a decimal point, a key met again replacing the first and moving to the end, a string
ending at its first NUL, surrogates that Python leaves alone in three bytes each.
"""
import json
import os
import sys

INT64_MAX = 2**63 - 1


def text_bytes(s):
    b = s.encode("utf-8", "surrogatepass")
    return b.split(b"\0", 1)[0]


def escaped(b):
    named = {0x08: b"\\b", 0x09: b"\\t", 0x0A: b"\\n", 0x0D: b"\\r", 0x22: b'\\"', 0x5C: b"\\\\", 0x2F: b"\\/"}
    out = bytearray(b'"')
    for c in b:
        if c in named:
            out += named[c]
        elif c < 0x20:
            out += b"\\u00%02x" % c
        else:
            out.append(c)
    return bytes(out + b'"')


def double(d):
    t = b"%.32g" % d
    return t if b"." in t else t + b".0"


def write(v):
    if v is None:
        return b"null"
    if v is True:
        return b"true"
    if v is False:
        return b"false"
    if isinstance(v, int):
        if -2**31 <= v < 2**31:
            return b"%d" % v
        return double(float(max(-INT64_MAX - 1, min(INT64_MAX, v))))  # the scan saturates
    if isinstance(v, float):
        return double(v)
    if isinstance(v, str):
        return escaped(text_bytes(v))
    if isinstance(v, list) and not isinstance(v, Members):
        return b"[ ]" if not v else b"[ " + b", ".join(write(x) for x in v) + b" ]"
    members = [escaped(k) + b": " + write(x) for k, x in v]
    return b"{ }" if not members else b"{ " + b", ".join(members) + b" }"


class Members(list):
    """An object's members as (key bytes, value) pairs, in order."""


def pairs(items):
    kept = Members()
    for k, v in items:
        k = text_bytes(k)
        kept = Members((a, b) for a, b in kept if a != k)
        kept.append((k, v))
    return kept


def main():
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            value = json.loads(f.read().decode("utf-8"), object_pairs_hook=pairs)
        print(os.path.basename(path) + "\t" + write(value).hex())


if __name__ == "__main__":
    main()
