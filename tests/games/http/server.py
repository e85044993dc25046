# The HTTP server of the HTTP games: scripted answers on 127.0.0.1, one request at a time.
# Writes "PORT CLOSEDPORT" to the file named by its argument once it listens; CLOSEDPORT is a
# port nothing listens on.
import http.server
import os
import socket
import sys

here = os.path.dirname(os.path.abspath(__file__))


class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self, code, body, headers=()):
        self.send_response(code)
        for key, value in headers:
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_any(self):
        path = self.path.split("?")[0]
        if path == "/hello":
            self.answer(200, ("hello " + self.path.split("n=")[-1]).encode())
        elif path == "/big":
            self.answer(200, b"x" * 200000)
        elif path == "/twice":
            self.answer(200, b"twice", [("X-Twice", "one"), ("X-Twice", "two")])
        elif path == "/a.png":
            with open(os.path.join(here, "..", "golden", "surface_blank.png"), "rb") as f:
                self.answer(200, f.read())
        elif path == "/short":
            # A body cut short of its stated length by the closed connection.
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"s" * 50000)
        elif path == "/cutchunks":
            # Chunks, and the connection closed before the last one.
            self.protocol_version = "HTTP/1.1"
            self.close_connection = True
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b"5\r\nchunk\r\n" * 3)
        elif path == "/echo":
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            injected = "yes" if self.headers.get("Injected") else "no"
            self.answer(200, b"got %d: %s as %s injected=%s" % (len(body), body, self.command.encode(), injected.encode()))
        else:
            self.answer(404, b"not here")

    do_GET = do_POST = do_PUT = do_any

    def log_message(self, *args):
        pass


closed = socket.socket()
closed.bind(("127.0.0.1", 0))
closed_port = closed.getsockname()[1]
closed.close()
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write("%d %d\n" % (server.server_address[1], closed_port))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
server.serve_forever()
