"""The Makefile's set-up: each target asks for the Debian packages it uses and builds what it
needs, and the package check takes a package as installed as dpkg has it.

Usage: tree_make.py SOURCE_DIR [unittest arguments]"""

import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1))
DEPS = os.path.join(SOURCE, "tools", "deps.sh")

# What only the tests, the fuzzers or the benchmarks use: window managers and compositors beyond
# the headless start's openbox, other compilers, validators, pointer and clock tools.
NOT_FOR_THE_PROGRAM = {"xfwm4", "mutter", "kwin-x11", "weston", "xwayland", "clang-14",
                       "libfuzzer-14-dev", "libclang-rt-14-dev", "lintian", "appstream",
                       "desktop-file-utils", "mandoc", "faketime", "xdotool", "librsvg2-bin"}
PROGRAM_TARGETS = {"glimmerpad2", "glimmerpad2-data"}


def dry_run(target, display):
    """The packages `make -n TARGET` asks for and the build commands it runs (make runs the
    nested makes even then)."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("MAKE")}
    env.pop("DISPLAY", None)
    if display:
        env["DISPLAY"] = ":0"
    out = subprocess.run(["make", "-n", "-C", SOURCE, target], env=env, check=True,
                         capture_output=True, text=True).stdout
    packages, builds = set(), []
    for line in out.splitlines():
        words = line.split()
        if words[:2] == ["bash", "tools/deps.sh"]:
            packages.update(words[2:])
        elif words[:2] == ["cmake", "--build"]:
            builds.append(words)
    return packages, builds


class Targets(unittest.TestCase):
    def test_program_targets_ask_for_no_test_tool_and_build_only_the_program(self):
        for target, display in (("run", False), ("run", True), ("install", True),
                                ("deb", False)):
            with self.subTest(target=target, display=display):
                packages, builds = dry_run(target, display)
                self.assertIn("qt6-base-dev", packages)
                self.assertFalse(packages & NOT_FOR_THE_PROGRAM)
                # A virtual screen only where there is no display to start on.
                self.assertEqual("xvfb" in packages, target == "run" and not display)
                self.assertEqual(len(builds), 1, builds)
                self.assertIn("--target", builds[0])
                self.assertEqual(set(builds[0][builds[0].index("--target") + 1:]),
                                 PROGRAM_TARGETS)

    def test_the_tests_ask_for_every_desktop_they_start(self):
        sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
        import x11session
        packages, builds = dry_run("test", False)
        wanted = {wm["package"] for wm in x11session.WINDOW_MANAGERS.values()}
        self.assertLessEqual(wanted, packages)
        self.assertTrue(any("--target" not in b for b in builds), "the tests are not built")


class PackageCheck(unittest.TestCase):
    """tools/deps.sh against stand-ins for dpkg-query, apt-get, apt-cache and id."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="gp-deps-")
        self.addCleanup(self.tmp.cleanup)
        self.bin = os.path.join(self.tmp.name, "bin")
        self.log = os.path.join(self.tmp.name, "apt.log")
        os.mkdir(self.bin)
        self.tool("dpkg-query", 'p=${!#}; v=STATUS_${p//-/_}; [ -n "${!v:-}" ] || exit 1\n'
                                'printf %s "${!v}"')
        self.tool("apt-get", 'echo "apt-get $*" >>"$LOG"\n'
                             'if [ "$1" = -s ]; then echo "Inst libbig1 (1 Debian)"; fi')
        self.tool("apt-cache", 'printf "Package: libbig1\\nSize: 2500000\\n'
                               'Installed-Size: 10240\\n\\n"')
        self.tool("id", 'echo "$UID_OF_USER"')

    def tool(self, name, body):
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write("#!/bin/bash\n" + body + "\n")
        os.chmod(path, 0o755)

    def check(self, statuses, uid):
        env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ["PATH"], LOG=self.log,
                   UID_OF_USER=str(uid))
        env.update({"STATUS_" + p.replace("-", "_"): s for p, s in statuses.items()})
        r = subprocess.run(["bash", DEPS, *statuses], env=env, capture_output=True, text=True,
                           timeout=30)
        if not os.path.exists(self.log):
            return r, ""
        with open(self.log) as f:
            return r, f.read()

    def test_installed_or_waiting_for_its_triggers_is_installed(self):
        for status in ("installed", "triggers-pending", "triggers-awaited"):
            with self.subTest(status=status):
                r, apt = self.check({"qt6-base-dev": status, "cmake": "installed"}, uid=0)
                self.assertEqual((r.returncode, r.stdout, apt), (0, "", ""), r.stderr)

    def test_missing_packages_are_installed_as_root_without_recommends(self):
        r, apt = self.check({"cmake": "installed", "mandoc": "", "xvfb": "half-configured"},
                            uid=0)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(apt.splitlines(), [
            "apt-get update",
            "apt-get install -y --no-install-recommends mandoc xvfb"])

    def test_a_user_is_told_both_lines_and_the_size(self):
        r, apt = self.check({"cmake": "installed", "mandoc": "", "xvfb": "config-files"},
                            uid=1000)
        self.assertEqual(r.returncode, 1)
        line = "apt-get install -y --no-install-recommends mandoc xvfb"
        self.assertIn("\n  apt-get update && " + line + "\n", r.stdout)
        self.assertIn("\n  sudo apt-get update && sudo " + line + "\n", r.stdout)
        self.assertIn("1 package: about 2.5 MB to download, 10.5 MB on disk", r.stdout)
        # Only asked what it would do.
        self.assertTrue(all(l.startswith("apt-get -s ") for l in apt.splitlines()), apt)


if __name__ == "__main__":
    unittest.main(verbosity=2)
