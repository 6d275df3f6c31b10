"""The desktop behaviour of the built program on a real X server with a real window manager:
the control window's commands, touch-to-hide, dragging, the help window and the settings file
that both ways out write. Run one test as `test_desktop.py Desktop.test_name`."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11session import (PICTURE_TITLE, QUADRANTS, Program, X11Session,  # noqa: E402
                        close_colour, require_tools, stays, wait_until)

TPP = 15  # twips per pixel at 96 dpi

# The control window's buttons: left, top, width, height in twips of its client area.
BUTTONS = {
    "設定変更": (120, 840, 975, 375),
    "ＯＫ": (1200, 840, 495, 375),
    "？": (1800, 840, 375, 375),
    "終了": (2280, 840, 615, 375),
}
HELP_CLOSE = (4440, 240, 975, 375)  # "閉じる" on the help window

PICTURE = (120, 90)  # pixels; four flat quadrants
LEFT, TOP = 4605, 3000  # twips: x 307, y 200


def centre(window, control):
    l, t, w, h = control
    return window.x + (l + w // 2) // TPP, window.y + (t + h // 2) // TPP


class Desktop(unittest.TestCase):
    def setUp(self):
        self.x = X11Session()
        self.x.__enter__()
        self.addCleanup(self.x.stop)
        self.prog = None

    def tearDown(self):
        # CTest shows this only when the test fails, where it helps more than the assertion.
        if self.prog and self.prog.output().strip():
            print("--- program output ---\n" + self.prog.output())

    # Set-up helpers --------------------------------------------------------------------------

    def start(self, erase_time=1, left=LEFT, top=TOP, picture=PICTURE, file=True):
        self.prog = Program(self.x, picture=picture)
        ini = {"FILE": self.prog.picture if file else "", "TOP": " %d" % top if top >= 0 else
               str(top), "LEFT": " %d" % left if left >= 0 else str(left), "SCALE": " 1",
               "TIME": " %d" % erase_time}
        self.prog.write_ini(ini)
        self.prog.start()
        # The settings dialog carries the application's name too until its caption is set, but
        # it is never shown at start-up.
        self.main = self.x.wait_window("Glimmerpad 2", viewable=True)
        self.box = self.x.wait_window(PICTURE_TITLE)
        wait_until(lambda: self.x.viewable(self.main), 10, what="the control window")
        if file:
            wait_until(lambda: self.x.viewable(self.box), 10, what="the picture window")
        # The window manager has settled once the control window has its frame extents.
        wait_until(lambda: self.x.cardinals(self.main, "_NET_FRAME_EXTENTS"), 10,
                   what="the control window's frame")

    def other_window(self, x, y, w, h):
        """Another program's window over a place of the screen, newest and so on top."""
        proc = self.x.spawn("xlogo", ["xlogo", "-geometry", "%dx%d+%d+%d" % (w, h, x, y)])
        wid = self.x.wait_window(wm_class="xlogo")
        wait_until(lambda: self.x.viewable(wid), 10, what="xlogo")
        wait_until(lambda: wid in self.x.stacking(), 10, what="xlogo to be managed")
        self.addCleanup(self.x.stop_process, proc)
        return wid, proc

    def press(self, name):
        g = self.x.geometry(self.main)
        self.x.mousemove(*centre(g, BUTTONS[name]))
        self.x.click(1)

    def ok(self):
        self.press("ＯＫ")
        wait_until(lambda: self.x.wm_state(self.main) == "Iconic", 5,
                   what="the control window to be minimised")

    def restore(self):
        self.x.restore(self.main)

    def picture_at(self, shot, g):
        """True when the screenshot shows our picture's lower quadrants at g's place."""
        left = shot.pixel(g.x + 30, g.y + 70)
        right = shot.pixel(g.x + 90, g.y + 70)
        return close_colour(left, QUADRANTS[2]) and close_colour(right, QUADRANTS[3])

    def box_rect(self):
        return self.x.geometry(self.box)

    def off_picture(self, g):
        """A point well away from the picture and the control window."""
        return (g.x + g.width + 200) % 1200, 760

    # The windows themselves ------------------------------------------------------------------

    def test_picture_window_has_no_frame_no_taskbar_entry_and_never_takes_focus(self):
        self.start()
        g = self.box_rect()
        self.assertEqual((g.x, g.y, g.width, g.height), (LEFT // TPP, TOP // TPP) + PICTURE)
        frame = self.x.geometry(self.x.frame(self.box))
        self.assertEqual((frame.x, frame.y, frame.width, frame.height),
                         (g.x, g.y, g.width, g.height), "the window manager framed it")
        self.assertEqual(self.x.cardinals(self.box, "_NET_FRAME_EXTENTS"), [0, 0, 0, 0])
        states = self.x.net_wm_state(self.box)
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", states)
        self.assertNotIn("_NET_WM_STATE_ABOVE", states)
        self.assertIn("Client accepts input or input focus: False",
                      self.x.prop(self.box, "WM_HINTS"))
        self.assertTrue(self.picture_at(self.x.screenshot(), g))

        # A click on the picture hands back to the control window; the picture never gets the
        # focus on the way.
        self.x.mousemove(g.x + 60, g.y + 70)
        self.x.click(1)
        wait_until(lambda: self.x.active_window() == self.main, 5,
                   what="the control window to be active")
        self.assertNotEqual(self.x.focus_window(), self.box)
        self.x.key("Tab")
        self.assertNotEqual(self.x.active_window(), self.box)

    def test_control_window_shows_no_maximise_and_no_minimise_button(self):
        self.start()
        # What the program asks of any window manager: Motif decorations without the minimise
        # (0x20) and maximise (0x40) buttons, functions without maximising (0x10) and, but for
        # the moment ＯＫ minimises it, without minimising (0x08), and a fixed size.
        hints = self.x.cardinals(self.main, "_MOTIF_WM_HINTS")
        flags, functions, decorations = hints[0], hints[1], hints[2]
        self.assertTrue(flags & 1 and flags & 2, hints)
        self.assertFalse(functions & (0x01 | 0x08 | 0x10), hints)
        self.assertFalse(decorations & (0x01 | 0x20 | 0x40), hints)
        self.assertTrue(functions & 0x20, "the close box is kept")
        normal = self.x.prop(self.main, "WM_NORMAL_HINTS")
        self.assertIn("program specified minimum size: 272 by 87", normal)
        self.assertIn("program specified maximum size: 272 by 87", normal)
        # What openbox makes of it: no maximising and no resizing. (Openbox never lets Motif hints
        # remove its iconify button; that one leaves touch-to-hide disarmed, see below.)
        actions = self.x.atoms(self.main, "_NET_WM_ALLOWED_ACTIONS")
        self.assertIn("_NET_WM_ACTION_CLOSE", actions)
        for a in ("_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                  "_NET_WM_ACTION_RESIZE"):
            self.assertNotIn(a, actions)
        # A double click on the title bar is openbox's maximise: nothing happens.
        before = self.x.geometry(self.main)
        frame = self.x.geometry(self.x.frame(self.main))
        self.x.mousemove(frame.x + 60, frame.y + 8)
        self.x.xdotool("click", "--repeat", 2, "--delay", 80, 1)
        self.assertTrue(stays(lambda: not any("MAXIMIZED" in s for s in
                                                 self.x.net_wm_state(self.main)), 0.5))
        after = self.x.geometry(self.main)
        self.assertEqual((after.width, after.height), (before.width, before.height))

    # OK, touch-to-hide and restoring --------------------------------------------------------

    def test_ok_minimises_and_puts_the_picture_above_without_activating_it(self):
        self.start()
        g = self.box_rect()
        logo, _ = self.other_window(g.x - 20, g.y - 20, g.width + 40, g.height + 40)
        self.assertFalse(self.picture_at(self.x.screenshot(), g), "xlogo should cover it")

        self.ok()
        wait_until(lambda: "_NET_WM_STATE_ABOVE" in self.x.net_wm_state(self.box), 5,
                   what="the picture window in the above layer")
        self.assertTrue(self.x.viewable(self.box), "still mapped")
        self.assertNotEqual(self.x.active_window(), self.box)
        self.assertNotEqual(self.x.focus_window(), self.box)
        stack = self.x.stacking()
        self.assertGreater(stack.index(self.box), stack.index(logo))
        self.assertTrue(wait_until(lambda: self.picture_at(self.x.screenshot(), g), 5,
                                   what="the picture over xlogo"))
        self.assertEqual(self.box_rect().x, g.x)

    def test_touch_hides_at_once_and_the_picture_returns_after_the_erase_time(self):
        self.start(erase_time=1)
        self.ok()
        g = self.box_rect()
        away = self.off_picture(g)
        self.x.mousemove(*away)
        touched = time.monotonic()
        self.x.mousemove(g.x + 60, g.y + 45)
        wait_until(lambda: not self.x.geometry(self.box).mapped, 1, 0.002, "the picture to hide")
        hidden = time.monotonic()
        self.assertLess(hidden - touched, 0.3)
        self.x.mousemove(*away)
        wait_until(lambda: self.x.viewable(self.box), 3, 0.01, "the picture to return")
        back = time.monotonic()
        # Ten ticks count and the eleventh tests the pointer: 1.1 s after the touch.
        self.assertGreaterEqual(back - touched, 1.05)
        self.assertLess(back - touched, 1.6)
        # It comes back as the same window (self.box still names it), where it was, with its
        # picture, still above the others and still off the taskbar.
        g2 = self.box_rect()
        self.assertEqual((g2.x, g2.y), (g.x, g.y))
        wait_until(lambda: self.picture_at(self.x.screenshot(), g2), 1, 0.05,
                   "the picture's pixels back")
        states = self.x.net_wm_state(self.box)
        self.assertIn("_NET_WM_STATE_ABOVE", states)
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", states)
        self.assertNotEqual(self.x.active_window(), self.box)

        # Armed again: the next touch hides it again, also right where the first one was.
        self.x.mousemove(g.x + 60, g.y + 45)
        wait_until(lambda: not self.x.geometry(self.box).mapped, 1, 0.005, "a second hiding")

    def test_pointer_kept_on_the_rectangle_keeps_the_picture_hidden(self):
        self.start(erase_time=1)
        self.ok()
        g = self.box_rect()
        self.x.mousemove(g.x + 60, g.y + 45)
        wait_until(lambda: not self.x.geometry(self.box).mapped, 1, 0.005, "the picture to hide")
        # The column just right of the window counts as inside.
        self.x.mousemove(g.x + g.width, g.y + 45)
        self.assertTrue(stays(lambda: not self.x.geometry(self.box).mapped, 2.0),
                        "came back under the pointer")
        self.x.mousemove(g.x + g.width + 1, g.y + 45)
        wait_until(lambda: self.x.viewable(self.box), 0.5, 0.01, "the picture once the pointer left")

    def test_restoring_the_control_window_shows_the_picture_at_once_in_the_normal_layer(self):
        self.start(erase_time=10)
        self.ok()
        g = self.box_rect()
        self.x.mousemove(g.x + 60, g.y + 45)
        wait_until(lambda: not self.x.geometry(self.box).mapped, 1, 0.005, "the picture to hide")
        self.x.mousemove(*self.off_picture(g))
        self.restore()
        wait_until(lambda: self.x.viewable(self.box), 1, 0.01, "the picture, long before 10 s")
        wait_until(lambda: "_NET_WM_STATE_ABOVE" not in self.x.net_wm_state(self.box), 2,
                   what="the picture to leave the above layer")
        self.assertNotEqual(self.x.active_window(), self.box)
        # Disarmed: a touch no longer hides it.
        self.x.mousemove(g.x + 60, g.y + 45)
        self.x.mousemove(g.x + 62, g.y + 47)
        self.assertTrue(stays(lambda: self.x.viewable(self.box), 0.5))

    def test_minimising_by_the_desktop_tucks_away_as_ok_does(self):
        self.start()
        g = self.box_rect()
        self.x.minimize(self.main)  # a task list's click, a minimise button
        wait_until(lambda: self.x.wm_state(self.main) == "Iconic", 5, what="minimised")
        wait_until(lambda: "_NET_WM_STATE_ABOVE" in self.x.net_wm_state(self.box), 5,
                   what="the picture above all windows")
        self.x.mousemove(g.x + 60, g.y + 45)
        wait_until(lambda: not self.x.geometry(self.box).mapped, 2, 0.005, "the touch to hide it")

    # Dragging --------------------------------------------------------------------------------

    def test_drag_with_any_button_moves_the_picture_and_raises_the_control_window(self):
        self.start()
        left = LEFT
        for button in (1, 2, 3):
            with self.subTest(button=button):
                g = self.box_rect()
                cw = self.x.geometry(self.x.frame(self.main))
                logo, logo_proc = self.other_window(cw.x - 10, cw.y - 10, cw.width + 20, cw.height + 20)
                grab_x = 60
                self.x.mousemove(g.x + grab_x, g.y + 70)
                self.x.mousedown(button)
                # 30 pixels right of the grab point: the window moves 30 twips, 2 pixels.
                self.x.mousemove(g.x + grab_x + 30, g.y + 70)
                left += 30
                wait_until(lambda: self.box_rect().x == round(left / TPP), 2,
                           what="x %d" % round(left / TPP))
                # The window trails the pointer: the next offset is measured from its new place.
                moved = self.box_rect()
                target = g.x + grab_x + 60
                left += target - moved.x - grab_x
                self.x.mousemove(target, g.y + 70)
                wait_until(lambda: self.box_rect().x == round(left / TPP), 2,
                           what="x %d" % round(left / TPP))
                self.assertEqual(self.box_rect().y, g.y)
                self.x.mouseup(button)
                wait_until(lambda: self.x.stacking().index(self.main) >
                           self.x.stacking().index(logo), 5, what="the control window raised")
                wait_until(lambda: self.x.active_window() == self.main, 5, what="it active")
                # Not dragging any more: moving over the picture leaves it where it is.
                settled = self.box_rect()
                self.x.mousemove(settled.x + 30, settled.y + 30)
                self.x.mousemove(settled.x + 50, settled.y + 40)
                self.assertTrue(stays(lambda: self.box_rect().x == settled.x, 0.3))
                self.x.stop_process(logo_proc)

    def test_fast_and_overlapping_presses_never_leave_it_dragging(self):
        self.start()
        g = self.box_rect()
        self.x.mousemove(g.x + 60, g.y + 70)
        self.x.xdotool("click", "--repeat", 12, "--delay", 15, 1)
        # Two buttons held together on the picture, then one on the date label, let go in
        # another order.
        self.x.mousedown(1)
        self.x.mousedown(3)
        self.x.mouseup(1)
        self.x.mousemove(g.x + 20, g.y + 5)
        self.x.mousedown(2)
        self.x.mouseup(3)
        self.x.mouseup(2)
        # A press dragged outside the window and let go there: the release still arrives.
        self.x.mousemove(g.x + 60, g.y + 70)
        self.x.mousedown(1)
        self.x.mousemove(g.x + 60, g.y + g.height + 80)
        self.x.mouseup(1)
        wait_until(lambda: self.x.active_window() == self.main, 5, what="hand-back")
        settled = self.box_rect()
        for dx in (10, 40, 70, 100):
            self.x.mousemove(settled.x + dx, settled.y + 50)
        self.assertTrue(stays(lambda: (self.box_rect().x, self.box_rect().y) ==
                              (settled.x, settled.y), 0.4), "still dragging")

    # Help window ---------------------------------------------------------------------------

    def test_help_opens_once_centred_and_closes(self):
        self.start()

        def helps():
            return [w for w in self.x.find_windows("HELP") if self.x.viewable(w)]

        def centred(w):
            f = self.x.geometry(self.x.frame(w))
            return abs(f.x + f.width / 2 - 640) <= 12 and abs(f.y + f.height / 2 - 400) <= 12

        self.press("？")
        help_id = wait_until(lambda: helps() and helps()[0], 5, what="the help window")
        self.assertTrue(centred(help_id), self.x.geometry(self.x.frame(help_id)))
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", self.x.net_wm_state(help_id))
        # Moved by the user, then "？" again: still one window, left where the user put it.
        self.x.xdotool("windowmove", hex(self.x.frame(help_id)), 40, 60)
        wait_until(lambda: self.x.geometry(help_id).x < 100, 5, what="the help window moved")
        moved = self.x.geometry(help_id)
        self.press("？")
        wait_until(lambda: self.x.active_window() == help_id, 5, what="help brought forward")
        self.assertEqual(helps(), [help_id])
        self.assertEqual((self.x.geometry(help_id).x, self.x.geometry(help_id).y),
                         (moved.x, moved.y))
        # "閉じる", then "？": a new window, centred again.
        self.x.mousemove(*centre(moved, HELP_CLOSE))
        self.x.click(1)
        wait_until(lambda: not helps(), 5, what="the help window to close")
        self.press("？")
        again = wait_until(lambda: helps() and helps()[0], 5, what="the help window again")
        wait_until(lambda: centred(again), 5, what="it centred")
        self.assertEqual(len(helps()), 1)

    # Leaving -----------------------------------------------------------------------------------

    def run_and_leave(self, leave):
        self.start(erase_time=7, left=4605, top=3870)
        leave()
        self.assertEqual(self.prog.wait_exit(10), 0)
        return self.prog.read_ini()

    def close_box(self):
        frame = self.x.geometry(self.x.frame(self.main))
        top = self.x.cardinals(self.main, "_NET_FRAME_EXTENTS")[2]
        self.x.mousemove(frame.x + frame.width - 11, frame.y + top // 2)
        self.x.click(1)

    def test_exit_button_and_close_box_write_the_same_settings(self):
        written = {}
        for way, leave in (("終了", lambda: self.press("終了")), ("close box", self.close_box)):
            with self.subTest(way=way):
                written[way] = self.run_and_leave(leave)
                self.assertFalse(self.x.find_windows("Glimmerpad 2"), "windows left behind")
        a, b = written["終了"], written["close box"]
        picture = os.path.join(self.prog.folder, "PICTURE.BMP")
        a_path = a.split(b"FILE=", 1)[1].split(b"\r\n", 1)[0]
        self.assertEqual(len(a_path), 256)
        self.assertTrue(a_path.rstrip().endswith(b"PICTURE.BMP"), a_path)
        self.assertEqual(a.replace(a_path, b"<path>"),
                         b"[BMP]\r\nFILE=<path>\r\nTOP= 3870\r\nLEFT= 4605\r\nSCALE= 1\r\n"
                         b"TIME= 7\r\n")
        # The two runs differ only in the folder that each copy of the program ran from.
        b_path = b.split(b"FILE=", 1)[1].split(b"\r\n", 1)[0]
        self.assertEqual(b.replace(b_path, b"<path>"), a.replace(a_path, b"<path>"))
        self.assertEqual(b_path.rstrip(), picture.encode())

    def test_a_place_off_every_screen_is_kept(self):
        for left, top in ((30000, 20000), (-9000, 3000)):
            with self.subTest(left=left, top=top):
                self.start(left=left, top=top)
                # The window manager may pull it partly into view; the program does not.
                self.ok()
                self.assertTrue(self.x.viewable(self.box))
                self.prog.proc.poll()
                self.assertIsNone(self.prog.proc.returncode, "the program died")
                self.restore()
                self.press("終了")
                self.assertEqual(self.prog.wait_exit(10), 0)
                ini = self.prog.read_ini()
                self.assertIn(b"TOP=%s\r\n" % (b" %d" % top if top >= 0 else b"%d" % top), ini)
                self.assertIn(b"LEFT=%s\r\n" % (b" %d" % left if left >= 0 else b"%d" % left),
                              ini)


if __name__ == "__main__":
    require_tools()
    unittest.main(verbosity=2)
