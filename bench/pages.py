#!/usr/bin/env python3
"""Photographs every page of the settings notebook and the progress dialog, in English and in
German, into PNG files (docs/pages/ by default).

Runs the program under a private Xvfb with a fresh home and a fresh profile, so the first-run
notebook opens by itself: each page is saved, then Ctrl+Tab turns to the next one. Escape
closes the notebook; every track of the sample disc is selected and written as WAV from a
drive slowed down by the fault layer's read rate, and the progress dialog is saved while it
shows. German comes from the translation library of the build tree (LANG=de_DE.UTF-8).

Usage: bench/pages.py [--quillet PATH] [--out DIR] [--lang en|de|both]
"""

import argparse
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import startup  # noqa: E402
import xsession  # noqa: E402

PAGES = ("general", "advanced", "files", "mp3", "encoders", "cddb", "id3", "accuraterip")
LANGS = {"en": "C.UTF-8", "de": "de_DE.UTF-8"}
REFUSED = "http://127.0.0.1:9"  # lookups fail at once, on this machine


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True).stdout


def visible_dialog(env, pid, deadline, main=None):
    """The program's visible top-level window with a title that is not the main window (by
    its id when known, else by its English title), or None."""
    while time.monotonic() < deadline:
        for window in xdotool(env, "search", "--onlyvisible", "--pid", str(pid)).split():
            name = xdotool(env, "getwindowname", window).strip()
            if name and window != main and (main is not None or name != startup.MAIN_TITLE):
                return int(window)
        time.sleep(0.1)
    return None


def photograph(quillet, out, lang):
    home = xsession.fresh_home()
    try:
        disc = startup.make_disc(home)
        with open(os.path.join(home, "QUILLET.INI"), "w") as ini:
            ini.write("[CDDB]\nAutoLookup = 0\nServer = \"127.0.0.1\"\nPort = 9\n")
            ini.write("[MusicBrainz]\nUse = 0\nServer = \"%s\"\n" % REFUSED)
            ini.write("[AccurateRip]\nServer = \"%s\"\n" % REFUSED)
            ini.write("[Files]\nDirectory = \"%s\"\nFilePattern = \"%%n\"\n" % (home + "/out"))
            ini.write("[General]\nFormat = \"WAV\"\n")
        os.mkdir(os.path.join(home, "out"))
        with xsession.Xvfb("1024x768x24") as xvfb:
            watcher = xsession.MapWatcher(xvfb.display)
            env = {k: v for k, v in os.environ.items()
                   if k not in ("DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM", "LANGUAGE",
                                "LC_ALL", "LC_MESSAGES")}
            env.update(DISPLAY=xvfb.display, HOME=home, XDG_CONFIG_HOME=home + "/.config",
                       XDG_CACHE_HOME=home + "/.cache", XDG_RUNTIME_DIR=home,
                       QUILLET_CDROM=disc, LANG=LANGS[lang], QT_SCALE_FACTOR="1",
                       QUILLET_FAULTS="rate=700000")
            child = subprocess.Popen([quillet], cwd=home, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, start_new_session=True)
            try:
                def ours(window):
                    return watcher.pid(window) == child.pid

                def not_main(window):
                    return ours(window) and watcher.title(window) != startup.MAIN_TITLE

                watcher.wait_map(not_main, time.monotonic() + 30)
                time.sleep(1.0)  # the start-up picture goes, the notebook shows
                notebook = visible_dialog(env, child.pid, time.monotonic() + 10)
                if notebook is None:
                    raise SystemExit("the first-run notebook did not appear")
                xdotool(env, "windowfocus", "--sync", str(notebook))
                for page in PAGES:
                    xsession.save_window_png(xvfb.display, notebook,
                                             os.path.join(out, "notebook-%s-%s.png" % (page, lang)))
                    xdotool(env, "key", "ctrl+Tab")
                    time.sleep(0.4)
                xdotool(env, "key", "Escape")

                window = None
                deadline = time.monotonic() + 20
                while window is None and time.monotonic() < deadline:
                    shown = xdotool(env, "search", "--onlyvisible", "--pid", str(child.pid))
                    names = {w: xdotool(env, "getwindowname", w).strip() for w in shown.split()}
                    if str(notebook) not in names:
                        window = next((w for w, n in names.items() if n.startswith("Quillet")), None)
                    time.sleep(0.1)
                if window is None:
                    raise SystemExit("the main window did not appear (shown: %s)" % names)
                time.sleep(1.0)
                geometry = xdotool(env, "getwindowgeometry", "--shell", str(window))
                pos = dict(line.split("=") for line in geometry.splitlines() if "=" in line)
                xdotool(env, "mousemove", str(int(pos["X"]) + 400), str(int(pos["Y"]) + 300),
                        "click", "1")
                time.sleep(0.3)
                xdotool(env, "key", "ctrl+a")
                time.sleep(0.3)
                xdotool(env, "key", "Return")
                dialog = visible_dialog(env, child.pid, time.monotonic() + 20, main=window)
                if dialog is None:
                    raise SystemExit("the progress dialog did not appear")
                time.sleep(2.5)  # a few reports: speed, time and estimate filled in
                xsession.save_window_png(xvfb.display, dialog,
                                         os.path.join(out, "progress-%s.png" % lang))
            finally:
                watcher.close()
                os.killpg(child.pid, signal.SIGTERM)
                child.wait()
    finally:
        xsession.remove_tree(home)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quillet", help="path of the quillet program (default: build/ui/quillet)")
    parser.add_argument("--out", default=os.path.join(startup.ROOT, "docs", "pages"))
    parser.add_argument("--lang", default="both", choices=("en", "de", "both"))
    args = parser.parse_args()
    quillet = startup.find_quillet(args.quillet)
    if not quillet:
        print("quillet not found (build it, or give --quillet)", file=sys.stderr)
        return 2
    os.makedirs(args.out, exist_ok=True)
    for lang in (("en", "de") if args.lang == "both" else (args.lang,)):
        photograph(quillet, args.out, lang)
    print(args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
