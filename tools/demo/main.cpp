// ovra-demo: the command-line face of the camera API until the viewer exists.
// Finds the camera at the given address, connects to it (description, packet
// size, stream set-up), shows a few features, takes ten images from its stream
// and disconnects.
// The camera API sends on every interface it sees, so the program refuses to
// run outside a private network namespace (scripts/run-in-netns.sh makes one).

#include "NamespaceCheck.h"
#include "api/CameraApiInstance.h"
#include "control/GvcpTypes.h"
#include "devices/IDevice.h"
#include "stream/IImageInfo.h"

#include <arpa/inet.h>

#include <cstdio>
#include <string>

namespace {

constexpr double kTimeout = 1.0;
constexpr int kFrames = 10;

void PrintInteger(const ovra::IDevice& device, const char* feature)
{
    int64_t value = 0;
    if (device.GetIntegerNodeValue(feature, value))
        std::printf("  %-20s %lld\n", feature, static_cast<long long>(value));
    else
        std::printf("  %-20s (not readable)\n", feature);
}

// Starts the camera's stream, takes kFrames images from the queue and gives
// each back; returns how many arrived.
int Acquire(ovra::IDevice& device)
{
    if (!device.CommandNodeExecute("AcquisitionStart")) {
        std::printf("acquisition did not start\n");
        return 0;
    }
    int received = 0;
    for (int i = 0; i < kFrames; ++i) {
        ovra::IImageInfo* image = nullptr;
        if (!device.WaitForImage(2.0) || !device.GetImageInfo(&image) || image == nullptr)
            break;
        uint32_t width = 0;
        uint32_t height = 0;
        image->GetSize(width, height);
        std::printf("  image %u: %ux%u, %u bytes, camera time %llu\n", image->GetImageID(), width, height,
                    image->GetRawDataSize(), static_cast<unsigned long long>(image->GetCameraTimestamp()));
        device.PopImage(image);
        ++received;
    }
    device.CommandNodeExecute("AcquisitionStop");
    return received;
}

int Run(uint32_t ip)
{
    ovra::IOpticoreAPI* api = ovra::GetCameraAPIInterface();
    std::printf("Opticore camera API %s\n", api->GetAPIVersion().c_str());
    api->FindAllDevices(kTimeout, 0, ovra_DEVICE_TYPE_GEV);
    std::vector<ovra::IDevice*> found = api->GetDeviceByIp(ip);
    if (found.empty() && api->FindDevice(ip, kTimeout))
        found = api->GetDeviceByIp(ip);
    if (found.empty()) {
        std::printf("no camera answers at that address\n");
        return 2;
    }
    ovra::IDevice& device = *found.front();
    std::printf("found: %s %s, serial %s, user name '%s'\n", device.GetManufacturerName().c_str(),
                device.GetModelName().c_str(), device.GetSerialNumber().c_str(), device.GetUserDefinedName().c_str());
    if (!device.Connect()) {
        std::printf("could not connect (last error %u)\n", api->GetLastError(true));
        return 3;
    }
    std::printf("connected\n");
    for (const char* feature : {"Width", "Height", "PayloadSize", "GevSCPSPacketSize"})
        PrintInteger(device, feature);
    const int received = Acquire(device);
    std::printf("%d of %d images received\n", received, kFrames);
    device.Disconnect();
    std::printf("disconnected\n");
    return received == kFrames ? 0 : 4;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ovra-demo CAMERA-IPV4\n");
        return 1;
    }
    in_addr address{};
    if (inet_pton(AF_INET, argv[1], &address) != 1) {
        std::fprintf(stderr, "ovra-demo: '%s' is no IPv4 address\n", argv[1]);
        return 1;
    }
    std::string why;
    if (!ovra::tools::InPrivateNetworkNamespace(why)) {
        std::fprintf(stderr, "ovra-demo: refusing to start the camera API here: %s\n", why.c_str());
        return 3;
    }
    if (!ovra::InitCameraAPIInstance()) {
        std::fprintf(stderr, "ovra-demo: the camera API did not start: %s\n", ovra::GetCameraAPIInitFailure().c_str());
        return 1;
    }
    const int result = Run(ntohl(address.s_addr));
    ovra::ExitCameraAPIInstance();
    return result;
}
