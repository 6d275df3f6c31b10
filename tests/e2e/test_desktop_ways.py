"""What the desktop around the program does to its windows, under each window manager: a panel
that reserves a strip of the screen, the user's own moves through the window manager, a minimise
by the desktop, the help window among the others, the settings dialog cancelled over the
picture. Run it for one window manager: `test_desktop_ways.py xfwm4` (openbox, xfwm4, mutter or
kwin); `test_desktop_ways.py xfwm4 Ways.test_name` runs one check."""

import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11session import (PICTURE_TITLE, HelperLines, Program, X11Session,  # noqa: E402
                        require_tools, stays, wait_until, window_manager_from_argv)

TPP = 15  # twips per pixel at 96 dpi
SCREEN = (1280, 800)
PICTURE = (120, 90)
PANEL = 30  # pixels along the top

# Buttons in twips of their window's client area: left, top, width, height.
MAIN = {"設定変更": (120, 840, 975, 375), "ＯＫ": (1200, 840, 495, 375),
        "？": (1800, 840, 375, 375), "終了": (2280, 840, 615, 375)}
DIALOG_CANCEL = (6120, 600, 1215, 375)  # "初期設定"

# The modifier with which a drag moves any window.
MOVE_MODIFIER = {"openbox": "alt", "xfwm4": "alt", "mutter": "super", "kwin": "alt"}

WM = None  # from the command line


def centre(g, rect):
    l, t, w, h = rect
    return g.x + (l + w // 2) // TPP, g.y + (t + h // 2) // TPP


class Ways(unittest.TestCase):
    def setUp(self):
        self.x = self.enterContext(X11Session(*SCREEN, wm=WM))
        self.prog = None
        self.addCleanup(lambda: print("--- program ---\n%s\n--- %s ---\n%s" % (
            self.prog.output() if self.prog else "", WM, self.x.wm_log())))

    def start(self, left, top, picture=PICTURE, erase_time=1):
        self.prog = Program(self.x, picture=picture)
        self.prog.write_ini({"FILE": self.prog.picture, "TOP": " %d" % top,
                             "LEFT": " %d" % left, "SCALE": " 1", "TIME": " %d" % erase_time})
        self.prog.start()
        self.main = self.x.wait_window("Glimmerpad 2", viewable=True, timeout=20)
        self.box = self.x.wait_window(PICTURE_TITLE, viewable=True, timeout=20)
        wait_until(lambda: self.x.cardinals(self.main, "_NET_FRAME_EXTENTS") is not None, 10,
                   what="the control window's frame")
        wait_until(lambda: self.x.wm_state(self.main) == "Normal", 10, what="it managed")

    def panel(self):
        """A dock along the top of the screen that reserves its strip."""
        proc = self.x.spawn("xpanel", [os.environ["GP_XPANEL"], "top", str(PANEL)],
                            stdout=subprocess.PIPE)
        if HelperLines(proc).next(15) != "ready":
            self.skipTest("%s keeps no work area clear of a panel" % WM)

    def press(self, wid, rect):
        self.x.mousemove(*centre(self.x.geometry(wid), rect))
        self.x.click(1)

    def place(self):
        g = self.x.geometry(self.box)
        return g.x, g.y

    def settled_place(self, quiet=0.5, timeout=10):
        last = self.place()
        since = start = time.monotonic()
        while time.monotonic() - since < quiet and time.monotonic() - start < timeout:
            time.sleep(0.02)
            if self.place() != last:
                last, since = self.place(), time.monotonic()
        return last

    def ok(self):
        self.press(self.main, MAIN["ＯＫ"])
        wait_until(lambda: self.x.wm_state(self.main) == "Iconic", 5, what="ＯＫ to minimise")

    def restore(self):
        self.x.restore(self.main)

    def leave(self):
        self.press(self.main, MAIN["終了"])
        self.assertEqual(self.prog.wait_exit(10), 0)

    def saved_place(self):
        ini = self.prog.read_ini().decode("latin-1")
        return tuple(int(re.search(r"\r\n%s=\s*(-?\d+)\r\n" % k, ini).group(1))
                     for k in ("LEFT", "TOP"))

    def touch_and_return(self):
        """A touch hides the picture and it comes back once the pointer is away."""
        g = self.x.geometry(self.box)
        self.x.mousemove(g.x + g.width // 2, g.y + g.height // 2)
        wait_until(lambda: not self.x.geometry(self.box).mapped, 2, 0.005, "the touch to hide it")
        self.x.mousemove(SCREEN[0] - 5, SCREEN[1] - 5)
        wait_until(lambda: self.x.viewable(self.box), 5, what="the picture back")

    def alt_drag(self, dx, dy):
        """The user's move through the window manager: its modifier and a drag of the picture."""
        x, y = self.place()
        grab = (max(x, 0) + 30, max(y, 0) + 30)
        key = MOVE_MODIFIER[WM]
        self.x.mousemove(*grab)
        self.x.xdotool("keydown", key)
        try:
            self.x.mousedown(1)
            for step in range(1, 11):
                self.x.mousemove(grab[0] + dx * step // 10, grab[1] + dy * step // 10)
                time.sleep(0.02)
            self.x.mouseup(1)
        finally:
            self.x.xdotool("keyup", key)

    # The places the window manager imposes, and the user's own -------------------------------

    def test_a_place_the_panel_imposes_is_not_saved(self):
        # Asked for under a panel, the picture may be pushed below it at every mapping: at the
        # start, after a touch, after a restore. None of that is the user's, so the place in the
        # file survives.
        self.panel()
        left, top = 3000, 105  # x 200, y 7
        self.start(left, top)
        self.ok()
        self.touch_and_return()
        self.restore()
        self.settled_place()
        self.leave()
        self.assertEqual(self.saved_place(), (left, top))

    def test_a_move_through_the_window_manager_is_kept_for_a_picture_partly_off_the_screen(self):
        # 1000 pixels wide at x 300 on a screen 1280 wide: some of it always off the screen. Below
        # the control window, whose buttons it must not cover.
        left, top = 4500, 8400  # x 300, y 560
        rows = [("another program's move", lambda: self.x.xdotool(
                    "windowmove", hex(self.box), 250, 580), (250, 580)),
                ("the user's drag with the modifier", lambda: self.alt_drag(-60, -20), None)]
        for what, move, want in rows:
            with self.subTest(what):
                self.start(left, top, picture=(1000, 200))
                before = self.settled_place()
                move()
                wait_until(lambda: self.place() != before, 5, what="the window manager's move")
                moved = self.settled_place()
                if want:
                    self.assertEqual(moved, want)
                self.leave()
                # The modifier drag may reach the picture too: the place to the pixel.
                self.assertEqual(tuple(round(v / TPP) for v in self.saved_place()), moved)

    # A minimise by the desktop -----------------------------------------------------------------

    def test_a_minimise_by_the_desktop_tucks_away_as_ok_does(self):
        self.start(4605, 3000)
        self.x.minimize(self.main)  # a task list's click, a minimise button
        try:
            wait_until(lambda: self.x.wm_state(self.main) == "Iconic", 3, what="minimised")
        except TimeoutError:
            # Mutter minimises no window whose hints offer no minimise, but through ＯＫ.
            self.skipTest("%s lets the desktop minimise no such window" % WM)
        wait_until(lambda: "_NET_WM_STATE_ABOVE" in self.x.net_wm_state(self.box), 5,
                   what="the picture above all windows")
        self.touch_and_return()
        self.restore()
        wait_until(lambda: "_NET_WM_STATE_ABOVE" not in self.x.net_wm_state(self.box), 5,
                   what="the picture back in the normal layer")
        g = self.x.geometry(self.box)
        self.x.mousemove(g.x + 60, g.y + 45)
        self.x.mousemove(g.x + 62, g.y + 47)
        self.assertTrue(stays(lambda: self.x.viewable(self.box), 0.5), "touch-to-hide disarmed")
        self.leave()
        self.assertEqual(self.saved_place(), (4605, 3000))

    # The help window among the others ----------------------------------------------------------

    def test_help_is_stacked_like_any_window_and_has_no_taskbar_button(self):
        self.start(100 * TPP, 100 * TPP)
        self.press(self.main, MAIN["？"])
        helpwin = self.x.wait_window("HELP", viewable=True)
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", self.x.net_wm_state(helpwin))
        self.assertNotIn("WM_TRANSIENT_FOR(WINDOW)", self.x.prop(helpwin, "WM_TRANSIENT_FOR"))
        self.assertNotIn("UTILITY", self.x.prop(helpwin, "_NET_WM_WINDOW_TYPE"))

        def above(upper, lower):
            stack = self.x.stacking()
            return upper in stack and lower in stack and stack.index(upper) > stack.index(lower)
        wait_until(lambda: above(helpwin, self.main), 5, what="HELP over the control window")
        for top, under in ((self.main, helpwin), (helpwin, self.main), (self.main, helpwin)):
            self.x.activate(top)  # the task list's click, Alt+Tab
            wait_until(lambda: self.x.active_window() == top and above(top, under), 5,
                       what="the activated window on top")

    # The dialog cancelled over the picture -----------------------------------------------------

    def test_a_picture_kept_hidden_by_a_cancel_returns_once_the_pointer_leaves(self):
        # The centred dialog's "初期設定" over the picture: the cancel loads the picture again
        # under the pointer, which keeps it hidden only until the pointer has left it.
        self.start(0, 0)
        self.press(self.main, MAIN["設定変更"])
        dialog = self.x.wait_window("設定の変更", viewable=True)
        wait_until(lambda: self.x.cardinals(dialog, "_NET_FRAME_EXTENTS") is not None, 10,
                   what="the dialog's frame")
        cancel = centre(self.x.geometry(dialog), DIALOG_CANCEL)
        self.settled_place()
        self.x.xdotool("windowmove", hex(self.box), cancel[0] - 60, cancel[1] - 45)
        wait_until(lambda: self.place() == (cancel[0] - 60, cancel[1] - 45), 5,
                   what="the picture under the cancel button")
        self.x.mousemove(*cancel)
        self.x.click(1)
        wait_until(lambda: not self.x.viewable(dialog), 5, what="the dialog closed")
        wait_until(lambda: not self.x.viewable(self.box), 5, what="the picture hidden under it")
        self.x.mousemove(SCREEN[0] - 5, SCREEN[1] - 5)
        left_at = time.monotonic()
        wait_until(lambda: self.x.viewable(self.box), 5, what="the picture back")
        self.assertLess(time.monotonic() - left_at, 1 + 1)  # the erase time and a second


def main():
    global WM
    WM = window_manager_from_argv("test_desktop_ways.py")
    require_tools()
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
