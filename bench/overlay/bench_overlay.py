"""The overlay's running cost: CPU time and wake-ups of the program over a minute under Xvfb, in
the time display and in the calendar mode, beside a minimal Qt clock measured in the same run.

Each program gets an X session of its own, all three at once, so that the X server's share of
each is measured too and all three see the same machine load.

    python3 bench_overlay.py --program build/src/glimmerpad2 \
        --baseline build/bench/overlay/bench_overlay_baseline [--seconds 60] \
        [--compare other-build/src/glimmerpad2]

--compare runs another build of the program in its time display beside the rest, for a before
and after in one run; its figures are printed, never held to the limits.

Limits: the program takes no more CPU than the baseline, and under 0.5 % of one core; and, where
xclock is installed, no more than `xclock -update 1` (a clock that also redraws once a second).
The benchmark exits 1 when one is missed.
"""

import argparse
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

import x11session  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
PICTURE = (0x30, 0x70, 0xB0)
TARGET_SHARE = 0.5  # per cent of one core
XCLOCK_TIMES = 1.0  # the program's share over xclock's


def cpu_seconds(pid):
    """User plus system time of the whole process, all threads, in clock ticks."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def run_seconds(pid):
    """The scheduler's own account of the time on a CPU, summed over the threads: the same
    quantity at microsecond resolution, where the kernel keeps it (None elsewhere)."""
    total = 0.0
    try:
        for tid in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/sched" % (pid, tid)) as f:
                for line in f:
                    if line.startswith("se.sum_exec_runtime"):
                        total += float(line.split(":")[1]) / 1000.0
    except OSError:
        return None
    return total


def wakeups(pid):
    """Voluntary context switches: of the main thread, and of all threads together."""
    main = total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches:"):
                    n = int(line.split()[1])
                    total += n
                    if int(tid) == pid:
                        main = n
    return main, total


def sample(pid):
    return cpu_seconds(pid), run_seconds(pid), wakeups(pid)


def xvfb_children():
    """The X servers that this process started."""
    found = set()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        if name == "Xvfb" and ppid == os.getpid():
            found.add(int(entry))
    return found


class Subject:
    def __init__(self, name):
        self.name = name
        self.session = x11session.X11Session()
        self.pid = None
        self.xvfb_pid = None

    def start(self):
        before = xvfb_children()
        self.session.start()
        (self.xvfb_pid,) = xvfb_children() - before

    def stop(self):
        self.session.stop()


def start_program(subject, binary, calendar):
    s = subject.session
    prog = x11session.Program(s, binary=binary, picture=None)
    picture = os.path.join(prog.folder, "FLAT.BMP")
    with open(picture, "wb") as f:
        f.write(x11session.bmp24(200, 150, lambda x, y: PICTURE))
    prog.write_ini({"FILE": picture, "TOP": " 0", "LEFT": " 0"})
    prog.start()
    subject.pid = prog.proc.pid
    main = s.wait_window("Glimmerpad 2", viewable=True)
    box = s.wait_window(name="Form1")
    x11session.wait_until(lambda: s.viewable(main) and s.viewable(box), 10, 0.02,
                          "the control and picture windows")
    if calendar:
        # "設定変更" at 120, 840 twips (975 x 375) of the control window, then "カレンダー" at
        # 6000, 2880 twips of the dialog and its "O K" at 6120, 120 (1215 x 375).
        g = s.geometry(main)
        s.mousemove(g.x + 8 + 32, g.y + 56 + 12)
        s.click()
        dialog = s.wait_window(name="設定の変更")
        x11session.wait_until(lambda: s.viewable(dialog), 10, 0.02, "the settings dialog")
        d = s.geometry(dialog)
        s.mousemove(d.x + 400 + 6, d.y + 192 + 6)
        s.click()
        s.mousemove(d.x + 408 + 40, d.y + 8 + 12)
        s.click()
        x11session.wait_until(lambda: not s.viewable(dialog), 10, 0.02, "the dialog to close")
        # The red "Sun" over the picture shows the calendar is up.
        b = s.geometry(box)

        def sunday_shown():
            shot = s.screenshot()
            return any(x11session.close_colour(shot.pixel(b.x + x, b.y + y), (255, 0, 0), 40)
                       for y in range(11, 28) for x in range(0, 25))
        x11session.wait_until(sunday_shown, 10, 0.1, "the calendar over the picture")
    s.mousemove(s.size[0] - 1, s.size[1] - 1)


def start_baseline(subject, binary):
    s = subject.session
    proc = s.spawn("baseline", [binary])
    subject.pid = proc.pid
    wid = s.wait_window(name="baseline clock")
    x11session.wait_until(lambda: s.viewable(wid), 10, 0.02, "the baseline window")


def start_xclock(subject):
    s = subject.session
    proc = s.spawn("xclock", ["xclock", "-update", "1"])
    subject.pid = proc.pid
    wid = s.wait_window(name="xclock")
    x11session.wait_until(lambda: s.viewable(wid), 10, 0.02, "xclock")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--baseline", required=True)
    ap.add_argument("--seconds", type=float, default=60.0)
    ap.add_argument("--settle", type=float, default=3.0)
    ap.add_argument("--compare", help="another build of the program, measured beside it")
    args = ap.parse_args()

    subjects = [Subject("baseline QLabel clock"), Subject("program, time display"),
                Subject("program, calendar")]
    has_xclock = shutil.which("xclock") is not None
    if has_xclock:
        subjects.append(Subject("xclock -update 1"))
    if args.compare:
        subjects.append(Subject("compared, time display"))
    try:
        for sub in subjects:
            sub.start()
        start_baseline(subjects[0], args.baseline)
        start_program(subjects[1], args.program, calendar=False)
        start_program(subjects[2], args.program, calendar=True)
        if has_xclock:
            start_xclock(subjects[3])
        if args.compare:
            start_program(subjects[-1], args.compare, calendar=False)
        time.sleep(args.settle)

        t0 = time.monotonic()
        before = [(sample(sub.pid), cpu_seconds(sub.xvfb_pid)) for sub in subjects]
        time.sleep(args.seconds)
        after = [(sample(sub.pid), cpu_seconds(sub.xvfb_pid)) for sub in subjects]
        wall = time.monotonic() - t0
    finally:
        for sub in subjects:
            sub.stop()

    print("over %.1f s of wall time; CPU from /proc/PID/stat (%d ticks a second) and, finer, "
          "from the scheduler's run time" % (wall, TICKS))
    print("%-24s %9s %9s %9s %9s %11s %11s" % ("", "stat %", "run %", "run ms/s", "Xvfb %",
                                               "wake/s main", "wake/s all"))
    shares, servers = [], []
    for sub, ((c0, r0, (m0, a0)), x0), ((c1, r1, (m1, a1)), x1) in zip(subjects, before, after):
        stat_share = 100.0 * (c1 - c0) / wall
        run_share = None if r0 is None or r1 is None else 100.0 * (r1 - r0) / wall
        shares.append(run_share if run_share is not None else stat_share)
        servers.append(100.0 * (x1 - x0) / wall)
        print("%-24s %9.3f %9s %9s %9.3f %11.1f %11.1f" % (
            sub.name, stat_share, "-" if run_share is None else "%.4f" % run_share,
            "-" if run_share is None else "%.3f" % (10.0 * run_share),
            100.0 * (x1 - x0) / wall, (m1 - m0) / wall, (a1 - a0) / wall))
    ok = True
    for name, share in zip(("time display", "calendar"), shares[1:3]):
        vs_base = share <= shares[0]
        under = share < TARGET_SHARE
        ok &= vs_base and under
        print("%-13s %.4f %% of one core: %s the baseline's %.4f %%, %s %.1f %%" % (
            name, share, "within" if vs_base else "OVER", shares[0],
            "under" if under else "OVER", TARGET_SHARE))
        if has_xclock:
            within = share <= XCLOCK_TIMES * shares[3]
            ok &= within
            print("%-13s %.2f times xclock -update 1 (%.4f %%): %s %.1f" % (
                name, share / max(shares[3], 1e-9), shares[3], "within" if within else "OVER",
                XCLOCK_TIMES))
    if has_xclock:
        # The server's share comes from /proc/PID/stat alone: whole ticks, a coarse figure.
        with_server = [share + server for share, server in zip(shares, servers)]
        for name, i in (("time display", 1), ("calendar", 2)):
            print("%-13s %.2f times xclock -update 1, each with its X server (%.4f %% against "
                  "%.4f %%)" % (name, with_server[i] / max(with_server[3], 1e-9), with_server[i],
                                with_server[3]))
    if args.compare:
        print("compared build, time display: %.4f %% of one core, %.2f times this build's" % (
            shares[-1], shares[-1] / max(shares[1], 1e-9)))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
