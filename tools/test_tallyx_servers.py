"""Checks of the statistics servers' replies and records, on loopback."""

import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import scramble_table as st

HERE = os.path.dirname(os.path.abspath(__file__))
MACHINE_ID = bytes(range(16))


def wait_for(predicate, seconds=10.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.02)
    return predicate()


class ServersTest(unittest.TestCase):
    def start(self, script):
        self.dir = tempfile.mkdtemp(prefix="tallyx_servers_")
        with open(os.path.join(self.dir, "script.json"), "w") as out:
            json.dump(script, out)
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "tallyx_servers.py"), "--dir", self.dir,
             "--address", "127.0.0.1", "--dispatch-ports", "0,0,0", "--lifetime", "60"])
        ready = os.path.join(self.dir, "ready")
        self.assertTrue(wait_for(lambda: os.path.exists(ready)), "the servers did not start")
        with open(ready) as source:
            self.ready = json.load(source)
        self.table = st.load_table()
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.settimeout(5)

    def tearDown(self):
        self.udp.close()
        open(os.path.join(self.dir, "stop"), "w").close()
        self.process.wait(timeout=10)
        shutil.rmtree(self.dir)

    def records(self, kind="datagram"):
        with open(os.path.join(self.dir, "records.jsonl")) as source:
            return [r for r in map(json.loads, source) if r["kind"] == kind]

    def request(self, payload, port, sequence=7):
        self.udp.sendto(st.build_datagram(self.table, sequence, payload), ("127.0.0.1", port))

    def receive(self):
        datagram, _ = self.udp.recvfrom(65536)
        return st.open_datagram(self.table, datagram)

    def test_get_server_reply_in_reversed_parts(self):
        self.start({"online": {"flags": 2, "port_b": 4242, "parts": 2, "order": "reverse",
                               "pad": 30}})
        self.request(bytes((2, 0, 68, 1)) + MACHINE_ID, self.ready["udp_ports"][0])
        first, second = self.receive(), self.receive()
        self.assertEqual([first[0][3], second[0][3]], [1, 0])
        self.assertEqual(first[0][1:3], (7, 2))
        payload = second[1] + first[1]
        host = b"127.0.0.1"
        self.assertEqual(payload[:10], struct.pack("<BBBBHHH", 3, 0, 2, 0,
                                                   self.ready["online_port"], 4242, len(host)))
        self.assertEqual(payload[10:10 + len(host)], host)
        self.assertEqual(len(payload), 10 + len(host) + 30)
        record = wait_for(lambda: self.records())[0]
        self.assertEqual((record["service"], record["action"], record["sequence"]), (1, "answer", 7))
        self.assertEqual(record["dispatch_port"], "3800")
        self.assertEqual(record["payload_hex"], (bytes((2, 0, 68, 1)) + MACHINE_ID).hex())

    def test_silent_port_and_scrambled_tcp_reply(self):
        self.start({"udp": {"3800": "silent"}, "tcp": {"flags": 4},
                    "event": {"mode": "no-host"}})
        self.request(bytes((2, 0, 1, 2)) + MACHINE_ID, self.ready["udp_ports"][0])
        self.request(bytes((2, 0, 1, 2)) + MACHINE_ID, self.ready["udp_ports"][1])
        reply = self.receive()
        self.assertEqual(reply[1][8:10], b"\x00\x00")
        actions = wait_for(lambda: len(self.records()) == 2 and self.records())
        self.assertEqual(sorted((r["dispatch_port"], r["action"]) for r in actions),
                         [("3800", "silent"), ("3850", "no-host")])

        with socket.create_connection(("127.0.0.1", self.ready["tcp_port"]), timeout=5) as tcp:
            tcp.sendall(st.pack_header(0, 1, 1, 0) + bytes((2, 0, 1, 1)) + MACHINE_ID)
            data = tcp.recv(1024)
        self.assertEqual(data[0], 4)
        plain = st.xor_payload(data[11:], self.table)
        self.assertEqual(struct.unpack_from("<H", plain, 4)[0], self.ready["online_port"])
        frames = wait_for(lambda: self.records("frame"))
        self.assertEqual((frames[0]["sequence"], frames[0]["service"]), (1, 1))

    def test_event_and_heartbeat_answers(self):
        self.start({"event_server": {"bytes": 1}})
        self.request(bytes((6, 1)) + bytes(41), self.ready["event_port"], sequence=3)
        self.assertEqual(self.receive()[1], b"\x01")
        heartbeat = st.build_datagram(self.table, 4, bytes((4, 0)) + bytes(60), flags=4)
        self.udp.sendto(heartbeat, ("127.0.0.1", self.ready["online_port"]))
        header, answer = self.receive()
        self.assertEqual((header[1], len(answer), answer[2:]),
                         (4, 18, bytes.fromhex("00112233445566778899aabbccddeeff")))
        records = wait_for(lambda: len(self.records()) == 2 and self.records())
        self.assertEqual(records[1]["payload_hex"], (bytes((4, 0)) + bytes(60)).hex())


if __name__ == "__main__":
    unittest.main()
