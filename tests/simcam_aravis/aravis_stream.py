#!/usr/bin/python3
# Streams frames from a GigE Vision camera through aravis's GObject bindings
# and writes what came: "frames N complete N resent N failed N".
#
# usage: aravis_stream.py CAMERA_IP FRAMES resend|no-resend RESULT_FILE
import sys

import gi

gi.require_version("Aravis", "0.8")
from gi.repository import Aravis  # noqa: E402

# A loaded host runs aravis's stream thread late: its resend requests and
# the answers may come long after the frame's last packet (on a machine with
# every core busy, 100 frames have taken aravis 15 s). The frame is kept open
# for eight seconds (aravis's default: 0.1 s) with buffers for every frame
# that may wait that long at the test's frame rate, so a frame fails only
# when resend did not deliver.
BUFFERS = 256
FRAME_RETENTION_US = 8000000
POP_TIMEOUT_US = 10000000


def main():
    address, frames, resend, result = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "resend", sys.argv[4]
    camera = Aravis.Camera.new(address)
    camera.set_integer("Width", 256)
    camera.set_integer("Height", 256)
    camera.set_string("AcquisitionMode", "Continuous")
    stream = camera.create_stream(None, None)
    policy = Aravis.GvStreamPacketResend.ALWAYS if resend else Aravis.GvStreamPacketResend.NEVER
    stream.set_property("packet-resend", policy)
    stream.set_property("frame-retention", FRAME_RETENTION_US)
    payload = camera.get_payload()
    for _ in range(BUFFERS):
        stream.push_buffer(Aravis.Buffer.new_allocate(payload))

    complete = failed = 0
    camera.start_acquisition()
    while complete + failed < frames:
        buffer = stream.timeout_pop_buffer(POP_TIMEOUT_US)
        if buffer is None:
            break
        if buffer.get_status() == Aravis.BufferStatus.SUCCESS:
            complete += 1
        else:
            failed += 1
        stream.push_buffer(buffer)
    camera.stop_acquisition()

    resent = stream.get_info_uint64_by_name("n_resent_packets")
    with open(result, "w") as out:
        out.write("frames %d complete %d resent %d failed %d\n" % (frames, complete, resent, failed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
