#!/usr/bin/env python3
"""Start-up benchmark of the desktop program, beside a bare Qt frame.

For each program and run: a fresh home (so every run is the same first run), the program
started under a private Xvfb, and the time from just before the process is created to the
X server's MapNotify of its main window, read from Xlib events on the root window (no polling
interval). Then three seconds of idling and the resident set size (VmRSS) of the process.
Runs go round-robin over the programs after one warm-up round that is not counted, so disk
caches are equally warm for all.

What "main window" means:
  quillet       the frame titled "Quillet 2.0 (Release candidate #1)", which is shown only after
                the first scan has listed the disc's tracks (its start-up picture is mapped
                earlier and skipped); started in a temporary directory whose QUILLET.INI holds a
                Position record, so the first-run settings notebook is not part of the run, with
                the 12-track sample disc passed through QUILLET_CDROM.
  qt-baseline   bench/qt_baseline.cpp (given with --baseline): a bare Qt frame with a menu bar,
                a toolbar and a 12-row tree view, what the toolkit alone costs.
  quillet-other another build of quillet (given with --compare), run the same way in the same
                rounds, to weigh a change side by side; with several builds, quillet-other-2 and
                so on, in the order given.

Besides each median the table gives its ratio to the bare frame's median of the same run.

With --no-rss the idling and the resident set are left out, so that many rounds fit in a short
time (the start-up times are measured the same way).

Usage: bench/startup.py [--runs N] [--quillet PATH] [--compare PATH ...] [--baseline PATH]
                        [--disc CUE] [--only NAME ...] [--no-rss] [--markdown]
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MAIN_TITLE = "Quillet 2.0 (Release candidate #1)"
# A whole position (no first-run notebook), and no lookup of the disc's names beyond the machine.
POSITION = ("[Position]\nstate = 0\nx = 100\ny = 100\ncx = 640\ncy = 480\n"
            "[CDDB]\nAutoLookup = 0\n[MusicBrainz]\nUse = 0\n")


def find_quillet(explicit):
    if explicit:
        return os.path.abspath(explicit)
    for candidate in ("build/ui/quillet", "build/quillet"):
        path = os.path.join(ROOT, candidate)
        if os.access(path, os.X_OK):
            return path
    return None


def make_disc(directory):
    base = os.path.join(directory, "sample")
    subprocess.run([sys.executable, os.path.join(ROOT, "tests/tools/mkdisc.py"), "--tracks", "12",
                    base], check=True, stdout=subprocess.DEVNULL)
    return base + ".cue"


class Program:
    def __init__(self, name, argv, title=None):
        self.name = name
        self.argv = argv
        self.title = title
        self.times = []
        self.rss = []
        self.failures = 0

    def prepare(self, home, disc):
        """Returns (cwd, extra environment) of one run."""
        if not self.name.startswith("quillet"):
            return home, {}
        with open(os.path.join(home, "QUILLET.INI"), "w") as ini:
            ini.write(POSITION)
        return home, {"QUILLET_CDROM": disc}


def program_env(display, home, gst_registry, extra):
    """The environment of one run: a fresh home on the private display, no session bus."""
    env = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
    env.update(DISPLAY=display, HOME=home, XDG_CONFIG_HOME=home + "/.config",
               XDG_CACHE_HOME=home + "/.cache", XDG_DATA_HOME=home + "/.local/share",
               XDG_RUNTIME_DIR=home, GST_REGISTRY=gst_registry)
    env.pop("QT_QPA_PLATFORM", None)
    env.update(extra)
    return env


def run_once(program, display, watcher, disc, gst_registry, timeout, rss_wanted=True):
    home = xsession.fresh_home()
    try:
        cwd, extra = program.prepare(home, disc)
        env = program_env(display, home, gst_registry, extra)
        started = time.monotonic()
        child = subprocess.Popen(program.argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 start_new_session=True)

        def accept(window):
            if watcher.pid(window) != child.pid:
                return False
            return program.title is None or watcher.title(window) == program.title

        mapped, _ = watcher.wait_map(accept, started + timeout)
        rss = None
        if mapped is not None and rss_wanted:
            time.sleep(3)
            rss = xsession.resident_kib(child.pid)
        try:
            os.killpg(child.pid, signal.SIGTERM)
            child.wait(timeout=5)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            try:
                os.killpg(child.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            child.wait()
        if mapped is None or (rss_wanted and rss is None):
            return None
        return (mapped - started) * 1000.0, rss
    finally:
        xsession.remove_tree(home)


def report(programs, runs, markdown):
    rows = []
    base = next((p for p in programs if p.name == "qt-baseline" and p.times), None)
    for p in programs:
        if not p.times:
            rows.append((p.name, "failed", "", "", "", "", ""))
            continue
        median = statistics.median(p.times)
        ratio = "%.2f" % (median / statistics.median(base.times)) if base else ""
        rows.append((p.name, "%.1f" % median, ratio, "%.0f" % min(p.times), "%.0f" % max(p.times),
                     "%.1f" % (statistics.median(p.rss) / 1024.0) if None not in p.rss else "-",
                     "%d/%d" % (len(p.times), runs)))
    head = ("program", "start median ms", "x bare frame", "min ms", "max ms", "RSS median MiB",
            "runs")
    if markdown:
        print("| " + " | ".join(head) + " |")
        print("|" + "---|" * len(head))
        for r in rows:
            print("| " + " | ".join(r) + " |")
    else:
        print("%-14s %16s %12s %8s %8s %15s %6s" % head)
        for r in rows:
            print("%-14s %16s %12s %8s %8s %15s %6s" % r)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--quillet", help="path of the quillet program (default: build/ui/quillet)")
    parser.add_argument("--compare", nargs="+", default=[],
                        help="paths of other quillet builds, measured beside it")
    parser.add_argument("--baseline", help="path of qt_startup_baseline (default: build/bench/..)")
    parser.add_argument("--disc", help="CUE of the disc (default: a 12-track disc of mkdisc.py)")
    parser.add_argument("--only", nargs="+", help="measure only these programs")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds to wait for a window")
    parser.add_argument("--no-rss", action="store_true",
                        help="leave out the idling and the resident set size")
    parser.add_argument("--markdown", action="store_true", help="print the table as Markdown")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="quillet-bench-")
    try:
        disc = os.path.abspath(args.disc) if args.disc else make_disc(work)
        programs = []
        quillet = find_quillet(args.quillet)
        if quillet:
            programs.append(Program("quillet", [quillet], MAIN_TITLE))
        else:
            print("quillet not found (build it, or give --quillet)", file=sys.stderr)
        for i, other in enumerate(args.compare):
            name = "quillet-other" if i == 0 else "quillet-other-%d" % (i + 1)
            programs.append(Program(name, [os.path.abspath(other)], MAIN_TITLE))
        baseline = args.baseline or os.path.join(ROOT, "build/bench/qt_startup_baseline")
        if os.access(baseline, os.X_OK):
            programs.append(Program("qt-baseline", [os.path.abspath(baseline)], "Qt baseline"))
        if args.only:
            programs = [p for p in programs if p.name in args.only]
        if not programs:
            return 2
        # One registry for GStreamer's plug-in scan, built in the warm-up round, in case a
        # program measured loads it: a fresh home would otherwise rescan every plug-in each run.
        gst_registry = os.path.join(work, "gst-registry.bin")
        with xsession.Xvfb() as xvfb:
            watcher = xsession.MapWatcher(xvfb.display)
            try:
                rss_wanted = not args.no_rss
                for p in programs:
                    run_once(p, xvfb.display, watcher, disc, gst_registry, args.timeout,
                             rss_wanted)
                for _ in range(args.runs):
                    for p in programs:
                        result = run_once(p, xvfb.display, watcher, disc, gst_registry,
                                          args.timeout, rss_wanted)
                        if result is None:
                            p.failures += 1
                        else:
                            p.times.append(result[0])
                            p.rss.append(result[1])
            finally:
                watcher.close()
        report(programs, args.runs, args.markdown)
        return 0 if all(p.times for p in programs) else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
