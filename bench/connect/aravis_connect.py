#!/usr/bin/python3
# Finds and connects to a GigE Vision camera through aravis's GObject
# bindings COUNT times, releasing it after each, and prints the milliseconds
# of each find and connect (the camera object built, its description loaded)
# on a line of its own.
#
# usage: aravis_connect.py CAMERA_IP COUNT
import gc
import sys
import time

import gi

gi.require_version("Aravis", "0.8")
from gi.repository import Aravis  # noqa: E402


def main():
    address, count = sys.argv[1], int(sys.argv[2])
    for _ in range(count):
        start = time.perf_counter()
        # Finds the camera, takes its control channel and loads its
        # description while the camera object is built.
        camera = Aravis.Camera.new(address)
        elapsed = time.perf_counter() - start
        del camera
        gc.collect()  # releases the control channel before the next round
        print("%.3f" % (elapsed * 1000.0), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
