#pragma once
// One round of bench_connect through a build of libOpticore loaded by path
// (this build's or an earlier one's), in a process of its own, against the
// camera at an address the calling benchmark opened: so that every library
// is measured against one and the same simulated camera.

#include <string>

namespace ovra::bench {

// Loads the library, starts the camera API (not timed), finds the camera at
// `cameraText`, connects, reads Width, and with `acquire` starts an
// acquisition and waits for the first image. Prints
// "round TOTAL FIND READ START FRAME REFUSED IMAGE_AT" (milliseconds; START
// and FRAME -1 without `acquire`; IMAGE_AT on the monotonic clock) and
// returns 0; a non-zero exit with the reason on stderr when a step failed.
int RunCapiConnectRound(const std::string& library, const char* cameraText, bool acquire);

} // namespace ovra::bench
