#!/usr/bin/python3
"""The relay of x11_reliable_udp_e2e.sh: `reliable_relay.py PORT PORT_A PORT_B` passes the
reliable packets of the runners on PORT_A and PORT_B to each other through 127.0.0.1:PORT.
It greets each runner with a plain packet holding 4294967294 until that runner's first packet
comes; then, from the first packet on, for WINDOW seconds and at most MESSY packets, it drops,
duplicates, holds back (delivering after the next) and damages packets, chosen by a seeded
generator, with the third packet always damaged and the fifth always duplicated. A packet of
kind 1 or 2 whose id its runner sent before is a resend. After the window it passes packets
unchanged; the resends it sees from QUIET seconds after the window to QUIET + WATCH must be
none, and the acknowledgements then at most two a second each way. Then it ends both games
with a plain packet holding 4294967295 and exits with status 0 when all held."""
import random
import socket
import struct
import sys
import time
import zlib

WINDOW = 2.0
MESSY = 80
QUIET = 4.5
WATCH = 2.5
DEADLINE = 40.0
GO, END = 0xFFFFFFFE, 0xFFFFFFFF


def plain(value):
    body = struct.pack("<B3xI", 0, value)
    return struct.pack("<I", zlib.crc32(body) ^ 0xFFFFFFFF) + body


def main():
    port, side_a, side_b = (int(a) for a in sys.argv[1:4])
    ends = {side_a: ("127.0.0.1", side_b), side_b: ("127.0.0.1", side_a)}
    relay = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    relay.bind(("127.0.0.1", port))
    relay.settimeout(0.05)
    rng = random.Random(20261214)
    started = time.monotonic()
    heard = set()
    seen = {side_a: set(), side_b: set()}
    first = window_end = None
    count = 0
    held = None
    tally = dict(dropped=0, duplicated=0, damaged=0, held=0, resends=0, late_resends=0, late_acks=0)
    while True:
        now = time.monotonic()
        if now - started > DEADLINE:
            print("relay: gave up after %d s: %r" % (DEADLINE, tally))
            return 1
        for side in (side_a, side_b):
            if side not in heard:
                relay.sendto(plain(GO), ("127.0.0.1", side))
        if window_end is not None and now > window_end + QUIET + WATCH:
            break
        try:
            packet, (_, sender) = relay.recvfrom(65536)
        except socket.timeout:
            continue
        if sender not in ends or len(packet) < 12:
            continue
        now = time.monotonic()
        heard.add(sender)
        kind, pid = packet[4], struct.unpack("<I", packet[8:12])[0]
        if kind in (1, 2):
            key = (kind, pid)
            if key in seen[sender]:
                tally["resends"] += 1
                if window_end is not None and now > window_end + QUIET:
                    tally["late_resends"] += 1
            seen[sender].add(key)
            if kind == 2 and window_end is not None and now > window_end + QUIET:
                tally["late_acks"] += 1
        if first is None:
            first = now
        to = ends[sender]
        messy = window_end is None
        if messy and (now - first > WINDOW or count >= MESSY):
            window_end = now
            messy = False
        out = [packet]
        if messy:
            count += 1
            roll = rng.random()
            if count == 3 or (count != 5 and 0.25 <= roll < 0.35):
                at = rng.randrange(len(packet))
                out = [packet[:at] + bytes([packet[at] ^ 0x20]) + packet[at + 1:]]
                tally["damaged"] += 1
            elif count == 5 or 0.15 <= roll < 0.25:
                out = [packet, packet]
                tally["duplicated"] += 1
            elif roll < 0.15:
                out = []
                tally["dropped"] += 1
            elif roll < 0.45 and held is None:
                held = (packet, to)
                out = []
                tally["held"] += 1
        for p in out:
            relay.sendto(p, to)
        if held is not None and held[0] is not packet:
            relay.sendto(*held)
            held = None
    for side in (side_a, side_b):
        relay.sendto(plain(END), ("127.0.0.1", side))
    print("relay: %r" % tally)
    ok = (tally["late_resends"] == 0 and tally["resends"] > 0 and tally["dropped"] > 0
          and tally["late_acks"] <= 2 * WATCH * 2 + 2)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
