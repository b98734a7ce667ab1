"""Small X11 helpers over libX11 (ctypes): find a process's window, read its pixels, close it."""
import ctypes
import ctypes.util
import os

_x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")

Window = ctypes.c_ulong
Atom = ctypes.c_ulong


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


_x.XOpenDisplay.restype = ctypes.c_void_p
_x.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x.XDefaultRootWindow.restype = Window
_x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x.XInternAtom.restype = Atom
_x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                          ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
_x.XGetWindowProperty.argtypes = [ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long,
                                  ctypes.c_int, Atom, ctypes.POINTER(Atom),
                                  ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                  ctypes.POINTER(ctypes.c_ulong),
                                  ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
_x.XFree.argtypes = [ctypes.c_void_p]
_x.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long,
                          ctypes.POINTER(XEvent)]
_x.XFlush.argtypes = [ctypes.c_void_p]
_x.XGetImage.restype = ctypes.POINTER(XImage)
_x.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                         ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, Window, Window, ctypes.c_int, ctypes.c_int,
                                     ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                     ctypes.POINTER(Window)]
_x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Window)] + \
    [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4


# Windows come and go while they are searched: errors about vanished windows are ignored.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
_x.XSetErrorHandler.argtypes = [_ERROR_HANDLER.__class__]
_x.XSetErrorHandler(_ERROR_HANDLER)


class Display:
    def __init__(self):
        self.d = _x.XOpenDisplay(os.environ["DISPLAY"].encode())
        if not self.d:
            raise RuntimeError("cannot open display")
        self.root = _x.XDefaultRootWindow(self.d)

    def _children(self, w):
        root, parent = Window(), Window()
        children = ctypes.POINTER(Window)()
        n = ctypes.c_uint()
        if not _x.XQueryTree(self.d, w, ctypes.byref(root), ctypes.byref(parent),
                             ctypes.byref(children), ctypes.byref(n)):
            return []
        out = [children[i] for i in range(n.value)]
        if children:
            _x.XFree(children)
        return out

    def _pid_of(self, w):
        atom = _x.XInternAtom(self.d, b"_NET_WM_PID", 1)
        if not atom:
            return None
        kind, fmt, n, rest = Atom(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ubyte)()
        if _x.XGetWindowProperty(self.d, w, atom, 0, 1, 0, 0, ctypes.byref(kind), ctypes.byref(fmt),
                                 ctypes.byref(n), ctypes.byref(rest), ctypes.byref(data)) != 0:
            return None
        pid = None
        if n.value == 1 and fmt.value == 32:
            pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
        if data:
            _x.XFree(data)
        return pid

    def window_of(self, pid):
        """The top-level window that carries `pid`, or None."""
        stack = self._children(self.root)
        while stack:
            w = stack.pop()
            if self._pid_of(w) == pid:
                return w
            stack.extend(self._children(w))
        return None

    def geometry(self, w):
        """(x, y, width, height) of the window in root coordinates."""
        root = Window()
        x, y = ctypes.c_int(), ctypes.c_int()
        width, height, border, depth = (ctypes.c_uint() for _ in range(4))
        _x.XGetGeometry(self.d, w, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                        ctypes.byref(width), ctypes.byref(height), ctypes.byref(border),
                        ctypes.byref(depth))
        rx, ry, child = ctypes.c_int(), ctypes.c_int(), Window()
        _x.XTranslateCoordinates(self.d, w, self.root, 0, 0, ctypes.byref(rx), ctypes.byref(ry),
                                 ctypes.byref(child))
        return rx.value, ry.value, width.value, height.value

    def raw_pixels(self, x, y, w, h):
        """(bytes, bytes per line, bytes per pixel) of a root-window rectangle, B G R order in
        each pixel (24-bit TrueColor visual); None when it cannot be read."""
        image = _x.XGetImage(self.d, self.root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        img = image.contents
        stride, bpp = img.bytes_per_line, img.bits_per_pixel // 8
        raw = ctypes.string_at(img.data, stride * img.height)
        width = img.width
        _x.XFree(img.data)
        _x.XFree(image)
        return raw, stride, bpp, width

    def pixels(self, x, y, w, h):
        """RGB tuples of a root-window rectangle, row by row (24-bit TrueColor visual)."""
        got = self.raw_pixels(x, y, w, h)
        if got is None:
            return []
        raw, stride, bpp, width = got
        return [(raw[r * stride + c * bpp + 2], raw[r * stride + c * bpp + 1], raw[r * stride + c * bpp])
                for r in range(len(raw) // stride if stride else 0) for c in range(width)]

    def has_color(self, x, y, w, h, rgb, tolerance):
        """Whether any pixel of the rectangle is within `tolerance` of `rgb` in every channel.
        Works on whole channel planes at once, so one look takes about a millisecond."""
        got = self.raw_pixels(x, y, w, h)
        if got is None:
            return False
        raw, stride, bpp, width = got
        if bpp != 4 or stride != width * 4:
            return False
        hit = -1
        for channel, value in zip((2, 1, 0), rgb):
            table = bytes(1 if abs(v - value) <= tolerance else 0 for v in range(256))
            hit &= int.from_bytes(raw[channel::4].translate(table), "little")
        return hit != 0

    def close(self, w):
        """Asks the window to close, as a window manager's close button does."""
        protocols = _x.XInternAtom(self.d, b"WM_PROTOCOLS", 0)
        delete = _x.XInternAtom(self.d, b"WM_DELETE_WINDOW", 0)
        ev = XEvent()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = w
        ev.xclient.message_type = protocols
        ev.xclient.format = 32
        ev.xclient.data[0] = delete
        ev.xclient.data[1] = 0  # CurrentTime
        _x.XSendEvent(self.d, w, 0, 0, ctypes.byref(ev))
        _x.XFlush(self.d)
