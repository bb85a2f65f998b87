#!/usr/bin/env python3
"""Grab benchmark: a whole generated 74-minute, 12-track disc image written by quillet-grab
(one reader, a pool of encoders) to WAV, to MP3 at 128 kbit/s and to MP3 at VBR quality 3,
next to the same work done by `cd-paranoia -Z` (WAV), the secure read (Advanced/JitterOpts 1)
next to `cd-paranoia` with paranoia on, `lame` over the WAV files run N at a time by
`xargs -P N` (N = cores), and a plain copy of the BIN (the grab measures no loudness, as the
lame command measures none; one MP3 run with ReplayGain is shown beside them); then the MP3 run again from a simulated
40x drive (the fault layer's read rate, 7056000 bytes a second) next to reading alone at that
rate. Prints wall time, throughput (MB/s and the speed factor, 1x = 176400 bytes/s), CPU time
and peak memory of each run, and the ratios against the targets.

    grab.py --grab build/tools/quillet-grab --settings build/tools/quillet-settings \
            --plugin build/plugins/lame_enc/lame_enc.so [--minutes 74] [--tracks 12]
            [--repeat N] [--mp3-repeat N] [--work DIR] [--skip-mp3] [--skip-drive]
            [--secure-only]

--secure-only runs only the verified read and cd-paranoia with paranoia on, a run of each in
turn, and prints the peak memory of every run besides the best times.

Every program runs at the same (normal) priority: the profile sets GrabClass and EncClass to 0,
so the encoder does not run in the idle class while the others do not.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

CD_RATE = 176400
HERE = os.path.dirname(os.path.abspath(__file__))
MKDISC = os.path.join(HERE, "..", "tests", "tools", "mkdisc.py")


def run(argv, cwd, env=None):
    """Runs one program under /usr/bin/time (a small parent, so the peak memory is the
    program's own); returns (wall seconds, CPU seconds, peak RSS in KiB)."""
    report = os.path.join(cwd, ".time")
    start = time.monotonic()
    proc = subprocess.run(["/usr/bin/time", "-q", "-f", "%U %S %M", "-o", report] + argv,
                          cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, env=env)
    wall = time.monotonic() - start
    if proc.returncode != 0:
        sys.exit("%s failed (%d):\n%s" % (argv[0], proc.returncode,
                                          proc.stderr.decode(errors="replace")))
    with open(report) as f:
        user, system, rss = f.read().split()[-3:]
    os.remove(report)
    return wall, float(user) + float(system), int(rss)


class Result:
    def __init__(self, name, wall, cpu, rss, nbytes):
        self.name, self.wall, self.cpu, self.rss, self.nbytes = name, wall, cpu, rss, nbytes

    def line(self):
        rate = self.nbytes / self.wall
        return "%-28s %8.2f s %9.1f MB/s %8.1fx %8.2f s CPU %8.1f MiB peak" % (
            self.name, self.wall, rate / 1e6, rate / CD_RATE, self.cpu, self.rss / 1024.0)


def best(results):
    return min(results, key=lambda r: r.wall)


def settings(tool, cwd, *pairs):
    for app, key, form, value in pairs:
        subprocess.run([tool, "set", app, key, form, str(value)], cwd=cwd, check=True,
                       stdout=subprocess.DEVNULL)


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--grab", required=True)
    ap.add_argument("--settings", required=True)
    ap.add_argument("--plugin", required=True)
    ap.add_argument("--minutes", type=float, default=74)
    ap.add_argument("--tracks", type=int, default=12)
    ap.add_argument("--repeat", type=int, default=3, help="runs of the WAV and copy cases")
    ap.add_argument("--mp3-repeat", type=int, default=2, help="runs of each MP3 case")
    ap.add_argument("--work", default=None)
    ap.add_argument("--skip-mp3", action="store_true")
    ap.add_argument("--skip-drive", action="store_true",
                    help="leave out the runs from a simulated 40x drive (about 4 minutes)")
    ap.add_argument("--secure-only", action="store_true",
                    help="only the verified read next to cd-paranoia with paranoia on")
    a = ap.parse_args()

    grab = os.path.abspath(a.grab)
    tool = os.path.abspath(a.settings)
    plugin = os.path.abspath(a.plugin)
    work = os.path.abspath(a.work or os.path.join(os.getcwd(), "bench-grab-work"))
    fresh(work)
    disc = os.path.join(work, "disc")
    seconds = a.minutes * 60 / a.tracks
    subprocess.run([sys.executable, MKDISC, "--tracks", str(a.tracks), "--seconds",
                    "%.3f" % seconds, disc], check=True)
    nbytes = os.path.getsize(disc + ".bin")
    print("disc: %d tracks, %.1f minutes, %d bytes" % (a.tracks, nbytes / CD_RATE / 60, nbytes))

    # A cache of the run's own: nothing lands under the user's ~/.cache.
    env = dict(os.environ, QUILLET_CDROM=disc + ".cue", XDG_CACHE_HOME=os.path.join(work, "cache"))
    env.pop("QUILLET_FAULTS", None)
    qdir = os.path.join(work, "quillet")
    out = os.path.join(qdir, "out")
    fresh(qdir)
    settings(tool, qdir,
             ("Files", "Directory", "text", out), ("Files", "FilePattern", "text", "%n"),
             ("Advanced", "GrabClass", "int", 0), ("Advanced", "EncClass", "int", 0),
             ("MP3", "Plugin", "text", plugin), ("MP3", "Channels", "int", 1230),
             ("MP3", "VBRQuality", "int", 3), ("MP3", "MinimumBitrate", "int", 0),
             ("MP3", "MaximumBitrate", "int", 13), ("MP3", "CreateVBRTAG", "int", 1),
             # The grab alone; bench/accuraterip.py measures the AccurateRip check.
             ("AccurateRip", "Lookup", "int", 0),
             # No loudness, as the lame command measures none (--noreplaygain); the run with
             # ReplayGain is its own row.
             ("Files", "ReplayGain", "int", 0))

    results = {}

    def quillet(fmt, bitrate, name, faults=None):
        settings(tool, qdir, ("General", "Format", "text", fmt),
                 ("General", "Bitrate", "text", bitrate))
        fresh(out)
        subprocess.run(["sync"])
        e = dict(env)
        if faults:
            e["QUILLET_FAULTS"] = faults
        return Result(name, *run([grab], qdir, env=e), nbytes)

    def keep_best(result):
        if result.name not in results or result.wall < results[result.name].wall:
            results[result.name] = result
        print(result.line(), flush=True)
        return result

    pdir = os.path.join(work, "paranoia")
    peaks = {"cd-paranoia (paranoia on)": [], "quillet-grab WAV secure": []}

    def secure():
        """Secure reading (overlap verification, jitter correction and re-reads) next to
        cd-paranoia's default full mode on the same image, a run of each in turn."""
        settings(tool, qdir, ("Advanced", "JitterOpts", "int", 1))
        for _ in range(a.repeat):
            fresh(pdir)
            subprocess.run(["sync"])
            done = keep_best(Result("cd-paranoia (paranoia on)",
                                    *run(["cd-paranoia", "-B", "-q", "-d", disc + ".cue"], pdir),
                                    nbytes))
            peaks[done.name].append(done.rss)
            done = keep_best(quillet("WAV", "128", "quillet-grab WAV secure"))
            peaks[done.name].append(done.rss)
        settings(tool, qdir, ("Advanced", "JitterOpts", "int", 0))
        results["paranoia full"] = results["cd-paranoia (paranoia on)"]

    def memory_line():
        grab_rss = results["quillet-grab WAV secure"].rss / 1024.0
        limit = results["paranoia full"].rss / 1024.0 + 4
        print("%-44s %6.1f MiB (target <= %.1f) %s" % ("peak memory of the secure grab",
                                                       grab_rss, limit,
                                                       "ok" if grab_rss <= limit else "MISSED"))
        for name, values in peaks.items():
            print("  peak memory of each run, %-26s %s MiB" % (
                name + ":", " ".join("%.1f" % (v / 1024.0) for v in values)))

    if a.secure_only:
        secure()
        r = results["quillet-grab WAV secure"].wall / results["paranoia full"].wall
        print()
        print("%-44s %6.2f (target <= 1.00) %s" % (
            "secure WAV time / cd-paranoia (paranoia on) time", r, "ok" if r <= 1.0 else "MISSED"))
        print("(best of %d runs of each)" % a.repeat)
        memory_line()
        shutil.rmtree(work, ignore_errors=True)
        return

    copies = []
    for _ in range(a.repeat):
        target = os.path.join(work, "copy.bin")
        subprocess.run(["sync"])
        copies.append(Result("copy the BIN (cp)", *run(["cp", disc + ".bin", target], work),
                             nbytes))
        os.remove(target)
    results["copy"] = best(copies)
    print(results["copy"].line(), flush=True)
    # A copy through user space (read and write), for comparison: cp copies inside the kernel.
    copies = []
    for _ in range(a.repeat):
        target = os.path.join(work, "copy.bin")
        subprocess.run(["sync"])
        copies.append(Result("copy with read/write (cat)",
                             *run(["sh", "-c", 'exec cat "$0" > "$1"', disc + ".bin", target],
                                  work), nbytes))
        os.remove(target)
    results["cat"] = best(copies)
    print(results["cat"].line(), flush=True)

    for _ in range(a.repeat):
        keep_best(quillet("WAV", "128", "quillet-grab WAV"))
    wavs = sorted(os.path.join(out, f) for f in os.listdir(out))
    keep = os.path.join(work, "wav")
    shutil.rmtree(keep, ignore_errors=True)
    shutil.copytree(out, keep)
    wavs = sorted(os.path.join(keep, f) for f in os.listdir(keep))

    runs = []
    for _ in range(a.repeat):
        fresh(pdir)
        subprocess.run(["sync"])
        runs.append(Result("cd-paranoia -Z", *run(["cd-paranoia", "-Z", "-B", "-q", "-d",
                                                    disc + ".cue"], pdir), nbytes))
    results["paranoia"] = best(runs)
    print(results["paranoia"].line(), flush=True)

    secure()

    cores = os.cpu_count() or 1

    def lame(args, name):
        """lame over every WAV file, as many at a time as there are cores."""
        ldir = os.path.join(work, "lame")
        fresh(ldir)
        script = os.path.join(work, "lame.sh")
        with open(script, "w") as f:
            f.write('exec lame --quiet --nohist --noreplaygain %s "$1" "%s/$(basename "$1").mp3"\n'
                    % (" ".join(args), ldir))
        listing = os.path.join(work, "wavs.txt")
        with open(listing, "w") as f:
            f.write("\n".join(wavs) + "\n")
        return Result(name, *run(["xargs", "-a", listing, "-d", "\\n", "-P", str(cores), "-n", "1",
                                  "sh", script], work), nbytes)

    # The encoder runs take long and the machine may be busy: each pair runs back to back,
    # a.mp3_repeat times, and the best of each counts.
    if not a.skip_mp3:
        for _ in range(a.mp3_repeat):
            keep_best(quillet("MP3", "128", "quillet-grab MP3 128"))
            keep_best(lame(["-m", "s", "-b", "128"], "xargs -P N lame -b 128"))
        for _ in range(a.mp3_repeat):
            keep_best(quillet("MP3", "VBR", "quillet-grab MP3 VBR q3"))
            keep_best(lame(["-m", "s", "-V", "3", "-b", "32", "-B", "320"],
                           "xargs -P N lame -V 3"))
        settings(tool, qdir, ("Files", "ReplayGain", "int", 1))
        keep_best(quillet("MP3", "128", "quillet-grab MP3 128 ReplayGain"))
        settings(tool, qdir, ("Files", "ReplayGain", "int", 0))
    # A drive of 40x: the read sets the pace, and the encoders should finish just behind it.
    drive = "rate=%d" % (40 * CD_RATE)
    if not a.skip_drive:
        keep_best(quillet("WAV", "128", "quillet-grab WAV at 40x", drive))
        if not a.skip_mp3:
            keep_best(quillet("MP3", "128", "quillet-grab MP3 128 at 40x", drive))

    def ratio(a_, b_, limit, what):
        r = results[a_].wall / results[b_].wall
        ok = "ok" if r <= limit else "MISSED"
        print("%-44s %6.2f (target <= %.2f) %s" % (what, r, limit, ok))

    print()
    ratio("quillet-grab WAV", "paranoia", 1.0, "WAV time / cd-paranoia -Z time")
    ratio("quillet-grab WAV secure", "paranoia full", 1.0,
          "secure WAV time / cd-paranoia (paranoia on) time")
    ratio("quillet-grab WAV", "copy", 1.3, "WAV time / copying the BIN (cp)")
    ratio("quillet-grab WAV", "cat", 1.3, "WAV time / copying with read/write (cat)")
    if not a.skip_mp3:
        ratio("quillet-grab MP3 128", "xargs -P N lame -b 128", 1.2,
              "MP3 128 time / xargs -P %d lame -b 128" % cores)
        ratio("quillet-grab MP3 VBR q3", "xargs -P N lame -V 3", 1.2,
              "MP3 VBR q3 time / xargs -P %d lame -V 3" % cores)
        if not a.skip_drive:
            ratio("quillet-grab MP3 128 at 40x", "quillet-grab WAV at 40x", 1.1,
                  "MP3 128 at 40x / reading alone at 40x")
    print("(best of %d WAV and copy runs, of %d MP3 runs)" % (a.repeat, a.mp3_repeat))
    memory_line()
    if not a.skip_mp3:
        mp3 = results["quillet-grab MP3 128"].rss / 1024.0
        print("%-44s %6.1f MiB (target <= 64) %s" % ("peak memory of the whole-disc MP3 run",
                                                    mp3, "ok" if mp3 <= 64 else "MISSED"))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
