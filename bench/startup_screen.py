#!/usr/bin/env python3
"""Start-up of vellfiles beside Dolphin, measured on the screen of one X server.

Run by bench/startup.sh, which provides the X server ($DISPLAY) and the packages. For each
folder size the same folder is shown by both programs, in rounds that alternate their order.
Each program has its own home, configuration, data, cache and runtime folder, kept across its
runs (a warm-up run fills them and the page cache), and its own D-Bus session per run. Run as
root, both programs run as the unprivileged "nobody" (Dolphin shows root a warning banner).
Dolphin is set to its details view, the peer of vellfiles' list.

A run starts the program and photographs the screen as fast as it can. It ends when the screen
has not changed for STABLE seconds and the program (with every process it started) has been
idle meanwhile. Then:
  complete list shown = the time of the last change of the screen;
  first rows visible  = the time of the first screen on which at least half of the listing's
                        pixels already look as they do at the end. The listing's pixels are those
                        where the final screen differs from the program's screen of the same
                        folder while empty, photographed the same way beforehand.
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

import numpy as np

TICKS = os.sysconf("SC_CLK_TCK")
# Run as root, the programs run as this user instead: Dolphin shows a warning banner to root.
UNPRIVILEGED = 65534


def capture():
    """The screen's green channel (enough to tell pixels apart) as a 2-D array."""
    data = subprocess.run(["xwd", "-root", "-silent"], check=True, stdout=subprocess.PIPE).stdout
    header = np.frombuffer(data[:100], dtype=">u4")
    header_size, width, height, bytes_per_line, ncolors = (int(header[0]), int(header[4]), int(header[5]),
                                                           int(header[12]), int(header[19]))
    # xwd does not always report the same pixel layout for the same server: the line length tells.
    step = bytes_per_line // width
    if step not in (3, 4):
        sys.exit(f"unexpected xwd pixel layout (header {list(header[:20])})")
    start = header_size + 12 * ncolors
    pixels = np.frombuffer(data, dtype=np.uint8, count=bytes_per_line * height, offset=start)
    return pixels.reshape(height, bytes_per_line)[:, 1:width * step:step].copy()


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
        base = os.path.join(work, name)
        self.env = dict(os.environ)
        for key in ("DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE",
                    "VELLFILES_REPORT_FIRST_LISTING"):
            self.env.pop(key, None)
        for key, folder in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                            ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "run")):
            path = os.path.join(base, folder)
            os.makedirs(path, mode=0o700, exist_ok=True)
            if os.geteuid() == 0:
                os.chown(path, UNPRIVILEGED, UNPRIVILEGED)
            self.env[key] = path
        self.env["QT_QPA_PLATFORM"] = "xcb"

    def run(self, folder, stable, timeout, idle_cpu):
        """Starts the program on the folder; the changed screens (time, compressed) and the end."""
        background = capture()
        frames = []
        last = background
        cpu_history = []
        start = time.monotonic()
        user = []
        if os.geteuid() == 0:
            user = ["setpriv", f"--reuid={UNPRIVILEGED}", f"--regid={UNPRIVILEGED}", "--clear-groups", "--"]
        # Each start gets a runtime folder of its own: a start never reaches a program left from
        # an earlier round.
        env = dict(self.env)
        env["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="run.", dir=self.env["XDG_RUNTIME_DIR"])
        if os.geteuid() == 0:
            os.chown(env["XDG_RUNTIME_DIR"], UNPRIVILEGED, UNPRIVILEGED)
        process = subprocess.Popen(user + ["dbus-run-session", "--"] + self.command(folder, env), env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            last_change = None
            while True:
                frame = capture()
                now = time.monotonic() - start
                if not np.array_equal(frame, last):
                    frames.append((now, zlib.compress(frame.tobytes(), 1)))
                    last = frame
                    last_change = now
                cpu_history.append((now, tree_cpu_seconds(process.pid)))
                if process.poll() is not None:
                    raise RuntimeError(f"{self.name} ended during its run (status {process.returncode})")
                if last_change is not None and now - last_change >= stable:
                    window = [c for t, c in cpu_history if t >= now - stable]
                    if window[-1] - window[0] <= idle_cpu:
                        break
                if now > timeout:
                    raise RuntimeError(f"{self.name}: the screen did not settle within {timeout} s")
        finally:
            end(process)
            # The server drops the windows of a client that is gone; let the screen return to bare.
            time.sleep(0.5)
        return frames, last_change, last.shape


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


def decode(blob, shape):
    return np.frombuffer(zlib.decompress(blob), dtype=np.uint8).reshape(shape)


def measure(program, folder, empty_screen, args):
    frames, complete, shape = program.run(folder, args.stable, args.timeout, args.idle_cpu)
    final = decode(frames[-1][1], shape)
    listing = final != empty_screen
    needed = listing.sum()
    first_rows = None
    if needed == 0:
        raise RuntimeError(f"{program.name} shows the same screen for the full and the empty folder")
    for t, blob in frames:
        screen = decode(blob, shape)
        if (screen[listing] == final[listing]).sum() * 2 >= needed:
            first_rows = t
            if args.shots:
                save(screen, os.path.join(args.shots, f"{program.name}-{args.current_size}-first-rows.pgm"))
            break
    if args.shots:
        save(final, os.path.join(args.shots, f"{program.name}-{args.current_size}.pgm"))
    return first_rows, complete


def final_screen(program, folder, args):
    frames, _, shape = program.run(folder, args.stable, args.timeout, args.idle_cpu)
    return decode(frames[-1][1], shape)


def save(screen, path):
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (screen.shape[1], screen.shape[0]))
        f.write(screen.tobytes())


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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vellfiles", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--sizes", default="10000,100000")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--stable", type=float, default=2.0)
    parser.add_argument("--timeout", type=float, default=180.0)
    parser.add_argument("--idle-cpu", type=float, default=0.05, help="CPU seconds allowed in the stable time")
    parser.add_argument("--shots", default="", help="a folder for the final screens (PGM)")
    args = parser.parse_args()

    # vellfiles opens its home at first launch: its home is the folder; Dolphin is given the folder.
    def vellfiles_command(folder, env):
        env["HOME"] = folder
        return [args.vellfiles]

    def dolphin_command(folder, env):
        return ["dolphin", "--new-window", folder]

    programs = [Program("vellfiles", args.work, vellfiles_command),
                Program("dolphin", args.work, dolphin_command)]
    # Dolphin shows every folder in its details view, the peer of vellfiles' list.
    dolphin = programs[1]
    with open(os.path.join(dolphin.env["XDG_CONFIG_HOME"], "dolphinrc"), "w") as f:
        f.write("[General]\nGlobalViewProps=true\n")
    global_props = os.path.join(dolphin.env["XDG_DATA_HOME"], "dolphin", "view_properties", "global")
    os.makedirs(global_props, exist_ok=True)
    with open(os.path.join(global_props, ".directory"), "w") as f:
        f.write("[Dolphin]\nViewMode=1\nVersion=4\n")
    if os.geteuid() == 0:
        for top, folders, files in os.walk(os.path.join(args.work, dolphin.name)):
            for name in folders + files:
                os.chown(os.path.join(top, name), UNPRIVILEGED, UNPRIVILEGED)

    folder = os.path.join(args.work, "folder", "Listing")
    os.makedirs(folder, exist_ok=True)
    for path in (args.work, os.path.dirname(folder), folder):
        os.chmod(path, 0o755)
    results = {}
    for size in [int(s) for s in args.sizes.split(",")]:
        args.current_size = size
        fill(folder, 0)
        empty = {}
        for program in programs:
            final_screen(program, folder, args)  # warm-up of the program's own caches
            empty[program.name] = final_screen(program, folder, args)
            if args.shots:
                save(empty[program.name], os.path.join(args.shots, f"{program.name}-empty.pgm"))
        fill(folder, size)
        for program in programs:
            measure(program, folder, empty[program.name], args)  # warm-up: page cache
        for round_number in range(args.rounds):
            order = programs if round_number % 2 == 0 else list(reversed(programs))
            for program in order:
                first_rows, complete = measure(program, folder, empty[program.name], args)
                results.setdefault((size, program.name), []).append((first_rows, complete))
                print(f"  {size} entries, round {round_number + 1}, {program.name}: first rows "
                      f"{first_rows if first_rows is None else round(first_rows * 1000)} ms, complete list "
                      f"{round(complete * 1000)} ms", flush=True)

    print(f"\nmedian (min-max) over {args.rounds} interleaved rounds, from start to the screen showing it:")
    for size in [int(s) for s in args.sizes.split(",")]:
        for what, index in (("first rows visible", 0), ("complete list shown", 1)):
            line = f"{size:>7} entries, {what:<20}"
            medians = {}
            for program in programs:
                values = [r[index] for r in results[(size, program.name)]]
                line += f"  {program.name}: {summary(values)}"
                known = [v for v in values if v is not None]
                medians[program.name] = statistics.median(known) if known else None
            if medians["vellfiles"] and medians["dolphin"]:
                line += f"  ratio vellfiles/dolphin: {medians['vellfiles'] / medians['dolphin']:.2f}"
            print(line)


if __name__ == "__main__":
    main()
