"""What a full desktop session adds to a bare window manager: a session manager that asks the
program to save before its logout dialog (and may then cancel the logout), a keyboard that a
tucked-away control window must not take, a second workspace, and "show desktop". The same
table under every window manager: `test_sessions.py mutter` (openbox, xfwm4, mutter or kwin);
`test_sessions.py mutter Sessions.test_name` runs one check."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_desktops as desk  # noqa: E402
import xclient  # noqa: E402
import xsmp  # noqa: E402
from x11session import (PICTURE_TITLE, Program, X11Session, skip, stays,  # noqa: E402
                        wait_until)

TPP = desk.TPP
SCREEN = desk.SCREEN
PICTURE = desk.PICTURE
SETTINGS_BUTTON = (120, 840, 975, 375)  # "設定変更", twips in the control window's client area
HELP_BUTTON = (1800, 840, 375, 375)  # "？"
ALL_DESKTOPS = 0xFFFFFFFF



def session_manager(test):
    """The project's own session manager, named to the programs that the session starts."""
    if not xsmp.available():
        skip("libSM and libICE are not installed")
    sm = xsmp.SessionManager()
    test.addCleanup(sm.stop)
    test.x.env["SESSION_MANAGER"] = sm.address
    return sm


class Sessions(unittest.TestCase):
    # The control window driven as in the table of test_desktops.py.
    start = desk.Desktops.start
    ours = desk.Desktops.ours
    picture_window = desk.Desktops.picture_window
    click_button = desk.Desktops.click_button
    ok = desk.Desktops.ok
    restore = desk.Desktops.restore
    shows_picture = desk.Desktops.shows_picture
    above = desk.Desktops.above
    saved_place = desk.Desktops.saved_place
    drag_to = desk.Desktops.drag_to
    settled_place = desk.Desktops.settled_place

    setUp = desk.Desktops.setUp

    def alive(self):
        return self.prog.proc.poll() is None

    def tucked_away(self):
        """ＯＫ's state: the control window iconic, the picture shown above the others."""
        return (self.x.wm_state(self.main) == "Iconic" and self.x.viewable(self.box) and
                "_NET_WM_STATE_ABOVE" in self.x.net_wm_state(self.box))

    def touch_and_return(self):
        """A touch hides the picture; once the pointer has left, it comes back."""
        g = self.x.geometry(self.box)
        self.x.mousemove(g.x + 60, g.y + 45)
        wait_until(lambda: not self.x.geometry(self.box).mapped, 2, 0.005, "the picture to hide")
        self.x.mousemove(g.x + g.width + 300, SCREEN[1] - 40)
        wait_until(lambda: self.x.viewable(self.box) and self.x.wm_state(self.box) == "Normal",
                   5, 0.01, "the picture to come back")

    # 1: the session manager's save request --------------------------------------------------

    def test_a_save_request_saves_and_a_cancelled_logout_leaves_it_as_it_was(self):
        # GNOME asks every client to save before it shows its logout dialog; the user may then
        # cancel. The request saves exactly what the end would, and the program runs on; the
        # session's real end (Die) saves again.
        sm = session_manager(self)
        self.start(left=4605, top=3000)
        self.assertTrue(sm.registered.wait(10), "the program did not join the session")
        first = self.drag_to(100, 100, (60, 80))
        self.assertNotEqual((first.x, first.y), (307, 200), "the picture was not dragged")
        self.ok()
        for save_type, shutdown in ((xsmp.SM_SAVE_GLOBAL, True), (xsmp.SM_SAVE_BOTH, False)):
            with self.subTest(save_type=save_type, shutdown=shutdown):
                self.assertTrue(sm.save(save_type, shutdown), "the save failed")
                left, top = self.saved_place()
                self.assertEqual((round(left / TPP), round(top / TPP)), (first.x, first.y))
                if shutdown:
                    sm.cancel_shutdown()
                self.assertTrue(stays(lambda: self.alive() and self.tucked_away(), 1.5),
                                "the program did not run on as it was")
        self.touch_and_return()
        self.restore()
        second = self.drag_to(900, 600, (60, 80))
        self.assertNotEqual((second.x, second.y), (first.x, first.y))
        sm.die()
        self.assertEqual(self.prog.wait_exit(10), 0)
        left, top = self.saved_place()
        self.assertEqual((round(left / TPP), round(top / TPP)), (second.x, second.y))

    # 2: the keyboard after ＯＫ ------------------------------------------------------------

    def test_a_tucked_away_control_window_takes_no_keys(self):
        # ＯＫ has the focus after its click: Tab, Tab, Space would press "終了", one Tab more
        # "設定変更". Wherever the window manager puts the focus, none of it reaches the buttons.
        self.start(left=4605, top=3000)
        self.ok()
        for keys in (["space"], ["Tab", "space"], ["Tab", "Tab", "space"],
                     ["Tab", "Tab", "Tab", "space"], ["Return"]):
            with self.subTest(keys=keys):
                self.x.key(*keys)
                self.assertTrue(stays(lambda: self.alive() and self.tucked_away() and
                                      self.opened() == set(), 0.7),
                                "a key reached the tucked-away control window")
        self.restore()
        self.click_button(desk.EXIT_BUTTON)
        self.assertEqual(self.prog.wait_exit(10), 0)

    def opened(self):
        """The program's windows beside the control and picture windows that are on screen."""
        return {n for w, n in self.ours() if w not in (self.main, self.box) and
                self.x.viewable(w)}

    # 9: every workspace ---------------------------------------------------------------------

    def desktop_of(self, wid):
        values = self.x.cardinals(wid, "_NET_WM_DESKTOP")
        return values[0] if values else None

    def root_number(self, name):
        out = self.x.root_prop(name)
        return int(out.split("=", 1)[1]) if "=" in out else None

    def current_desktop(self):
        return self.root_number("_NET_CURRENT_DESKTOP")

    def switch_desktop(self, number):
        self.x.xdotool("set_desktop", number)
        wait_until(lambda: self.current_desktop() == number, 5, what="workspace %d" % number)

    def test_the_picture_is_on_every_workspace(self):
        self.x.xdotool("set_num_desktops", 2)
        wait_until(lambda: self.root_number("_NET_NUMBER_OF_DESKTOPS") == 2, 5,
                   what="a second workspace")
        self.start(left=4605, top=3000)
        g = self.x.geometry(self.box)
        wait_until(lambda: self.desktop_of(self.box) == ALL_DESKTOPS, 5,
                   what="the picture on every workspace")
        self.assertEqual(self.desktop_of(self.main), 0, "the control window where it opened")
        self.switch_desktop(1)
        wait_until(lambda: self.x.viewable(self.box) and self.shows_picture(g), 5,
                   what="the picture on the second workspace")
        # Mutter keeps a window of another workspace mapped, and iconic.
        wait_until(lambda: not self.x.viewable(self.main) or
                   self.x.wm_state(self.main) == "Iconic", 5,
                   what="the control window left on the first")
        # Mutter leaves it the keyboard's focus too; no key reaches its buttons from here.
        self.x.key("Tab", "Tab", "space")
        self.assertTrue(stays(lambda: self.alive() and self.opened() == set(), 0.7),
                        "a key reached the control window on the other workspace")
        # A click on the picture hands back to the control window, wherever the window
        # manager then shows it.
        self.x.mousemove(g.x + 30, g.y + 70)
        self.x.click(1)
        wait_until(lambda: self.x.active_window() == self.main and self.x.viewable(self.main),
                   5, what="the control window active and on the screen")
        self.ok()
        here = self.current_desktop()
        self.switch_desktop(1 - here)
        wait_until(lambda: self.tucked_away() and self.shows_picture(g), 5,
                   what="the tucked-away picture on the other workspace")
        self.touch_and_return()
        self.assertEqual(self.desktop_of(self.box), ALL_DESKTOPS)
        self.assertTrue(self.shows_picture(g))

    # 13: show desktop -----------------------------------------------------------------------

    def show_desktop_and_back(self):
        for on in (True, False):
            xclient.show_desktop(self.x.display, on)
            wait_until(lambda: ("= %d" % on) in self.x.root_prop("_NET_SHOWING_DESKTOP"), 5,
                       what="show desktop %s" % ("on" if on else "off"))

    def test_show_desktop_leaves_the_tucked_away_picture_or_gives_it_back(self):
        if not xclient.available():
            skip("libX11 is not installed")
        self.start(left=4605, top=3000)
        g = self.x.geometry(self.box)
        # With the control window up, show desktop is no ＯＫ: the picture stays among the
        # other windows once it is over.
        self.show_desktop_and_back()
        wait_until(lambda: self.x.wm_state(self.main) == "Normal" and
                   self.x.viewable(self.box), 5, what="the windows back")
        self.assertTrue(stays(lambda: "_NET_WM_STATE_ABOVE" not in
                              self.x.net_wm_state(self.box), 1.0),
                        "show desktop tucked the control window away")
        self.ok()
        wait_until(self.tucked_away, 5, what="the picture above")
        xclient.show_desktop(self.x.display, True)
        wait_until(lambda: "= 1" in self.x.root_prop("_NET_SHOWING_DESKTOP"), 5,
                   what="the desktop shown")
        if desk.WM in ("kwin", "xfwm4"):
            # These keep a window off the taskbar on the desktop.
            self.assertTrue(stays(lambda: self.x.viewable(self.box) and self.shows_picture(g),
                                  1.0), "show desktop took the picture away")
        xclient.show_desktop(self.x.display, False)
        wait_until(lambda: self.tucked_away() and self.shows_picture(g), 5,
                   what="the picture back above the others")
        self.touch_and_return()


class Session(unittest.TestCase):
    """What the session manager and the launcher hear of the program, whatever the window
    manager."""

    def setUp(self):
        self.x = self.enterContext(X11Session(*SCREEN, wm="openbox"))
        self.prog = Program(self.x, picture=PICTURE)
        self.prog.write_ini({"FILE": self.prog.picture, "TOP": " 3000", "LEFT": " 4605",
                             "SCALE": " 1", "TIME": " 1"})
        self.addCleanup(lambda: print("--- program ---\n" + self.prog.output()))

    def wait_picture_at(self, place):
        box = self.x.wait_window(PICTURE_TITLE, timeout=20)
        wait_until(lambda: self.x.viewable(box) and
                   (self.x.geometry(box).x, self.x.geometry(box).y) == place, 20,
                   what="the picture at %s" % (place,))

    # 14: the restart command ----------------------------------------------------------------

    def test_the_recorded_restart_command_starts_it_as_it_was_started(self):
        # Started by a relative path from its own folder, as a user may; the session restarts
        # it from anywhere, and it finds its own settings there.
        sm = session_manager(self)
        name = "./" + os.path.basename(self.prog.exe)
        self.prog.proc = self.x.spawn("glimmerpad2", [name], cwd=self.prog.folder)
        self.wait_picture_at((307, 200))
        self.assertTrue(sm.registered.wait(10), "the program did not join the session")
        self.assertTrue(sm.save(xsmp.SM_SAVE_BOTH, shutdown=False))
        command = sm.restart_command()
        self.assertIsNotNone(command, "no restart command")
        self.assertEqual(command[0], os.path.realpath(self.prog.exe))
        sm.die()
        self.assertEqual(self.prog.wait_exit(10), 0)
        self.prog.write_ini({"FILE": self.prog.picture, "TOP": " 4500", "LEFT": " 1500",
                             "SCALE": " 1", "TIME": " 1"})
        self.prog.proc = self.x.spawn("restarted", command, cwd="/")
        self.wait_picture_at((100, 300))
        wait_until(lambda: len(sm.client_ids) == 2, 10, what="the restarted program to join")
        first, again = sm.client_ids
        self.assertEqual(again, (first[0], True), "it did not come back as the same client")
        sm.die()
        self.assertEqual(self.prog.wait_exit(10), 0)


    # 12: the windows' icons -------------------------------------------------------------------

    def test_every_window_of_the_program_shows_its_icon(self):
        self.prog.start()
        main = self.x.wait_window("Glimmerpad 2", viewable=True, timeout=20)
        icon = self.x.prop(main, "_NET_WM_ICON")
        self.assertIn("=", icon, "the control window has no icon")
        for title, button in (("設定の変更", SETTINGS_BUTTON), ("HELP", HELP_BUTTON)):
            with self.subTest(title):
                self.x.activate(main)
                wait_until(lambda: self.x.active_window() == main, 10, what="it active")
                g = self.x.geometry(main)
                self.x.mousemove(*desk.button_centre(g, button))
                self.x.click(1)
                window = self.x.wait_window(title, viewable=True)
                self.assertEqual(self.x.prop(window, "_NET_WM_ICON"), icon)

    # 11: the launcher's feedback -------------------------------------------------------------

    def test_the_first_window_ends_the_launchers_feedback_whatever_its_id(self):
        # GNOME builds the ID from the launcher's name, which may hold a blank; the "remove"
        # that ends the busy feedback must name that same ID, as its receiver parses it.
        heard = self.x.xmsg_listen("startup-listen")
        for launch in ("gnome-shell/Glimmerpad 2/4321-1-host_TIME1200",
                       'my "launcher"_TIME300', "back\\slash_TIME400", "plain-1_TIME500"):
            with self.subTest(launch=launch):
                self.prog.proc = self.x.spawn(
                    "glimmerpad2", [self.prog.exe], cwd=self.prog.folder,
                    env=dict(self.x.env, DESKTOP_STARTUP_ID=launch))
                try:
                    self.wait_picture_at((307, 200))
                    message = heard.next(10)
                    self.assertIsNotNone(message, "no startup message")
                    self.assertEqual(startup_message(message), ("remove", {"ID": launch}))
                    self.assertIsNone(heard.next(0.5), "more than one startup message")
                finally:
                    self.prog.stop()


def startup_message(text):
    """A startup-notification message as its receivers read it: the type and the keys'
    values, each value quoted or not, with backslash escapes."""
    kind, _, rest = text.partition(":")
    values = {}
    i = 0
    while i < len(rest):
        if rest[i] == " ":
            i += 1
            continue
        key, _, rest2 = rest[i:].partition("=")
        i += len(key) + 1
        value, quoted = "", False
        while i < len(rest) and (quoted or rest[i] != " "):
            c = rest[i]
            if c == "\\" and i + 1 < len(rest):
                value += rest[i + 1]
                i += 2
                continue
            if c == '"':
                quoted = not quoted
            else:
                value += c
            i += 1
        values[key] = value
    return kind, values


if __name__ == "__main__":
    desk.main()
