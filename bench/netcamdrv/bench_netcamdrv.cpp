// Benchmark of the GigE filter driver's logic on its user-space layer.
//
// 1. Packet path, one core: 1920 x 1080 Mono8 images in 8000-byte (jumbo)
//    and 1440-byte packets injected through the packet hook (layer, resend
//    logic, parser, copy into the image buffer), images popped as they
//    complete. Reference from the same run: a bare loop that copies the same
//    datagrams' payloads into one image buffer. Both are timed in turn over
//    three rounds and each keeps its best round, so a load on the machine
//    weighs on both alike. Verdict, a ratio and no absolute rate: every image
//    is delivered and a packet costs at most 40 times its bare copy.
// 2. Resend recovery: a seeded channel loses 0.1 %, 1 % and 5 % of the
//    packets; the resend responder answers one tick later. Printed: the
//    share of lost packets recovered and of images delivered complete.
//    Verdict: at 0.1 % and 1 % every lost packet is recovered.
#include "CGvspInjector.h"
#include "GvspPacketBuilder.h"
#include "NetcamdrvHost.h"
#include "OpticoreRecords.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <algorithm>

using namespace ovra;
using namespace ovra::test;

namespace {

constexpr uint16_t kPort = 50500;
constexpr uint32_t kCamera = 0x0A0A0A0A;
using TClock = std::chrono::steady_clock;

void Ioctl(host::CNetcamdrvHost& host, unsigned long code, void* record)
{
    if (host.Ioctl(code, record) != 0)
        std::fprintf(stderr, "request %#lx failed\n", code);
}

// The camera with its records and their buffers, as the library registers
// it and starts acquisition (request 19 with the payload size).
void Register(host::CNetcamdrvHost& host, uint32_t records, uint32_t imageBytes)
{
    _GevPortRequest port{kPort};
    Ioctl(host, OVRA_GEV_SET_PORT, &port);
    _GevInitDeviceRequest init{kCamera, 1, records};
    Ioctl(host, OVRA_GEV_INIT_DEVICE, &init);
    _GevAllocateBuffersRequest buffers{kCamera, imageBytes};
    Ioctl(host, OVRA_GEV_ALLOCATE_BUFFERS, &buffers);
}

// Takes and gives back every finished image; returns how many.
size_t Drain(host::CNetcamdrvHost& host)
{
    size_t images = 0;
    _ImageInfo info{};
    _GevGetImageInfoRequest64 get{};
    get.CameraAddress = kCamera;
    get.ImageInfoAddress = reinterpret_cast<uint64_t>(&info);
    while (host.Ioctl(OVRA_GEV_GET_IMAGE_INFO_64, &get) == 0) {
        _GevImageIndexRequest pop{kCamera, info.Index};
        Ioctl(host, OVRA_GEV_POP_IMAGE, &pop);
        ++images;
    }
    return images;
}

struct SPathResult
{
    double driverPps;
    double copyPps;
    size_t images;
    size_t imagesSent;
};

constexpr int kRounds = 3;
// A packet through hook, resend logic and parser may cost this many bare
// copies of its payload.
constexpr double kMaxCostOverCopy = 40.0;

SPathResult PacketPath(uint32_t packetPayload, int imageCount)
{
    host::CNetcamdrvHost host;
    Register(host, 4, 1920 * 1080);
    CGvspPacketBuilder builder(kPort);
    std::vector<std::vector<TDatagram>> blocks;
    for (uint16_t b = 1; b <= 4; ++b)
        blocks.push_back(builder.Block(CGvspPacketBuilder::Pattern(b, 1920, 1080), packetPayload));

    SPathResult result{0, 0, 0, 0};
    std::vector<uint8_t> image(1920 * 1080 + 65536);
    uint32_t block = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Reference: the same payload bytes copied into one buffer.
        size_t packets = 0;
        auto start = TClock::now();
        for (int n = 0; n < imageCount; ++n) {
            for (const auto& datagram : blocks[n % 4]) {
                const size_t offset = (GvspPacketId(datagram) * static_cast<size_t>(packetPayload)) % (1920 * 1080);
                std::memcpy(image.data() + offset, datagram.data() + 16, datagram.size() - 16);
                ++packets;
            }
        }
        const double copySeconds = std::chrono::duration<double>(TClock::now() - start).count();
        volatile uint8_t sink = image[12345];
        (void)sink;

        // The driver's packet path, with the block ids following on.
        start = TClock::now();
        for (int n = 0; n < imageCount; ++n) {
            block = block % 65535 + 1;
            for (const auto& datagram : blocks[n % 4]) {
                TDatagram copy = datagram;
                copy[10] = static_cast<uint8_t>(block >> 8);
                copy[11] = static_cast<uint8_t>(block);
                host.Inject(kCamera, kPort, copy.data(), copy.size());
            }
            result.images += Drain(host);
        }
        const double driverSeconds = std::chrono::duration<double>(TClock::now() - start).count();
        result.imagesSent += static_cast<size_t>(imageCount);
        result.copyPps = std::max(result.copyPps, packets / copySeconds);
        result.driverPps = std::max(result.driverPps, packets / driverSeconds);
    }
    return result;
}

struct SRecovery
{
    uint64_t lost;
    uint64_t unrecovered;
    size_t images;
    size_t blocks;
};

SRecovery Recovery(int lossPer100000, uint32_t seed)
{
    host::CNetcamdrvHost host;
    Register(host, 8, 320 * 240);
    _GevSetApiParameterRequest wait{};
    wait.ParameterId = 0xB006;
    wait.Value = 20;
    Ioctl(host, OVRA_GEV_SET_API_PARAMETER, &wait);
    CGvspPacketBuilder builder(kPort);
    CGvspInjector injector(host, kPort);
    injector.SetResendDelay(1);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> roll(0, 99999);
    SRecovery result{0, 0, 0, 600};
    uint16_t block = 65400;
    uint64_t packets = 0;
    for (size_t n = 0; n < result.blocks; ++n, block = block == 65535 ? 1 : static_cast<uint16_t>(block + 1)) {
        for (const auto& datagram : builder.Block(CGvspPacketBuilder::Pattern(block, 320, 240), 1440)) {
            if (roll(random) < lossPer100000) {
                injector.Lose(kCamera, datagram);
                ++result.lost;
            } else {
                injector.Send(kCamera, datagram);
            }
            if (++packets % 8 == 0)
                injector.Tick();
        }
        result.images += Drain(host);
    }
    injector.Tick(50);
    result.images += Drain(host);
    result.unrecovered = host.ApiParameter(0xB103);
    return result;
}

} // namespace

int main()
{
    bool ok = true;
    std::printf("netcamdrv packet path (one core, 1920x1080 Mono8, images popped as they complete)\n");
    for (uint32_t payload : {8000u, 1440u}) {
        const SPathResult r = PacketPath(payload, payload == 8000 ? 600 : 200);
        const double ratio = r.copyPps / r.driverPps;
        const bool pass = r.images == r.imagesSent && ratio <= kMaxCostOverCopy;
        ok = ok && pass;
        std::printf("  %5u-byte packets: driver %10.0f packets/s (%.2f Gbit/s payload); reference: bare copy %10.0f "
                    "packets/s; cost %.1fx the copy (at most %.0fx), %zu of %zu images: %s\n",
                    payload, r.driverPps, r.driverPps * payload * 8 / 1e9, r.copyPps, ratio, kMaxCostOverCopy, r.images,
                    r.imagesSent, pass ? "OK" : (r.images != r.imagesSent ? "IMAGES LOST" : "TOO SLOW"));
    }
    std::printf("netcamdrv resend recovery (320x240 Mono8, 1440-byte packets, answers one tick later)\n");
    for (int loss : {100, 1000, 5000}) {
        const SRecovery r = Recovery(loss, 1234u + static_cast<uint32_t>(loss));
        const double recovered = r.lost ? 100.0 * static_cast<double>(r.lost - std::min(r.lost, r.unrecovered)) / r.lost
                                        : 100.0;
        const bool pass = loss == 5000 || r.unrecovered == 0;
        ok = ok && pass;
        std::printf("  loss %4.1f %%: %llu packets lost, %.1f %% recovered, %zu of %zu images complete: %s\n",
                    loss / 1000.0, static_cast<unsigned long long>(r.lost), recovered, r.images, r.blocks,
                    pass ? "OK" : "NOT ALL RECOVERED");
    }
    std::printf("verdict: %s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
