"""Installed like a desktop program: the Debian package (its fields, lintian, its files, the
installed program run with a home of its own), the per-user install and uninstall, and the
autostart entry. Run one group as `test_install.py Package`."""

import glob
import gzip
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11session import (Screenshot, X11Session, bmp24, require_tools, skip,  # noqa: E402
                        wait_until)

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TPP = 15
EXIT_BUTTON = (2280, 840, 615, 375)  # "終了" on the control window, twips
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
FONTS = "fonts-ipafont-gothic | fonts-noto-cjk"
NOBODY = 65534


def binary():
    path = os.environ.get("GP_BINARY")
    if not path or not os.path.exists(path):
        raise RuntimeError("GP_BINARY does not name the built program")
    return os.path.abspath(path)


def build_dir():
    """The build the program comes from: the package reuses it instead of building again."""
    folder = os.path.dirname(binary())
    while not os.path.exists(os.path.join(folder, "CPackConfig.cmake")):
        parent = os.path.dirname(folder)
        if parent == folder:
            raise RuntimeError("no CPackConfig.cmake above " + binary())
        folder = parent
    return folder


def need(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        skip("not installed: " + ", ".join(missing))


def run(argv, env=None, timeout=60, **kw):
    return subprocess.run(argv, env=env, capture_output=True, timeout=timeout, **kw)


def no_display_env(home):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_CONFIG_HOME")}
    env.update(HOME=home, QT_QPA_PLATFORM="xcb")
    return env


def exec_program(value):
    """The program that a desktop entry's Exec value names, unescaped as launchers do."""
    value = value.replace("\\\\", "\\")  # the key's own escaping of backslashes
    if value.startswith('"'):
        assert value.endswith('"') and len(value) > 1, value
        value = re.sub(r'\\(["`$\\])', r"\1", value[1:-1])
    else:
        assert not re.search(r"[ \t\n\"'\\><~|&;$*?#()`]", value), value
    return value.replace("%%", "%")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


def files_under(root):
    found = set()
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def version():
    out = run([binary(), "--version"], env=no_display_env(tempfile.gettempdir())).stdout
    return out.decode().split()[-1]


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        need("cpack", "dpkg-deb", "dpkg-shlibdeps", "lintian")
        cls.tmp = tempfile.mkdtemp(prefix="gp-deb-")
        os.chmod(cls.tmp, 0o755)
        r = run(["cpack", "-G", "DEB", "--config", os.path.join(build_dir(), "CPackConfig.cmake"),
                 "-B", cls.tmp], cwd=build_dir(), timeout=300)
        if r.returncode != 0:
            shutil.rmtree(cls.tmp, ignore_errors=True)
            raise RuntimeError("cpack failed: " + (r.stdout + r.stderr).decode(errors="replace"))
        arch = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
        cls.deb = os.path.join(cls.tmp, "glimmerpad2_%s_%s.deb" % (version(), arch))
        cls.root = os.path.join(cls.tmp, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True, timeout=60)
        cls.usr = os.path.join(cls.root, "usr")

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["chmod", "-R", "u+w", cls.tmp])
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_control_fields(self):
        info = run(["dpkg-deb", "--info", self.deb]).stdout.decode()
        fields = dict(line.strip().split(": ", 1) for line in info.splitlines()
                      if line.startswith(" ") and ": " in line and not line.startswith("  "))
        self.assertEqual(fields["Package"], "glimmerpad2")
        self.assertEqual(fields["Version"], version())
        # The libraries it links, as dpkg-shlibdeps found them, and a Japanese face.
        depends = [d.strip() for d in fields["Depends"].split(",")]
        self.assertIn(FONTS, depends)
        for lib in ("libqt6widgets6", "libqt6gui6", "libqt6core6", "libc6", "libstdc++6"):
            self.assertTrue(any(d.startswith(lib + " (>=") for d in depends), (lib, depends))
        self.assertTrue(fields["Maintainer"].endswith(">"))

    def test_lintian_finds_no_error(self):
        r = run(["lintian", "--fail-on", "error", self.deb], timeout=300)
        out = r.stdout.decode(errors="replace")
        self.assertFalse([l for l in out.splitlines() if l.startswith("E:")], out)
        self.assertEqual(r.returncode, 0, out + r.stderr.decode(errors="replace"))

    def test_files_launcher_metainfo_icons_and_manual(self):
        need("desktop-file-validate", "appstreamcli")
        exe = os.path.join(self.usr, "bin", "glimmerpad2")
        self.assertTrue(os.access(exe, os.X_OK))
        desktop = os.path.join(self.usr, "share", "applications", "glimmerpad2.desktop")
        r = run(["desktop-file-validate", desktop])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(desktop, encoding="utf-8") as f:
            entry = f.read()
        self.assertIn("\nExec=glimmerpad2\n", entry)
        self.assertIn("\nIcon=glimmerpad2\n", entry)
        metainfo = glob.glob(os.path.join(self.usr, "share", "metainfo", "*.metainfo.xml"))
        self.assertEqual(len(metainfo), 1)
        r = run(["appstreamcli", "validate", "--no-net", metainfo[0]])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        for size in ICON_SIZES:
            png = os.path.join(self.usr, "share", "icons", "hicolor", "%dx%d" % (size, size),
                               "apps", "glimmerpad2.png")
            self.assertEqual(png_size(png), (size, size))
        self.assert_svg_draws_the_same_picture(os.path.join(
            self.usr, "share", "icons", "hicolor", "scalable", "apps", "glimmerpad2.svg"),
            os.path.join(self.usr, "share", "icons", "hicolor", "256x256", "apps",
                         "glimmerpad2.png"))
        with gzip.open(os.path.join(self.usr, "share", "man", "man1", "glimmerpad2.1.gz")) as f:
            man = f.read().decode()
        self.assertTrue(man.startswith(".TH GLIMMERPAD2 1"))
        for option in ("autostart", "help", "version"):
            self.assertIn(r"\-\-" + option, man)

    def assert_svg_draws_the_same_picture(self, svg, png):
        """The hand-written SVG and the program's own drawing agree, pixel by pixel, within
        what two rasterisers' edge smoothing makes of them."""
        need("rsvg-convert", "convert")
        rendered = os.path.join(self.tmp, "svg.png")
        subprocess.run(["rsvg-convert", "-w", "256", "-h", "256", svg, "-o", rendered],
                       check=True, timeout=30)
        a, b = (Screenshot(run(["convert", p, "-background", "white", "-flatten", "-depth", "8",
                                "ppm:-"]).stdout) for p in (rendered, png))
        self.assertEqual((a.width, a.height), (b.width, b.height))
        far = sum(1 for i in range(0, len(a.pixels), 3)
                  if max(abs(p - q) for p, q in zip(a.pixels[i:i + 3], b.pixels[i:i + 3])) > 40)
        # Only the outlines of the shapes may differ.
        self.assertLess(far, a.width * a.height // 25, "%d pixels differ" % far)

    def installed_env(self, home):
        """The installed program as a user runs it: a read-only program folder and, when these
        tests run as root (who may write anywhere), an ordinary user of its own."""
        os.makedirs(home)
        os.chmod(os.path.join(self.usr, "bin"), 0o555)
        if os.geteuid() == 0:
            os.chown(home, NOBODY, NOBODY)
        return ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
                "--clear-groups", "--"] if os.geteuid() == 0 else []

    def test_help_and_version_print_without_a_display(self):
        home = os.path.join(self.tmp, "home-cli")
        prefix = self.installed_env(home)
        exe = os.path.join(self.usr, "bin", "glimmerpad2")
        env = no_display_env(home)
        for args, code, stream, text in ((["--help"], 0, "stdout", "Usage: glimmerpad2"),
                                         (["--version"], 0, "stdout", version()),
                                         (["--frobnicate"], 2, "stderr", "Usage: glimmerpad2")):
            with self.subTest(args=args):
                r = run(prefix + [exe] + args, env=env, timeout=10)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertIn(text, getattr(r, stream).decode())
        self.assertEqual(files_under(home), set(), "the settings were touched")
        self.assertFalse(os.path.exists(os.path.join(self.usr, "bin", "GLIMMER.INI")))

    def test_installed_program_keeps_its_settings_in_the_home_folder(self):
        require_tools()
        home = os.path.join(self.tmp, "home-run")
        prefix = self.installed_env(home)
        picture = os.path.join(self.tmp, "sea.bmp")
        with open(picture, "wb") as f:
            f.write(bmp24(100, 80, lambda x, y: (20, 20, 250)))
        os.chmod(picture, 0o644)
        # An administrator's file beside the installed program is the user's starting point.
        beside = os.path.join(self.usr, "bin", "GLIMMER.INI")
        os.chmod(os.path.join(self.usr, "bin"), 0o755)
        seed = b"[BMP]\r\nFILE=%s\r\nTOP= 1500\r\nLEFT= 3000\r\nSCALE= 1\r\nTIME= 4\r\n" % (
            picture.encode())
        with open(beside, "wb") as f:
            f.write(seed)
        os.chmod(beside, 0o444)
        os.chmod(os.path.join(self.usr, "bin"), 0o555)
        with X11Session() as x:
            runtime = os.path.join(self.tmp, "runtime")
            os.mkdir(runtime, 0o700)
            if os.geteuid() == 0:
                os.chown(runtime, NOBODY, NOBODY)
            env = dict(x.env, HOME=home, XDG_RUNTIME_DIR=runtime)
            proc = x.spawn("glimmerpad2", prefix + [os.path.join(self.usr, "bin", "glimmerpad2")],
                           env=env, cwd=home)
            main = x.wait_window("Glimmerpad 2", viewable=True)
            box = x.wait_window("Form1")
            wait_until(lambda: x.viewable(box), 10, what="the seeded picture")
            g = x.geometry(box)
            self.assertEqual((g.x, g.y, g.width, g.height), (200, 100, 100, 80))
            wait_until(lambda: x.cardinals(main, "_NET_FRAME_EXTENTS"), 10, what="its frame")
            w = x.geometry(main)
            l, t, bw, bh = EXIT_BUTTON
            x.mousemove(w.x + (l + bw // 2) // TPP, w.y + (t + bh // 2) // TPP)
            x.click(1)
            self.assertEqual(proc.wait(10), 0)
        own = os.path.join(home, ".config", "glimmerpad2", "GLIMMER.INI")
        with open(own, "rb") as f:
            saved = f.read()
        self.assertEqual(saved, b"[BMP]\r\nFILE=%s\r\nTOP= 1500\r\nLEFT= 3000\r\nSCALE= 1\r\n"
                         b"TIME= 4\r\n" % picture.encode().ljust(256))
        if os.geteuid() == 0:
            self.assertEqual(os.stat(own).st_uid, NOBODY)
        with open(beside, "rb") as f:
            self.assertEqual(f.read(), seed, "the installed file was changed")


class UserInstall(unittest.TestCase):
    def test_install_then_uninstall_leaves_only_the_settings_file(self):
        need("cmake", "desktop-file-validate")
        # A home folder may hold blanks; the launcher must still name the program.
        prefix = tempfile.mkdtemp(prefix="gp prefix 100%-")
        self.addCleanup(shutil.rmtree, prefix, ignore_errors=True)
        # Someone else's launcher, and an empty folder that was there before.
        os.makedirs(os.path.join(prefix, "share", "applications"))
        with open(os.path.join(prefix, "share", "applications", "other.desktop"), "w") as f:
            f.write("[Desktop Entry]\n")
        os.makedirs(os.path.join(prefix, "share", "icons"))
        before = files_under(prefix)
        script = os.path.join(SOURCE, "tools", "install.sh")
        r = run(["bash", script, "install", prefix, build_dir()], timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        exe = os.path.join(prefix, "bin", "glimmerpad2")
        r = run([exe, "--version"], env=no_display_env(prefix), timeout=10)
        self.assertEqual(r.stdout.decode().strip(), "Glimmerpad 2 version " + version())
        desktop = os.path.join(prefix, "share", "applications", "glimmerpad2.desktop")
        r = run(["desktop-file-validate", desktop])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(desktop, encoding="utf-8") as f:
            execs = [l[5:] for l in f.read().splitlines() if l.startswith("Exec=")]
        self.assertEqual([exec_program(e) for e in execs], [exe])
        for size in ICON_SIZES:
            self.assertTrue(os.path.exists(os.path.join(
                prefix, "share", "icons", "hicolor", "%dx%d" % (size, size), "apps",
                "glimmerpad2.png")))
        self.assertTrue(os.path.exists(os.path.join(prefix, "share", "man", "man1",
                                                    "glimmerpad2.1.gz")))
        # The program's folder is the user's: the settings file is written beside it.
        with open(os.path.join(prefix, "bin", "GLIMMER.INI"), "wb") as f:
            f.write(b"[BMP]\r\nTOP= 15\r\n")
        r = run(["bash", script, "uninstall", prefix], timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(files_under(prefix), before | {"bin", "bin/GLIMMER.INI"})
        # A second uninstall finds nothing and says so.
        r = run(["bash", script, "uninstall", prefix], timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"Nothing of Glimmerpad 2 is installed", r.stderr)


class FirstRun(unittest.TestCase):
    def test_make_run_shows_a_sample_then_keeps_the_users_settings(self):
        require_tools()
        # The build's layout, copied: the program and the tool that draws the sample.
        tmp = tempfile.mkdtemp(prefix="gp-firstrun-")
        self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
        for sub in ("src", "data"):
            os.mkdir(os.path.join(tmp, sub))
        exe = os.path.join(tmp, "src", os.path.basename(binary()))
        shutil.copy2(binary(), exe)
        shutil.copy2(os.path.join(build_dir(), "data", "glimmerpad2-art"),
                     os.path.join(tmp, "data", "glimmerpad2-art"))
        ini = os.path.join(tmp, "src", "GLIMMER.INI")
        sample = os.path.join(tmp, "src", "glimmerpad2-sample.bmp")
        script = os.path.join(SOURCE, "tools", "run.sh")
        with X11Session() as x:
            for run_no in (1, 2):
                with self.subTest(run=run_no):
                    proc = x.spawn("run.sh", ["bash", script, exe])
                    box = x.wait_window("Form1")
                    wait_until(lambda: x.viewable(box), 10, what="the sample picture")
                    g = x.geometry(box)
                    self.assertEqual((g.width, g.height),
                                     (320, 240) if run_no == 1 else (160, 120))
                    # The sample's sky at the top, its hills at the bottom, once painted: a
                    # window is viewable before its first frame is drawn.
                    def sky_and_hills():
                        shot = x.screenshot()
                        sky = shot.pixel(g.x + g.width // 2, g.y + g.height // 8)
                        hill = shot.pixel(g.x + g.width // 4, g.y + g.height * 7 // 8)
                        seen.append((sky, hill))
                        return (sky[2] > 150 and sky[2] > sky[0] + 50 and
                                hill[1] > hill[0] + 40 and hill[1] > hill[2] + 40)
                    seen = []
                    try:
                        wait_until(sky_and_hills, 10, interval=0.1, what="the sample painted")
                    except TimeoutError:
                        self.fail("sky and hills not seen: %s" % (seen[-1],))
                    proc.send_signal(signal.SIGTERM)
                    self.assertEqual(proc.wait(10), 0)
                    with open(ini, "rb") as f:
                        saved = f.read()
                    self.assertIn(b"FILE=" + sample.encode(), saved)
                    # The user's own choice, which the next run keeps.
                    with open(ini, "wb") as f:
                        f.write(saved.replace(b"SCALE= 1", b"SCALE= 2"))
        with open(ini, "rb") as f:
            self.assertIn(b"SCALE= 2", f.read())


class Autostart(unittest.TestCase):
    def test_on_then_off(self):
        need("desktop-file-validate")
        for xdg in (True, False):
            with self.subTest(xdg_config_home=xdg):
                tmp = tempfile.mkdtemp(prefix="gp-autostart-")
                self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
                home = os.path.join(tmp, "home")
                os.mkdir(home)
                env = no_display_env(home)
                config = os.path.join(home, ".config")
                if xdg:
                    config = os.path.join(tmp, "config")
                    env["XDG_CONFIG_HOME"] = config
                entry = os.path.join(config, "autostart", "glimmerpad2.desktop")
                r = run([binary(), "--autostart", "on"], env=env, timeout=10)
                self.assertEqual(r.returncode, 0, r.stderr)
                r = run(["desktop-file-validate", entry])
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                with open(entry, encoding="utf-8") as f:
                    self.assertIn("\nExec=%s\n" % os.path.realpath(binary()), f.read())
                r = run([binary(), "--autostart", "off"], env=env, timeout=10)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertFalse(os.path.exists(entry))
                # Nothing else was written, in the home folder or beside the program.
                self.assertEqual(files_under(home) - {".config", ".config/autostart"}, set())


if __name__ == "__main__":
    unittest.main(verbosity=2)
