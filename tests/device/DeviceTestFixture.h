#pragma once
// A device connected as an application connects it to the simulated camera
// behind the fixture's veth link, with a known byte pattern in the
// camera's memory. The device is held as the concrete class: these tests
// are about its own members.

#include "ApiTestFixture.h"
#include "devices/CDevice.h"

#include <algorithm>
#include <vector>

namespace ovra::test {

class CDeviceTest : public CApiTest
{
protected:
    static constexpr uint32_t kPatternAddress = 0x00090000u;
    static constexpr uint32_t kPatternSize = 2048;

    void SetUp() override
    {
        CApiTest::SetUp();
        if (HasFatalFailure())
            return;
        pattern.resize(kPatternSize);
        for (size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = uint8_t(i * 7 + (i >> 8) + 1);
        ASSERT_TRUE(camera->AddMemory(kPatternAddress, pattern));
        ASSERT_NO_FATAL_FAILURE(BeforeConnect());
        device = Concrete(ConnectCamera());
        ASSERT_NE(device, nullptr) << connectFailure;
        ASSERT_TRUE(device->IsConnected());
        camera->Transcript().Clear();
    }

    // What the application sets up before it connects.
    virtual void BeforeConnect() {}

    size_t ReceivedCount() const
    {
        size_t n = 0;
        for (const auto& d : camera->Transcript().Snapshot())
            n += d.direction == SDatagram::EDirection::Received ? 1 : 0;
        return n;
    }

    // Received commands other than the control channel's own traffic.
    std::vector<uint16_t> ReceivedCodes() const
    {
        std::vector<uint16_t> codes;
        for (const auto& d : camera->Transcript().Snapshot()) {
            if (d.direction == SDatagram::EDirection::Received)
                codes.push_back(d.Code());
        }
        return codes;
    }

    std::vector<uint8_t> pattern;
    CDevice* device = nullptr;
};

} // namespace ovra::test
