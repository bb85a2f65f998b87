#!/usr/bin/env python3
"""Runs libFuzzer targets for a set time each and reports the executions and findings.

Each target fuzz_<name> in --bin runs until it has made --runs executions (when given) or its
time is up, whichever comes first, with a fresh working corpus in --work/<name>/corpus (new
inputs go there) beside the committed corpus --corpus/<name> (read only). A crash, leak, time-out
or memory blow-up leaves its input in --work/<name>/ and makes the run exit 1.

    python3 fuzz/run.py --bin build-fuzz/fuzz --corpus fuzz/corpus --work build-fuzz/fuzz/runs \
        --seconds 600 --parallel 2 xmcd_record http_reply profile naming_pattern:300
    python3 fuzz/run.py ... --runs 10000000 --seconds 3600 xmcd_record

A target written name:seconds runs for its own time instead of --seconds.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time

EXECUTED = re.compile(r"stat::number_of_executed_units:\s*(\d+)")
DONE = re.compile(r"Done (\d+) runs in (\d+) second")
ARTIFACTS = ("crash-", "leak-", "timeout-", "oom-", "slow-unit-")


def start(args, target):
    name, _, seconds = target.partition(":")
    seconds = int(seconds) if seconds else args.seconds
    work = os.path.join(args.work, name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "corpus"))
    log = open(os.path.join(work, "fuzz.log"), "w")
    command = [os.path.join(args.bin, "fuzz_" + name),
               "-max_total_time=%d" % seconds, "-max_len=%d" % args.max_len,
               "-timeout=10", "-rss_limit_mb=2048", "-print_final_stats=1",
               "-artifact_prefix=" + work + "/"]
    if args.runs > 0:
        command.append("-runs=%d" % args.runs)
    command += [os.path.join(work, "corpus"), os.path.join(args.corpus, name)]
    return name, subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT), log, work


def report(name, work, seconds):
    text = open(os.path.join(work, "fuzz.log"), errors="replace").read()
    found = EXECUTED.findall(text) or [m[0] for m in DONE.findall(text)]
    executions = int(found[-1]) if found else 0
    findings = sorted(f for f in os.listdir(work) if f.startswith(ARTIFACTS))
    corpus = len(os.listdir(os.path.join(work, "corpus")))
    print("%-16s %12d executions in %5.0f s  (%8.0f/s)  %5d new inputs  %s" % (
        name, executions, seconds, executions / max(seconds, 1), corpus,
        ", ".join(findings) if findings else "no finding"))
    return not findings


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--parallel", type=int, default=2)
    parser.add_argument("--runs", type=int, default=0,
                        help="stop a target after this many executions (0: only the time)")
    parser.add_argument("--max-len", type=int, default=16384)
    parser.add_argument("targets", nargs="+")
    args = parser.parse_args()

    waiting = list(args.targets)
    running = []
    clean = True
    while waiting or running:
        while waiting and len(running) < max(1, args.parallel):
            name, process, log, work = start(args, waiting.pop(0))
            running.append((name, process, log, work, time.monotonic()))
        time.sleep(1)
        for entry in list(running):
            name, process, log, work, began = entry
            if process.poll() is None:
                continue
            log.close()
            running.remove(entry)
            clean = report(name, work, time.monotonic() - began) and clean
    return 0 if clean else 1


if __name__ == "__main__":
    sys.exit(main())
