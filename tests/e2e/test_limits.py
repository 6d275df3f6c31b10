"""The built program at the limits of the system: signals at awkward moments, a picture that
cannot be read at start-up, too few threads, too little memory or too few descriptors, a
settings file far larger than any the program writes, and saves that fail. Nothing ends the
program without its shut-down, nothing hangs, and every failure is told. Run one case as
`test_limits.py Limits.test_name`."""

import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11session import (Program, X11Session, bmp24, quadrant_colour,  # noqa: E402
                        skip, stays, wait_until)

TPP = 15  # twips per pixel at 96 dpi
MAIN_EXIT = (2280, 840, 615, 375)  # "終了" on the control window, twips


def ini_value(ini, key):
    return ini.split(b"\r\n" + key + b"=")[1].split(b"\r\n")[0]


class Limits(unittest.TestCase):
    def setUp(self):
        self.x = X11Session()
        self.x.__enter__()
        self.addCleanup(self.x.stop)
        self.prog = Program(self.x, picture=(120, 90))
        self.prog.write_ini({"FILE": self.prog.picture, "TOP": " 3000", "LEFT": " 4605"})

    def tearDown(self):
        if self.prog.output().strip():
            print("--- program output ---\n" + self.prog.output())

    def start(self, prefix=(), env=None):
        """The program, run through `prefix` (prlimit, setpriv) when one is given."""
        logf = open(self.prog.log, "wb")
        self.prog.proc = self.x.spawn("glimmerpad2", list(prefix) + [self.prog.exe],
                                      env=env, stdout=logf, stderr=subprocess.STDOUT,
                                      cwd=self.prog.folder)
        logf.close()

    def wait_running(self):
        """Up, with the picture on the screen and what start-up leaves for later done."""
        main = self.x.wait_window("Glimmerpad 2", viewable=True)
        box = self.x.wait_window("Form1")
        wait_until(lambda: self.x.viewable(box), 10, what="the picture window")
        # The folder listing starts once the control window's first frame is up.
        self.assertTrue(stays(lambda: self.prog.proc.poll() is None, 1.0),
                        "the program ended: %r" % self.prog.proc.poll())
        return main, box

    def assert_saved(self):
        ini = self.prog.read_ini()
        # Saved: the keys the file lacked were added.
        self.assertIn(b"\r\nSCALE= 1\r\nTIME= 1\r\n", ini)
        return ini

    # Signals ------------------------------------------------------------------------------------

    def test_quit_saves_and_a_broken_pipe_is_ignored(self):
        self.start()
        self.wait_running()
        self.prog.proc.send_signal(signal.SIGPIPE)
        self.assertTrue(stays(lambda: self.prog.proc.poll() is None, 0.5),
                        "SIGPIPE ended the program")
        self.prog.proc.send_signal(signal.SIGQUIT)
        self.assertEqual(self.prog.wait_exit(10), 0)
        self.assert_saved()

    def test_a_signal_during_the_start_up_warning_saves_and_keeps_the_picture(self):
        gone = os.path.join(self.prog.folder, "NOT-MOUNTED-YET.BMP")
        self.prog.write_ini({"FILE": gone, "TOP": " 3000", "LEFT": " 4605"})
        self.start()
        self.x.wait_window("注意", viewable=True)
        self.prog.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.prog.wait_exit(10), 0)
        ini = self.assert_saved()
        self.assertEqual(ini_value(ini, b"FILE").rstrip(b" "), gone.encode())
        self.assertEqual(ini_value(ini, b"TOP"), b" 3000")


if __name__ == "__main__":
    unittest.main()
