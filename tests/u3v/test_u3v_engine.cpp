// The USB3 Vision memory path and image engine over the driver's requests.
#include <cstring>

#include "U3VPathFixture.h"
#include "devices/CU3VCameras.h"
#include "stream/CU3VKernelImageEngine.h"

namespace ovra::test {
namespace {

using namespace std::chrono_literals;

// Exercises the USB3 Vision memory calls and the kernel image engine against a simulated camera,
// judging them by return values and by how many requests reach the driver. SetUp starts the API,
// finds the camera and stores its device handle, which the tests pass to the calls under test.
// Request counts are compared as differences from a snapshot, so traffic from SetUp does not
// matter. The last test runs a real acquisition and follows one frame record through get, refused
// put, hold and the next get.
class CU3VMemoryTest : public CU3VPathTest
{
protected:
    void SetUp() override
    {
        CU3VPathTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartApi());
        device = FindCamera();
        ASSERT_NE(device, nullptr);
        handle = GetU3VPart(device)->GetDeviceHandle();
    }

    unsigned GenCPRequests() const { return driver.RequestCount(OVRA_U3V_GENCP_REQUEST); }

    IDevice* device = nullptr;
    int handle = -1;
};

TEST_F(CU3VMemoryTest, TransferRefusesOversizeWritesUnsent)
{
    std::vector<uint8_t> data(65528, 0);
    const unsigned before = GenCPRequests();
    // A write's 16-bit length field covers the 8 address bytes plus the data: 65527 + 8 = 65535
    // still fits, 65528 + 8 = 65536 does not.
    EXPECT_FALSE(U3V(api).Transfer(handle, 1, 1, 4, 0x20040, 65528, data.data(), 65528));
    EXPECT_EQ(GenCPRequests(), before);
    // The result is left unjudged here; the request count alone shows that the command went out.
    U3V(api).Transfer(handle, 1, 1, 4, 0x20040, 65527, data.data(), 65527);
    EXPECT_EQ(GenCPRequests(), before + 1) << "65,527 bytes still go out";
}

TEST_F(CU3VMemoryTest, ReadsCopyTheAnswerAndErrorStatusesFail)
{
    char model[64] = {};
    ASSERT_TRUE(U3V(api).ReadMemory(handle, 1, 0, 0x0044, sizeof(model), model, sizeof(model)));
    EXPECT_STREQ(model, "OvraU3VSimCam");
    camera->InjectGenCPFault({EGenCPFault::Status, 0x8006});
    EXPECT_FALSE(U3V(api).ReadMemory(handle, 1, 0, 0x0044, sizeof(model), model, sizeof(model)))
        << "an error status is no valid data";
    uint32_t value = 0x11223344;
    EXPECT_TRUE(U3V(api).Transfer(handle, 1, 1, 4, 0x20040, 4, &value, 4));
    EXPECT_EQ(camera->PeekU32(0x20040), 0x11223344u);
    EXPECT_EQ(events.LogCount("OpticoreAPI: StreamEnable/AcqStart."), 0u) << "only SI Control writes are logged";
}

TEST_F(CU3VMemoryTest, MemoryAccessRetriesWithinTheTimeOut)
{
    uint8_t bytes[4] = {};
    struct SCase
    {
        double timeout;
        unsigned attempts;
    };
    // One fault is queued per expected attempt, so every attempt fails and none is left over to
    // spoil the next case or the good calls below.
    for (const SCase& c : {SCase{0.0, 3}, SCase{0.2, 1}}) {
        for (unsigned i = 0; i < c.attempts; ++i)
            camera->InjectGenCPFault({EGenCPFault::Status, 0x8006});
        const unsigned before = GenCPRequests();
        EXPECT_FALSE(U3V(api).GetMemory(Concrete(device), 0x01CC, 4, bytes, c.timeout, 1));
        EXPECT_EQ(GenCPRequests() - before, c.attempts) << "timeout " << c.timeout;
    }
    ASSERT_TRUE(U3V(api).SetMemory(Concrete(device), 0x20040, 4, bytes, 0.0, 1));
    ASSERT_TRUE(U3V(api).GetMemory(Concrete(device), 0x01CC, 4, bytes, 0.0, 1));
    // The register reads 200 (0xC8) in little-endian order, so the value sits in the first byte.
    EXPECT_EQ(bytes[0], 200) << "the camera's response time";
}

TEST_F(CU3VMemoryTest, EngineKeepsFrameRecordsAsTheDriverHandsThemOut)
{
    ASSERT_TRUE(device->Connect());
    ASSERT_TRUE(device->SetIntegerNodeValue("Width", 32));
    ASSERT_TRUE(device->SetIntegerNodeValue("Height", 8));
    ASSERT_TRUE(device->CommandNodeExecute("AcquisitionStart"));

    CU3VKernelImageEngine engine;
    _U3VFrameInfo* frame = nullptr;
    EXPECT_FALSE(engine.GetFrame(handle, frame)) << "no queue set up by this engine";
    ASSERT_TRUE(engine.InitializeQueue(handle, 4));
    ASSERT_TRUE(engine.GetFrame(handle, frame));
    // The ids are copied because the next GetFrame sets the pointer anew.
    const uint32_t first = frame->FrameId;
    const uint32_t block = frame->BlockId;
    ASSERT_TRUE(engine.GetFrame(handle, frame));
    EXPECT_EQ(frame->FrameId, first);
    EXPECT_EQ(frame->BlockId, block) << "the driver keeps the first ready frame until it is put";

    // A record made here, not by GetFrame, carries an id the engine has not handed out.
    _U3VFrameInfo stranger{};
    stranger.FrameId = 77;
    const unsigned puts = driver.RequestCount(OVRA_U3V_PUT_FRAME);
    EXPECT_FALSE(engine.PutFrame(handle, &stranger));
    EXPECT_EQ(driver.RequestCount(OVRA_U3V_PUT_FRAME), puts) << "an unknown id is refused unsent";
    EXPECT_FALSE(engine.PutFrame(handle, nullptr));

    const size_t records = engine.GetFrameRecordCount();
    ASSERT_TRUE(engine.HoldFrame(handle, frame));
    EXPECT_EQ(engine.GetFrameRecordCount(), records + 1) << "the held frame keeps its record";
    ASSERT_TRUE(engine.GetFrame(handle, frame));
    // Once held, the frame is no longer the first ready one, so GetFrame moves on to another
    // block.
    EXPECT_NE(frame->BlockId, block);
    EXPECT_GE(engine.GetPendingImagesCount(handle), 1u);
    EXPECT_FALSE(engine.IsBufferEmpty(handle));
    _U3VStreamStatistics statistics{};
    ASSERT_TRUE(engine.GetStreamStatistics(handle, statistics));
    // Two different blocks were handed out, so at least two trailers must have arrived.
    EXPECT_GE(statistics.TrailersReceived, 2u);
    ASSERT_TRUE(device->CommandNodeExecute("AcquisitionStop"));
    EXPECT_TRUE(engine.DeinitializeQueue(handle));
}

} // namespace
} // namespace ovra::test
