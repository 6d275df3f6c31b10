"""Leaving without "終了": a logout's signals (TERM, HUP, INT), the session manager's request to
save before the session ends, and the X server going away save the settings as "終了" does,
once, with the place the picture was dragged to and every other line of the file kept. Run one
way as `test_logout.py Logout.test_sigterm`."""

import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11session import Program, X11Session, require_tools, skip, wait_until  # noqa: E402
import xsmp  # noqa: E402

TPP = 15  # twips per pixel at 96 dpi
LEFT, TOP = 4605, 3000  # twips: x 307, y 200

# Lines the program does not own: a comment, a key of its own section it does not know, and a
# section of someone else's. They stay as they are, in their places.
EXTRA_BEFORE = b"; kept by hand\r\n"
EXTRA_KEY = b"NOTE=mine\r\n"
EXTRA_SECTION = b"[OTHER]\r\nA=1\r\n"


class Logout(unittest.TestCase):
    def setUp(self):
        self.x = X11Session()
        self.x.__enter__()
        self.addCleanup(self.x.stop)
        self.prog = Program(self.x, picture=(120, 90))
        with open(self.prog.ini, "wb") as f:
            f.write(EXTRA_BEFORE + b"[BMP]\r\nFILE=" + self.prog.picture.encode() +
                    b"\r\nTOP= %d\r\nLEFT= %d\r\n" % (TOP, LEFT) + EXTRA_KEY +
                    b"SCALE= 2\r\nTIME= 9\r\n" + EXTRA_SECTION)

    def tearDown(self):
        if self.prog.output().strip():
            print("--- program output ---\n" + self.prog.output())

    def start_and_drag(self):
        self.prog.start()
        self.x.wait_window("Glimmerpad 2", viewable=True)
        box = self.x.wait_window("Form1")
        wait_until(lambda: self.x.viewable(box), 10, what="the picture window")
        g = self.x.geometry(box)
        self.assertEqual((g.x, g.y), (LEFT // TPP, TOP // TPP))
        self.x.mousemove(g.x + 20, g.y + 20)
        self.x.mousedown(1)
        # The picture trails the pointer; a few steps take it well away from where it was.
        for step in range(1, 6):
            self.x.mousemove(g.x + 20 + 40 * step, g.y + 20 + 30 * step)
        self.x.mouseup(1)
        wait_until(lambda: (self.x.geometry(box).x, self.x.geometry(box).y) != (g.x, g.y),
                   5, what="the picture to move")
        # The drag has come to rest once two looks in a row agree.
        seen = []

        def settled():
            now = self.x.geometry(box)
            seen.append((now.x, now.y))
            return seen[-1] if len(seen) > 1 and seen[-2] == seen[-1] else None
        return wait_until(settled, 5, 0.1, "the picture to settle")

    def assert_saved(self, place):
        ini = self.prog.read_ini()
        path = self.prog.picture.encode().ljust(256)
        top, left = (int(v) for v in (ini.split(b"TOP=")[1].split(b"\r\n")[0],
                                      ini.split(b"LEFT=")[1].split(b"\r\n")[0]))
        self.assertNotEqual((left, top), (LEFT, TOP), "the drag was not saved")
        self.assertEqual((round(left / TPP), round(top / TPP)), place)
        self.assertEqual(ini, EXTRA_BEFORE + b"[BMP]\r\nFILE=" + path +
                         b"\r\nTOP= %d\r\nLEFT= %d\r\n" % (top, left) + EXTRA_KEY +
                         b"SCALE= 2\r\nTIME= 9\r\n" + EXTRA_SECTION)

    def leave_by_signal(self, *signals):
        place = self.start_and_drag()
        for sig in signals:
            self.prog.proc.send_signal(sig)
        self.assertEqual(self.prog.wait_exit(10), 0)
        self.assert_saved(place)

    def test_sigterm(self):
        self.leave_by_signal(signal.SIGTERM)

    def test_sighup(self):
        self.leave_by_signal(signal.SIGHUP)

    def test_sigint(self):
        self.leave_by_signal(signal.SIGINT)

    def test_signals_in_a_burst_save_once_and_whole(self):
        # The later signals arrive while the first one's shut-down writes the file.
        self.leave_by_signal(signal.SIGTERM, signal.SIGHUP, signal.SIGTERM, signal.SIGINT)

    def leave_by_session_manager(self, request):
        if not xsmp.available():
            skip("libSM and libICE are not installed")
        sm = xsmp.SessionManager()
        self.addCleanup(sm.stop)
        self.x.env["SESSION_MANAGER"] = sm.address
        place = self.start_and_drag()
        self.assertTrue(sm.registered.wait(10), "the program did not join the session")
        request(sm)
        self.assertEqual(self.prog.wait_exit(10), 0)
        self.assert_saved(place)

    def test_session_manager_logout(self):
        self.leave_by_session_manager(xsmp.SessionManager.logout)

    def test_session_manager_die(self):
        self.leave_by_session_manager(xsmp.SessionManager.die)

    def test_x_server_killed(self):
        place = self.start_and_drag()
        xvfb = next(p for name, p in self.x._procs if name == "Xvfb")
        xvfb.kill()
        self.prog.wait_exit(10)
        self.assert_saved(place)


if __name__ == "__main__":
    require_tools()
    unittest.main(verbosity=2)
