"""The overlay as it reaches the screen: the clock's glyphs over the picture in the colour that
"色の変更" chose, the picture showing through around them, and the calendar cut off at the
picture's edges. The dialog is driven as a user drives it, with the pointer. Run one test as
`test_overlay_pixels.py OverlayOnScreen.test_name`."""

import datetime
import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import x11session as x  # noqa: E402

PICTURE = (0x30, 0x70, 0xB0)  # a flat colour that neither a label nor a window frame has
SILVER, RED, BLUE, GREEN = (192, 192, 192), (255, 0, 0), (0, 0, 255), (0, 255, 0)

# Pixel rectangles (left, top, width, height) inside the picture, from the window's design.
TIME_LABEL = (0, 11, 53, 17)
DATE_LABEL = (4, 0, 157, 17)
SUN_LABEL = (0, 11, 25, 17)
GRID = (0, 0, 169, 121)  # the weekday row and the 7 x 6 cells together


def cell_rect(index):
    return (24 * (index % 7), 24 + 16 * (index // 7), 25, 17)


def today_cell(today):
    first = (today.replace(day=1).isoweekday()) % 7  # 0 = Sunday
    return first + today.day - 1


def pixels(shot, origin, rect):
    ox, oy = origin
    left, top, w, h = rect
    for y in range(oy + top, oy + top + h):
        for x_ in range(ox + left, ox + left + w):
            if 0 <= x_ < shot.width and 0 <= y < shot.height:
                yield (x_, y), shot.pixel(x_, y)


def blend_of(p, text, tolerance=2):
    """Every channel between the picture's and the text's: a glyph edge over the picture."""
    return all(min(a, b) - tolerance <= c <= max(a, b) + tolerance
               for c, a, b in zip(p, PICTURE, text))


class OverlayOnScreen(unittest.TestCase):
    def start(self, session, size, faketime=None):
        prog = x.Program(session, picture=None)
        path = os.path.join(prog.folder, "FLAT.BMP")
        with open(path, "wb") as f:
            f.write(x.bmp24(size[0], size[1], lambda px, py: PICTURE))
        prog.write_ini({"FILE": path, "TOP": " 0", "LEFT": " 0"})
        if faketime:
            if shutil.which("faketime") is None:
                x.skip("faketime is not installed (Debian: faketime)")
            with open(prog.log, "wb") as log:
                prog.proc = session.spawn("glimmerpad2", ["faketime", "-f", faketime, prog.exe],
                                          stdout=log, stderr=log, cwd=prog.folder)
        else:
            prog.start()
        main = session.wait_window("Glimmerpad 2", viewable=True)
        box = session.wait_window(name="Form1")
        x.wait_until(lambda: session.viewable(main) and session.viewable(box), 10, 0.02,
                     "the control and picture windows")
        g = session.geometry(box)
        self.assertEqual((g.width, g.height), size)
        return prog, main, box

    def open_dialog(self, session, main):
        # "設定変更": 120, 840 twips (975 x 375) in the control window.
        m = session.geometry(main)
        session.mousemove(m.x + 8 + 32, m.y + 56 + 12)
        session.click()
        dialog = session.wait_window(name="設定の変更")
        x.wait_until(lambda: session.viewable(dialog), 10, 0.02, "the settings dialog")
        return session.geometry(dialog)

    def click_in(self, session, origin, px, py):
        session.mousemove(origin.x + px, origin.y + py)
        session.click()
        # Park the pointer away from every window, so that no hover effect is in the picture.
        session.mousemove(session.size[0] - 1, session.size[1] - 1)

    def wait_for_colour(self, session, origin, rect, colour):
        def found():
            shot = session.screenshot()
            return shot if any(x.close_colour(p, colour, 8)
                               for _, p in pixels(shot, origin, rect)) else None
        return x.wait_until(found, 10, 0.05, "%s glyphs in %s" % (colour, rect))

    def assert_only_glyphs(self, shot, origin, size, labels):
        """Inside each label only blends of the picture toward its colour; elsewhere in the
        picture the picture itself."""
        for rect, colour in labels:
            for (px, py), p in pixels(shot, origin, rect):
                self.assertTrue(blend_of(p, colour), "%s at %d,%d in %s" % (p, px, py, rect))
        for (px, py), p in pixels(shot, origin, (0, 0) + size):
            inside = any(r[0] <= px - origin[0] < r[0] + r[2] and
                         r[1] <= py - origin[1] < r[1] + r[3] for r, _ in labels)
            if not inside:
                self.assertEqual(p, PICTURE, "at %d,%d" % (px, py))

    def test_clock_in_the_chosen_colour(self):
        with x.X11Session() as s:
            prog, main, box = self.start(s, (200, 150))
            b = s.geometry(box)
            origin = (b.x, b.y)
            dialog = self.open_dialog(s, main)
            # "色の変更": 4560, 2640 twips (1095 x 345) in the dialog. The first press finds the
            # system colour, which is not in the cycle, and gives silver.
            self.click_in(s, dialog, 304 + 36, 176 + 11)
            shot = self.wait_for_colour(s, origin, TIME_LABEL, SILVER)
            self.wait_for_colour(s, origin, DATE_LABEL, SILVER)
            self.assert_only_glyphs(shot, origin, (200, 150),
                                    [(TIME_LABEL, SILVER), (DATE_LABEL, SILVER)])
            # White, magenta, then red.
            for _ in range(3):
                self.click_in(s, dialog, 304 + 36, 176 + 11)
            shot = self.wait_for_colour(s, origin, TIME_LABEL, RED)
            shot = self.wait_for_colour(s, origin, DATE_LABEL, RED)
            self.assert_only_glyphs(shot, origin, (200, 150),
                                    [(TIME_LABEL, RED), (DATE_LABEL, RED)])
            self.assertIsNone(prog.proc.poll(), prog.output())

    def test_an_expose_shows_the_second_the_clock_has_reached(self):
        # The clock's seconds reach the screen without a repaint of the window; a window that
        # is mapped again must not bring back an older second from its backing store. The clock
        # runs at a fifth of its speed, so that a second lasts five.
        with x.X11Session(640, 480, wm=False) as s:
            prog, main, box = self.start(s, (200, 150), faketime="@2026-12-20 10:00:00 x0.2")
            b = s.geometry(box)
            origin = (b.x, b.y)

            def time_label():
                return [p for _, p in pixels(s.screenshot(), origin, TIME_LABEL)]

            shown = time_label()
            for attempt in range(3):
                before = shown
                x.wait_until(lambda: time_label() != before, 15, 0.05, "the next second")
                changed = time.monotonic()
                shown = time_label()
                s.xdotool("windowunmap", "--sync", box)
                s.xdotool("windowmap", "--sync", box)
                time.sleep(0.3)
                after = time_label()
                # A second passing meanwhile would change the label anyway: try once more.
                if time.monotonic() - changed < 4:
                    break
            self.assertTrue(after == shown, "the label changed when the window was mapped again")
            self.assertIsNone(prog.proc.poll(), prog.output())

    def test_calendar_cut_off_at_the_picture(self):
        with x.X11Session() as s:
            before = s.screenshot()
            prog, main, box = self.start(s, (100, 60))
            b = s.geometry(box)
            origin = (b.x, b.y)
            dialog = self.open_dialog(s, main)
            # "カレンダー" at 6000, 2880 twips in the dialog, then its "O K" at 6120, 120.
            self.click_in(s, dialog, 400 + 6, 192 + 6)
            self.click_in(s, dialog, 408 + 40, 8 + 12)
            day = datetime.date.today()
            shot = self.wait_for_colour(s, origin, SUN_LABEL, RED)
            cell = cell_rect(today_cell(day))
            if cell[0] + 12 < 100 and cell[1] + 12 < 60 and datetime.date.today() == day:
                self.wait_for_colour(s, origin, cell, GREEN)
            # Beyond the picture's right and lower edges, where the grid would reach, the
            # screen is as it was before the program started.
            self.assertFalse(b.contains(b.x + 100, b.y) or b.contains(b.x, b.y + 60))
            for (px, py), p in pixels(shot, origin, GRID):
                if b.contains(px, py):
                    continue
                self.assertEqual(p, before.pixel(px, py), "at %d,%d" % (px, py))
            self.assertIsNone(prog.proc.poll(), prog.output())


if __name__ == "__main__":
    x.require_tools()
    unittest.main(verbosity=2)
