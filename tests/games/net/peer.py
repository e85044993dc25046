#!/usr/bin/python3
"""Peers for the games of games/net: `peer.py raw PORT` plays the clients of raw_server.game
against the game's server on 127.0.0.1:PORT, each step a little after the one before so that
the game sees each write on its own."""
import socket
import struct
import sys
import time

PAUSE = 0.3


def framed(payload):
    return struct.pack("<III", 0xDEADC0DE, 12, len(payload)) + payload


def connect(port):
    for _ in range(200):
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=5)
        except OSError:
            time.sleep(0.05)
    sys.exit("peer: the game's server never answered")


def raw(port):
    first = connect(port)
    time.sleep(PAUSE)
    first.sendall(b"hello")
    time.sleep(PAUSE)
    first.sendall(framed(b"ab") + framed(b"cde"))
    time.sleep(PAUSE)
    second = connect(port)
    refusal = second.recv(16)
    if refusal != b"VL:BYE":
        sys.exit("peer: the second client read %r" % refusal)
    second.close()
    packet = framed(b"wxyz")
    for part in (packet[:13], packet[13:14], packet[14:]):
        first.sendall(part)
        time.sleep(PAUSE)
    first.close()
    time.sleep(PAUSE)
    third = connect(port)
    time.sleep(PAUSE)
    third.close()


def local(port):
    """The game is its own peer."""


if __name__ == "__main__":
    {"raw": raw, "local": local}[sys.argv[1]](int(sys.argv[2]))
