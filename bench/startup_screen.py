#!/usr/bin/env python3
"""Start-up of vellfiles beside Dolphin, measured on the screen of one X server.

Run by bench/startup.sh, which provides the X server ($DISPLAY) and the packages. For each
folder size the same folder is shown by every program (vellfiles of this build, optionally an
earlier vellfiles, and Dolphin), in rounds that rotate their order. Every run is a fresh session
for every program alike: its own D-Bus session bus, started before the clock starts, with an
unlocked keyring made in it (so neither program can be held up by a keyring prompt), a runtime
folder of its own, and settings and data made afresh from the same start (cold settings); each
program keeps its own cache and the page cache stays warm (a warm-up run fills them). Every
program gets the same window size (-geometry, honoured by Qt's X11 platform for the first
window). Run as root, the programs run as the unprivileged "nobody" (Dolphin shows root a warning
banner). Dolphin is set to its details view, the peer of vellfiles' list. After every run no
process of the session and no FUSE mount (gvfs) under its folders is left.

A run starts the program and photographs the screen every 10 ms (or as fast as it can). It ends when the screen
has not changed for STABLE seconds and the program (with every process it started) has been
idle meanwhile. Then:
  window shown        = the time of the first screen that differs from the bare screen;
  first rows visible  = the time of the first screen on which at least half of the listing's
                        pixels already look as they do at the end. The listing's pixels are those
                        where the final screen differs from the program's screen of the same
                        folder while empty, photographed the same way beforehand;
  complete list shown = the time of the first screen on which all of the listing's pixels look
                        as they do at the end (what else changes later, such as disks added to
                        a sidebar, is not the listing);
  last screen change  = the time of the last change of the screen, shown beside it.
"""
import argparse
import ctypes
import ctypes.util
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import shutil
import zlib

TICKS = os.sysconf("SC_CLK_TCK")
CPU_INTERVAL = 0.1  # seconds between looks at the programs' CPU time
FRAME_INTERVAL = 0.01  # seconds between photographs of the screen, at least
# Run as root, the programs run as this user instead: Dolphin shows a warning banner to root.
UNPRIVILEGED = 65534


WIDTH, HEIGHT = 1200, 800
GEOMETRY = f"{WIDTH}x{HEIGHT}+0+0"
NONZERO = bytes.maketrans(bytes(range(256)), b"\x00" + b"\x01" * 255)


class Screen:
    """The screen's green channel (enough to tell pixels apart), one byte per pixel."""

    def __init__(self, pixels, width, height):
        self.pixels, self.width, self.height = pixels, width, height

    def __eq__(self, other):
        return self.pixels == other.pixels


class _XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, as far as the pixels.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class _Grabber:
    """The root window's pixels over one X connection kept open. A photograph through a process
    (xwd) took 100-300 ms on a loaded machine, longer than the starts it was to time; this takes a
    few milliseconds, so a screen is seen soon after it changes, for every program alike."""

    def __init__(self):
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XDefaultScreen.argtypes = [ctypes.c_void_p]
        x.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XGetImage.restype = ctypes.POINTER(_XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        self.x = x
        self.display = x.XOpenDisplay(None)
        if not self.display:
            sys.exit("cannot open the X display")
        screen = x.XDefaultScreen(self.display)
        self.root = x.XDefaultRootWindow(self.display)
        self.width, self.height = x.XDisplayWidth(self.display, screen), x.XDisplayHeight(self.display, screen)

    def grab(self):
        z_pixmap, all_planes = 2, 0xFFFFFFFF
        image = self.x.XGetImage(self.display, self.root, 0, 0, self.width, self.height, all_planes, z_pixmap)
        if not image:
            sys.exit("XGetImage of the root window failed")
        info = image.contents
        step = info.bits_per_pixel // 8
        if step not in (3, 4):
            sys.exit(f"unexpected pixel layout ({info.bits_per_pixel} bits per pixel)")
        body = ctypes.string_at(info.data, info.bytes_per_line * info.height)
        width, height, bytes_per_line = info.width, info.height, info.bytes_per_line
        # Green sits in the middle byte of a 24-bit pixel whichever way round its bytes are.
        green = 1 if step == 3 or info.byte_order == 0 else 2
        self.x.XFree(info.data)
        self.x.XFree(image)
        if bytes_per_line == width * step:
            return Screen(body[green::step], width, height)
        rows = (body[y * bytes_per_line + green:y * bytes_per_line + width * step:step] for y in range(height))
        return Screen(b"".join(rows), width, height)


_grabber = None


def capture():
    global _grabber
    if _grabber is None:
        _grabber = _Grabber()
    return _grabber.grab()


def differing(a, b):
    """One byte per pixel: 1 where the two screens differ, else 0."""
    x = int.from_bytes(a, "little") ^ int.from_bytes(b, "little")
    return x.to_bytes(len(a), "little").translate(NONZERO)


def tree_cpu_seconds(root):
    """CPU time of a process and all its descendants."""
    parent, cpu = {}, {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(b")") + 2:].split()
        pid = int(name)
        parent[pid] = int(fields[1])
        cpu[pid] = (int(fields[11]) + int(fields[12]) + int(fields[13]) + int(fields[14])) / TICKS
    total = 0.0
    for pid in cpu:
        p = pid
        while p > 1:
            if p == root:
                total += cpu[pid]
                break
            p = parent.get(p, 0)
    return total


class Program:
    def __init__(self, name, work, command):
        self.name = name
        self.command = command
        self.base = os.path.join(work, name)
        self.env = dict(os.environ)
        for key in ("DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE",
                    "VELLFILES_REPORT_FIRST_LISTING"):
            self.env.pop(key, None)
        for key, folder in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                            ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "run")):
            path = os.path.join(self.base, folder)
            os.makedirs(path, mode=0o700, exist_ok=True)
            self.env[key] = path
        self.env["QT_QPA_PLATFORM"] = "xcb"
        # No program reaches gvfs: nothing is mounted on its behalf and left behind.
        self.env["GIO_USE_VFS"] = "local"
        self.env["GIO_USE_VOLUME_MONITOR"] = "unix"
        self.template = {}   # settings and data every run starts from: relative path -> text

    def fresh(self):
        """Settings and data made afresh, a runtime folder of its own."""
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME"):
            shutil.rmtree(self.env[key], ignore_errors=True)
            os.makedirs(self.env[key], mode=0o700)
        for relative, text in self.template.items():
            path = os.path.join(self.base, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        env = dict(self.env)
        env["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="run.", dir=self.env["XDG_RUNTIME_DIR"])
        if os.geteuid() == 0:
            for top, folders, files in os.walk(self.base):
                for name in [top] + [os.path.join(top, n) for n in folders + files]:
                    os.lchown(name, UNPRIVILEGED, UNPRIVILEGED)
        return env

    def run(self, folder, stable, timeout, idle_cpu):
        """Starts the program on the folder; the changed screens (time, screen) and the end."""
        env = self.fresh()
        user = []
        if os.geteuid() == 0:
            user = ["setpriv", f"--reuid={UNPRIVILEGED}", f"--regid={UNPRIVILEGED}", "--clear-groups", "--"]
        # The session bus and its unlocked keyring are up before the clock starts.
        session = subprocess.Popen(user + ["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        env["DBUS_SESSION_BUS_ADDRESS"] = session.stdout.readline().decode().strip()
        keyring = subprocess.run(user + ["gnome-keyring-daemon", "--unlock", "--components=secrets", "--daemonize"],
                                 env=env, input=b"vellfiles-bench", stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
        for line in keyring.stdout.decode().splitlines():
            key, _, value = line.partition("=")
            if key and value:
                env[key] = value
        background = capture()
        frames = []
        last = background
        cpu_history = []
        start = time.monotonic()
        process = subprocess.Popen(user + self.command(folder, env), env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            last_change = None
            last_look = None
            while True:
                # At most one photograph per FRAME_INTERVAL: the X server that serves them serves
                # the program too.
                pause = FRAME_INTERVAL - (time.monotonic() - start - (last_look or 0.0))
                if last_look is not None and pause > 0:
                    time.sleep(pause)
                frame = capture()
                now = time.monotonic() - start
                last_look = now
                if frame != last:
                    frames.append((now, zlib.compress(frame.pixels, 1)))
                    last = frame
                    last_change = now
                # Walking /proc takes longer than a photograph: a few times a second is enough
                # to judge the idle time, and the screen is looked at meanwhile.
                if not cpu_history or now - cpu_history[-1][0] >= CPU_INTERVAL:
                    cpu_history.append((now, tree_cpu_seconds(process.pid)))
                if process.poll() is not None:
                    raise RuntimeError(f"{self.name} ended during its run (status {process.returncode})")
                if last_change is not None and now - last_change >= stable:
                    window = [c for t, c in cpu_history if t >= now - stable]
                    if window[-1] - window[0] <= idle_cpu:
                        break
                if now > timeout:
                    raise RuntimeError(f"{self.name}: the screen did not settle within {timeout} s")
            size = window_size()
        finally:
            end(process)
            end(session)
            leftovers(env)
            # The server drops the windows of a client that is gone; let the screen return to bare.
            time.sleep(0.5)
        return frames, last_change, last, size


def window_size():
    """The size of the largest top-level window, as xwininfo tells."""
    out = subprocess.run(["xwininfo", "-root", "-children"], stdout=subprocess.PIPE, text=True).stdout
    best = None
    for line in out.splitlines():
        for word in line.split():
            if "x" in word and "+" in word:
                dims = word.split("+")[0].split("x")
                if len(dims) == 2 and all(d.isdigit() for d in dims):
                    area = int(dims[0]) * int(dims[1])
                    if best is None or area > best[0]:
                        best = (area, f"{dims[0]}x{dims[1]}")
    return best[1] if best else "?"


def leftovers(env):
    """Kills what the session left (a keyring daemon outside the group) and unmounts FUSE mounts
    under the run's folders."""
    uid = UNPRIVILEGED if os.geteuid() == 0 else os.getuid()
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/environ", "rb") as f:
                environ = f.read()
            if os.stat(f"/proc/{name}").st_uid != uid:
                continue
        except OSError:
            continue
        if ("XDG_RUNTIME_DIR=" + env["XDG_RUNTIME_DIR"]).encode() + b"\0" in environ:
            try:
                os.kill(int(name), signal.SIGKILL)
            except ProcessLookupError:
                pass
    with open("/proc/mounts") as f:
        mounts = [line.split()[1] for line in f]
    for mount in mounts:
        if mount.startswith(env["XDG_RUNTIME_DIR"]) or mount.startswith(env["HOME"] + "/"):
            subprocess.run(["fusermount", "-u", "-z", mount], stderr=subprocess.DEVNULL)
            print(f"  unmounted {mount}, left by the session", flush=True)


def end(process):
    """Ends the program's process group (the D-Bus session and what it started)."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(15)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    try:
        os.killpg(process.pid, signal.SIGKILL)  # helpers left in the group
    except ProcessLookupError:
        pass


def measure(program, folder, empty_screen, args):
    frames, complete, final, size = program.run(folder, args.stable, args.timeout, args.idle_cpu)
    listing = differing(final.pixels, empty_screen.pixels)
    needed = listing.count(1)
    if needed == 0:
        raise RuntimeError(f"{program.name} shows the same screen for the full and the empty folder")
    listing_bits = int.from_bytes(listing, "little")
    first_rows = None
    complete_list = None
    for t, blob in frames:
        screen = zlib.decompress(blob)
        changed = differing(screen, final.pixels)
        wrong = (listing_bits & int.from_bytes(changed, "little")).to_bytes(len(listing), "little").count(1)
        if first_rows is None and (needed - wrong) * 2 >= needed:
            first_rows = t
            if args.shots:
                save(screen, final, os.path.join(args.shots, f"{program.name}-{args.current_size}-first-rows.pgm"))
        if wrong == 0:
            complete_list = t
            break
    if args.shots:
        save(final.pixels, final, os.path.join(args.shots, f"{program.name}-{args.current_size}.pgm"))
    shown = frames[0][0] if frames else None
    return shown, first_rows, complete_list, complete, size


def final_screen(program, folder, args):
    return program.run(folder, args.stable, args.timeout, args.idle_cpu)[2]


def save(pixels, screen, path):
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (screen.width, screen.height))
        f.write(pixels)


def fill(folder, entries):
    for name in os.listdir(folder):
        os.unlink(os.path.join(folder, name))
    width = len(str(entries))
    for i in range(1, entries + 1):
        with open(os.path.join(folder, f"entry-{i:0{width}d}.txt"), "wb"):
            pass


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return "n/a"
    return f"{statistics.median(values) * 1000:7.0f} ms ({min(values) * 1000:.0f}-{max(values) * 1000:.0f})"


GOALS = {
    # what, index, limit: shown ms after exec / ms after the window shows / a ratio to Dolphin
    "window shown": 250,
    "first rows after the window": 100,
    "complete list ratio": {10000: 0.4, 100000: 0.5},
    # In the icon modes: the complete view beside Dolphin's icon view.
    "complete icons ratio": {100000: 1.0},
}


def verdict(met):
    return "met" if met else "not met"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vellfiles", required=True)
    parser.add_argument("--before", default="", help="an earlier vellfiles, measured beside")
    parser.add_argument("--work", required=True)
    parser.add_argument("--sizes", default="10000,100000")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--stable", type=float, default=2.0)
    parser.add_argument("--timeout", type=float, default=180.0)
    parser.add_argument("--idle-cpu", type=float, default=0.05, help="CPU seconds allowed in the stable time")
    parser.add_argument("--shots", default="", help="a folder for the final screens (PGM)")
    parser.add_argument("--mode", choices=("list", "icons"), default="list",
                        help="the list beside Dolphin's details view, or the icons beside its icon view")
    args = parser.parse_args()
    icons = args.mode == "icons"

    # vellfiles opens its home at first launch: its home is the folder; Dolphin is given the folder.
    def vellfiles_of(path):
        def command(folder, env):
            env["HOME"] = folder
            return [path, "-geometry", GEOMETRY]
        return command

    def dolphin_command(folder, env):
        return ["dolphin", "-geometry", GEOMETRY, "--new-window", folder]

    programs = [Program("vellfiles", args.work, vellfiles_of(args.vellfiles))]
    if args.before:
        programs.append(Program("before", args.work, vellfiles_of(args.before)))
    # No settings but one: the welcome window, which Dolphin has no peer of, is taken as seen.
    settings = '{"onboardingShown": {"bool": true}}\n'
    if icons:
        settings = '{"onboardingShown": {"bool": true}, "viewMode": {"integer": 1}, "gridIconSize": {"real": 64}}\n'
    for program in programs:
        program.template = {"config/VellFiles/dev.vellfiles.VellFiles.json": settings}
    dolphin = Program("dolphin", args.work, dolphin_command)
    programs.append(dolphin)
    # Dolphin shows every folder in its details view, the peer of vellfiles' list, or in its icon
    # view beside vellfiles' icons.
    dolphin.template = {
        "config/dolphinrc": "[General]\nGlobalViewProps=true\n",
        "data/dolphin/view_properties/global/.directory":
            f"[Dolphin]\nViewMode={0 if icons else 1}\nVersion=4\n",
    }
    if os.geteuid() == 0:
        for top, folders, files in os.walk(args.work):
            for name in folders + files:
                os.lchown(os.path.join(top, name), UNPRIVILEGED, UNPRIVILEGED)

    folder = os.path.join(args.work, "folder", "Listing")
    os.makedirs(folder, exist_ok=True)
    for path in (args.work, os.path.dirname(folder), folder):
        os.chmod(path, 0o755)
    results = {}
    sizes = [int(s) for s in args.sizes.split(",")]
    for size in sizes:
        args.current_size = size
        fill(folder, 0)
        empty = {}
        for program in programs:
            final_screen(program, folder, args)  # warm-up of the program's own caches
            empty[program.name] = final_screen(program, folder, args)
            if args.shots:
                save(empty[program.name].pixels, empty[program.name],
                     os.path.join(args.shots, f"{program.name}-empty.pgm"))
        fill(folder, size)
        for program in programs:
            measure(program, folder, empty[program.name], args)  # warm-up: page cache
        for round_number in range(args.rounds):
            shift = round_number % len(programs)
            order = programs[shift:] + programs[:shift]
            if round_number % 2:
                order.reverse()
            for program in order:
                shown, first_rows, complete, settled, size_seen = measure(program, folder, empty[program.name], args)
                results.setdefault((size, program.name), []).append((shown, first_rows, complete, settled))
                ms = lambda v: "n/a" if v is None else f"{round(v * 1000)} ms"
                print(f"  {size} entries, round {round_number + 1}, {program.name} ({size_seen}): window shown "
                      f"{ms(shown)}, first rows {ms(first_rows)}, complete list {ms(complete)}, last change "
                      f"{ms(settled)}", flush=True)
            # This round's complete list beside Dolphin's, against the goal for the median.
            limit = GOALS["complete icons ratio" if icons else "complete list ratio"].get(size)
            ours = results[(size, "vellfiles")][-1][2]
            theirs = results[(size, "dolphin")][-1][2]
            if ours and theirs:
                goal = f" (goal <= {limit}x): {verdict(ours / theirs <= limit)}" if limit is not None else ""
                print(f"  {size} entries, round {round_number + 1}: complete {'icon view' if icons else 'list'} "
                      f"{ours / theirs:.2f}x Dolphin's{goal}", flush=True)

    print(f"\nmedian (min-max) over {args.rounds} interleaved rounds, from exec to the screen showing it:")
    medians = {}
    for size in sizes:
        for what, index in (("window shown", 0), ("first rows visible", 1), ("complete list shown", 2),
                            ("last screen change", 3)):
            line = f"{size:>7} entries, {what:<20}"
            for program in programs:
                values = [r[index] for r in results[(size, program.name)]]
                line += f"  {program.name}: {summary(values)}"
                known = [v for v in values if v is not None]
                medians[(size, program.name, index)] = statistics.median(known) if known else None
            for program in programs[1:]:
                a, b = medians[(size, "vellfiles", index)], medians[(size, program.name, index)]
                if a and b:
                    line += f"  vellfiles/{program.name}: {a / b:.2f}"
            print(line)
    print("\ngoals (vellfiles of this build, medians):")
    for size in sizes:
        shown = medians[(size, "vellfiles", 0)]
        rows = medians[(size, "vellfiles", 1)]
        complete = medians[(size, "vellfiles", 2)]
        limit = GOALS["window shown"]
        if shown is not None:
            print(f"{size:>7} entries, window shown {shown * 1000:.0f} ms after exec (goal <= {limit} ms): "
                  f"{verdict(shown * 1000 <= limit)}")
        limit = GOALS["first rows after the window"]
        if shown is not None and rows is not None:
            print(f"{size:>7} entries, first rows {(rows - shown) * 1000:.0f} ms after the window shows "
                  f"(goal <= {limit} ms): {verdict((rows - shown) * 1000 <= limit)}")
        limit = GOALS["complete icons ratio" if icons else "complete list ratio"].get(size)
        dolphin_complete = medians[(size, "dolphin", 2)]
        if limit is not None and complete and dolphin_complete:
            ratio = complete / dolphin_complete
            shown_as = "icon view" if icons else "list"
            print(f"{size:>7} entries, complete {shown_as} {ratio:.2f}x Dolphin's (goal <= {limit}x): "
                  f"{verdict(ratio <= limit)}")


if __name__ == "__main__":
    main()
