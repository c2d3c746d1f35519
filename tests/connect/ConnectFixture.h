#pragma once
// The connect road against the simulated camera: the camera API in the test's
// namespace, the camera behind a veth pair whose MTU the test sets, a
// description whose packet-size feature has the range the test asks for, and
// readers of the camera's transcript that turn it into a register trace.

#include <gtest/gtest.h>

#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ApiTestFixture.h"
#include "CUdpEndpoint.h"
#include "SimCamera.h"
#include "stream/IImageInfo.h"

namespace ovra::test {

// The packet-size feature of the description the camera serves.
// Stock: the camera's own description, whose packet-size register has no
// range beyond its 16 bits (minimum 0).
enum class EPacketRange { Typical, MinEqualsMax, CoarseIncrement, Absent, Stock };

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The simulated camera's own description with the packet-size register
// behind an Integer of a real camera's range (576 to 9000 by 4), or of the
// range the case needs, or without any packet-size feature.
inline std::string DescriptionWithPacketRange(EPacketRange range)
{
    std::string text = ReadFile(SSimCameraConfig::DefaultDescriptionPath());
    if (range == EPacketRange::Stock)
        return text;
    if (range == EPacketRange::Absent) {
        ReplaceAll(text, "GevSCPSPacketSize", "VendorPacketLength");
        return text;
    }
    const char* bounds = range == EPacketRange::Typical        ? "<Min>576</Min><Max>9000</Max><Inc>4</Inc>"
                         : range == EPacketRange::MinEqualsMax ? "<Min>1500</Min><Max>1500</Max><Inc>4</Inc>"
                                                               : "<Min>576</Min><Max>9000</Max><Inc>1000</Inc>";
    const std::string reg = "<MaskedIntReg Name=\"GevSCPSPacketSize\"";
    const size_t at = text.find(reg);
    if (at == std::string::npos)
        return text;
    text.replace(at, reg.size(), "<MaskedIntReg Name=\"GevSCPSPacketSizeReg\"");
    text.insert(at, std::string("<Integer Name=\"GevSCPSPacketSize\" NameSpace=\"Standard\">\n"
                                "    <pValue>GevSCPSPacketSizeReg</pValue>\n    ") +
                        bounds + "\n  </Integer>\n\n  ");
    return text;
}

// Sets the MTU of an interface of the calling thread's namespace.
inline bool SetInterfaceMtu(const std::string& name, int mtu)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof(request.ifr_name), "%s", name.c_str());
    request.ifr_mtu = mtu;
    const bool ok = ioctl(fd, SIOCSIFMTU, &request) == 0;
    close(fd);
    return ok;
}

// One register access or command as the camera received it.
struct SAccess
{
    char kind = '?'; // D discovery, W write, R read, M memory reads (a run), ? anything else
    uint32_t address = 0;
    uint32_t value = 0;
    bool operator==(const SAccess& o) const { return kind == o.kind && address == o.address && value == o.value; }
};

inline std::ostream& operator<<(std::ostream& out, const SAccess& a)
{
    char text[48];
    std::snprintf(text, sizeof(text), "%c 0x%04X=0x%08X", a.kind, a.address, a.value);
    return out << text;
}

class CConnectTest : public CApiTest
{
protected:
    static constexpr const char* kHostInterface = "vapi0";
    static constexpr uint32_t kTypicalLinkMtu = 9000;
    static constexpr double kConnectPeriod = 0.5;

    SSimCameraConfig CameraConfig() const override { return ConnectConfig(EPacketRange::Typical, 9000); }

    static SSimCameraConfig ConnectConfig(EPacketRange range, uint32_t emulatedMtu)
    {
        SSimCameraConfig config;
        config.userMemorySize = 4096;
        config.descriptionText = DescriptionWithPacketRange(range);
        config.emulatedMtu = emulatedMtu;
        return config;
    }

    void SetUp() override
    {
        CApiTest::SetUp();
        if (HasFatalFailure())
            return;
        // A connect is a few dozen transactions in a row; longer attempts
        // keep a loaded (or sanitized) run from timing one of them out.
        SetCommandTiming(api, kConnectPeriod, 3 * kConnectPeriod);
        // Jumbo frames on the link: the emulated MTU decides unless a test
        // lowers the real one.
        SetLinkMtu(kTypicalLinkMtu);
    }

    void SetLinkMtu(int mtu)
    {
        ASSERT_TRUE(SetInterfaceMtu(kHostInterface, mtu));
        bool peerOk = false;
        network.CallInPeer(peer, [&] { peerOk = SetInterfaceMtu(network.PeerIfName(peer), mtu); });
        ASSERT_TRUE(peerOk);
    }

    // The camera's transcript of received commands: discovery, register
    // writes and reads one entry per register, runs of memory reads merged.
    std::vector<SAccess> Trace() const
    {
        std::vector<SAccess> trace;
        for (const auto& d : camera->Transcript().Snapshot()) {
            if (d.direction != SDatagram::EDirection::Received || d.bytes.size() < gvcp::kHeaderSize)
                continue;
            const uint16_t code = d.Code();
            if (code == gvcp::kDiscoveryCmd) {
                trace.push_back({'D', 0, 0});
            } else if (code == gvcp::kWriteRegCmd) {
                for (size_t at = gvcp::kHeaderSize; at + 8 <= d.bytes.size(); at += 8)
                    trace.push_back({'W', BeU32(d.bytes, at), BeU32(d.bytes, at + 4)});
            } else if (code == gvcp::kReadRegCmd) {
                for (size_t at = gvcp::kHeaderSize; at + 4 <= d.bytes.size(); at += 4)
                    trace.push_back({'R', BeU32(d.bytes, at), 0});
            } else if (code == gvcp::kReadMemCmd) {
                // A run keeps the address of its first read.
                if ((trace.empty() || trace.back().kind != 'M') && d.bytes.size() >= gvcp::kHeaderSize + 4)
                    trace.push_back({'M', BeU32(d.bytes, gvcp::kHeaderSize), 0});
            } else {
                trace.push_back({'?', code, 0});
            }
        }
        return trace;
    }

    // The sizes fired as test packets, in order.
    std::vector<uint32_t> FiredSizes() const
    {
        std::vector<uint32_t> sizes;
        for (const auto& a : Trace()) {
            if (a.kind == 'W' && a.address == gvcp::kRegPacketSize && (a.value & gvcp::kPacketSizeFireTest) != 0)
                sizes.push_back(a.value & gvcp::kPacketSizeMask);
        }
        return sizes;
    }

    // The last value written to a register; ~0 when never written.
    uint32_t LastWritten(uint32_t address) const
    {
        uint32_t value = ~0u;
        for (const auto& a : Trace()) {
            if (a.kind == 'W' && a.address == address)
                value = a.value;
        }
        return value;
    }

    size_t CountReceived() const
    {
        size_t count = 0;
        for (const auto& d : camera->Transcript().Snapshot())
            count += d.direction == SDatagram::EDirection::Received ? 1 : 0;
        return count;
    }

    // Streams `frames` blocks from the connected camera and answers how many
    // of them arrived whole (no packet missing).
    int StreamCompleteFrames(IDevice* device, int frames)
    {
        camera->SetStreamFrameLimit(static_cast<uint32_t>(frames));
        if (!device->CommandNodeExecute("AcquisitionStart"))
            return 0;
        int complete = 0;
        for (int attempt = 0; attempt < 100 && complete < frames; ++attempt) {
            if (!device->WaitForImage(0.2))
                continue;
            IImageInfo* image = nullptr;
            while (device->GetImageInfo(&image)) {
                complete += image->GetMissingPackets() == 0 ? 1 : 0;
                EXPECT_TRUE(device->PopImage(image));
            }
        }
        EXPECT_TRUE(device->CommandNodeExecute("AcquisitionStop"));
        return complete;
    }

    std::vector<std::string> LogTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& log : events.Logs())
            texts.push_back(log.text);
        return texts;
    }
};

} // namespace ovra::test
