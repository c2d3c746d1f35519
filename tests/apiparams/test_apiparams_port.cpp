// The API parameter port: every register of the address table reached
// through the real nodes of the library's own API parameter description, and
// everything else handed to the GigE image engine by the low 32 bits of its
// address.

#include "ApiTestFixture.h"
#include "CRecordingEngine.h"
#include "stream/CImageEngines.h"

#include <GenApi/GenApi.h>
#include <GenApi/ICommand.h>
#include <GenApi/IEnumEntry.h>
#include <GenApi/IEnumeration.h>
#include <GenApi/IInteger.h>
#include <GenApi/INode.h>
#include <GenApi/IString.h>

#include <cstring>

namespace ovra::test {
namespace {

using CApiParamsTest = CApiTest;

template <class T>
T* Feature(IOpticoreAPI& api, const char* name)
{
    auto* node = static_cast<GenApi::INode*>(api.GetApiParametersNode(name).GetHandle());
    return dynamic_cast<T*>(node);
}

TEST_F(CApiParamsTest, FrameBufferCountNodeReachesTheSetting)
{
    auto* count = Feature<GenApi::IInteger>(*api, "FrameBufferCount");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->GetValue(), 10) << "the default";
    count->SetValue(20);
    EXPECT_EQ(api->GetFrameBufferCount(), 20u);
    uint32_t raw = 0;
    ReadApiPort(api, &raw, 0xD001, 4);
    EXPECT_EQ(raw, 20u);
    EXPECT_EQ(count->GetValue(true, true), 20);
}

TEST_F(CApiParamsTest, CustomDescriptionPathNodeRoundTrips)
{
    auto* file = Feature<GenApi::IString>(*api, "GenICamXMLFile");
    ASSERT_NE(file, nullptr);
    const std::string path = "/opt/opticore/descriptions/My Camera (v2).xml";
    file->SetValue(path.c_str());
    EXPECT_EQ(GetCustomXmlFile(api), path);
    EXPECT_EQ(std::string(file->GetValue(false, true).c_str()), path);

    // On the port: the text and its zero byte, the rest of the buffer zeroed.
    std::vector<char> raw(path.size() + 8, 'x');
    ReadApiPort(api, raw.data(), 0xD101, static_cast<int64_t>(raw.size()));
    EXPECT_EQ(std::string(raw.data()), path);
    for (size_t i = path.size(); i < raw.size(); ++i)
        EXPECT_EQ(raw[i], 0) << "byte " << i;
}

TEST_F(CApiParamsTest, DescriptionModeIsStoredOnWriteWhileReadsGoToTheEngine)
{
    auto* location = Feature<GenApi::IEnumeration>(*api, "GenICamXMLLocation");
    ASSERT_NE(location, nullptr);
    auto* custom = location->GetEntryByName("CustomFile");
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->GetValue(), 1);
    ASSERT_NE(location->GetEntryByName("Automatic"), nullptr);

    location->FromString("CustomFile");
    EXPECT_EQ(GetGenICamXmlMode(api), 1u);
    // The browser sees what it wrote: the register caches writes.
    EXPECT_EQ(std::string(location->ToString().c_str()), "CustomFile");
    // The port itself does not answer 0xD100: the socket engine does, with 0.
    uint32_t raw = 0xFFFFFFFFu;
    ReadApiPort(api, &raw, 0xD100, 4);
    EXPECT_EQ(raw, 0u);

    location->FromString("Automatic");
    EXPECT_EQ(GetGenICamXmlMode(api), 0u);
}

TEST_F(CApiParamsTest, StreamPortNodeShowsTheSocketEnginesPort)
{
    SetStreamHostAddress(api, kHostIp);
    auto* port = Feature<GenApi::IInteger>(*api, "StreamPort");
    ASSERT_NE(port, nullptr);
    const uint16_t enginePort = GetStreamPort(api);
    EXPECT_NE(enginePort, 0) << "the socket engine listens on the host address";
    EXPECT_EQ(port->GetValue(), enginePort);
    EXPECT_EQ(GetGevImageEngine(api)->GetStreamPort(), enginePort);
}

TEST_F(CApiParamsTest, DriverNodesReachTheSocketEngineWhichAnswersZero)
{
    // The socket engine has no driver: tunables read 0 even after a write,
    // counters read 0 and commands are accepted without effect.
    for (const char* name : {"MaxImageSize", "PacketResendResponseTimeout", "MaxNewImagesPending"}) {
        SCOPED_TRACE(name);
        auto* value = Feature<GenApi::IInteger>(*api, name);
        ASSERT_NE(value, nullptr);
        value->SetValue(7);
        EXPECT_EQ(value->GetValue(), 0);
    }
    for (const char* name : {"CounterMissingPackets", "CounterIncompleteImages", "PacketsAllDevicesUnknown"}) {
        SCOPED_TRACE(name);
        auto* counter = Feature<GenApi::IInteger>(*api, name);
        ASSERT_NE(counter, nullptr);
        EXPECT_EQ(counter->GetValue(), 0);
    }
    for (const char* name : {"DriverCountersReset", "DriverParametersRestoreDefaults", "StreamPortRangeApply"}) {
        SCOPED_TRACE(name);
        auto* command = Feature<GenApi::ICommand>(*api, name);
        ASSERT_NE(command, nullptr);
        EXPECT_NO_THROW(command->Execute());
    }
}

TEST_F(CApiParamsTest, UnlistedAddressesReachTheEngineByTheirLow32Bits)
{
    auto owned = std::make_unique<CRecordingEngine>();
    CRecordingEngine* engine = owned.get();
    ASSERT_TRUE(ReplaceGevImageEngine(api, std::move(owned)));
    engine->Clear();

    struct SCase
    {
        int64_t address;
        uint32_t id; // what the engine must see
    };
    const SCase cases[] = {
        {0xB001, 0xB001},
        {0xB101, 0xB101},
        {0x10000D001ll, 0xD001}, // no register: the match is on all 64 bits
        {static_cast<int64_t>(0xFFFFFFFF0000A001ull), 0xA001},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.address);
        engine->Clear();
        uint64_t value = 0;
        ReadApiPort(api, &value, c.address, 8);
        EXPECT_EQ(value, engine->apiParameterValue);
        const uint64_t written = 0xAAAABBBB00000005ull;
        WriteApiPort(api, &written, c.address, 8);
        const std::vector<CRecordingEngine::SCall> expected = {{"GetApiParameter", c.id}, {"SetApiParameter", c.id, 5}};
        EXPECT_EQ(engine->Calls(), expected);
    }
    EXPECT_EQ(api->GetFrameBufferCount(), 10u) << "0x1_0000_D001 is not the frame-buffer count";

    // Directions without a register: the description mode and apply are
    // write only, the stream port is read only; the other direction reaches
    // the engine.
    engine->Clear();
    const uint32_t one = 1;
    uint32_t out = 0;
    WriteApiPort(api, &one, 0xD100, 4);
    ReadApiPort(api, &out, 0xD100, 4);
    WriteApiPort(api, &one, 0xD0B4, 4);
    ReadApiPort(api, &out, 0xD0B5, 4);
    WriteApiPort(api, &one, 0xD0B5, 4);
    EXPECT_EQ(engine->Calls(),
              (std::vector<CRecordingEngine::SCall>{
                  {"GetApiParameter", 0xD100}, {"SetApiParameter", 0xD0B4, 1}, {"GetApiParameter", 0xD0B5}}));
    EXPECT_EQ(GetGenICamXmlMode(api), 1u);
    ReadApiPort(api, &out, 0xD0B4, 4);
    EXPECT_EQ(out, engine->streamPort);
}

TEST_F(CApiParamsTest, PortCopiesNeverExceedTheCallersLength)
{
    auto owned = std::make_unique<CRecordingEngine>();
    CRecordingEngine* engine = owned.get();
    ASSERT_TRUE(ReplaceGevImageEngine(api, std::move(owned)));

    // An engine value read into 3 bytes, and into 16 bytes (only 8 exist).
    uint8_t buffer[20];
    std::memset(buffer, 0xEE, sizeof(buffer));
    ReadApiPort(api, buffer, 0xB101, 3);
    EXPECT_EQ(buffer[0], 0x88);
    EXPECT_EQ(buffer[2], 0x66);
    EXPECT_EQ(buffer[3], 0xEE) << "written past a 3-byte length";
    std::memset(buffer, 0xEE, sizeof(buffer));
    ReadApiPort(api, buffer, 0xB101, 16);
    uint64_t value = 0;
    std::memcpy(&value, buffer, 8);
    EXPECT_EQ(value, engine->apiParameterValue);
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ(buffer[i], 0) << "byte " << i;
    EXPECT_EQ(buffer[16], 0xEE);

    // A path longer than the caller's buffer is cut and still terminated
    // inside it.
    const std::string path(100, 'p');
    WriteApiPort(api, path.c_str(), 0xD101, static_cast<int64_t>(path.size() + 1));
    std::memset(buffer, 0xEE, sizeof(buffer));
    ReadApiPort(api, buffer, 0xD101, 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), std::string(9, 'p'));
    EXPECT_EQ(buffer[10], 0xEE);
    // A write reads no further than its length, even without a zero byte.
    WriteApiPort(api, path.c_str(), 0xD101, 4);
    EXPECT_EQ(GetCustomXmlFile(api), "pppp");
    // Zero and negative lengths touch nothing.
    std::memset(buffer, 0xEE, sizeof(buffer));
    ReadApiPort(api, buffer, 0xD101, 0);
    ReadApiPort(api, buffer, 0xD001, -4);
    EXPECT_EQ(buffer[0], 0xEE);
}

TEST_F(CApiParamsTest, DriverVersionsComeFromTheEngines)
{
    EXPECT_EQ(api->GetGevDriverVersion(), "3.4.2.0") << "the socket engine's";
    EXPECT_EQ(api->GetU3VDriverVersion(), "0.0.0.0") << "the USB3 Vision engine's";
    EXPECT_FALSE(api->IsUsingKernelDriver()) << "no filter driver node here: the socket engine streams";
    ASSERT_TRUE(ReplaceGevImageEngine(api, std::make_unique<CRecordingEngine>()));
    EXPECT_EQ(api->GetGevDriverVersion(), "3.9.9.9-recording");
}

} // namespace
} // namespace ovra::test
