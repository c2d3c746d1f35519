/*
 * Runs one timed find, connect and first read, optionally up to a first image, through a C
 * interface loaded at run time. The clock starts only after the library is loaded and its API
 * initialised, so neither cost enters the figures. Results leave as one stdout line, which the
 * parent process parses from a pipe; failures go to stderr and give a non-zero return.
 */
#include "CapiConnectRound.h"

#include "CCapiLibrary.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>

namespace ovra::bench {

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int Failed(const char* why)
{
    // Kept off stdout, where the parent expects the result line first; 3 marks a failed step, 2 a
    // library that did not load.
    std::fprintf(stderr, "bench_connect: C interface: %s\n", why);
    return 3;
}

} // namespace

int RunCapiConnectRound(const std::string& library, const char* cameraText, bool acquire)
{
    CCapiLibrary api;
    if (!api.Load(library))
        return std::fprintf(stderr, "bench_connect: %s\n", api.Error().c_str()), 2;
    in_addr address{};
    if (::inet_pton(AF_INET, cameraText, &address) != 1)
        return Failed("not an address");
    const uint32_t ip = ntohl(address.s_addr);
    api.InitCameraAPI();
    void* const camera = api.GetCameraAPI();
    const auto start = Clock::now();
    void** list = nullptr;
    uint32_t count = 0;
    if (!api.ICameraAPI_FindGevDevice(camera, ip, 0.0))
        return Failed("no camera answered the search");
    const double find = MillisecondsSince(start);
    api.ICameraAPI_GetDeviceByIp(camera, ip, &list, &count);
    if (count != 1)
        return Failed("not one device listed at the camera's address");
    void* const device = list[0];
    if (!api.IDevice_Connect(device))
        return Failed("connect failed");
    const auto connected = Clock::now();
    int64_t width = 0;
    // A refused read does not fail the round: it is reported as 1, and the acquisition is skipped,
    // leaving its figures at -1.
    const bool refused = !api.IDevice_GetIntegerNodeValue(device, "Width", &width);
    const double read = MillisecondsSince(connected);
    const double total = MillisecondsSince(start);
    double started = -1, frame = -1, imageAt = -1;
    if (acquire && !refused) {
        const auto call = Clock::now();
        const bool ok = api.IDevice_CommandNodeExecute(device, "AcquisitionStart");
        started = MillisecondsSince(call);
        void* image = nullptr;
        const bool arrived = ok && api.IDevice_WaitForImage(device, 2.0) && api.IDevice_GetImageInfo(device, &image) &&
                             image != nullptr;
        // Counted from before the start call, so it includes `started`.
        frame = MillisecondsSince(call);
        // Absolute steady-clock time, which the parent can subtract the camera's own send time
        // from.
        imageAt = std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
        if (arrived)
            api.IDevice_PopImage(device, image);
        api.IDevice_CommandNodeExecute(device, "AcquisitionStop");
        if (!arrived) {
            api.IDevice_Disconnect(device);
            api.ExitCameraAPI();
            return Failed("AcquisitionStart failed or no image came");
        }
    }
    api.IDevice_Disconnect(device);
    api.ExitCameraAPI();
    // The parent's sscanf needs all seven values in this order, or it discards the round.
    std::printf("round %.3f %.3f %.3f %.3f %.3f %d %.3f\n", total, find, read, started, frame, refused ? 1 : 0,
                imageAt);
    std::fflush(stdout);
    return 0;
}

} // namespace ovra::bench
