"""A private X session for end-to-end tests: its own Xvfb and openbox, the built program run
from a fresh folder of its own, and what a user would see of it (geometry, mapping, window
manager state, screenshot pixels).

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

TOOLS = ("Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "import")


def skip(message):
    print("SKIP: " + message, flush=True)
    sys.exit(SKIP)


def require_tools():
    """Leaves with the skip code when the X tools are not installed."""
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        skip("not installed: %s (Debian: xvfb openbox xdotool x11-utils imagemagick)"
             % ", ".join(missing))


def _die_with_parent():
    # PR_SET_PDEATHSIG: a helper outlives neither a harness that crashed nor one killed on a
    # timeout, so no stray X server is ever left behind.
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)
    except (AttributeError, OSError):
        pass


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


class X11Session:
    """Xvfb on a free display with openbox on it. Use as a context manager."""

    def __init__(self, width=1280, height=800, dpi=96, wm=True):
        require_tools()
        self.size = (width, height)
        self.dpi = dpi
        self.wm = wm
        self.display = None
        self._procs = []  # (name, Popen), stopped in reverse order
        self._tmp = tempfile.mkdtemp(prefix="gp-x11-")
        self.env = None

    # Life cycle --------------------------------------------------------------------------------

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
            number = b""
            deadline = time.monotonic() + 15
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or xvfb.poll() is not None:
                    raise RuntimeError("Xvfb did not start")
                ready, _, _ = select.select([read_end], [], [], left)
                if ready:
                    chunk = os.read(read_end, 16)
                    if not chunk:
                        raise RuntimeError("Xvfb closed its display pipe")
                    number += chunk
        finally:
            os.close(read_end)
            if write_end >= 0:
                os.close(write_end)
        self.display = ":" + number.decode().strip()
        runtime = os.path.join(self._tmp, "runtime")
        os.mkdir(runtime, 0o700)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "XDG_", "WAYLAND")) and k not in ("XAUTHORITY",)}
        env.update(DISPLAY=self.display, XDG_RUNTIME_DIR=runtime, HOME=self._tmp,
                   LANG="C.UTF-8", QT_QPA_PLATFORM="xcb")
        self.env = env
        if self.wm:
            # The stock configuration, less the iconify animation, so that a restored window is
            # where it belongs once the window manager says it is mapped.
            argv = ["openbox", "--sm-disable"]
            stock = "/etc/xdg/openbox/rc.xml"
            if os.path.exists(stock):
                with open(stock, encoding="utf-8") as f:
                    rc = f.read().replace("<animateIconify>yes</animateIconify>",
                                          "<animateIconify>no</animateIconify>")
                config = os.path.join(self._tmp, "rc.xml")
                with open(config, "w", encoding="utf-8") as f:
                    f.write(rc)
                argv += ["--config-file", config]
            self.spawn("openbox", argv)
            wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.root_prop(
                "_NET_SUPPORTING_WM_CHECK"), 15, 0.02, "openbox to manage the screen")

    def spawn(self, name, argv, env=None, **kw):
        proc = subprocess.Popen(argv, env=env or self.env, stdin=subprocess.DEVNULL,
                                stdout=kw.pop("stdout", subprocess.DEVNULL),
                                stderr=kw.pop("stderr", subprocess.DEVNULL),
                                preexec_fn=_die_with_parent, **kw)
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
        self._procs = [(n, p) for n, p in self._procs if p is not proc]

    def stop(self):
        for _, proc in reversed(list(self._procs)):
            self.stop_process(proc)
        shutil.rmtree(self._tmp, ignore_errors=True)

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
        out = self.run("xwininfo", "-root", "-tree")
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

    def stacking(self):
        """Managed clients from bottom to top."""
        return self.window_ids(self.root_prop("_NET_CLIENT_LIST_STACKING"))

    def activate(self, wid):
        """What a taskbar does on a click: asks the window manager to activate (and restore)."""
        self.xdotool("windowactivate", hex(wid))

    def minimize(self, wid):
        """What a desktop's own "minimise" does: asks the window manager to iconify."""
        self.xdotool("windowminimize", hex(wid))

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
