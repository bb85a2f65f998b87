#!/usr/bin/env python3
"""The desktop program as a user drives it: on a private X server, select every track of a
generated disc with the keyboard and press Enter to write them as WAV; then, in a new session,
look the disc up on the test cddbp server with the toolbar's button, select all and write them
as MP3. The WAV files are checked against the disc image, the MP3 files with mpg123 and their
tags with id3v2.

usage: e2e_write.py QUILLET QUILLET_SETTINGS MKDISC LAME_ENC CDDBP_SERVER
Exits 77 (skipped) when Xvfb, xdotool, mpg123 or id3v2 is missing.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xserver import Xvfb, missing_tool  # noqa: E402
import xserver  # noqa: E402

SKIP = 77
# "Search in CDDB base", the toolbar's third button, from the window's top left corner.
LOOKUP_X, LOOKUP_Y = 93, 39
SECTOR = 2352
WAV_HEADER = 44


def wait_for(predicate, timeout, what):
    value = xserver.wait_for(predicate, timeout)
    if not value:
        raise SystemExit(f"timed out waiting for {what}")
    return value


def layout(mkdisc, base):
    """Start sector (from the BIN's first byte) and sector count of each track."""
    out = subprocess.run(["python3", mkdisc, "--tracks", "3", "--sectors", "150",
                          "--print-layout", base], check=True, capture_output=True,
                         text=True).stdout
    tracks = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[0].isdigit():
            tracks.append((int(parts[1]) - 150, int(parts[2])))
    return tracks


def disc_id(tracks):
    """The CDDB disc id of the layout (start sectors from the BIN's first byte)."""
    def digits(n):
        return sum(int(d) for d in str(n))
    starts = [start + 150 for start, _ in tracks]
    leadout = tracks[-1][0] + tracks[-1][1] + 150
    total = leadout // 75 - starts[0] // 75
    return (sum(digits(s // 75) for s in starts) % 255) << 24 | total << 8 | len(tracks)


def start_cddbp(server, work, disc, songs):
    """The test cddbp server with one exact match for disc; returns (process, port)."""
    record = ["# xmcd", "DTITLE=Test Band / Test Album"]
    record += [f"TTITLE{i}={song}" for i, song in enumerate(songs)]
    scenario = {"rules": [
        {"match": "proto", "reply": ["201 OK, CDDB protocol level now: 3"]},
        {"match": "cddb hello", "reply": ["200 Hello and welcome"]},
        {"match": "cddb query", "reply": [f"200 rock {disc:08x} Test Band / Test Album"]},
        {"match": "cddb read rock", "reply": [f"210 rock {disc:08x} entry follows", *record,
                                              "."]},
    ]}
    path = os.path.join(work, "scenario.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(scenario, f)
    proc = subprocess.Popen(["python3", server, path], stdout=subprocess.PIPE, text=True)
    line = proc.stdout.readline().split()
    if len(line) != 2 or line[0] != "PORT":
        proc.kill()
        raise SystemExit("the cddbp server did not start")
    return proc, int(line[1])


class Session:
    def __init__(self, quillet, work, env):
        self.env = env
        self.proc = subprocess.Popen([quillet], cwd=work, env=env,
                                     stdout=subprocess.DEVNULL)
        self.window = wait_for(self.find_window, 40, "the main window")

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True,
                              text=True).stdout.strip()

    def find_window(self):
        ids = self.xdotool("search", "--onlyvisible", "--name", "Quillet 2.0").split()
        return ids[0] if ids else None

    def origin(self):
        geometry = self.xdotool("getwindowgeometry", "--shell", self.window)
        pos = dict(line.split("=") for line in geometry.splitlines() if "=" in line)
        return int(pos["X"]), int(pos["Y"])

    def look_up(self):
        """A click on "Search in CDDB base"."""
        x, y = self.origin()
        self.xdotool("mousemove", str(x + LOOKUP_X), str(y + LOOKUP_Y), "click", "1")

    def select_all_and_enter(self):
        x, y = self.origin()
        # The first track's icon: the track list starts below the toolbar and the two fields.
        self.xdotool("mousemove", str(x + 60), str(y + 135), "click", "1")
        time.sleep(0.3)
        self.xdotool("key", "ctrl+a")
        time.sleep(0.3)
        self.xdotool("key", "Return")

    def close(self):
        self.proc.send_signal(signal.SIGTERM)
        return self.proc.wait(timeout=20)


def main():
    quillet, settings, mkdisc, lame_enc, cddbp = sys.argv[1:6]
    missing = missing_tool(("Xvfb", "xdotool", "mpg123", "id3v2"))
    if missing:
        print(f"{missing} is missing: skipped")
        return SKIP
    work = tempfile.mkdtemp(prefix="quillet-e2e-")
    xvfb = None
    server = None
    try:
        xvfb = Xvfb("1024x768x24").__enter__()
        env = xserver.program_environment(xvfb.display, work)
        base = os.path.join(work, "disc")
        tracks = layout(mkdisc, base)
        with open(base + ".bin", "rb") as f:
            image = f.read()
        env["QUILLET_CDROM"] = base + ".cue"
        out = os.path.join(work, "out")
        os.mkdir(out)

        def setting(app, key, form, value):
            subprocess.run([settings, "set", app, key, form, str(value)], cwd=work, check=True)

        # A whole stored position (state too): no first run, so no notebook.
        for key, value in (("state", 0), ("x", 100), ("y", 100), ("cx", 600), ("cy", 450)):
            setting("Position", key, "int", value)
        setting("Files", "Directory", "text", out)
        # Search asks CDDB alone (the test's server); nothing goes online by itself.
        setting("MusicBrainz", "Use", "int", 0)
        setting("CDDB", "AutoLookup", "int", 0)
        setting("Files", "FilePattern", "text", "%n")
        setting("MP3", "Plugin", "text", lame_enc)
        songs = [f"Song {n}" for n in range(1, len(tracks) + 1)]
        server, port = start_cddbp(cddbp, work, disc_id(tracks), songs)
        os.mkdir(os.path.join(work, "cache"))
        setting("CDDB", "Server", "text", "127.0.0.1")
        setting("CDDB", "Port", "int", port)
        setting("CDDB", "Directory", "text", os.path.join(work, "cache"))

        failures = []
        for kind in ("WAV", "MP3"):
            setting("General", "Format", "text", kind)
            session = Session(quillet, work, env)
            if kind == "MP3":
                # The names the lookup gives go into the file names, so they show it landed.
                setting("Files", "FilePattern", "text", "%n %s")
                session.look_up()
                wait_for(lambda: os.listdir(os.path.join(work, "cache")), 15, "the lookup")
                time.sleep(0.5)  # the dialog's close and the window's new names
                names = [f"{n:02d} {song}.MP3" for n, song in enumerate(songs, 1)]
            else:
                names = [f"{n:02d}.{kind}" for n in range(1, len(tracks) + 1)]
            session.select_all_and_enter()
            wait_for(lambda: all(os.path.exists(os.path.join(out, n)) for n in names), 30,
                     f"the {kind} files")
            time.sleep(1.0)  # the last track's end
            status = session.close()
            if status != 0:
                failures.append(f"{kind} run ended with status {status}")
            for (start, count), name in zip(tracks, names):
                path = os.path.join(out, name)
                with open(path, "rb") as f:
                    data = f.read()
                pcm = image[start * SECTOR:(start + count) * SECTOR]
                if kind == "WAV":
                    if data[WAV_HEADER:] != pcm or data[:4] != b"RIFF":
                        failures.append(f"{name} does not hold its track")
                else:
                    decoded = subprocess.run(["mpg123", "-q", "-s", path], capture_output=True)
                    pairs, got = len(pcm) // 4, len(decoded.stdout) // 4
                    if decoded.returncode != 0 or not pairs - 1152 <= got <= pairs + 3 * 1152:
                        failures.append(f"{name} decodes to {got} sample pairs, not {pairs}")
                    tag = subprocess.run(["id3v2", "-l", path], capture_output=True,
                                         text=True).stdout
                    song = name[3:-4]
                    for want in (f"Title  : {song}", "Artist: Test Band", "Album  : Test Album",
                                 "Genre: Rock (17)"):
                        if want not in tag:
                            failures.append(f"{name}: no \"{want}\" in its tag:\n{tag}")
        for failure in failures:
            print(failure)
        return 1 if failures else 0
    finally:
        if server is not None:
            server.kill()
            server.wait()
        if xvfb is not None:
            xvfb.__exit__()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
