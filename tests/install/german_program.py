#!/usr/bin/env python3
"""The installed desktop program in a German locale: install the build into a scratch prefix,
start the installed quillet on a private X server with LANG=de_DE.UTF-8, then start a second
copy. The main window's title, the status line's text after the scan (read from --verbose's
"status:" lines) and the second copy's error box must be German and come from the installed
tree's library; with LANG=C.UTF-8 the same box is English, so the caption is the locale's.

usage: german_program.py BUILD BINDIR MKDISC
Exits 77 (skipped) when Xvfb or xdotool is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xserver import Xvfb, missing_tool, program_environment, wait_for  # noqa: E402

SKIP = 77


class Display(Xvfb):
    """The private X server and the windows shown on it."""

    def __init__(self):
        super().__init__("1024x768x24")
        self.__enter__()
        self.name = self.display

    def windows(self, title):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title],
                             env=dict(os.environ, DISPLAY=self.name), capture_output=True,
                             text=True).stdout
        return out.split()

    def names(self):
        """The names of the windows shown, for a failure's message."""
        env = dict(os.environ, DISPLAY=self.name)
        return [subprocess.run(["xdotool", "getwindowname", w], env=env, capture_output=True,
                               text=True).stdout.strip() for w in self.windows(".")]

    def close(self):
        self.__exit__()


def second_copy(display, quillet, work, env, lang, caption):
    """Starts a copy while the first runs; its error box must be captioned `caption`. Returns a
    failure text or None."""
    proc = subprocess.Popen([quillet], cwd=work, env=dict(env, LANG=lang),
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        box = wait_for(lambda: display.windows("^" + caption + "$"), 30)
        if not box:
            return f"LANG={lang}: no box captioned {caption!r}; windows: {display.names()}"
        # The box waits for its OK; what it says is all this test wants.
        return None
    finally:
        proc.kill()
        proc.wait()


def main():
    build, bindir, mkdisc = sys.argv[1:4]
    missing = missing_tool(("Xvfb", "xdotool"))
    if missing:
        print(f"{missing} is missing: skipped")
        return SKIP
    work = tempfile.mkdtemp(prefix="quillet-german-")
    display = None
    first = None
    try:
        stage = os.path.join(work, "stage")
        subprocess.run(["cmake", "--install", build, "--prefix", os.path.join(stage, "usr")],
                       check=True, stdout=subprocess.DEVNULL)
        quillet = os.path.join(stage, "usr", bindir, "quillet")
        settings = os.path.join(stage, "usr", bindir, "quillet-settings")
        # The build tree's libraries are out of reach: only the installed tree can answer.
        run = os.path.join(work, "run")
        os.mkdir(run, 0o700)
        base = os.path.join(run, "disc")
        subprocess.run(["python3", mkdisc, "--tracks", "2", "--sectors", "75", base], check=True,
                       stdout=subprocess.DEVNULL)
        # A whole position record (its state too): no first run, so no notebook.
        for key, value in (("state", 0), ("x", 100), ("y", 100), ("cx", 600), ("cy", 450)):
            subprocess.run([settings, "set", "Position", key, "int", str(value)], cwd=run,
                           check=True)
        # The disc's names are not looked up beyond this machine.
        for app, key in (("CDDB", "AutoLookup"), ("MusicBrainz", "Use")):
            subprocess.run([settings, "set", app, key, "int", "0"], cwd=run, check=True)

        display = Display()
        env = program_environment(display.name, run, ("LC_ALL", "LC_MESSAGES", "LANGUAGE"))
        env["QUILLET_CDROM"] = base + ".cue"
        said = os.path.join(work, "said.txt")
        with open(said, "w") as out:
            first = subprocess.Popen([quillet, "--verbose"], cwd=run,
                                     env=dict(env, LANG="de_DE.UTF-8"), stdout=out)
        if not wait_for(lambda: display.windows("Quillet 2.0"), 40):
            print("FAIL: the installed program showed no main window")
            return 1
        # The scan's word on the status line: two tracks of one second each.
        summary = "status: 2 Titel, Spieldauer 0:02"

        def status_said():
            with open(said) as f:
                return summary in f.read().splitlines()
        if not wait_for(status_said, 30):
            with open(said) as f:
                print(f"FAIL: the status line did not say {summary!r}: {f.read()!r}")
            return 1
        # The window templates speak German too: the main window's title is translated.
        if not display.windows("^Quillet 2.0 \\(Freigabekandidat Nr. 1\\)$"):
            print(f"FAIL: the main window's title is not the German one: {display.names()}")
            return 1
        failures = [f for f in (
            second_copy(display, quillet, run, env, "de_DE.UTF-8", "Quillet-Fehler!!!"),
            second_copy(display, quillet, run, env, "de_AT.UTF-8", "Quillet-Fehler!!!"),
            second_copy(display, quillet, run, env, "C.UTF-8", "Quillet Error!!!"),
        ) if f]
        for failure in failures:
            print("FAIL:", failure)
        if not failures:
            print("PASS: the installed program speaks German for de_DE and de_AT")
        return 1 if failures else 0
    finally:
        if first is not None and first.poll() is None:
            first.terminate()
            try:
                first.wait(timeout=20)
            except subprocess.TimeoutExpired:
                first.kill()
        if display is not None:
            display.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
