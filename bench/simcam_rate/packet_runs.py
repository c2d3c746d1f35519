#!/usr/bin/python3
# The simulated camera's stream as a wire would carry it: the camera is
# pointed at a plain UDP socket of this script (its registers written through
# aravis's device, which holds the control channel), a number of frames at
# full sensor, Mono8, 1,500-byte packets, as fast as the camera goes, and the
# kernel's receive time of each packet is kept. For every run of RUN packets
# it prints the rate the run went at: the wire bits of the run's packets but
# the last (each with IP, UDP and Ethernet framing) over the time from the
# first's arrival to the last's, so that packets back to back on a link of
# rate R read exactly R. Prints the median, the 90th percentile and the most.
#
# usage: packet_runs.py CAMERA_IP HOST_IP FRAMES [RUN, default 64]
import socket
import struct
import sys
import time

import gi

gi.require_version("Aravis", "0.8")
from gi.repository import Aravis  # noqa: E402

ETHERNET = 14 + 4 + 8 + 12
IP_UDP = 28
# Not every Python names it; its value on Linux.
SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)


def main():
    camera_ip, host_ip, frames = sys.argv[1], sys.argv[2], int(sys.argv[3])
    run = int(sys.argv[4]) if len(sys.argv) > 4 else 64
    camera = Aravis.Camera.new(camera_ip)
    camera.set_integer("Width", camera.get_integer("SensorWidth"))
    camera.set_integer("Height", camera.get_integer("SensorHeight"))
    camera.set_string("PixelFormat", "Mono8")
    camera.set_string("AcquisitionMode", "Continuous")
    camera.set_float("AcquisitionFrameRate", camera.get_float_bounds("AcquisitionFrameRate")[1])
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 << 20)
    sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
    sock.bind((host_ip, 0))
    sock.settimeout(2.0)
    device = camera.get_device()
    device.write_register(0x0D04, 1500)
    device.write_register(0x0D18, struct.unpack("!I", socket.inet_aton(host_ip))[0])
    device.write_register(0x0D00, sock.getsockname()[1])
    arrivals = []
    trailers = 0
    camera.execute_command("AcquisitionStart")
    deadline = time.monotonic() + 30
    try:
        while trailers < frames and time.monotonic() < deadline:
            data, ancillary, _, _ = sock.recvmsg(9000, 64)
            stamp = None
            for level, kind, value in ancillary:
                if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
                    seconds, nanoseconds = struct.unpack("qq", value[:16])
                    stamp = seconds * 1e9 + nanoseconds
            arrivals.append((stamp, len(data)))
            if len(data) >= 8 and data[4] & 0x0F == 2:  # the trailer's packet format
                trailers += 1
    except socket.timeout:
        pass
    camera.execute_command("AcquisitionStop")
    rates = []
    for i in range(len(arrivals) - run + 1):
        first, last = arrivals[i][0], arrivals[i + run - 1][0]
        if first is None or last is None or last <= first:
            continue
        bits = sum((size + IP_UDP + ETHERNET) * 8 for _, size in arrivals[i:i + run - 1])
        rates.append(bits / (last - first))  # bits per nanosecond: Gbit/s
    rates.sort()
    if not rates:
        print("no runs measured (%d packets)" % len(arrivals))
        return 1
    print("%d frames, %d packets, runs of %d: median %.3f, 90th percentile %.3f, most %.3f Gbit/s"
          % (trailers, len(arrivals), run, rates[len(rates) // 2], rates[int(len(rates) * 0.9)], rates[-1]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
