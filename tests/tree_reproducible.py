"""Two builds of one tree in two folders, each with a build folder of another name, install
the same bytes: the folders are kept out of what the build makes.

Usage: tree_reproducible.py SOURCE_DIR"""

import filecmp
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tree_alone import copy_tree  # noqa: E402


def main():
    source = os.path.abspath(sys.argv[1])
    env = {k: v for k, v in os.environ.items() if not k.startswith("GP_")}
    with tempfile.TemporaryDirectory(prefix="gp-repro-") as top:
        builds = []
        for tree, build in (("one/glimmerpad2", "build"), ("two/src-copy", "out-of-tree")):
            tree = os.path.join(top, tree)
            copy_tree(source, tree)
            build = os.path.join(tree if build == "build" else top, build)
            subprocess.run(["cmake", "-S", tree, "-B", build, "-G", "Ninja",
                            "-DCMAKE_BUILD_TYPE=RelWithDebInfo"], env=env, check=True,
                           stdout=subprocess.DEVNULL)
            builds.append(build)
        jobs = max(1, (os.cpu_count() or 2) // 2)
        running = [subprocess.Popen(["cmake", "--build", b, "-j", str(jobs), "--target",
                                     "glimmerpad2", "glimmerpad2-data"], env=env,
                                    stdout=subprocess.DEVNULL) for b in builds]
        if any(p.wait() != 0 for p in running):
            sys.exit("a build failed")
        roots = []
        for b in builds:
            root = b + "-root"
            subprocess.run(["cmake", "--install", b, "--prefix", "/usr", "--strip"],
                           env=dict(env, DESTDIR=root), check=True, stdout=subprocess.DEVNULL)
            roots.append(root)
        differ = compare(*roots)
        if differ:
            sys.exit("the two builds differ in: " + ", ".join(differ))
        print("%d installed files, the same bytes in both builds" % count(roots[0]))


def compare(a, b, rel=""):
    c = filecmp.dircmp(os.path.join(a, rel), os.path.join(b, rel))
    differ = [os.path.join(rel, n) for n in c.left_only + c.right_only + c.funny_files]
    _, mismatch, errors = filecmp.cmpfiles(c.left, c.right, c.common_files, shallow=False)
    differ += [os.path.join(rel, n) for n in mismatch + errors]
    for d in c.common_dirs:
        differ += compare(a, b, os.path.join(rel, d))
    return differ


def count(root):
    return sum(len(files) for _, _, files in os.walk(root))


if __name__ == "__main__":
    main()
