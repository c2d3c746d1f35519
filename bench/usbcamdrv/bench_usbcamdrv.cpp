// bench_usbcamdrv: frames and MB/s of a simulated USB3 Vision camera through
// the driver logic (request 15 maps each frame into the caller, request 16
// gives it back) for the synchronous and the asynchronous engine.
//
// The camera repeats one payload made once, so its own cost per frame is
// one copy of the bytes and the figures show the driver, not the camera.
//
// Reference from the same run, "bare copy": one thread moves the same bytes
// from the same camera model (leader, payload transfers, trailer) into a
// ring of frame buffers as large as the driver's queue, with no driver: the
// same copies the driver makes, nothing else. A plain memcpy of one frame is
// printed beside it for scale.
// Verdict: each engine must reach at least half of the bare copy (the driver
// adds threads, work items and a mapping per frame, never a copy).
#include "OpticoreRecords.h"
#include "U3VSimCamera.h"
#include "UsbHostLayer.h"
#include "UsbcamdrvHost.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

using ovra::host::CUsbcamdrvHost;
using ovra::test::CU3VSimCamera;
using ovra::test::kU3VSirmAddress;
using ovra::test::kU3VStreamIn;
using ovra::test::SU3VSimConfig;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 2048;
constexpr uint32_t kHeight = 1536;
constexpr double kSeconds = 2.0;
constexpr uint32_t kQueueFrames = 8;

struct SFigure
{
    double framesPerSecond = 0;
    double megabytesPerSecond = 0;
};

SFigure Figure(uint64_t frames, uint64_t bytes, Clock::duration elapsed)
{
    const double seconds = std::chrono::duration<double>(elapsed).count();
    return {frames / seconds, bytes / seconds / 1e6};
}

SU3VSimConfig Options()
{
    SU3VSimConfig options;
    options.alignmentExponent = 0;
    options.width = kWidth;
    options.height = kHeight;
    options.repeatPayload = true;
    return options;
}

bool Gencp(CUsbcamdrvHost& host, int fd, uint32_t command, uint32_t space, uint64_t address, uint32_t value)
{
    auto req = std::make_unique<_U3VGenCPRequest>();
    std::memset(req.get(), 0, sizeof(*req));
    req->Command = command;
    req->Flags = 1;
    req->AddressSpace = space;
    req->Address = address;
    req->Length = 4;
    std::memcpy(req->Data, &value, 4);
    return host.Ioctl(fd, OVRA_U3V_GENCP_REQUEST, req.get()) == 0;
}

// Frames through the driver with one engine.
bool RunDriver(bool synchronous, SFigure& figure)
{
    CUsbcamdrvHost host;
    auto camera = std::make_shared<CU3VSimCamera>(Options());
    const uint8_t lastByte = camera->ExpectedPayload(1).back();
    const int minor = host.Plug(camera);
    const int fd = host.Open(CUsbcamdrvHost::NodePath(minor).c_str(), O_RDWR);
    if (fd < 0)
        return false;
    _U3VDriverControl sync{OVRA_U3V_CONTROL_SYNCHRONOUS_CAPTURE, 0, synchronous ? 1u : 0u};
    _U3VValue32 count{kQueueFrames};
    _U3VValue32 payload{kWidth * kHeight};
    bool ok = host.Ioctl(fd, OVRA_U3V_DRIVER_CONTROL, &sync) == 0 &&
              host.Ioctl(fd, OVRA_U3V_SETUP_CONTROL, nullptr) == 0 &&
              host.Ioctl(fd, OVRA_U3V_INIT_QUEUE, &count) == 0 &&
              host.Ioctl(fd, OVRA_U3V_ALLOCATE_BUFFERS, &payload) == 0 && Gencp(host, fd, 1, 2, 4, 1);
    uint64_t frames = 0;
    uint64_t bytes = 0;
    uint64_t checksum = 0;
    const auto start = Clock::now();
    while (ok && Clock::now() - start < std::chrono::duration<double>(kSeconds)) {
        _U3VFrameInfo info{};
        if (host.Ioctl(fd, OVRA_U3V_GET_FRAME, &info) != 0) {
            std::this_thread::yield();
            continue;
        }
        const auto* data = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(info.DataAddress));
        checksum += data[0] + data[info.ValidPayloadSize - 1];
        // every frame repeats block 1's payload
        if (data[info.ValidPayloadSize - 1] != lastByte)
            ok = false;
        ++frames;
        bytes += info.ValidPayloadSize;
        ok = ok && host.Ioctl(fd, OVRA_U3V_PUT_FRAME, &info) == 0;
    }
    const auto elapsed = Clock::now() - start;
    ok = ok && Gencp(host, fd, 1, 2, 4, 0) && host.Ioctl(fd, OVRA_U3V_FREE_BUFFERS, nullptr) == 0 &&
         host.Ioctl(fd, OVRA_U3V_DEINIT_QUEUE, nullptr) == 0;
    host.Close(fd);
    figure = Figure(frames, bytes, elapsed);
    return ok && frames > 0 && checksum != 1;
}

// The same bytes from the same camera into a ring of frame buffers, without
// the driver.
SFigure RunBare()
{
    CU3VSimCamera camera(Options());
    const uint32_t payload = kWidth * kHeight;
    // The sizes the driver would program.
    camera.PokeU32(kU3VSirmAddress + 0x1C, 1u << 20);
    camera.PokeU32(kU3VSirmAddress + 0x20, payload >> 20);
    camera.PokeU32(kU3VSirmAddress + 0x24, payload & ((1u << 20) - 1));
    camera.PokeU32(kU3VSirmAddress + 0x04, 1);
    std::vector<std::vector<uint8_t>> ring(kQueueFrames, std::vector<uint8_t>(payload + (1u << 20)));
    uint8_t packet[1024];
    uint64_t frames = 0;
    uint64_t bytes = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::duration<double>(kSeconds)) {
        std::vector<uint8_t>& buffer = ring[frames % kQueueFrames];
        camera.BulkIn(kU3VStreamIn, packet, sizeof(packet), 300);
        uint32_t offset = 0;
        while (offset < payload) {
            const int n = camera.BulkIn(kU3VStreamIn, buffer.data() + offset, 1u << 20, 300);
            if (n <= 0)
                break;
            offset += static_cast<uint32_t>(n);
        }
        camera.BulkIn(kU3VStreamIn, packet, sizeof(packet), 300);
        ++frames;
        bytes += offset;
    }
    return Figure(frames, bytes, Clock::now() - start);
}

SFigure RunMemcpy()
{
    const uint32_t payload = kWidth * kHeight;
    std::vector<uint8_t> from(payload, 0x5A);
    std::vector<uint8_t> to(payload);
    uint64_t frames = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::duration<double>(0.5)) {
        std::memcpy(to.data(), from.data(), payload);
        from[frames % payload] = static_cast<uint8_t>(to[(frames * 7) % payload] + 1);
        ++frames;
    }
    return Figure(frames, frames * payload, Clock::now() - start);
}

} // namespace

int main()
{
    std::printf("bench_usbcamdrv: %ux%u Mono8 frames (%.1f MB), %.0f s per figure\n", kWidth, kHeight,
                kWidth * kHeight / 1e6, kSeconds);
    // On a thread of its own, as the driver's reads run: the main thread's
    // heap gives its pages back after every frame, which costs page faults
    // the driver's threads do not pay.
    SFigure bare;
    std::thread([&bare] { bare = RunBare(); }).join();
    const SFigure copy = RunMemcpy();
    std::printf("  reference bare copy:        %8.1f frames/s %9.1f MB/s\n", bare.framesPerSecond,
                bare.megabytesPerSecond);
    std::printf("  (scale: memcpy of a frame   %8.1f frames/s %9.1f MB/s)\n", copy.framesPerSecond,
                copy.megabytesPerSecond);
    bool pass = true;
    for (bool synchronous : {true, false}) {
        SFigure figure;
        const bool ok = RunDriver(synchronous, figure);
        const double share = bare.megabytesPerSecond > 0 ? figure.megabytesPerSecond / bare.megabytesPerSecond : 0;
        const bool good = ok && share >= 0.5;
        pass = pass && good;
        std::printf("  driver, %-12s engine: %8.1f frames/s %9.1f MB/s  (%.0f%% of the bare copy, at least 50%%) %s\n",
                    synchronous ? "synchronous" : "asynchronous", figure.framesPerSecond, figure.megabytesPerSecond,
                    share * 100,
                    !ok    ? "FAILED (stream broke)"
                    : good ? "ok"
                           : "SLOW");
    }
    std::printf("verdict: %s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
