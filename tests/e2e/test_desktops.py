"""One table of checks, the same under every window manager a desktop runs: where the picture
appears, what ＯＫ does, touch-to-hide and the return, restoring, the hand-back after a drag and
the place that "終了" saves, also for a picture dragged mostly off the screen or saved there. Run it for one window manager: `test_desktops.py mutter`
(openbox, xfwm4, mutter or kwin); `test_desktops.py mutter Desktops.test_name` runs one check."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11session import (QUADRANTS, WINDOW_MANAGERS, Program, X11Session,  # noqa: E402
                        close_colour, require_tools, stays, wait_until)

TPP = 15  # twips per pixel at 96 dpi
SCREEN = (1280, 800)
PICTURE = (120, 90)  # pixels; four flat quadrants
OK_BUTTON = (1200, 840, 495, 375)  # "ＯＫ", twips in the control window's client area
EXIT_BUTTON = (2280, 840, 615, 375)  # "終了"
GREY = (192, 192, 192)  # the control window's back colour

WM = None  # the window manager under test, from the command line


def button_centre(client, button):
    l, t, w, h = button
    return client.x + (l + w // 2) // TPP, client.y + (t + h // 2) // TPP


class Desktops(unittest.TestCase):
    def setUp(self):
        self.x = self.enterContext(X11Session(*SCREEN, wm=WM))
        self.prog = None
        # Shown by CTest when a check fails: what the program and the window manager said.
        self.addCleanup(lambda: print("--- program ---\n%s\n--- %s ---\n%s" % (
            self.prog.output() if self.prog else "", WM, self.x.wm_log())))

    # Driving the program as a user does ------------------------------------------------------

    def start(self, left, top, erase_time=1):
        self.prog = Program(self.x, picture=PICTURE)
        self.prog.write_ini({"FILE": self.prog.picture, "TOP": " %d" % top,
                             "LEFT": " %d" % left, "SCALE": " 1", "TIME": " %d" % erase_time})
        self.prog.start()
        self.main = self.x.wait_window("Glimmerpad 2", viewable=True, timeout=20)
        self.box = wait_until(self.picture_window, 20, 0.02, "the picture window")
        wait_until(lambda: self.x.cardinals(self.main, "_NET_FRAME_EXTENTS") is not None, 10,
                   what="the control window's frame")
        wait_until(lambda: self.x.wm_state(self.main) == "Normal", 10, what="it managed")

    def ours(self):
        """The program's windows that have a title: (id, title)."""
        return [(w, n) for w, n, c in self.x.windows() if c and c[0] == "glimmerpad2"]

    def picture_window(self):
        """The program's window of the picture's size that is on the screen."""
        for wid, _ in self.ours():
            g = self.x.geometry(wid)
            if g and g.viewable and (g.width, g.height) == PICTURE:
                return wid
        return None

    def click_button(self, button):
        self.x.mousemove(*button_centre(self.x.geometry(self.main), button))
        self.x.click(1)

    def ok(self):
        self.click_button(OK_BUTTON)
        wait_until(lambda: self.x.wm_state(self.main) == "Iconic", 5,
                   what="ＯＫ to leave the control window iconic")

    def restore(self):
        self.x.restore(self.main)

    def cover(self, g, margin=20):
        """Another program's window over g, newest and so on top."""
        proc = self.x.spawn("xlogo", ["xlogo", "-geometry", "%dx%d+%d+%d" % (
            g.width + 2 * margin, g.height + 2 * margin, g.x - margin, g.y - margin)])
        self.addCleanup(self.x.stop_process, proc)
        wid = self.x.wait_window(wm_class="xlogo")
        wait_until(lambda: self.x.viewable(wid) and wid in self.x.stacking(), 10,
                   what="the covering window")
        return wid

    def shows_picture(self, g, shot=None):
        shot = shot or self.x.screenshot()
        # The lower quadrants: the clock is drawn over the upper ones.
        return all(close_colour(shot.pixel(g.x + px, g.y + py), QUADRANTS[q])
                   for px, py, q in ((30, 70, 2), (90, 70, 3)))

    def above(self, upper, lower):
        stack = self.x.stacking()
        return upper in stack and lower in stack and stack.index(upper) > stack.index(lower)

    def saved_place(self):
        ini = self.prog.read_ini().decode("latin-1")
        return tuple(int(re.search(r"\r\n%s=\s*(-?\d+)\r\n" % k, ini).group(1))
                     for k in ("LEFT", "TOP"))

    def leave(self):
        self.click_button(EXIT_BUTTON)
        self.assertEqual(self.prog.wait_exit(10), 0)

    # The table -------------------------------------------------------------------------------

    def test_identity_of_every_window(self):
        self.start(left=4605, top=3000)
        ours = self.ours()
        self.assertGreaterEqual(len(ours), 3, "the control, picture and settings windows")
        for wid, name in ours:
            self.assertIn('WM_CLASS(STRING) = "glimmerpad2", "Glimmerpad2"',
                          self.x.prop(wid, "WM_CLASS"), name)
        # The picture window's title is its own, and it is not the placeholder of a form.
        title = dict(ours)[self.box]
        self.assertNotIn(title, ("", "Form1", "Glimmerpad 2"))
        self.assertEqual([w for w, n in ours if n == title], [self.box])

    def test_a_picture_made_iconic_by_the_window_manager_is_shown_again_once(self):
        self.start(left=4605, top=3000)
        self.ok()
        g = self.x.geometry(self.box)
        self.x.mousemove(g.x + 60, g.y + 45)
        wait_until(lambda: not self.x.geometry(self.box).mapped, 1, 0.005, "the picture to hide")
        self.x.mousemove(g.x + g.width + 300, SCREEN[1] - 40)
        wait_until(lambda: self.x.wm_state(self.box) == "Normal", 4, what="it back")
        if "_NET_WM_ACTION_MINIMIZE" not in self.x.atoms(self.box, "_NET_WM_ALLOWED_ACTIONS"):
            self.skipTest("%s lets nothing minimise the picture window" % WM)
        # The window manager iconifies the picture the program has just shown again.
        self.x.minimize(self.box)
        wait_until(lambda: self.x.wm_state(self.box) == "Normal" and self.x.viewable(self.box),
                   3, what="the picture mapped again")
        # Once per showing: a window manager that iconifies it again is not fought.
        self.x.minimize(self.box)
        wait_until(lambda: self.x.wm_state(self.box) == "Iconic", 3, what="iconic again")
        self.assertTrue(stays(lambda: self.x.wm_state(self.box) == "Iconic", 1.0))

    def asks_no_attention(self):
        # A picture shown without activation must not be announced as a window that wants the
        # user (GNOME turns the flag into a notification, KDE flashes it).
        wait_until(lambda: "_NET_WM_STATE_DEMANDS_ATTENTION" not in self.x.net_wm_state(self.box),
                   2, what="the picture to ask for no attention")

    def test_ok_touch_return_restore_and_exit_keep_the_saved_place(self):
        left, top = 4605, 3000  # x 307, y 200
        self.start(left, top)
        g = self.x.geometry(self.box)
        self.assertEqual((g.x, g.y, g.width, g.height), (left // TPP, top // TPP) + PICTURE)
        wait_until(lambda: self.shows_picture(g), 5, what="the picture at its saved place")
        self.asks_no_attention()

        logo = self.cover(g)
        wait_until(lambda: not self.shows_picture(g), 5, what="the covering window over it")
        self.ok()
        wait_until(lambda: "_NET_WM_STATE_ABOVE" in self.x.net_wm_state(self.box), 5,
                   what="the picture in the above layer")
        wait_until(lambda: self.above(self.box, logo), 5, what="the picture above the cover")
        wait_until(lambda: self.shows_picture(g), 5, what="the picture over the cover on screen")
        self.assertNotEqual(self.x.active_window(), self.box)

        away = (g.x + g.width + 300, SCREEN[1] - 40)
        for round_ in (1, 2):
            with self.subTest(touch=round_):
                self.x.mousemove(*away)
                touched = time.monotonic()
                self.x.mousemove(g.x + 60, g.y + 45)
                wait_until(lambda: not self.x.geometry(self.box).mapped, 1, 0.002,
                           "the picture to hide")
                self.assertLess(time.monotonic() - touched, 0.3)
                self.x.mousemove(*away)
                left_at = time.monotonic()
                wait_until(lambda: self.x.viewable(self.box) and
                           self.x.wm_state(self.box) == "Normal", 4, 0.01,
                           "the picture to come back")
                back = time.monotonic()
                # Ten ticks count and the eleventh tests the pointer: 1.1 s after the touch.
                self.assertGreaterEqual(back - touched, 1.05)
                self.assertLess(back - left_at, 1.1 + 0.7)
                self.assertIn("_NET_WM_STATE_ABOVE", self.x.net_wm_state(self.box))
                wait_until(lambda: self.above(self.box, logo) and self.shows_picture(g), 5,
                           what="the returned picture above the cover")
                self.asks_no_attention()
                self.assertEqual(self.x.wm_state(self.main), "Iconic")
                g2 = self.x.geometry(self.box)
                self.assertEqual((g2.x, g2.y), (g.x, g.y))

        self.restore()
        wait_until(lambda: "_NET_WM_STATE_ABOVE" not in self.x.net_wm_state(self.box), 5,
                   what="restoring to drop the above state")
        self.assertTrue(self.x.viewable(self.box))
        self.assertEqual(self.x.wm_state(self.box), "Normal")
        self.leave()
        self.assertEqual(self.saved_place(), (left, top))

    def test_the_control_window_offers_no_minimise_yet_ok_minimises_it(self):
        # The control window has no minimise command but ＯＫ; the minimise function is in its
        # Motif hints only while ＯＫ minimises it, because xfwm4 draws a minimise button from
        # the functions and Mutter and xfwm4 offer the action. Openbox and KWin offer it to every
        # window whatever the hints say.
        self.start(left=4605, top=3000)
        minimise = 0x08
        for moment in ("shown", "restored"):
            with self.subTest(moment):
                self.assertFalse(self.x.cardinals(self.main, "_MOTIF_WM_HINTS")[1] & minimise)
                if WM in ("xfwm4", "mutter"):
                    self.assertNotIn("_NET_WM_ACTION_MINIMIZE",
                                     self.x.atoms(self.main, "_NET_WM_ALLOWED_ACTIONS"))
                if moment == "shown":
                    self.ok()
                    self.restore()

    def test_drag_moves_the_picture_and_hands_back_to_the_control_window_above_it(self):
        # The picture overlaps the centred control window (at 504, 356 on this screen), so the
        # screen shows which of the two is on top.
        self.start(left=6900, top=4800)  # x 460, y 320
        g = self.x.geometry(self.box)
        main = self.x.geometry(self.main)
        overlap = (max(g.x, main.x) + 5, max(g.y, main.y) + 5)
        self.assertTrue(g.contains(*overlap) and main.contains(*overlap), (g, main))

        # The first press the picture gets, moved 30 pixels: 30 twips, 2 pixels to the right.
        grab = (g.x + 12, g.y + 75)
        self.x.mousemove(*grab)
        self.x.mousedown(1)
        self.x.mousemove(grab[0] + 30, grab[1])
        wait_until(lambda: self.x.geometry(self.box).x == g.x + 2, 3, what="the picture dragged")
        self.x.mouseup(1)
        wait_until(lambda: self.above(self.main, self.box), 5,
                   what="the control window above the picture")
        moved = self.x.geometry(self.box)

        # Another program's window over the control window, then a click on the picture.
        logo = self.cover(self.x.geometry(self.x.frame(self.main)), margin=6)
        wait_until(lambda: self.above(logo, self.main), 5, what="the cover over the control window")
        self.assertFalse(self.x.geometry(logo).contains(*grab))
        self.x.mousemove(*grab)
        self.x.click(1)
        wait_until(lambda: self.above(self.main, self.box) and self.above(self.main, logo), 5,
                   what="the control window above the picture and the cover")
        wait_until(lambda: self.x.active_window() == self.main, 5, what="it active")
        # On the screen: the control window's grey where the two overlap.
        wait_until(lambda: close_colour(self.x.screenshot().pixel(*overlap), GREY), 5,
                   what="the control window over the picture on screen")
        self.leave()
        left, top = self.saved_place()
        self.assertEqual((round(left / TPP), round(top / TPP)), (moved.x, moved.y))
        self.assertEqual((left, top), (6900 + 30, 4800))

    def drag_to(self, x, y, grab):
        """The program's own drag: pressed at grab in the picture, the pointer carried to where
        grab stands with the picture's corner at x, y; the window closes a fifteenth of the
        distance at each move. Until it stands there, or the window manager holds it back
        (three drags in a row that did not move it)."""
        still = 0
        for _ in range(20):
            g = self.x.geometry(self.box)
            if abs(g.x - x) <= 1 and abs(g.y - y) <= 1:
                break
            self.x.mousemove(g.x + grab[0], g.y + grab[1])
            self.x.mousedown(1)
            moves = []
            for i in range(60):
                moves += ["mousemove", x + grab[0] + (i & 1), y + grab[1]]
            for _ in range(4):
                self.x.xdotool(*moves)
            self.x.mouseup(1)
            if self.settled_place() != (g.x, g.y):
                still = 0
                continue
            still += 1
            if still == 3:
                break
        return self.x.geometry(self.box)

    def settled_place(self, quiet=0.5, timeout=10):
        """Where the picture stands once it has stopped moving: a busy program or window
        manager moves the window a while after the pointer."""
        def place():
            g = self.x.geometry(self.box)
            return g.x, g.y
        last = place()
        since = start = time.monotonic()
        while time.monotonic() - since < quiet and time.monotonic() - start < timeout:
            time.sleep(0.02)
            now = place()
            if now != last:
                last, since = now, time.monotonic()
        return last

    def test_a_picture_dragged_mostly_off_the_screen_comes_back_where_it_was_left(self):
        # Three quarters off an edge. A window manager that keeps windows on the screen holds
        # the picture back; one that maps a window anew inside the screen must not keep it there
        # (nor under a pointer that waits beside its place), and neither is the place saved.
        w, h = PICTURE
        rows = [("left", (-w * 3 // 4, 200), (w - 10, h // 2)),
                ("bottom", (307, SCREEN[1] - h // 4), (w // 2, 8))]
        for edge, (x, y), grab in rows:
            with self.subTest(edge=edge):
                self.start(left=4605, top=3000)
                g = self.drag_to(x, y, grab)
                self.assertNotEqual((g.x, g.y), (307, 200), "the picture was not dragged")
                # Where a window manager that keeps windows on the screen would map it.
                kept = (min(max(g.x, 0), SCREEN[0] - w), min(max(g.y, 0), SCREEN[1] - h))
                self.ok()
                maps = self.x.xmsg_listen("map-watch", hex(self.box))
                # The middle of the part on the screen.
                seen = ((max(g.x, 0) + min(g.x + w, SCREEN[0])) // 2,
                        (max(g.y, 0) + min(g.y + h, SCREEN[1])) // 2)
                self.x.mousemove(*seen)
                self.assertEqual(maps.next(10), "unmap", "the touch to hide it")
                # The pointer waits over that other place, beside the picture's own.
                wait = ((kept[0] + w // 2 + (w // 3 if g.x < 0 else 0),
                         kept[1] + h // 2 - (h // 3 if g.y > kept[1] else 0))
                        if kept != (g.x, g.y) else (SCREEN[0] - 40, 40))
                self.assertFalse(g.contains(*wait), (g, wait))
                self.x.mousemove(*wait)
                self.assertTrue((maps.next(10) or "").startswith("map"), "the picture back")
                wait_until(lambda: self.x.viewable(self.box) and
                           (self.x.geometry(self.box).x, self.x.geometry(self.box).y) ==
                           (g.x, g.y), 10, 0.01, "the picture back where it was left")
                # Not touched by the waiting pointer: it stays, erase time after erase time.
                self.assertIsNone(maps.next(2.5), "the picture hid again")
                self.restore()
                self.leave()
                left, top = self.saved_place()
                self.assertEqual((round(left / TPP), round(top / TPP)), (g.x, g.y))
                self.x.stop_process(maps.proc)

    def test_a_picture_held_on_the_screen_hides_from_a_pointer_waiting_on_it(self):
        # A saved place partly off the screen, where the window manager may hold the window
        # inside. The picture is where the window is: a pointer waiting there, beside the saved
        # place, keeps it hidden, and the saved place is kept.
        left, top = -1500, 3000  # x -100, y 200: a sixth of the picture on the screen
        self.start(left, top)
        g = self.x.geometry(self.box)
        self.ok()
        maps = self.x.xmsg_listen("map-watch", hex(self.box))
        self.addCleanup(self.x.stop_process, maps.proc)
        self.x.mousemove(max(g.x, 0) + 5, g.y + 45)
        self.assertEqual(maps.next(2), "unmap", "the touch to hide it")
        # Where the window stands, as far from the saved place as it can be.
        on_it = (g.x + PICTURE[0] - 5, g.y + 45)
        self.x.mousemove(*on_it)
        self.assertIsNone(maps.next(2.5), "the picture came back under the pointer")
        self.x.mousemove(SCREEN[0] - 40, 40)
        self.assertTrue((maps.next(3) or "").startswith("map"), "the picture back")
        wait_until(lambda: self.x.viewable(self.box) and
                   (self.x.geometry(self.box).x, self.x.geometry(self.box).y) == (g.x, g.y),
                   3, 0.01, "the picture back where it was")
        self.restore()
        self.leave()
        self.assertEqual(self.saved_place(), (left, top))


def main():
    global WM
    args = sys.argv[1:]
    if not args or args[0] not in WINDOW_MANAGERS:
        sys.exit("usage: %s {%s} [unittest arguments]"
                 % (os.path.basename(sys.argv[0]), ",".join(WINDOW_MANAGERS)))
    WM = args.pop(0)
    require_tools()
    # A window manager that cannot start skips every check; find that out once.
    X11Session(*SCREEN, wm=WM).__enter__().stop()
    unittest.main(argv=[sys.argv[0]] + args, verbosity=2)


if __name__ == "__main__":
    main()
