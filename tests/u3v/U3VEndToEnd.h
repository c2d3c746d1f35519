#pragma once
// The part of the end-to-end run that is the same whatever serves the
// device node: connect (description from the manifest), features, 100
// frames checked byte for byte, statistics, stream start and stop logs.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "ApiTestFixture.h"
#include "CameraApiFixture.h"
#include "OpticoreRecords.h"
#include "U3VSimCamera.h"
#include "control/GvcpTypes.h"
#include "stream/CImageEngines.h"

namespace ovra::test {

inline void ConnectAndAcquire(const CTestApi& api, IDevice* device, CU3VSimCamera& simCamera, CEventRecorder& events)
{
    using namespace std::chrono_literals;
    CU3VSimCamera* camera = &simCamera;
    ASSERT_TRUE(device->Connect());
    EXPECT_EQ(events.EventCount("connect"), 1u);

    int64_t width = 0;
    ASSERT_TRUE(device->GetIntegerNodeValue("Width", width));
    EXPECT_EQ(width, 320);
    ASSERT_TRUE(device->SetIntegerNodeValue("Width", 64));
    ASSERT_TRUE(device->SetIntegerNodeValue("Height", 48));
    EXPECT_EQ(camera->PeekU32(CU3VSimCamera::kWidthRegister), 64u);
    int64_t payload = 0;
    ASSERT_TRUE(device->GetIntegerNodeValue("PayloadSize", payload));
    EXPECT_EQ(payload, 64 * 48);

    ASSERT_TRUE(device->CommandNodeExecute("AcquisitionStart"));
    EXPECT_EQ(events.LogCount("OpticoreAPI: StreamEnable/AcqStart."), 1u);
    EXPECT_EQ(events.LogCount("OpticoreAPI: Return from StreamEnable/AcqStart."), 1u);
    for (int i = 0; i < 100; ++i) {
        _ImageInfo* image = nullptr;
        ASSERT_TRUE(WaitFor([&] { return GetImageInfo(api, device, image); }, 2000ms)) << "frame " << i;
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->SizeX, 64u);
        EXPECT_EQ(image->SizeY, 48u);
        ASSERT_EQ(image->RawDataSize, 64u * 48u);
        const std::vector<uint8_t> expected = camera->ExpectedPayload(image->ImageId);
        ASSERT_EQ(std::memcmp(reinterpret_cast<const void*>(static_cast<uintptr_t>(image->RawData)), expected.data(),
                              expected.size()),
                  0)
            << "frame " << i;
        ASSERT_TRUE(PopImage(api, device, image));
    }
    EXPECT_GE(GetStatistic(api, device, 0xC005), 100u);
    EXPECT_EQ(GetStatistic(api, device, 0xC001), 0u);
    ASSERT_TRUE(device->CommandNodeExecute("AcquisitionStop"));
    EXPECT_EQ(events.LogCount("OpticoreAPI: StreamDisable/AcqStop."), 1u);
    EXPECT_EQ(events.LogCount("OpticoreAPI: Return from StreamDisable/AcqStop."), 1u);
    // Cleared only once the camera is stopped: a frame finishing between the
    // clear and the read would otherwise count again.
    EXPECT_TRUE(SetStatistic(api, device, 0xC666, 0));
    EXPECT_EQ(GetStatistic(api, device, 0xC005), 0u);
}

} // namespace ovra::test
