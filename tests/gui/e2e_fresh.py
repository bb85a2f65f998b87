#!/usr/bin/env python3
"""A new user's first rip: the desktop program on a private X server with a profile that sets
no plug-in and no output directory. The first-run settings notebook is accepted with Enter,
every track is selected with the keyboard and written as MP3; the files must be in the user's
music directory (XDG_MUSIC_DIR of user-dirs.dirs), decode with mpg123, and nothing but the
profile may appear in the directory the program was started from.

usage: e2e_fresh.py QUILLET QUILLET_SETTINGS MKDISC
Exits 77 (skipped) when Xvfb, xdotool or mpg123 is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from e2e_write import SECTOR, layout, wait_for  # noqa: E402
from xserver import Xvfb, missing_tool  # noqa: E402
import xserver  # noqa: E402

SKIP = 77
REFUSED = "http://127.0.0.1:9"  # nothing listens there: every lookup fails at once, locally


def main():
    quillet, settings, mkdisc = sys.argv[1:4]
    missing = missing_tool(("Xvfb", "xdotool", "mpg123"))
    if missing:
        print(f"{missing} is missing: skipped")
        return SKIP
    work = tempfile.mkdtemp(prefix="quillet-fresh-")
    xvfb = None
    proc = None
    try:
        xvfb = Xvfb("1024x768x24").__enter__()
        home = os.path.join(work, "home")
        start = os.path.join(work, "start")
        os.makedirs(os.path.join(home, ".config"))
        os.mkdir(start)
        with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_MUSIC_DIR="$HOME/Musik"\n')
        env = xserver.program_environment(
            xvfb.display, work, leave_out=("XDG_MUSIC_DIR", "XDG_CONFIG_HOME"))
        env.update(HOME=home, XDG_CACHE_HOME=os.path.join(work, "cache"))
        base = os.path.join(work, "disc")
        tracks = layout(mkdisc, base)
        env["QUILLET_CDROM"] = base + ".cue"

        def setting(app, key, form, value):
            subprocess.run([settings, "set", app, key, form, str(value)], cwd=start, check=True,
                           env=env)

        # The output type is the one choice made; the servers are kept on this machine.
        setting("General", "Format", "text", "MP3")
        for app in ("MusicBrainz", "CoverArt", "AccurateRip"):
            setting(app, "Server", "text", REFUSED)
        for key in ("Server", "HTTPServer"):
            setting("CDDB", key, "text", "127.0.0.1")
        setting("CDDB", "Port", "int", 9)

        def xdotool(*args):
            return subprocess.run(["xdotool", *args], env=env, capture_output=True,
                                  text=True).stdout.strip()

        def window(name):
            ids = xdotool("search", "--onlyvisible", "--name", name).split()
            return ids[0] if ids else None

        proc = subprocess.Popen([quillet], cwd=start, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        notebook = wait_for(lambda: window("^Settings$"), 40, "the first-run notebook")
        xdotool("windowfocus", "--sync", notebook)
        xdotool("key", "Return")
        main_window = wait_for(lambda: window("Quillet 2.0"), 20, "the main window")
        geometry = xdotool("getwindowgeometry", "--shell", main_window)
        pos = dict(line.split("=") for line in geometry.splitlines() if "=" in line)
        # The list's empty background, then Ctrl+A and Enter.
        xdotool("mousemove", str(int(pos["X"]) + 360), str(int(pos["Y"]) + 300), "click", "1")
        time.sleep(0.3)
        xdotool("key", "ctrl+a")
        time.sleep(0.3)
        xdotool("key", "Return")

        music = os.path.join(home, "Musik")
        names = [f"Unknown - {n:02d} - Audio - Track  {n}.MP3" for n in range(1, len(tracks) + 1)]
        wait_for(lambda: all(os.path.exists(os.path.join(music, n)) for n in names), 30,
                 f"the MP3 files in {music}")
        wait_for(lambda: os.path.exists(os.path.join(music, "quillet-rip.log")), 20,
                 "the rip log")
        failures = []
        proc.terminate()
        if proc.wait(timeout=20) != 0:
            failures.append(f"the program ended with status {proc.returncode}")
        for (_, count), name in zip(tracks, names):
            pairs = count * SECTOR // 4
            decoded = subprocess.run(["mpg123", "-q", "-s", os.path.join(music, name)],
                                     capture_output=True)
            got = len(decoded.stdout) // 4
            if decoded.returncode != 0 or not pairs - 1152 <= got <= pairs + 3 * 1152:
                failures.append(f"{name} decodes to {got} sample pairs, not {pairs}")
        left = sorted(os.listdir(start))
        if left != ["QUILLET.INI"]:
            failures.append(f"the start directory holds {left}, not the profile alone")
        with open(os.path.join(start, "QUILLET.INI"), encoding="utf-8") as f:
            profile = f.read()
        if f'Directory = "{music}"' not in profile:
            failures.append("the notebook's OK did not store the music directory")
        if "Plugin" in profile:
            failures.append("the notebook's OK stored an MP3 plug-in")
        for failure in failures:
            print(failure)
        return 1 if failures else 0
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
        if xvfb is not None:
            xvfb.__exit__()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
