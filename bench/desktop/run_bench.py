"""Desktop benchmarks on a private Xvfb with openbox, all measured in the same run:

- touch-to-hide: pointer moved onto the topmost picture until the X server reports it unmapped,
  median of 20 touches, next to the floor: the X server unmapping a window of our own on request;
  target under 30 ms. The same with a picture of 200x150 and one of 16384x16384 whose lower-right
  corner alone is on the screen, each with the program's processor time per cycle (touch, hide,
  the erase time, reappearance); target: the huge picture at most 2 times the small one. Under
  openbox, under mutter, and on a bare X server, where the program's own place is the window's.
  Under openbox on a screen of 1920x1080: openbox keeps a tenth of the huge picture on the
  screen, and only a screen wider than that leaves the pointer a place beside it. Under mutter
  a second time, each touch once the picture is on the screen again, as a hand would wait for
  it: mutter draws the huge one seconds after it was mapped.
  The X server's and the window manager's processor time per cycle is reported beside it: a
  compositor handles every window it is shown, and that work is done there, not in the program
  (the X server's figure includes the probe's own requests, alike for both sizes);
- start-up: program started until the picture's pixels are on the screen, median of runs taken
  in turn with a minimal Qt Widgets program that shows one window of the same colour at the same
  place; target at most 1.5 times the minimal program. The same minimal window with one line of
  text is reported too: it pays the font system's start, as every program that writes does.
  Target at most 1.3 times that window. Then with pictures of 1, 4, 16 and 48 Mpixel of one
  colour, each against feh showing the same file borderless at the same place (where feh is
  installed), target at most 1.0 times feh, each beside the minimal window's own against feh:
  the toolkit's floor, below which no program of it starts; at 1920x1080 also against the
  window with text, target at most 1.1 times it; and the same 1920x1080 row with every program
  held to two cores;
- memory: the steady resident set (RSS, and the proportional share Pss) of the program showing a
  small picture, one of 1920x1080 and one of 8000x6000 at 1:1, each against feh showing the same
  file borderless at the same place, each program on an X server of its own whose growth is
  counted with it (what a program leaves to the server is memory all the same; a shared memory
  segment that both map is counted once); target at 1920x1080 at most 1.5 times feh's, and at
  8000x6000 below feh's. The minimal window with text is measured beside the small picture: what
  the toolkit itself holds. Each program's RSS is split too, into anonymous memory (a picture's
  pixels, the heap), shared memory segments (a window's backing store, which the X server maps
  as well), font files and code: where each one's memory goes.

Every limit is printed with its figure; the benchmark exits 1 when one is missed.
"""

import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from x11session import (PICTURE_TITLE, Program, X11Session, close_colour,  # noqa: E402
                        wait_until)

BLUE = (20, 20, 250)  # the picture's lower-left quadrant, and the minimal window's colour
PIXEL = (337, 270)    # inside both windows at 307, 200
AWAY = (1200, 780)    # where the pointer waits for the picture to come back, if it is free


def probe(session, args):
    # Started from the session's home folder, as a desktop's launcher starts programs: the
    # folder lists of the program begin there.
    out = subprocess.run([ARGS.probe] + [str(a) for a in args], env=session.env,
                         cwd=session.env["HOME"], capture_output=True, text=True, timeout=900)
    if out.returncode != 0:
        raise RuntimeError("x11_probe %s: %s; windows: %s" % (args[0], out.stderr.strip(),
                                                           session.windows()))
    lines = out.stdout.split()
    return float(lines[lines.index("median") + 1]), [float(v) for v in lines[:lines.index("median")]]


def wait_gone(session):
    """Every window of an earlier run has left the screen."""
    wait_until(lambda: not session.find_windows(wm_class="glimmerpad2"), 15, 0.02,
               "the windows of the last run to go")


def startup(session, runs, neighbours=0):
    prog = Program(session, binary=ARGS.program)
    prog.write_ini({"FILE": prog.picture, "TOP": " 3000", "LEFT": " 4605", "SCALE": " 1",
                    "TIME": " 1"})
    # Pictures beside the saved one: the settings dialog lists their folder at start-up.
    for i in range(neighbours):
        open(os.path.join(prog.folder, "N%06d.BMP" % i), "wb").close()
    ours, minimal, text = [], [], []
    # The start-up runs watch one pixel: no window of the touch runs may still stand there.
    wait_gone(session)
    for _ in range(runs):
        for command, times in (([prog.exe], ours), ([ARGS.minimal], minimal),
                               ([ARGS.minimal, "--text"], text)):
            t, _ = probe(session, ["startup", PIXEL[0], PIXEL[1], *BLUE, "--", *command])
            times.append(t)
    return ours, minimal, text


def one_colour_bmp(path, width, height, rgb):
    """An uncompressed 24-bit BMP of one colour, written a row at a time."""
    stride = (width * 3 + 3) & ~3
    row = bytes((rgb[2], rgb[1], rgb[0])) * width + bytes(stride - width * 3)
    with open(path, "wb") as f:
        f.write(struct.pack("<2sIHHI", b"BM", 54 + stride * height, 0, 0, 54))
        f.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, stride * height,
                            3780, 3780, 0, 0))
        for _ in range(height):
            f.write(row)


# Pictures of 1, 4, 16 and 48 Mpixel, and the size of a full-HD screen.
FIRST_FRAME_SIZES = ((1152, 864), (2304, 1728), (4608, 3456), (8000, 6000), (1920, 1080))


def first_frames(session, runs, feh, cores=None):
    """Start-up to the first frame with a large one-colour picture at 1:1, in turn with feh, the
    minimal window (the toolkit's own floor, at every size) and at 1920x1080 the minimal window
    with text: {size: (ours, feh, text, minimal)} of lists of ms. cores: a taskset list that
    holds every program started."""
    prog = Program(session, binary=ARGS.program, picture=None)
    hold = ["/usr/bin/taskset", "-c", cores] if cores else []
    found = {}
    wait_gone(session)
    for w, h in FIRST_FRAME_SIZES if not cores else ((1920, 1080),):
        picture = os.path.join(prog.folder, "FIRST%d.BMP" % w)
        one_colour_bmp(picture, w, h, BLUE)
        prog.write_ini({"FILE": picture, "TOP": " 3000", "LEFT": " 4605", "SCALE": " 1",
                        "TIME": " 1"})
        commands = [[prog.exe], [ARGS.minimal]]
        if feh:
            commands.append([feh, "-x", "-g", "+%d+%d" % (307, 200), picture])
        if (w, h) == (1920, 1080):
            commands.append([ARGS.minimal, "--text"])
        times = [[] for _ in commands]
        # One start each unmeasured: the new file into the page cache, the programs' own files.
        for command in commands:
            probe(session, ["startup", PIXEL[0], PIXEL[1], *BLUE, "--", *hold, *command])
        for _ in range(runs):
            for command, into in zip(commands, times):
                t, _ = probe(session, ["startup", PIXEL[0], PIXEL[1], *BLUE, "--",
                                       *hold, *command])
                into.append(t)
        found[(w, h)] = (times[0], times[2] if feh else None,
                         times[-1] if (w, h) == (1920, 1080) else None, times[1])
        os.remove(picture)
    return found



# Where a process's resident memory lies, in the order printed.
PARTS = ("anonymous", "shared", "fonts", "files")
SHARED_SEGMENTS = ("/memfd:", "/SYSV", "/dev/shm/")
FONT_FILES = (".ttf", ".otf", ".ttc", ".pfb", ".pcf", ".pcf.gz")


def part_of(name):
    """The part of PARTS that a mapping of smaps with this name belongs to: anonymous memory
    (the heap, stacks, a picture's pixels), shared memory segments (which the X server maps
    too: a window's backing store), font files, and code and other files."""
    if not name or name.startswith("["):
        return "anonymous"
    if name.startswith(SHARED_SEGMENTS):
        return "shared"
    if name.startswith("/usr/share/fonts/") or name.endswith(FONT_FILES):
        return "fonts"
    return "files"


def smaps(pid):
    """(RSS, Pss, shared, {part: RSS}) of a process in MiB; shared: the resident part of its
    shared memory segments, which the X server maps too."""
    rss = pss = 0
    parts = dict.fromkeys(PARTS, 0)
    name = ""
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key == "Rss":
                kib = int(rest.split()[0])
                rss += kib
                parts[part_of(name)] += kib
            elif key == "Pss":
                pss += int(rest.split()[0])
            elif " " in key or "-" in key:
                fields = line.split()
                name = fields[5] if len(fields) > 5 else ""
    return (rss / 1024.0, pss / 1024.0, parts["shared"] / 1024.0,
            {k: v / 1024.0 for k, v in parts.items()})


def steady(pid, timeout=15):
    """smaps(pid) once the RSS has stayed within 64 KiB for a second."""
    last, since = smaps(pid), time.monotonic()
    deadline = since + timeout
    while time.monotonic() < deadline:
        time.sleep(0.1)
        now = smaps(pid)
        if abs(now[0] - last[0]) > 1 / 16:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= 1:
            break
    return last


# A small picture, a full-HD screen's, and 48 Mpixel.
MEMORY_SIZES = ((120, 90), (1920, 1080), (8000, 6000))


def memory_of(name, command, picture=None):
    """(RSS, Pss, the X server's growth, {part: RSS}) in MiB of one program on a fresh X server,
    once both are steady with its window on the screen. The X server's growth leaves out the
    segments it shares with the program, which the program's RSS holds already."""
    with X11Session() as session:
        prog = Program(session, binary=ARGS.program, picture=None)
        if picture:
            shutil.copy(picture, os.path.join(prog.folder, "MEMORY.BMP"))
            prog.write_ini({"FILE": os.path.join(prog.folder, "MEMORY.BMP"), "TOP": " 3000",
                            "LEFT": " 4605", "SCALE": " 1", "TIME": " 1"})
        server = session.x_server().pid
        before = steady(server)[0]
        argv = [prog.exe if c == "glimmerpad2" else c for c in command]
        proc = session.spawn(name, argv, cwd=prog.folder)
        try:
            wait_until(lambda: close_colour(session.screenshot().pixel(*PIXEL), BLUE), 60,
                       0.05, "%s's window on the screen" % name)
            if name == "glimmerpad2":
                # The control window follows the picture, the folder's list follows it.
                session.wait_window("Glimmerpad 2", viewable=True, timeout=30)
            rss, pss, shared, parts = steady(proc.pid)
            return rss, pss, steady(server)[0] - before - shared, parts
        finally:
            session.stop_process(proc)


def memory(feh, runs=3):
    """Steady memory at 1:1 of the program, of feh and of the minimal window with text (which
    shows no picture: the toolkit's own share): {size: {name: [(RSS, Pss, X server's growth,
    {part: RSS}) in MiB, one a run]}}, the runs taken in turn."""
    found = {}
    folder = tempfile.mkdtemp(prefix="gp-memory-")
    try:
        for w, h in MEMORY_SIZES:
            picture = os.path.join(folder, "MEMORY.BMP")
            one_colour_bmp(picture, w, h, BLUE)
            commands = {"glimmerpad2": ["glimmerpad2"]}
            if feh:
                commands["feh"] = [feh, "-x", "-g", "+%d+%d" % (307, 200), picture]
            if (w, h) == MEMORY_SIZES[0]:
                commands["minimal text"] = [ARGS.minimal, "--text"]
            rows = {name: [] for name in commands}
            for _ in range(runs):
                for name, command in commands.items():
                    rows[name].append(memory_of(name, command, picture))
            found[(w, h)] = rows
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return found


def report_memory(found):
    runs = len(found[MEMORY_SIZES[0]]["glimmerpad2"])
    print("steady memory at 1:1, MiB, each program on a fresh X server (median of %d runs each, "
          "in turn;" % runs)
    print("  total: RSS and the X server's growth, what the two share counted once)")
    print("  %-10s %-13s %8s %8s %9s %8s" % ("picture", "program", "RSS", "Pss", "X server",
                                              "total"))
    for (w, h), rows in found.items():
        med = {}
        for name, taken in rows.items():
            rss, pss, grown = (statistics.median(v) for v in list(zip(*taken))[:3])
            total = statistics.median(r + g for r, _, g, _ in taken)
            med[name] = (rss, pss, total)
            print("  %-10s %-13s %8.1f %8.1f %9.1f %8.1f" % ("%dx%d" % (w, h), name, rss, pss,
                                                              grown, total))
        for name, taken in rows.items():
            where = ", ".join("%s %.1f" % (part, statistics.median(t[3][part] for t in taken))
                              for part in PARTS)
            print("  %-10s %-13s RSS in: %s" % ("", name, where))
        if "feh" not in med:
            continue
        ours, theirs = med["glimmerpad2"], med["feh"]
        print("  %-10s ratios to feh: RSS %.2f, Pss %.2f, total %.2f" % (
            "", ours[0] / theirs[0], ours[1] / theirs[1], ours[2] / theirs[2]))
        if (w, h) == (1920, 1080):
            limit("memory 1920x1080: glimmerpad2 / feh, X server counted", ours[2] / theirs[2],
                  1.5)
        elif (w, h) == (8000, 6000):
            limit("memory 8000x6000: glimmerpad2 / feh, X server counted", ours[2] / theirs[2],
                  1.0)

CHECKS = []


def limit(what, ratio, most):
    """Prints a limit and whether it is met; a missed one fails the benchmark."""
    met = ratio is not None and ratio <= most
    CHECKS.append(met)
    print("  limit: %-52s %6s  at most %.2f  %s" % (
        what, "-" if ratio is None else "%.2f" % ratio, most, "met" if met else "MISSED"))


def median_ratio(ours, base):
    return statistics.median(ours) / statistics.median(base)


def spread(times):
    return "%.1f ms (%.1f to %.1f)" % (statistics.median(times), min(times), max(times))


def ratios(ours, base):
    """The ratio of the medians, and the range of the ratios of the runs taken side by side."""
    each = [a / b for a, b in zip(ours, base)]
    return "%.2f (runs %.2f to %.2f)" % (statistics.median(ours) / statistics.median(base),
                                         min(each), max(each))


def rle8(width, height, rgb):
    """A picture of one colour in runs: a huge picture in a small file."""
    row = bytearray()
    for x in range(0, width, 255):
        row += bytes((min(255, width - x), 1))
    data = bytes(row + b"\0\0") * height + b"\0\1"
    head = struct.pack("<2sIHHI", b"BM", 62 + len(data), 0, 0, 62)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(data), 0, 0, 2, 0)
    colour = bytes((rgb[2], rgb[1], rgb[0], 0))
    return head + info + colour * 2 + data


def drag_to(session, box, x, y):
    """Drags the picture by hand, a screen's width at a time, toward its top-left at x, y; the
    window manager may hold it back. Returns where it stands."""
    width, height = session.size
    stalls = 0
    for _ in range(60):
        b = session.geometry(box)
        if abs(b.x - x) <= 2 and abs(b.y - y) <= 2:
            break
        # Taken by the far corner of what can be seen, carried toward the near one.
        gx, gy = min(b.x + b.width, width) - 10, min(b.y + b.height, height) - 10
        tx, ty = max(10, gx - (b.x - x)), max(10, gy - (b.y - y))
        session.mousemove(gx, gy)
        session.mousedown(1)
        # The window closes a fifteenth of the distance at each move the program gets.
        steps = []
        for i in range(60):
            steps += ["mousemove", str(tx + (i & 1)), str(ty)]
        for _ in range(6):
            session.xdotool(*steps)
        session.mouseup(1)
        # A compositor busy with the window just shown may let a whole drag pass it by.
        if (session.geometry(box).x, session.geometry(box).y) == (b.x, b.y):
            stalls += 1
            if stalls == 3:
                break
        else:
            stalls = 0
    return session.geometry(box)


def processor_ms(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / os.sysconf("SC_CLK_TCK")


def session_ms(session):
    """Processor time of the X server and of the window manager (0 on a bare server), in ms:
    a compositor's work for the program's windows is done there."""
    return (processor_ms(session.x_server().pid),
            processor_ms(session.window_manager().pid) if session.wm else 0.0)


def tuck_away(session, main, box, away):
    """Presses "ＯＫ" on the control window main, the pointer then at away, and waits for the
    picture box in the above-all layer."""
    if session.wm:
        # A huge picture may stand over the control window, whose button comes next.
        above = lambda: main in session.stacking() and box in session.stacking() and (
            session.stacking().index(main) > session.stacking().index(box))
        if not above():
            session.activate(main)
            wait_until(above, 60, 0.05, "the control window over the picture")
    g = session.geometry(main)
    session.mousemove(g.x + (1200 + 247) // 15, g.y + (840 + 187) // 15)  # "ＯＫ"
    session.click(1)
    # Out of the way at once: the button may stand over the picture, which a pointer left there
    # would touch when the control window goes.
    session.mousemove(*away)
    if session.wm:
        wait_until(lambda: "_NET_WM_STATE_ABOVE" in session.net_wm_state(box), 60,
                   what="the picture in the above-all layer")


def touch(session, size, count, drawn=False):
    """Touch cycles on a picture of size (w, h): (median ms to hidden, processor ms per cycle of
    the program, of the X server and of the window manager, None), or (None, None, None, None,
    why) when no cycle can complete. With drawn, each touch waits until the picture is on the
    screen again, not only mapped."""
    w, h = size
    prog = Program(session, binary=ARGS.program, picture=None)
    picture = os.path.join(prog.folder, "PICTURE.BMP")
    with open(picture, "wb") as f:
        f.write(rle8(w, h, BLUE))
    # Its top-left at 100, 100, or a huge one with its lower-right 600x400 there.
    x, y = min(0, 600 - w) + 100, min(0, 400 - h) + 100
    prog.write_ini({"FILE": picture, "TOP": " %d" % (max(y, 0) * 15),
                    "LEFT": " %d" % (max(x, 0) * 15), "SCALE": " 1", "TIME": " 1"})
    prog.start()
    try:
        main = session.wait_window("Glimmerpad 2", viewable=True, timeout=30)
        box = session.wait_window(PICTURE_TITLE, viewable=True, timeout=30)
        if session.wm:
            wait_until(lambda: session.cardinals(main, "_NET_FRAME_EXTENTS"), 10)
        # The saved place goes no further than -9999 twips: farther only by hand. A window
        # manager may hold the window back; the cycle needs a place on the screen beside it.
        b = drag_to(session, box, x, y) if x < 0 else session.geometry(box)
        away = away_from(b, session.size)
        if not away:
            return (None, None, None, None,
                    "the window manager keeps the picture at %d, %d, over the whole screen"
                    % (b.x, b.y))
        try:
            tuck_away(session, main, box, away)
        except TimeoutError as e:
            return None, None, None, None, "%s; the picture is at %s" % (e, session.geometry(box))
        at = [str(v) for v in (hex(box), max(b.x, 0) + 60, max(b.y, 0) + 45, *away)]
        try:
            probe(session, ["touch", *at, 1])  # what the program starts lazily
            server_before = settled_ms(session)
            before = processor_ms(prog.proc.pid)
            median, _ = probe(session, ["touch", *at, count, *([100, *BLUE] if drawn else [])])
        except RuntimeError as e:
            # A window manager that places the window anew each time it is shown may put it
            # over the whole screen.
            return None, None, None, None, "%s; the picture is at %s" % (str(e).split(";")[0],
                                                                        session.geometry(box))
        session.mousemove(*away)
        wait_until(lambda: session.viewable(box), 60)
        # What the last show still costs the server and the compositor, once they are idle.
        server = settled_ms(session)
        cpu = (processor_ms(prog.proc.pid) - before) / count
        return (median, cpu, (server[0] - server_before[0]) / count,
                (server[1] - server_before[1]) / count, None)
    finally:
        prog.stop()


def away_from(b, screen):
    """A point of the screen off the picture b: AWAY, or the middle of the strip beside or below
    it. A window manager may keep part of a picture that the program moves on the screen
    (openbox a tenth of it each way), however far the program asks it to go."""
    if not b.contains(*AWAY):
        return AWAY
    right, below = b.x + b.width + 1, b.y + b.height + 1
    if right < screen[0] - 20:
        return (right + screen[0]) // 2, screen[1] // 2
    if below < screen[1] - 20:
        return screen[0] // 2, (below + screen[1]) // 2
    return None


def settled_ms(session):
    """session_ms once the X server and the window manager together have used at most one clock
    tick in half a second (waiting at most 60 s)."""
    last = session_ms(session)
    tick = 1000.0 / os.sysconf("SC_CLK_TCK")
    for _ in range(120):
        time.sleep(0.5)
        now = session_ms(session)
        if sum(now) - sum(last) <= tick:
            break
        last = now
    return now


def touches(session, count, drawn=False):
    return [(size, touch(session, size, count, drawn)) for size in ((200, 150), (16384, 16384))]


# Mutter without a GPU draws a huge window on the screen seconds after it was mapped: a touch
# 100 ms after the map meets the X server still copying it for the compositor.
DRAWN_MUTTER = "mutter, each touch once the picture is on the screen again"


def report_touches(where, rows, held=True):
    print("touch cycles, %s (%d touches each)" % (where, ARGS.touches))
    for (w, h), (median, cpu, server, wm, why) in rows:
        name = "%dx%d" % (w, h)
        if why:
            print("  %-12s no cycle: %s" % (name, why))
        else:
            print("  %-12s hidden after %.2f ms   processor %.2f ms per cycle"
                  % (name, median, cpu))
            print("  %-12s per cycle also: X server %.1f ms, window manager %.1f ms"
                  % ("", server, wm))
    (_, (m0, c0, _, _, _)), (_, (m1, c1, _, _, why)) = rows
    if why:
        limit("%s: a huge picture's touch cycle completes" % where, None, 2)
        return
    print("  ratios: hide %.2fx, processor %.2fx" % (m1 / m0, c1 / c0))
    # Under a compositor without a GPU the hide waits for the X server's and the compositor's
    # copy of a 1 GiB window at each mapping: their work, not the program's.
    if held:
        limit("%s: hide, huge / small picture" % where, m1 / m0, 2)
    limit("%s: processor per cycle, huge / small" % where, c1 / c0, 2)


def touch_screen(wm):
    """The session of the touch cycles under a window manager: openbox keeps a tenth of a picture
    that the program moves on the screen, 1639 pixels of the huge one each way, and wants a
    screen wider than that for the pointer to leave it."""
    return {"wm": wm, "width": 1920, "height": 1080} if wm is True else {"wm": wm}


def report_first_frames(where, found):
    print("first frame with a large picture at 1:1, %s (%d runs each, in turn)" % (
        where, ARGS.runs))
    for (w, h), (ours, feh, text, minimal) in found.items():
        name = "%dx%d" % (w, h)
        print("  %-10s glimmerpad2 %s" % (name, spread(ours)))
        if feh:
            print("  %-10s feh %s   ratio %s" % ("", spread(feh), ratios(ours, feh)))
            limit("%s %s: glimmerpad2 / feh" % (where, name), median_ratio(ours, feh), 1.0)
            # What no program of the toolkit can go below: its emptiest window against feh.
            print("  %-10s toolkit floor, minimal Qt window %s   ratio to feh %s" % (
                "", spread(minimal), ratios(minimal, feh)))
        if text:
            print("  %-10s minimal window with text %s   ratio %s" % ("", spread(text),
                                                                      ratios(ours, text)))
            limit("%s %s: glimmerpad2 / window with text" % (where, name),
                  median_ratio(ours, text), 1.1)


def main():
    feh = shutil.which("feh")
    if ARGS.memory_only:
        report_memory(memory(feh))
        return
    if ARGS.first_frames_only:
        with X11Session() as session:
            report_first_frames("all cores", first_frames(session, ARGS.runs, feh))
            report_first_frames("two cores", first_frames(session, ARGS.runs, feh, "0,1"))
        return
    if ARGS.touch_cycles_only:
        for where, wm in (("openbox", True), ("mutter, which composites", "mutter"),
                          ("bare X server", None)):
            with X11Session(**touch_screen(wm)) as session:
                report_touches(where, touches(session, ARGS.touches), held=wm != "mutter")
                if wm == "mutter":
                    report_touches(DRAWN_MUTTER, touches(session, ARGS.touches, drawn=True),
                                   held=False)
        return
    with X11Session() as session:
        floor, _ = probe(session, ["floor", 20])
        touched = touch(session, (120, 90), 20)[0]
        ours, minimal, text = startup(session, ARGS.runs)
        crowded, minimal2, text2 = startup(session, ARGS.runs, 100000)
        large = first_frames(session, ARGS.runs, feh)
        large2 = first_frames(session, ARGS.runs, feh, "0,1")
    steady_memory = memory(feh)
    with X11Session(**touch_screen(True)) as wide:
        on_openbox = touches(wide, ARGS.touches)
    with X11Session(wm="mutter") as composited:
        on_mutter = touches(composited, ARGS.touches)
        on_drawn_mutter = touches(composited, ARGS.touches, drawn=True)
    with X11Session(wm=None) as bare:
        on_bare = touches(bare, ARGS.touches)
    print("touch-to-hide, pointer onto the picture until unmapped (20 touches)")
    print("  median %.2f ms" % touched)
    limit("touch to hidden, ms", touched, 30)
    print("  floor: X server unmapping a window on request, median %.3f ms" % floor)
    report_touches("openbox", on_openbox)
    report_touches("mutter, which composites", on_mutter, held=False)
    report_touches(DRAWN_MUTTER, on_drawn_mutter, held=False)
    report_touches("bare X server", on_bare)
    print("start-up to the first painted picture (%d runs each, in turn; median (range))" %
          ARGS.runs)
    print("  glimmerpad2 %s   minimal Qt window %s" % (spread(ours), spread(minimal)))
    print("    ratio %s" % ratios(ours, minimal))
    limit("start-up / minimal window", median_ratio(ours, minimal), 1.5)
    print("  the same minimal window with one line of text %s" % spread(text))
    print("    ratio %s" % ratios(ours, text))
    limit("start-up / window with text", median_ratio(ours, text), 1.3)
    print("  with 100 000 files beside the picture: glimmerpad2 %s" % spread(crowded))
    print("    minimal window %s, ratio %s" % (spread(minimal2), ratios(crowded, minimal2)))
    print("    with text %s, ratio %s" % (spread(text2), ratios(crowded, text2)))
    limit("start-up with 100 000 files / window with text", median_ratio(crowded, text2), 1.3)
    if not feh:
        print("feh is not installed: no first frame is compared with it")
    report_first_frames("all cores", large)
    report_first_frames("two cores", large2)
    report_memory(steady_memory)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--minimal", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--touches", type=int, default=20)
    # The touch cycles alone, under each window manager in turn: no start-up runs.
    parser.add_argument("--touch-cycles-only", action="store_true")
    # The first frames with large pictures alone.
    parser.add_argument("--first-frames-only", action="store_true")
    # The steady memory against feh alone.
    parser.add_argument("--memory-only", action="store_true")
    ARGS = parser.parse_args()
    for name in ("program", "minimal", "probe"):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    main()
    sys.exit(0 if all(CHECKS) else 1)
