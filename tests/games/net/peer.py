#!/usr/bin/python3
"""Peers for the games of games/net and games/netns: `peer.py MODE PORT PORT2` plays the other
end of the game named MODE_*.game, on 127.0.0.1 (the game's sockets, or the peer's own server,
on PORT and PORT2). Each step waits a little after the one before so that the game sees each
write on its own. A peer that serves touches the file named by $RUNNER_NET_READY once it
listens; the others touch it at once. Any mismatch ends the peer with a message and status 1."""
import asyncio
import os
import random
import socket
import struct
import sys
import time

PAUSE = 0.3
PIECE_PAUSE = 0.05
GREETING = b"KXNET-HELLO-V0001\0"
ANSWER = struct.pack("<IIII", 0xCAFEB0BA, 0x0BADF00D, 16, 0)
CONFIRMATION = struct.pack("<III", 0xC0FFEE11, 0x600DD00D, 12)
RFC_KEY, RFC_ACCEPT = "dGhlIHNhbXBsZSBub25jZQ==", "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="


def framed(payload):
    return struct.pack("<III", 0xDEADC0DE, 12, len(payload)) + payload


def expect(what, got, want):
    if got != want:
        sys.exit("peer: %s: got %r, expected %r" % (what, got[:64], want[:64]))


def ready():
    path = os.environ.get("RUNNER_NET_READY")
    if path:
        open(path, "w").close()


def connect(port):
    for _ in range(600):
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=60)
        except OSError:
            time.sleep(0.05)
    sys.exit("peer: the game's server never answered")


def recv_exactly(sock, count):
    data = b""
    while len(data) < count:
        more = sock.recv(count - len(data))
        if not more:
            break
        data += more
    return data


def serve_one(port, timeout):
    """Listens on PORT, says it is ready and takes one client within timeout seconds."""
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(1)
    ready()
    listener.settimeout(timeout)
    client, _ = listener.accept()
    return listener, client


def wait_closed(sock):
    """Ends our side and waits until the game has closed its side too."""
    sock.shutdown(socket.SHUT_WR)
    while sock.recv(64):
        pass
    sock.close()


def raw(port, _):
    # The game answers each data event with the first byte it got: each step waits for that,
    # so no two writes can meet in one read however the machine schedules the game.
    first = connect(port)
    first.sendall(b"hello")
    expect("the answer to the raw bytes", recv_exactly(first, 1), b"h")
    first.sendall(framed(b"ab") + framed(b"cde"))
    expect("the answers to the two packets", recv_exactly(first, 2), b"ac")
    second = connect(port)
    refusal = second.recv(16)
    if refusal != b"VL:BYE":
        sys.exit("peer: the second client read %r" % refusal)
    second.close()
    packet = framed(b"wxyz")
    for part in (packet[:13], packet[13:14], packet[14:]):
        first.sendall(part)
        time.sleep(PAUSE)
    expect("the answer to the packet in parts", recv_exactly(first, 1), b"w")
    # The third client comes once the game has let the first go, so the one place is free.
    wait_closed(first)
    wait_closed(connect(port))


def local(port, _):
    """The game is its own peer."""


def udp(port, server_port):
    """Pings the game's socket (PORT) with its own port as text until the game answers with a
    framed and then a raw datagram; then sends the same to the game's datagram server (PORT2),
    which answers from its port, and two framed datagrams, the second announcing 100 bytes and
    carrying 3."""
    peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    peer.bind(("127.0.0.1", 0))
    peer.settimeout(0.5)
    own = str(peer.getsockname()[1]).encode() + b"\0"
    for _ in range(120):
        # An empty datagram first each time: it must not hold back the one behind it.
        peer.sendto(b"", ("127.0.0.1", port))
        peer.sendto(own, ("127.0.0.1", port))
        try:
            first, sender = peer.recvfrom(256)
            break
        except socket.timeout:
            continue
    else:
        sys.exit("peer: the game never answered the datagrams")
    expect("the sender of the answer", sender, ("127.0.0.1", port))
    expect("network_send_udp", first, framed(b"hello"))
    peer.settimeout(10)
    expect("network_send_udp_raw", peer.recv(256), b"hello")
    peer.sendto(b"", ("127.0.0.1", server_port))
    peer.sendto(own, ("127.0.0.1", server_port))
    answer, sender = peer.recvfrom(256)
    expect("the server's answer", (answer, sender), (b"hello", ("127.0.0.1", server_port)))
    peer.sendto(framed(b"xyz"), ("127.0.0.1", server_port))
    peer.sendto(struct.pack("<III", 0xDEADC0DE, 12, 100) + b"xyz", ("127.0.0.1", server_port))


def broadcast(port, _):
    """Listens on every address of the private network for the game's broadcast."""
    peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    peer.bind(("0.0.0.0", port))
    peer.settimeout(30)
    ready()
    expect("the broadcast", peer.recv(256), b"hello")


def upgrade_request(connection):
    return ("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: %s\r\n"
            "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (connection, RFC_KEY)).encode()


def masked_frame(payload):
    mask = b"\x01\x02\x03\x04"
    size = len(payload)
    head = (bytes([0x82, 0x80 | 127]) + struct.pack(">Q", size) if size > 65535 else
            bytes([0x82, 0x80 | 126]) + struct.pack(">H", size) if size > 125 else bytes([0x82, 0x80 | size]))
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


def upgraded(port):
    """A raw client upgraded with the RFC's sample key, the accept value checked."""
    client = connect(port)
    client.sendall(upgrade_request("Upgrade"))
    response = b""
    while b"\r\n\r\n" not in response:
        more = client.recv(4096)
        if not more:
            sys.exit("peer: no upgrade response, after %r" % response)
        response += more
    if ("Sec-WebSocket-Accept: %s\r\n" % RFC_ACCEPT).encode() not in response:
        sys.exit("peer: the upgrade response lacks the RFC accept value: %r" % response)
    return client


def wsserver(port, handshake_port):
    """Against the game's raw WebSocket server of one client (PORT): a strict client's echo and
    ping, a raw client's RFC key and 70,000-byte echo, a request without "Connection: Upgrade",
    a client that must find the place its dropped one left, and one whose first frame came with
    its upgrade request; then, on the game's handshaking WebSocket server (PORT2), a client that
    leaves before its upgrade request and a strict client through the greeting exchange."""
    import websockets

    async def strict_echo():
        for _ in range(600):
            try:
                async with websockets.connect("ws://127.0.0.1:%d/" % port, close_timeout=0.2) as ws:
                    await ws.send(b"hello")
                    expect("the raw server's echo", await ws.recv(), b"hello")
                    await asyncio.wait_for(await ws.ping(b"ping!"), 10)
                    return
            except OSError:
                await asyncio.sleep(0.05)
        sys.exit("peer: the game's WebSocket server never answered")

    asyncio.run(strict_echo())
    time.sleep(PAUSE)
    client = upgraded(port)
    message = bytes(i % 251 for i in range(70000))
    client.sendall(masked_frame(message))
    expect("the 70,000-byte echo's header", recv_exactly(client, 10), bytes([0x82, 127, 0, 0, 0, 0, 0, 1, 17, 112]))
    expect("the 70,000-byte echo", recv_exactly(client, 70000), message)
    client.close()
    time.sleep(PAUSE)
    refused = connect(port)
    refused.sendall(upgrade_request("keep-alive"))
    expect("the answer to a request without Connection: Upgrade", refused.recv(4096), b"")
    refused.close()
    time.sleep(PAUSE)
    upgraded(port).close()
    time.sleep(PAUSE)
    # A frame in the same write as the upgrade request is a message of its own.
    early = connect(port)
    early.sendall(upgrade_request("Upgrade") + masked_frame(b"early"))
    response = b""
    while b"\r\n\r\n" not in response or len(response.split(b"\r\n\r\n", 1)[1]) < 7:
        more = early.recv(4096)
        if not more:
            sys.exit("peer: no echo of the frame behind the upgrade request, after %r" % response)
        response += more
    expect("the echo of the frame behind the upgrade request", response.split(b"\r\n\r\n", 1)[1],
           bytes([0x82, 5]) + b"early")
    early.close()
    time.sleep(PAUSE)
    # A client that leaves before its upgrade request, never reported connected.
    connect(handshake_port).close()

    async def strict_handshake():
        async with websockets.connect("ws://127.0.0.1:%d/" % handshake_port, close_timeout=0.2) as ws:
            expect("the greeting", await ws.recv(), GREETING)
            await ws.send(ANSWER)
            expect("the confirmation", await ws.recv(), CONFIRMATION)
            await ws.send(b"hi")
            expect("the framed echo", await ws.recv(), framed(b"hi"))

    asyncio.run(strict_handshake())


def wsclient(port, _):
    """A strict WebSocket server for the game's client: echoes two messages (5 and 70,000
    bytes), which it takes only as masked frames, and pings the game before the second echo."""
    import websockets

    async def echo(ws, *_):
        for size in (5, 70000):
            message = await ws.recv()
            expect("a message of the game", len(message), size)
            if size == 70000:
                await asyncio.wait_for(await ws.ping(b"ping!"), 10)
            await ws.send(message)
        done.set_result(True)

    async def serve():
        global done
        done = asyncio.get_running_loop().create_future()
        async with websockets.serve(echo, "127.0.0.1", port):
            ready()
            await asyncio.wait_for(done, 60)

    asyncio.run(serve())


def unmasked_frame(opcode, payload):
    return bytes([0x80 | opcode, len(payload)]) + payload


def read_frame(client):
    """One masked frame of the game: its opcode and unmasked payload."""
    head = recv_exactly(client, 2)
    if len(head) < 2 or not head[1] & 0x80 or head[1] & 0x7F > 125:
        sys.exit("peer: not a short masked frame: %r" % head)
    mask = recv_exactly(client, 4)
    body = recv_exactly(client, head[1] & 0x7F)
    return head[0] & 0x0F, bytes(b ^ mask[i % 4] for i, b in enumerate(body))


def wssync(port, _):
    """A raw WebSocket server for the game's synchronous connect with the greeting exchange:
    the upgrade response, then the greeting on its own; after the answer one packet holding a
    ping, the confirmation and two framed messages. The ping must come back as a pong."""
    listener, client = serve_one(port, 30)
    client.settimeout(10)
    request = b""
    while b"\r\n\r\n" not in request:
        more = client.recv(4096)
        if not more:
            sys.exit("peer: the upgrade request ended early: %r" % request)
        request += more
    from base64 import b64encode
    from hashlib import sha1
    key = [line.split(b":", 1)[1].strip() for line in request.split(b"\r\n") if line.lower().startswith(b"sec-websocket-key:")]
    if not key:
        sys.exit("peer: no key in %r" % request)
    accept = b64encode(sha1(key[0] + b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest())
    client.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
    time.sleep(PAUSE)
    client.sendall(unmasked_frame(2, GREETING))
    expect("the answer", read_frame(client), (2, ANSWER))
    client.sendall(unmasked_frame(9, b"ping") + unmasked_frame(2, CONFIRMATION) +
                   unmasked_frame(2, framed(b"first\0")) + unmasked_frame(2, framed(b"second\0")))
    expect("the pong", read_frame(client), (10, b"ping"))
    client.settimeout(30)
    try:
        while client.recv(4096):
            pass
    except ConnectionResetError:
        pass
    client.close()
    listener.close()


def stall(port, _):
    """Two clients of the game's raw server: the first reads nothing until the second hears
    "ffff" (the game's sends to the first were refused); then the first reads whole 1 MiB
    messages of "x", at least 15 of them, up to the "EEEE" behind them, and answers "ok"."""
    flooded = connect(port)
    time.sleep(PAUSE)  # the game floods the client that came first
    control = connect(port)
    expect("the word of the control connection", recv_exactly(control, 4), b"ffff")
    received = bytearray()
    while not received.endswith(b"EEEE"):
        more = flooded.recv(1 << 20)
        if not more:
            sys.exit("peer: the flooded connection ended after %d bytes" % len(received))
        received += more
    body = len(received) - 4
    if body % (1 << 20) or body < 15 << 20 or received.count(b"x") != body:
        sys.exit("peer: %d bytes before the end, not whole messages of x" % body)
    flooded.sendall(b"ok")
    wait_closed(flooded)
    control.close()


def stalls(port, _):
    """Six clients of the game's raw server that never read, then a seventh that the game
    sends nothing: its end says that the game has ended."""
    stalled = [connect(port) for _ in range(6)]
    control = connect(port)
    control.settimeout(120)
    expect("what the game sent the seventh client", control.recv(16), b"")
    for client in stalled:
        client.close()


def write_in_pieces(sock, data, size, pause=PIECE_PAUSE):
    """Writes data in pieces of size bytes, each after a pause so that it is a read of its own."""
    for at in range(0, len(data), size):
        sock.sendall(data[at:at + size])
        time.sleep(pause)


def expect_echoes(sock, payloads, what):
    """The game sends each packet back as it got it: one framed packet per data event."""
    for number, payload in enumerate(payloads):
        head = recv_exactly(sock, 12)
        magic, size, length = struct.unpack("<III", head) if len(head) == 12 else (0, 0, 0)
        body = recv_exactly(sock, length) if (magic, size) == (0xDEADC0DE, 12) else head
        expect("%s: the echo of packet %d of %d" % (what, number + 1, len(payloads)), body, payload)


def packet_pieces(sock, what):
    """Three 5-byte packets in 10-byte pieces, then packets of random sizes cut at random places."""
    small = [b"abcde", b"fghij", b"klmno"]
    write_in_pieces(sock, b"".join(framed(p) for p in small), 10)
    expect_echoes(sock, small, what + ", 10-byte pieces")
    rng = random.Random(7)
    payloads = [bytes(rng.randrange(256) for _ in range(rng.randint(1, 200))) for _ in range(200)]
    stream = b"".join(framed(p) for p in payloads)
    at = 0
    while at < len(stream):
        size = rng.randint(1, 40)
        sock.sendall(stream[at:at + size])
        at += size
        time.sleep(0.001)
    expect_echoes(sock, payloads, what + ", random pieces")


def pieces(port, server_port):
    """A server for the game's client (PORT2) and a client of the game's server (PORT), both
    speaking the framed protocol with every message cut in pieces: the greeting and the
    confirmation to the client, the answer to the server, then the packets of packet_pieces."""
    listener, client = serve_one(server_port, 60)
    client.settimeout(30)
    write_in_pieces(client, GREETING, 10)
    expect("the answer", recv_exactly(client, 16), ANSWER)
    write_in_pieces(client, CONFIRMATION, 10)
    packet_pieces(client, "the game's client")
    server = connect(port)
    expect("the greeting", recv_exactly(server, 18), GREETING)
    write_in_pieces(server, ANSWER, 10)
    expect("the confirmation", recv_exactly(server, 12), CONFIRMATION)
    packet_pieces(server, "the game's server")
    client.close()
    listener.close()
    wait_closed(server)


MODES = {"pieces": pieces, "stall": stall, "stalls": stalls, "raw": raw, "local": local, "udp": udp, "broadcast": broadcast, "wsserver": wsserver, "wsclient": wsclient,
         "wssync": wssync}
SERVES = {"broadcast", "wsclient", "wssync", "pieces"}

if __name__ == "__main__":
    mode = sys.argv[1]
    if mode not in SERVES:
        ready()
    MODES[mode](int(sys.argv[2]), int(sys.argv[3]) if len(sys.argv) > 3 else 0)
