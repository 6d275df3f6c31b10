"""Nothing lost, whatever happens: the picture's place survives browsing pictures of different
sizes in the settings dialog, a second start finds the first whatever its XDG_RUNTIME_DIR, and
the control window destroyed from outside saves as its close box does. Run one test as
`test_nothing_lost.py NothingLost.test_name`; GP_WM picks another window manager."""

import ctypes
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11session import (Program, X11Session, bmp24, quadrant_colour,  # noqa: E402
                        require_tools, stays, wait_until)

TPP = 15  # twips per pixel at 96 dpi
LEFT, TOP = 4605, 3000  # twips: x 307, y 200
SMALL, LARGE = (120, 90), (200, 150)  # two pictures of different sizes, in pixels

# Client-area rectangles in twips: left, top, width, height.
MAIN_BUTTONS = {"設定変更": (120, 840, 975, 375), "終了": (2280, 840, 615, 375)}
DIALOG_OK = (6120, 120, 1215, 375)  # "O K"
DIALOG_FILES = (3120, 480, 2895, 1350)  # File1


def centre(window, rect):
    l, t, w, h = rect
    return window.x + (l + w // 2) // TPP, window.y + (t + h // 2) // TPP


def ini_number(ini, key):
    return int(ini.split(b"\r\n" + key + b"=")[1].split(b"\r\n")[0])


class NothingLost(unittest.TestCase):
    def setUp(self):
        self.x = X11Session(wm=os.environ.get("GP_WM", "openbox"))
        self.x.__enter__()
        self.addCleanup(self.x.stop)
        self.prog = Program(self.x, picture=SMALL)
        self.large = os.path.join(self.prog.folder, "WIDE.BMP")
        with open(self.large, "wb") as f:
            f.write(bmp24(*LARGE, lambda x, y: quadrant_colour(x, y, *LARGE)))
        self.keep_place()

    def keep_place(self):
        self.prog.write_ini({"FILE": self.prog.picture, "TOP": " %d" % TOP,
                             "LEFT": " %d" % LEFT, "SCALE": " 1", "TIME": " 1"})

    def tearDown(self):
        if self.prog.output().strip():
            print("--- program output ---\n" + self.prog.output())

    def start(self):
        self.prog.start()
        self.main = self.x.wait_window("Glimmerpad 2", viewable=True)
        self.box = self.x.wait_window("Form1")
        wait_until(lambda: self.x.viewable(self.box), 10, what="the picture window")
        wait_until(lambda: self.x.cardinals(self.main, "_NET_FRAME_EXTENTS"), 10,
                   what="the control window's frame")

    def place(self):
        g = self.x.geometry(self.box)
        return (g.x, g.y) if g else None

    def click(self, window, rect):
        self.x.mousemove(*centre(self.x.geometry(window), rect))
        self.x.click(1)

    # 1: the saved place -------------------------------------------------------------------------

    def test_browsing_two_sizes_keeps_the_place(self):
        # The picture window is re-sized, hidden and shown again at every step; the reports
        # that come with that are no move, so the place stays and is saved as it was.
        for run in range(3):
            self.start()
            self.assertEqual(self.place(), (LEFT // TPP, TOP // TPP))
            self.click(self.main, MAIN_BUTTONS["設定変更"])
            dialog = self.x.wait_window("設定の変更", viewable=True)
            l, t, w, h = DIALOG_FILES
            g = self.x.geometry(dialog)
            # The first entry of the file list, then the arrow keys step between the two.
            self.x.mousemove(g.x + (l + 300) // TPP, g.y + t // TPP + 8)
            self.x.click(1)
            sizes = [SMALL, LARGE] if os.path.basename(self.prog.picture) < "WIDE.BMP" else \
                [LARGE, SMALL]
            wait_until(lambda: (self.x.geometry(self.box).width,
                                self.x.geometry(self.box).height) == sizes[0], 5,
                       what="the first picture")
            for step in range(6):
                self.x.key("Down" if step % 2 == 0 else "Up")
                want = sizes[(step + 1) % 2]
                wait_until(lambda: (self.x.geometry(self.box).width,
                                    self.x.geometry(self.box).height) == want and
                           self.x.viewable(self.box), 5, what="the picture %dx%d" % want)
                time.sleep(0.3 if step % 2 else 0.05)  # quick and slow steps alike
                self.assertEqual(self.place(), (LEFT // TPP, TOP // TPP),
                                 "run %d, step %d: the picture moved" % (run, step))
            self.click(dialog, DIALOG_OK)
            wait_until(lambda: not self.x.viewable(dialog), 5, what="the dialog to close")
            self.assertTrue(stays(lambda: self.place() == (LEFT // TPP, TOP // TPP), 0.3))
            self.click(self.main, MAIN_BUTTONS["終了"])
            self.assertEqual(self.prog.wait_exit(10), 0)
            ini = self.prog.read_ini()
            self.assertEqual((ini_number(ini, b"LEFT"), ini_number(ini, b"TOP")), (LEFT, TOP),
                             "run %d" % run)

    def alt_drag(self, dx, dy):
        """The user's move through the window manager: Alt and a drag of the picture."""
        x, y = self.place()
        self.x.mousemove(x + 30, y + 30)
        self.x.xdotool("keydown", "alt")
        try:
            self.x.mousedown(1)
            for step in range(1, 11):
                self.x.mousemove(x + 30 + dx * step // 10, y + 30 + dy * step // 10)
                time.sleep(0.02)
            self.x.mouseup(1)
        finally:
            self.x.xdotool("keyup", "alt")

    def test_a_move_by_the_window_manager_is_followed(self):
        # What the window manager really does with the window is its place: a move at another
        # program's request, and the user's Alt-drag; each from the place the file keeps.
        rows = [("at another program's request", (500, 400),
                 lambda: self.x.xdotool("windowmove", hex(self.box), 500, 400)),
                ("by the user's Alt-drag", (LEFT // TPP + 60, TOP // TPP + 40),
                 lambda: self.alt_drag(60, 40))]
        for what, want, move in rows:
            with self.subTest(what):
                self.keep_place()
                self.start()
                wait_until(lambda: self.place() == (LEFT // TPP, TOP // TPP), 5,
                           what="the picture at the saved place")
                # Settled there: what the window manager does while it maps a window is its own
                # placement, no move.
                self.assertTrue(stays(lambda: self.place() == (LEFT // TPP, TOP // TPP), 0.5))
                move()
                wait_until(lambda: self.place() == want, 5, what="the window manager's move")
                self.click(self.main, MAIN_BUTTONS["終了"])
                self.assertEqual(self.prog.wait_exit(10), 0)
                ini = self.prog.read_ini()
                self.assertEqual((ini_number(ini, b"LEFT"), ini_number(ini, b"TOP")),
                                 (want[0] * TPP, want[1] * TPP))

    # 6: the single instance ---------------------------------------------------------------------

    def test_second_start_with_another_runtime_dir_ends_at_once(self):
        self.start()
        before = self.prog.read_ini()
        stamp = os.stat(self.prog.ini).st_mtime_ns
        other = os.path.join(self.prog.folder, "other-runtime")
        os.mkdir(other, 0o700)
        without = {k: v for k, v in self.x.env.items() if k != "XDG_RUNTIME_DIR"}
        for env in (dict(self.x.env, XDG_RUNTIME_DIR=other), without):
            log = os.path.join(self.prog.folder, "second.log")
            with open(log, "wb") as out:
                second = self.x.spawn("second", [self.prog.exe], env=env, stdout=out,
                                      stderr=subprocess.STDOUT, cwd=self.prog.folder)
            self.assertEqual(second.wait(10), 0)
            with open(log, "rb") as f:
                said = f.read().decode(errors="replace")
            # Nothing on the terminal, also without the variable.
            self.assertEqual(said, "")
            self.assertEqual(len(self.x.find_windows("Glimmerpad 2")), 1)
            self.assertEqual(self.prog.read_ini(), before)
            self.assertEqual(os.stat(self.prog.ini).st_mtime_ns, stamp)
        self.assertIsNone(self.prog.proc.poll(), "the first instance ended")
        self.assertEqual(os.listdir(other), [])

    def test_second_start_from_a_launcher_ends_its_busy_feedback(self):
        # A launcher with startup notification hands each start an ID and shows a busy cursor
        # until it hears "remove" for it: the first start says it with its first window, a
        # second start, which shows none, before it ends.
        heard = self.x.xmsg_listen("startup-listen")
        self.x.env["DESKTOP_STARTUP_ID"] = "launcher-1-host-glimmerpad2-0_TIME100"
        try:
            self.start()
        finally:
            del self.x.env["DESKTOP_STARTUP_ID"]
        self.assertEqual(heard.next(10), "remove: ID=launcher-1-host-glimmerpad2-0_TIME100")
        before = self.prog.read_ini()
        stamp = os.stat(self.prog.ini).st_mtime_ns
        # An ID longer than one client message, and one that the message must quote.
        for launch, message in (
                ("launcher-2-host-glimmerpad2-0_TIME200",
                 "remove: ID=launcher-2-host-glimmerpad2-0_TIME200"),
                ('my launcher "3"\\x_TIME300',
                 'remove: ID="my launcher \\"3\\"\\\\x_TIME300"')):
            with self.subTest(launch=launch):
                log = os.path.join(self.prog.folder, "second.log")
                with open(log, "wb") as out:
                    second = self.x.spawn("second", [self.prog.exe], cwd=self.prog.folder,
                                          env=dict(self.x.env, DESKTOP_STARTUP_ID=launch),
                                          stdout=out, stderr=subprocess.STDOUT)
                self.assertEqual(second.wait(10), 0)
                self.assertEqual(heard.next(10), message)
                with open(log, "rb") as f:
                    self.assertEqual(f.read(), b"")  # no X error either
                self.assertEqual(len(self.x.find_windows("Glimmerpad 2")), 1)
                self.assertEqual(self.prog.read_ini(), before)
                self.assertEqual(os.stat(self.prog.ini).st_mtime_ns, stamp)
        # Each start said it once.
        self.assertIsNone(heard.next(0.5))
        self.assertIsNone(self.prog.proc.poll(), "the first instance ended")

    # 7: the control window destroyed from outside ------------------------------------------

    def destroyed_from_outside_saves(self, destroy):
        self.start()
        start = self.place()
        self.x.mousemove(start[0] + 20, start[1] + 20)
        self.x.mousedown(1)
        for step in range(1, 6):
            self.x.mousemove(start[0] + 20 + 40 * step, start[1] + 20 + 30 * step)
        self.x.mouseup(1)
        wait_until(lambda: self.place() != start, 5, what="the picture to move")
        seen = []

        def settled():
            seen.append(self.place())
            return seen[-1] if len(seen) > 1 and seen[-2] == seen[-1] else None
        moved = wait_until(settled, 5, 0.1, "the picture to settle")
        destroy(self.main)
        self.assertEqual(self.prog.wait_exit(10), 0)
        ini = self.prog.read_ini()
        self.assertEqual((round(ini_number(ini, b"LEFT") / TPP),
                          round(ini_number(ini, b"TOP") / TPP)), moved)
        self.assertIn(b"\r\nFILE=" + self.prog.picture.encode().ljust(256) + b"\r\n", ini)

    def test_control_window_killed_from_outside_saves(self):
        # xkill and xdotool's windowkill end the program's connection to the X server.
        self.destroyed_from_outside_saves(lambda wid: self.x.xdotool("windowkill", hex(wid)))

    def test_control_window_destroyed_from_outside_saves(self):
        # Another program destroys the window alone; the connection stays.
        try:
            xlib = ctypes.CDLL("libX11.so.6")
        except OSError:
            self.skipTest("libX11 cannot be loaded")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        display = xlib.XOpenDisplay(self.x.display.encode())
        self.assertTrue(display)
        self.addCleanup(xlib.XCloseDisplay, ctypes.c_void_p(display))

        def destroy(wid):
            xlib.XDestroyWindow(ctypes.c_void_p(display), ctypes.c_ulong(wid))
            xlib.XSync(ctypes.c_void_p(display), 0)
        self.destroyed_from_outside_saves(destroy)


if __name__ == "__main__":
    require_tools()
    unittest.main(verbosity=2)
