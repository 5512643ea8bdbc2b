#!/usr/bin/python3
"""Local stand-ins for the statistics servers, for tests and benchmarks.

One program, Python's standard library only. On one IPv4 address it serves
the dispatch service (UDP ports 3800 and 3850, TCP port 3801), and on ports
of its own choosing the event server and the online server, whose address
and ports it hands out in its get-server replies. Every datagram and every
TCP frame it receives is appended as one JSON line to <dir>/records.jsonl
as it arrives.

    tallyx_servers.py --dir DIR --address IP [--script FILE]
                      [--dispatch-ports 3800,3850,3801] [--lifetime SECONDS]

Once every listener is up, <dir>/ready holds a JSON object: "address",
"udp_ports" (the dispatch service's UDP ports that listen), "tcp_port" (or
null), "event_port" and "online_port". A start failure is written to
<dir>/error instead. The server stops when <dir>/stop appears or its
lifetime ends, and then writes <dir>/stopped. Port 0 in --dispatch-ports
lets the system choose (for the server's own tests).

The script (JSON; default <dir>/script.json, read again whenever the file
changes, each reading recorded with its "generation") says how each part
behaves; everything left out answers normally:

  "udp":      {"3800": "answer"|"silent"|"closed", "3850": ...}
  "online", "event": the get-server reply for that service, over UDP and TCP:
              "mode": "answer" | "silent" | "no-host" | "bad-host" (a host
                      that does not resolve) | "short" (7 bytes) |
                      "host-overrun" (a host length past the bytes sent)
              "flags" (default 1), "command" (3), "sub_command" (0),
              "reserved" (0), "host" (default: the address), "hosts" (a list
              taken in turn by the UDP requests, "auto" for the address),
              "host_length"
              (default: the host's), "port_a" ("auto": the server's port),
              "port_b" (default 0; "auto" too), "pad" (bytes after the host),
              "parts" (default 1), "part_counts" (the part count each part's
              header claims, by index), "order" ("forward" | "reverse": the
              last part first), "scramble", "crc" (the datagram header's flag
              0x04 and checksum; "bad" for a wrong one), "ignore_first" (stay silent that often),
              "delay_ms" (answer that much later), "tcp" (this service's
              TCP mode, in place of the one below)
  "interval": "mode": "answer" | "silent" | "short"; "command" (5), "result"
              (1), "heartbeat" (seconds, 30), "refresh" (minutes, 60),
              "delay_ms"
  "tcp":      "mode": "answer" | "silent" (accept, then say nothing) |
              "close" | "garbage" | "short" (5 bytes) | "refuse" (no
              listener; read at start only); "flags" (the frame's flags byte;
              0x04 scrambles the reply from offset 11)
  "event_server":  "mode": "answer" | "silent"; "bytes" (the answer's payload
                   length, default 2); "ignore_first"; "delay_ms"
  "online_server": "mode": "answer" | "silent"; "token" (32 hex digits),
                   "length" (default 18), "command" (default 5); "delay_ms"

A record: "t" (seconds since the server started), "kind" ("datagram",
"frame" or "script"), "server" ("dispatch", "event", "online"),
"transport", "port" (the local port), "dispatch_port" ("3800" or "3850",
the dispatch service's UDP port by name), "peer", "hex" (the bytes as
received), the header fields "flags", "sequence", "part_count",
"part_index", "crc", "payload_hex" (unscrambled), "command", "service" (of a
get-server request) and "action" (what the server did), "generation".
"""

import argparse
import json
import os
import selectors
import socket
import struct
import sys
import threading
import time

import scramble_table as st

UNRESOLVABLE_HOST = "tavrine-no-such-host.invalid"
DEFAULT_TOKEN = "00112233445566778899aabbccddeeff"
TCP_FRAME_SIZE = 31
TCP_READ_SECONDS = 2.0


def detach_stdio():
    # Started from a Wine process, the server would otherwise hold that
    # process's pipes (a test runner's output) for as long as it lives.
    null = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(null, fd)
    os.closerange(3, 1024)


def write_atomically(path, text):
    temporary = path + ".tmp"
    with open(temporary, "w") as out:
        out.write(text)
    os.replace(temporary, path)


class Recorder:
    def __init__(self, path, start):
        self._fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
        self._lock = threading.Lock()
        self._start = start

    def add(self, entry):
        entry["t"] = round(time.monotonic() - self._start, 4)
        line = (json.dumps(entry, separators=(",", ":")) + "\n").encode("utf-8")
        with self._lock:
            os.write(self._fd, line)


class Script:
    """The behaviour file, read again when it changes."""

    def __init__(self, path):
        self.path = path
        self.data = {}
        self._stamp = None

    def reload(self):
        """True when a new version was read."""
        try:
            stat = os.stat(self.path)
        except OSError:
            stamp = None
        else:
            stamp = (stat.st_mtime_ns, stat.st_size, stat.st_ino)
        if stamp == self._stamp:
            return False
        self._stamp = stamp
        if stamp is None:
            self.data = {}
            return True
        try:
            with open(self.path, "r", encoding="utf-8") as source:
                self.data = json.load(source)
        except (OSError, ValueError):
            # Half written: read again on the next look.
            self._stamp = None
            return False
        return True

    def part(self, name):
        value = self.data.get(name, {})
        return value if isinstance(value, dict) else {"mode": value}

    @property
    def generation(self):
        return self.data.get("generation", 0)


def header_fields(datagram):
    if len(datagram) < st.HEADER_SIZE:
        return {}
    flags, sequence, part_count, part_index, crc = st.unpack_header(datagram)
    return {"flags": flags, "sequence": sequence, "part_count": part_count,
            "part_index": part_index, "crc": crc}


def server_info_payload(rule, address, served_port, count=1):
    """The get-server reply for one service as its rule asks; count is the
    number of the request, from 1."""
    mode = rule.get("mode", "answer")
    host = rule.get("host", address)
    hosts = rule.get("hosts")
    if hosts:
        host = hosts[(count - 1) % len(hosts)].replace("auto", address)
    if mode == "no-host":
        host = ""
    elif mode == "bad-host":
        host = UNRESOLVABLE_HOST
    host_bytes = host.encode("latin-1")

    def port(value, default):
        if value is None:
            value = default
        return served_port if value == "auto" else int(value)

    host_length = rule.get("host_length", len(host_bytes))
    if mode == "host-overrun":
        host_length = len(host_bytes) + 5
    payload = struct.pack("<BBBBHHH", rule.get("command", 3), rule.get("sub_command", 0),
                          rule.get("flags", 1), rule.get("reserved", 0),
                          port(rule.get("port_a"), "auto"), port(rule.get("port_b"), 0),
                          host_length & 0xFFFF)
    payload += host_bytes + b"\xA5" * int(rule.get("pad", 0))
    if mode == "short":
        payload = payload[:7]
    return payload


def split_parts(payload, count):
    count = max(1, int(count))
    size = -(-len(payload) // count) if payload else 0
    return [payload[i * size:(i + 1) * size] for i in range(count)]


class Servers:
    def __init__(self, options):
        self.options = options
        self.address = options.address
        self.start = time.monotonic()
        self.recorder = Recorder(os.path.join(options.dir, "records.jsonl"), self.start)
        self.script = Script(options.script or os.path.join(options.dir, "script.json"))
        self.script.reload()
        self.table = st.load_table()
        self.selector = selectors.DefaultSelector()
        self.sockets = []
        self.seen = {}
        self.tcp_port = None
        self.udp_ports = []
        self.connections = {}
        self.delayed = []

    # Set-up.

    def _udp(self, port, role, name=None):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind((self.address, port))
        sock.setblocking(False)
        self.sockets.append(sock)
        local_port = sock.getsockname()[1]
        self.selector.register(sock, selectors.EVENT_READ, (role, local_port, name))
        return local_port

    def open(self):
        udp_a, udp_b, tcp = self.options.dispatch_ports
        self.event_port = self._udp(0, "event")
        self.online_port = self._udp(0, "online")
        udp = self.script.part("udp")
        for configured, name in ((udp_a, "3800"), (udp_b, "3850")):
            if udp.get(name, "answer") != "closed":
                self.udp_ports.append(self._udp(configured, "dispatch", name))
        if self.script.part("tcp").get("mode", "answer") != "refuse":
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind((self.address, tcp))
            listener.listen(16)
            listener.setblocking(False)
            self.sockets.append(listener)
            self.tcp_port = listener.getsockname()[1]
            self.selector.register(listener, selectors.EVENT_READ,
                                   ("listener", self.tcp_port, None))

    def ready_text(self):
        return json.dumps({"address": self.address, "udp_ports": self.udp_ports,
                           "tcp_port": self.tcp_port, "event_port": self.event_port,
                           "online_port": self.online_port})

    def close(self):
        for conn in list(self.connections):
            self._drop(conn)
        for sock in self.sockets:
            self.selector.unregister(sock)
            sock.close()
        self.selector.close()

    # Helpers.

    def _record(self, entry):
        entry["generation"] = self.script.generation
        self.recorder.add(entry)

    def _count(self, key):
        self.seen[key] = self.seen.get(key, 0) + 1
        return self.seen[key]

    def _send(self, sock, datagram, peer, rule):
        delay = float(rule.get("delay_ms", 0)) / 1000.0
        if delay > 0:
            self.delayed.append((time.monotonic() + delay, sock, datagram, peer))
        else:
            sock.sendto(datagram, peer)

    def _send_delayed(self):
        now = time.monotonic()
        due = [entry for entry in self.delayed if entry[0] <= now]
        self.delayed = [entry for entry in self.delayed if entry[0] > now]
        for _, sock, datagram, peer in due:
            try:
                sock.sendto(datagram, peer)
            except OSError:
                pass

    def _send_parts(self, sock, peer, sequence, payload, rule):
        parts = split_parts(payload, rule.get("parts", 1))
        flags = st.FLAG_SCRAMBLE if rule.get("scramble") or rule.get("crc") else 0
        datagrams = []
        counts = rule.get("part_counts", [len(parts)] * len(parts))
        for index, part in enumerate(parts):
            datagram = st.build_datagram(self.table, sequence, part, flags=flags,
                                         part_count=counts[index % len(counts)],
                                         part_index=index, with_crc=bool(rule.get("crc")))
            if rule.get("crc") == "bad":
                crc = struct.unpack_from("<I", datagram, 7)[0] ^ 0x5A5A5A5A
                datagram = datagram[:7] + struct.pack("<I", crc) + datagram[11:]
            datagrams.append(datagram)
        if rule.get("order") == "reverse":
            datagrams.reverse()
        for datagram in datagrams:
            self._send(sock, datagram, peer, rule)

    # UDP.

    def _on_datagram(self, sock, role, local_port, name):
        try:
            datagram, peer = sock.recvfrom(65536)
        except OSError:
            return
        entry = {"kind": "datagram", "server": role, "transport": "udp", "port": local_port,
                 "peer": "%s:%d" % peer, "hex": datagram.hex()}
        if name is not None:
            entry["dispatch_port"] = name
        entry.update(header_fields(datagram))
        opened = st.open_datagram(self.table, datagram) if len(datagram) >= st.HEADER_SIZE else None
        payload = opened[1] if opened else b""
        entry["payload_hex"] = payload.hex() if opened else None
        if payload:
            entry["command"] = payload[0]
        action = "ignored"
        if opened is not None and payload:
            handler = {"dispatch": self._dispatch, "event": self._event,
                       "online": self._online}[role]
            action = handler(sock, peer, name, entry["sequence"], payload, entry)
        entry["action"] = action
        self._record(entry)

    def _dispatch(self, sock, peer, name, sequence, payload, entry):
        command = payload[0]
        if command == 2 and len(payload) >= 4:
            entry["service"] = payload[3]
        if self.script.part("udp").get(name, "answer") == "silent":
            return "silent"
        if command == 2 and len(payload) >= 4:
            service = {1: "online", 2: "event"}.get(payload[3])
            if service is None:
                return "ignored"
            rule = self.script.part(service)
            count = self._count("udp-" + service)
            if count <= int(rule.get("ignore_first", 0)):
                return "ignored-first"
            if rule.get("mode", "answer") == "silent":
                return "silent"
            served = self.online_port if service == "online" else self.event_port
            self._send_parts(sock, peer, sequence,
                             server_info_payload(rule, self.address, served, count), rule)
            return rule.get("mode", "answer")
        if command == 4:
            rule = self.script.part("interval")
            mode = rule.get("mode", "answer")
            if mode == "silent":
                return "silent"
            reply = struct.pack("<BBBHH", rule.get("command", 5), 0, rule.get("result", 1),
                                rule.get("heartbeat", 30), rule.get("refresh", 60))
            if mode == "short":
                reply = reply[:6]
            self._send(sock, st.build_datagram(self.table, sequence, reply), peer, rule)
            return mode
        if command == 0xFF:
            return "recorded"
        return "ignored"

    def _event(self, sock, peer, name, sequence, payload, entry):
        rule = self.script.part("event_server")
        if self._count("event") <= int(rule.get("ignore_first", 0)):
            return "ignored-first"
        if rule.get("mode", "answer") == "silent":
            return "silent"
        answer = bytes((i * 7 + 1) & 0xFF for i in range(int(rule.get("bytes", 2))))
        self._send(sock, st.build_datagram(self.table, sequence, answer), peer, rule)
        return "answer"

    def _online(self, sock, peer, name, sequence, payload, entry):
        rule = self.script.part("online_server")
        if rule.get("mode", "answer") == "silent":
            return "silent"
        token = bytes.fromhex(rule.get("token", DEFAULT_TOKEN))
        answer = bytes((rule.get("command", 5), 0)) + token
        answer = (answer + b"\x5A" * 64)[:int(rule.get("length", 18))]
        self._send(sock, st.build_datagram(self.table, sequence, answer), peer, rule)
        return "answer"

    # TCP.

    def _accept(self, listener):
        try:
            conn, peer = listener.accept()
        except OSError:
            return
        conn.setblocking(False)
        self.connections[conn] = {"peer": peer, "data": b"", "since": time.monotonic(),
                                  "done": False}
        self.selector.register(conn, selectors.EVENT_READ, ("connection", self.tcp_port, None))

    def _drop(self, conn):
        self.connections.pop(conn, None)
        try:
            self.selector.unregister(conn)
        except (KeyError, ValueError):
            pass
        conn.close()

    def _on_connection(self, conn):
        state = self.connections.get(conn)
        if state is None:
            return
        try:
            chunk = conn.recv(4096)
        except BlockingIOError:
            return
        except OSError:
            chunk = b""
        if not chunk:
            if not state["done"] and state["data"]:
                self._frame(conn, state)
            self._drop(conn)
            return
        if state["done"]:
            return
        state["data"] += chunk
        if len(state["data"]) >= TCP_FRAME_SIZE:
            self._frame(conn, state)

    def _frame(self, conn, state):
        """Answers one frame; the connection stays open only when silent."""
        state["done"] = True
        frame = state["data"]
        entry = {"kind": "frame", "server": "dispatch", "transport": "tcp",
                 "port": self.tcp_port, "peer": "%s:%d" % state["peer"], "hex": frame.hex()}
        entry.update(header_fields(frame))
        payload = frame[st.HEADER_SIZE:]
        entry["payload_hex"] = payload.hex()
        if payload:
            entry["command"] = payload[0]
        if len(payload) >= 4:
            entry["service"] = payload[3]
        tcp = self.script.part("tcp")
        name = "online" if entry.get("service") == 1 else "event"
        mode = self.script.part(name).get("tcp", tcp.get("mode", "answer"))
        entry["action"] = mode
        self._record(entry)
        if mode == "silent":
            return
        sequence = entry.get("sequence", 0)
        if mode == "answer":
            served = self.online_port if name == "online" else self.event_port
            body = server_info_payload(self.script.part(name), self.address, served)
            flags = int(tcp.get("flags", 0))
            if flags & st.FLAG_SCRAMBLE:
                body = st.xor_payload(body, self.table)
            reply = st.pack_header(flags, sequence, 1, 0) + body
        elif mode == "garbage":
            reply = bytes((i * 37 + 11) & 0xFF for i in range(200))
        elif mode == "short":
            reply = b"\x00\x01\x02\x03\x04"
        else:
            reply = b""
        try:
            if reply:
                conn.sendall(reply)
        except OSError:
            pass
        self._drop(conn)

    def _expire_connections(self):
        now = time.monotonic()
        for conn, state in list(self.connections.items()):
            if not state["done"] and now - state["since"] > TCP_READ_SECONDS:
                if state["data"]:
                    self._frame(conn, state)
                else:
                    self._drop(conn)

    # The loop.

    def run(self):
        self._record({"kind": "script", "generation": self.script.generation})
        stop = os.path.join(self.options.dir, "stop")
        deadline = time.monotonic() + self.options.lifetime
        next_look = 0.0
        while True:
            for key, _ in self.selector.select(timeout=0.02):
                role, local_port, name = key.data
                if role == "listener":
                    self._accept(key.fileobj)
                elif role == "connection":
                    self._on_connection(key.fileobj)
                else:
                    self._on_datagram(key.fileobj, role, local_port, name)
            now = time.monotonic()
            if now >= next_look:
                next_look = now + 0.02
                if os.path.exists(stop) or now >= deadline:
                    break
                if self.script.reload():
                    self._record({"kind": "script", "generation": self.script.generation})
                self._expire_connections()
            if self.delayed:
                self._send_delayed()


def parse_ports(text):
    ports = [int(p) for p in text.split(",")]
    if len(ports) != 3:
        raise argparse.ArgumentTypeError("three ports: UDP A, UDP B, TCP")
    return ports


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", required=True)
    parser.add_argument("--address", required=True)
    parser.add_argument("--script")
    parser.add_argument("--dispatch-ports", type=parse_ports, default=[3800, 3850, 3801])
    parser.add_argument("--lifetime", type=float, default=300.0)
    parser.add_argument("--keep-stdio", action="store_true")
    options = parser.parse_args()
    if not options.keep_stdio:
        detach_stdio()

    servers = None
    try:
        servers = Servers(options)
        servers.open()
    except (OSError, ValueError) as error:
        write_atomically(os.path.join(options.dir, "error"), "%s\n" % error)
        if servers is not None:
            servers.close()
        return 1
    write_atomically(os.path.join(options.dir, "ready"), servers.ready_text())
    try:
        servers.run()
    finally:
        servers.close()
        write_atomically(os.path.join(options.dir, "stopped"), "stopped\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
