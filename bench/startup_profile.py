#!/usr/bin/env python3
"""Where the start-up time goes: CPU samples from process start to the main window's map.

Runs each program the way bench/startup.py does (fresh home, private Xvfb, same window rule),
but under `perf record` with CLOCK_MONOTONIC time stamps, so the samples can be cut at the
moment the X server reported the window mapped. Prints, per program, the CPU time sampled in
that span and its share by library, folded into groups (dynamic linking, fonts, toolkit,
kernel, ...). Needs perf (Debian linux-perf) and permission to profile one's own processes
(kernel.perf_event_paranoid <= 2).

With --instructions it runs each program once under callgrind (Debian valgrind) instead and
prints the instructions executed, all threads, from the start to the map (the profile is dumped
when the window is reported mapped): a count that, unlike time, does not move with the load of
a shared machine, so each change can be checked by it. The dump is kept with --keep DIR for
callgrind_annotate.

Usage: bench/startup_profile.py [--quillet PATH] [--baseline PATH] [--runs N] [--only NAME ...]
                                [--libraries N] [--functions N]
       bench/startup_profile.py --instructions [--keep DIR] [--only NAME ...]
"""

import argparse
import collections
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import startup  # noqa: E402
import xsession  # noqa: E402

FREQUENCY = 10000  # samples per second and thread: one sample is 0.1 ms of CPU

GROUPS = [
    ("dynamic linking", re.compile(r"^ld-linux")),
    ("fonts (fontconfig, expat, freetype, harfbuzz)",
     re.compile(r"^lib(fontconfig|expat|freetype|harfbuzz|png16|brotli|bz2|graphite2)")),
    ("Qt", re.compile(r"^libQt6")),
    ("GLib (Qt's event dispatcher)", re.compile(r"^lib(glib|gobject|gio|gmodule|pcre2)")),
    ("X client (xcb, X11, xkb)", re.compile(r"^lib(xcb|X11|Xext|Xrender|Xi|xkb|Xau|Xdmcp|"
                                            r"Xcursor|Xfixes|Xrandr|Xinerama|Xcomposite|"
                                            r"Xdamage)")),
    ("C and C++ run-time", re.compile(r"^(libc\.|libstdc\+\+|libm\.|libgcc|libpthread)")),
    ("kernel (exec, page faults, mmap, I/O)", re.compile(r"^\[kernel")),
]


def group_of(dso):
    for name, pattern in GROUPS:
        if pattern.search(dso):
            return name
    return "program and other libraries"


def start_wrapped(program, display, disc, gst_registry, home, wrapper):
    """The program started under wrapper (perf, valgrind) on the private display, in a session
    of its own; (the child, when it was started)."""
    cwd, extra = program.prepare(home, disc)
    env = startup.program_env(display, home, gst_registry, extra)
    started = time.monotonic()
    child = subprocess.Popen(wrapper + program.argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
    return child, started


def wait_for_window(program, watcher, started, timeout):
    """When the program's window was mapped, or None. The wrapper's child is the program and
    the private display holds nothing else, so the title rule alone picks the window."""
    def accept(window):
        return program.title is None or watcher.title(window) == program.title

    mapped, _ = watcher.wait_map(accept, started + timeout)
    return mapped


def stop(child, sig, timeout):
    """The wrapper and the program ended by sig, killed when they outlast timeout seconds."""
    os.killpg(child.pid, sig)
    try:
        child.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(child.pid, signal.SIGKILL)
        child.wait()


def profile_once(program, display, watcher, disc, gst_registry, data, call_graph=False):
    home = xsession.fresh_home()
    try:
        wrapper = ["perf", "record", "-q", "-k", "CLOCK_MONOTONIC", "-F", str(FREQUENCY), "-o", data]
        if call_graph:
            wrapper += ["--call-graph", "dwarf,32768"]
        child, started = start_wrapped(program, display, disc, gst_registry, home,
                                       wrapper + ["--"])
        mapped = wait_for_window(program, watcher, started, 30)
        time.sleep(0.5)
        stop(child, signal.SIGINT, 10)
        return started, mapped
    finally:
        xsession.remove_tree(home)


def instructions_once(program, display, watcher, disc, gst_registry, work):
    """Instructions from the start to the map under callgrind, and the dump's file."""
    home = xsession.fresh_home()
    try:
        out = os.path.join(work, "callgrind.%s" % program.name)
        for old in glob.glob(out + ".*"):
            os.remove(old)
        wrapper = ["valgrind", "--tool=callgrind", "--separate-threads=no",
                   "--callgrind-out-file=" + out + ".%p"]
        child, started = start_wrapped(program, display, disc, gst_registry, home, wrapper)
        mapped = wait_for_window(program, watcher, started, 120)
        summary = None
        part = "%s.%d.1" % (out, child.pid)  # valgrind runs the program in its own process
        if mapped is not None:
            subprocess.run(["callgrind_control", "--dump", str(child.pid)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 60
            while summary is None and time.monotonic() < deadline:
                time.sleep(0.2)
                try:
                    with open(part) as dump:
                        for line in dump:
                            if line.startswith("totals:"):
                                summary = int(line.split()[1])
                except OSError:
                    pass
        stop(child, signal.SIGTERM, 60)
        return summary, part
    finally:
        xsession.remove_tree(home)


def breakdown(data, started, mapped):
    out = subprocess.run(["perf", "report", "-i", data, "--stdio", "--sort", "dso", "-F",
                          "sample,dso", "--time", "%.6f,%.6f" % (started, mapped)],
                         capture_output=True, text=True).stdout
    by_dso = collections.Counter()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 2 and not line.startswith("#") and fields[0].isdigit():
            by_dso[fields[1]] += int(fields[0])
    groups = collections.Counter()
    for dso, samples in by_dso.items():
        groups[group_of(dso)] += samples
    return groups, by_dso


def program_functions(data, started, mapped, binary, count):
    """The program's own functions by their share of the span's samples, callees included."""
    out = subprocess.run(["perf", "report", "-i", data, "--stdio", "--children", "--sort",
                          "dso,sym", "-g", "none", "--time", "%.6f,%.6f" % (started, mapped)],
                         capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        fields = line.split(None, 4)
        if (len(fields) == 5 and fields[0].endswith("%") and fields[2] == binary and
                fields[3] == "[.]"):
            rows.append((float(fields[0].rstrip("%")), fields[4].strip()))
    rows.sort(reverse=True)
    return rows[:count]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quillet", help="path of the quillet program (default: build/ui/quillet)")
    parser.add_argument("--baseline", help="path of qt_startup_baseline (default: build/bench/..)")
    parser.add_argument("--disc", help="CUE of the disc (default: a 12-track disc of mkdisc.py)")
    parser.add_argument("--runs", type=int, default=5, help="profiled runs per program")
    parser.add_argument("--only", nargs="+", help="profile only these programs")
    parser.add_argument("--libraries", type=int, default=0,
                        help="also list the N busiest libraries of each program")
    parser.add_argument("--functions", type=int, default=0,
                        help="one more run of quillet with call graphs: list its N functions "
                             "with the largest share of the start-up, callees included")
    parser.add_argument("--instructions", action="store_true",
                        help="count the instructions to the map under callgrind instead")
    parser.add_argument("--keep", help="with --instructions: copy the dumps into this folder")
    args = parser.parse_args()
    if args.instructions and not shutil.which("valgrind"):
        print("valgrind is not installed: apt-get install valgrind", file=sys.stderr)
        return 2
    if not args.instructions and not shutil.which("perf"):
        print("perf is not installed: apt-get install linux-perf", file=sys.stderr)
        return 2

    work = tempfile.mkdtemp(prefix="quillet-profile-")
    try:
        disc = os.path.abspath(args.disc) if args.disc else startup.make_disc(work)
        programs = []
        quillet = startup.find_quillet(args.quillet)
        if quillet:
            programs.append(startup.Program("quillet", [quillet], startup.MAIN_TITLE))
        # The bare Qt frame beside it, so the toolkit's own share can be told apart.
        baseline = args.baseline or os.path.join(startup.ROOT, "build/bench/qt_startup_baseline")
        if os.access(baseline, os.X_OK):
            programs.append(startup.Program("qt-baseline", [os.path.abspath(baseline)],
                                            "Qt baseline"))
        if args.only:
            programs = [p for p in programs if p.name in args.only]
        gst_registry = os.path.join(work, "gst-registry.bin")
        data = os.path.join(work, "perf.data")
        with xsession.Xvfb() as xvfb:
            watcher = xsession.MapWatcher(xvfb.display)
            try:
                if args.instructions:
                    counts = {}
                    for p in programs:
                        count, part = instructions_once(p, xvfb.display, watcher, disc,
                                                        gst_registry, work)
                        counts[p.name] = count
                        if count is not None and args.keep:
                            os.makedirs(args.keep, exist_ok=True)
                            shutil.copy(part, os.path.join(args.keep, "callgrind.%s" % p.name))
                    base = counts.get("qt-baseline")
                    for name, count in counts.items():
                        if count is None:
                            print("%-12s no window" % name)
                            continue
                        ratio = " (%.2fx the bare frame)" % (count / base) if base else ""
                        print("%-12s %6.1f million instructions to the map%s"
                              % (name, count / 1e6, ratio))
                    return 0
                for p in programs:
                    profile_once(p, xvfb.display, watcher, disc, gst_registry, data)  # warm-up
                    total = collections.Counter()
                    libraries = collections.Counter()
                    spans = []
                    for _ in range(args.runs):
                        started, mapped = profile_once(p, xvfb.display, watcher, disc,
                                                       gst_registry, data)
                        if mapped is None:
                            continue
                        groups, by_dso = breakdown(data, started, mapped)
                        total.update(groups)
                        libraries.update(by_dso)
                        spans.append((mapped - started) * 1000.0)
                    if not spans:
                        print("%s: no window" % p.name)
                        continue
                    runs = len(spans)
                    cpu = sum(total.values()) * 1000.0 / FREQUENCY / runs
                    # The wall time under perf includes perf's own start, so only CPU is shown.
                    print("%s: %.0f ms of CPU from start to map (all threads, mean of %d runs)"
                          % (p.name, cpu, runs))
                    for name, samples in total.most_common():
                        print("  %5.1f ms  %4.1f%%  %s" % (samples * 1000.0 / FREQUENCY / runs,
                                                           100.0 * samples / sum(total.values()),
                                                           name))
                    for dso, samples in libraries.most_common(args.libraries):
                        print("        %5.1f ms  %s" % (samples * 1000.0 / FREQUENCY / runs, dso))
                    if args.functions and p.name == "quillet":
                        started, mapped = profile_once(p, xvfb.display, watcher, disc,
                                                       gst_registry, data, call_graph=True)
                        if mapped is not None:
                            print("  quillet's functions, share of start-up CPU with callees:")
                            for share, name in program_functions(
                                    data, started, mapped, os.path.basename(p.argv[0]),
                                    args.functions):
                                print("    %5.1f%%  %s" % (share, name))
            finally:
                watcher.close()
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
