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
from test_screen import contrast  # noqa: E402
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

    def test_lintian_finds_no_error_and_no_missing_hardening(self):
        r = run(["lintian", "--fail-on", "error", "--pedantic", "--display-info", self.deb],
                timeout=300)
        out = r.stdout.decode(errors="replace")
        self.assertFalse([l for l in out.splitlines() if l.startswith("E:")], out)
        self.assertEqual(r.returncode, 0, out + r.stderr.decode(errors="replace"))
        # Stack protector, fortified calls, read-only relocations bound at once, PIE; and what
        # a careful package strips.
        self.assertNotIn("hardening-", out)
        self.assertNotIn("binary-has-unneeded-section", out)

    def test_licence_stated_for_redistribution(self):
        with open(os.path.join(self.usr, "share", "doc", "glimmerpad2", "copyright")) as f:
            copyright = f.read()
        self.assertTrue(copyright.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        stanzas = [dict(re.findall(r"^([A-Za-z-]+): ?(.*)$", s, re.M))
                   for s in copyright.split("\n\n")]
        program = next(s for s in stanzas if s.get("Files") == "*")
        self.assertEqual(program["License"], "Expat")
        self.assertIn("the Glimmerpad 2 developers", program["Copyright"])
        # Every short name used has its text.
        used = {s["License"].split("\n")[0] for s in stanzas if "Files" in s}
        texts = {s["License"] for s in stanzas if "Files" not in s and "License" in s}
        self.assertLessEqual(used - {"public-domain"}, texts)
        with open(os.path.join(SOURCE, "LICENSE")) as f:
            self.assertIn("the Glimmerpad 2 developers", f.read())
        metainfo = glob.glob(os.path.join(self.usr, "share", "metainfo", "*.metainfo.xml"))[0]
        with open(metainfo, encoding="utf-8") as f:
            xml = f.read()
        self.assertIn("<project_license>MIT</project_license>", xml)
        self.assertIn("<metadata_license>FSFAP</metadata_license>", xml)

    def test_manual_reads_in_any_locale(self):
        need("man", "mandoc")
        page = os.path.join(self.usr, "share", "man", "man1", "glimmerpad2.1.gz")
        for lang in ("C", "C.UTF-8"):
            with self.subTest(lang=lang):
                env = dict(os.environ, LANG=lang, LC_ALL=lang, MANWIDTH="80")
                r = run(["man", "-l", page], env=env)
                self.assertEqual((r.returncode, r.stderr.decode()), (0, ""))
                text = " ".join(r.stdout.decode().split())
                # Each button by its English name; by its caption too where it can be shown.
                for gloss in ("Change settings", "Help", "Exit"):
                    self.assertIn(gloss, text)
                self.assertEqual("設定変更" in text, lang == "C.UTF-8")
        r = run(["mandoc", "-Tlint", "-W", "style", page])
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, b""))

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
        self.assertIn("\nTryExec=glimmerpad2\n", entry)
        self.assertIn("\nIcon=glimmerpad2\n", entry)
        self.assertIn("\nName[ja]=", entry)
        self.assertIn("\nComment[ja]=", entry)
        metainfo = glob.glob(os.path.join(self.usr, "share", "metainfo", "*.metainfo.xml"))
        self.assertEqual(len(metainfo), 1)
        r = run(["appstreamcli", "validate", "--pedantic", "--no-net", metainfo[0]])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(metainfo[0], encoding="utf-8") as f:
            xml = f.read()
        for part in ('<name xml:lang="ja">', '<summary xml:lang="ja">', '<url type="homepage">',
                     '<screenshot type="default">', "in Japanese"):
            self.assertIn(part, xml)
        # The screenshot it names is the one in the tree.
        shot = re.search(r"<image[^>]*>[^<]*/(data/[^<]*)</image>", xml).group(1)
        self.assertEqual(png_size(os.path.join(SOURCE, shot)), (800, 500))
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
        # Its encoding declared first, so that man converts it for the locale.
        self.assertTrue(man.startswith('.\\" -*- coding: UTF-8 -*-\n.TH GLIMMERPAD2 1 '))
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

    def run_installed(self, x, home, prefix, check_picture):
        """The installed program started by the user of home, its picture window checked once
        it is shown, then ended by "終了"."""
        runtime = tempfile.mkdtemp(prefix="runtime-", dir=self.tmp)
        if os.geteuid() == 0:
            os.chown(runtime, NOBODY, NOBODY)
        env = dict(x.env, HOME=home, XDG_RUNTIME_DIR=runtime)
        proc = x.spawn("glimmerpad2", prefix + [os.path.join(self.usr, "bin", "glimmerpad2")],
                       env=env, cwd=home)
        main = x.wait_window("Glimmerpad 2", viewable=True)
        box = x.wait_window("Form1")
        wait_until(lambda: x.viewable(box), 10, what="the picture")
        check_picture(x.geometry(box))
        wait_until(lambda: x.cardinals(main, "_NET_FRAME_EXTENTS"), 10, what="its frame")
        w = x.geometry(main)
        l, t, bw, bh = EXIT_BUTTON
        x.mousemove(w.x + (l + bw // 2) // TPP, w.y + (t + bh // 2) // TPP)
        x.click(1)
        self.assertEqual(proc.wait(10), 0)

    def test_first_start_of_the_installed_program_shows_the_sample(self):
        require_tools()
        home = os.path.join(self.tmp, "home-first")
        prefix = self.installed_env(home)
        self.assertFalse(os.path.exists(os.path.join(self.usr, "bin", "GLIMMER.INI")))
        sample = os.path.join(self.usr, "share", "glimmerpad2", "sample.bmp")
        assert_labels_legible(self, sample)
        with X11Session() as x:
            def sample_shown(g):
                self.assertEqual((g.width, g.height), (320, 240))
                assert_sample_shown(self, x, g)
            self.run_installed(x, home, prefix, sample_shown)
        with open(os.path.join(home, ".config", "glimmerpad2", "GLIMMER.INI"), "rb") as f:
            self.assertIn(b"FILE=" + os.path.realpath(sample).encode(), f.read())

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
            self.run_installed(x, home, prefix, lambda g: self.assertEqual(
                (g.x, g.y, g.width, g.height), (200, 100, 100, 80)))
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
        with open(desktop, encoding="utf-8") as f:
            self.assertIn("\nTryExec=%s\n" % exe, f.read())
        for size in ICON_SIZES:
            self.assertTrue(os.path.exists(os.path.join(
                prefix, "share", "icons", "hicolor", "%dx%d" % (size, size), "apps",
                "glimmerpad2.png")))
        self.assertTrue(os.path.exists(os.path.join(prefix, "share", "man", "man1",
                                                    "glimmerpad2.1.gz")))
        # A settings file beside the program (an earlier install's) is the user's and stays.
        with open(os.path.join(prefix, "bin", "GLIMMER.INI"), "wb") as f:
            f.write(b"[BMP]\r\nTOP= 15\r\n")
        # The uninstall takes the login's autostart entry of this program with it.
        home = tempfile.mkdtemp(prefix="gp-home-")
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        env = no_display_env(home)
        r = run([exe, "--autostart", "on"], env=env, timeout=10)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = run(["bash", script, "uninstall", prefix], env=env, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(files_under(prefix), before | {"bin", "bin/GLIMMER.INI"})
        self.assertEqual(files_under(home), {".config", ".config/autostart"})
        # A second uninstall finds nothing and says so.
        r = run(["bash", script, "uninstall", prefix], timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"Nothing of Glimmerpad 2 is installed", r.stderr)


class FirstRun(unittest.TestCase):
    def test_make_run_shows_the_sample_then_keeps_the_users_settings(self):
        require_tools()
        # The build's layout, copied: the program and the sample picture beside its folder.
        tmp = tempfile.mkdtemp(prefix="gp-firstrun-")
        self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
        os.makedirs(os.path.join(tmp, "src"))
        os.makedirs(os.path.join(tmp, "share", "glimmerpad2"))
        exe = os.path.join(tmp, "src", os.path.basename(binary()))
        shutil.copy2(binary(), exe)
        sample = os.path.join(tmp, "share", "glimmerpad2", "sample.bmp")
        shutil.copy2(os.path.join(build_dir(), "share", "glimmerpad2", "sample.bmp"), sample)
        assert_labels_legible(self, sample)
        ini = os.path.join(tmp, "src", "GLIMMER.INI")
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
                    shot = assert_sample_shown(self, x, g)
                    # The clock's black text over it.
                    self.assertTrue(any(max(shot.pixel(g.x + px, g.y + py)) < 60
                                        for px in range(53) for py in range(11, 28)))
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


def assert_sample_shown(test, x, g):
    """The sample's sky at the top, its hills at the bottom, once painted (a window is viewable
    before its first frame is drawn); gives that screenshot."""
    seen = []

    def sky_and_hills():
        shot = x.screenshot()
        sky = shot.pixel(g.x + g.width // 2, g.y + g.height // 8)
        hill = shot.pixel(g.x + g.width // 4, g.y + g.height * 7 // 8)
        seen.append((shot, sky, hill))
        return (sky[2] > 150 and sky[2] > sky[0] + 50 and
                hill[1] > hill[0] + 40 and hill[1] > hill[2] + 40)
    try:
        wait_until(sky_and_hills, 10, interval=0.1, what="the sample painted")
    except TimeoutError:
        test.fail("sky and hills not seen: %s" % (seen[-1][1:],))
    return seen[-1][0]


def bmp24_pixels(path):
    """A bottom-up 24-bit BMP's pixels as rows of (r, g, b), top row first."""
    with open(path, "rb") as f:
        data = f.read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    assert bits == 24 and height > 0, (bits, height)
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(height - 1, -1, -1):
        row = data[offset + y * stride:offset + y * stride + width * 3]
        rows.append([(row[i + 2], row[i + 1], row[i]) for i in range(0, len(row), 3)])
    return rows


def assert_labels_legible(test, sample):
    """Under every label of the clock and of the calendar, at either font size, the picture is
    light enough that black keeps a contrast of at least 7:1: the clock and the calendar's
    weekdays are black by default."""
    rows = bmp24_pixels(sample)
    # The clock's labels in the large font reach 163 x 45 pixels, the calendar 168 x 121.
    worst = min(contrast(rows[y][x], (0, 0, 0)) for y in range(121) for x in range(168))
    test.assertGreaterEqual(worst, 7.0, "dark picture under the labels")


class Autostart(unittest.TestCase):
    def test_an_entry_of_another_install_outlives_an_uninstall(self):
        home = tempfile.mkdtemp(prefix="gp-home-")
        prefix = tempfile.mkdtemp(prefix="gp-prefix-")
        for folder in (home, prefix):
            self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        os.makedirs(os.path.join(prefix, "share", "glimmerpad2"))
        with open(os.path.join(prefix, "share", "glimmerpad2", "installed-files"), "w") as f:
            f.write("f share/glimmerpad2/installed-files\n")
        env = no_display_env(home)
        self.assertEqual(run([binary(), "--autostart", "on"], env=env).returncode, 0)
        r = run(["bash", os.path.join(SOURCE, "tools", "install.sh"), "uninstall", prefix],
                env=env, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertTrue(os.path.exists(os.path.join(home, ".config", "autostart",
                                                    "glimmerpad2.desktop")))

    def test_a_folder_with_a_line_break_stays_one_key(self):
        need("desktop-file-validate")
        tmp = tempfile.mkdtemp(prefix="gp-autostart-")
        self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
        folder = os.path.join(tmp, "pictures\nHidden=true\nX-GNOME-Autostart-enabled=false")
        os.makedirs(folder)
        exe = os.path.join(folder, "glimmerpad2")
        shutil.copy2(binary(), exe)
        home = os.path.join(tmp, "home")
        os.mkdir(home)
        r = run([exe, "--autostart", "on"], env=no_display_env(home), timeout=10)
        self.assertEqual(r.returncode, 0, r.stderr)
        entry = os.path.join(home, ".config", "autostart", "glimmerpad2.desktop")
        r = run(["desktop-file-validate", entry])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(entry, encoding="utf-8") as f:
            lines = f.read().splitlines()
        injected = ("Hidden", "X-GNOME-Autostart-enabled=false")
        self.assertFalse([l for l in lines if l.startswith(injected)])
        tryexec = [l[len("TryExec="):] for l in lines if l.startswith("TryExec=")]
        self.assertEqual([t.replace("\\n", "\n") for t in tryexec], [exe])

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
                    text = f.read()
                self.assertIn("\nExec=%s\n" % os.path.realpath(binary()), text)
                self.assertIn("\nTryExec=%s\n" % os.path.realpath(binary()), text)
                r = run([binary(), "--autostart", "off"], env=env, timeout=10)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertFalse(os.path.exists(entry))
                # Nothing else was written, in the home folder or beside the program.
                self.assertEqual(files_under(home) - {".config", ".config/autostart"}, set())


if __name__ == "__main__":
    unittest.main(verbosity=2)
