"""The settings dialog on a real X server with a real window manager: the keyboard path through
it, its close box, a damaged picture in its file list, and a message box open while the
automatic change falls due (under libfaketime, so that minutes pass in seconds). Run one test as
`test_dialog.py Dialog.test_name`; GP_E2E_WM picks another window manager (xfwm4, mutter, kwin)."""

import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11session import (Program, X11Session, bmp24, close_colour, skip, stays,  # noqa: E402
                        wait_until)

TPP = 15  # twips per pixel at 96 dpi
SETTINGS = (120, 840, 975, 375)  # "設定変更" on the control window, twips of its client area
LABEL5 = (3360, 2880, 375, 255)  # the interval label on the dialog

# The pictures of the folder, in the file list's order, each one flat colour.
COLOURS = {"a.bmp": (250, 20, 20), "b.bmp": (20, 200, 20), "c.bmp": (20, 20, 250),
           "d.bmp": (240, 200, 0)}
SUB = ("e.bmp", (200, 0, 200))  # the one picture of the subfolder "sub"
SIZE = (100, 80)
PLACE = (40, 560)  # pixels: the picture window, clear of the centred windows


class Dialog(unittest.TestCase):
    def setUp(self):
        self.x = X11Session(wm=os.environ.get("GP_E2E_WM") or True)
        self.x.__enter__()
        self.addCleanup(self.x.stop)
        self.prog = None

    def tearDown(self):
        if self.prog and self.prog.output().strip():
            print("--- program output ---\n" + self.prog.output())

    # Helpers -----------------------------------------------------------------------------------

    def start(self, committed="b.bmp", damaged=(), faketime=None):
        self.prog = Program(self.x, picture=None)
        self.pics = os.path.join(self.prog.folder, "pics")
        os.makedirs(os.path.join(self.pics, "sub"))
        for name, colour in list(COLOURS.items()) + [SUB]:
            path = os.path.join(self.pics, "sub" if name == SUB[0] else "", name)
            with open(path, "wb") as f:
                f.write(b"BM damaged" if name in damaged else
                        bmp24(SIZE[0], SIZE[1], lambda x, y, c=colour: c))
        self.prog.write_ini({"FILE": os.path.join(self.pics, committed),
                             "TOP": " %d" % (PLACE[1] * TPP), "LEFT": " %d" % (PLACE[0] * TPP),
                             "SCALE": " 1", "TIME": " 1"})
        if faketime:
            if shutil.which("faketime") is None:
                skip("faketime is not installed (Debian: faketime)")
            # The program's clocks, its timers and its waits all run faster.
            logf = open(self.prog.log, "wb")
            self.prog.proc = self.x.spawn("glimmerpad2", ["faketime", "-f", faketime,
                                                          self.prog.exe],
                                          stdout=logf, stderr=logf, cwd=self.prog.folder)
            logf.close()
        else:
            self.prog.start()
        self.main = self.x.wait_window("Glimmerpad 2", viewable=True)
        self.box = self.x.wait_window("Form1", viewable=True)
        wait_until(lambda: self.x.cardinals(self.main, "_NET_FRAME_EXTENTS"), 10,
                   what="the control window's frame")
        self.wait_colour(COLOURS.get(committed))

    def shown(self):
        """The colour at the middle of the picture window's place on the screen."""
        return self.x.screenshot().pixel(PLACE[0] + SIZE[0] // 2, PLACE[1] + SIZE[1] // 2)

    def showing(self, colour):
        return close_colour(self.shown(), colour)

    def wait_colour(self, colour, timeout=10):
        wait_until(lambda: self.showing(colour), timeout, 0.05, "the picture %s" % (colour,))

    def open_dialog(self):
        g = self.x.geometry(self.main)
        l, t, w, h = SETTINGS
        self.x.mousemove(g.x + (l + w // 2) // TPP, g.y + (t + h // 2) // TPP)
        self.x.click(1)
        self.dialog = self.x.wait_window("設定の変更", viewable=True)
        wait_until(lambda: self.x.active_window() == self.dialog, 10,
                   what="the dialog to be active")

    def keys(self, *keys):
        # One at a time, each handled before the next: a key may open a message box.
        for k in keys:
            self.x.key(k)
            time.sleep(0.05)

    def alive(self):
        return self.prog.proc.poll() is None

    def dismiss_box(self, title):
        box = self.x.wait_window(title, viewable=True)
        wait_until(lambda: self.x.active_window() == box, 10, what="the box to be active")
        self.x.key("Return")
        wait_until(lambda: not self.x.viewable(box), 10, what="the box to close")

    def quit(self):
        """終了 on the control window, brought forward first: the settings file is written."""
        self.x.activate(self.main)
        wait_until(lambda: self.x.active_window() == self.main, 10,
                   what="the control window to be active")
        g = self.x.geometry(self.main)
        self.x.mousemove(g.x + (2280 + 615 // 2) // TPP, g.y + (840 + 375 // 2) // TPP)
        self.x.click(1)
        self.prog.wait_exit(10)
        return self.prog.read_ini().decode("utf-8")

    def crop(self, shot, rect):
        g = self.x.geometry(self.dialog)
        l, t, w, h = (v // TPP for v in rect)
        return [shot.pixel(g.x + l + i, g.y + t + j) for j in range(h) for i in range(w)]

    # Tests -------------------------------------------------------------------------------------

    def test_keyboard_alone_opens_a_folder_picks_a_file_and_sets_the_times(self):
        self.start()
        self.open_dialog()
        # The focus starts in the folder list, on the current folder; below it lies "sub".
        self.keys("Down", "Return")
        self.keys("Tab")  # into the file list: focus alone loads nothing
        self.assertTrue(stays(lambda: self.showing(COLOURS["b.bmp"]), 0.5))
        self.keys("Down")
        self.wait_colour(SUB[1])
        # On through the drive list, both buttons and the three divisors to the erase time.
        self.keys(*["Tab"] * 7)
        self.keys("Right", "Right", "Right", "Right", "Left")
        # The box "自動変更", then the interval's scroll bar, which the box has just enabled.
        self.keys("Tab", "space", "Tab")
        before = self.crop(self.x.screenshot(), LABEL5)
        self.keys("Right")
        wait_until(lambda: self.crop(self.x.screenshot(), LABEL5) != before, 5,
                   what="the interval label to change")
        self.keys("Left")
        wait_until(lambda: self.crop(self.x.screenshot(), LABEL5) == before, 5,
                   what="the interval label to come back")
        # Back to "O K" and press it.
        self.keys(*["shift+Tab"] * 7)
        self.keys("space")
        wait_until(lambda: not self.x.viewable(self.dialog), 5, what="the dialog to close")
        ini = self.quit()
        self.assertIn("FILE=" + os.path.join(self.pics, "sub", SUB[0]), ini)
        self.assertIn("TIME= 4", ini)

    def test_close_box_throws_the_edits_away_and_the_dialog_opens_again(self):
        self.start()
        self.open_dialog()
        self.keys("Tab", "Down")  # the file list's first entry
        self.wait_colour(COLOURS["a.bmp"])
        self.keys("alt+F4")
        # Openbox now and then drops a close request; the close box's own request is asked
        # again then, as a user would click it again.
        for _ in range(3):
            if stays(lambda: self.x.viewable(self.dialog), 2) is False:
                break
            self.x.close(self.dialog)
        wait_until(lambda: not self.x.viewable(self.dialog), 5, what="the dialog to close")
        self.wait_colour(COLOURS["b.bmp"])
        self.assertTrue(self.alive())
        self.open_dialog()
        self.assertTrue(self.x.viewable(self.dialog))
        self.assertIn("FILE=" + os.path.join(self.pics, "b.bmp"), self.quit())

    def test_a_damaged_file_in_the_list_warns_and_the_program_goes_on(self):
        self.start(damaged=("c.bmp",))
        self.open_dialog()
        self.keys("Tab", "Down", "Down")
        self.wait_colour(COLOURS["b.bmp"])
        self.keys("Down")
        self.dismiss_box("警告")
        self.assertTrue(self.alive())
        self.assertTrue(self.showing(COLOURS["b.bmp"]))
        self.keys("Down")
        self.wait_colour(COLOURS["d.bmp"])
        self.assertIn("FILE=" + os.path.join(self.pics, "b.bmp"), self.quit())

    def test_pictures_walked_through_quickly_stay_shown(self):
        # Each picture is loaded with its window hidden and shown again, so a quick walk down
        # and up the list hides and shows it faster than a window manager answers.
        self.start()
        self.open_dialog()
        self.keys("Tab", "Down")
        self.wait_colour(COLOURS["a.bmp"])
        for _ in range(3):
            self.x.xdotool("key", "--delay", "1", *(["Down"] * 3 + ["Up"] * 3) * 4)
            time.sleep(1)  # the keys handled
            wait_until(lambda: self.x.viewable(self.box) and self.showing(COLOURS["a.bmp"]), 5,
                       0.05, "the picture a.bmp shown again")

    def test_the_automatic_change_waits_for_an_open_message_box(self):
        # Thirty times as fast: the change every 601 s of the program's clock comes every 20 s.
        rate = 30
        self.start(committed="a.bmp", damaged=("c.bmp",), faketime="+0 x%d" % rate)
        self.open_dialog()
        # Focus in the folder list: nine steps on to the box "自動変更", then back to "O K".
        self.keys(*["Tab"] * 9)
        self.keys("space")
        self.keys(*["shift+Tab"] * 6)
        self.keys("space")
        committed = time.monotonic()
        wait_until(lambda: not self.x.viewable(self.dialog), 5, what="the dialog to close")
        # Straight away, before the change is due: the user opens the dialog again and walks
        # down the file list onto the damaged picture, whose warning then stays open.
        self.open_dialog()
        self.keys("shift+Tab", "shift+Tab")  # from "O K" back to the file list
        self.keys("Down", "Down")
        self.wait_colour(COLOURS["b.bmp"])
        self.keys("Down")
        box = self.x.wait_window("警告", viewable=True)
        due = committed + 601.0 / rate
        self.assertLess(time.monotonic(), due - 2, "too slow to open the box in time")
        # Until well past the moment the change fell due, no other picture appears behind the
        # box (the picture window may stand hidden while its load failed).
        seen = []

        def unchanged():
            seen.append((round(time.monotonic() - committed, 1), self.shown()))
            return not any(close_colour(seen[-1][1], c)
                           for n, c in COLOURS.items() if n != "b.bmp")
        self.assertTrue(stays(unchanged, due + 5 - time.monotonic(), 0.2),
                        "the picture changed behind the message box: %s" % seen[-3:])
        self.assertTrue(self.x.viewable(box))
        self.x.key("Return")
        # The change that fell due comes with the first tick after the box: the fourth picture,
        # following the third, which the user picked last.
        self.wait_colour(COLOURS["d.bmp"], timeout=5)
        self.assertTrue(self.alive())


if __name__ == "__main__":
    unittest.main()
