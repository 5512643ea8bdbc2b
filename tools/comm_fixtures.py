"""Servers for the communication layer's tests, on 127.0.0.1 only.

  comm_fixtures.py start STATE_DIR   starts them, returns once they listen
  comm_fixtures.py stop STATE_DIR    stops them

One supervisor process runs Debian's SOCKS5 server (danted), configured here
on a port chosen at run time, and a UDP peer that speaks the statistics
datagram format with the scramble table of the build. It writes the ports to
STATE_DIR/servers.txt ("name=value" lines) and ends by itself after a time
limit should nobody stop it. Standard library only.
"""

import getpass
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

import scramble_table as st

LIFETIME_SECONDS = 20 * 60
READY_TIMEOUT_SECONDS = 15
STATE_FILE = "servers.txt"
FAILED_FILE = "failed.txt"
PID_FILE = "supervisor.pid"

DANTE_CONFIG = """\
logoutput: {log}
internal: 127.0.0.1 port = {port}
external: 127.0.0.1
clientmethod: none
socksmethod: none
user.privileged: {privileged}
user.unprivileged: {unprivileged}
client pass {{
  from: 127.0.0.0/8 to: 0.0.0.0/0
}}
socks pass {{
  from: 127.0.0.0/8 to: 127.0.0.0/8
  command: udpassociate udpreply
}}
"""


def free_port(kind):
    probe = socket.socket(socket.AF_INET, kind)
    try:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]
    finally:
        probe.close()


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
        return True
    except OSError:
        return False


def start_dante(state_dir):
    """(process, port) of a danted that accepts connections, or raises."""
    danted = shutil.which("danted") or "/usr/sbin/danted"
    if not os.path.exists(danted):
        raise RuntimeError("danted not found (Debian package dante-server)")
    if os.geteuid() == 0:
        privileged, unprivileged = "root", "nobody"
    else:
        privileged = unprivileged = getpass.getuser()
    log = os.path.join(state_dir, "danted.log")
    last_error = "no attempt"
    for _ in range(5):
        port = free_port(socket.SOCK_STREAM)
        config = os.path.join(state_dir, "danted.conf")
        with open(config, "w") as f:
            f.write(DANTE_CONFIG.format(log=log, port=port, privileged=privileged,
                                        unprivileged=unprivileged))
        with open(os.path.join(state_dir, "danted.out"), "w") as out:
            process = subprocess.Popen([danted, "-f", config, "-N", "1",
                                        "-p", os.path.join(state_dir, "danted.pid")],
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and process.poll() is None:
            if listening(port):
                return process, port
            time.sleep(0.05)
        last_error = "danted exited with %s" % process.poll()
        stop_process(process)
    raise RuntimeError(last_error)


def stop_process(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(5)


class ScrambleEchoPeer:
    """Answers each datagram with "echo:" and its plain payload, scrambled and
    with a checksum, under the same sequence; a datagram whose checksum does
    not match is answered, unscrambled, with "bad-crc"."""

    def __init__(self, table):
        self.table = table
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.5)
        self.port = self.sock.getsockname()[1]
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        while not self.stopping.is_set():
            try:
                datagram, sender = self.sock.recvfrom(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            if len(datagram) < st.HEADER_SIZE:
                continue
            opened = st.open_datagram(self.table, datagram)
            sequence = st.unpack_header(datagram)[1]
            if opened is None:
                reply = st.build_datagram(self.table, sequence, b"bad-crc")
            else:
                reply = st.build_datagram(self.table, sequence, b"echo:" + opened[1],
                                          with_crc=True)
            self.sock.sendto(reply, sender)


def write_atomically(path, text):
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def serve(state_dir):
    stopping = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stopping.set())
    signal.signal(signal.SIGINT, lambda *_: stopping.set())
    dante = None
    peer = None
    try:
        peer = ScrambleEchoPeer(st.load_table())
        peer.thread.start()
        dante, dante_port = start_dante(state_dir)
        write_atomically(os.path.join(state_dir, STATE_FILE),
                         "dante_port=%d\necho_port=%d\n" % (dante_port, peer.port))
        stopping.wait(LIFETIME_SECONDS)
    except Exception as error:  # reported to the waiting "start"
        write_atomically(os.path.join(state_dir, FAILED_FILE), "%s\n" % error)
    finally:
        if peer is not None:
            peer.stopping.set()
            peer.thread.join(2)
            peer.sock.close()
        if dante is not None:
            stop_process(dante)


def start(state_dir):
    stop(state_dir)
    os.makedirs(state_dir, exist_ok=True)
    for name in (STATE_FILE, FAILED_FILE):
        if os.path.exists(os.path.join(state_dir, name)):
            os.unlink(os.path.join(state_dir, name))
    with open(os.path.join(state_dir, "supervisor.log"), "w") as log:
        supervisor = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve",
                                       state_dir],
                                      stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                      start_new_session=True)
    write_atomically(os.path.join(state_dir, PID_FILE), "%d\n" % supervisor.pid)
    deadline = time.monotonic() + READY_TIMEOUT_SECONDS
    while time.monotonic() < deadline:
        if os.path.exists(os.path.join(state_dir, STATE_FILE)):
            with open(os.path.join(state_dir, STATE_FILE)) as f:
                print(f.read().strip())
            return 0
        if os.path.exists(os.path.join(state_dir, FAILED_FILE)) or supervisor.poll() is not None:
            break
        time.sleep(0.05)
    failed = os.path.join(state_dir, FAILED_FILE)
    reason = open(failed).read().strip() if os.path.exists(failed) else "not ready in time"
    print("comm_fixtures: servers did not start: %s" % reason, file=sys.stderr)
    stop(state_dir)
    return 1


def stop(state_dir):
    pid_path = os.path.join(state_dir, PID_FILE)
    if not os.path.exists(pid_path):
        return 0
    with open(pid_path) as f:
        pid = int(f.read().strip() or 0)
    os.unlink(pid_path)
    if pid <= 0:
        return 0
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return 0
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            finished, _ = os.waitpid(pid, os.WNOHANG)
            if finished == pid:
                break
        except ChildProcessError:
            # Not our child (started by an earlier "start"): poll for it.
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                break
        time.sleep(0.05)
    return 0


def main(argv):
    if len(argv) != 3 or argv[1] not in ("start", "stop", "serve"):
        print(__doc__, file=sys.stderr)
        return 2
    state_dir = os.path.abspath(argv[2])
    if argv[1] == "start":
        return start(state_dir)
    if argv[1] == "stop":
        return stop(state_dir)
    serve(state_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
