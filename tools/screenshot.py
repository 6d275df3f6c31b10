"""Makes the screenshot that the metainfo shows: the built program's first start (the sample
picture with the clock over it, and the control window) on a virtual screen with openbox.

Usage: python3 tools/screenshot.py BUILD OUT.png"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from x11session import PICTURE_TITLE, X11Session, wait_until  # noqa: E402


def main():
    build, out = sys.argv[1], os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory(prefix="gp-shot-") as tmp, \
            X11Session(width=800, height=500) as x:
        # The installed layout, with a home of its own: a first start.
        os.makedirs(os.path.join(tmp, "bin"))
        os.makedirs(os.path.join(tmp, "share", "glimmerpad2"))
        exe = os.path.join(tmp, "bin", "glimmerpad2")
        shutil.copy2(os.path.join(build, "src", "glimmerpad2"), exe)
        shutil.copy2(os.path.join(build, "share", "glimmerpad2", "sample.bmp"),
                     os.path.join(tmp, "share", "glimmerpad2", "sample.bmp"))
        x.spawn("glimmerpad2", [exe], env=dict(x.env, HOME=tmp), cwd=tmp)
        main_window = x.wait_window("Glimmerpad 2", viewable=True)
        box = x.wait_window(PICTURE_TITLE, viewable=True)
        wait_until(lambda: x.cardinals(main_window, "_NET_FRAME_EXTENTS"), 10, what="its frame")
        # The picture moved off the corner, as a user places it, and its first frame drawn.
        x.xdotool("windowmove", box, 60, 60)
        wait_until(lambda: (x.geometry(box).x, x.geometry(box).y) == (60, 60), 10,
                   what="the picture moved")
        subprocess.run(["sleep", "1"], check=True)
        x.run("import", "-window", "root", out)
    print("screenshot written to " + out)


if __name__ == "__main__":
    main()
