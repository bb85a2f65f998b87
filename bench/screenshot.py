#!/usr/bin/env python3
"""Photographs the main window with the 12-track sample disc listed, into a PNG.

Runs the program under a private Xvfb (no hook in the program is needed): a fresh home, a
temporary working directory whose QUILLET.INI holds a window position (so the first-run
settings notebook stays shut) and the details view, the sample disc of tests/tools/mkdisc.py
passed through QUILLET_CDROM. When the main window is mapped, waits for it to paint and saves
it with xwd. There is no window manager, so the picture shows the window without a title bar.

Usage: bench/screenshot.py [--quillet PATH] [--out docs/screenshot.png] [--view 720|730]
                           [--disc CUE] [--size WxH]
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quillet", help="path of the quillet program (default: build/ui/quillet)")
    parser.add_argument("--out", default=os.path.join(startup.ROOT, "docs", "screenshot.png"))
    parser.add_argument("--view", type=int, default=720, choices=(720, 730),
                        help="720 details view (default), 730 icon view")
    parser.add_argument("--disc", help="CUE of the disc (default: a 12-track disc of mkdisc.py)")
    parser.add_argument("--size", default="700x460", help="window width x height in pixels")
    args = parser.parse_args()

    quillet = startup.find_quillet(args.quillet)
    if not quillet:
        print("quillet not found (build it, or give --quillet)", file=sys.stderr)
        return 2
    width, height = (int(v) for v in args.size.split("x"))
    home = xsession.fresh_home()
    try:
        disc = os.path.abspath(args.disc) if args.disc else startup.make_disc(home)
        with open(os.path.join(home, "QUILLET.INI"), "w") as ini:
            ini.write("[Position]\nstate = 0\nx = 20\ny = 20\ncx = %d\ncy = %d\n" % (width, height))
            ini.write("[View]\nView = %d\nMiniIcons = %d\n" % (args.view, 8192 if args.view == 720 else 0))
            # The disc's names are looked up only from a server on this machine.
            ini.write("[CDDB]\nAutoLookup = 0\n[MusicBrainz]\nUse = 0\n")
        with xsession.Xvfb("1024x768x24") as xvfb:
            watcher = xsession.MapWatcher(xvfb.display)
            env = {k: v for k, v in os.environ.items()
                   if k not in ("DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM")}
            env.update(DISPLAY=xvfb.display, HOME=home, XDG_CONFIG_HOME=home + "/.config",
                       XDG_CACHE_HOME=home + "/.cache", XDG_RUNTIME_DIR=home,
                       QUILLET_CDROM=disc, LANG="C.UTF-8", QT_SCALE_FACTOR="1")
            child = subprocess.Popen([quillet], cwd=home, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, start_new_session=True)
            try:
                def accept(window):
                    return (watcher.pid(window) == child.pid and
                            watcher.title(window) == startup.MAIN_TITLE)
                mapped, window = watcher.wait_map(accept, time.monotonic() + 30)
                if mapped is None:
                    print("the main window did not appear", file=sys.stderr)
                    return 1
                time.sleep(1.5)  # let it paint and the start-up picture go
                xsession.save_window_png(xvfb.display, window, args.out)
            finally:
                watcher.close()
                os.killpg(child.pid, signal.SIGTERM)
                child.wait()
        print(args.out)
        return 0
    finally:
        xsession.remove_tree(home)


if __name__ == "__main__":
    sys.exit(main())
