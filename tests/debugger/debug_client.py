#!/usr/bin/python3
"""A debugger client for the tests: the greeting exchange, command packets, replies split
across reads (and the debug-file reply, which has no command word), the game-data packet and
the debug-information file, and expression blocks compiled by gamebuild for watches and
breakpoint conditions. The wire constants come from debug_protocol.py, which the build
writes from the runner's own definitions (its folder is given in RUNNER_BUILD)."""
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.environ.get("RUNNER_BUILD", "."))
import debug_protocol as proto  # noqa: E402

# The longest any awaited event may take on a loaded two-core machine before the test fails;
# every wait ends as soon as what it waits for has happened.
WAIT = 60.0

TAGS = {"VER_": 0x5645525F, "CODE": 0x434F4445, "OBJ_": 0x4F424A5F, "SCRT": 0x53435254,
        "FUNC": 0x46554E43, "CCOD": 0x43434F44, "TMLN": 0x544D4C4E}


class Fail(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Fail(what)


class Client:
    def __init__(self, port, handshake=True):
        self.sock = None
        deadline = time.time() + WAIT
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
                break
            except OSError:
                if time.time() > deadline:
                    raise Fail("no debug server on port %d" % port)
                time.sleep(0.05)
        self.pending = b""
        if handshake:
            self.handshake()

    def read_exact(self, n):
        while len(self.pending) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise Fail("the runner closed the connection")
            self.pending += chunk
        data, self.pending = self.pending[:n], self.pending[n:]
        return data

    def handshake(self):
        greeting = self.read_exact(len(proto.GREETING))
        check(greeting == proto.GREETING, "greeting %r" % greeting)
        a, b = proto.ANSWER_WORDS
        self.sock.sendall(struct.pack("<IIII", a, b, proto.ANSWER_SIZE, 0))
        confirm = self.read_exact(proto.CONFIRM_SIZE)
        c, d = proto.CONFIRM_WORDS
        check(confirm == struct.pack("<III", c, d, proto.CONFIRM_SIZE), "confirmation %r" % confirm)

    def send(self, command, args=b""):
        self.send_all([(command, args)])

    def send_all(self, requests):
        """(command, args) pairs, sent in one write."""
        self.sock.sendall(b"".join(struct.pack("<IIII", proto.DEBUG_MAGIC, proto.DEBUG_HEADER, 16 + len(args), command)
                                   + args for command, args in requests))

    def reply(self):
        """The reply's bytes after its magic and length (the command word included)."""
        magic, length = struct.unpack("<II", self.read_exact(8))
        check(magic == proto.DEBUG_MAGIC, "reply magic %08x" % magic)
        check(length >= 8, "reply length %d" % length)
        return self.read_exact(length - 8)

    def ping(self):
        self.send(15)
        body = self.reply()
        check(body == struct.pack("<II", 15, 0xFFFFFFFF), "ping reply %r" % body)

    def breakpoints(self, entries):
        """entries: (address, enabled) or (address, enabled, compiled condition block)."""
        args = struct.pack("<I", len(entries))
        for entry in entries:
            address, enabled = entry[:2]
            condition = entry[2] if len(entry) > 2 else b""
            args += struct.pack("<QII", address, 1 if enabled else 0, len(condition)) + condition
        self.send(9, args)

    def watches(self, blocks):
        """The values of compiled expression blocks, in order, as Reader.value() payloads."""
        args = struct.pack("<I", len(blocks)) + b"".join(struct.pack("<I", i) + b for i, b in enumerate(blocks, 1))
        self.send(10, args)
        r = Reader(self.reply())
        check(r.u32() == 10 and r.u32() == len(blocks), "watch reply header")
        values = []
        for i in range(1, len(blocks) + 1):
            check(r.u32() == i, "watch id")
            values.append(r.value()[1])
        check(r.at == len(r.data), "watch reply has bytes after its end")
        return values

    def close(self):
        self.sock.close()


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def u32(self):
        v = struct.unpack_from("<I", self.data, self.at)[0]
        self.at += 4
        return v

    def u64(self):
        v = struct.unpack_from("<Q", self.data, self.at)[0]
        self.at += 8
        return v

    def string(self):
        n = self.u32()
        text = self.data[self.at:self.at + n]
        self.at += n
        check(n >= 1 and text[-1:] == b"\0", "string without NUL")
        return text[:-1].decode("utf-8", "replace")

    def s32(self):
        v = struct.unpack_from("<i", self.data, self.at)[0]
        self.at += 4
        return v

    def u16(self):
        v = struct.unpack_from("<H", self.data, self.at)[0]
        self.at += 2
        return v

    def f32(self):
        v = struct.unpack_from("<f", self.data, self.at)[0]
        self.at += 4
        return v

    def f64(self):
        v = struct.unpack_from("<d", self.data, self.at)[0]
        self.at += 8
        return v

    def take(self, n):
        check(self.at + n <= len(self.data), "reply ends inside %d bytes" % n)
        data = self.data[self.at:self.at + n]
        self.at += n
        return data

    def value(self):
        """A value as (kind, payload): numbers as floats, texts as str, references as ints."""
        kind = self.u32()
        k = kind & 0x00FFFFFF
        if k in (0, 13):
            return kind, self.f64()
        if k == 1:
            return kind, self.string()
        if k in (2, 3, 10):
            return kind, self.u64()
        if k == 6:
            return kind, (self.u64(), self.s32())
        if k == 7:
            return kind, self.s32()
        return kind, None

    def tag(self, name):
        v = self.u32()
        check(v == TAGS[name], "section %s expected, got %08x" % (name, v))


def parse_game_data(body):
    r = Reader(body)
    check(r.u32() == 2, "game data command word")
    g = {}
    r.tag("VER_")
    g["version"], g["platform"] = r.u32(), r.u32()
    r.tag("CODE")
    g["code"] = [(r.u32(), r.string()) for _ in range(r.u32())]
    r.tag("OBJ_")
    objects = []
    for _ in range(r.u32()):
        o = {"index": r.u32(), "flags": r.u32(), "sprite": r.u32(), "mask": r.u32(), "depth": r.u32(),
             "parent": r.u32(), "name": r.string(), "events": []}
        for _type in range(15):
            o["events"].append([(r.u32(), r.u32(), r.u64(), r.string()) for _ in range(r.u32())])
        objects.append(o)
    g["objects"] = objects
    r.tag("SCRT")
    scripts = []
    for _ in range(r.u32()):
        index = r.u32()
        if index == 0xFFFFFFFF:
            scripts.append((None, None, None, r.string()))
        else:
            scripts.append((index, r.u64(), r.u64(), r.string()))
    g["scripts"] = scripts
    r.tag("FUNC")
    g["functions"] = [r.string() for _ in range(r.u32())]
    g["variables"] = [(r.u32(), r.string()) for _ in range(r.u32())]
    g["locals"] = []
    for _ in range(r.u32()):
        at = r.at
        g["locals"].append((struct.unpack_from("<I", body, at)[0], r.string()))
    r.tag("CCOD")
    rooms = []
    for _ in range(r.u32()):
        name = r.string()
        index = r.u32()
        address = r.u64() if index != 0xFFFFFFFF else None
        instances = [(r.u32(), r.u64(), r.string(), r.u32()) for _ in range(r.u32())]
        rooms.append((name, index, address, instances))
    g["rooms"] = rooms
    r.tag("TMLN")
    timelines = []
    for _ in range(r.u32()):
        name = r.string()
        timelines.append((name, [(r.u32(), r.u32(), r.u64()) for _ in range(r.u32())]))
    g["timelines"] = timelines
    check(r.at == len(body), "game data has %d bytes after its last section" % (len(body) - r.at))
    return g


def parse_kxdebug(data):
    """Per code index: (source text, [(code position, source offset)]); and the INST texts."""
    check(data[:4] == b"FORM", "debug file tag")
    chunks, at = {}, 8
    while at + 8 <= len(data):
        tag, n = data[at:at + 4].decode(), struct.unpack_from("<I", data, at + 4)[0]
        chunks[tag] = (at + 8, n)
        at += 8 + n

    def u32(p):
        return struct.unpack_from("<I", data, p)[0]

    def text(p):
        end = data.index(b"\0", p)
        return data[p:end].decode()

    def texts(tag):
        body, _ = chunks[tag]
        return [text(u32(u32(body + 4 + 4 * i))) for i in range(u32(body))]

    body, _ = chunks["DBGI"]
    n = u32(body)
    tables = body + 4 + 4 * n
    positions = []
    for i in range(n):
        slot = u32(body + 4 + 4 * i)
        table = u32(tables + 4 + 4 * slot)
        words = u32(table)
        pairs = [(u32(table + 4 + 8 * k), u32(table + 8 + 8 * k)) for k in range(words // 2)]
        positions.append(pairs)
    sources = texts("SCPT")
    return {"code": list(zip(sources, positions)), "inst": texts("INST")}


def line_offset(debug, code_index, line_text):
    """The code position of the first instruction whose source line holds line_text."""
    source, pairs = debug["code"][code_index]
    at = source.index(line_text)
    start = source.rfind("\n", 0, at) + 1
    for position, offset in pairs:
        if offset == start:
            return position
    raise Fail("no instruction for %r" % line_text)


def expression(build, code):
    """The compiled expression block of assembler text, as gamebuild --expression writes it."""
    folder = tempfile.mkdtemp(prefix="expr")
    try:
        source, block = os.path.join(folder, "expr.txt"), os.path.join(folder, "expr.bin")
        with open(source, "w") as f:
            f.write(code)
        subprocess.run([os.path.join(build, "gamebuild"), "--expression", source, "-o", block], check=True)
        with open(block, "rb") as f:
            return f.read()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def address(code_index, offset=0):
    return (code_index + 1) << 32 | offset


class Output:
    """The runner's standard output, written line by line into a file."""

    def __init__(self, path):
        self.path = path

    def text(self):
        with open(self.path, errors="replace") as f:
            return f.read()

    def lines(self):
        return self.text().splitlines()

    def count(self, line):
        return sum(1 for x in self.lines() if x == line)

    def wait_until(self, test, what):
        """Waits until test(the output so far) holds; fails saying what did not happen."""
        deadline = time.time() + WAIT
        while not test(self.text()):
            if time.time() > deadline:
                raise Fail(what)
            time.sleep(0.05)

    def wait_for(self, what):
        self.wait_until(lambda text: what in text, "the runner never printed %r" % what)

    def wait_count(self, line, n):
        """Waits until the line was printed n times."""
        self.wait_until(lambda text: text.splitlines().count(line) >= n, "%r printed fewer than %d times" % (line, n))
