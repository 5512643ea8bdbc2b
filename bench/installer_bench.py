#!/usr/bin/python3
"""Whole-process figures of the installer under Wine and Xvfb, each against
the least program that shows a layered window (bench/empty_layered_window),
measured the same way in the same run.

    installer_bench.py first-paint [--starts 10]
    installer_bench.py idle [--seconds 10]
    installer_bench.py memory [--size-mib 200]
    installer_bench.py check
    (any of them with --shots FOLDER before the figure: screenshots of the steps)

Run it through bench/installer_bench.sh, which prepares the Wine prefix and
the display (or give DISPLAY and WINEPREFIX of a running set-up, and
TAVRINE_CMAKE_BUILD for the build folder).

first-paint: from process creation to the first UpdateLayeredWindow of the
  main window, median of the starts. Wine maps the X window of a layered
  window only when the window gets its first content, that is at its first
  UpdateLayeredWindow; the benchmark listens on the X server for that
  MapNotify of a 32-bit window whose _NET_WM_PID is the started process. Nothing
  runs inside the program and the server sends one event to another client,
  so the program pays nothing for being observed. "check" shows that it is
  the update that is seen, not the showing of the window: the baseline told
  to hold its update back for 300 ms must measure 300 ms later.
idle: processor time (user and system, from /proc) that the process uses in
  the given seconds on page 0 with the folder field focused, the caret
  blinking; also what Wine's server and the X server spent meanwhile.
memory: the peak resident set of the process over a whole install road:
  the start click, the download of a signed setup program of the given size
  from the local product server, its run (it ends with exit code 1, so the
  completion page comes), and the close from the completion page.
"""

import argparse
import ctypes
import ctypes.util
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Where the installer's controls are, in client pixels of the 600 x 460
# window as the skin lays it out.
START_BUTTON = (300, 311)
SPREAD_BUTTON = (540, 426)
FOLDER_FIELD = (400, 406)
COMPLETE_CLOSE = (569, 27)

MAIN_SIZE = (600, 460)


# ---------------------------------------------------------------------------
# The X server: MapNotify of top-level windows, window properties.

class XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xmap", XMapEvent), ("pad", ctypes.c_long * 24)]


MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


class Display:
    def __init__(self):
        x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x = x
        # Windows come and go while they are looked at: a request about one
        # that is gone fails and is answered as "no such window" here.
        self._on_error = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(
            lambda display, error: 0)
        x.XSetErrorHandler(self._on_error)
        self.dpy = x.XOpenDisplay(None)
        if not self.dpy:
            sys.exit("installer_bench: no X display (DISPLAY=%s)" % os.environ.get("DISPLAY"))
        self.root = x.XDefaultRootWindow(self.dpy)
        self.pid_atom = x.XInternAtom(self.dpy, b"_NET_WM_PID", 0)
        x.XSelectInput(self.dpy, self.root, SUBSTRUCTURE_NOTIFY_MASK)
        x.XSync(self.dpy, 0)
        self.fd = x.XConnectionNumber(self.dpy)

    def pid_of(self, window):
        actual_type = ctypes.c_ulong()
        actual_format = ctypes.c_int()
        items = ctypes.c_ulong()
        after = ctypes.c_ulong()
        data = ctypes.c_void_p()
        status = self.x.XGetWindowProperty(self.dpy, window, self.pid_atom, 0, 1, 0, 0,
                                           ctypes.byref(actual_type), ctypes.byref(actual_format),
                                           ctypes.byref(items), ctypes.byref(after),
                                           ctypes.byref(data))
        pid = None
        if status == 0 and data.value and items.value == 1 and actual_format.value == 32:
            pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
        if data.value:
            self.x.XFree(data)
        return pid

    def geometry_of(self, window):
        """(width, height, depth) of a window, or None."""
        root = ctypes.c_ulong()
        x, y = ctypes.c_int(), ctypes.c_int()
        w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        if not self.x.XGetGeometry(self.dpy, window, ctypes.byref(root), ctypes.byref(x),
                                   ctypes.byref(y), ctypes.byref(w), ctypes.byref(h),
                                   ctypes.byref(border), ctypes.byref(depth)):
            return None
        return (w.value, h.value, depth.value)

    def size_of(self, window):
        geometry = self.geometry_of(window)
        return None if geometry is None else geometry[:2]

    def wait_for_map(self, pid, size, timeout):
        """The time a per-pixel-alpha window of that process and size is
        mapped, or None. Wine gives such a window an X window of its own,
        32 bits deep, and maps it at its first UpdateLayeredWindow; a window
        shown before it became layered is mapped first as another, 24-bit
        one, which is not what the user sees painted."""
        deadline = time.perf_counter() + timeout
        event = XEvent()
        while True:
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, ctypes.byref(event))
                if event.type != MAP_NOTIFY:
                    continue
                seen = time.perf_counter()
                window = event.xmap.window
                if self.pid_of(window) == pid and self.geometry_of(window) == size + (32,):
                    return seen, window
            left = deadline - time.perf_counter()
            if left <= 0:
                return None, None
            select.select([self.fd], [], [], left)


# ---------------------------------------------------------------------------
# Processes under Wine.

def build_dir():
    return os.environ.get("TAVRINE_CMAKE_BUILD", os.path.join(TOP, "build", "cmake"))


def wine_env(extra=None):
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    env["LC_ALL"] = env["LANG"] = "zh_CN.UTF-8"
    env.update(extra or {})
    return env


def start(program, args=(), env=None, cwd=None):
    """Starts a program under Wine; the moment just before, and the process."""
    before = time.perf_counter()
    proc = subprocess.Popen(["wine", program] + list(args), env=wine_env(env), cwd=cwd,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    return before, proc


def end(proc, kill=True):
    """Ends the process (or waits for it); its peak resident set in KiB."""
    if kill:
        try:
            proc.kill()
        except ProcessLookupError:
            pass
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_maxrss


def shot(name):
    """A screenshot of the display, when --shots names a folder."""
    if SHOTS:
        subprocess.run(["import", "-window", "root", os.path.join(SHOTS, name + ".png")],
                       check=False)


SHOTS = None


def cpu_seconds(pid):
    """User and system time of a process so far, from /proc."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    tick = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / tick


def process_state(pid):
    """The state letter of a process, without reaping it; None when gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def pids_named(name):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % entry) as f:
                if f.read().strip() == name:
                    found.append(int(entry))
        except OSError:
            pass
    return found


def click(window, point):
    subprocess.run(["xdotool", "mousemove", "--window", str(window), str(point[0]),
                    str(point[1]), "click", "1"], check=True)


def installer():
    return os.path.join(build_dir(), "Installer", "TavrineInstaller.exe")


def baseline():
    return os.path.join(build_dir(), "bench", "empty_layered_window.exe")


def first_map(display, program, args=(), env=None, timeout=30):
    """Seconds from process creation to the map of its main window."""
    before, proc = start(program, args, env)
    seen, window = display.wait_for_map(proc.pid, MAIN_SIZE, timeout)
    return proc, window, (None if seen is None else seen - before)


# ---------------------------------------------------------------------------
# Figures.

def first_paint(display, starts):
    times = {"installer": [], "baseline": []}
    for _ in range(starts):
        # In turn, so that a drift of the machine touches both alike.
        for name, program in (("baseline", baseline()), ("installer", installer())):
            proc, _, elapsed = first_map(display, program)
            end(proc)
            if elapsed is None:
                sys.exit("installer_bench: %s showed no window" % name)
            times[name].append(elapsed * 1000)
    program = statistics.median(times["installer"])
    base = statistics.median(times["baseline"])
    print("start to first paint, median of %d starts (min-max):" % starts)
    for name in ("installer", "baseline"):
        print("  %-9s %7.1f ms (%.1f-%.1f)" % (name, statistics.median(times[name]),
                                               min(times[name]), max(times[name])))
    print("  installer x%.2f of the baseline; target at most x1.5 and under 300 ms: %s"
          % (program / base, "met" if program / base <= 1.5 and program < 300 else "missed"))


def check(display):
    plain, held = [], []
    for _ in range(3):
        proc, _, elapsed = first_map(display, baseline())
        end(proc)
        plain.append(elapsed * 1000)
        proc, _, elapsed = first_map(display, baseline(), ["300"])
        end(proc)
        held.append(elapsed * 1000)
    shift = statistics.median(held) - statistics.median(plain)
    print("baseline %.1f ms; with its update held back 300 ms %.1f ms: shift %.1f ms (%s)"
          % (statistics.median(plain), statistics.median(held), shift,
             "the update is what is measured" if 280 <= shift <= 400 else "UNEXPECTED"))


def idle_cost(display, seconds):
    def measure(proc):
        servers = pids_named("wineserver") + pids_named("Xvfb")
        before = cpu_seconds(proc.pid)
        others = {p: cpu_seconds(p) for p in servers}
        time.sleep(seconds)
        used = cpu_seconds(proc.pid) - before
        spent = sum(cpu_seconds(p) - t for p, t in others.items() if os.path.exists("/proc/%d" % p))
        return used, spent

    proc, window, _ = first_map(display, installer())
    if window is None:
        sys.exit("installer_bench: the installer showed no window")
    # Open the custom-install panel and put the caret into the folder field.
    time.sleep(1)
    click(window, SPREAD_BUTTON)
    time.sleep(0.5)
    click(window, FOLDER_FIELD)
    time.sleep(1)
    shot("idle-focused")
    used, servers = measure(proc)
    end(proc)
    bproc, _, _ = first_map(display, baseline())
    time.sleep(1)
    bused, bservers = measure(bproc)
    end(bproc)
    share = used / seconds * 100
    print("idle for %d s (page 0, folder field focused, caret blinking):" % seconds)
    print("  installer %6.3f s of processor time, %.2f %% of one core (Wine's and the X server"
          " meanwhile %.3f s)" % (used, share, servers))
    print("  baseline  %6.3f s, %.2f %% (servers %.3f s)" % (bused, bused / seconds * 100,
                                                           bservers))
    print("  target under 1 %% of one core: %s" % ("met" if share < 1 else "missed"))


def make_setup_program(folder, size_mib):
    """A signed setup program stand-in of about that size."""
    fixtures = os.path.join(build_dir(), "tools", "fixtures")
    stand_in = os.path.join(build_dir(), "tools", "fake_setup.exe")
    padded = os.path.join(folder, "big_setup.exe")
    shutil.copyfile(stand_in, padded)
    with open(padded, "ab") as f:
        chunk = bytes(range(256)) * 4096
        for _ in range(size_mib):
            f.write(chunk)
    subprocess.run(["sh", os.path.join(TOP, "tools", "sign_fixture.sh"), padded, folder],
                   check=True, stdout=subprocess.DEVNULL)
    os.makedirs(fixtures, exist_ok=True)
    return os.path.join(folder, "big_setup_signed.exe")


def product_server_port():
    with open(os.path.join(build_dir(), "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("TAVRINE_PRODUCT_SERVER_PORT:"):
                return int(line.split("=", 1)[1])
    sys.exit("installer_bench: no product server port in the build's cache")


def wait_for(condition, timeout):
    deadline = time.perf_counter() + timeout
    while not condition():
        if time.perf_counter() > deadline:
            return False
        time.sleep(0.05)
    return True


def memory(display, size_mib):
    work = tempfile.mkdtemp(prefix="tavrine-memory-")
    server = None
    try:
        setup = make_setup_program(work, size_mib)
        server_dir = os.path.join(work, "server")
        os.makedirs(server_dir)
        server = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(TOP, "tools", "product_server.py"), "--dir",
             server_dir, "--file", setup, "--port", str(product_server_port()),
             "--lifetime", "3600"], stdin=subprocess.DEVNULL)
        if not wait_for(lambda: os.path.exists(os.path.join(server_dir, "port")), 10):
            sys.exit("installer_bench: the product server did not start")
        # The stand-in records its command line when it runs and ends with
        # exit code 1, which brings the completion page.
        record_dir = os.path.join(work, "record")
        os.makedirs(record_dir)
        env = {"TAVRINE_FAKE_SETUP_EXIT_CODE": "1",
               "TAVRINE_FAKE_SETUP_RECORD_DIR": "Z:" + record_dir.replace("/", "\\")}
        proc, window, _ = first_map(display, installer(), env=env)
        if window is None:
            sys.exit("installer_bench: the installer showed no window")
        time.sleep(0.5)
        shot("memory-0-start")
        click(window, START_BUTTON)
        began = time.perf_counter()
        time.sleep(1)
        shot("memory-1-download")
        ran = wait_for(lambda: os.listdir(record_dir), 900)
        road = time.perf_counter() - began
        # The runner pauses two seconds before it waits for the process.
        time.sleep(4)
        shot("memory-2-complete")
        click(window, COMPLETE_CLOSE)
        closed = wait_for(lambda: process_state(proc.pid) in ("Z", None), 15)
        peak = end(proc, kill=not closed)
        bproc, _, _ = first_map(display, baseline())
        time.sleep(1)
        bpeak = end(bproc)
        more = (peak - bpeak) / 1024
        print("peak resident set over the install road with a %d MiB setup program:" % size_mib)
        print("  the road took %.1f s to the setup program's run; %s" % (
            road, "the completion page's close button ended it" if closed
            else "the close did not end it (killed)"))
        if not ran:
            print("  the setup program never ran: the road was not completed")
        print("  installer %7.1f MB" % (peak / 1024))
        print("  baseline  %7.1f MB" % (bpeak / 1024))
        print("  installer %+.1f MB over the baseline (x%.2f); target at most 20 MB over: %s"
              % (more, peak / bpeak, "met" if more <= 20 and ran else "missed"))
    finally:
        if server is not None:
            open(os.path.join(work, "server", "stop"), "w").close()
            try:
                server.wait(10)
            except subprocess.TimeoutExpired:
                server.kill()
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="figure", required=True)
    sub.add_parser("first-paint").add_argument("--starts", type=int, default=10)
    sub.add_parser("idle").add_argument("--seconds", type=int, default=10)
    sub.add_parser("memory").add_argument("--size-mib", type=int, default=200)
    sub.add_parser("check")
    parser.add_argument("--shots", help="folder for screenshots of the steps")
    args = parser.parse_args()
    global SHOTS
    SHOTS = args.shots
    display = Display()
    # Wine's desktop process ends a few seconds after the last program on
    # its desktop has gone, and the next program that shows a window starts
    # it again (about half a second here). Windows always has its shell, so
    # one program waits on the desktop for the whole run, and a warm-up
    # start of each program comes first.
    keeper = subprocess.Popen(["wine", "cmd", "/c", "pause"], env=wine_env(),
                              stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        for program in (baseline(), installer()):
            proc, _, _ = first_map(display, program)
            end(proc)
        run(display, args)
    finally:
        keeper.kill()
        keeper.wait()


def run(display, args):
    if args.figure == "first-paint":
        first_paint(display, args.starts)
    elif args.figure == "idle":
        idle_cost(display, args.seconds)
    elif args.figure == "memory":
        memory(display, args.size_mib)
    else:
        check(display)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    main()
