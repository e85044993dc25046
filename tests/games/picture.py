#!/usr/bin/python3
"""What a game's window shows, against pictures: picture.py TITLE OUTDIR CHECK...

The window titled TITLE is read from the X server ($DISPLAY). Each CHECK is
"FILE at X,Y [tolerance C,N]": the window's rectangle at (X, Y) of FILE's size must
match FILE's red, green and blue within C per channel, with at most N pixels off by
more. A mismatch writes NAME.actual.png beside a copy of the expected image into
OUTDIR. With RUNNER_UPDATE_GOLDENS=1 a FILE inside the working folder (a golden of ours) is
written from the window instead, of the window's size from (X, Y) when it does not exist yet;
any other FILE (the test data) is only ever read. Then the window is asked to
close, as a window manager would. Exit status 0 when every check matched."""
import os
import re
import sys

from PIL import Image
from Xlib import X, display, protocol


def find_window(window, title):
    try:
        if window.get_wm_name() == title:
            return window
        children = window.query_tree().children
    except Exception:  # a window that went away meanwhile
        return None
    for child in children:
        found = find_window(child, title)
        if found:
            return found
    return None


def grab(window):
    g = window.get_geometry()
    raw = window.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xFFFFFFFF)
    return Image.frombytes("RGB", (g.width, g.height), raw.data, "raw", "BGRX")


def check(shot, spec, outdir):
    m = re.fullmatch(r"(\S+) at (\d+),(\d+)(?: tolerance (\d+),(\d+))?", spec.strip())
    if not m:
        print("picture: cannot read the check '%s'" % spec)
        return False
    path, x, y = m.group(1), int(m.group(2)), int(m.group(3))
    per_channel, pixels = int(m.group(4) or 0), int(m.group(5) or 0)
    ours = not os.path.isabs(path) and not os.path.normpath(path).startswith("..")
    if ours and os.environ.get("RUNNER_UPDATE_GOLDENS") == "1":
        size = Image.open(path).size if os.path.exists(path) else (shot.width - x, shot.height - y)
        shot.crop((x, y, x + size[0], y + size[1])).save(path)
        print("picture: wrote %s" % path)
        return True
    if not os.path.exists(path):
        print("picture: %s does not exist (RUNNER_UPDATE_GOLDENS=1 writes a golden)" % path)
        return False
    want = Image.open(path).convert("RGB")
    got = shot.crop((x, y, x + want.width, y + want.height))
    off, first = 0, None
    for py in range(want.height):
        for px in range(want.width):
            a, b = got.getpixel((px, py)), want.getpixel((px, py))
            if max(abs(a[i] - b[i]) for i in range(3)) > per_channel:
                off += 1
                first = first or (px, py, a, b)
    if off <= pixels:
        return True
    name = os.path.splitext(os.path.basename(path))[0]
    got.save(os.path.join(outdir, name + ".actual.png"))
    want.save(os.path.join(outdir, name + ".expected.png"))
    print("picture: %s: %d pixels differ, the first at %d,%d: got %s, want %s (written to %s)"
          % (path, off, first[0], first[1], first[2], first[3], outdir))
    return False


def close(d, window):
    atom = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=d.intern_atom("WM_PROTOCOLS"),
                                         data=(32, [atom, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=0)
    d.sync()


def main():
    title, outdir, specs = sys.argv[1], sys.argv[2], sys.argv[3:]
    d = display.Display()
    window = find_window(d.screen().root, title)
    if not window:
        print("picture: no window titled '%s'" % title)
        return 1
    shot = grab(window)
    ok = all([check(shot, spec, outdir) for spec in specs])
    close(d, window)
    return 0 if ok else 1


sys.exit(main())
