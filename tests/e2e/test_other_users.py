"""Beside other users of the machine: a link planted in a shared folder never makes the program
read, replace or delete the user's own files, and a program installed for the user keeps its
settings in the user's own folder; the user's own copies of the settings file survive the
start-up; a name taken by another user does not stop the program, and a hard link of the program
is the same program. Another user and the victim are real processes of their own user ids
(setpriv); the tests run as root, as CI does, and skip otherwise. Run one test as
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
from x11session import X11Session, require_tools, skip, stays, wait_until  # noqa: E402

NOTES = b"my notes\n"
BACKUP = b"my notes, the copy I keep\n"
SETTINGS = b"[BMP]\r\nFILE=\r\nTOP= 1500\r\nLEFT= 3000\r\nSCALE= 1\r\nTIME= 4\r\n"

# Binds each name given on the command line in the abstract namespace and listens there, as a
# program of its own would, until it is stopped.
SQUATTER = r"""
import signal, socket, sys
held = []
for name in sys.argv[1:]:
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind("\0" + name)
    s.listen(8)
    held.append(s)
print("ready", flush=True)
signal.pause()
"""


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

    # 2: the user's own copies of the settings file ------------------------------------------

    def test_the_users_own_copies_of_the_settings_file_survive(self):
        mine = self.folder(self.victim, "tools", 0o755)
        exe = self.copy_program(mine)
        copies = ["GLIMMER.INI.backup", "GLIMMER.INI.BACKUP", "GLIMMER.INI.old001",
                  "GLIMMER.INI.2024Q1", "GLIMMER.INI.bak", "GLIMMER.INI~"]
        for name in ["GLIMMER.INI"] + copies:
            self.victim.run("sh", "-c", 'printf "%s" "$1" > "$2"', "-", SETTINGS.decode(),
                            os.path.join(mine, name))
        self.run_and_quit(exe)
        left = [f for f in os.listdir(mine) if f != ".GLIMMER.INI.lock"]
        self.assertEqual(sorted(left), sorted(["glimmerpad2", "GLIMMER.INI"] + copies))
        for name in copies:
            self.assertEqual(self.read(os.path.join(mine, name)), SETTINGS, name)
        self.assertIn(b"\r\nTIME= 4\r\n", self.read(os.path.join(mine, "GLIMMER.INI")))

    # 3: the single instance ----------------------------------------------------------------------

    def instance_names(self, pid):
        """The abstract socket names that a process holds."""
        inodes = set()
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
        names = set()
        with open("/proc/net/unix") as f:
            next(f)
            for line in f:
                fields = line.split()
                if len(fields) >= 8 and fields[6] in inodes and fields[7].startswith("@"):
                    names.add(fields[7][1:])
        return names

    def test_a_name_taken_by_another_user_does_not_stop_the_program(self):
        mine = self.folder(self.victim, "tools", 0o755)
        exe = self.copy_program(mine)
        # The names the program holds while it runs, as anyone may read them.
        proc = self.start(exe)
        self.x.wait_window("Glimmerpad 2", viewable=True, timeout=15)
        names = wait_until(lambda: self.instance_names(proc.pid), 5, what="the program's names")
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(10), 0)
        wait_until(lambda: not self.control_windows(), 10, what="the control window to go")
        # The other user takes every one of them before the victim's next start.
        # An interpreter that every user may run, not one in the tester's home.
        python = shutil.which("python3", path="/usr/bin:/bin") or sys.executable
        squatter = self.x.spawn("squatter", self.attacker.argv(python, "-c", SQUATTER,
                                                               *sorted(names)),
                                stdout=subprocess.PIPE)
        self.assertEqual(squatter.stdout.readline(), b"ready\n")
        first = self.start(exe)
        wait_until(lambda: first.poll() is not None or self.control_windows(), 15,
                   what="the control window")
        self.assertIsNone(first.poll(), "the program ended at once")
        # The victim's own instance still makes a second start end, at once and silently.
        second = self.start(exe)
        self.assertEqual(second.wait(10), 0)
        self.assertEqual(len(self.control_windows()), 1)
        first.send_signal(signal.SIGTERM)
        self.assertEqual(first.wait(10), 0)
        self.x.stop_process(squatter)

    def test_a_hard_link_of_the_program_is_the_same_program(self):
        mine = self.folder(self.victim, "tools", 0o755)
        exe = self.copy_program(mine)
        self.victim.run("ln", exe, os.path.join(mine, "glimmerpad2-link"))
        ini = os.path.join(mine, "GLIMMER.INI")
        self.victim.run("sh", "-c", 'printf "%s" "$1" > "$2"', "-", SETTINGS.decode(), ini)
        first = self.start(exe)
        self.x.wait_window("Glimmerpad 2", viewable=True, timeout=15)
        stamp = os.stat(ini).st_mtime_ns
        second = self.start(os.path.join(mine, "glimmerpad2-link"))
        try:
            self.assertEqual(second.wait(10), 0)
        except subprocess.TimeoutExpired:
            self.fail("the hard link started a second instance on the same settings file")
        self.assertTrue(stays(lambda: len(self.control_windows()) == 1, 0.5))
        self.assertEqual((self.read(ini), os.stat(ini).st_mtime_ns), (SETTINGS, stamp))
        first.send_signal(signal.SIGTERM)
        self.assertEqual(first.wait(10), 0)


if __name__ == "__main__":
    require_tools()
    unittest.main(verbosity=2)
