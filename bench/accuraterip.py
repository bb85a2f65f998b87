#!/usr/bin/env python3
"""AccurateRip benchmark: what checking a rip against the AccurateRip database costs a grab of a
generated 74-minute, 12-track disc image to WAV. A first run with the lookup off (the plain
grab) prints each track's checksums, from which a database file holding them is made and
served on 127.0.0.1 (Python's http.server); then, best of N each:

  - the plain grab (AccurateRip/Lookup 0, Advanced/SecureMode 0);
  - the grab checked (Lookup 1): the offset search fed during the read, the lookup, the verdicts;
  - burst first (Lookup 1, SecureMode 2) on the clean image: every track matches, none is read
    again;
  - every track verified (SecureMode 1), for comparison;
  - quillet-grab --find-offset, which reads the disc once more and writes nothing;
  - with --drive, the plain grab and burst first once more from a simulated 40x drive (the
    fault layer's read rate, about 2 minutes each), where the reading sets the pace.

Prints wall time, CPU time and peak memory of each run and the ratios against the targets:
burst first at most 1.05x the plain grab, the offset search (the checked grab's time beyond the
plain one) at most 10 % of it.

    accuraterip.py --grab build/tools/quillet-grab --settings build/tools/quillet-settings
                   [--minutes 74] [--tracks 12] [--repeat 5] [--work DIR] [--drive]
"""

import argparse
import functools
import http.server
import os
import re
import struct
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "tools"))
import grab as bench  # noqa: E402  (run, Result, best, settings, fresh)

MKDISC = os.path.join(HERE, "..", "tests", "tools", "mkdisc.py")
IDS = os.path.join(HERE, "..", "tests", "tools", "accuraterip_ids.py")
# libdiscid's Python binding is Debian's, for the freedb id of the address.
SYSTEM_PYTHON = "/usr/bin/python3"


def address(layout):
    """The disc's file in the database, from mkdisc.py --print-layout lines."""
    starts, leadout = [], 0
    for line in layout.splitlines():
        words = line.split()
        if words[0] == "leadout":
            leadout = int(words[1])
        else:
            starts.append(words[1] + ("d" if words[3] == "data" else ""))
    out = subprocess.run([SYSTEM_PYTHON, IDS], input="%d %s\n" % (leadout, " ".join(starts)),
                         capture_output=True, text=True, check=True).stdout
    return out.strip()


def database_file(name, sums):
    """One entry: the tracks' v1 checksums, confidence 9."""
    parts = os.path.basename(name)[:-4].split("-")
    count, id1, id2, freedb = int(parts[1]), int(parts[2], 16), int(parts[3], 16), int(parts[4], 16)
    body = struct.pack("<BIII", count, id1, id2, freedb)
    for v1 in sums:
        body += struct.pack("<BII", 9, v1, 0)
    return body


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(root):
    """http.server over root on a free port of 127.0.0.1, in a thread; (server, port)."""
    handler = functools.partial(QuietHandler, directory=root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, server.server_address[1]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--grab", required=True)
    ap.add_argument("--settings", required=True)
    ap.add_argument("--minutes", type=float, default=74)
    ap.add_argument("--tracks", type=int, default=12)
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--work", default=None)
    ap.add_argument("--drive", action="store_true", help="also from a simulated 40x drive")
    a = ap.parse_args()

    grab = os.path.abspath(a.grab)
    tool = os.path.abspath(a.settings)
    work = os.path.abspath(a.work or os.path.join(os.getcwd(), "bench-accuraterip-work"))
    bench.fresh(work)
    disc = os.path.join(work, "disc")
    seconds = a.minutes * 60 / a.tracks
    layout = subprocess.run([sys.executable, MKDISC, "--tracks", str(a.tracks), "--seconds",
                             "%.3f" % seconds, "--print-layout", disc],
                            check=True, capture_output=True, text=True).stdout
    nbytes = os.path.getsize(disc + ".bin")
    print("disc: %d tracks, %.1f minutes, %d bytes" % (a.tracks, nbytes / bench.CD_RATE / 60,
                                                      nbytes))
    # A cache of the run's own: nothing lands under the user's ~/.cache.
    env = dict(os.environ, QUILLET_CDROM=disc + ".cue", XDG_CACHE_HOME=os.path.join(work, "cache"))
    env.pop("QUILLET_FAULTS", None)
    qdir = os.path.join(work, "quillet")
    out = os.path.join(qdir, "out")
    bench.fresh(qdir)
    bench.settings(tool, qdir,
                   ("Files", "Directory", "text", out), ("Files", "FilePattern", "text", "%n"),
                   ("General", "Format", "text", "WAV"),
                   ("Advanced", "GrabClass", "int", 0), ("Advanced", "EncClass", "int", 0),
                   ("AccurateRip", "Lookup", "int", 0), ("Advanced", "SecureMode", "int", 0))

    # The plain grab once, for the checksums the database file holds.
    bench.fresh(out)
    first = subprocess.run([grab], cwd=qdir, env=env, capture_output=True, text=True, check=True)
    sums = [int(m, 16) for m in re.findall(r"AccurateRip v1 ([0-9A-F]{8})", first.stdout)]
    if len(sums) != a.tracks:
        sys.exit("the plain grab printed %d checksums:\n%s" % (len(sums), first.stdout))
    root = os.path.join(work, "www")
    name = address(layout)
    path = os.path.join(root, "accuraterip", name)
    os.makedirs(os.path.dirname(path))
    with open(path, "wb") as f:
        f.write(database_file(name, sums))
    server, port = serve(root)
    bench.settings(tool, qdir, ("AccurateRip", "Server", "text", "http://127.0.0.1:%d" % port))

    results = {}

    def grab_run(name, lookup, mode, args=(), check=None, faults=None):
        bench.settings(tool, qdir, ("AccurateRip", "Lookup", "int", lookup),
                       ("Advanced", "SecureMode", "int", mode))
        bench.fresh(out)
        subprocess.run(["sync"])
        e = dict(env)
        if faults:
            e["QUILLET_FAULTS"] = faults
        if check is not None and not faults:
            got = subprocess.run([grab] + list(args), cwd=qdir, env=e, capture_output=True,
                                 text=True)
            if check not in got.stdout:
                sys.exit("%s: no '%s' in:\n%s%s" % (name, check, got.stdout, got.stderr))
            bench.fresh(out)
        r = bench.Result(name, *bench.run([grab] + list(args), qdir, env=e), nbytes)
        if name not in results or r.wall < results[name].wall:
            results[name] = r
        print(r.line(), flush=True)

    cases = [("quillet-grab WAV (no lookup)", 0, 0, (), None),
             ("quillet-grab WAV checked", 1, 0, (), "AccurateRip: every track accurate"),
             ("quillet-grab WAV SecureMode 2", 1, 2, (), "AccurateRip: every track accurate")]
    for _ in range(a.repeat):
        for case in cases:
            grab_run(*case)
    grab_run("quillet-grab WAV SecureMode 1", 0, 1)
    grab_run("quillet-grab --find-offset", 0, 0, ("--find-offset",), "read offset: +0 samples")
    drive = "rate=%d" % (40 * bench.CD_RATE)
    if a.drive:
        grab_run("quillet-grab WAV at 40x (no lookup)", 0, 0, faults=drive)
        grab_run("quillet-grab WAV SecureMode 2 at 40x", 1, 2, faults=drive)
    server.shutdown()

    plain = results["quillet-grab WAV (no lookup)"]
    print()

    def ratio(name, limit, what):
        r = results[name].wall / plain.wall
        print("%-52s %6.3f (target <= %.2f) %s" % (what, r, limit, "ok" if r <= limit else
                                                   "MISSED"))

    ratio("quillet-grab WAV SecureMode 2", 1.05, "burst first (SecureMode 2) / plain grab")
    if a.drive:
        r = (results["quillet-grab WAV SecureMode 2 at 40x"].wall /
             results["quillet-grab WAV at 40x (no lookup)"].wall)
        print("%-52s %6.3f (target <= 1.05) %s" % ("the same from a 40x drive", r,
                                                   "ok" if r <= 1.05 else "MISSED"))
    share = (results["quillet-grab WAV checked"].wall - plain.wall) / plain.wall
    print("%-52s %6.3f (target <= 0.10) %s" % ("offset search and lookup / plain grab", share,
                                               "ok" if share <= 0.10 else "MISSED"))
    cpu = (results["quillet-grab WAV checked"].cpu - plain.cpu) / plain.cpu
    print("%-52s %6.3f" % ("the same in CPU time", cpu))
    print("(best of %d runs each)" % a.repeat)


if __name__ == "__main__":
    main()
