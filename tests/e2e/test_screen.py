"""What a user sees of the windows' layout: disabled captions legible on the silver dialog, the
auto-change box standing on its group's frame line, the three windows centred on their frames,
and a help window that the window manager minimised brought back by "？". Run one test as
`test_screen.py Screen.test_name`."""

import os
import shutil
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import x11session as x  # noqa: E402

SILVER = (192, 192, 192)
TWIPS = 15  # per pixel at 96 dpi

# Buttons of the control window, as points in its client area (pixels).
SETTINGS_BUTTON = ((120 + 975 // 2) // TWIPS, (840 + 375 // 2) // TWIPS)
HELP_BUTTON = ((1800 + 375 // 2) // TWIPS, (840 + 375 // 2) // TWIPS)


def rect(left, top, width, height):
    """A control's rectangle in the dialog's client area, from its design twips."""
    return (left // TWIPS, top // TWIPS, width // TWIPS, height // TWIPS)


def luminance(rgb):
    def channel(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


class Screen(unittest.TestCase):
    WM = "openbox"

    def setUp(self):
        self.s = x.X11Session(wm=self.WM).__enter__()
        self.addCleanup(self.s.__exit__, None, None, None)
        self.program = x.Program(self.s, picture=None).start()
        self.main = self.s.wait_window("Glimmerpad 2", viewable=True)

    def press(self, wid, point):
        g = self.s.geometry(wid)
        self.s.activate(wid)
        x.wait_until(lambda: self.s.active_window() == wid, 10, what="the window to be active")
        self.s.mousemove(g.x + point[0], g.y + point[1])
        self.s.click()

    def open_dialog(self):
        self.press(self.main, SETTINGS_BUTTON)
        return self.s.wait_window("設定の変更", viewable=True)

    def open_help(self):
        self.press(self.main, HELP_BUTTON)
        return self.s.wait_window("HELP", viewable=True)

    def settled_frame(self, wid):
        """The frame once the window manager has put it around the window and left it."""
        def framed():
            ext = self.s.cardinals(wid, "_NET_FRAME_EXTENTS")
            f = self.s.geometry(self.s.frame(wid))
            return f if ext and f and f.viewable else None
        x.wait_until(framed, 10, what="a frame")
        last = [None]

        def still():
            f = self.s.geometry(self.s.frame(wid))
            key = (f.x, f.y, f.width, f.height)
            same = key == last[0]
            last[0] = key
            return f if same else None
        return x.wait_until(still, 10, 0.1, "the frame to stay")

    def assertCentred(self, name, wid):
        f = self.settled_frame(wid)
        width, height = self.s.size
        self.assertLessEqual(abs(f.x - (width - f.width) / 2), 1, "%s: %r" % (name, f))
        self.assertLessEqual(abs(f.y - (height - f.height) / 2), 1, "%s: %r" % (name, f))

    def test_windows_centred_on_their_frames(self):
        cases = [("control window", lambda: self.main),
                 ("dialog", self.open_dialog),
                 ("help window", self.open_help)]
        for name, window in cases:
            with self.subTest(name):
                self.assertCentred(name, window())
        # Closed by its close box and opened again, a few times: centred afresh, not shifted by
        # the frame it had. The toolkit makes a new native window for each opening.
        for opening in range(2, 5):
            self.close_help()
            self.assertCentred("help window, opening %d" % opening, self.open_help())

    def close_help(self):
        helpwin = self.s.wait_window("HELP", viewable=True)
        # Openbox now and then drops a close request for a window it has just framed: its debug
        # log shows no trace of it and no WM_DELETE_WINDOW reaches the program, while the same
        # request a moment later closes the window at once. So it is asked again, a few times.
        for _ in range(3):
            self.s.close(helpwin)
            if x.stays(lambda: self.s.viewable(helpwin), 2) is False:
                return helpwin
        self.fail("the help window did not close")

    def test_help_reopened_under_a_slow_window_manager_keeps_its_place(self):
        # A window manager that reports the frame of a new window before it has put the frame
        # around it (openbox does, when asked for the frame's size): that report is no move,
        # even for a window shown before under another native window.
        help_frame = self.settled_frame(self.open_help())
        extents = self.s.cardinals(self.close_help(), "_NET_FRAME_EXTENTS") or [1, 1, 20, 1]
        early = self.s.xmsg_listen("frame-early", *extents)
        self.s.activate(self.main)
        x.wait_until(lambda: self.s.active_window() == self.main, 10, what="it active")
        wm = self.s.window_manager()
        wm.send_signal(signal.SIGSTOP)
        try:
            # "？" has the focus since its click; a key reaches it past the stopped window
            # manager, whose button grabs would hold a click.
            self.s.key("space")
            created = early.next(10)
            self.assertIsNotNone(created, "no help window made")
            helpwin = int(created, 16)
            client = (help_frame.x + extents[0], help_frame.y + extents[2])

            def at_client_place():
                g = self.s.geometry(helpwin)
                return (g.x, g.y) == client
            x.wait_until(at_client_place, 10, what="the help window placed")
            self.assertTrue(x.stays(at_client_place, 0.5), self.s.geometry(helpwin))
        finally:
            wm.send_signal(signal.SIGCONT)
        self.assertCentred("help window", helpwin)

    def test_minimised_help_comes_back_by_its_button(self):
        helpwin = self.open_help()
        self.s.minimize(helpwin)
        x.wait_until(lambda: self.s.wm_state(helpwin) == "Iconic", 10, what="iconic")
        self.press(self.main, HELP_BUTTON)
        x.wait_until(lambda: self.s.wm_state(helpwin) == "Normal" and self.s.viewable(helpwin),
                     10, what="the help window restored")
        x.wait_until(lambda: self.s.active_window() == helpwin, 10, what="it active")
        self.assertEqual(self.s.stacking()[-1], helpwin)

    def test_disabled_captions_legible_on_silver(self):
        dialog = self.open_dialog()
        self.settled_frame(dialog)
        g = self.s.geometry(dialog)
        shot = self.s.screenshot()
        # Without a settings file nothing enables the auto-change group.
        captions = [("自動変更", rect(2160, 2300, 1095, 255)),
                    ("変更時間", rect(2160, 2640, 855, 255)),
                    ("分", rect(3840, 3000, 255, 255))]
        for name, (left, top, w, h) in captions:
            with self.subTest(name):
                darkest = min((shot.pixel(g.x + px, g.y + py)
                               for py in range(top, top + h) for px in range(left, left + w)),
                              key=luminance)
                self.assertGreaterEqual(contrast(darkest, SILVER), 3.0, "%s: %r" % (name, darkest))

    def test_auto_change_box_covers_its_frame_line(self):
        dialog = self.open_dialog()
        self.settled_frame(dialog)
        g = self.s.geometry(dialog)
        shot = self.s.screenshot()
        line_y = 2400 // TWIPS  # the top edge of the group's rounded frame
        left, _, width, _ = rect(2160, 2300, 1095, 255)

        def dark(px):
            return luminance(shot.pixel(g.x + px, g.y + line_y)) < luminance(SILVER) / 2
        # The line is there beside the box (past the rounded corner) ...
        self.assertTrue(all(dark(px) for px in range(1920 // TWIPS + 10, left)))
        # ... and stops at it: in the box only glyph strokes cross the row, never a run as long
        # as a caption's character.
        runs, run = [], 0
        for px in range(left, left + width):
            run = run + 1 if dark(px) else 0
            runs.append(run)
        self.assertLess(max(runs), 12, "a line runs through the caption")


# The same windows under the other desktops' window managers, each with frames of its own.
class ScreenXfwm4(Screen):
    WM = "xfwm4"


class ScreenMutter(Screen):
    WM = "mutter"


class ScreenKwin(Screen):
    WM = "kwin"

    def setUp(self):
        super().setUp()
        # With the frames of a Plasma session (Breeze): KWin announces no frame before it maps
        # a window, and without its decoration plugin it frames none at all.
        x.wait_until(lambda: self.s.cardinals(self.main, "_NET_FRAME_EXTENTS"), 10,
                     what="the control window's frame")
        self.assertGreater(self.s.cardinals(self.main, "_NET_FRAME_EXTENTS")[2], 0,
                           "KWin draws no title bar: is kwin-style-breeze installed?")


class LateFrame(unittest.TestCase):
    """A window manager that announces the control window's frame late: only once another of
    the program's windows is mapped."""

    def test_picture_not_held_and_control_window_centred_on_the_late_frame(self):
        extents = (3, 5, 20, 4)  # left, right, top, bottom
        with x.X11Session(wm=False) as s:
            wm = s.xmsg_listen("frame-after-map", *extents)
            prog = x.Program(s)
            prog.write_ini({"FILE": prog.picture, "TOP": " 3000", "LEFT": " 4605"})
            prog.start()
            # The picture is mapped while the control window's frame is still unanswered:
            # had the program waited for the answer first, it would have got none.
            asked, mapped, answered = (wm.next(10) for _ in range(3))
            self.assertTrue(asked and asked.startswith("asked "), asked)
            self.assertTrue(mapped and mapped.startswith("mapped "), mapped)
            self.assertEqual(answered, asked.replace("asked", "answered"))
            main = s.wait_window("Glimmerpad 2", viewable=True)
            self.assertEqual(hex(main), asked.split()[1])
            self.assertNotEqual(mapped.split()[1], asked.split()[1])
            g = s.geometry(main)
            width, height = s.size
            outer = (g.width + extents[0] + extents[1], g.height + extents[2] + extents[3])
            self.assertLessEqual(abs(g.x - extents[0] - (width - outer[0]) / 2), 1, g)
            self.assertLessEqual(abs(g.y - extents[2] - (height - outer[1]) / 2), 1, g)


# Faces a Debian desktop may bring in place of the design face, each installed alone by
# pointing fontconfig at the folder that holds it.
FACES = ("IPAPGothic", "Noto Sans CJK JP", "VL Gothic")
PICTURE = (0x30, 0x70, 0xB0)  # a flat colour that no label has
LARGE_TIME = (0, 20, 97, 25)  # the time label with "フォント(大)", pixels in the picture


def face_folder(family):
    if shutil.which("fc-list") is None:
        return None
    r = subprocess.run(["fc-list", "-f", "%{file}\n", family], capture_output=True, text=True)
    files = [f for f in r.stdout.splitlines() if f.strip()] if r.returncode == 0 else []
    return os.path.dirname(files[0]) if files else None


def only_face(session, folder):
    """The session's programs see the fonts of one folder alone."""
    conf = os.path.join(session._tmp, "fonts.conf")
    with open(conf, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n'
                "<fontconfig><dir>%s</dir><cachedir>%s</cachedir></fontconfig>\n"
                % (folder, os.path.join(session._tmp, "fontcache")))
    session.env["FONTCONFIG_FILE"] = conf


class FacesOnScreen(unittest.TestCase):
    """The overlay keeps to its design rectangles whichever Japanese face is installed."""

    def ink_columns(self, shot, origin, rect, rows):
        """The columns of rect, from its left, that hold anything but the picture in rows."""
        left, top, width, _ = rect
        return {px for px in range(width) for py in rows
                if not x.close_colour(shot.pixel(origin[0] + left + px, origin[1] + py),
                                      PICTURE, 6)}

    def run_face(self, family):
        folder = face_folder(family)
        if not folder:
            self.skipTest("%s is not installed" % family)
        with x.X11Session() as s:
            only_face(s, folder)
            prog = x.Program(s, picture=None)
            path = os.path.join(prog.folder, "FLAT.BMP")
            with open(path, "wb") as f:
                f.write(x.bmp24(200, 140, lambda px, py: PICTURE))
            prog.write_ini({"FILE": path, "TOP": " 0", "LEFT": " 0"})
            prog.start()
            main = s.wait_window("Glimmerpad 2", viewable=True)
            box = s.wait_window(name="Form1", viewable=True)
            b = s.geometry(box)
            origin = (b.x, b.y)
            m = s.geometry(main)
            s.mousemove(m.x + SETTINGS_BUTTON[0], m.y + SETTINGS_BUTTON[1])
            s.click()
            dialog = s.wait_window("設定の変更", viewable=True)
            d = s.geometry(dialog)

            # "フォント(大)": the clock in 18 points, inside its 97 pixels.
            s.mousemove(d.x + (4560 + 105) // TWIPS, d.y + (3100 + 127) // TWIPS)
            s.click()
            s.mousemove(s.size[0] - 1, s.size[1] - 1)
            below_date = range(20 + 5, 20 + 25)  # the date label covers rows 0 to 24

            def large_clock():
                shot = s.screenshot()
                cols = self.ink_columns(shot, origin, LARGE_TIME, below_date)
                return cols if cols and max(cols) - min(cols) > 60 else None
            cols = x.wait_until(large_clock, 10, 0.05, "the large clock")
            with self.subTest(family=family, label="large clock"):
                self.assertGreater(min(cols), 0, "a digit cut at the label's left edge")
                self.assertLess(max(cols), LARGE_TIME[2] - 1, "a digit cut at the right edge")

            # "カレンダー": the weekday names, each in its cell, with the picture between them.
            s.mousemove(d.x + (6000 + 90) // TWIPS, d.y + (2880 + 90) // TWIPS)
            s.click()
            s.mousemove(s.size[0] - 1, s.size[1] - 1)
            header = (0, 11, 169, 17)
            rows = range(12, 24)  # below the date's ink, above the day cells

            def calendar():
                shot = s.screenshot()
                cols = self.ink_columns(shot, origin, header, rows)
                return cols if cols and max(cols) > 150 else None
            cols = x.wait_until(calendar, 10, 0.05, "the weekday names")
            for i in range(6):
                between = range(24 * i + 12, 24 * (i + 1) + 13)
                with self.subTest(family=family, between=i):
                    self.assertTrue(any(c not in cols for c in between),
                                    "weekdays %d and %d touch" % (i, i + 1))
            prog.stop()

    def test_ipapgothic(self):
        self.run_face(FACES[0])

    def test_noto_sans_cjk_jp(self):
        self.run_face(FACES[1])

    def test_vl_gothic(self):
        self.run_face(FACES[2])


if __name__ == "__main__":
    x.require_tools()
    unittest.main(verbosity=2)
