#!/usr/bin/env python3
"""Profile benchmark: `quillet-settings list` and `get` on a large QUILLET.INI (40,000 keys in
40 applications by default, about 1 MB), the way a script reads the profile. Prints the median,
minimum and maximum wall time of each command over the runs.

    profile_tool.py --settings build/tools/quillet-settings [--apps 40] [--keys 1000] [--runs 20]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def make_profile(path, apps, keys):
    with open(path, "w") as f:
        f.write("# Quillet settings: edit by hand or with quillet-settings.\n")
        for a in range(apps):
            f.write("\n[App%d]\n" % a)
            for k in range(keys):
                # Integers and texts alternate, as in a real profile.
                if k % 2:
                    f.write("Key%d = %d\n" % (k, a * keys + k))
                else:
                    f.write('Key%d = "value %d of application %d"\n' % (k, k, a))


def timed(argv, cwd, runs):
    times = []
    for _ in range(runs):
        start = time.monotonic()
        proc = subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        times.append(time.monotonic() - start)
        if proc.returncode != 0:
            sys.exit("%s failed (%d): %s" % (" ".join(argv), proc.returncode,
                                             proc.stderr.decode(errors="replace")))
    return times


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--settings", required=True)
    ap.add_argument("--apps", type=int, default=40)
    ap.add_argument("--keys", type=int, default=1000)
    ap.add_argument("--runs", type=int, default=20)
    args = ap.parse_args()
    tool = os.path.abspath(args.settings)
    with tempfile.TemporaryDirectory(prefix="quillet-profile-bench-") as work:
        profile = os.path.join(work, "QUILLET.INI")
        make_profile(profile, args.apps, args.keys)
        print("profile: %d keys, %d bytes" % (args.apps * args.keys, os.path.getsize(profile)))
        last = "App%d" % (args.apps - 1), "Key%d" % (args.keys - 1)
        cases = [
            ("list", [tool, "list"]),
            ("get (last key)", [tool, "get", last[0], last[1]]),
            ("get (absent key)", [tool, "get", "NoSuchApp", "NoSuchKey"]),
        ]
        print("| command (%d runs) | median | min | max |" % args.runs)
        print("|---|---|---|---|")
        for name, argv in cases:
            if name.startswith("get (absent"):
                # Exit status 1 is the answer "absent"; time it all the same.
                times = []
                for _ in range(args.runs):
                    start = time.monotonic()
                    rc = subprocess.run(argv, cwd=work, stdout=subprocess.DEVNULL).returncode
                    times.append(time.monotonic() - start)
                    if rc != 1:
                        sys.exit("%s: expected exit status 1, got %d" % (" ".join(argv), rc))
            else:
                times = timed(argv, work, args.runs)
            print("| %s | %.1f ms | %.1f ms | %.1f ms |" % (
                name, 1000 * statistics.median(times), 1000 * min(times), 1000 * max(times)))


if __name__ == "__main__":
    main()
