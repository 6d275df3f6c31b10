"""Desktop benchmarks on a private Xvfb with openbox, all measured in the same run:

- touch-to-hide: pointer moved onto the topmost picture until the X server reports it unmapped,
  median of 20 touches, next to the floor: the X server unmapping a window of our own on request;
  target under 30 ms;
- start-up: program started until the picture's pixels are on the screen, median of runs taken
  in turn with a minimal Qt Widgets program that shows one window of the same colour at the same
  place; target at most 1.5 times the minimal program. The same minimal window with one line of
  text is reported too: it pays the font system's start, as every program that writes does.
"""

import argparse
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from x11session import Program, X11Session, wait_until  # noqa: E402

BLUE = (20, 20, 250)  # the picture's lower-left quadrant, and the minimal window's colour
PIXEL = (337, 270)    # inside both windows at 307, 200


def probe(session, args):
    out = subprocess.run([ARGS.probe] + [str(a) for a in args], env=session.env,
                         capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        raise RuntimeError("x11_probe %s: %s; windows: %s" % (args[0], out.stderr.strip(),
                                                           session.windows()))
    lines = out.stdout.split()
    return float(lines[lines.index("median") + 1]), [float(v) for v in lines[:lines.index("median")]]


def startup(session, runs, neighbours=0):
    prog = Program(session, binary=ARGS.program)
    prog.write_ini({"FILE": prog.picture, "TOP": " 3000", "LEFT": " 4605", "SCALE": " 1",
                    "TIME": " 1"})
    # Pictures beside the saved one: the settings dialog lists their folder at start-up.
    for i in range(neighbours):
        open(os.path.join(prog.folder, "N%06d.BMP" % i), "wb").close()
    ours, minimal, text = [], [], []
    for _ in range(runs):
        for command, times in (([prog.exe], ours), ([ARGS.minimal], minimal),
                               ([ARGS.minimal, "--text"], text)):
            t, _ = probe(session, ["startup", PIXEL[0], PIXEL[1], *BLUE, "--", *command])
            times.append(t)
    return statistics.median(ours), statistics.median(minimal), statistics.median(text)


def touch(session, count):
    prog = Program(session, binary=ARGS.program)
    prog.write_ini({"FILE": prog.picture, "TOP": " 3000", "LEFT": " 4605", "SCALE": " 1",
                    "TIME": " 1"})
    prog.start()
    main = session.wait_window("Glimmerpad 2", viewable=True)
    box = session.wait_window("Form1", viewable=True)
    wait_until(lambda: session.cardinals(main, "_NET_FRAME_EXTENTS"), 10)
    g = session.geometry(main)
    session.mousemove(g.x + (1200 + 247) // 15, g.y + (840 + 187) // 15)  # "ＯＫ"
    session.click(1)
    wait_until(lambda: "_NET_WM_STATE_ABOVE" in session.net_wm_state(box), 10)
    b = session.geometry(box)
    median, times = probe(session, ["touch", hex(box), b.x + 60, b.y + 45, 900, 700, count])
    prog.stop()
    return median, times


def main():
    with X11Session() as session:
        floor, _ = probe(session, ["floor", 20])
        touched, times = touch(session, 20)
        ours, minimal, text = startup(session, ARGS.runs)
        crowded, minimal2, text2 = startup(session, ARGS.runs, 100000)
    print("touch-to-hide, pointer onto the picture until unmapped (20 touches)")
    print("  median %.2f ms   min %.2f ms   max %.2f ms   target < 30 ms" %
          (touched, min(times), max(times)))
    print("  floor: X server unmapping a window on request, median %.3f ms" % floor)
    print("start-up to the first painted picture (%d runs each, in turn)" % ARGS.runs)
    print("  glimmerpad2 %.1f ms   minimal Qt window %.1f ms   ratio %.2f   target <= 1.5" %
          (ours, minimal, ours / minimal))
    print("  the same minimal window with one line of text %.1f ms   ratio %.2f" %
          (text, ours / text))
    print("  with 100 000 files beside the picture: glimmerpad2 %.1f ms   ratio %.2f to the "
          "minimal window, %.2f to the one with text" % (crowded, crowded / minimal2,
                                                        crowded / text2))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--minimal", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--runs", type=int, default=10)
    ARGS = parser.parse_args()
    main()
