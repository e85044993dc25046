#!/usr/bin/python3
"""The debugger link driven against the real runner: debugger_scenarios.py BUILD DISPLAY NAME...
Each scenario builds tests/debugger/games/debuggee.game with a free debug port, plays it in a
folder of its own (stdout line-buffered into out.txt) and speaks to it as the development
environment would. Every runner started here is stopped by its pid."""
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(sys.argv[1])
os.environ["RUNNER_BUILD"] = BUILD
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from debug_client import (WAIT, Client, Fail, Output, Reader, address, check, expression, line_offset,  # noqa
                          parse_game_data, parse_kxdebug)
from stamped_udp import receive_stamped, stamped_socket  # noqa: E402
import debug_protocol as proto  # noqa: E402

DISPLAY = sys.argv[2]
GAME_LINES = ("create", "outer a", "outer b", "inner a", "inner b", "error next", "after dialog", "three")


def game_line(line):
    return line in GAME_LINES or line.startswith("frame ")


def free_ports(n):
    """n consecutive free TCP ports on 127.0.0.1 (each checked by a bind)."""
    for _ in range(200):
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        base = probe.getsockname()[1]
        probe.close()
        if base + n > 65535:
            continue
        held = []
        try:
            for p in range(base, base + n):
                s = socket.socket()
                s.bind(("127.0.0.1", p))
                held.append(s)
            return base
        except OSError:
            pass
        finally:
            for s in held:
                s.close()
    raise Fail("no free ports")


def hold(port):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(1)
    return s


class Game:
    def __init__(self, source="debuggee.game", port=None, kxdebug=True, options_ini=None, headless=True):
        self.dir = tempfile.mkdtemp(prefix="dbg")
        self.port = port or free_ports(5)
        os.makedirs(os.path.join(self.dir, "assets"))
        shutil.copy(os.path.join(BUILD, "runner"), self.dir)
        with open(os.path.join(HERE, "games", source)) as f:
            text = f.read().replace("debugport=6502", "debugport=%d" % self.port)
        src = os.path.join(self.dir, "game.game")
        with open(src, "w") as f:
            f.write(text)
        self.kxdebug_path = os.path.join(self.dir, "assets", "game.kxdebug")
        cmd = [os.path.join(BUILD, "gamebuild"), src, "-o", os.path.join(self.dir, "assets", "game.unx")]
        if kxdebug:
            cmd += ["--debug-file", self.kxdebug_path]
        subprocess.run(cmd, check=True)
        if options_ini:
            with open(os.path.join(self.dir, "assets", "options.ini"), "w") as f:
                f.write(options_ini)
        self.out = Output(os.path.join(self.dir, "out.txt"))
        env = dict(os.environ, DISPLAY=DISPLAY, HOME=self.dir, ASAN_OPTIONS="verify_asan_link_order=0",
                   ALSOFT_DRIVERS="null", ALSOFT_LOGLEVEL="0")
        with open(os.path.join(self.dir, "out.txt"), "w") as out, open(os.path.join(self.dir, "err.txt"), "w") as err:
            self.proc = subprocess.Popen(["stdbuf", "-oL", "./runner"] + (["-headless"] if headless else []), cwd=self.dir,
                                         stdout=out,
                                         stderr=err, env=env)

    def kxdebug(self):
        with open(self.kxdebug_path, "rb") as f:
            return f.read()

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        if self.alive():
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        with open(os.path.join(self.dir, "err.txt")) as f:
            err = [x for x in f.read().splitlines() if not x.startswith("Xlib:")]
        if err:
            print("\n".join(err[:40]))
            raise Fail("standard error is not empty")

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def attach(game):
    game.out.wait_for("Waiting for debugger to connect...")
    return Client(game.port)


def held_lines(game, c):
    """The game lines once the game is held (at a breakpoint, after a step or an error, or by
    the pause command), as the game itself reports it; the frames before have all printed."""
    deadline = time.time() + WAIT
    while True:
        c.send(11, struct.pack("<i", 0))
        r = Reader(c.reply())
        check(r.u32() == 11, "state reply")
        if r.u32() == 1:
            return [x for x in game.out.lines() if game_line(x)]
        check(time.time() < deadline, "the game was never held")
        time.sleep(0.05)


def attach_with_data(game):
    """A client, the game-data packet it read and the game's debug-information file."""
    c = attach(game)
    c.send(2)
    return c, parse_game_data(c.reply()), parse_kxdebug(game.kxdebug())


def code_index(g, name):
    for index, n in g["code"]:
        if n == name:
            return index
    raise Fail("no code %s" % name)


def scenario_attach(game):
    """The game waits for its debugger; loopback only; one client; a second reads VL:BYE."""
    game.out.wait_for("Waiting for debugger to connect...")
    listeners = subprocess.run(["ss", "-Hltn"], capture_output=True, text=True).stdout
    check("127.0.0.1:%d " % game.port in listeners, "no loopback listener on %d" % game.port)
    check("0.0.0.0:%d " % game.port not in listeners and "*:%d " % game.port not in listeners,
          "a listener on every interface")
    c = Client(game.port)
    game.out.wait_for("Debugger connected")
    second = Client(game.port, handshake=False)
    check(second.read_exact(len(b"VL:BYE")) == b"VL:BYE", "the second client was not refused")
    second.close()
    c.ping()
    c.send(4)  # resumed, but no breakpoint list yet: the game's code waits for it
    time.sleep(0.6)
    check(not any(game_line(x) for x in game.out.lines()), "game code ran before the breakpoint list")
    c.breakpoints([])
    game.out.wait_for("frame 2")
    lines = [x for x in game.out.lines() if game_line(x)]
    check(lines[:2] == ["create", "frame 1"], "first lines %r" % lines[:2])
    c.close()


def scenario_attach_left(game):
    """A debugger that goes before it sent its breakpoint list: the game runs on, resumed as by
    command 4, and a debugger attaching later finds it running."""
    c = attach(game)
    game.out.wait_for("Debugger connected")
    c.close()
    game.out.wait_for("Debugger disconnected")
    game.out.wait_for("frame 2")
    lines = [x for x in game.out.lines() if game_line(x)]
    check(lines[:2] == ["create", "frame 1"], "first lines %r" % lines[:2])
    c = Client(game.port)
    c.send(11, struct.pack("<i", 0))
    r = Reader(c.reply())
    check(r.u32() == 11 and r.u32() == 0, "the game is held")
    c.close()


def scenario_control(game):
    """Breakpoints, pause and resume, the three step kinds, restart, disconnect."""
    c, g, debug = attach_with_data(game)
    outer = code_index(g, "vll_Script_scr_outer")
    b1 = address(outer, line_offset(debug, outer, 'push.s "outer a"'))
    b2 = address(outer, line_offset(debug, outer, "call scr_inner 0"))
    c.breakpoints([(b1, True)])
    c.send(4)
    lines = held_lines(game, c)
    check(lines[-1] == "frame 3", "stop at the breakpoint before 'outer a': %r" % lines[-3:])
    c.ping()  # served from the pause loop
    c.breakpoints([(b1, False), (b2, True), (b2, True)])
    c.send(4)
    lines = held_lines(game, c)
    check(lines[-1] == "outer a", "stop before the call: %r" % lines[-3:])
    c.send(6, struct.pack("<I", 0))  # into: the callee's first line
    lines = held_lines(game, c)
    check(lines[-1] == "outer a", "step into ran the callee: %r" % lines[-3:])
    c.send(6, struct.pack("<I", 2))  # out: back in the caller, after the call
    lines = held_lines(game, c)
    check(lines[-2:] == ["inner a", "inner b"], "step out: %r" % lines[-3:])
    c.send(4)
    lines = held_lines(game, c)
    check(lines[-3:] == ["outer b", "frame 4", "outer a"], "second stop: %r" % lines[-4:])
    c.send(6, struct.pack("<I", 1))  # over: the call runs, the caller's next line
    lines = held_lines(game, c)
    check(lines[-3:] == ["outer a", "inner a", "inner b"], "step over: %r" % lines[-4:])
    c.breakpoints([(b2, False)])  # the address was added twice: one removal frees it
    c.send(4)
    game.out.wait_for("frame 8")
    check(game.out.count("outer b") == 3, "frame 5 stopped at a removed breakpoint")
    c.send(3)
    before = held_lines(game, c)
    c.send(4)
    game.out.wait_for("frame %d" % (int(before[-1].split()[1]) + 2))
    c.breakpoints([(b1, True)])
    c.send(14)  # restart: the game runs through again and stops at the breakpoint once more
    lines = held_lines(game, c)
    check(lines[-2:] == ["frame 2", "frame 3"] and "create" in lines[-5:], "after the restart: %r" % lines[-5:])
    c.close()  # the breakpoints go and the game runs on
    game.out.wait_for("Debugger disconnected")
    game.out.wait_count("outer a", 5)  # the game runs on
    c = Client(game.port)
    c.ping()
    c.send(20)
    c.close()
    game.out.wait_until(lambda text: "\nframe " in text.split("Killing debug server")[-1],
                        "no frame after the debug server ended")
    check(game.alive(), "the game ended with the debug server")


def scenario_addresses(game):
    """Address 0, an address inside an instruction and ones past a code's end patch nothing."""
    c, g, debug = attach_with_data(game)
    outer = code_index(g, "vll_Script_scr_outer")
    length = max(p for p, _ in debug["code"][outer][1]) + 4
    first = address(outer, line_offset(debug, outer, 'push.s "outer a"'))
    c.breakpoints([(a, True) for a in (0, first + 2, address(outer, length + 1), address(outer, length),
                                        address(len(g["code"]), 0))])
    c.send(4)
    game.out.wait_for("frame 6")
    check(game.out.count("outer b") == 3, "a bad address stopped the game")
    c.close()


def scenario_game_data(game):
    c, g, debug = attach_with_data(game)
    check(g["version"] == 13 and g["platform"] == 6, "version %d platform %d" % (g["version"], g["platform"]))
    check([i for i, _ in g["code"]] == list(range(len(debug["code"]))), "code indices")
    names = [n for _, n in g["code"]]
    for want in ("vll_Script_scr_inner", "vll_Script_scr_outer"):
        check(want in names, "code list lacks %s" % want)
    probe = [o for o in g["objects"] if o["name"] == "obj_probe"][0]
    counts = [len(e) for e in probe["events"]]
    check(counts == [0, 0, 2, 1] + [0] * 11, "obj_probe's event counts %r" % counts)
    check([s for s, _, _, _ in probe["events"][2]] == [0, 1], "alarm subtypes")
    for subtype, index, addr, name in probe["events"][2] + probe["events"][3]:
        check(addr == address(index) and names[index] == name, "event code %r" % name)
    scripts = {name: (index, addr, entry) for index, addr, entry, name in g["scripts"]}
    for name in ("scr_inner", "scr_outer"):
        index, addr, entry = scripts[[k for k in scripts if k.endswith(name)][0]]
        check(addr == address(index) and entry == addr and names[index].endswith(name), "script %s" % name)
    check(len(g["functions"]) > 1000 and "show_debug_message" in g["functions"], "built-in names")
    check(len(set(g["functions"])) > len(g["functions"]) * 9 // 10, "built-in names repeat")
    check(any(n == "frame" for _, n in g["variables"]), "global variable names")
    long = [(n, text) for n, text in g["locals"] if text.startswith("a_local_name_longer")]
    check(long and long[0][0] == 256 and len(long[0][1]) == 255, "long local name %r" % (long[:1],))
    room = g["rooms"][0]
    check(room[0] == "rm_main" and room[1] == 0xFFFFFFFF, "room entry %r" % (room[:3],))
    check(len(room[3]) == 1 and room[3][0][2] == debug["inst"][0] and room[3][0][1] == address(room[3][0][0]),
          "instance creation code %r" % (room[3],))
    check(g["timelines"] == [], "timelines %r" % g["timelines"])
    c.send(21)
    body = c.reply()
    check(body == game.kxdebug(), "the debug file differs")
    c.close()


def scenario_no_kxdebug(game):
    c = attach(game)
    c.send(21)
    check(c.reply() == struct.pack("<I", 0), "reply without a debug file")
    c.close()


def scenario_error(game):
    """A runtime error with the debugger connected holds the game instead of ending it."""
    c = attach(game)
    c.breakpoints([])
    c.send(4)
    lines = held_lines(game, c)
    check(lines[-1] == "frame 3" and game.alive(), "the error did not hold the game: %r" % lines[-3:])
    c.ping()
    c.send(4)
    game.out.wait_for("frame 5")
    check(game.out.count("error next") == 0, "the erring event went on")
    check(game.alive(), "the game ended after the error")
    c.close()


def xdotool(*args):
    return subprocess.run(["xdotool"] + list(args), capture_output=True, text=True,
                          env=dict(os.environ, DISPLAY=DISPLAY)).stdout


def dialog_window():
    """The message box: the 480 x 240 window titled as the game."""
    deadline = time.time() + WAIT
    while time.time() < deadline:
        for wid in xdotool("search", "--name", "^debuggee_dialog$").split():
            if "Geometry: 480x240" in xdotool("getwindowgeometry", wid):
                return wid
        time.sleep(0.1)
    raise Fail("no message box")


def scenario_dialog(game):
    """A blocking message box: the link is served meanwhile; closing it goes on. The profiler
    pauses while the box is open and counts again from the next frame on."""
    c, g, _ = attach_with_data(game)
    after = code_index(g, "vll_Object_obj_main_Other_10")
    c.breakpoints([])
    status(c, flags=1)  # the profiler on
    c.send(4)
    game.out.wait_for("frame 3")
    wid = dialog_window()
    c.ping()  # answered by the "Debugger Thread"
    c.ping()
    check(game.out.count("after dialog") == 0, "the dialog did not hold the game")
    xdotool("mousemove", "--window", wid, "240", "210", "click", "1")
    game.out.wait_for("frame 5")
    check(game.out.count("after dialog") == 1, "the game did not go on after the dialog")
    c.ping()
    st = status(c, flags=1)
    keys = [n[0] for n in st.get("profiler_nodes", [])]
    check(600021 in keys, "the profiler did not count after the dialog: %r" % keys[:10])
    check(100000 + after not in keys, "the profiler counted the rest of the dialog's frame: %r" % keys)
    c.close()


def local_address():
    """A non-loopback IPv4 address of this machine, or None."""
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        probe.connect(("192.0.2.1", 9))  # no packet is sent: only the route is looked up
        address = probe.getsockname()[0]
    except OSError:
        return None
    finally:
        probe.close()
    return None if address.startswith("127.") else address


def scenario_bind(game_factory):
    """debugIP naming another host: the server listens on the address that reaches it only."""
    mine = local_address()
    if not mine:
        print("skip bind: no address besides loopback")
        return
    game = game_factory(options_ini="[Linux]\ndebugIP=%s:9\n" % mine)
    try:
        game.out.wait_for("Waiting for debugger to connect...")
        check("Debug server address %s" % mine in game.out.text(), "the bind address was not logged")
        listeners = subprocess.run(["ss", "-Hltn"], capture_output=True, text=True).stdout
        check("%s:%d " % (mine, game.port) in listeners, "no listener on %s:%d" % (mine, game.port))
        check("0.0.0.0:%d " % game.port not in listeners, "a listener on every interface")
    finally:
        game.stop()
        game.cleanup()


def scenario_port_taken(game_factory):
    port = free_ports(6)
    held = hold(port)
    game = game_factory(port=port)
    try:
        game.out.wait_for("[DbgServer]%d" % (port + 1))
        check(game.out.text().count("Creating Debugger server port:%d\n" % port) == 1, "first attempt")
        c = Client(port + 1)
        c.ping()
        c.close()
    finally:
        game.stop()
        game.cleanup()
        held.close()
    port = free_ports(6)
    held = [hold(p) for p in range(port, port + 5)]
    game = game_factory(port=port)
    try:
        game.out.wait_for("[DbgServer]Failed")
        game.out.wait_for("frame 3")
        check(game.out.text().count("Creating Debugger server port:%d\n" % (port + 4)) == 1, "five attempts")
    finally:
        game.stop()
        game.cleanup()
        for s in held:
            s.close()


PINGS = 8  # taken while the game waits: enough for a shorter interval than the ping's to show


def scenario_ping(game_factory):
    """The ping while the game waits for its debugger, never more often than every 0.5 s, and
    none once a debugger is connected. Each ping reads the clock after the ping before it was
    sent and 0.5 s after that ping's reading, so pings i and j were sent at least
    (j - i - 1) * 0.5 s apart however late the runner was scheduled; their arrival times show
    that without timing the test itself."""
    listener = stamped_socket(wait=WAIT)
    listener.settimeout(WAIT)
    uport = listener.getsockname()[1]
    game = game_factory(options_ini="[Linux]\ndebugIP=127.0.0.1:%d\n" % uport)
    try:
        game.out.wait_for("Waiting for debugger to connect...")
        framed = struct.pack("<III", 0xDEADC0DE, 12, 8) + b"VLS:Ping"
        pings = []
        try:
            while len(pings) < PINGS:
                pings.append(receive_stamped(listener, 100))
        except socket.timeout:
            raise Fail("%d pings in %d s" % (len(pings), WAIT))
        check(all(data == framed for data, _, _ in pings), "ping datagram %r" % pings[0][0])
        stamps = [stamp for _, _, stamp in pings]
        check(None not in stamps, "a ping without its arrival time")
        for i in range(PINGS):
            for j in range(i + 2, PINGS):
                apart = (stamps[j] - stamps[i]) / 1e9
                check(apart >= 0.5 * (j - i - 1), "pings %d and %d %.3f s apart" % (i + 1, j + 1, apart))
        c = Client(game.port)
        game.out.wait_for("DebuggerDestroyIPSocket")
        c.send(20)
        c.close()
        game.out.wait_for("Killing debug server")
        # 20 frames at 30 a second: longer than the ping's interval by the runner's own clock.
        game.out.wait_for("frame 20")
        text = game.out.text()
        check("PingIP" not in text.split("DebuggerDestroyIPSocket")[1], "a ping after the connection")
        sent = text.count("PingIP")
        while len(pings) < sent:  # every ping the runner logged arrived, and nothing else
            try:
                pings.append(receive_stamped(listener, 100))
            except socket.timeout:
                raise Fail("%d of %d logged pings arrived" % (len(pings), sent))
        listener.setblocking(False)
        try:
            listener.recv(100)
            raise Fail("more datagrams than the %d logged pings" % sent)
        except BlockingIOError:
            pass
    finally:
        game.stop()
        game.cleanup()
        listener.close()


def hostile_cases():
    header = lambda length, command: struct.pack("<IIII", 0xBE11C0DE, 44, length, command)  # noqa: E731
    return [
        ("length 0", header(0, 15), True),
        ("length 15", header(15, 15), True),
        ("length 2^31", header(1 << 31, 15), True),
        ("command 0", header(16, 0), False),
        ("command 5", header(16, 5), False),
        ("command 22", header(16, 22), False),
        ("bytes before the magic", b"xyz" + header(16, 15), False),
        ("a short breakpoint list", header(24, 9) + struct.pack("<II", 1000, 7), False),
        ("a short step", header(18, 6) + b"\0\0", False),
    ]


def scenario_hostile(game):
    c = attach(game)
    c.breakpoints([])
    c.send(4)
    c.close()
    game.out.wait_for("frame 2")
    gone = lambda n: game.out.wait_count("Debugger disconnected", n)  # noqa: E731
    gone(1)
    for n, (name, data, dropped) in enumerate(hostile_cases(), 2):
        bad = Client(game.port)
        bad.sock.sendall(data)
        time.sleep(0.2)
        if dropped:
            try:
                rest = bad.sock.recv(100)
            except socket.timeout:
                raise Fail("%s: the client was kept" % name)
            check(rest == b"", "%s: answered %r" % (name, rest))
        bad.close()
        gone(n)
        check(game.alive(), "%s: the runner ended" % name)
    bad = Client(game.port)
    for byte in struct.pack("<IIII", 0xBE11C0DE, 44, 16, 15):  # a ping one byte a write
        bad.sock.sendall(bytes([byte]))
        time.sleep(0.01)
    body = bad.reply()
    check(body == struct.pack("<II", 15, 0xFFFFFFFF), "ping in pieces")
    bad.close()
    gone(len(hostile_cases()) + 2)
    good = Client(game.port)
    good.ping()
    good.close()
    game.out.wait_for("outer b")  # the game went on


def scenario_stalled(game):
    """A debugger that asks for far more than the socket buffers hold and reads late: the game
    answers over several frames, runs on while the replies wait, keeps them for the client in
    order, and once a client goes with replies unread another is served."""
    c = attach(game)
    c.breakpoints([])
    c.send(4)
    game.out.wait_for("frame 2")
    frames = lambda: sum(1 for x in game.out.lines() if x.startswith("frame "))  # noqa: E731
    # In one write, so that they arrive together: a status before and after, the second one
    # carrying the frames that ran in between.
    c.send_all([(1, STATUS_ARGS)] + [(2, b"")] * 600 + [(1, STATUS_ARGS)])
    start = frames()
    game.out.wait_until(lambda _: frames() >= start + 10, "the frames stalled behind the unread replies")
    read_status(c)
    for n in range(600):
        check(struct.unpack("<I", c.reply()[:4])[0] == 2, "reply %d is not the game data" % n)
    check(read_status(c)["times"] != [], "one frame answered all 600 requests")
    c.send_all([(2, b"")] * 600)
    c.close()
    game.out.wait_for("Debugger disconnected")
    good = Client(game.port)
    good.ping()
    good.close()
    check(game.alive(), "the runner ended")


OUTRUN = "Debugger: the client's requests outrun their replies, closing its connection"


def scenario_flood(game):
    """A debugger that sends requests far faster than a frame answers them, and keeps sending:
    its connection is closed, said once, and another client is served."""
    c = attach(game)
    c.breakpoints([])
    c.send(4)
    game.out.wait_for("frame 2")
    # Resume commands carrying ballast: no reply, so only the requests pile up.
    burst = [(4, bytes(65536))] * 64
    sent = 0
    try:
        while sent < (1 << 30):  # the runner closes long before: 64 MB wait unanswered
            c.send_all(burst)
            sent += 64 * (16 + 65536)
    except OSError:
        pass
    check(sent < (1 << 30), "a gigabyte of requests and the connection still open")
    game.out.wait_for("Debugger disconnected")
    c.close()
    good = Client(game.port)
    good.ping()
    good.close()
    check(game.out.count(OUTRUN) == 1, "the closing said %d times" % game.out.count(OUTRUN))
    check(game.alive(), "the runner ended")


# The instance record: items 1 to 80 (the layer item only for newer-format games).
RECORD_FORMAT = "<II11fIffIfIfff12IIffIfffffIfIiIiiii4f" + "IIf6ffIffIIffI" + "IIffI" + "f"
NO = 0xFFFFFFFF


STATUS_ARGS = struct.pack("<Ii", 0x1234, 0)  # echo 0x1234, the profiler off, frames paced


def status(c, flags=0):
    c.send(1, struct.pack("<Ii", 0x1234, flags))
    return read_status(c)


def read_status(c):
    r = Reader(c.reply())
    check(r.u32() == 1, "status command word")
    st = {"paused": r.u32(), "echo": r.u32()}
    st["times"] = [r.f32() for _ in range(r.u32())]
    st["fps"], st["in_use"], st["free"] = r.s32(), r.u32(), r.u64()
    st["messages"] = [(r.u16(), r.string()) for _ in range(r.u16())]
    st["console"] = r.string()
    frames = r.s32()
    st["profiler_frames"] = frames
    if frames:
        r.take(12)
        n = r.s32()
        st["profiler_nodes"] = [struct.unpack("<IIIii", r.take(20)) for _ in range(n if n >= 2 else 0)]
        if r.u32():
            r.at = len(r.data)
    check(r.at == len(r.data), "status has %d bytes after its end" % (len(r.data) - r.at))
    return st


def read_instance(r):
    record = list(struct.unpack_from(RECORD_FORMAT, r.data, r.at))
    r.at += struct.calcsize(RECORD_FORMAT)
    fields = [(r.u32(), r.value()) for _ in range(r.u32())]
    return record, fields


def ds_view(c, items):
    """items: (kind, id, start); per item the header echoed and the window's words."""
    c.send(13, struct.pack("<I", len(items)) + b"".join(struct.pack("<Iii", *i) for i in items))
    r = Reader(c.reply())
    check(r.u32() == 13 and r.u32() == len(items), "ds view header")
    views = []
    for kind, _id, start in items:
        check((r.u32(), r.u32(), r.u32()) == (kind, _id & NO, max(start, 0)), "ds view item header")
        views.append(read_ds(r, kind))
    check(r.at == len(r.data), "ds view has bytes after its end")
    return views


def read_ds(r, kind):
    if kind > 5:
        return None
    first = r.u32()
    if first == NO:
        return "missing"
    if kind == 5:
        height, columns = r.u32(), r.u32()
        return (first, height, [[r.value()[1] for _ in range(height)] for _ in range(columns)])
    n = r.u32()  # as a client reads it: a count never negative
    check(n <= min(first, proto.DS_WINDOW), "a window of %d elements of %d" % (n, first))
    if kind == 1:
        return (first, [(r.value()[1], r.value()[1]) for _ in range(n)])
    if kind == 4:
        return (first, [(r.value()[1], r.f64()) for _ in range(n)])
    return (first, [r.value()[1] for _ in range(n)])


def ds_set(c, kind, _id, index, second, value):
    if isinstance(value, str):
        data = value.encode() + b"\0"
        args = struct.pack("<IiiiII", kind, _id, index, second, 1, len(data)) + data
    else:
        args = struct.pack("<IiiiId", kind, _id, index, second, 0, value)
    c.send(17, args)
    body = c.reply()
    check(len(body) == 8 and struct.unpack("<I", body[:4])[0] == 17, "ds set reply %r" % body)
    return struct.unpack("<I", body[4:])[0]


def scenario_reads(game):
    """Status, instances, data-structure windows and edits, buffer pages and a batch."""
    c, g, _ = attach_with_data(game)
    c.breakpoints([])
    c.send(4)
    game.out.wait_count("three", 5)
    c.send(3)  # paused: no frame runs, so nothing new is counted between the two requests
    first, second = status(c), status(c)
    check(first["paused"] == 1 and first["echo"] == 0x1234, "paused and echo %r" % first)
    check(len(first["times"]) >= 3 and all(t > 0 for t in first["times"]), "frame times %r after %d frames" % (first["times"], game.out.count("three")))
    check(second["times"] == [] and second["messages"] == [], "a second status repeats %r" % second)
    texts = [m for m in first["messages"] if m[1] in ("one", "two", "three")]
    check(len(texts) >= 3 and len(texts) % 3 == 0 and all(t == 1 for t, _ in texts), "messages %r" % texts[:4])
    check(first["profiler_frames"] == 0, "the profiler counted while off")
    status(c, flags=1)  # the profiler on
    c.send(4)
    game.out.wait_count("three", game.out.count("three") + 2)  # a whole frame ran with it on
    c.send(3)
    on = status(c, flags=1)
    check(on["profiler_frames"] > 0 and len(on["profiler_nodes"]) >= 2, "profiler data %r" % on.get("profiler_frames"))
    keys = [n[0] for n in on["profiler_nodes"]]
    check(600021 in keys, "no step marker in %r" % keys[:10])
    check(600024 in keys, "no debugger tick marker in %r" % keys[:10])

    ids = [int(x) for x in game.out.lines() if x.isdigit()]
    check(len(ids) == 1, "the instance id line %r" % ids)
    me = ids[0]
    c.send(7, struct.pack("<III", 2, me, 99999999))
    r = Reader(c.reply())
    check(r.u32() == 7 and r.u32() == 2 and r.u32() == me and r.u32() == 1, "instance header")
    record, own = read_instance(r)
    check((r.u32(), r.u32()) == (99999999, 0), "a missing id")
    check(r.at == len(r.data), "instance reply has bytes after its end")
    expect = [me, 0, 16.0, 24.0, 0.0, 0.0, 0.0, 270.0, 0.0, 0.0, 0.0, 16.0, 24.0, NO, 1.0, 0.0, 0xFFFFFF]
    check(record[:len(expect)] == expect, "record items 1-17 %r" % record[:len(expect)])  # image_index runs on
    check(record[19:22] == [1.0, 1.0, 1.0] and record[22:34] == [NO] * 12, "speed, scales and alarms %r" % record[19:34])
    check(record[34] == NO, "path_index %r" % record[34])
    check(record[41:43] == [16.0, 24.0] and record[45] == 1, "start and visible %r" % record[41:46])
    check(record[52:56] == [0.0] * 4, "sprite extents without a sprite %r" % record[52:56])
    check(record[56:74] == [0] * 18, "physics items without a body %r" % record[56:74])
    check(record[74] == NO, "timeline_index %r" % record[74])
    check(len(own) == 1 and own[0][1][1] == 7, "instance variables %r" % own)

    c.send(11, struct.pack("<i", 0x08))
    r = Reader(c.reply())
    check(r.u32() == 11 and r.u32() == 1, "state while paused")
    r.u32(), r.u64(), r.u64()  # memory; no code runs between frames
    globals_ = dict(variables(r))
    names = {v - 100000: name for v, name in g["variables"]}
    ids = {names[k]: int(v) for k, v in globals_.items() if k in names and isinstance(v, float)}
    arr, st = [globals_[k] for k in sorted(names, key=names.get) if names[k] in ("arr", "st")][:2]
    st = st[0]  # (handle, object kind)
    c.send(12, struct.pack("<IQiQi", 2, arr, 0, 99999, 0))
    r = Reader(c.reply())
    check(r.u32() == 12 and r.u32() == 2 and r.u64() == arr, "array header")
    check([r.u32() for _ in range(3)] == [3, 0, 3] and [r.value()[1] for _ in range(3)] == [5.0] * 3, "array items")
    check(r.u64() == 99999 and [r.u32() for _ in range(3)] == [0, 0, 0] and r.at == len(r.data), "a handle never given")
    c.send(8, struct.pack("<IQQ", 2, st, arr + st + 1000))
    r = Reader(c.reply())
    check(r.u32() == 8 and r.u32() == 2 and r.u64() == st and r.u32() == 1, "struct header")
    members = dict((r.string(), r.value()[1]) for _ in range(r.u32()))
    check(members.get("num_generations", 0) > 0 and "gc_frame" in members, "struct members %r" % members)
    r.u64()
    check(r.u32() == 0 and r.at == len(r.data), "a struct handle never given")
    wr = [globals_[k] for k in names if names[k] == "wr"][0][0]
    c.send(8, struct.pack("<IQ", 1, wr))
    r = Reader(c.reply())
    check(r.u32() == 8 and r.u32() == 1 and r.u64() == wr and r.u32() == 1, "weak reference header")
    members = dict((r.string(), r.value()[1]) for _ in range(r.u32()))
    check(members.get("ref") == (st, 0), "the weak reference's ref read through its getter %r" % members)

    surf = ids["surf"]
    c.send(18, struct.pack("<iiIiI", 2, surf, 0, -1, 0))
    r = Reader(c.reply())
    check(r.u32() == 18 and r.u32() == 2, "pixels header")
    texture, surface, width, height, count = r.s32(), r.s32(), r.u32(), r.u32(), r.u32()
    check((surface, width, height, count) == (surf, 8, 4, 128) and texture >= 0, "surface pixels header %r" %
          ((texture, surface, width, height, count),))
    check(r.take(count) == bytes([255, 0, 0, 255]) * 32, "the surface's pixels are not its clear colour")
    check(r.s32() == -1 and r.at == len(r.data), "a missing surface")
    c.send(18, struct.pack("<iiI", 1, texture, 1))
    r = Reader(c.reply())
    check(r.u32() == 18 and r.u32() == 1, "texture pixels header")
    check((r.s32(), r.s32(), r.u32(), r.u32(), r.u32()) == (texture, -1, 8, 4, 128), "texture pixels header")
    check(r.take(128) == bytes([255, 0, 0, 255]) * 32 and r.at == len(r.data), "the texture's pixels")

    c.send(11, struct.pack("<i", 0x02 | 0x04))
    r = Reader(c.reply())
    check(r.u32() == 11 and r.u32() == 1, "render state view header")
    r.u32(), r.u64()
    check(r.u64() == 0xFFFFFFFFFFFFFFFF and r.u32() == 0, "no call running, no globals asked for")
    r.string()
    r.take(24)
    check(r.u32() == 38, "render-state word count")
    states = [r.u32() for _ in range(38)]
    check(states[8] == 4 and states[30:32] == [NO, NO], "depth function and stencil masks %r" % states)
    check(states[35] in (0, 1) and states[36] in (0, 1) and states[37] in (0, 1), "filter, address, z-test %r" % states[35:])
    slots = r.s32()
    check(slots > 0, "texture slots %d" % slots)
    application = r.s32()
    surfaces = [r.u32() for _ in range(r.u32())]
    no_application = struct.unpack("<i", struct.pack("<I", 0xFEEEDEAD))[0]
    check(surf in surfaces and (application in surfaces or application == no_application),
          "surfaces %r, application %d" % (surfaces, application))
    check(r.string() == "" and r.at == len(r.data), "the render state view's end")
    L, M, S, Q, P, G = range(6)
    lid, gid, mid = ids["l"], ids["g"], ids["m"]
    views = ds_view(c, [(L, lid, 10), (L, lid, -1), (L, 99, 0), (G, gid, -1), (G, gid, 3), (M, mid, -1), (S, ids["s"], -1),
                        (Q, ids["q"], -1), (P, ids["p"], -1), (9, 0, 0), (L, lid, 70), (M, mid, 3)])
    check(views[0] == (60, [float(i) for i in range(10, 60)]), "list from 10 %r" % (views[0],))
    check(views[1] == (60, []) and views[2] == "missing", "list from -1 / missing %r" % (views[1:3],))
    check(views[3] == (30, 20, []), "grid from -1 %r" % (views[3],))
    check(views[4][2] == [[42.0 if y == 5 else 0.0 for y in range(20)]], "grid column 3 %r" % (views[4],))
    check(views[5][0] == 2 and sorted(views[5][1], key=str) == sorted([("a", 1.0), ("b", "text")], key=str),
          "map %r" % (views[5],))
    check(views[6] == (2, [2.0, 1.0]) and views[7] == (2, [1.0, 2.0]), "stack and queue %r" % (views[6:8],))
    check(views[8] == (1, [("v", 5.0)]) and views[9] is None, "priority and other kinds %r" % (views[8:10],))
    check(views[10] == (60, []) and views[11] == (2, []), "list and map from past their end %r" % (views[10:],))
    check(ds_set(c, L, lid, 60, 0, 1.0) == 0 and ds_set(c, L, 99, 0, 0, 1.0) == 0, "set outside a list")
    check(ds_set(c, L, lid, 3, 0, "set") == 1 and ds_set(c, G, gid, 3, 6, 9.0) == 1, "list and grid set")
    check(ds_set(c, M, mid, 1, 0, "by position") == 1 and ds_set(c, G, gid, 30, 0, 1.0) == 0, "map set, grid outside")
    views = ds_view(c, [(L, lid, 2), (G, gid, 3), (M, mid, -1)])
    check(views[0][1][:3] == [2.0, "set", 4.0], "the list after its edit %r" % (views[0][1][:3],))
    check(views[1][2][0][5:7] == [42.0, 9.0], "the grid after its edit %r" % (views[1][2],))
    check(views[2][1][1][1] == "by position", "the map after its edit %r" % (views[2],))

    c.send(16, struct.pack("<iiIiI", 2, ids["b"], 5, 99, 0))
    r = Reader(c.reply())
    check(r.u32() == 16 and r.u32() == 2 and r.u32() == ids["b"], "buffer header")
    size, kind, alignment, position, offset, count = [r.u32() for _ in range(6)]
    check((size, kind, alignment, offset, count) == (3000, 0, 1, 2048, 952), "buffer page %r" % ((size, kind, alignment, offset, count),))
    check(r.take(count) == bytes((2048 + i) % 256 for i in range(count)), "buffer bytes")
    check((r.u32(), r.u32()) == (99, NO) and r.at == len(r.data), "a missing buffer")

    c.send(19, struct.pack("<iI", 3, 15) + struct.pack("<III", 7, 1, 99999999) + struct.pack("<IIIii", 13, 1, L, 99, 0))
    body = c.reply()
    check(body == struct.pack("<II", 19, 3) + struct.pack("<II", 15, NO) + struct.pack("<IIII", 7, 1, 99999999, 0) +
          struct.pack("<IIIIII", 13, 1, L, 99, 0, NO), "batch reply %r" % body)
    c.send(4)
    c.close()
    check(game.alive(), "the game ended")


def instance_ref(r):
    first = r.u32()
    if first == 6:  # the newer object semantics: a value
        return ("object", r.u64(), r.s32())
    if first == NO:
        return ("value", r.value())
    return first


def variables(r):
    return [(r.u32(), r.value()[1]) for _ in range(r.u32())]


def scenario_state(game):
    """The paused state view at a breakpoint two script calls deep, then the running one."""
    c, g, debug = attach_with_data(game)
    inner = code_index(g, "vll_Script_scr_inner")
    outer = code_index(g, "vll_Script_scr_outer")
    at = line_offset(debug, inner, 'push.s "inner a"')
    c.breakpoints([(address(inner, at), True)])
    c.send(4)
    lines = held_lines(game, c)
    check(lines[-1] == "outer a", "stopped before 'inner a': %r" % lines[-3:])
    c.send(11, struct.pack("<i", 0x01 | 0x08 | 0x10 | 0x20 | 0x40))
    r = Reader(c.reply())
    check(r.u32() == 11 and r.u32() == 1, "state header")
    r.u32(), r.u64()  # memory
    check(r.u64() == address(inner) and r.u32() == at, "the current code and position")
    me, other = instance_ref(r), instance_ref(r)
    locals_ = variables(r)
    check(r.u32() == 1, "self's record is there")
    record, _ = read_instance(r)
    check(record[0] == (me if isinstance(me, int) else record[0]), "self's record %r / %r" % (record[0], me))
    argc = r.u32()
    [r.value() for _ in range(argc)]
    calls = []
    for _ in range(r.u32()):
        code, position = r.u64(), r.u32()
        instance_ref(r), instance_ref(r)
        [r.value() for _ in range(r.u32())]
        variables(r)
        calls.append((code, position))
    step = [i for _, i, _, name in g["objects"][0]["events"][3]]
    check([c_ for c_, _ in calls] == [address(outer), address(step[0])], "call stack %r" % calls)
    frame_id = [v for v, name in g["variables"] if name == "frame"][0] - 100000
    globals_ = dict(variables(r))
    check(globals_.get(frame_id) == 3.0, "global frame in %r" % globals_)
    r.string()
    r.take(24)
    listed = [(r.u32(), r.u32()) for _ in range(r.u32())]
    check(len(listed) == 2 and (record[0], record[1]) in listed, "instance list %r" % listed)
    check((r.u32(), r.u32()) == (0, 0) and r.string() == "" and r.at == len(r.data), "state view's end")
    check(locals_ == [], "locals of a script without any %r" % locals_)
    c.breakpoints([(address(inner, at), False)])
    c.send(4)
    game.out.wait_for("frame 6")
    c.send(11, struct.pack("<i", 0x08))
    r = Reader(c.reply())
    check(r.u32() == 11 and r.u32() == 0, "running state header")
    check(frame_id in dict(variables(r)), "running globals")
    r.take(24)
    check(r.at == len(r.data), "the short view has no instance list unless asked")
    c.close()


ADD_ONE = "push.v local.x\npush.i 1\nconv.i.v\nadd.v.v\nret.v\n"
OVER_FORTY = "push.v local.x\npush.i 40\nconv.i.v\ncmp.v.v gt\nconv.b.v\nret.v\n"
AS_TEXT = "push.v local.x\ncall string 1\nret.v\n"
BAD_SUBTRACTION = "push.s \"a\"\nconv.s.v\npush.v local.x\nsub.v.v\nret.v\n"
NO_SUCH_FUNCTION = "call no_such_function_here 0\nret.v\n"


def scenario_watch(game):
    """Watches at a breakpoint, a condition that holds from frame 3 on, one that cannot run."""
    c, g, debug = attach_with_data(game)
    probe = code_index(g, "vll_Script_scr_probe")
    at = address(probe, line_offset(debug, probe, "push.v local.x"))
    c.breakpoints([(at, True, expression(BUILD, OVER_FORTY))])
    c.send(4)
    lines = held_lines(game, c)
    check(lines[-1] == "frame 3", "x > 40 first holds on frame 3 (x = 41): %r" % lines[-3:])
    got = c.watches([expression(BUILD, code) for code in (ADD_ONE, AS_TEXT, BAD_SUBTRACTION)])
    check(got == [42.0, "41", "Unable to evaluate"], "watches %r" % got)
    c.send(4)  # the game goes on after a failing watch, and stops again where x > 40 holds
    lines = held_lines(game, c)
    check(lines[-1] == "frame 4" and game.alive(), "after the watches: %r" % lines[-3:])
    check(c.watches([expression(BUILD, ADD_ONE)]) == [43.0], "x + 1 on frame 4")
    c.breakpoints([(at, False)])
    c.breakpoints([(at, True, expression(BUILD, NO_SUCH_FUNCTION))])
    for frame in (5, 6):
        c.send(4)
        lines = held_lines(game, c)
        check(lines[-1] == "frame %d" % frame, "a condition that cannot run stops every time: %r" % lines[-3:])
    c.breakpoints([(at, False)])
    c.send(4)
    game.out.wait_for("frame 9")
    c.close()


def play(game, scenario):
    try:
        scenario(game)
    except Fail:
        print("\n".join(game.out.lines()[-30:]))
        raise
    finally:
        game.stop()
        game.cleanup()


SIMPLE = {"state": scenario_state, "attach": scenario_attach, "attach_left": scenario_attach_left,
          "control": scenario_control, "addresses": scenario_addresses,
          "game_data": scenario_game_data, "hostile": scenario_hostile, "stalled": scenario_stalled,
          "flood": scenario_flood}
OTHER = {
    "no_kxdebug": lambda: play(Game(kxdebug=False), scenario_no_kxdebug),
    "error": lambda: play(Game(source="debuggee_error.game"), scenario_error),
    "reads": lambda: play(Game(source="debuggee_reads.game"), scenario_reads),
    "watch": lambda: play(Game(source="debuggee_watch.game"), scenario_watch),
    "dialog": lambda: play(Game(source="debuggee_dialog.game", headless=False), scenario_dialog),
    "ports": lambda: scenario_port_taken(Game),
    "ping": lambda: scenario_ping(Game),
    "bind": lambda: scenario_bind(Game),
}


def main():
    failures = 0
    for name in sys.argv[3:]:
        try:
            if name in SIMPLE:
                play(Game(), SIMPLE[name])
            elif name in OTHER:
                OTHER[name]()
            else:
                raise Fail("no scenario %s" % name)
            print("ok %s" % name)
        except (Fail, OSError, subprocess.CalledProcessError, IndexError, KeyError, ValueError, struct.error) as e:
            print("FAIL %s: %s" % (name, e))
            failures += 1
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
