#!/usr/bin/python3
# Finds and connects to GigE Vision cameras through aravis's GObject
# bindings COUNT times. Each round connects to every camera named, one after
# the other (each camera object built, its description loaded), keeps them
# all, and releases them before the next round. It prints, per round, one
# line with the milliseconds from the round's start until each camera was
# connected (so the last figure is the whole round's).
#
# With "read" the line goes on with the first feature read of the first
# camera (Width) and 1 when the camera refused it, else 0; with "acquire"
# also with the AcquisitionStart call, the
# wait from that call until the first complete image, and the stream set-up
# done before it (stream and ten buffers of the payload size), all in
# milliseconds, and the moment the first image was in hand (the monotonic
# clock in milliseconds, which the caller compares with when the camera had
# sent that image).
#
# usage: aravis_connect.py CAMERA_IP[,CAMERA_IP...] COUNT [read|acquire]
import gc
import sys
import time

import gi

gi.require_version("Aravis", "0.8")
from gi.repository import Aravis, GLib  # noqa: E402

BUFFERS = 10
FIRST_IMAGE_TIMEOUT_US = 2000000


def since(start):
    return (time.perf_counter() - start) * 1000.0


def acquire(camera):
    start = time.perf_counter()
    stream = camera.create_stream(None, None)
    payload = camera.get_payload()
    for _ in range(BUFFERS):
        stream.push_buffer(Aravis.Buffer.new_allocate(payload))
    setup = since(start)
    start = time.perf_counter()
    camera.start_acquisition()
    started = since(start)
    buffer = stream.timeout_pop_buffer(FIRST_IMAGE_TIMEOUT_US)
    first = since(start)
    popped = time.clock_gettime(time.CLOCK_MONOTONIC) * 1000.0
    camera.stop_acquisition()
    if buffer is None or buffer.get_status() != Aravis.BufferStatus.SUCCESS:
        raise RuntimeError("no complete first image")
    return [started, first, setup, popped]


def main():
    addresses, count = sys.argv[1].split(","), int(sys.argv[2])
    mode = sys.argv[3] if len(sys.argv) > 3 else ""
    for _ in range(count):
        cameras = []
        marks = []
        start = time.perf_counter()
        for address in addresses:
            # Finds the camera, takes its control channel and loads its
            # description while the camera object is built.
            cameras.append(Aravis.Camera.new(address))
            marks.append(since(start))
        if mode in ("read", "acquire"):
            # The time until the camera's answer counts, whether it gives
            # the value or refuses the read.
            start = time.perf_counter()
            refused = 0
            try:
                cameras[0].get_integer("Width")
            except GLib.Error:
                refused = 1
            marks += [since(start), refused]
        if mode == "acquire":
            marks += acquire(cameras[0])
        del cameras
        gc.collect()  # releases the control channels before the next round
        print(" ".join("%.3f" % mark for mark in marks), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
