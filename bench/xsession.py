"""A private X session for measuring and photographing desktop programs.

Starts Xvfb on a free display, watches the root window for top-level windows being mapped
(event-driven through Xlib, so no polling interval blurs a measurement), and saves a window
as PNG (read with XGetImage and written here, so no image tool is needed). Used by bench/startup.py and
bench/screenshot.py.
"""

import ctypes
import ctypes.util
import os
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "tools"))
from xserver import Xvfb  # noqa: E402,F401  (the benchmarks take it from here)

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
_x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
_x11.XPending.argtypes = [ctypes.c_void_p]
_x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
    ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_void_p)]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XSetErrorHandler.restype = ctypes.c_void_p

# Windows can vanish between the event and a property read; such errors are not fatal here.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
_x11.XSetErrorHandler(_ERROR_HANDLER)

_MAP_NOTIFY = 19
_SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
_ANY_PROPERTY_TYPE = 0


class _MapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong),
                ("window", ctypes.c_ulong), ("override_redirect", ctypes.c_int)]


class _Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("map", _MapEvent), ("pad", ctypes.c_long * 24)]


class MapWatcher:
    """Reports top-level windows as they are mapped on a display."""

    def __init__(self, display):
        self.dpy = _x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)
        self.root = _x11.XDefaultRootWindow(self.dpy)
        self.pid_atom = _x11.XInternAtom(self.dpy, b"_NET_WM_PID", 0)
        self.name_atom = _x11.XInternAtom(self.dpy, b"_NET_WM_NAME", 0)
        self.wm_name_atom = _x11.XInternAtom(self.dpy, b"WM_NAME", 0)
        _x11.XSelectInput(self.dpy, self.root, _SUBSTRUCTURE_NOTIFY_MASK)
        _x11.XSync(self.dpy, 0)

    def close(self):
        _x11.XCloseDisplay(self.dpy)

    def _property(self, window, atom):
        actual_type = ctypes.c_ulong()
        actual_format = ctypes.c_int()
        count = ctypes.c_ulong()
        after = ctypes.c_ulong()
        data = ctypes.c_void_p()
        status = _x11.XGetWindowProperty(self.dpy, window, atom, 0, 1024, 0, _ANY_PROPERTY_TYPE,
                                         ctypes.byref(actual_type), ctypes.byref(actual_format),
                                         ctypes.byref(count), ctypes.byref(after),
                                         ctypes.byref(data))
        if status != 0 or not data.value:
            return None
        try:
            if actual_format.value == 8:
                return ctypes.string_at(data.value, count.value)
            if actual_format.value == 32 and count.value:
                return ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
            return None
        finally:
            _x11.XFree(data)

    def title(self, window):
        raw = self._property(window, self.name_atom) or self._property(window, self.wm_name_atom)
        return raw.decode("utf-8", "replace") if isinstance(raw, bytes) else ""

    def pid(self, window):
        value = self._property(window, self.pid_atom)
        return value if isinstance(value, int) else None

    def wait_map(self, accept, deadline):
        """Waits for a mapped top-level window for which accept(window) is true.

        Returns (monotonic time of the map event's arrival, window), or (None, None) when the
        deadline (a time.monotonic() value) passes first.
        """
        fd = _x11.XConnectionNumber(self.dpy)
        event = _Event()
        while True:
            while _x11.XPending(self.dpy):
                _x11.XNextEvent(self.dpy, ctypes.byref(event))
                if event.type == _MAP_NOTIFY and not event.map.override_redirect:
                    when = time.monotonic()
                    if accept(event.map.window):
                        return when, event.map.window
            left = deadline - time.monotonic()
            if left <= 0:
                return None, None
            select.select([fd], [], [], left)


def _png(width, height, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                ("blue_mask", ctypes.c_ulong)]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("pad", ctypes.c_char * 256)]


_x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
_x11.XGetImage.restype = ctypes.POINTER(_XImage)
_x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                           ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_x11.XFree.argtypes = [ctypes.c_void_p]
_Z_PIXMAP = 2
_ALL_PLANES = ~0 & 0xFFFFFFFFFFFFFFFF


def save_window_png(display, window, path):
    """Photographs one window (what is on screen inside it) into a PNG file."""
    dpy = _x11.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError("cannot open display " + display)
    try:
        attributes = _XWindowAttributes()
        if not _x11.XGetWindowAttributes(dpy, window, ctypes.byref(attributes)):
            raise RuntimeError("window %#x is gone" % window)
        image_ptr = _x11.XGetImage(dpy, window, 0, 0, attributes.width, attributes.height,
                                   _ALL_PLANES, _Z_PIXMAP)
        if not image_ptr:
            raise RuntimeError("cannot read window %#x" % window)
        image = image_ptr.contents
        if image.bits_per_pixel != 32 or image.depth < 24:
            raise RuntimeError("only 24-bit colour displays are handled")
        raw = ctypes.string_at(image.data, image.bytes_per_line * image.height)
        order = "<" if image.byte_order == 0 else ">"

        def shift(mask):
            return (mask & -mask).bit_length() - 1
        rs, gs, bs = shift(image.red_mask), shift(image.green_mask), shift(image.blue_mask)
        rows = []
        for y in range(image.height):
            start = y * image.bytes_per_line
            pixels = struct.unpack(order + "%dI" % image.width, raw[start:start + 4 * image.width])
            rows.append(bytes(b for p in pixels for b in
                              ((p >> rs) & 255, (p >> gs) & 255, (p >> bs) & 255)))
        width, height = image.width, image.height
        _x11.XFree(image.data)
        _x11.XFree(image_ptr)
    finally:
        _x11.XCloseDisplay(dpy)
    with open(path, "wb") as out:
        out.write(_png(width, height, rows))


def resident_kib(pid):
    """Resident set size of one process in KiB, from /proc, or None when it has gone."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


def fresh_home():
    """A new empty home with its XDG directories, so every run is a first run."""
    home = tempfile.mkdtemp(prefix="quillet-bench-home-")
    for sub in (".config", ".cache", ".local/share"):
        os.makedirs(os.path.join(home, sub))
    return home


def remove_tree(path):
    shutil.rmtree(path, ignore_errors=True)
