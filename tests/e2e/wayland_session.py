"""A private Wayland session for end-to-end tests: a compositor (Mutter or Weston) nested in its
own Xvfb, with XWayland for the program's X11 side.

The compositor draws into a window of the Xvfb screen, of the same size, at its top-left corner,
and takes its pointer and keyboard from that screen: xdotool on the Xvfb display (`host`) moves
the Wayland pointer, a screenshot of it shows what the user sees. The program, the X tools and
the X clients of a test run against XWayland (`x`), where screen coordinates are the
compositor's. Standard library only; every process is stopped by its id when the session ends.
"""

import os
import shutil
import stat
import subprocess
import sys
import time

from x11session import MARK, Started, X11Session, skip, wait_until

COMPOSITORS = ("mutter", "weston")


class XWaylandView(X11Session):
    """X11Session's tools and program runs, pointed at a compositor's XWayland display."""

    def __init__(self, display, env, size, tmp):  # pylint: disable=super-init-not-called
        self.size, self.dpi, self.wm = size, 96, False
        self.display, self.env = display, env
        self._procs = []
        self._tmp = tmp
        self.mark = env[MARK]

    def start(self):
        raise RuntimeError("XWayland is started by its compositor")

    def stop(self):
        for _, proc in reversed(list(self._procs)):
            self.stop_process(proc)


# The command that the compositor starts inside its session: it reports the session's display
# names and stays, without outliving the compositor, so that Mutter keeps running. Weston starts
# it with TERM blocked, which would keep the compositor's end from reaching it.
REPORTER = """import ctypes, os, signal, sys
signal.pthread_sigmask(signal.SIG_SETMASK, [])
ctypes.CDLL(None).prctl(1, signal.SIGTERM)
keys = ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY")
with open(sys.argv[1] + ".new", "w") as f:
    f.write("\\n".join(k + "=" + os.environ.get(k, "") for k in keys) + "\\n")
os.rename(sys.argv[1] + ".new", sys.argv[1])
signal.pause()
"""


class WaylandSession(Started):
    """Xvfb, a session bus, and Mutter or Weston with (or without) XWayland in it."""

    def __init__(self, compositor="mutter", width=1280, height=800, xwayland=True):
        if compositor not in COMPOSITORS:
            raise ValueError(compositor)
        self.compositor = compositor
        self.size = (width, height)
        self.xwayland = xwayland
        self.host = X11Session(width, height, wm=False)
        self.x = None          # XWaylandView, once the compositor runs with XWayland
        self.wayland_env = None  # what a native Wayland client of the session sees

    def stop(self):
        if self.x:
            self.x.stop()
        self.host.stop()

    def _tmp(self, name):
        return os.path.join(self.host._tmp, name)

    def start(self):
        tool = {"mutter": "mutter", "weston": "weston"}[self.compositor]
        for t in (tool, "dbus-daemon") + (("Xwayland",) if self.xwayland else ()):
            if shutil.which(t) is None:
                skip("not installed: %s (Debian: mutter weston xwayland dbus)" % t)
        self.host.start()
        env = dict(self.host.env)
        env.pop("QT_QPA_PLATFORM", None)
        bus = self.host.spawn("dbus-daemon", ["dbus-daemon", "--session", "--nofork",
                                               "--print-address=1"], env=env,
                              stdout=subprocess.PIPE)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("the session bus did not start")
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        report = self._tmp("session-env")
        socket = "gp-wayland-%d" % os.getpid()
        log = open(self._tmp(tool + ".log"), "wb")
        if self.compositor == "mutter":
            # The nested backend's output takes its size from this debugging variable.
            env["MUTTER_DEBUG_DUMMY_MODE_SPECS"] = "%dx%d" % self.size
            argv = ["mutter", "--nested", "--wayland", "--wayland-display=" + socket]
            if not self.xwayland:
                argv.append("--no-x11")
            argv += ["--", sys.executable, "-c", REPORTER, report]
        else:
            # Weston starts the reporter itself from its configuration's autolaunch entry.
            script = self._tmp("reporter.py")
            with open(script, "w", encoding="utf-8") as f:
                f.write("#!%s\n" % sys.executable + REPORTER.replace(
                    "sys.argv[1]", repr(report)))
            os.chmod(script, stat.S_IRWXU)
            config = self._tmp("weston.ini")
            with open(config, "w", encoding="utf-8") as f:
                f.write("[core]\nidle-time=0\n[shell]\npanel-position=none\n"
                        "background-color=0xff204060\n[autolaunch]\npath=%s\n" % script)
            argv = ["weston", "--backend=x11-backend.so", "--socket=" + socket,
                    "--width=%d" % self.size[0], "--height=%d" % self.size[1],
                    "--config=" + config]
            if self.xwayland:
                argv.append("--xwayland")
        proc = self.host.spawn(tool, argv, env=env, stdout=log, stderr=subprocess.STDOUT)
        log.close()

        def reported():
            if proc.poll() is not None:
                skip("%s cannot run here: %s" % (tool, self.log()[-600:]))
            return os.path.exists(report)
        wait_until(reported, 30, 0.05, tool + " to start its session")
        with open(report, encoding="utf-8") as f:
            names = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        wayland = dict(env, WAYLAND_DISPLAY=names["WAYLAND_DISPLAY"] or socket)
        wayland.pop("DISPLAY", None)
        wayland.pop("XAUTHORITY", None)
        self.wayland_env = wayland
        if self.xwayland:
            if not names["DISPLAY"]:
                skip("%s started without XWayland" % tool)
            xenv = dict(wayland, DISPLAY=names["DISPLAY"])
            if names["XAUTHORITY"]:
                xenv["XAUTHORITY"] = names["XAUTHORITY"]
            self.x = XWaylandView(names["DISPLAY"], xenv, self.size, self.host._tmp)
            # XWayland may start on the first X client: wait until it answers.
            wait_until(lambda: self.x.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK",
                                          check=False, timeout=20).strip(), 30, 0.1,
                       "XWayland to answer")

    def log(self):
        try:
            with open(self._tmp(self.compositor + ".log"), "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    # The pointer and what the user sees -------------------------------------------------------

    def move_pointer(self, x, y):
        """Moves the compositor's pointer. Mutter's nested backend lets the first motion after the
        pointer enters a surface go unreported to it, so the pointer arrives in two steps."""
        self.host.mousemove(x - 1, y)
        time.sleep(0.05)
        self.host.mousemove(x, y)

    def screenshot(self):
        return self.host.screenshot()

    def settled_screen(self, timeout=15):
        """A screenshot once the screen has stopped changing (the compositor's start-up drawing
        done): two shots in a row alike."""
        last = [self.screenshot()]

        def alike():
            time.sleep(0.2)
            shot = self.screenshot()
            same = shot.pixels == last[0].pixels
            last[0] = shot
            return same
        wait_until(alike, timeout, 0, "the screen to settle")
        return last[0]

    def spawn_wayland(self, name, argv):
        """A native Wayland client of the session; stopped with the session."""
        if shutil.which(argv[0]) is None:
            skip("not installed: %s (Debian: weston)" % argv[0])
        return self.host.spawn(name, argv, env=self.wayland_env)

    def new_surface(self, argv, timeout=15):
        """Starts a native Wayland client and finds where the compositor put it: the bounding
        box of the pixels that changed on the screen, as (x, y, width, height)."""
        before = self.settled_screen()
        proc = self.spawn_wayland(argv[0], argv)

        def changed():
            if proc.poll() is not None:
                raise RuntimeError("%s ended at once" % argv[0])
            box = changed_box(before, self.screenshot())
            return box if box and box[2] > 40 and box[3] > 40 else None
        first = wait_until(changed, timeout, 0.2, "a window of " + argv[0])
        # Once drawn it keeps its place: the box is taken again after a short settling.
        time.sleep(0.3)
        return changed_box(before, self.screenshot()) or first, proc


def changed_box(a, b, step=4, tolerance=12):
    """The bounding box of the pixels that differ between two screenshots, sampled every step
    pixels; None when they are alike. Mutter dithers its background afresh at each full redraw,
    so small differences do not count."""
    xs, ys = [], []
    for y in range(0, min(a.height, b.height), step):
        row = y * a.width * 3
        ra = a.pixels[row:row + a.width * 3]
        rb = b.pixels[row:row + b.width * 3]
        if ra == rb:
            continue
        for x in range(0, a.width, step):
            i = x * 3
            if any(abs(p - q) > tolerance for p, q in zip(ra[i:i + 3], rb[i:i + 3])):
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1
