"""The built program at the limits of the system: signals at awkward moments, a picture that
cannot be read at start-up, too few threads, too little memory or too few descriptors, a
settings file far larger than any the program writes, and saves that fail. Nothing ends the
program without its shut-down, nothing hangs, and every failure is told. Run one case as
`test_limits.py Limits.test_name`."""

import os
import shutil
import signal
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11session import Program, X11Session, skip, stays, wait_until  # noqa: E402

TPP = 15  # twips per pixel at 96 dpi
MAIN_EXIT = (2280, 840, 615, 375)  # "終了" on the control window, twips


def flat_bmp(width, height, bgr=b"\x40\x90\x20"):
    """A large 24-bit BMP of one colour, made without a pixel loop."""
    stride = (width * 3 + 3) & ~3
    row = bgr * width + bytes(stride - width * 3)
    header = struct.pack("<2sIHHI", b"BM", 54 + stride * height, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, stride * height, 3780, 3780,
                       0, 0)
    return header + info + row * height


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

    def as_other_user(self):
        """setpriv's prefix that runs the program as a user id of its own, which no other
        process shares (a limit on processes counts all of a user's), in a folder that is that
        user's: the tests run as root, whom no process limit holds."""
        if os.geteuid() != 0:
            skip("a process limit needs a user of its own, which only root can switch to")
        uid = 60000 + os.getpid() % 5000
        for path in (self.x._tmp, self.prog.folder):
            os.chmod(path, 0o755)
        for name in os.listdir(self.prog.folder) + [""]:
            os.chown(os.path.join(self.prog.folder, name), uid, uid)
        runtime = os.path.join(self.prog.folder, "runtime")
        os.makedirs(runtime, 0o700, exist_ok=True)
        os.chown(runtime, uid, uid)
        env = dict(self.x.env, HOME=self.prog.folder, XDG_RUNTIME_DIR=runtime)
        return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups"], env

    # Resource limits ----------------------------------------------------------------------------

    def test_too_few_threads_run_on_and_save(self):
        # Three or four threads for the user: the folder listing's worker cannot be had.
        for threads in (3, 4):
            with self.subTest(threads=threads):
                self.prog.write_ini({"FILE": self.prog.picture, "TOP": " 3000"})
                prefix, env = self.as_other_user()
                self.start(prefix + ["prlimit", "--nproc=%d" % threads], env)
                self.wait_running()
                self.prog.proc.send_signal(signal.SIGTERM)
                self.assertEqual(self.prog.wait_exit(10), 0)
                self.assert_saved()

    def test_too_little_memory_runs_on_tells_and_saves(self):
        # A picture of 6000 x 4000 under limits of about 300 000 KiB of address space: at one
        # the picture cannot be read, at another the window's pixels or a thread's stack cannot
        # be had. Whatever is short, the program runs on, shows the picture or says why not,
        # and saves.
        big = os.path.join(self.prog.folder, "BIG.BMP")
        with open(big, "wb") as f:
            f.write(flat_bmp(6000, 4000))
        for kib in range(300000, 360001, 10000):
            with self.subTest(kib=kib):
                self.prog.write_ini({"FILE": big, "TOP": " 0", "LEFT": " 0"})
                self.start(["prlimit", "--as=%d" % (kib * 1024)])

                def told_or_shown():
                    if self.prog.proc.poll() is not None:
                        return "ended"
                    if self.x.find_windows("注意") or self.x.find_windows("警告"):
                        return "told"
                    box = self.x.find_windows("Glimmerpad 2 画像")
                    if box and self.x.viewable(box[0]) and \
                            self.x.screenshot().pixel(100, 700) == (0x20, 0x90, 0x40):
                        return "shown"
                    return None
                how = wait_until(told_or_shown, 15, 0.2, "the picture or a message about it")
                self.assertNotEqual(how, "ended", "the program ended: %r\n%s"
                                    % (self.prog.proc.poll(), self.prog.output()[-500:]))
                self.assertTrue(stays(lambda: self.prog.proc.poll() is None, 1.0),
                                "the program ended: %r" % self.prog.proc.poll())
                self.prog.proc.send_signal(signal.SIGTERM)
                self.assertEqual(self.prog.wait_exit(10), 0)
                self.assertEqual(ini_value(self.assert_saved(), b"FILE").rstrip(b" "),
                                 big.encode())

    def test_too_few_descriptors_are_told_and_end(self):
        for limit in (8, 10):
            with self.subTest(limit=limit):
                self.start(["prlimit", "--nofile=%d" % limit])
                try:
                    code = self.prog.wait_exit(15)
                except TimeoutError:
                    self.prog.proc.send_signal(signal.SIGTERM)
                    self.fail("the program hangs with %d descriptors" % limit)
                self.assertEqual(code, 1)
                self.assertIn("ファイル記述子", self.prog.output())
                self.assertNotIn(b"TIME=", self.prog.read_ini())

    def test_a_huge_settings_file_is_read_as_far_as_its_keys_and_never_replaced(self):
        # 2.5 GiB of a file whose keys stand at its start, read under a 4 GB limit.
        head = b"[BMP]\r\nFILE=" + self.prog.picture.encode() + b"\r\nTOP= 3000\r\n"
        with open(self.prog.ini, "wb") as f:
            f.write(head)
            f.truncate(5 << 29)
        self.start(["prlimit", "--as=%d" % (4 << 30)])
        self.wait_running()
        self.prog.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.prog.wait_exit(10), 0)
        self.assertEqual(os.path.getsize(self.prog.ini), 5 << 29)
        with open(self.prog.ini, "rb") as f:
            self.assertEqual(f.read(len(head)), head)
        self.assertIn(self.prog.ini, self.prog.output())

    # Values of any length ------------------------------------------------------------------------

    def test_long_places_and_a_long_path_come_back_whole(self):
        folder = self.prog.folder
        for part in "def":
            folder = os.path.join(folder, part * 100)
        os.makedirs(folder)
        picture = os.path.join(folder, "LONG.BMP")
        shutil.copy2(self.prog.picture, picture)
        self.assertGreater(len(picture.encode()), 300)
        self.prog.write_ini({"FILE": picture, "TOP": " 105000", "LEFT": "-10500"})
        self.start()
        self.wait_running()
        self.prog.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.prog.wait_exit(10), 0)
        ini = self.assert_saved()
        self.assertEqual(ini_value(ini, b"FILE"), picture.encode())
        self.assertEqual((ini_value(ini, b"TOP"), ini_value(ini, b"LEFT")),
                         (b" 105000", b"-10500"))

    # Saves that fail -----------------------------------------------------------------------------

    def on_own_file_system(self):
        """The program's folder moved onto a small tmpfs of its own, unmounted at the end."""
        if os.geteuid() != 0:
            skip("mounting a file system needs root")
        folder = os.path.join(self.x._tmp, "disk")
        os.mkdir(folder)
        # Room for the program and its picture, and 2 MiB more.
        size = os.path.getsize(self.prog.exe) // 1024 + 2048
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk,mode=0755" % size, "tmpfs",
                            folder], capture_output=True)
        if r.returncode != 0:
            skip("no tmpfs can be mounted here: " + r.stderr.decode(errors="replace"))

        def unmount():
            if self.prog.proc and self.prog.proc.poll() is None:
                self.prog.proc.kill()
                self.prog.proc.wait()
            subprocess.run(["umount", "-l", folder])
        self.addCleanup(unmount)
        for name in os.listdir(self.prog.folder):
            if name != os.path.basename(self.prog.log):
                shutil.copy2(os.path.join(self.prog.folder, name), folder)
        picture = os.path.join(folder, os.path.basename(self.prog.picture))
        self.prog.exe = os.path.join(folder, os.path.basename(self.prog.exe))
        self.prog.ini = os.path.join(folder, "GLIMMER.INI")
        self.prog.write_ini({"FILE": picture, "TOP": " 3000", "LEFT": " 4605"})
        return folder

    def exit_and_answer(self, key, while_asked=None):
        """終了, the box about the failed save, and the answer given by key."""
        main = self.x.wait_window("Glimmerpad 2", viewable=True)
        g = self.x.geometry(main)
        l, t, w, h = MAIN_EXIT
        self.x.mousemove(g.x + (l + w // 2) // TPP, g.y + (t + h // 2) // TPP)
        self.x.click(1)
        box = self.x.wait_window("警告", viewable=True)
        if while_asked:
            while_asked()
        self.x.activate(box)
        self.x.key(key)
        self.assertEqual(self.prog.wait_exit(10), 0)

    def test_a_full_disk_is_told_and_saved_once_there_is_room(self):
        folder = self.on_own_file_system()
        filler = os.path.join(folder, "filler")
        with open(filler, "wb") as f:
            try:
                while True:
                    f.write(bytes(1 << 16))
                    f.flush()
            except OSError:
                pass
        before = self.prog.read_ini()
        self.start()
        self.exit_and_answer("Escape")
        self.assertEqual(self.prog.read_ini(), before)
        self.start()
        self.exit_and_answer("Return", while_asked=lambda: os.remove(filler))
        self.assert_saved()

    def test_a_read_only_home_is_told(self):
        folder = self.on_own_file_system()
        subprocess.run(["mount", "-o", "remount,ro", folder], check=True)
        # Beside the program nothing can be written: the user's config folder cannot be made.
        self.start(env=dict(self.x.env, HOME=folder))
        self.exit_and_answer("Escape")
        self.assertNotIn(b"TIME=", self.prog.read_ini())

    def test_a_file_owned_by_another_user_is_told(self):
        prefix, env = self.as_other_user()
        os.chown(self.prog.ini, 0, 0)
        os.chmod(self.prog.ini, 0o644)
        before = self.prog.read_ini()
        self.start(prefix, env)
        self.exit_and_answer("Escape")
        self.assertEqual(self.prog.read_ini(), before)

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
