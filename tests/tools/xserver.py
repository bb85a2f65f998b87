"""A private X server for the programs the tests and benchmarks drive, and the waiting they do.

Xvfb picks a free display number itself (-displayfd), so parallel runs never meet.
"""

import os
import shutil
import subprocess
import time


def missing_tool(tools):
    """The first of the named programs that is not installed, or None."""
    return next((tool for tool in tools if shutil.which(tool) is None), None)


def wait_for(predicate, timeout):
    """The first true value the predicate gives within timeout seconds, else None."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return None


def program_environment(display, runtime_dir, leave_out=()):
    """The environment of the desktop program on a private X server: its display and runtime
    directory, a cache directory inside that (a lookup never writes under the user's
    ~/.cache), no offscreen platform, the program's own language (LANG=C.UTF-8, whatever the
    user's locale; a caller that wants another sets LANG), the variables named in leave_out
    removed, and in a
    sanitizer build the leak checker told that libdbus's own buffer (opened by Qt's X11
    plug-in) is not the program's."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("QT_QPA_PLATFORM", "LC_ALL", "LC_MESSAGES", "LANGUAGE", *leave_out)}
    env.update(DISPLAY=display, XDG_RUNTIME_DIR=runtime_dir, LANG="C.UTF-8",
               XDG_CACHE_HOME=os.path.join(runtime_dir, "cache"))
    suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui",
                                "lsan_dbus.supp")
    env["LSAN_OPTIONS"] = ":".join(
        filter(None, [env.get("LSAN_OPTIONS"), "suppressions=" + suppressions]))
    return env


class Xvfb:
    """An Xvfb server on a display number it picks itself; a context manager."""

    def __init__(self, size="1280x1024x24"):
        self.size = size
        self.process = None
        self.display = None

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.size, "-nolisten", "tcp",
             "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        # Up to the newline: the server writes it apart from the number and dies when the pipe
        # is closed in between.
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    self.process.kill()
                    self.process.wait()
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        self.display = ":" + number.decode().strip()
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait()
