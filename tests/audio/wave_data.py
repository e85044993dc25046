# The samples of a 16-bit WAV file as a tuple, interleaved as recorded.
import struct
import sys


def data(path):
    # A device that was not closed leaves the sizes unwritten: the data then runs to the end.
    b = open(path, "rb").read()
    at = 12
    while at + 8 <= len(b):
        tag, size = b[at:at + 4], struct.unpack_from("<I", b, at + 4)[0]
        if tag == b"data":
            end = len(b) if size == 0 or size > len(b) - at - 8 else at + 8 + size
            raw = b[at + 8:end]
            return struct.unpack("<%dh" % (len(raw) // 2), raw[:len(raw) // 2 * 2])
        at += 8 + size + (size & 1)
    sys.exit("no data chunk in " + path)


def sound_frames(path):
    # The left channel of a recording whose channels must be equal, silence left out: a loaded
    # machine may starve the system library's queue, which adds silence and never loses sound.
    played = data(path)
    left, right = played[0::2], played[1::2]
    if any(l != r for l, r in zip(left, right)):
        sys.exit("the channels differ")
    sound = [s for s in left if s != 0]
    print("sound frames:", len(sound))
    return sound
