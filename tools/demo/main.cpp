// ovra-demo: the command-line face of the camera API until the viewer exists.
// Finds the camera at the given address, claims its control channel, reads
// its identity and a few bootstrap registers, and releases it again.
// The camera API sends on every interface it sees, so the program refuses to
// run outside a private network namespace (scripts/run-in-netns.sh makes one).

#include "NamespaceCheck.h"
#include "camera/CDevice.h"
#include "camera/COpticoreAPI.h"

#include <arpa/inet.h>

#include <cstdio>
#include <string>

namespace {

constexpr double kTimeout = 1.0;

// A bootstrap text register: at most `size` bytes, NUL-terminated or not.
std::string ReadText(ovra::COpticoreAPI& api, const ovra::CDevice& device, uint32_t address, uint16_t size)
{
    uint8_t buffer[64] = {};
    if (size > sizeof(buffer) || !api.GetMemory(&device, address, size, buffer, nullptr, kTimeout, 1))
        return "(unreadable)";
    size_t length = 0;
    while (length < size && buffer[length] != 0)
        ++length;
    return std::string(reinterpret_cast<const char*>(buffer), length);
}

void PrintRegister(ovra::COpticoreAPI& api, const ovra::CDevice& device, const char* name, uint32_t address)
{
    uint32_t value = 0;
    if (api.GetRegister(&device, address, &value, nullptr, kTimeout, 1))
        std::printf("  %-28s 0x%08x (%u)\n", name, value, value);
    else
        std::printf("  %-28s (unreadable)\n", name);
}

int Run(uint32_t ip)
{
    ovra::COpticoreAPI* api = ovra::GetCameraAPIInstance();
    std::printf("Opticore camera API %s\n", api->GetAPIVersion().c_str());
    if (!api->FindDevice(ip, kTimeout)) {
        std::printf("no camera answers at that address\n");
        return 2;
    }
    const std::vector<ovra::IDevice*> found = api->GetDeviceByIp(ip);
    auto* device = found.empty() ? nullptr : dynamic_cast<ovra::CDevice*>(found.front());
    if (!device) {
        std::printf("the camera answered but is not in the device list\n");
        return 2;
    }
    std::printf("found: %s %s, serial %s, user name '%s'\n", device->GetManufacturerName().c_str(),
                device->GetModelName().c_str(), device->GetSerialNumber().c_str(),
                device->GetUserDefinedName().c_str());
    if (!api->Connect(device)) {
        std::printf("could not claim the control channel\n");
        return 3;
    }
    std::printf("control channel claimed\n");
    std::printf("  %-28s %s\n", "first description URL", ReadText(*api, *device, 0x0200, 64).c_str());
    PrintRegister(*api, *device, "GigE Vision version", 0x0000);
    PrintRegister(*api, *device, "heartbeat time-out (ms)", 0x0938);
    PrintRegister(*api, *device, "stream packet size", 0x0D04);
    api->Disconnect(device);
    std::printf("control channel released\n");
    return 0;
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
