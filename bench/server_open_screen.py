#!/usr/bin/env python3
"""Opening a server folder from the sidebar, vellfiles beside Dolphin's sftp://, on one X screen.

Run by bench/server-open.sh, which provides the X server ($DISPLAY), the packages, the loopback
sshd (its port in --port) and a passwd in which the account the programs run as has --home as
its home (ssh and Dolphin's libssh read ~/.ssh from there: the key and the known host key). Both
programs show the same server folder of 10,000 files through the same sshd: vellfiles from a
saved SFTP server in its sidebar, Dolphin from an sftp:// place in its places panel.

A run starts the program on a fresh session (as bench/startup_screen.py does), waits until its
window has settled, then clicks the server's row with xdotool; the clock starts at the click. The
screen criterion is bench/startup_screen.py's: the listing's pixels are those where the final
screen differs from the program's screen of the same server folder while empty, taken the same
way beforehand;
  first rows visible  = the first screen after the click on which at least half of them look as
                        they do at the end;
  complete list shown = the first screen after the click on which all of them do.
The row is found once per program: the screen with the server saved minus the screen without it,
in the left third of the window: the first band where they differ is the server's row (vellfiles'
row is followed by the sections it moves down; Dolphin's place is its first).
"""
import argparse
import base64
import json
import os
import statistics
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import startup_screen as screen  # noqa: E402  (the same capture, processes and criterion)

SERVER_ID = "5E1F0A9C-2B7D-4C1E-9A3F-000000000094"
GOAL = 0.5  # vellfiles' complete list at most half of Dolphin's time


class ClickProgram(screen.Program):
    """A program whose run ends with a click on its server's sidebar row."""

    def __init__(self, name, work, command, row):
        super().__init__(name, work, command)
        self.row = row   # which new band of the sidebar is the server's row, counted from 0
        self.point = None

    def settle(self, process, stable, timeout, idle_cpu, start):
        """Waits until the screen has not changed for `stable` seconds and the program is idle."""
        last, last_change, cpu_history = None, None, []
        frames = []
        while True:
            time.sleep(screen.FRAME_INTERVAL)
            frame = screen.capture()
            now = time.monotonic() - start
            if last is None or frame != last:
                frames.append((now, zlib.compress(frame.pixels, 1)))
                last, last_change = frame, now
            if not cpu_history or now - cpu_history[-1][0] >= screen.CPU_INTERVAL:
                cpu_history.append((now, screen.tree_cpu_seconds(process.pid)))
            if process.poll() is not None:
                raise RuntimeError(f"{self.name} ended during its run (status {process.returncode})")
            if now - last_change >= stable:
                window = [c for t, c in cpu_history if t >= now - stable]
                if window and window[-1] - window[0] <= idle_cpu:
                    return frames, last_change, last
            if now > timeout:
                raise RuntimeError(f"{self.name}: the screen did not settle within {timeout} s")

    def run_click(self, stable, timeout, idle_cpu, click):
        """Starts the program, lets it settle, clicks (when asked); the frames after the click."""
        env = self.fresh()
        # Nothing of an earlier run's server copy is reused.
        subprocess.run(["rm", "-rf", os.path.join(self.env["XDG_CACHE_HOME"], "VellFiles", "Servers.noindex")])
        user = []
        if os.geteuid() == 0:
            user = ["setpriv", f"--reuid={screen.UNPRIVILEGED}", f"--regid={screen.UNPRIVILEGED}", "--clear-groups",
                    "--"]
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
        process = subprocess.Popen(user + self.command(env), env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            start = time.monotonic()
            _, _, settled = self.settle(process, stable, timeout, idle_cpu, start)
            if not click:
                return None, settled
            x, y = click
            subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
            time.sleep(0.3)  # a hover shown before the clock starts
            hovered = screen.capture()
            subprocess.run(["xdotool", "click", "1"], check=True)
            start = time.monotonic()
            frames, last_change, final = self.settle(process, stable, timeout, idle_cpu, start)
            return (frames, hovered, last_change), final
        finally:
            screen.end(process)
            screen.end(session)
            screen.leftovers(env)
            time.sleep(0.5)


def bands(pixels, width, height, right):
    """The vertical runs of pixel rows that hold a differing pixel left of `right`, small gaps
    (3 rows) closed; each as (top, bottom, left, right)."""
    found = []
    current = None
    for y in range(height):
        row = pixels[y * width:y * width + right]
        if 1 in row:
            left = row.index(1)
            far = right - row[::-1].index(1)
            if current and y - current[1] <= 3:
                current = [current[0], y, min(current[2], left), max(current[3], far)]
            else:
                if current:
                    found.append(tuple(current))
                current = [y, y, left, far]
    if current:
        found.append(tuple(current))
    return found


def locate(program, with_server, without_server):
    diff = screen.differing(with_server.pixels, without_server.pixels)
    found = [b for b in bands(diff, with_server.width, with_server.height, screen.WIDTH // 3) if b[1] - b[0] >= 6]
    if not found:
        raise RuntimeError(f"{program.name}: the server's row was not found on the screen")
    if program.row >= len(found):
        raise RuntimeError(f"{program.name}: the server's row was not found on the screen")
    top, bottom, left, right = found[program.row]
    return (left + right) // 2, (top + bottom) // 2


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vellfiles", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--folder", required=True, help="the served folder (made here)")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--user", required=True, help="the account the programs log in as")
    parser.add_argument("--entries", type=int, default=10000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--stable", type=float, default=2.0)
    parser.add_argument("--timeout", type=float, default=180.0)
    parser.add_argument("--idle-cpu", type=float, default=0.05)
    parser.add_argument("--shots", default="", help="a folder for the final screens (PGM)")
    parser.add_argument("--only", default="", help="one program's name: only that one is run (to try the setup)")
    args = parser.parse_args()

    def vellfiles_command(env):
        return [args.vellfiles, "-geometry", screen.GEOMETRY]

    def dolphin_command(env):
        return ["dolphin", "-geometry", screen.GEOMETRY, "--new-window", env["HOME"]]

    vellfiles = ClickProgram("vellfiles", args.work, vellfiles_command, 0)
    dolphin = ClickProgram("dolphin", args.work, dolphin_command, 0)
    programs = [p for p in (vellfiles, dolphin) if not args.only or p.name == args.only]

    server = {"id": SERVER_ID, "kind": "sftp", "name": "Bench", "host": "127.0.0.1", "port": args.port,
              "user": args.user, "path": args.folder}
    stored = base64.b64encode(json.dumps([server]).encode()).decode()
    settings_without = {"onboardingShown": {"bool": True}}
    settings_with = dict(settings_without, remoteServers={"data": stored})
    vellfiles_config = "config/VellFiles/dev.vellfiles.VellFiles.json"
    dolphin_view = {
        "config/dolphinrc": "[General]\nGlobalViewProps=true\n",
        "data/dolphin/view_properties/global/.directory": "[Dolphin]\nViewMode=1\nVersion=4\n",
    }
    place = (f'<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE xbel>\n'
             f'<xbel xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks">\n'
             f' <bookmark href="sftp://{args.user}@127.0.0.1:{args.port}{args.folder}">\n'
             f'  <title>Bench</title>\n'
             f'  <info><metadata owner="http://freedesktop.org"><bookmark:icon name="folder-remote"/>'
             f'</metadata></info>\n </bookmark>\n</xbel>\n')

    def configure(saved):
        vellfiles.template = {vellfiles_config: json.dumps(settings_with if saved else settings_without) + "\n"}
        dolphin.template = dict(dolphin_view)
        if saved:
            dolphin.template["data/user-places.xbel"] = place

    if os.geteuid() == 0:
        for top, folders, files in os.walk(args.work):
            for name in folders + files:
                os.lchown(os.path.join(top, name), screen.UNPRIVILEGED, screen.UNPRIVILEGED)

    os.makedirs(args.folder, exist_ok=True)
    screen.fill(args.folder, 0)
    for program in programs:
        configure(False)
        _, without_server = program.run_click(args.stable, args.timeout, args.idle_cpu, None)
        configure(True)
        _, with_server = program.run_click(args.stable, args.timeout, args.idle_cpu, None)
        program.point = locate(program, with_server, without_server)
        print(f"  {program.name}: the server's row at {program.point}", flush=True)
    configure(True)
    empty = {}
    for program in programs:
        program.run_click(args.stable, args.timeout, args.idle_cpu, program.point)  # warm-up
        empty[program.name] = program.run_click(args.stable, args.timeout, args.idle_cpu, program.point)[1]

    screen.fill(args.folder, args.entries)
    for program in programs:
        program.run_click(args.stable, args.timeout, args.idle_cpu, program.point)  # warm-up: page cache

    results = {}
    for round_number in range(args.rounds):
        order = programs if round_number % 2 == 0 else list(reversed(programs))
        for program in order:
            (frames, hovered, settled), final = program.run_click(args.stable, args.timeout, args.idle_cpu,
                                                                  program.point)
            listing = screen.differing(final.pixels, empty[program.name].pixels)
            needed = listing.count(1)
            if needed == 0:
                raise RuntimeError(f"{program.name} shows the same screen for the full and the empty folder")
            bits = int.from_bytes(listing, "little")
            first_rows = complete = None
            for t, blob in frames:
                changed = screen.differing(zlib.decompress(blob), final.pixels)
                wrong = (bits & int.from_bytes(changed, "little")).to_bytes(len(listing), "little").count(1)
                if first_rows is None and (needed - wrong) * 2 >= needed:
                    first_rows = t
                if wrong == 0:
                    complete = t
                    break
            results.setdefault(program.name, []).append((first_rows, complete))
            if args.shots:
                screen.save(final.pixels, final, os.path.join(args.shots, f"{program.name}-server.pgm"))
                screen.save(empty[program.name].pixels, final, os.path.join(args.shots, f"{program.name}-empty.pgm"))
            ms = lambda v: "n/a" if v is None else f"{round(v * 1000)} ms"
            print(f"  round {round_number + 1}, {program.name}: first rows {ms(first_rows)}, complete list "
                  f"{ms(complete)}, last change {ms(settled)}", flush=True)

    print(f"\nfrom the click on the server's sidebar row, {args.entries} files over the loopback sshd, "
          f"median (min-max) over {args.rounds} interleaved rounds:")
    for what, index in (("first rows visible", 0), ("complete list shown", 1)):
        line = f"{what:<20}"
        for program in programs:
            line += f"  {program.name}: {screen.summary([r[index] for r in results[program.name]])}"
        if len(programs) < 2:
            print(line)
            continue
        ratios = [a[index] / b[index] for a, b in zip(results["vellfiles"], results["dolphin"])
                  if a[index] is not None and b[index]]
        if ratios:
            line += (f"  vellfiles/dolphin per round: {statistics.median(ratios):.2f} "
                     f"({min(ratios):.2f}-{max(ratios):.2f})")
        print(line)
    if len(programs) < 2:
        return
    complete = [a[1] / b[1] for a, b in zip(results["vellfiles"], results["dolphin"]) if a[1] is not None and b[1]]
    if complete:
        ratio = statistics.median(complete)
        print(f"\ngoal: the complete list in at most {GOAL}x Dolphin's time; {ratio:.2f}x "
              f"({min(complete):.2f}-{max(complete):.2f}): {screen.verdict(ratio <= GOAL)}")
    else:
        print(f"\ngoal: the complete list in at most {GOAL}x Dolphin's time: not met (no complete list seen)")


if __name__ == "__main__":
    main()
