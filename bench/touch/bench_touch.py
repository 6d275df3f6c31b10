"""Touch cycles of the picture against a plain xcb window, under openbox in Xvfb 1920x1080.

First the offscreen cycle in the program's own process (bench_touch_offscreen). Then, at each
picture size, runs of the program, of a plain xcb window (bench_touch_plain) and of a minimal Qt
window that hides and shows itself with QWidget::hide and show (bench_touch_qt), taken in turn
in the same session: each shows a picture of one colour at 100, 100 above all windows; the
pointer is moved onto it through XTEST until the X server reports it unmapped, then away until
it has come back by itself, its erase time of one second counted out. Per cycle: the processor
time of the client (every thread, from the scheduler's figures in /proc) and of the X server,
and the time from the touch until the window is unmapped; beside them the client's time beyond
what it spends in as long shown and left alone (the program's clock ticks meanwhile). Limits: the program's processor time
per cycle at most 3 times the plain window's, its hide at most 1.5 times its. The Qt window is
reported beside them: what the toolkit's own hide and show cost. Exits 1 when a limit is missed.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "desktop"))
from x11session import PICTURE_TITLE, Program, X11Session, wait_until  # noqa: E402
from run_bench import rle8, tuck_away  # noqa: E402

BLUE = (20, 20, 250)
PLACE = (100, 100)
TOUCH = (160, 145)  # on both windows
AWAY = (40, 40)     # beside both, whatever their size
SIZES = ((400, 300), (4000, 3000))
IDLE_S = 2.0
CHECKS = []


def run_ms(pid):
    """Processor time of every thread of a process, in ms."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that just ended
    return total / 1e6


def settled(pids):
    """The processor times of pids once together they have used at most 0.5 ms in 300 ms."""
    last = [run_ms(p) for p in pids]
    for _ in range(100):
        time.sleep(0.3)
        now = [run_ms(p) for p in pids]
        if sum(now) - sum(last) <= 0.5:
            return now
        last = now
    return now


def probe(session, *args):
    out = subprocess.run([ARGS.probe, *[str(a) for a in args]], env=session.env,
                         capture_output=True, text=True, timeout=900)
    if out.returncode != 0:
        raise RuntimeError("x11_probe %s: %s" % (args[0], out.stderr.strip()))
    lines = out.stdout.split()
    return [float(v) for v in lines[:lines.index("median")]]


def program(session, size, binary=None):
    """The program showing a picture of size, tucked away: (process, picture window, stop)."""
    w, h = size
    prog = Program(session, binary=binary or ARGS.program, picture=None)
    picture = os.path.join(prog.folder, "PICTURE.BMP")
    with open(picture, "wb") as f:
        f.write(rle8(w, h, BLUE))
    prog.write_ini({"FILE": picture, "LEFT": " %d" % (PLACE[0] * 15),
                    "TOP": " %d" % (PLACE[1] * 15), "SCALE": " 1", "TIME": " 1"})
    prog.start()
    try:
        main = session.wait_window("Glimmerpad 2", viewable=True, timeout=30)
        box = session.wait_window(PICTURE_TITLE, viewable=True, timeout=30)
        wait_until(lambda: session.cardinals(main, "_NET_FRAME_EXTENTS"), 10)
        tuck_away(session, main, box, AWAY)
    except BaseException:
        prog.stop()
        raise
    return prog.proc, box, prog.stop


def baseline(binary, title):
    def start(session, size):
        proc = session.spawn(title, [binary, *map(str, PLACE), *map(str, size), "1000"])
        win = session.wait_window(title, viewable=True, timeout=30)
        wait_until(lambda: "_NET_WM_STATE_ABOVE" in session.net_wm_state(win), 30,
                   what="the %s in the above-all layer" % title)
        return proc, win, lambda: session.stop_process(proc)
    return start


def cycles(session, start, size, count):
    """count touch cycles: (hide ms of each, processor ms per cycle of the client and of the
    X server, the client's beyond what it spends alone in the same time)."""
    proc, win, stop = start(session, size)
    try:
        b = session.geometry(win)
        if (b.x, b.y) != PLACE:
            raise RuntimeError("the window manager put the window at %d, %d" % (b.x, b.y))
        at = (hex(win), *TOUCH, *AWAY)
        probe(session, "touch", *at, 1)  # what the client starts lazily
        session.mousemove(*AWAY)
        wait_until(lambda: session.viewable(win), 30)
        pids = (proc.pid, session.x_server().pid)
        # What the client spends meanwhile, shown and left alone (the program's clock).
        idle = settled(pids)
        time.sleep(IDLE_S)
        before = [run_ms(p) for p in pids]
        t0 = time.monotonic()
        hides = probe(session, "touch", *at, count)
        session.mousemove(*AWAY)
        wait_until(lambda: session.viewable(win), 30)
        wall = (time.monotonic() - t0) / count
        after = settled(pids)
        rate = (before[0] - idle[0]) / IDLE_S
        cpu = [(a - b) / count for a, b in zip(after, before)]
        return hides, cpu, cpu[0] - rate * wall
    finally:
        stop()


def limit(what, ratio, most):
    met = ratio <= most
    CHECKS.append(met)
    print("  limit: %-48s %6.2fx  at most %.2fx  %s" % (what, ratio, most,
                                                          "met" if met else "MISSED"))


def main():
    offscreen = subprocess.run([ARGS.offscreen])
    CHECKS.append(offscreen.returncode == 0)
    sys.stdout.flush()
    kinds = [("glimmerpad2", program), ("plain xcb", baseline(ARGS.plain, "plain touch window")),
             ("Qt window", baseline(ARGS.qt, "Qt touch window"))]
    if ARGS.compare:
        kinds.append(("compared", lambda session, size: program(session, size, ARGS.compare)))
    with X11Session(width=1920, height=1080) as session:
        found = {}
        for size in SIZES:
            for _ in range(ARGS.rounds):
                for name, start in kinds:
                    hides, cpu, beyond = cycles(session, start, size, ARGS.touches)
                    row = found.setdefault((size, name), ([], [], [], []))
                    row[0].extend(hides)
                    row[1].append(cpu[0])
                    row[2].append(cpu[1])
                    row[3].append(beyond)
    print("touch cycles under openbox, Xvfb 1920x1080: %d runs of %d touches each, in turn;"
          " medians" % (ARGS.rounds, ARGS.touches))
    print("  %-11s %-12s %10s %14s %14s %14s" % ("picture", "window", "hide ms", "processor ms",
                                                  "X server ms", "beyond idle"))
    for size in SIZES:
        med = {}
        for name, _ in kinds:
            med[name] = [statistics.median(v) for v in found[(size, name)]]
            print("  %-11s %-12s %10.2f %14.3f %14.3f %14.3f" % ("%dx%d" % size, name,
                                                              *med[name]))
        base = med["plain xcb"]
        for name in (n for n, _ in kinds if n != "plain xcb"):
            ours = med[name]
            print("  %-11s %s / plain: hide %.2fx, processor %.2fx, X server %.2fx" % (
                "", name, ours[0] / base[0], ours[1] / base[1], ours[2] / base[2]))
        ours = med["glimmerpad2"]
        limit("%dx%d processor per cycle / plain window" % size, ours[1] / base[1], 3.0)
        limit("%dx%d hide / plain window" % size, ours[0] / base[0], 1.5)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for name in ("offscreen", "program", "plain", "qt", "probe"):
        parser.add_argument("--" + name, required=True)
    # Another build of the program, measured in turn with the others and reported beside them.
    parser.add_argument("--compare")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--touches", type=int, default=10)
    ARGS = parser.parse_args()
    for name in ("offscreen", "program", "plain", "qt", "probe"):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    main()
    sys.exit(0 if all(CHECKS) else 1)
