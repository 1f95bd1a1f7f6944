"""Small X11 helpers for tests that drive the real application window (ctypes, no extra package)."""
import ctypes
import ctypes.util
import subprocess
import time

_x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def windows_named(title):
    """(window id, "WxH+X+Y") of every shown (mapped) window named `title` on the display now."""
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        if f'"{title}"' in line:
            parts = line.split()
            window = int(parts[0], 16)
            state = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True).stdout
            if "IsViewable" in state:
                found.append((window, next(p for p in parts if "x" in p and "+" in p)))
    return found


def find_window(title, timeout=30.0):
    """Returns (window id, width, height) of the top-level window named `title`, or None."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        for window, geometry in windows_named(title):
            w, h = (int(v) for v in geometry.split("+")[0].split("x"))
            return window, w, h
        time.sleep(0.2)
    return None


def request_close(window):
    """Sends WM_DELETE_WINDOW, as a window manager does when the user clicks the close button."""
    display = _x11.XOpenDisplay(None)
    protocols = _x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    delete = _x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event = _Event()
    event.client.type = 33  # ClientMessage
    event.client.window = window
    event.client.message_type = protocols
    event.client.format = 32
    event.client.data[0] = delete
    event.client.data[1] = 0  # CurrentTime
    _x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    _x11.XFlush(display)
    _x11.XCloseDisplay(display)
