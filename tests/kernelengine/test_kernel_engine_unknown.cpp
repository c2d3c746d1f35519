// A device with no stream of the kernel engine (never claimed, a USB3
// Vision device's user buffers) is answered by the engine's stream of an
// unknown camera without a request: it must answer as the engine and the
// filter driver's logic answer for a camera this opener never registered.

#include "NetcamdrvHost.h"
#include "stream/CKernelImageEngine.h"
#include "stream/IImageStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace ovra::test {
namespace {

constexpr uint32_t kCamera = 0x0A4E0002u;

TEST(KernelEngineUnknownCamera, AnswersAsTheDriverDoesForACameraNeverRegistered)
{
    // Locals are destroyed in reverse order: the engine is released before the seam and the seam
    // before the driver, so the engine's shutdown can still reach the driver. The seam must also
    // be in place before Start, which makes the engine's first calls.
    host::CNetcamdrvHost driver;
    sys::CScopedSystemCalls seam{driver.SystemCalls()};
    const auto engine = std::make_shared<CKernelImageEngine>();
    ASSERT_TRUE(engine->Start());
    const std::shared_ptr<IImageStream> unknown = engine->StreamOfUnknownCamera();
    ASSERT_NE(unknown, nullptr);
    EXPECT_FALSE(unknown->SignalsReady());

    _ImageInfo record{};
    uint8_t buffer[64] = {};
    const auto bufferAddress = reinterpret_cast<uintptr_t>(buffer);
    // One question put two ways: byAddress asks the engine about kCamera, unknownStream asks the
    // stream object. Both answers are widened to uint64_t so that flags, counts and statistics fit
    // one comparison.
    struct Case
    {
        const char* name;
        std::function<uint64_t()> byAddress;
        std::function<uint64_t()> unknownStream;
    };
    // The lambdas capture by reference, so the engine, the stream, record and buffer have to
    // outlive the table. Some calls have different names on the two sides: GetDeviceStatistic
    // pairs with GetStatistic, and SetDeviceParameter with SetStatistic.
    const Case cases[] = {
        {"GetImageInfo",
         [&] {
             // Two results share one number: bit 0 is the return value, bit 1 is set when out is
             // not null. A failure with out null gives 0, a failure with out still set gives 2, a
             // success with a record gives 3.
             _ImageInfo* out = &record;
             return uint64_t(engine->GetImageInfo(kCamera, out)) | (out == nullptr ? 0 : 2);
         },
         [&] {
             _ImageInfo* out = &record;
             return uint64_t(unknown->GetImageInfo(out)) | (out == nullptr ? 0 : 2);
         }},
        {"PopImage", [&] { return uint64_t(engine->PopImage(kCamera, &record)); },
         [&] { return uint64_t(unknown->PopImage(&record)); }},
        {"HoldImage", [&] { return uint64_t(engine->HoldImage(kCamera, &record)); },
         [&] { return uint64_t(unknown->HoldImage(&record)); }},
        {"ClearImageBuffer", [&] { return uint64_t(engine->ClearImageBuffer(kCamera)); },
         [&] { return uint64_t(unknown->ClearImageBuffer()); }},
        {"IsBufferEmpty", [&] { return uint64_t(engine->IsBufferEmpty(kCamera)); },
         [&] { return uint64_t(unknown->IsBufferEmpty()); }},
        {"IsBufferFull", [&] { return uint64_t(engine->IsBufferFull(kCamera)); },
         [&] { return uint64_t(unknown->IsBufferFull()); }},
        {"GetPendingImagesCount", [&] { return uint64_t(engine->GetPendingImagesCount(kCamera)); },
         [&] { return uint64_t(unknown->GetPendingImagesCount()); }},
        {"ResetImageQueue", [&] { return uint64_t(engine->ResetImageQueue(kCamera)); },
         [&] { return uint64_t(unknown->ResetImageQueue()); }},
        {"InitImageQueue own", [&] { return uint64_t(engine->InitImageQueue(kCamera, 4, true)); },
         [&] { return uint64_t(unknown->InitImageQueue(4, true)); }},
        {"InitImageQueue user", [&] { return uint64_t(engine->InitImageQueue(kCamera, 4, false)); },
         [&] { return uint64_t(unknown->InitImageQueue(4, false)); }},
        {"AddToUserImageQueue",
         [&] { return uint64_t(engine->AddToUserImageQueue(kCamera, bufferAddress, sizeof buffer)); },
         [&] { return uint64_t(unknown->AddToUserImageQueue(bufferAddress, sizeof buffer)); }},
        {"AllocateBuffers", [&] { return uint64_t(engine->AllocateBuffers(kCamera, 4096)); },
         [&] { return uint64_t(unknown->AllocateBuffers(4096)); }},
        {"GetStatistic", [&] { return engine->GetDeviceStatistic(kCamera, 0xC001); },
         [&] { return unknown->GetStatistic(0xC001); }},
        {"SetStatistic clear", [&] { return uint64_t(engine->SetDeviceParameter(kCamera, 0xC666, 0)); },
         [&] { return uint64_t(unknown->SetStatistic(0xC666, 0)); }},
        {"SetStatistic other", [&] { return uint64_t(engine->SetDeviceParameter(kCamera, 0xC001, 5)); },
         [&] { return uint64_t(unknown->SetStatistic(0xC001, 5)); }},
    };
    // No expected value is written down; only agreement counts. The rows run in table order on one
    // engine, so state left by one call would be visible to later rows.
    for (const Case& c : cases)
        EXPECT_EQ(c.unknownStream(), c.byAddress()) << c.name;
    // Agreement alone would not show that a row such as InitImageQueue or AllocateBuffers had
    // created a device for kCamera, so this is asked separately at the end.
    EXPECT_FALSE(engine->HasDevice(kCamera)) << "nothing registered the camera on the way";
}

} // namespace
} // namespace ovra::test
