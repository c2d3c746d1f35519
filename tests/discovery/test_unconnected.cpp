// Every operation that would reach the camera, called on a listed device
// that is not connected, answers false and sends nothing.
#include "ApiTestFixture.h"
#include "api/COpticoreAPI.h"

#include <functional>

namespace ovra::test {
namespace {

class CUnconnectedTest : public CApiTest
{
protected:
    // Counts what the camera has heard so far, from a snapshot of its transcript. The total is
    // cumulative, so it means something only as the difference between two calls.
    size_t ReceivedCount() const
    {
        size_t n = 0;
        for (const auto& d : camera->Transcript().Snapshot())
            n += d.direction == SDatagram::EDirection::Received ? 1 : 0;
        return n;
    }
};

TEST_F(CUnconnectedTest, OperationsAnswerFalseAndSendNothing)
{
    IDevice* device = FindCamera();
    ASSERT_NE(device, nullptr);
    // The case rests on this state: listed, so there is a device to pass, yet with no connection.
    ASSERT_FALSE(device->IsConnected());
    uint32_t value = 0xA5A5A5A5u;
    uint32_t addresses[2] = {0x0938, 0x0A00};
    uint32_t values[2] = {1, 2};
    uint16_t written = 0;
    uint8_t bytes[8] = {};
    _GEV_STATUS status = GEV_STATUS_SUCCESS;
    // The lambdas capture by reference, so all the calls share one status and one set of buffers,
    // and none runs until the loop invokes it.
    const struct
    {
        const char* name;
        std::function<bool()> call;
    } cases[] = {
        {"SetRegister", [&] { return api.Facade().SetRegister(Concrete(device), 0x0938, 1000, &status, 0.2, 1); }},
        {"GetRegister", [&] { return api.Facade().GetRegister(Concrete(device), 0x0938, &value, &status, 0.2, 1); }},
        {"SetRegisterMulti",
         [&] {
             return api.Facade().SetRegisterMulti(Concrete(device), 2, addresses, values, &written, &status, 0.2, 1);
         }},
        {"GetRegisterMulti",
         [&] {
             return api.Facade().GetRegisterMulti(Concrete(device), 2, addresses, values, nullptr, &status, 0.2, 1);
         }},
        {"GetMemory", [&] { return api.Facade().GetMemory(Concrete(device), 0x00080000u, 8, bytes, &status, 0.2, 1); }},
        {"SetMemory", [&] { return api.Facade().SetMemory(Concrete(device), 0x00080000u, 8, bytes, &status, 0.2, 1); }},
        {"SetPacketDelay", [&] { return api.Facade().SetPacketDelay(Concrete(device), &status, 0.2, 1); }},
    };
    // Taken after FindCamera, so datagrams already in the transcript don't count against the
    // operations. It isn't renewed in the loop: one stray datagram fails its own case and those
    // after it.
    const size_t before = ReceivedCount();
    for (const auto& c : cases) {
        EXPECT_FALSE(c.call()) << c.name;
        EXPECT_EQ(ReceivedCount(), before) << c.name << " sent a datagram";
    }
    // The outputs must still hold their starting values, 0xA5A5A5A5, 1 and 0, after both reads and
    // the multi-register write.
    EXPECT_EQ(value, 0xA5A5A5A5u) << "no value handed out";
    EXPECT_EQ(values[0], 1u);
    EXPECT_EQ(written, 0u);
}

} // namespace
} // namespace ovra::test
