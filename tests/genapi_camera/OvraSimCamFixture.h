// The realistic camera description loaded over a memory port that holds the
// register defaults our simulated camera serves (see the map at the top of
// OvraSimCam.xml).
#ifndef OVRA_TESTS_OVRASIMCAMFIXTURE_H
#define OVRA_TESTS_OVRASIMCAMFIXTURE_H

#include "CMemoryPort.h"

#include "GenApi/GenApi.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace ovra {
namespace test {

// Register addresses of the description, by meaning.
namespace reg {
constexpr int64_t kVersion = 0x0000;
constexpr int64_t kMacHigh = 0x0008;
constexpr int64_t kMacLow = 0x000C;
constexpr int64_t kIpConfig = 0x0014;
constexpr int64_t kCurrentIp = 0x0024;
constexpr int64_t kVendorName = 0x0048;
constexpr int64_t kModelName = 0x0068;
constexpr int64_t kDeviceVersion = 0x0088;
constexpr int64_t kSerialNumber = 0x00D8;
constexpr int64_t kUserName = 0x00E8;
constexpr int64_t kStreamChannels = 0x0904;
constexpr int64_t kHeartbeat = 0x0938;
constexpr int64_t kTickHigh = 0x093C;
constexpr int64_t kTickLow = 0x0940;
constexpr int64_t kTimestampControl = 0x0944;
constexpr int64_t kPacketSize = 0x0D04;
constexpr int64_t kSensorWidth = 0xA000;
constexpr int64_t kSensorHeight = 0xA004;
constexpr int64_t kWidth = 0xA008;
constexpr int64_t kHeight = 0xA00C;
constexpr int64_t kOffsetX = 0xA010;
constexpr int64_t kOffsetY = 0xA014;
constexpr int64_t kPixelFormat = 0xA018;
constexpr int64_t kSensorColor = 0xA01C;
constexpr int64_t kTLParamsLocked = 0xA020;
constexpr int64_t kReadout = 0xA024; // little-endian
constexpr int64_t kAcquisitionStart = 0xA034;
constexpr int64_t kFrameCount = 0xA03C;
constexpr int64_t kFrameRate = 0xA040;
constexpr int64_t kExposureRaw = 0xA050;
constexpr int64_t kExposureBase = 0xA054;
constexpr int64_t kGainSelector = 0xA060;
// The four channels use offsets 0, 4, 8 and 12, so channel 3 sits at 0xA070.
constexpr int64_t kGain = 0xA064; // + 4 * selector
constexpr int64_t kTemperature = 0xA080;
constexpr int64_t kUserSetSelector = 0xA090;
constexpr int64_t kUserSetLoad = 0xA094;
constexpr int64_t kUserSetSave = 0xA098;
constexpr int64_t kChunkModeActive = 0xA100;
// The layout must match the description, because the payload size formula and the indexed enable
// feature both reach these words. Selector value 1 gives 0xA108.
constexpr int64_t kChunkEnable = 0xA104; // + 4 * selector
constexpr int64_t kChunkSelector = 0xA10C;
constexpr int64_t kLutSelector = 0xA200;
constexpr int64_t kLutIndex = 0xA204;
constexpr int64_t kLutEnable = 0xA208;
// A table is 256 entries of 4 bytes, which is 0x400 bytes. Entry 10 of table 1 is therefore at
// 0xB000 + 0x400 + 40 = 0xB428, and the four tables end just below 0xC000.
constexpr int64_t kLut = 0xB000; // + 0x400 * table + 4 * entry
} // namespace reg

// Bits 16 to 23 of a format value give the bits one pixel takes up: 0x08 is 8, 0x10 is 16 for
// unpacked Mono12 and 0x0C is 12 for Mono12Packed. The payload expectations in the tests follow
// from these sizes.
constexpr uint32_t kMono8 = 0x01080001;
constexpr uint32_t kMono12 = 0x01100005;
constexpr uint32_t kMono12Packed = 0x010C0006;
constexpr uint32_t kBayerRG8 = 0x01080009;
// The chunk tests write these ids into the trailers, and a chunk port binds only when its own id
// in the description equals one of them.
constexpr uint32_t kChunkIdImage = 0x4F560000;
constexpr uint32_t kChunkIdImageInfo = 0x4F560001;
constexpr uint32_t kChunkIdTimestamp = 0x4F560002;

inline std::string OvraSimCamPath()
{
    return ::ovra::test::SourcePath("tests/data/genicam/OvraSimCam.xml");
}

// Register contents of a freshly powered camera.
inline void FillOvraSimCamDefaults(CMemoryPort& port)
{
    port.SetU32BE(reg::kVersion, 0x00020000);
    port.SetU32BE(reg::kMacHigh, 0x00000250);
    port.SetU32BE(reg::kMacLow, 0x4F560001);
    // The lowest bit is clear, so persistent IP starts switched off while the two bits above it
    // are set.
    port.SetU32BE(reg::kIpConfig, 0x00000006);
    port.SetU32BE(reg::kCurrentIp, 0xC0A80A02);
    port.SetString(reg::kVendorName, "Opticore", 32);
    port.SetString(reg::kModelName, "OvraSimCam", 32);
    port.SetString(reg::kDeviceVersion, "1.0.0", 32);
    port.SetString(reg::kSerialNumber, "OVS00000001", 16);
    port.SetU32BE(reg::kStreamChannels, 1);
    port.SetU32BE(reg::kHeartbeat, 3000);
    port.SetU32BE(reg::kTickHigh, 0);
    port.SetU32BE(reg::kTickLow, 1000000000);
    // Two fields share this word: the low half 0x05DC is a packet size of 1500, and 0x40000000 is
    // the do-not-fragment flag.
    port.SetU32BE(reg::kPacketSize, 0x400005DC);
    port.SetU32BE(reg::kSensorWidth, 1280);
    port.SetU32BE(reg::kSensorHeight, 1024);
    port.SetU32BE(reg::kWidth, 1280);
    port.SetU32BE(reg::kHeight, 1024);
    port.SetU32BE(reg::kPixelFormat, kMono8);
    port.SetU32BE(reg::kSensorColor, 1);
    // Stored as bytes 01 01 00 00. The two low bytes are the horizontal and vertical binning, both
    // 1, so the size formulas start from the full sensor.
    port.SetU32LE(reg::kReadout, 0x00000101);
    port.SetU32BE(reg::kFrameCount, 1);
    port.SetFloatBE(reg::kFrameRate, 30.0f);
    // With the base of 500 ns below, 20000 ticks make an exposure of 10000 microseconds.
    port.SetU32BE(reg::kExposureRaw, 20000);
    port.SetU32BE(reg::kExposureBase, 500);
    // Red and Blue get values of their own, so a selector that lands on the wrong channel shows up
    // in the gain that is read.
    port.SetFloatBE(reg::kGain + 0, 0.0f);
    port.SetFloatBE(reg::kGain + 4, 1.5f);
    port.SetFloatBE(reg::kGain + 8, 0.0f);
    port.SetFloatBE(reg::kGain + 12, 2.25f);
    // This register is two bytes wide, unlike its neighbours, so it needs the 16-bit setter.
    port.SetU16BE(reg::kTemperature, 0x0230);
    // All four tables hold the same ramp, from 0 to 16 * 255 = 4080. A test that changes one table
    // can tell from the others that they were left alone.
    for (int table = 0; table < 4; ++table)
        for (int entry = 0; entry < 256; ++entry)
            port.SetU32BE(reg::kLut + 0x400 * table + 4 * entry, 16 * entry);
}

// GoogleTest builds a new fixture object for each test, so every test starts with default
// registers and an empty cache. Tests act through the node helpers, then look at m_port for the
// bytes and the traffic that resulted.
class OvraSimCam : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The registers are filled before the map is connected, so no read through the map can see
        // an empty port. Loading has to precede connecting, since the port is attached to a node
        // of the loaded description.
        FillOvraSimCamDefaults(m_port);
        m_ref._LoadXMLFromFile(OvraSimCamPath());
        m_ref._Connect(&m_port);
        // Read and write counts in the tests start from here; whatever setup itself logged must
        // not be counted.
        m_port.ClearLog();
    }

    GenApi::INode* Node(const std::string& name)
    {
        // Looking the node up on each call keeps no pointer between calls, and a misspelt name
        // ends the test with that name in the message.
        GenApi::INode* node = m_ref._GetNode(name);
        if (!node)
            throw std::runtime_error("node missing: " + name);
        return node;
    }

    // The node as interface T; a missing node or interface fails the test by throwing.
    template <class T>
    T& As(const std::string& name)
    {
        // One node object implements several interfaces, so the cast goes across from INode and
        // yields null when the node's type lacks T.
        T* typed = dynamic_cast<T*>(Node(name));
        if (!typed)
            throw std::runtime_error("node has not the expected interface: " + name);
        return *typed;
    }

    GenApi::IInteger& Int(const std::string& name) { return As<GenApi::IInteger>(name); }
    GenApi::IFloat& Float(const std::string& name) { return As<GenApi::IFloat>(name); }
    GenApi::IBoolean& Bool(const std::string& name) { return As<GenApi::IBoolean>(name); }
    GenApi::IString& Str(const std::string& name) { return As<GenApi::IString>(name); }
    GenApi::IEnumeration& Enum(const std::string& name) { return As<GenApi::IEnumeration>(name); }
    GenApi::ICommand& Cmd(const std::string& name) { return As<GenApi::ICommand>(name); }
    GenApi::IRegister& Reg(const std::string& name) { return As<GenApi::IRegister>(name); }

    // Going through Node makes a missing feature throw instead of passing for one that is merely
    // not available.
    GenApi::EAccessMode Mode(const std::string& name) { return Node(name)->GetAccessMode(); }

    static std::vector<std::string> Names(const GenApi::FeatureList_t& features)
    {
        std::vector<std::string> names;
        // A null entry becomes a visible placeholder, so the list comparison fails with readable
        // output instead of crashing.
        for (GenApi::IValue* value : features)
            names.push_back(value && value->GetNode() ? value->GetNode()->GetName() : std::string("<null>"));
        return names;
    }

    // Destroyed in reverse order: the map goes before the port it reads.
    CMemoryPort m_port;
    GenApi::CNodeMapRef m_ref;
};

} // namespace test
} // namespace ovra

#endif
