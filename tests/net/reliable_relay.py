#!/usr/bin/python3
"""The relay of x11_reliable_udp_e2e.sh: `reliable_relay.py PORT PORT_A PORT_B` passes the
reliable packets of the runners on PORT_A and PORT_B to each other through 127.0.0.1:PORT.
It greets each runner with a plain packet holding 4294967294 until that runner's first packet
comes, and keeps what is meant for a runner not yet heard from until it is; then the first
MESSY packets passed on it drops, duplicates, holds back (delivering after the next) and
damages, chosen by a seeded generator, with the third packet always damaged and the fifth
always duplicated; the packets after them pass unchanged. A packet of kind 1 or 2 whose id its
runner sent before is a resend.
Each judgement follows from the order of the packets, never from how soon a runner sends: a
runner has the acknowledgement of an id once it acknowledges the acknowledgement packet that
listed it (it takes in the list as it takes in that packet), and must never send that id
again. Once both runners have the acknowledgements of all their NUMBERS data packets, each
must send WATCH more acknowledgement packets (a runner sends one only a second after the one
before by its own clock, so more than a resend's wait passes meanwhile), and the kernel's
arrival times of those show at most one a second. Then it ends both games with a plain packet
holding 4294967295 and exits with status 0 when all held."""
import os
import random
import socket
import struct
import sys
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stamped_udp import receive_stamped, stamped_socket  # noqa: E402

MESSY = 48
NUMBERS = 20  # data packets each game sends
WATCH = 5
ACK_TIME = 1.0  # the runners' wait between two acknowledgement packets, in seconds
DEADLINE = 200.0  # decides failure only
DATA, ACK = 1, 2
GO, END = 0xFFFFFFFE, 0xFFFFFFFF


def plain(value):
    body = struct.pack("<B3xI", 0, value)
    return struct.pack("<I", zlib.crc32(body) ^ 0xFFFFFFFF) + body


class Relay:
    def __init__(self, port, side_a, side_b):
        self.other = {side_a: side_b, side_b: side_a}
        self.sock = stamped_socket(port)
        self.sock.settimeout(0.05)
        self.rng = random.Random(20261214)
        self.heard = set()
        self.backlog = {side_a: [], side_b: []}
        self.seen = {side_a: set(), side_b: set()}
        self.data = {side_a: set(), side_b: set()}
        self.lists = {side_a: {}, side_b: {}}  # acknowledgement packet id: the ids it lists
        self.known = {side_a: set(), side_b: set()}  # ids whose acknowledgement the runner has
        self.watched = None  # once all is acknowledged: each runner's new acknowledgement packets' arrivals
        self.count = 0
        self.held = None
        self.tally = dict(dropped=0, duplicated=0, damaged=0, held=0, resends=0, late_resends=0)

    def take(self, packet, sender, stamp):
        kind, pid = packet[4], struct.unpack("<I", packet[8:12])[0]
        if kind not in (DATA, ACK):
            return
        if (kind, pid) in self.seen[sender]:
            self.tally["resends"] += 1
            self.tally["late_resends"] += pid in self.known[sender]
            return
        self.seen[sender].add((kind, pid))
        if kind == DATA:
            self.data[sender].add(pid)
            return
        listed = [struct.unpack("<I", packet[at:at + 4])[0] for at in range(12, len(packet) - 3, 4)]
        self.lists[sender][pid] = listed
        replies = self.lists[self.other[sender]]
        for k in listed:
            self.known[sender].update(replies.get(k, ()))
        if self.watched is not None:
            self.watched[sender].append(stamp)

    def settled(self):
        return all(len(self.data[s]) >= NUMBERS and self.data[s] <= self.known[s] for s in self.other)

    def forward(self, packet, to):
        out = [packet]
        if self.count < MESSY:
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
        deadline = time.monotonic() + DEADLINE
        while self.watched is None or any(len(w) < WATCH for w in self.watched.values()):
            if time.monotonic() > deadline:
                print("relay: gave up after %d s: %r" % (DEADLINE, self.tally))
                return 1
            for side in self.other:
                if side not in self.heard:
                    self.sock.sendto(plain(GO), ("127.0.0.1", side))
            try:
                packet, (_, sender), stamp = receive_stamped(self.sock, 65536)
            except socket.timeout:
                continue
            if sender not in self.other or len(packet) < 12:
                continue
            if sender not in self.heard:
                self.heard.add(sender)
                for waiting in self.backlog[sender]:
                    self.forward(waiting, sender)
            self.take(packet, sender, stamp)
            if self.watched is None and self.settled():
                self.watched = {side: [] for side in self.other}
            to = self.other[sender]
            if to in self.heard:
                self.forward(packet, to)
            else:
                self.backlog[to].append(packet)
        for side in self.other:
            self.sock.sendto(plain(END), ("127.0.0.1", side))
        print("relay: %r" % self.tally)
        t = self.tally
        ok = t["late_resends"] == 0 and t["resends"] > 0 and t["dropped"] > 0
        for side, stamps in self.watched.items():
            for i in range(len(stamps)):
                for j in range(i + 2, len(stamps)):
                    if None in (stamps[i], stamps[j]) or (stamps[j] - stamps[i]) / 1e9 < ACK_TIME * (j - i - 1):
                        print("relay: acknowledgements %d and %d of port %d too close: %r" % (i, j, side, stamps))
                        ok = False
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(Relay(*(int(a) for a in sys.argv[1:4])).run())
