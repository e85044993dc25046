"""UDP sockets on 127.0.0.1 whose datagrams carry the kernel's time of arrival (Linux). On
loopback a datagram arrives within its sender's send, so the stamps are the sender's send
times: spacing read from them holds however late the sender or the reader was scheduled."""
import socket
import struct
import time

SO_TIMESTAMPNS = 35  # a struct timespec in the ancillary data


def stamped_socket(port=0, wait=60.0):
    """A UDP socket bound to 127.0.0.1:port that stamps each datagram as it arrives. The kernel
    may turn the stamping on a little after it is asked, until then stamping datagrams as they
    are read: a probe socket's datagrams to itself tell when it has. OSError after wait s."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", port))
    sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    probe.bind(("127.0.0.1", 0))
    probe.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
    probe.settimeout(wait)
    deadline = time.time() + wait
    try:
        while True:
            probe.sendto(b"probe", probe.getsockname())
            before = time.time_ns()
            _, _, stamp = receive_stamped(probe, 16)
            if stamp is not None and stamp < before:
                return sock
            if time.time() > deadline:
                raise OSError("datagrams are never stamped as they arrive")
            time.sleep(0.05)
    finally:
        probe.close()


def receive_stamped(sock, size):
    """The next datagram, its sender and its arrival in nanoseconds (None when unstamped)."""
    data, ancillary, _, sender = sock.recvmsg(size, socket.CMSG_SPACE(16))
    for level, kind, payload in ancillary:
        if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS and len(payload) >= 16:
            seconds, nanos = struct.unpack("<qq", payload[:16])
            return data, sender, seconds * 1000000000 + nanos
    return data, sender, None
