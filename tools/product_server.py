#!/usr/bin/python3
"""A local stand-in for the product server, for tests and benchmarks.

HTTP/1.1 on loopback, Python's standard library only. It serves HEAD and GET
of "/v1/download/setup.exe" from the file it is given, "/license.html", and
POST "/v1/eventcount". Every request (method, target, headers, body) is
appended as one JSON line to <dir>/records.jsonl as it arrives.

    product_server.py --dir DIR --file FILE [--mode MODE] [--port 0]
                      [--also-port N] [--lifetime SECONDS]

The first port (0: chosen by the system) is written to <dir>/port once the
server listens; --also-port adds listeners on fixed ports. A start failure
is written to <dir>/error. The server stops when <dir>/stop appears or its
lifetime ends, and then writes <dir>/stopped.

Modes, for the download path only:
  normal      200 with Content-Length, the whole file
  not-found   404 with a short body, for HEAD and GET
  short       GET sends --short-bytes of the body, then closes the connection
  no-length   no Content-Length on HEAD or GET; the body ends with the connection
  slow        GET sends the body in small pieces with pauses
  reset       GET sends --short-bytes of the body, then resets the connection
  head-length HEAD announces --head-length bytes; GET sends the whole file
              with its own Content-Length
In the normal mode --rate caps the body at that many bytes a second, as a
network link of that speed would.
"""

import argparse
import http.server
import json
import os
import socket
import struct
import sys
import threading
import time

DOWNLOAD_PATH = "/v1/download/setup.exe"
LICENSE_PATH = "/license.html"
EVENT_PATH = "/v1/eventcount"
MODES = ("normal", "not-found", "short", "no-length", "slow", "reset", "head-length")
NOT_FOUND_BODY = b"<html><body>404 Not Found</body></html>\n"
LICENSE_BODY = ("<html><head><meta charset=\"utf-8\"><title>Tavrine</title></head>"
                "<body>Tavrine licence agreement</body></html>\n").encode("utf-8")


def detach_stdio():
    # Started from a Wine process, the server would otherwise hold that
    # process's pipes (a test runner's output) for as long as it lives.
    null = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(null, fd)
    os.closerange(3, 1024)


class Recorder:
    def __init__(self, path):
        self._fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
        self._lock = threading.Lock()

    def add(self, entry):
        line = (json.dumps(entry, separators=(",", ":")) + "\n").encode("utf-8")
        with self._lock:
            os.write(self._fd, line)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TavrineTestServer/1.0"

    def version_string(self):
        return self.server_version

    def log_message(self, format, *args):
        pass

    def _record(self, body):
        path, _, query = self.path.partition("?")
        self.server.options.recorder.add({
            "method": self.command,
            "version": self.request_version,
            "target": self.path,
            "path": path,
            "query": query,
            "port": self.server.server_address[1],
            "headers": [[name, value] for name, value in self.headers.items()],
            "body_hex": body.hex(),
        })

    def _read_body(self):
        length = self.headers.get("Content-Length")
        if length is None:
            return b""
        try:
            remaining = int(length)
        except ValueError:
            return b""
        chunks = []
        while remaining > 0:
            chunk = self.rfile.read(min(remaining, 65536))
            if not chunk:
                break
            chunks.append(chunk)
            remaining -= len(chunk)
        return b"".join(chunks)

    def _send_small(self, status, body, content_type, with_body):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if with_body:
            self.wfile.write(body)

    def do_HEAD(self):
        self._record(b"")
        self._route(with_body=False)

    def do_GET(self):
        self._record(b"")
        self._route(with_body=True)

    def do_POST(self):
        body = self._read_body()
        self._record(body)
        path = self.path.partition("?")[0]
        if path == EVENT_PATH:
            self._send_small(200, b'{"result":0}', "application/json", True)
        else:
            self._send_small(404, NOT_FOUND_BODY, "text/html", True)

    def _route(self, with_body):
        path = self.path.partition("?")[0]
        if path == DOWNLOAD_PATH:
            self._download(with_body)
        elif path == LICENSE_PATH:
            self._send_small(200, LICENSE_BODY, "text/html; charset=utf-8", with_body)
        else:
            self._send_small(404, NOT_FOUND_BODY, "text/html", with_body)

    def _download(self, with_body):
        options = self.server.options
        mode = options.mode
        if mode == "not-found":
            self._send_small(404, NOT_FOUND_BODY, "text/html", with_body)
            return
        size = os.path.getsize(options.file)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if mode == "no-length":
            if with_body:
                self.send_header("Connection", "close")
                self.close_connection = True
        elif mode == "head-length" and not with_body:
            self.send_header("Content-Length", str(options.head_length))
        else:
            self.send_header("Content-Length", str(size))
        self.end_headers()
        if not with_body:
            return
        with open(options.file, "rb") as source:
            if mode == "normal" and options.rate > 0:
                self._send_paced(source, options.rate)
            elif mode in ("normal", "no-length", "head-length"):
                self.connection.sendfile(source)
            elif mode == "slow":
                while True:
                    chunk = source.read(options.slow_chunk)
                    if not chunk:
                        break
                    self.wfile.write(chunk)
                    time.sleep(options.slow_delay)
            elif mode in ("short", "reset"):
                self.wfile.write(source.read(min(options.short_bytes, size)))
                if mode == "reset":
                    # Linger 0: close sends RST instead of FIN.
                    self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                               struct.pack("ii", 1, 0))
                    self.connection.close()
                self.close_connection = True

    def _send_paced(self, source, rate):
        chunk = 65536
        start = time.monotonic()
        sent = 0
        while True:
            block = source.read(chunk)
            if not block:
                break
            self.wfile.write(block)
            sent += len(block)
            ahead = sent / rate - (time.monotonic() - start)
            if ahead > 0:
                time.sleep(ahead)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, options):
        self.options = options
        super().__init__(address, Handler)

    def handle_error(self, request, client_address):
        # Clients that close without reading (the event-count report does)
        # are normal here.
        pass


def write_atomically(path, text):
    temporary = path + ".tmp"
    with open(temporary, "w") as out:
        out.write(text)
    os.replace(temporary, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", required=True)
    parser.add_argument("--file", required=True)
    parser.add_argument("--mode", choices=MODES, default="normal")
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--also-port", type=int, action="append", default=[])
    parser.add_argument("--lifetime", type=float, default=120.0)
    parser.add_argument("--short-bytes", type=int, default=4096)
    parser.add_argument("--head-length", type=int, default=0)
    parser.add_argument("--slow-chunk", type=int, default=1000)
    parser.add_argument("--slow-delay", type=float, default=0.005)
    parser.add_argument("--rate", type=float, default=0.0)
    parser.add_argument("--keep-stdio", action="store_true")
    options = parser.parse_args()
    if not options.keep_stdio:
        detach_stdio()

    folder = options.dir
    servers = []
    try:
        options.recorder = Recorder(os.path.join(folder, "records.jsonl"))
        for port in [options.port] + options.also_port:
            servers.append(Server((options.bind, port), options))
    except OSError as error:
        write_atomically(os.path.join(folder, "error"), "%s\n" % error)
        for server in servers:
            server.server_close()
        return 1

    threads = [threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05},
                                daemon=True) for server in servers]
    for thread in threads:
        thread.start()
    write_atomically(os.path.join(folder, "port"), "%d\n" % servers[0].server_address[1])

    stop = os.path.join(folder, "stop")
    deadline = time.monotonic() + options.lifetime
    while not os.path.exists(stop) and time.monotonic() < deadline:
        time.sleep(0.02)
    for server in servers:
        server.shutdown()
        server.server_close()
    write_atomically(os.path.join(folder, "stopped"), "stopped\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
