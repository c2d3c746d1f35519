#!/usr/bin/python3
# A few X11 requests the viewers' benchmark needs on a screen without a
# window manager, through libX11 and libXtst (no xdotool here):
#
#   xdrive.py find NAME [--prefix] window id of the top-level window NAME
#                                  (or whose name starts with NAME)
#   xdrive.py geometry WINDOW      "W H" of the window
#   xdrive.py resize WINDOW W H    moves the window to 0,0 and sizes it
#   xdrive.py keys WINDOW KEY...   pointer into the window, then each key
#                                  (keysym names: Down, Return, ...) pressed
#                                  and released through XTest
#   xdrive.py click WINDOW X Y     a left click at X,Y of the window
#   xdrive.py shot WINDOW FILE     the window's pixels as a PPM file
import ctypes
import ctypes.util
import sys
import time

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                           ctypes.POINTER(ctypes.c_uint)]
x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x11.XMoveResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint]
x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                             ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint),
                             ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint)]
x11.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                             ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_int]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


def children(display, window):
    root, parent = ctypes.c_ulong(), ctypes.c_ulong()
    kids, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x11.XQueryTree(display, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids),
                          ctypes.byref(count)):
        return []
    return [kids[i] for i in range(count.value)]


def find(display, name, prefix):
    for window in children(display, x11.XDefaultRootWindow(display)):
        title = ctypes.c_char_p()
        if not x11.XFetchName(display, window, ctypes.byref(title)) or title.value is None:
            continue
        if title.value == name.encode() or (prefix and title.value.startswith(name.encode())):
            return window
    return 0


def geometry(display, window):
    root = ctypes.c_ulong()
    x, y = ctypes.c_int(), ctypes.c_int()
    w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
    x11.XGetGeometry(display, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y), ctypes.byref(w),
                     ctypes.byref(h), ctypes.byref(border), ctypes.byref(depth))
    return w.value, h.value


def shot(display, window, path):
    x11.XGetImage.restype = ctypes.c_void_p
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XGetPixel.restype = ctypes.c_ulong
    x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    w, h = geometry(display, window)
    image = x11.XGetImage(display, window, 0, 0, w, h, 0xFFFFFFFF, 2)  # ZPixmap
    pixels = bytearray()
    for y in range(h):
        for x in range(w):
            p = x11.XGetPixel(image, x, y)
            pixels += bytes(((p >> 16) & 255, (p >> 8) & 255, p & 255))
    with open(path, "wb") as out:
        out.write(b"P6 %d %d 255\n" % (w, h) + bytes(pixels))


def main():
    display = x11.XOpenDisplay(None)
    if not display:
        print("xdrive: no display", file=sys.stderr)
        return 1
    command = sys.argv[1]
    if command == "find":
        window = find(display, sys.argv[2], "--prefix" in sys.argv[3:])
        if not window:
            return 1
        print(window)
        return 0
    window = int(sys.argv[2])
    if command == "geometry":
        print("%d %d" % geometry(display, window))
    elif command == "resize":
        x11.XMoveResizeWindow(display, window, 0, 0, int(sys.argv[3]), int(sys.argv[4]))
    elif command == "keys":
        w, h = geometry(display, window)
        x11.XWarpPointer(display, 0, window, 0, 0, 0, 0, w // 2, h // 2)
        x11.XSetInputFocus(display, window, 1, 0)  # RevertToPointerRoot, CurrentTime
        x11.XSync(display, 0)
        for key in sys.argv[3:]:
            code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(key.encode()))
            xtst.XTestFakeKeyEvent(display, code, 1, 0)
            xtst.XTestFakeKeyEvent(display, code, 0, 0)
            x11.XSync(display, 0)
            time.sleep(0.2)
    elif command == "click":
        x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                              ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                              ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]
        rx, ry, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        x11.XTranslateCoordinates(display, window, x11.XDefaultRootWindow(display), int(sys.argv[3]),
                                  int(sys.argv[4]), ctypes.byref(rx), ctypes.byref(ry), ctypes.byref(child))
        xtst.XTestFakeMotionEvent(display, -1, rx.value, ry.value, 0)
        x11.XSync(display, 0)
        time.sleep(0.2)
        xtst.XTestFakeButtonEvent(display, 1, 1, 0)
        xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    elif command == "shot":
        shot(display, window, sys.argv[3])
    x11.XSync(display, 0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
