#!/usr/bin/env python3
"""Encoder benchmark: quillet-grab writing FLAC (level 5), Opus (160 kbit/s) and Ogg Vorbis
(quality 5) from a generated disc image, next to the formats' own command-line encoders over the
same audio as WAV files: one 6-minute track against `flac -5`, `opusenc --bitrate 160` and
`oggenc -q 5`, then a whole 74-minute, 12-track disc to FLAC against `xargs -P N flac -5` over
its WAV files (N = cores, as the grab's encoder pool has one thread per core), and the same disc
to WAV, the reading alone. Prints wall time,
throughput, CPU time and peak memory of each run (best of --repeat), and the ratios against the
targets.

    encoders.py --grab build/tools/quillet-grab --settings build/tools/quillet-settings
                [--track-minutes 6] [--minutes 74] [--tracks 12] [--repeat 3] [--work DIR]

Every program runs at the same (normal) priority: the profile sets GrabClass and EncClass to 0.
"""

import argparse
import os
import shutil
import subprocess
import sys
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from grab import CD_RATE, MKDISC, Result, best, fresh, run, settings  # noqa: E402


def make_disc(path, tracks, seconds):
    subprocess.run([sys.executable, MKDISC, "--tracks", str(tracks), "--seconds",
                    "%.3f" % seconds, path], check=True, stdout=subprocess.DEVNULL)
    return os.path.getsize(path + ".bin")


def write_wavs(disc, tracks, directory):
    """The image's tracks as WAV files, cut where the cue sheet's INDEX 01 lines say."""
    starts = []
    with open(disc + ".cue") as f:
        for line in f:
            words = line.split()
            if len(words) == 3 and words[0] == "INDEX" and words[1] == "01":
                m, s, fr = (int(x) for x in words[2].split(":"))
                starts.append((m * 60 + s) * 75 + fr)
    size = os.path.getsize(disc + ".bin")
    starts.append(size // 2352)
    assert len(starts) == tracks + 1, starts
    fresh(directory)
    names = []
    with open(disc + ".bin", "rb") as b:
        for i in range(tracks):
            b.seek(starts[i] * 2352)
            data = b.read((starts[i + 1] - starts[i]) * 2352)
            name = os.path.join(directory, "%02d.wav" % (i + 1))
            with wave.open(name, "wb") as w:
                w.setnchannels(2)
                w.setsampwidth(2)
                w.setframerate(44100)
                w.writeframes(data)
            names.append(name)
    return names


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--grab", required=True)
    ap.add_argument("--settings", required=True)
    ap.add_argument("--track-minutes", type=float, default=6)
    ap.add_argument("--minutes", type=float, default=74)
    ap.add_argument("--tracks", type=int, default=12)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--work", default=None)
    a = ap.parse_args()

    grab = os.path.abspath(a.grab)
    tool = os.path.abspath(a.settings)
    work = os.path.abspath(a.work or os.path.join(os.getcwd(), "bench-encoders-work"))
    fresh(work)
    cores = os.cpu_count() or 1
    results = {}

    def keep_best(result):
        if result.name not in results or result.wall < results[result.name].wall:
            results[result.name] = result
        print(result.line(), flush=True)

    def quillet(disc, fmt, name, nbytes, tracks):
        qdir = os.path.join(work, "quillet")
        out = os.path.join(qdir, "out")
        fresh(qdir)
        settings(tool, qdir,
                 ("Files", "Directory", "text", out), ("Files", "FilePattern", "text", "%n"),
                 ("Advanced", "GrabClass", "int", 0), ("Advanced", "EncClass", "int", 0),
                 ("General", "Format", "text", fmt), ("FLAC", "Level", "int", 5),
                 ("Opus", "Bitrate", "int", 160), ("Vorbis", "Quality", "int", 5))
        fresh(out)
        subprocess.run(["sync"])
        # A cache of the run's own: nothing lands under the user's ~/.cache.
        env = dict(os.environ, QUILLET_CDROM=disc + ".cue",
                   XDG_CACHE_HOME=os.path.join(work, "cache"))
        env.pop("QUILLET_FAULTS", None)
        return Result(name, *run([grab] + [str(t) for t in range(1, tracks + 1)], qdir, env=env),
                      nbytes)

    def command(argv, name, nbytes):
        odir = os.path.join(work, "command")
        fresh(odir)
        subprocess.run(["sync"])
        return Result(name, *run(argv, odir), nbytes)

    # One track of 6 minutes: the grab's encoder step against the format's own encoder.
    track = os.path.join(work, "track")
    nbytes = make_disc(track, 1, a.track_minutes * 60)
    print("track: %.1f minutes, %d bytes" % (nbytes / CD_RATE / 60, nbytes))
    wav = write_wavs(track, 1, os.path.join(work, "track-wav"))[0]
    odir = os.path.join(work, "command")
    single = [
        ("FLA", "quillet-grab FLAC -5", "flac -5",
         ["flac", "-5", "-s", "-f", "-o", os.path.join(odir, "t.flac"), wav]),
        ("OPU", "quillet-grab Opus 160", "opusenc --bitrate 160",
         ["opusenc", "--quiet", "--bitrate", "160", wav, os.path.join(odir, "t.opus")]),
        ("OGG", "quillet-grab Vorbis q5", "oggenc -q 5",
         ["oggenc", "-Q", "-q", "5", "-o", os.path.join(odir, "t.ogg"), wav]),
    ]
    # Each pair back to back, so a busy machine slows both alike; the best of each counts.
    for fmt, ours, theirs, argv in single:
        for _ in range(a.repeat):
            keep_best(quillet(track, fmt, ours, nbytes, 1))
            keep_best(command(argv, theirs, nbytes))

    # The whole disc to FLAC: the encoder pool against the command run N at a time over WAV files
    # that are already there.
    disc = os.path.join(work, "disc")
    dbytes = make_disc(disc, a.tracks, a.minutes * 60 / a.tracks)
    print("disc: %d tracks, %.1f minutes, %d bytes" % (a.tracks, dbytes / CD_RATE / 60, dbytes))
    wavs = write_wavs(disc, a.tracks, os.path.join(work, "disc-wav"))
    listing = os.path.join(work, "wavs.txt")
    with open(listing, "w") as f:
        f.write("\n".join(wavs) + "\n")
    script = os.path.join(work, "flac.sh")
    with open(script, "w") as f:
        f.write('exec flac -5 -s -f -o "%s/$(basename "$1" .wav).flac" "$1"\n' % odir)
    # The same disc read to WAV: how long the reader takes to reach the last track, which is
    # where the last track's encoding can begin.
    for _ in range(a.repeat):
        keep_best(quillet(disc, "FLA", "quillet-grab disc FLAC -5", dbytes, a.tracks))
        keep_best(command(["xargs", "-a", listing, "-d", "\\n", "-P", str(cores), "-n", "1",
                           "sh", script], "xargs -P N flac -5", dbytes))
        keep_best(quillet(disc, "WAV", "quillet-grab disc WAV", dbytes, a.tracks))

    def ratio(ours, theirs, limit, what):
        r = results[ours].wall / results[theirs].wall
        print("%-44s %6.2f (target <= %.2f) %s" % (what, r, limit,
                                                  "ok" if r <= limit else "MISSED"))

    print()
    for _, ours, theirs, _ in single:
        ratio(ours, theirs, 1.05, "%s / %s" % (ours[len("quillet-grab "):], theirs))
    ratio("quillet-grab disc FLAC -5", "xargs -P N flac -5", 1.2,
          "disc FLAC -5 / xargs -P %d flac -5" % cores)
    # The two steps the grab does in one: the disc to WAV files, then the command over them.
    two = results["quillet-grab disc WAV"].wall + results["xargs -P N flac -5"].wall
    print("%-44s %6.2f (WAV %.2f s + xargs %.2f s)" % (
        "disc FLAC -5 / (disc to WAV, then xargs)", results["quillet-grab disc FLAC -5"].wall / two,
        results["quillet-grab disc WAV"].wall, results["xargs -P N flac -5"].wall))
    print("(best of %d runs each)" % a.repeat)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
