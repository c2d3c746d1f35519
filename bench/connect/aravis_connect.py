#!/usr/bin/python3
# Finds and connects to GigE Vision cameras through aravis's GObject
# bindings COUNT times. Each round connects to every camera named, one after
# the other (each camera object built, its description loaded), keeps them
# all, and releases them before the next round. It prints, per round, one
# line with the milliseconds from the round's start until each camera was
# connected (so the last figure is the whole round's).
#
# usage: aravis_connect.py CAMERA_IP[,CAMERA_IP...] COUNT
import gc
import sys
import time

import gi

gi.require_version("Aravis", "0.8")
from gi.repository import Aravis  # noqa: E402


def main():
    addresses, count = sys.argv[1].split(","), int(sys.argv[2])
    for _ in range(count):
        cameras = []
        marks = []
        start = time.perf_counter()
        for address in addresses:
            # Finds the camera, takes its control channel and loads its
            # description while the camera object is built.
            cameras.append(Aravis.Camera.new(address))
            marks.append((time.perf_counter() - start) * 1000.0)
        del cameras
        gc.collect()  # releases the control channels before the next round
        print(" ".join("%.3f" % mark for mark in marks), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
