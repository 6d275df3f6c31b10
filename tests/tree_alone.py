"""The tests that read test pictures, configured, built and run from a copy of the source tree
with nothing beside it, as in a fresh clone: a test that reaches outside the tree fails here.

Usage: tree_alone.py SOURCE_DIR [TEST_REGEX]"""

import os
import shutil
import subprocess
import sys
import tempfile


def tree_files(source):
    """The files a commit of the tree would hold: tracked ones and new ones git does not ignore,
    or, outside a git checkout, everything but build folders."""
    try:
        out = subprocess.run(
            ["git", "-C", source, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
            check=True, capture_output=True).stdout
        return [f for f in out.decode().split("\0")
                if f and os.path.lexists(os.path.join(source, f))]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for root, dirs, files in os.walk(source):
            if root == source:
                dirs[:] = [d for d in dirs if not d.startswith("build") and d != ".git"]
            found += [os.path.relpath(os.path.join(root, f), source) for f in files]
        return found


def copy_tree(source, target):
    for rel in tree_files(source):
        dest = os.path.join(target, rel)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        shutil.copy2(os.path.join(source, rel), dest, follow_symlinks=False)


def run(argv, **kw):
    print("+", " ".join(argv), flush=True)
    if subprocess.run(argv, **kw).returncode != 0:
        sys.exit("failed: " + " ".join(argv))


def main():
    source = os.path.abspath(sys.argv[1])
    pattern = sys.argv[2] if len(sys.argv) > 2 else "^bmp_"
    env = {k: v for k, v in os.environ.items() if not k.startswith("GP_")}
    with tempfile.TemporaryDirectory(prefix="gp-tree-alone-") as top:
        tree = os.path.join(top, "glimmerpad2")
        build = os.path.join(tree, "build")
        copy_tree(source, tree)
        run(["cmake", "-S", tree, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
             "-DGP_BENCH=OFF"], env=env, stdout=subprocess.DEVNULL)
        listing = subprocess.run(["ctest", "-N", "-R", pattern], cwd=build, env=env, check=True,
                                 capture_output=True, text=True).stdout
        names = [line.split(":", 1)[1].strip() for line in listing.splitlines()
                 if line.strip().startswith("Test ") and ":" in line]
        if not names:
            sys.exit("no test matches " + pattern)
        run(["cmake", "--build", build, "--target", *names], env=env, stdout=subprocess.DEVNULL)
        run(["ctest", "-R", pattern, "--output-on-failure", "--no-tests=error",
             "-j", str(os.cpu_count() or 2)], cwd=build, env=env)


if __name__ == "__main__":
    main()
