"""What the program asks of the X server, as a protocol trace (xtrace) between the two shows it:
no request to move a window that the user has just moved through the window manager. Run it
for one window manager: `test_requests.py mutter` (openbox, xfwm4, mutter or kwin)."""

import os
import random
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11session import (Program, X11Session, require_tools, skip,  # noqa: E402
                        wait_until, window_manager_from_argv)

WM = None  # from the command line


class Requests(unittest.TestCase):
    def setUp(self):
        self.x = self.enterContext(X11Session(wm=WM))
        self.prog = Program(self.x, picture=(120, 90))
        self.prog.write_ini({"FILE": self.prog.picture, "TOP": " 3000", "LEFT": " 4605",
                             "SCALE": " 1", "TIME": " 1"})
        self.trace = os.path.join(self.prog.folder, "trace.log")
        # A display of its own for the trace, between the program and the session's server.
        fake = next(n for n in random.sample(range(200, 900), 50)
                    if not os.path.exists("/tmp/.X11-unix/X%d" % n))
        with open(self.prog.log, "wb") as log:
            self.prog.proc = self.x.spawn(
                "xtrace", ["xtrace", "-n", "-o", self.trace, "-d", self.x.display,
                           "-D", ":%d" % fake, "--", self.prog.exe],
                stdout=log, stderr=subprocess.STDOUT, cwd=self.prog.folder)
        self.addCleanup(lambda: print("--- program ---\n" + self.prog.output()))
        self.main = self.x.wait_window("Glimmerpad 2", viewable=True, timeout=30)
        wait_until(lambda: self.x.cardinals(self.main, "_NET_FRAME_EXTENTS"), 10,
                   what="the control window's frame")

    def requests_since(self, offset, window):
        with open(self.trace, "rb") as f:
            f.seek(offset)
            text = f.read().decode(errors="replace")
        return [line for line in text.splitlines()
                if "Request(12): ConfigureWindow window=0x%08x" % window in line]

    def test_a_window_the_user_moved_is_not_moved_again(self):
        time.sleep(1)  # the start-up's own placing over
        g = self.x.geometry(self.main)
        start = os.path.getsize(self.trace)
        # A drag of the title bar.
        self.x.mousemove(g.x + 100, g.y - 12)
        self.x.mousedown(1)
        for step in range(1, 11):
            self.x.mousemove(g.x + 100 - 10 * step, g.y - 12 - 5 * step)
            time.sleep(0.03)
        self.x.mouseup(1)
        wait_until(lambda: self.x.geometry(self.main).x != g.x, 5, what="the window moved")
        time.sleep(1)
        self.assertEqual(self.requests_since(start, self.main), [])


def main():
    global WM
    WM = window_manager_from_argv("test_requests.py")
    require_tools()
    if shutil.which("xtrace") is None:
        skip("xtrace is not installed (Debian: xtrace)")
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
