#!/usr/bin/python3
# Sets the simulated camera's frame rate and format for the viewers'
# benchmark through aravis's bindings, and fails (status 1) while another
# application still holds the camera's control channel: a viewer that was
# stopped keeps it until its heartbeat time-out has passed.
#
#   camera_rate.py CAMERA_IP RATE
import sys

import gi

gi.require_version("Aravis", "0.8")
from gi.repository import Aravis  # noqa: E402


def main():
    camera = Aravis.Camera.new(sys.argv[1])
    if not camera.get_device().is_controller():
        return 1
    # A viewer that was stopped may have left the stream running and the
    # transport parameters locked.
    camera.stop_acquisition()
    if camera.get_device().get_feature("TLParamsLocked") is not None:
        camera.get_device().set_integer_feature_value("TLParamsLocked", 0)
    camera.set_pixel_format_from_string("Mono8")
    camera.set_region(0, 0, 1280, 1024)
    camera.set_frame_rate(float(sys.argv[2]))
    return 0 if abs(camera.get_frame_rate() - float(sys.argv[2])) < 0.01 else 1


if __name__ == "__main__":
    sys.exit(main())
