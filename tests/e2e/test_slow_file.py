"""A picture on a file system that is slow or hangs (a network share, a medium waking up): the
control window comes up while the picture is read, a signal saves and ends the program at once
whatever the read is doing, and the picture shows once it is in. The file system holds every read
until the test lets it go. Run one case as `test_slow_file.py SlowFile.test_...`."""

import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from slowfs import SlowFS  # noqa: E402
from x11session import (PICTURE_TITLE, Program, X11Session, bmp24, close_colour, skip,  # noqa: E402
                        wait_until)

LEFT, TOP = 4605, 3000  # twips: x 307, y 200
COLOUR = (20, 20, 250)


class SlowFile(unittest.TestCase):
    def setUp(self):
        if not SlowFS.available():
            skip("no FUSE file system can be mounted here (needs root and /dev/fuse)")
        self.x = X11Session()
        self.x.__enter__()
        self.addCleanup(self.x.stop)
        self.prog = Program(self.x, picture=None)
        self.fs = SlowFS(os.path.join(self.prog.folder, "share"),
                         {"SLOW.BMP": bmp24(120, 90, lambda x, y: COLOUR)})
        try:
            self.fs.__enter__()
        except OSError as e:
            skip(str(e))
        # Last on, first off: the reads let go, so that the program can end, before its file
        # system goes. A process whose read the server has taken ends only once it is answered.
        self.addCleanup(self.fs.__exit__, None, None, None)
        self.addCleanup(self.prog.stop)
        self.addCleanup(self.fs.release)
        self.picture = self.fs.path("SLOW.BMP")
        self.prog.write_ini({"FILE": self.picture, "TOP": " %d" % TOP, "LEFT": " %d" % LEFT,
                             "SCALE": " 1", "TIME": " 3"})

    def tearDown(self):
        if self.prog.output().strip():
            print("--- program output ---\n" + self.prog.output())

    def start_while_held(self):
        """Started with every read held: the picture's read is under way and the control window
        up beside it."""
        self.prog.start()
        wait_until(lambda: self.fs.reads_waiting() > 0, 20, what="the picture's read to begin")
        main = self.x.wait_window("Glimmerpad 2", viewable=True, timeout=20)
        self.assertGreater(self.fs.reads_waiting(), 0, "the read ended before the window came")
        self.assertFalse(any(self.x.viewable(w) for w in self.x.find_windows(name=PICTURE_TITLE)),
                         "a picture window is shown before its picture is in")
        return main

    def test_a_hung_read_leaves_the_control_window_and_a_signal_saves_at_once(self):
        self.start_while_held()
        before = self.prog.read_ini()
        self.prog.proc.send_signal(signal.SIGTERM)
        # Saved while the read still hangs: the file is written anew, with the picture kept.
        wait_until(lambda: self.prog.read_ini() != before, 20, 0.05, "the settings to be saved")
        self.assertGreater(self.fs.reads_waiting(), 0, "the read was answered before the save")
        ini = self.prog.read_ini()
        self.assertIn(b"FILE=" + self.picture.encode(), ini)
        self.assertIn(b"TOP= %d\r\n" % TOP, ini)
        self.fs.release()
        self.assertEqual(self.prog.wait_exit(20), 0)

    def test_a_slow_read_shows_the_picture_once_it_is_in(self):
        self.start_while_held()
        self.fs.release()
        box = self.x.wait_window(PICTURE_TITLE, viewable=True, timeout=20)
        g = self.x.geometry(box)
        self.assertEqual((g.x, g.y, g.width, g.height), (LEFT // 15, TOP // 15, 120, 90))
        wait_until(lambda: close_colour(self.x.screenshot().pixel(g.x + 60, g.y + 45), COLOUR),
                   10, 0.1, "the picture on the screen")


if __name__ == "__main__":
    unittest.main()
