#!/usr/bin/python3
# aravis as a client of the simulated camera at a frame rate: full sensor,
# Mono8, 1,500-byte packets, no packet resend (what the camera delivers, as
# sent), aravis's plain-socket receiver or its packet socket. Prints one
# line: asked, the camera's AcquisitionResultingFrameRate before and after,
# the rate aravis received complete frames at (wall clock), complete and
# failed frames.
#
# usage: aravis_rate.py CAMERA_IP RATE FRAMES socket|packet-socket
import sys
import time

import gi

gi.require_version("Aravis", "0.8")
from gi.repository import Aravis  # noqa: E402

BUFFERS = 64


def resulting(camera):
    try:
        return camera.get_float("AcquisitionResultingFrameRate")
    except Exception:  # an earlier camera has no such feature
        return float("nan")


def main():
    address, rate, frames, receiver = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    camera = Aravis.Camera.new(address)
    device = camera.get_device()
    if receiver == "socket":
        device.set_stream_options(Aravis.GvStreamOption.PACKET_SOCKET_DISABLED)
    camera.set_integer("Width", camera.get_integer("SensorWidth"))
    camera.set_integer("Height", camera.get_integer("SensorHeight"))
    camera.set_string("PixelFormat", "Mono8")
    camera.set_string("AcquisitionMode", "Continuous")
    camera.gv_set_packet_size(1500)
    camera.set_float("AcquisitionFrameRate", rate)
    before = resulting(camera)
    stream = camera.create_stream(None, None)
    stream.set_property("packet-resend", Aravis.GvStreamPacketResend.NEVER)
    payload = camera.get_payload()
    for _ in range(BUFFERS):
        stream.push_buffer(Aravis.Buffer.new_allocate(payload))
    complete = failed = 0
    statuses = {}
    first = last = None
    camera.start_acquisition()
    while complete + failed < frames:
        buffer = stream.timeout_pop_buffer(2000000)
        if buffer is None:
            break
        now = time.monotonic()
        if buffer.get_status() == Aravis.BufferStatus.SUCCESS:
            complete += 1
            first = now if first is None else first
            last = now
        else:
            failed += 1
            status = buffer.get_status().value_nick
            statuses[status] = statuses.get(status, 0) + 1
        stream.push_buffer(buffer)
    after = resulting(camera)
    camera.stop_acquisition()
    received = (complete - 1) / (last - first) if complete > 1 and last > first else 0.0
    lost = stream.get_info_uint64_by_name("n_missing_packets")
    print("asked %.1f resulting-before %.2f resulting-after %.2f received %.2f complete %d failed %d"
          " missing-packets %d %s"
          % (rate, before, after, received, complete, failed, lost,
             " ".join("%s:%d" % item for item in sorted(statuses.items()))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
