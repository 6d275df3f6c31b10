"""The built program in Wayland sessions: Mutter and Weston, each nested in its own Xvfb with
XWayland. The program runs on XWayland by itself; the picture comes back once the pointer has
gone to a native Wayland window or the desktop, where XWayland no longer sees it; the saved
place survives; and a session without XWayland is refused with a message, the settings file
untouched. Run one test as `test_wayland.py Mutter.test_name` (or Weston.test_name)."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wayland_session import WaylandSession  # noqa: E402
from x11session import QUADRANTS, Program, close_colour, stays, wait_until  # noqa: E402

TPP = 15  # twips per pixel at 96 dpi
OK_BUTTON = (1200, 840, 495, 375)  # "ＯＫ" on the control window, twips of its client area
EXIT_BUTTON = (2280, 840, 615, 375)  # "終了"
PICTURE = (120, 90)
ERASE_TIME = 1


def centre(g, control):
    l, t, w, h = control
    return g.x + (l + w // 2) // TPP, g.y + (t + h // 2) // TPP


def find_picture(shot, size=PICTURE):
    """The picture's rectangle on the screen, or None: a place where its four quadrants meet,
    edged by its lower quadrants (the overlay writes into the upper ones)."""
    w, h = size
    red, green, blue, yellow = QUADRANTS

    def near(x, y, colour):
        return 0 <= x < shot.width and 0 <= y < shot.height and \
            close_colour(shot.pixel(x, y), colour, 4)
    for y in range(0, shot.height - h // 2, 3):
        for x in range(0, shot.width - w // 2, 3):
            if not (near(x, y + h // 2, blue) and near(x + w // 2, y, green) and
                    near(x + w // 2, y + h // 2, yellow) and near(x, y, red)):
                continue
            left, bottom = x, y + h // 2
            while near(left - 1, y + h // 2, blue):
                left -= 1
            while near(left, bottom + 1, blue):
                bottom += 1
            rect = (left, bottom - h + 1, w, h)
            if picture_at(shot, rect):
                return rect
    return None


def picture_at(shot, rect):
    """True when the screenshot shows the picture's four quadrants in rect."""
    x, y, w, h = rect
    spots = ((x + w // 4, y + 3 * h // 4), (x + 3 * w // 4, y + h // 4),
             (x + w // 4 + 2, y + 3 * h // 4 + 2), (x + 3 * w // 4, y + 3 * h // 4))
    want = (QUADRANTS[2], QUADRANTS[1], QUADRANTS[2], QUADRANTS[3])
    return all(close_colour(shot.pixel(*p), c) for p, c in zip(spots, want))


def inside(rect, px, py, margin=0):
    x, y, w, h = rect
    return x - margin <= px < x + w + margin and y - margin <= py < y + h + margin


class WaylandDesktop:
    """The checks, run under each compositor by the classes below."""
    compositor = None

    def setUp(self):
        self.s = None
        self.prog = None

    def open(self, xwayland=True):
        self.s = WaylandSession(self.compositor, xwayland=xwayland)
        self.addCleanup(self.s.stop)
        self.s.__enter__()

    def tearDown(self):
        if self.prog and self.prog.output().strip():
            print("--- program output ---\n" + self.prog.output())

    def start(self, left, top, erase_time=ERASE_TIME, covered=False):
        self.prog = Program(self.s.x, picture=PICTURE)
        self.prog.write_ini({"FILE": self.prog.picture, "TOP": " %d" % top,
                             "LEFT": " %d" % left, "SCALE": " 1", "TIME": " %d" % erase_time})
        self.written = self.prog.read_ini()
        self.prog.start()
        # No QT_QPA_PLATFORM in the session: the program's windows on XWayland show that it
        # chose the X11 platform itself.
        self.main = self.s.x.wait_window("Glimmerpad 2", viewable=True, timeout=20)
        self.box = self.s.x.wait_window("Form1", viewable=True, timeout=20)
        if not covered:
            self.find()

    def find(self):
        self.rect = wait_until(lambda: find_picture(self.s.screenshot()), 15, 0.1,
                               "the picture on the screen")

    def press(self, control):
        self.s.move_pointer(*centre(self.s.x.geometry(self.main), control))
        self.s.host.click(1)

    def ok(self):
        """Presses "ＯＫ" until the picture stays above the others: a press can be lost while the
        compositor is still activating the window. Weston keeps no such state, so one press
        there."""
        above = lambda: "_NET_WM_STATE_ABOVE" in self.s.x.net_wm_state(self.box)  # noqa: E731
        for _ in range(4):
            self.press(OK_BUTTON)
            if self.compositor == "weston":
                return
            try:
                wait_until(above, 3, 0.05, "the picture above the others")
            except TimeoutError:
                continue
            if stays(above, 0.8):
                return
        self.fail("ＯＫ did not keep the picture above the others")

    def hidden(self):
        g = self.s.x.geometry(self.box)
        return g is not None and not g.mapped

    def touch(self):
        """Moves the pointer onto the picture until it hides; the time of the touch."""
        x, y, w, h = self.rect
        deadline = time.monotonic() + 10
        while True:
            # Each touch at a place of its own, as a hand never comes back to the same pixel.
            self.touches = getattr(self, "touches", 0) + 1
            touched = time.monotonic()
            self.s.move_pointer(x + w // 2 + 7 * self.touches % 40, y + h // 2)
            try:
                wait_until(self.hidden, 0.5, 0.005, "the picture to hide")
                return touched
            except TimeoutError:
                if time.monotonic() > deadline:
                    raise
                self.s.move_pointer(x + w + 150, y + h // 2)

    def assert_returns(self, touched, what):
        # Never before the erase time, and back soon after it.
        self.assertTrue(stays(self.hidden, touched + ERASE_TIME - 0.1 - time.monotonic()),
                        "back before the erase time (" + what + ")")
        wait_until(lambda: self.s.x.viewable(self.box), ERASE_TIME + 3, 0.01,
                   "the picture to come back with the pointer on " + what)
        back = time.monotonic()
        self.assertLess(back - touched, ERASE_TIME + 1.5, what)

    def test_picture_returns_once_the_pointer_is_on_a_wayland_window_or_the_desktop(self):
        self.open()
        # A native Wayland window first, so that it is found on a quiet screen; the picture away
        # from it.
        surface, _ = self.s.new_surface(["weston-simple-shm"])
        sx, sy, sw, sh = surface
        left_half = sx + sw // 2 < self.s.size[0] // 2
        self.start(left=(900 if left_half else 100) * TPP, top=100 * TPP)
        self.ok()
        self.find()  # Weston may place it anew when the program puts it above the others
        on_surface = (sx + sw // 2, sy + sh // 2)
        self.assertFalse(inside(self.rect, *on_surface, 10), "the picture covers the surface")
        desktop = (self.rect[0] + self.rect[2] // 2, self.s.size[1] - 40)
        self.assertFalse(inside(surface, *desktop, 10),
                         "no desktop under %s: %s" % (desktop, surface))
        for what, place in (("a native Wayland window", on_surface), ("the desktop", desktop)):
            touched = self.touch()
            self.s.move_pointer(*place)
            self.assert_returns(touched, what)
            # Where it was, and it still slips away when touched.
            wait_until(lambda: picture_at(self.s.screenshot(), self.rect), 5, 0.1,
                       "the picture drawn where it was")

    def test_picture_stays_hidden_only_while_the_pointer_moves_on_an_x_window_under_it(self):
        self.open()
        surface, _ = self.s.new_surface(["weston-simple-shm"])
        sx, sy, sw, sh = surface
        left_half = sx + sw // 2 < self.s.size[0] // 2
        px = 900 if left_half else 100
        # An X client's window under the picture's place: there XWayland still sees the pointer.
        logo = self.s.x.spawn("xlogo", ["xlogo", "-geometry", "300x240+%d+40" % (px - 90)])
        self.addCleanup(self.s.x.stop_process, logo)
        wid = self.s.x.wait_window(wm_class="xlogo", viewable=True, timeout=15)
        # In the normal layer the picture may start under xlogo; above all, it shows.
        self.start(left=px * TPP, top=100 * TPP, covered=True)
        self.ok()
        self.find()
        x, y, w, h = self.rect

        def under_picture():
            g = self.s.x.geometry(wid)
            return g if g and inside((g.x, g.y, g.width, g.height), x + w // 2, y + h // 2,
                                     -30) else None
        logo_rect = wait_until(under_picture, 10, 0.05, "xlogo under the picture")
        logo_right = logo_rect.x + logo_rect.width
        self.assertTrue(inside((logo_rect.x, logo_rect.y, logo_rect.width, logo_rect.height),
                               logo_right - 20, y + h + 40))
        touched = self.touch()
        # On over the X window, inside the picture's rectangle: XWayland follows the pointer
        # there. (Left still at the very touch point, it would count as gone.) A hand on the
        # mouse never keeps it quite still.
        for _ in range(2):
            self.wiggle_inside(x, y, w, h)
        while time.monotonic() < touched + ERASE_TIME + 1.0:
            self.wiggle_inside(x, y, w, h)
            self.assertTrue(self.hidden(), "back with the pointer moving on it")
        # Off the picture's rectangle, still over the X window: the exact test sees it leave.
        self.s.move_pointer(logo_right - 20, y + h + 40)
        wait_until(lambda: self.s.x.viewable(self.box), 3, 0.01,
                   "the picture to come back once the pointer left its rectangle")

        # Touched again, and gone from over the X window inside the rectangle straight onto
        # the native Wayland window: XWayland may go on saying the pointer is where it last saw
        # it, on the X window under the picture. Back all the same, soon after the erase time.
        touched = self.touch()
        self.wiggle_inside(x, y, w, h)
        self.s.move_pointer(sx + sw // 2, sy + sh // 2)
        self.assert_returns(touched, "a Wayland window, left from over an X window")

    def wiggle_inside(self, x, y, w, h):
        """The pointer a few pixels on, over the X window inside the picture's rectangle."""
        self.wiggles = getattr(self, "wiggles", 0) + 1
        place = (x + w // 2 - 10 - 4 * (self.wiggles % 3), y + h // 2 + 10)
        self.s.move_pointer(*place)
        wait_until(lambda: self.s.x.pointer() == place, 3, 0.02,
                   "XWayland to follow the pointer over xlogo")

    def test_exit_keeps_the_saved_place(self):
        self.open()
        self.start(left=3000, top=1500)  # 200, 100 pixels
        if self.compositor == "mutter":
            self.assertEqual(self.rect, (200, 100) + PICTURE)
        if self.compositor == "weston":
            # Weston shows X windows elsewhere than their X places; XTEST on XWayland reaches
            # the control window by its X place.
            self.s.x.mousemove(*centre(self.s.x.geometry(self.main), EXIT_BUTTON))
            self.s.x.click(1)
        else:
            self.press(EXIT_BUTTON)
        self.assertEqual(self.prog.wait_exit(10), 0)
        self.assertNotEqual(self.prog.read_ini(), self.written, "the settings not written")
        ini = self.prog.read_ini().decode()
        self.assertIn("TOP= 1500\r\n", ini)
        self.assertIn("LEFT= 3000\r\n", ini)

    def test_a_session_without_xwayland_is_refused_and_the_settings_kept(self):
        self.open(xwayland=False)
        self.prog = Program(self.s.host, picture=PICTURE)
        self.prog.write_ini({"FILE": self.prog.picture, "TOP": " 1500", "LEFT": " 3000",
                             "SCALE": " 1", "TIME": " 1"})
        before = self.prog.read_ini()
        quiet = self.s.settled_screen()
        env = self.s.wayland_env
        self.assertNotIn("DISPLAY", env)
        with open(self.prog.log, "wb") as log:
            self.prog.proc = self.s.host.spawn("glimmerpad2", [self.prog.exe], env=env,
                                               stdout=log, stderr=subprocess.STDOUT,
                                               cwd=self.prog.folder)
        # The message box, as a Wayland window, changes the screen; Return closes it.
        wait_until(lambda: self.s.screenshot().pixels != quiet.pixels, 20, 0.2,
                   "the message box")
        self.assertIsNone(self.prog.proc.poll(), "ended before the box was closed")
        deadline = time.monotonic() + 15
        while self.prog.proc.poll() is None and time.monotonic() < deadline:
            self.s.host.key("Return")
            time.sleep(0.3)
        self.assertEqual(self.prog.wait_exit(5), 1)
        self.assertIn("Wayland only", self.prog.output())
        self.assertIn("XWayland", self.prog.output())
        self.assertEqual(self.prog.read_ini(), before)


class Mutter(WaylandDesktop, unittest.TestCase):
    compositor = "mutter"


class Weston(WaylandDesktop, unittest.TestCase):
    compositor = "weston"


if __name__ == "__main__":
    unittest.main()
