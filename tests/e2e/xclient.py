"""EWMH requests that xdotool does not send, as a pager or a panel sends them: a client message to
the root window (through libX11, with ctypes). Standard library only."""

import ctypes
import ctypes.util

SUBSTRUCTURE_NOTIFY = 1 << 19
SUBSTRUCTURE_REDIRECT = 1 << 20
CLIENT_MESSAGE = 33


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]


def available():
    return bool(ctypes.util.find_library("X11"))


def send_to_root(display, message_type, window=0, data=()):
    """Sends one format-32 client message about window (0: about the root window itself) to the
    root window of display, with the masks EWMH asks for."""
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(Event)]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError("cannot open display %s" % display)
    try:
        root = x.XDefaultRootWindow(dpy)
        e = Event()
        e.message.type = CLIENT_MESSAGE
        e.message.send_event = 1
        e.message.window = window or root
        e.message.message_type = x.XInternAtom(dpy, message_type.encode(), 0)
        e.message.format = 32
        for i, v in enumerate(data):
            e.message.data[i] = v
        x.XSendEvent(dpy, root, 0, SUBSTRUCTURE_NOTIFY | SUBSTRUCTURE_REDIRECT, ctypes.byref(e))
        x.XSync(dpy, 0)
    finally:
        x.XCloseDisplay(dpy)


def show_desktop(display, on):
    """What a panel's "show desktop" button does: every window out of the way, or back."""
    send_to_root(display, "_NET_SHOWING_DESKTOP", data=(1 if on else 0,))
