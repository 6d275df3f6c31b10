"""Beside other users of the machine: a link planted in a shared folder never makes the program
read, replace or delete the user's own files, and a program installed for the user keeps its
settings in the user's own folder. Another user and the victim are real processes of their own
user ids (setpriv); the tests run as root, as CI does, and skip otherwise. Run one test as
`test_other_users.py OtherUsers.test_name`."""

import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11session import X11Session, require_tools, skip, wait_until  # noqa: E402

NOTES = b"my notes\n"
BACKUP = b"my notes, the copy I keep\n"
SETTINGS = b"[BMP]\r\nFILE=\r\nTOP= 1500\r\nLEFT= 3000\r\nSCALE= 1\r\nTIME= 4\r\n"

def free_ids(count):
    """User ids that no account has: the tests' users exist only as the processes run as them."""
    found = []
    uid = 61000
    while len(found) < count:
        try:
            pwd.getpwuid(uid)
        except KeyError:
            found.append(uid)
        uid += 1
    return found


class User:
    def __init__(self, uid, home):
        self.uid = uid
        self.home = home

    def argv(self, *argv):
        return ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.uid, "--clear-groups",
                "--"] + list(argv)

    def run(self, *argv):
        r = subprocess.run(self.argv(*argv), capture_output=True, timeout=20)
        if r.returncode != 0:
            raise RuntimeError("%s failed: %s" % (" ".join(argv), r.stderr.decode()))


class OtherUsers(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            skip("switching users needs root")
        if shutil.which("setpriv") is None:
            skip("not installed: setpriv (Debian: util-linux)")
        binary = os.environ.get("GP_BINARY")
        if not binary or not os.path.exists(binary):
            raise RuntimeError("GP_BINARY does not name the built program")
        self.x = X11Session()
        self.x.__enter__()
        self.addCleanup(self.x.stop)
        self.area = tempfile.mkdtemp(prefix="gp-users-")
        self.addCleanup(shutil.rmtree, self.area, ignore_errors=True)
        os.chmod(self.area, 0o755)
        # A copy every user may read, as an installed or downloaded program is.
        self.binary = os.path.join(self.area, "glimmerpad2")
        shutil.copy(binary, self.binary)
        os.chmod(self.binary, 0o755)
        victim, attacker = free_ids(2)
        self.victim = self.make_user(victim, "victim")
        self.attacker = self.make_user(attacker, "attacker")
        self.notes = os.path.join(self.victim.home, "notes.txt")
        for path, data in ((self.notes, NOTES), (self.notes + ".backup", BACKUP)):
            self.victim.run("sh", "-c", 'printf "%s" "$1" > "$2"', "-", data.decode(), path)
        self.own = os.path.join(self.victim.home, ".config", "glimmerpad2", "GLIMMER.INI")
        self.starts = 0

    def make_user(self, uid, name):
        home = os.path.join(self.area, name)
        os.mkdir(home, 0o755)
        os.chown(home, uid, uid)
        runtime = os.path.join(home, "runtime")
        os.mkdir(runtime, 0o700)
        os.chown(runtime, uid, uid)
        return User(uid, home)

    def folder(self, owner, name, mode):
        """A folder of the owner's, or root's for None."""
        path = os.path.join(self.area, name)
        os.mkdir(path)
        if owner:
            os.chown(path, owner.uid, owner.uid)
        os.chmod(path, mode)
        return path

    def copy_program(self, folder, name="glimmerpad2"):
        """The victim copies the program into a folder, as a user unpacking it would."""
        exe = os.path.join(folder, name)
        self.victim.run("cp", self.binary, exe)
        return exe

    def start(self, exe):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": self.x.display,
               "HOME": self.victim.home, "XDG_RUNTIME_DIR": os.path.join(self.victim.home, "runtime"),
               "LANG": "C.UTF-8", "QT_QPA_PLATFORM": "xcb"}
        self.starts += 1
        log = os.path.join(self.area, "program-%d.log" % self.starts)
        with open(log, "wb") as out:
            proc = self.x.spawn("glimmerpad2", self.victim.argv(exe), env=env, cwd=self.victim.home,
                                stdout=out, stderr=subprocess.STDOUT)
        self.addCleanup(self.print_log, log)
        return proc

    def print_log(self, log):
        with open(log, "rb") as f:
            said = f.read().decode(errors="replace").strip()
        if said:
            print("--- %s ---\n%s" % (os.path.basename(log), said))

    def control_windows(self):
        return [w for w in self.x.find_windows("Glimmerpad 2") if self.x.viewable(w)]

    def run_and_quit(self, exe):
        """Starts the program, waits for its control window and ends it as a logout does."""
        proc = self.start(exe)
        self.x.wait_window("Glimmerpad 2", viewable=True, timeout=15)
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(10), 0)
        wait_until(lambda: not self.control_windows(), 10, what="the control window to go")

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def assert_notes_untouched(self):
        self.assertEqual(self.read(self.notes), NOTES)
        self.assertEqual(self.read(self.notes + ".backup"), BACKUP)
        self.assertEqual(sorted(os.listdir(self.victim.home)),
                         [".config", "notes.txt", "notes.txt.backup", "runtime"])

    # 1: links planted by another user ---------------------------------------------------------

    def test_a_link_planted_in_a_shared_folder_is_not_followed(self):
        # The attacker's link names the victim's notes. The program runs, keeps its settings in
        # the victim's own folder, and reads, replaces and deletes nothing the link leads to.
        rows = [("sticky folder open to all (1777)", 0o1777, False),
                ("folder open to all (0777)", 0o777, False),
                ("the victim's own link into a sticky shared folder", 0o1777, True)]
        for what, mode, through_own_link in rows:
            with self.subTest(what):
                shutil.rmtree(os.path.join(self.victim.home, ".config"), ignore_errors=True)
                share = self.folder(None, "share-%o-%d" % (mode, through_own_link), mode)
                planted = os.path.join(share, "GLIMMER.INI")
                self.attacker.run("ln", "-s", self.notes, planted)
                if through_own_link:
                    mine = self.folder(self.victim, "tools-%o" % mode, 0o755)
                    exe = self.copy_program(mine)
                    self.victim.run("ln", "-s", planted, os.path.join(mine, "GLIMMER.INI"))
                else:
                    exe = self.copy_program(share)
                self.run_and_quit(exe)
                self.assert_notes_untouched()
                self.assertEqual(os.readlink(planted), self.notes)
                self.assertTrue(self.read(self.own).startswith(b"[BMP]"),
                                "the settings are not in the victim's own folder")
                self.assertEqual(os.stat(self.own).st_uid, self.victim.uid)

    def test_an_installed_program_keeps_its_settings_in_the_users_folder(self):
        # A program installed for the user alone (make install: ~/.local/bin) takes the file
        # that an earlier version left beside it over once; afterwards its folder holds only
        # what the install put there.
        prefix = os.path.join(self.victim.home, ".local")
        self.victim.run("mkdir", "-p", os.path.join(prefix, "bin"))
        exe = self.copy_program(os.path.join(prefix, "bin"))
        beside = os.path.join(prefix, "bin", "GLIMMER.INI")
        self.victim.run("sh", "-c", 'printf "%s" "$1" > "$2"', "-", SETTINGS.decode(), beside)
        for run in range(2):
            self.run_and_quit(exe)
            self.assertEqual(os.listdir(os.path.join(prefix, "bin")), ["glimmerpad2"],
                             "run %d" % run)
            saved = self.read(self.own)
            for line in (b"TOP= 1500", b"LEFT= 3000", b"TIME= 4"):
                self.assertIn(b"\r\n" + line + b"\r\n", saved, "run %d" % run)


if __name__ == "__main__":
    require_tools()
    unittest.main(verbosity=2)
