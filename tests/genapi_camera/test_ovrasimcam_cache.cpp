// Caching against the register traffic it saves, invalidation through every
// kind of dependency, and port failures reaching the caller unchanged.
#include "OvraSimCamFixture.h"

using namespace GenApi;
using namespace ovra::test;

TEST_F(OvraSimCam, CachedRegisterIsReadOnceNoCacheRegisterEveryTime)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Int("Width").GetValue(), 1280);
    EXPECT_EQ(m_port.ReadsOf(reg::kWidth), 1u);

    for (int i = 0; i < 3; ++i)
        Float("DeviceTemperature").GetValue();
    EXPECT_EQ(m_port.ReadsOf(reg::kTemperature), 3u);

    // Ignoring the cache goes to the port even for a cached register.
    Int("Width").GetValue(false, true);
    EXPECT_EQ(m_port.ReadsOf(reg::kWidth), 2u);
}

TEST_F(OvraSimCam, WriteThroughKeepsTheWrittenValueWithoutReadingBack)
{
    Int("Height").SetValue(480);
    const size_t reads = m_port.ReadsOf(reg::kHeight);
    EXPECT_EQ(Int("Height").GetValue(), 480);
    EXPECT_EQ(m_port.ReadsOf(reg::kHeight), reads);
}

TEST_F(OvraSimCam, InvalidateNodesForcesFreshReads)
{
    EXPECT_EQ(Int("Height").GetValue(), 1024);
    m_port.SetU32BE(reg::kHeight, 512);
    EXPECT_EQ(Int("Height").GetValue(), 1024); // cached: the map cannot know
    m_ref._InvalidateNodes();
    EXPECT_EQ(Int("Height").GetValue(), 512);

    m_port.SetU32BE(reg::kHeight, 256);
    Node("HeightReg")->InvalidateNode();
    EXPECT_EQ(Int("Height").GetValue(), 256);
}

TEST_F(OvraSimCam, PortInvalidationDropsEverythingReadThroughIt)
{
    EXPECT_EQ(Int("OffsetY").GetValue(), 0);
    m_port.SetU32BE(reg::kOffsetY, 8);
    m_port.InvalidateNode();
    EXPECT_EQ(Int("OffsetY").GetValue(), 8);
}

TEST_F(OvraSimCam, SelectorWriteInvalidatesSelectedFeature)
{
    EXPECT_DOUBLE_EQ(Float("Gain").GetValue(), 0.0);
    Enum("GainSelector").FromString("Blue");
    EXPECT_DOUBLE_EQ(Float("Gain").GetValue(), 2.25);
    EXPECT_GE(m_port.ReadsOf(reg::kGain + 12), 1u);
}

TEST_F(OvraSimCam, WriteThroughOneRegisterInvalidatesOverlappingRegisters)
{
    // PayloadSize reads the per-chunk enable registers; ChunkEnable writes them
    // through an indexed register at the same addresses.
    const int64_t image = 1280 * 1024;
    EXPECT_EQ(Int("PayloadSize").GetValue(), image);
    Bool("ChunkModeActive").SetValue(true);
    EXPECT_EQ(Int("PayloadSize").GetValue(), image + 8);

    Enum("ChunkSelector").FromString("Timestamp");
    Bool("ChunkEnable").SetValue(true);
    EXPECT_EQ(m_port.GetU32BE(reg::kChunkEnable + 4), 1u);
    EXPECT_EQ(Int("PayloadSize").GetValue(), image + 8 + 24);

    Enum("ChunkSelector").FromString("ImageInfo");
    EXPECT_FALSE(Bool("ChunkEnable").GetValue());
    Bool("ChunkEnable").SetValue(true);
    EXPECT_EQ(Int("PayloadSize").GetValue(), image + 8 + 24 + 32);

    Int("Width").SetValue(640);
    EXPECT_EQ(Int("PayloadSize").GetValue(), image / 2 + 64);
}

TEST_F(OvraSimCam, MaskedFieldsSeeEachOthersWrites)
{
    EXPECT_TRUE(Bool("GevSCPSDoNotFragment").GetValue());
    EXPECT_EQ(Int("GevSCPSPacketSize").GetValue(), 1500);
    Bool("GevSCPSDoNotFragment").SetValue(false);
    Int("GevSCPSPacketSize").SetValue(8192);
    EXPECT_FALSE(Bool("GevSCPSDoNotFragment").GetValue());
    EXPECT_EQ(Int("GevSCPSPacketSize").GetValue(), 8192);
    EXPECT_EQ(m_port.GetU32BE(reg::kPacketSize), 0x00002000u);
}

TEST_F(OvraSimCam, FailingPortExceptionReachesTheCallerUnchanged)
{
    m_port.FailAt(reg::kSensorWidth);
    for (const char* feature : {"SensorWidth", "WidthMax"}) {
        try {
            Int(feature).GetValue();
            ADD_FAILURE() << feature << " read succeeded over a failing port";
        } catch (const GenICam::RuntimeException& e) {
            EXPECT_STREQ(e.GetDescription(), "GetRegister(a000, 4) failed") << feature;
        }
    }
    EXPECT_THROW(Int("Width").SetValue(640), GenICam::GenericException); // verification needs WidthMax

    m_port.FailAt(reg::kHeight);
    EXPECT_THROW(Int("Height").SetValue(512), GenICam::RuntimeException);

    // After the camera answers again, nothing stale or half-written remains.
    m_port.ClearFailures();
    EXPECT_EQ(Int("WidthMax").GetValue(), 1280);
    Int("Height").SetValue(512);
    EXPECT_EQ(Int("Height").GetValue(), 512);
}

TEST_F(OvraSimCam, SilentlyFailingPortDoesNotCrashTheRead)
{
    // The buffer comes back untouched; whatever the layer makes of it, it must
    // not read uninitialised or foreign memory (the sanitizer builds check that).
    m_port.SilentlyFailAt(reg::kVendorName);
    m_port.SilentlyFailAt(reg::kMacLow);
    try {
        const std::string vendor = Str("DeviceVendorName").GetValue();
        EXPECT_LE(vendor.size(), 32u);
        Int("GevMACAddress").GetValue();
    } catch (const GenICam::GenericException&) {
    }
}

TEST_F(OvraSimCam, UnconnectedMapAnswersNotAvailable)
{
    CNodeMapRef ref("Device");
    ref._LoadXMLFromFile(OvraSimCamPath());
    CIntegerPtr width = ref._GetNode("Width");
    ASSERT_TRUE(width.IsValid());
    EXPECT_EQ(width->GetNode()->GetAccessMode(), NA);
    EXPECT_THROW(width->GetValue(), GenICam::AccessException);
}

TEST_F(OvraSimCam, PortDestroyedBeforeTheMapLeavesItNotAvailable)
{
    CNodeMapRef ref("Device");
    ref._LoadXMLFromFile(OvraSimCamPath());
    {
        CMemoryPort shortLived;
        FillOvraSimCamDefaults(shortLived);
        ref._Connect(&shortLived);
        CIntegerPtr width = ref._GetNode("Width");
        EXPECT_EQ(width->GetValue(), 1280);
    }
    ref._InvalidateNodes();
    CIntegerPtr width = ref._GetNode("Width");
    EXPECT_EQ(width->GetNode()->GetAccessMode(), NA);
    EXPECT_THROW(width->GetValue(), GenICam::AccessException);
}
