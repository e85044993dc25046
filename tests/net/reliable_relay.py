#!/usr/bin/python3
"""The relay of x11_reliable_udp_e2e.sh: `reliable_relay.py PORT PORT_A PORT_B` passes the
reliable packets of the runners on PORT_A and PORT_B to each other through 127.0.0.1:PORT.
It greets each runner with a plain packet holding 4294967294 until that runner's first packet
comes, and keeps what is meant for a runner not yet heard from until it is; then, from the
first packet passed on, for WINDOW seconds and at most MESSY packets, it drops,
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

WINDOW = 1.5
MESSY = 80
QUIET = 4.5
WATCH = 2.0
DEADLINE = 40.0
GO, END = 0xFFFFFFFE, 0xFFFFFFFF


def plain(value):
    body = struct.pack("<B3xI", 0, value)
    return struct.pack("<I", zlib.crc32(body) ^ 0xFFFFFFFF) + body


class Relay:
    def __init__(self, port, side_a, side_b):
        self.other = {side_a: side_b, side_b: side_a}
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", port))
        self.sock.settimeout(0.05)
        self.rng = random.Random(20261214)
        self.heard = set()
        self.backlog = {side_a: [], side_b: []}
        self.seen = {side_a: set(), side_b: set()}
        self.first = self.window_end = None
        self.count = 0
        self.held = None
        self.tally = dict(dropped=0, duplicated=0, damaged=0, held=0, resends=0, late_resends=0, late_acks=0)

    def late(self, now):
        return self.window_end is not None and now > self.window_end + QUIET

    def count_resend(self, packet, sender, now):
        kind, pid = packet[4], struct.unpack("<I", packet[8:12])[0]
        if kind not in (1, 2):
            return
        if (kind, pid) in self.seen[sender]:
            self.tally["resends"] += 1
            self.tally["late_resends"] += self.late(now)
        self.seen[sender].add((kind, pid))
        self.tally["late_acks"] += kind == 2 and self.late(now)

    def forward(self, packet, to, now):
        if self.first is None:
            self.first = now
        messy = self.window_end is None
        if messy and (now - self.first > WINDOW or self.count >= MESSY):
            self.window_end = now
            messy = False
        out = [packet]
        if messy:
            self.count += 1
            roll = self.rng.random()
            if self.count == 3 or (self.count != 5 and 0.25 <= roll < 0.35):
                at = self.rng.randrange(len(packet))
                out = [packet[:at] + bytes([packet[at] ^ 0x20]) + packet[at + 1:]]
                self.tally["damaged"] += 1
            elif self.count == 5 or 0.15 <= roll < 0.25:
                out = [packet, packet]
                self.tally["duplicated"] += 1
            elif roll < 0.15:
                out = []
                self.tally["dropped"] += 1
            elif roll < 0.45 and self.held is None:
                self.held = (packet, to)
                out = []
                self.tally["held"] += 1
        for p in out:
            self.sock.sendto(p, ("127.0.0.1", to))
        if self.held is not None and self.held[0] is not packet:
            self.sock.sendto(self.held[0], ("127.0.0.1", self.held[1]))
            self.held = None

    def run(self):
        started = time.monotonic()
        while True:
            now = time.monotonic()
            if now - started > DEADLINE:
                print("relay: gave up after %d s: %r" % (DEADLINE, self.tally))
                return 1
            for side in self.other:
                if side not in self.heard:
                    self.sock.sendto(plain(GO), ("127.0.0.1", side))
            if self.window_end is not None and now > self.window_end + QUIET + WATCH:
                break
            try:
                packet, (_, sender) = self.sock.recvfrom(65536)
            except socket.timeout:
                continue
            if sender not in self.other or len(packet) < 12:
                continue
            now = time.monotonic()
            if sender not in self.heard:
                self.heard.add(sender)
                for waiting in self.backlog[sender]:
                    self.forward(waiting, sender, now)
            self.count_resend(packet, sender, now)
            to = self.other[sender]
            if to in self.heard:
                self.forward(packet, to, now)
            else:
                self.backlog[to].append(packet)
        for side in self.other:
            self.sock.sendto(plain(END), ("127.0.0.1", side))
        print("relay: %r" % self.tally)
        t = self.tally
        ok = t["late_resends"] == 0 and t["resends"] > 0 and t["dropped"] > 0 and t["late_acks"] <= 2 * 2 * WATCH + 2
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(Relay(*(int(a) for a in sys.argv[1:4])).run())
