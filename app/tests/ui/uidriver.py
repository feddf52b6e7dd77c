"""Drives the real wallet_app window: starts it with a private home folder
and the UI probe socket, asks the probe where an element (by objectName) is
on screen, and sends real X input there with xdotool. Needs DISPLAY (run it
under app/tests/run-under-xvfb with KORVO_XVFB_WM=1)."""
import ctypes
import json
import os
import random
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import time

DEADLINE = float(os.environ.get("KORVO_UI_DEADLINE", "60"))
# KORVO_UI_TRACE=1 prints each wait that ended, with its time, to show where a window test spends it.
TRACE = os.environ.get("KORVO_UI_TRACE") == "1"
TRACE_START = time.time()
# Probe answers in a row that must give an element the same place before it
# is clicked, and the pause between them (the window's placing).
STILL_ANSWERS = 3
STILL_PAUSE = 0.15
# An element is clicked once its place stayed the same for STILL_TIME, or for
# QUIET_TIME in which its window drew no frame; it is looked at every QUIET_PAUSE.
STILL_TIME = 0.3
QUIET_TIME = 0.1
QUIET_PAUSE = 0.05
# What the application logs when it hands a window move or resize to the window manager.
HANDED_OVER = "handed to the window manager"
# How far the pointer travels before a drag is handed over (a move waits for
# a few pixels of travel; a resize may see some of it too).
DRAG_TRAVEL = 6


class App:
    # The windows open at the moment: with more than one, each input first
    # raises its own window, so clicks and keys never land in another.
    _open = []

    def __init__(self, program, args=(), home=None, env=None):
        # A home made here is removed again on close; a given one is the caller's.
        self._own_home = home is None
        self.home = home or tempfile.mkdtemp(prefix="korvo-ui-home.")
        self.sock = os.path.join(tempfile.mkdtemp(prefix="korvo-ui-probe."), "probe")
        e = dict(os.environ)
        e.update({"HOME": self.home, "KORVO_UI_PROBE": self.sock, "QT_QPA_PLATFORM": "xcb"})
        e.pop("KORVO_DEMO", None)
        # The firmware of a desktop computer, whatever the test machine's is:
        # an installation names itself by it among linked copies.
        e.setdefault("KORVO_DMI_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "desktop-dmi"))
        if env:
            e.update(env)
        # The program's output goes to a file, not a pipe: a program it started
        # (the built-in node, Tor) can hold a pipe open after it ended, and the
        # output of a program that ended early is what tells why.
        self._out_path = os.path.join(os.path.dirname(self.sock), "output.txt")
        self._out = open(self._out_path, "wb")
        self._program = program
        # A program that crashes leaves its core in the probe's folder, where
        # output() reads its threads' stacks from it.
        self.proc = subprocess.Popen([program, *args], env=e, stdout=self._out, stderr=subprocess.STDOUT,
                                     cwd=os.path.dirname(self.sock), preexec_fn=allow_core_files)
        self.conn = None
        self._placed = False
        App._open.append(self)

    # -- probe
    def _connect(self):
        end = time.time() + DEADLINE
        while time.time() < end:
            if self.proc.poll() is not None:
                raise AssertionError("wallet_app ended early: " + self.output())
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.connect(self.sock)
                self.conn = s.makefile("rw")
                return
            except OSError:
                time.sleep(0.1)
        raise AssertionError("the UI probe never answered")

    def ask(self, request):
        if self.conn is None:
            self._connect()
        try:
            self.conn.write(json.dumps(request) + "\n")
            self.conn.flush()
            line = self.conn.readline()
        except OSError:
            line = ""
        if not line:
            # The probe of the keyring view ends when the application goes on.
            self.conn = None
            self._connect()
            return self.ask(request)
        return json.loads(line)

    def route(self):
        return self.ask({"route": True}).get("route")

    def find(self, name):
        return self.ask({"find": name})

    def wait(self, what, check, deadline=DEADLINE):
        start = time.time()
        end = start + deadline
        last = None
        while time.time() < end:
            last = check()
            if last:
                if TRACE:
                    print(f"[{time.time() - TRACE_START:7.2f}] {time.time() - start:6.2f}s {what}", file=sys.stderr)
                return last
            time.sleep(0.1)
        raise AssertionError(f"timed out waiting for {what} (last: {last!r}); log:\n{self.log()}")

    def wait_route(self, route):
        return self.wait(f"route {route}", lambda: self.route() == route)

    def go(self, route, limits=(20, 20, 60)):
        """Opens the route by its sidebar item ("nav-<route>"). A click a
        loaded machine lost (the route still another, say under a closing
        dialog's veil) is made again, the last wait the longest."""
        for i, limit in enumerate(limits):
            self.click(f"nav-{route}")
            try:
                self.wait(f"route {route}", lambda: self.route() == route, deadline=limit)
                return
            except AssertionError:
                if i == len(limits) - 1:
                    raise

    def names(self, name):
        """The accessible names inside the element, as a screen reader reads
        them (the numbered words of a revealed phrase grid)."""
        return self.ask({"names": name}).get("names", [])

    def wait_shown(self, name):
        return self.wait(f"{name} shown", lambda: (lambda f: f if f.get("found") and f.get("visible") else None)(self.find(name)))

    # -- input
    def windows(self):
        """The program's windows that are mapped and viewable."""
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)],
                              capture_output=True, text=True).stdout.split()

    def wait_placed(self, again=False):
        """Waits until the program's window is mapped and the window manager
        has stopped placing it: the same geometry over a few looks. Once per
        run of the program (input sent before that may land beside it), or
        `again` after the test moved or sized the window itself."""
        if self._placed and not again:
            return

        def geometry():
            found = self.windows()
            return tuple(window_geometry(w) for w in sorted(found)) if found else None

        last = self.wait("the window mapped", geometry)
        same = 1
        end = time.time() + DEADLINE
        while same < STILL_ANSWERS and time.time() < end:
            time.sleep(STILL_PAUSE)
            now = geometry()
            same = same + 1 if now == last else 1
            last = now
        self._placed = True

    def activate(self):
        """Raises this program's window and gives it the keyboard, when another window is open too."""
        self.wait_placed()
        if len(App._open) < 2:
            return
        window = self.main_window()
        if window:
            xdotool("windowactivate", "--sync", window)

    def main_window(self):
        """The program's main window: the largest of its mapped windows (tool
        tips are windows too); None while none is mapped."""
        found = self.windows()

        def area(window):
            g = window_geometry(window)
            return g[2] * g[3]
        return max(found, key=area) if found else None

    def still(self, name, shown=None):
        """The element's facts once it stands still: the same geometry over
        a few probe answers in a row (the window manager may still be placing
        the window, a page may still be sliding in). Where the window drew
        no frame between the answers (the probe counts them), nothing on it
        moved, and a short look is enough; a window that keeps drawing (a
        spinner, a blinking cursor) needs the longer one."""
        shown = shown or (lambda: self.wait_shown(name))
        f = shown()
        placed = drawn = time.time()
        end = placed + DEADLINE
        while True:
            time.sleep(QUIET_PAUSE)
            g = shown()
            now = time.time()
            if not all(abs(g[k] - f[k]) < 0.5 for k in ("x", "y", "w", "h")):
                placed = now
            if "frames" not in g or g.get("frames") != f.get("frames"):
                drawn = now
            f = g
            quiet = now - placed >= QUIET_TIME and now - drawn >= QUIET_TIME
            if quiet or now - placed >= STILL_TIME:
                if TRACE:
                    print(f"[{now - TRACE_START:7.2f}] {now - end + DEADLINE:6.2f}s {name} still"
                          f"{' (no frame)' if quiet else ''}", file=sys.stderr)
                return f
            if now >= end:
                raise AssertionError(f"{name} never stood still (last: {f!r}); log:\n{self.log()}")

    def centre(self, name, shown=None):
        """The element's centre once it stands still (see still)."""
        f = self.still(name, shown)
        return int(f["x"] + f["w"] / 2), int(f["y"] + f["h"] / 2)

    def find_named(self, pattern, control=False):
        """The first visible element whose accessible name matches the
        regular expression (one without an objectName, as a screen reader
        finds it); with `control`, only a control, never a label or tool tip
        that reads the same."""
        return self.ask({"named": pattern, "control": control})

    def click_named(self, pattern, times=1, delay=60):
        """Clicks the element named so for assistive technology, `times`
        times in a row at the same place."""
        self.activate()
        x, y = self.centre(pattern, lambda: self.wait(
            f"an element named {pattern!r}",
            lambda: (lambda f: f if f.get("found") and f.get("visible") else None)(self.find_named(pattern, True))))
        pointer_to(x, y)
        xdotool("click", "--repeat", str(times), "--delay", str(delay), "1")

    def assert_named(self, name):
        """Every control the tests reach has an accessible name: the node
        that takes the element's input (the element, or the first control
        inside it) is named for assistive technology."""
        f = self.find(name)
        if not f.get("accessibleName"):
            raise AssertionError(f"{name} has no accessible name: {f!r}")

    def click(self, name, double=False):
        """Clicks the element."""
        self.activate()
        x, y = self.centre(name)
        self.assert_named(name)
        pointer_to(x, y)
        xdotool("click", *(["--repeat", "2", "--delay", "80"] if double else []), "1")

    def drag(self, x0, y0, x1, y1):
        """A move or resize of the window by the pointer, in the window
        manager's hands: presses, travels a few pixels and waits until the
        application has handed the drag over (its log says so; a move is
        handed over once the pointer travels, a resize at the press), so the
        window manager measures from near the press; goes on in steps, and
        releases once the window has followed. Returns once the window
        manager has let the pointer go, i.e. ended the move or resize."""
        self.wait_placed()
        handed = self.log().count(HANDED_OVER)
        window = self.main_window()
        before = window_geometry(window)
        pointer_to(x0, y0)
        xdotool("mousedown", "1")
        first = max(abs(x1 - x0), abs(y1 - y0), 1)
        pointer_to(x0 + (x1 - x0) * DRAG_TRAVEL // first, y0 + (y1 - y0) * DRAG_TRAVEL // first)
        self.wait("the drag handed to the window manager", lambda: self.log().count(HANDED_OVER) > handed)
        for i in range(1, 11):
            pointer_to(x0 + (x1 - x0) * i // 10, y0 + (y1 - y0) * i // 10)
        self.wait("the window following the pointer", lambda: window_geometry(window) != before)
        self.wait_placed(again=True)
        xdotool("mouseup", "1")
        self.wait("the window manager letting the pointer go", lambda: not pointer_held())

    def type(self, name, text, clear=False):
        """Clicks into a field and types the text (after clearing it), once
        the field holds the keyboard focus in the active window: keys sent
        before the click's focus change has arrived go nowhere. The display
        repeats no keys (run-under-xvfb), so a key held longer than usual on
        a loaded machine is typed once all the same."""
        self.click(name)
        try:
            self.wait(f"{name} focused", lambda: self.find(name).get("focused"), deadline=10)
        except AssertionError:
            # A click made while the page still lays itself out (a notice that
            # has just pushed the form down) can land beside the field: once
            # more, then the keys go where the click put the focus.
            self.click(name)
            try:
                self.wait(f"{name} focused", lambda: self.find(name).get("focused"), deadline=10)
            except AssertionError:
                pass
        if clear:
            self.key("ctrl+a")
            self.key("BackSpace")
        xdotool("type", "--delay", "15", text)

    def key(self, *keys):
        xdotool("key", "--clearmodifiers", *keys)

    # -- end
    def log(self):
        path = os.path.join(self.home, ".mura_cash_desktop", "logs", "qvk.log")
        try:
            with open(path, encoding="utf-8") as f:
                return f.read()
        except OSError:
            return ""

    def output(self):
        """What the program wrote, and how it ended if it did."""
        code = self.proc.poll()
        ended = "" if code is None else (f"[ended by signal {-code}]\n" if code < 0 else f"[exit code {code}]\n")
        try:
            with open(self._out_path, "rb") as f:
                text = ended + f.read().decode("utf-8", "replace")
        except OSError:
            text = ended
        return text + crash_stacks(self._program, os.path.dirname(self.sock)) if code is not None and code < 0 else text

    def close(self):
        if self in App._open:
            App._open.remove(self)
        end_process(self.proc)
        end_programs_of(self.home)
        self._out.close()
        shutil.rmtree(os.path.dirname(self.sock), ignore_errors=True)
        if self._own_home:
            shutil.rmtree(self.home, ignore_errors=True)


def allow_core_files():
    """In the child before it runs the program: core files as large as the system allows."""
    _, hard = resource.getrlimit(resource.RLIMIT_CORE)
    resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))


def crash_stacks(program, folder):
    """The stacks of every thread of a crashed program, read from its core
    file in `folder` with gdb where both are there; else nothing."""
    core = os.path.join(folder, "core")
    if not os.path.exists(core) or not shutil.which("gdb"):
        return ""
    try:
        out = subprocess.run(["gdb", "-batch", "-nx", "-ex", "thread apply all bt 40", program, core],
                             capture_output=True, text=True, timeout=300).stdout
    except (OSError, subprocess.TimeoutExpired):
        return ""
    return "\n[stacks from the core file]\n" + out


def end_process(proc):
    """Asks a program this test started to end; kills it after 10 seconds."""
    if proc.poll() is not None:
        return
    proc.terminate()
    asked = time.time()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    if TRACE:
        print(f"[{time.time() - TRACE_START:7.2f}] {time.time() - asked:6.2f}s {proc.args[0]} ended ({proc.returncode})",
              file=sys.stderr)


def end_programs_of(home):
    """Ends what the application left running from this test's home folder
    (its built-in node outlives a window that had to be killed)."""
    marker = os.path.join(home, "").encode()
    left = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if marker in f.read():
                    left.append(int(pid))
        except OSError:
            continue
    for pid in left:
        try:
            os.kill(pid, 15)
        except OSError:
            pass
    end = time.time() + 10
    while left and time.time() < end:
        left = [pid for pid in left if os.path.exists(f"/proc/{pid}")]
        time.sleep(0.1)
    for pid in left:
        try:
            os.kill(pid, 9)
        except OSError:
            pass


def xdotool(*args):
    """Runs xdotool; a pointer move with --sync goes through pointer_to. A
    call that hangs (a window that went away) fails after a minute; typing
    takes as long as its text needs."""
    if len(args) == 4 and args[:2] == ("mousemove", "--sync"):
        pointer_to(int(args[2]), int(args[3]))
        return
    subprocess.run(["xdotool", *args], check=True, timeout=None if args[0] == "type" else 60)


def pointer_to(x, y):
    """Moves the pointer to (x, y) and waits until the X server has moved it.
    xdotool's --sync waits for a motion a pointer already there never
    makes, so that case is not waited for."""
    here = subprocess.run(["xdotool", "getmouselocation", "--shell"], capture_output=True, text=True,
                          timeout=30).stdout
    at = dict(line.split("=", 1) for line in here.split() if "=" in line)
    if (at.get("X"), at.get("Y")) == (str(x), str(y)):
        return
    try:
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True, timeout=10)
    except subprocess.TimeoutExpired:
        # Moved meanwhile to the very place by another path: no motion to wait for.
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True, timeout=30)


_X = None


def pointer_held():
    """Whether a program holds the pointer grabbed (a window manager in the
    middle of a move or resize). It asks by grabbing the pointer itself and
    letting go at once, so it must not be asked while another program is
    about to take the pointer: a grab it holds just then makes theirs fail."""
    global _X
    if _X is None:
        lib = ctypes.CDLL("libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint, ctypes.c_int,
                                     ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
        lib.XUngrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        display = lib.XOpenDisplay(None)
        if not display:
            raise AssertionError("no X display to ask about the pointer")
        _X = (lib, display, lib.XDefaultRootWindow(display))
    lib, display, root = _X
    # owner_events False, no event mask, both modes asynchronous, no confine
    # window, no cursor, the current time. 0 is GrabSuccess.
    if lib.XGrabPointer(display, root, 0, 0, 1, 1, 0, 0, 0) != 0:
        return True
    lib.XUngrabPointer(display, 0)
    lib.XSync(display, 0)
    return False


def window_geometry(window):
    """(x, y, width, height) of an X window; zeros for one that has gone."""
    shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                           capture_output=True, text=True).stdout
    size = dict(line.split("=", 1) for line in shape.split() if "=" in line)
    return tuple(int(size.get(k, 0)) for k in ("X", "Y", "WIDTH", "HEIGHT"))


class ClipboardText:
    """Another program that holds `text` on the system clipboard until
    closed, as a user's copy from elsewhere does; ready once it owns it."""

    OWNER = ("import sys, tkinter\n"
             "r = tkinter.Tk()\nr.withdraw()\nr.clipboard_clear()\nr.clipboard_append(sys.stdin.readline()[:-1])\n"
             "r.update()\nprint('held', flush=True)\nr.mainloop()\n")

    def __init__(self, text):
        self.proc = subprocess.Popen([sys.executable, "-c", self.OWNER], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()
        if self.proc.stdout.readline().strip() != "held":
            self.close()
            raise AssertionError("the clipboard could not be taken")

    def close(self):
        end_process(self.proc)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def free_port():
    """A loopback port nothing listens on at the moment, below the range the
    system gives out for outgoing connections: a program that stops can
    listen on it again later (no connection of another test has taken it
    in between), and tests running beside each other rarely draw the same."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        low = 32768
    low = max(low, 12000)
    while True:
        port = random.randrange(10000, low)
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
        return port


def write_wallet_list(home):
    """One wallet in the data folder's wallet list."""
    folder = os.path.join(home, ".mura_cash_desktop")
    os.makedirs(os.path.join(folder, "wallets", "w1"), mode=0o700, exist_ok=True)
    with open(os.path.join(folder, "wallets.json"), "w", encoding="utf-8") as f:
        json.dump({"version": 1, "wallets": [{
            "id": "0123456789abcdef0123456789abcdef", "label": "Main", "chain": "mainnet",
            "dataDir": os.path.join(folder, "wallets", "w1"), "createdAt": "2026-01-01T00:00:00.000Z"}]}, f)


def stub_xdg_open(folder):
    """An xdg-open on PATH that opens nothing and notes what it was asked to
    open, one line each, in the file it returns."""
    os.makedirs(folder, exist_ok=True)
    asked = os.path.join(folder, "xdg-open.asked")
    path = os.path.join(folder, "xdg-open")
    with open(path, "w", encoding="utf-8") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{asked}'\n")
    os.chmod(path, 0o700)
    return asked


def stub_dbus_send(folder, answer):
    """A dbus-send on PATH that answers the keyring question as told:
    "unlocked", "locked", "none" (no service) or "hang"."""
    os.makedirs(folder, exist_ok=True)
    body = {
        "unlocked": "echo '   variant       boolean false'",
        "locked": "echo '   variant       boolean true'",
        "none": "echo 'Error org.freedesktop.DBus.Error.ServiceUnknown' >&2; exit 1",
        "hang": "exec sleep 60",
    }[answer]
    path = os.path.join(folder, "dbus-send")
    with open(path, "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\n" + body + "\n")
    os.chmod(path, 0o700)
    return folder
