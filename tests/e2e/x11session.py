"""A private X session for end-to-end tests: its own Xvfb and window manager (openbox unless
asked otherwise: xfwm4, Mutter and KWin too), the built program run from a fresh folder of its
own, and what a user would see of it (geometry, mapping, window manager state, screenshot
pixels).

Standard library only. Every process started here is stopped by its process id when the session
ends, also when a test fails, and is told by the kernel to stop should this Python process die
first. Waiting is always polling against a deadline, never a long fixed sleep.
"""

import ctypes
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77  # the exit code that CTest is told means "skipped"

# The picture window's title, its own among the program's windows. Tests written when it was
# "Form1" may still ask for that name; wait_window takes it for this one.
PICTURE_TITLE = "Glimmerpad 2 画像"
FORMER_PICTURE_TITLE = "Form1"

TOOLS = ("Xvfb", "xdotool", "xwininfo", "xprop", "import", "xlogo")


# The window managers a session can run. Each starts on a plain Xvfb: no session manager, a
# private D-Bus session bus where it wants one, compositing off where it can be switched off (the
# behaviour under test is the window manager's policy, not its drawing).
WINDOW_MANAGERS = {
    "openbox": {"argv": ["openbox", "--sm-disable"], "dbus": False, "env": {},
                "package": "openbox"},
    "xfwm4": {"argv": ["xfwm4", "--compositor=off", "--sm-client-disable"], "dbus": True,
              "env": {}, "package": "xfwm4"},
    "mutter": {"argv": ["mutter", "--x11", "--replace", "--sm-disable"], "dbus": True,
               "env": {"LIBGL_ALWAYS_SOFTWARE": "1", "NO_AT_BRIDGE": "1"},
               "package": "mutter"},
    "kwin": {"argv": ["kwin_x11", "--replace"], "dbus": True,
             "env": {"KWIN_COMPOSE": "N", "LIBGL_ALWAYS_SOFTWARE": "1",
                     "QT_QPA_PLATFORM": "xcb"},
             "package": "kwin-x11"},
}


def skip(message):
    print("SKIP: " + message, flush=True)
    sys.exit(SKIP)


def window_manager_from_argv(script):
    """The window manager named first on the command line, taken off sys.argv so that unittest
    reads the rest; leaves with the usage for a name it does not know."""
    args = sys.argv[1:]
    if not args or args[0] not in WINDOW_MANAGERS:
        sys.exit("usage: %s {%s} [unittest arguments]" % (script, ",".join(WINDOW_MANAGERS)))
    del sys.argv[1]
    return args[0]


def require_tools():
    """Leaves with the skip code when the X tools are not installed."""
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        skip("not installed: %s (Debian: xvfb xdotool x11-utils imagemagick x11-apps)"
             % ", ".join(missing))


def _read_line(fd, timeout, proc):
    """One line from a helper's pipe, or b"" when it ends or the deadline passes first."""
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or proc.poll() is not None:
            return b""
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            chunk = os.read(fd, 256)
            if not chunk:
                return b""
            data += chunk
    return data


# Every process a session starts carries the session's mark in its environment, and so, by
# inheritance, does every process those start: what is left of them when the session ends is
# found by it, whatever process group or parent it has by then. HARNESS, set by the test
# runner, marks all the end-to-end tests of one build, for the check that runs after them.
MARK = "GP_E2E_SESSION"
HARNESS = "GP_E2E_HARNESS"


def _die_with_parent():
    # PR_SET_PDEATHSIG: a helper outlives neither a harness that crashed nor one killed on a
    # timeout, so no stray X server is ever left behind.
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)
    except (AttributeError, OSError):
        pass


def _child_setup():
    # A process group of its own, which the session ends with it: what the child starts goes
    # too. No signal blocked, whatever the harness's thread had blocked.
    os.setpgid(0, 0)
    signal.pthread_sigmask(signal.SIG_SETMASK, [])
    _die_with_parent()


def marked(key, value):
    """(pid, command line) of every other process whose environment holds key=value."""
    entry = ("%s=%s" % (key, value)).encode()
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                if entry not in f.read().split(b"\0"):
                    continue
            with open("/proc/%s/cmdline" % name, "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue  # gone meanwhile, or not ours to read
        found.append((int(name), cmdline))
    return found


def _kill_group(pgid):
    try:
        os.killpg(pgid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


def sweep(mark, timeout=5):
    """Kills every process left with the session's mark, and waits until they are gone; a
    process that blocks or ignores TERM (Weston's children inherit its blocked TERM) or that
    left its process group goes too."""
    deadline = time.monotonic() + timeout
    while True:
        left = marked(MARK, mark)
        if not left or time.monotonic() > deadline:
            return left
        for pid, _ in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        time.sleep(0.05)


def xmsg():
    """The test helper that sends and receives the X messages that xdotool and xprop cannot."""
    path = os.environ.get("GP_XMSG")
    if not path or not os.path.exists(path):
        raise RuntimeError("GP_XMSG does not name the built xmsg helper")
    return path


class HelperLines:
    """A helper's standard output, read line by line against deadlines."""

    def __init__(self, proc):
        self.proc = proc
        self._buffer = b""

    def next(self, timeout):
        """The next line without its line break, or None when none comes in time."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                if not chunk:
                    return None
                self._buffer += chunk
        line, _, self._buffer = self._buffer.partition(b"\n")
        return line.decode(errors="replace")


def wait_until(predicate, timeout, interval=0.005, what="condition"):
    """Polls predicate until it returns a true value, which is returned; fails at the deadline."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError("timed out after %.2f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def stays(predicate, duration, interval=0.02):
    """True when predicate holds on every poll for the whole duration."""
    deadline = time.monotonic() + duration
    while time.monotonic() < deadline:
        if not predicate():
            return False
        time.sleep(interval)
    return bool(predicate())


# Pictures -------------------------------------------------------------------------------------

def bmp24(width, height, pixel):
    """An uncompressed 24-bit BMP file; pixel(x, y) gives (r, g, b) with y from the top."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += bytes(stride - width * 3)
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 3780, 3780, 0, 0)
    return header + info + data


# Four flat quadrants, colours that no window frame or desktop uses.
QUADRANTS = ((250, 20, 20), (20, 200, 20), (20, 20, 250), (240, 200, 0))


def quadrant_colour(x, y, width, height):
    return QUADRANTS[(1 if x >= width // 2 else 0) + (2 if y >= height // 2 else 0)]


class Screenshot:
    """The root window as a user sees it, read from ImageMagick's binary PPM."""

    def __init__(self, data):
        m = re.match(rb"P6\s+(?:#[^\n]*\s+)*(\d+)\s+(\d+)\s+(\d+)\s", data)
        if not m:
            raise ValueError("not a binary PPM")
        self.width, self.height, maxval = (int(v) for v in m.groups())
        if maxval != 255:
            raise ValueError("unexpected PPM depth %d" % maxval)
        self.pixels = data[m.end():]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])


def close_colour(a, b, tolerance=8):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


# The session ------------------------------------------------------------------------------------

class Geometry:
    def __init__(self, x, y, width, height, viewable, mapped):
        self.x, self.y, self.width, self.height = x, y, width, height
        self.viewable = viewable  # mapped and all its ancestors mapped
        self.mapped = mapped      # mapped itself (the frame of an iconic window is not)

    def contains(self, px, py):
        return self.x <= px < self.x + self.width and self.y <= py < self.y + self.height

    def __repr__(self):
        return "Geometry(%d, %d, %dx%d, viewable=%s)" % (self.x, self.y, self.width, self.height,
                                                         self.viewable)


class Started:
    """A context that start()s on entry, and stop()s on exit or when the start fails half way."""

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False


class X11Session(Started):
    """Xvfb on a free display with a window manager on it. Use as a context manager.

    wm: True or "openbox" for openbox, "xfwm4", "mutter", "kwin", or False for none. A window
    manager that is not installed, or that ends at once without managing the screen, skips the
    test with the skip code and a message that says why."""

    def __init__(self, width=1280, height=800, dpi=96, wm=True):
        require_tools()
        self.size = (width, height)
        self.dpi = dpi
        self.wm = "openbox" if wm is True else (wm or None)
        if self.wm and self.wm not in WINDOW_MANAGERS:
            raise ValueError("unknown window manager %r" % self.wm)
        if self.wm:
            manager = WINDOW_MANAGERS[self.wm]
            if shutil.which(manager["argv"][0]) is None:
                skip("%s is not installed (Debian: %s)" % (manager["argv"][0], manager["package"]))
        self.display = None
        self._procs = []  # (name, Popen), stopped in reverse order
        self._tmp = tempfile.mkdtemp(prefix="gp-x11-")
        self.mark = "%d-%s" % (os.getpid(), os.path.basename(self._tmp))
        self.env = None

    # Life cycle --------------------------------------------------------------------------------

    def start(self):
        read_end, write_end = os.pipe()
        try:
            # -displayfd picks a free display number itself, so sessions can run side by side.
            xvfb = self.spawn("Xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                       "%dx%dx24" % self.size, "-dpi", str(self.dpi),
                                       "-nolisten", "tcp", "-noreset"],
                              pass_fds=(write_end,), env=os.environ.copy())
            os.close(write_end)
            write_end = -1
            number = _read_line(read_end, 15, xvfb)
            if not number:
                raise RuntimeError("Xvfb did not start")
        finally:
            os.close(read_end)
            if write_end >= 0:
                os.close(write_end)
        self.display = ":" + number.decode().strip()
        runtime = os.path.join(self._tmp, "runtime")
        os.mkdir(runtime, 0o700)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "XDG_", "WAYLAND"))
               and k not in ("XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER")}
        env.update(DISPLAY=self.display, XDG_RUNTIME_DIR=runtime, HOME=self._tmp,
                   LANG="C.UTF-8", QT_QPA_PLATFORM="xcb", **{MARK: self.mark})
        self.env = env
        if self.wm:
            self._start_wm()

    def _start_wm(self):
        manager = WINDOW_MANAGERS[self.wm]
        argv = list(manager["argv"])
        if manager["dbus"]:
            self._start_session_bus()
        if self.wm == "openbox":
            # The stock configuration, less the iconify animation, so that a restored window is
            # where it belongs once the window manager says it is mapped.
            stock = "/etc/xdg/openbox/rc.xml"
            if os.path.exists(stock):
                with open(stock, encoding="utf-8") as f:
                    rc = f.read().replace("<animateIconify>yes</animateIconify>",
                                          "<animateIconify>no</animateIconify>")
                config = os.path.join(self._tmp, "rc.xml")
                with open(config, "w", encoding="utf-8") as f:
                    f.write(rc)
                argv += ["--config-file", config]
        env = dict(self.env, **manager["env"])
        log = open(os.path.join(self._tmp, "wm.log"), "wb")
        proc = self.spawn(self.wm, argv, env=env, stdout=log, stderr=subprocess.STDOUT)
        log.close()
        try:
            wait_until(lambda: proc.poll() is not None or self.wm_ready(), 30, 0.02,
                       "%s to manage the screen" % self.wm)
        except TimeoutError:
            raise RuntimeError("%s did not manage the screen within 30 s:\n%s"
                               % (self.wm, self.wm_log()))
        if proc.poll() is not None:
            skip("%s cannot run here (it ended with %s):\n%s"
                 % (self.wm, proc.returncode, self.wm_log()))
        self._probe_wm()

    def _start_session_bus(self):
        """A private session bus, as every desktop session has one."""
        address = "unix:path=" + os.path.join(self._tmp, "bus")
        bus = self.spawn("dbus-daemon", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                         "--address=" + address, "--print-address"],
                         stdout=subprocess.PIPE)
        line = _read_line(bus.stdout.fileno(), 15, bus)
        if not line:
            raise RuntimeError("dbus-daemon did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = line.decode().strip()

    def wm_ready(self):
        """The window manager's check window is up (EWMH: it names itself on both windows)."""
        ids = self.window_ids(self.root_prop("_NET_SUPPORTING_WM_CHECK"))
        if not ids:
            return False
        return ids[:1] == self.window_ids(self.prop(ids[0], "_NET_SUPPORTING_WM_CHECK"))

    def wm_name(self):
        ids = self.window_ids(self.root_prop("_NET_SUPPORTING_WM_CHECK"))
        if not ids:
            return None
        m = re.search(r'= "(.*)"', self.prop(ids[0], "_NET_WM_NAME"))
        return m.group(1) if m else None

    def _probe_wm(self):
        """A window manager may name itself before it manages windows, and openbox drops a map
        request that comes while it is still starting: small windows are mapped, one after the
        other, until the window manager has taken one, and closed again."""
        deadline = time.monotonic() + 30
        patience = 0.5
        while True:
            probe = self.spawn("probe", ["xlogo", "-geometry", "32x32+0+0", "-name", "gp-probe"])
            try:
                wid = wait_until(lambda: next(iter(self.find_windows(wm_class="gp-probe")), None),
                                 15, 0.02, "the probe window")
                managed = lambda: self.wm_state(wid) == "Normal" and wid in self.client_list()
                try:
                    wait_until(managed, min(patience, max(0.1, deadline - time.monotonic())),
                               0.02)
                    break
                except TimeoutError:
                    patience *= 2
                    if time.monotonic() >= deadline:
                        raise RuntimeError("%s manages no window:\n%s" % (self.wm, self.wm_log()))
            finally:
                self.stop_process(probe)
            wait_until(lambda: not self.find_windows(wm_class="gp-probe"), 10, 0.02,
                       "the probe window to go")
        wait_until(lambda: wid not in self.client_list(), 10, 0.02, "the probe window to go")

    def wm_log(self):
        try:
            with open(os.path.join(self._tmp, "wm.log"), "rb") as f:
                return f.read().decode(errors="replace")[-3000:]
        except OSError:
            return ""

    def spawn(self, name, argv, env=None, **kw):
        env = dict(env or self.env)
        env[MARK] = self.mark
        if os.environ.get(HARNESS):
            env[HARNESS] = os.environ[HARNESS]
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                stdout=kw.pop("stdout", subprocess.DEVNULL),
                                stderr=kw.pop("stderr", subprocess.DEVNULL),
                                preexec_fn=_child_setup, **kw)
        self._procs.append((name, proc))
        return proc

    def stop_process(self, proc, timeout=5):
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        # What it started and left behind in its group.
        _kill_group(proc.pid)
        if proc.stdout:
            proc.stdout.close()
        self._procs = [(n, p) for n, p in self._procs if p is not proc]

    def stop(self):
        for _, proc in reversed(list(self._procs)):
            self.stop_process(proc)
        left = sweep(self.mark)
        shutil.rmtree(self._tmp, ignore_errors=True)
        if left:
            # The check after the tests fails on them; this names the session they came from.
            print("processes outlived the session: %s" % left, file=sys.stderr, flush=True)

    # Tools --------------------------------------------------------------------------------------

    def run(self, *argv, check=True, timeout=10):
        r = subprocess.run(argv, env=self.env, capture_output=True, timeout=timeout)
        if check and r.returncode != 0:
            raise RuntimeError("%s failed (%d): %s" % (" ".join(argv), r.returncode,
                                                        r.stderr.decode(errors="replace")))
        return r.stdout.decode(errors="replace")

    def xdotool(self, *args):
        return self.run("xdotool", *[str(a) for a in args])

    def mousemove(self, x, y):
        self.xdotool("mousemove", x, y)

    def click(self, button=1):
        self.xdotool("click", button)

    def mousedown(self, button=1):
        self.xdotool("mousedown", button)

    def mouseup(self, button=1):
        self.xdotool("mouseup", button)

    def key(self, *keys):
        self.xdotool("key", *keys)

    def pointer(self):
        out = self.xdotool("getmouselocation", "--shell")
        v = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(v["X"]), int(v["Y"])

    # Windows ------------------------------------------------------------------------------------

    def windows(self):
        """Every window that has a name: (id, name, WM_CLASS tuple)."""
        # A window destroyed while xwininfo walks the tree fails the whole walk; walk again.
        for attempt in range(5):
            try:
                out = self.run("xwininfo", "-root", "-tree")
                break
            except RuntimeError:
                if attempt == 4:
                    raise
        found = []
        for m in re.finditer(r'^\s*(0x[0-9a-f]+) "((?:[^"\\]|\\.)*)":\s*(\(([^)]*)\))?', out,
                             re.M):
            cls = tuple(re.findall(r'"([^"]*)"', m.group(4) or ""))
            found.append((int(m.group(1), 16), m.group(2), cls))
        return found

    def find_windows(self, name=None, wm_class=None):
        """Client windows (those with a WM_CLASS) by exact name and/or class."""
        return [w for w, n, c in self.windows()
                if c and (name is None or n == name) and (wm_class is None or wm_class in c)]

    def wait_window(self, name=None, wm_class=None, timeout=10, viewable=False):
        if name == FORMER_PICTURE_TITLE:
            name = PICTURE_TITLE

        def one():
            ws = [w for w in self.find_windows(name, wm_class)
                  if not viewable or self.viewable(w)]
            return ws[0] if ws else None
        return wait_until(one, timeout, 0.02, "a window named %r" % (name or wm_class))

    def geometry(self, wid):
        out = self.run("xwininfo", "-id", hex(wid), check=False)
        if "Absolute upper-left X" not in out:
            return None

        def num(label):
            return int(re.search(label + r":\s*(-?\d+)", out).group(1))
        state = re.search(r"Map State:\s*(\w+)", out).group(1)
        return Geometry(num("Absolute upper-left X"), num("Absolute upper-left Y"),
                        num("Width"), num("Height"), state == "IsViewable",
                        state != "IsUnMapped")

    def viewable(self, wid):
        g = self.geometry(wid)
        return bool(g and g.viewable)

    def frame(self, wid):
        """The window manager's frame around a client: its outermost ancestor below the root."""
        frame = wid
        while True:
            out = self.run("xwininfo", "-children", "-id", hex(frame))
            m = re.search(r"Parent window id: (0x[0-9a-f]+)( \(the root window\))?", out)
            if not m or m.group(2):
                return frame
            frame = int(m.group(1), 16)

    def prop(self, wid, name):
        return self.run("xprop", "-id", hex(wid), name, check=False)

    def root_prop(self, name):
        return self.run("xprop", "-root", name, check=False)

    def atoms(self, wid, name):
        """An ATOM list property as a set of names."""
        out = self.prop(wid, name)
        if "=" not in out:
            return set()
        return {a.strip() for a in out.split("=", 1)[1].split(",") if a.strip()}

    def cardinals(self, wid, name):
        out = self.prop(wid, name)
        if "=" not in out:
            return None
        return [int(v, 0) for v in re.findall(r"-?(?:0x[0-9a-f]+|\d+)", out.split("=", 1)[1])]

    def window_ids(self, out):
        """The window ids of a WINDOW property as xprop prints it ("window id # 0x..., 0x...")."""
        m = re.search(r"(?:#|=)(.*)", out, re.S)
        return [int(v, 16) for v in re.findall(r"0x[0-9a-f]+", m.group(1))] if m else []

    def wm_state(self, wid):
        """'Normal', 'Iconic', 'Withdrawn', or None when the window manager has set none."""
        m = re.search(r"window state:\s*(\w+)", self.prop(wid, "WM_STATE"))
        return m.group(1) if m else None

    def net_wm_state(self, wid):
        return self.atoms(wid, "_NET_WM_STATE")

    def active_window(self):
        ids = self.window_ids(self.root_prop("_NET_ACTIVE_WINDOW"))
        return ids[0] if ids else 0

    def focus_window(self):
        return int(self.xdotool("getwindowfocus", "-f").strip() or "0")

    def client_list(self):
        """Managed clients in the order the window manager took them."""
        return self.window_ids(self.root_prop("_NET_CLIENT_LIST"))

    def stacking(self):
        """Managed clients from bottom to top. Xfwm4 sets no stacking list while it manages a
        single window; the order of the frames on the root window says the same then."""
        out = self.root_prop("_NET_CLIENT_LIST_STACKING")
        if "not found" not in out:
            return self.window_ids(out)
        clients = self.client_list()
        tops = self.root_children()
        frames = {self.frame(c): c for c in clients}
        return [frames[f] for f in tops if f in frames]

    def root_children(self):
        """The root window's children from bottom to top."""
        out = self.run("xwininfo", "-root", "-children")
        return [int(v, 16) for v in reversed(re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M))]

    def activate(self, wid):
        """What a taskbar does on a click: asks the window manager to activate (and restore)."""
        self.xdotool("windowactivate", hex(wid))

    def restore(self, wid, timeout=5):
        """A taskbar's click on an iconic window's button, waited for until it is back."""
        self.activate(wid)
        wait_until(lambda: self.wm_state(wid) == "Normal" and self.viewable(wid), timeout,
                   what="the window restored")

    def minimize(self, wid):
        """What a desktop's own "minimise" does: asks the window manager to iconify."""
        self.xdotool("windowminimize", hex(wid))

    def close(self, wid):
        """What a window's close box does: asks the window manager to close it, which it asks of
        the program in turn (WM_DELETE_WINDOW). Every window manager here takes the request, also
        one that binds no key to closing."""
        self.run(xmsg(), "close", hex(wid))

    def xmsg_listen(self, *args):
        """xmsg running with the given arguments, once it listens: its lines as they come."""
        lines = HelperLines(self.spawn("xmsg", [xmsg()] + [str(a) for a in args],
                                       stdout=subprocess.PIPE))
        if lines.next(10) != "ready":
            raise RuntimeError("xmsg %s did not start" % " ".join(map(str, args)))
        return lines

    def window_manager(self):
        """The window manager's process."""
        return next(p for n, p in self._procs if n == self.wm)

    def x_server(self):
        """The session's X server process."""
        return next(p for n, p in self._procs if n == "Xvfb")

    def screenshot(self):
        r = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env,
                           capture_output=True, timeout=20)
        if r.returncode != 0:
            raise RuntimeError("import failed: " + r.stderr.decode(errors="replace"))
        return Screenshot(r.stdout)


class Program:
    """The built program copied into a fresh folder, so that GLIMMER.INI is its own."""

    def __init__(self, session, binary=None, picture=(120, 90), ini=None):
        self.session = session
        binary = binary or os.environ.get("GP_BINARY")
        if not binary or not os.path.exists(binary):
            raise RuntimeError("GP_BINARY does not name the built program")
        self.folder = tempfile.mkdtemp(prefix="gp-run-", dir=session._tmp)
        self.exe = os.path.join(self.folder, os.path.basename(binary))
        shutil.copy2(binary, self.exe)
        self.picture = None
        if picture:
            w, h = picture
            self.picture = os.path.join(self.folder, "PICTURE.BMP")
            with open(self.picture, "wb") as f:
                f.write(bmp24(w, h, lambda x, y: quadrant_colour(x, y, w, h)))
        self.ini = os.path.join(self.folder, "GLIMMER.INI")
        if ini is not None:
            self.write_ini(ini)
        self.proc = None
        self.log = os.path.join(self.folder, "program.log")

    def write_ini(self, values):
        """values: key -> value text, written in the given order under [BMP]."""
        lines = ["[BMP]"] + ["%s=%s" % (k, v) for k, v in values.items()]
        with open(self.ini, "w", encoding="utf-8", newline="") as f:
            f.write("\r\n".join(lines) + "\r\n")

    def read_ini(self):
        with open(self.ini, "rb") as f:
            return f.read()

    def start(self):
        logf = open(self.log, "wb")
        self.proc = self.session.spawn("glimmerpad2", [self.exe], stdout=logf,
                                       stderr=subprocess.STDOUT, cwd=self.folder)
        logf.close()
        return self

    def wait_exit(self, timeout=10):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError("the program did not end within %.1f s" % timeout)

    def stop(self):
        if self.proc:
            self.session.stop_process(self.proc)

    def output(self):
        try:
            with open(self.log, "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""
