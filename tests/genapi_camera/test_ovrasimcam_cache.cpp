// Caching against the register traffic it saves, invalidation through every
// kind of dependency, and port failures reaching the caller unchanged.
#include "OvraSimCamFixture.h"

#include <atomic>
#include <functional>
#include <thread>

using namespace GenApi;
using namespace ovra::test;

TEST_F(OvraSimCam, CachedRegisterIsReadOnceNoCacheRegisterEveryTime)
{
    // The first pass fills the cache and the next two are answered from it, which leaves one read
    // in the log.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Int("Width").GetValue(), 1280);
    EXPECT_EQ(m_port.ReadsOf(reg::kWidth), 1u);

    // The value itself does not matter here; three calls must give three port reads.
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
    // The count is taken after the write, because checking the limits may cause reads of its own.
    // Only the GetValue below must add none.
    const size_t reads = m_port.ReadsOf(reg::kHeight);
    EXPECT_EQ(Int("Height").GetValue(), 480);
    EXPECT_EQ(m_port.ReadsOf(reg::kHeight), reads);
}

TEST_F(OvraSimCam, InvalidateNodesForcesFreshReads)
{
    EXPECT_EQ(Int("Height").GetValue(), 1024);
    // Setting the port directly bypasses the map, just as a camera changing its own register
    // would.
    m_port.SetU32BE(reg::kHeight, 512);
    EXPECT_EQ(Int("Height").GetValue(), 1024); // cached: the map cannot know
    m_ref._InvalidateNodes();
    EXPECT_EQ(Int("Height").GetValue(), 512);

    m_port.SetU32BE(reg::kHeight, 256);
    // Invalidating the register node alone is enough, since Height takes its value from it and has
    // to be dropped along with it.
    Node("HeightReg")->InvalidateNode();
    EXPECT_EQ(Int("Height").GetValue(), 256);
}

TEST_F(OvraSimCam, PortInvalidationDropsEverythingReadThroughIt)
{
    EXPECT_EQ(Int("OffsetY").GetValue(), 0);
    m_port.SetU32BE(reg::kOffsetY, 8);
    // The port is told here, not the map: the change must travel from the port to the registers
    // read through it and on to the features above them.
    m_port.InvalidateNode();
    EXPECT_EQ(Int("OffsetY").GetValue(), 8);
}

TEST_F(OvraSimCam, SelectorWriteInvalidatesSelectedFeature)
{
    // This first read leaves the gain of channel 0 in the cache. Without invalidation by the
    // selector write, the second read would still answer 0.0.
    EXPECT_DOUBLE_EQ(Float("Gain").GetValue(), 0.0);
    Enum("GainSelector").FromString("Blue");
    EXPECT_DOUBLE_EQ(Float("Gain").GetValue(), 2.25);
    // The read must have gone to 0xA064 + 12 = 0xA070. At least one is asked for, as the exact
    // number is not the point.
    EXPECT_GE(m_port.ReadsOf(reg::kGain + 12), 1u);
}

TEST_F(OvraSimCam, WriteThroughOneRegisterInvalidatesOverlappingRegisters)
{
    // PayloadSize reads the per-chunk enable registers; ChunkEnable writes them
    // through an indexed register at the same addresses.
    const int64_t image = 1280 * 1024;
    // Reading first puts 1310720 into the cache, so each later expectation also proves that the
    // preceding write dropped it.
    EXPECT_EQ(Int("PayloadSize").GetValue(), image);
    Bool("ChunkModeActive").SetValue(true);
    // With chunk mode on, the image becomes a chunk too and gains a trailer of 8 bytes for id and
    // length.
    EXPECT_EQ(Int("PayloadSize").GetValue(), image + 8);

    Enum("ChunkSelector").FromString("Timestamp");
    Bool("ChunkEnable").SetValue(true);
    EXPECT_EQ(m_port.GetU32BE(reg::kChunkEnable + 4), 1u);
    // The timestamp chunk adds 16 bytes of data, a 64-bit time and a 64-bit exposure, plus its
    // 8-byte trailer.
    EXPECT_EQ(Int("PayloadSize").GetValue(), image + 8 + 24);

    Enum("ChunkSelector").FromString("ImageInfo");
    // The enable just written belongs to the Timestamp word. Still seeing true here would mean
    // that the cached value survived the selector change.
    EXPECT_FALSE(Bool("ChunkEnable").GetValue());
    Bool("ChunkEnable").SetValue(true);
    // Six 32-bit fields are 24 bytes, and the trailer makes 32.
    EXPECT_EQ(Int("PayloadSize").GetValue(), image + 8 + 24 + 32);

    Int("Width").SetValue(640);
    // Half the width gives 640 * 1024 = 655360 image bytes, while the chunk overhead stays 8 + 24
    // + 32 = 64.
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
    // 8192 is 0x2000 and the flag bit is gone, so neither write put back the other field's old
    // contents.
    EXPECT_EQ(m_port.GetU32BE(reg::kPacketSize), 0x00002000u);
}

TEST_F(OvraSimCam, FailingPortExceptionReachesTheCallerUnchanged)
{
    m_port.FailAt(reg::kSensorWidth);
    // SensorWidth reads the failing register directly, WidthMax only through its formula. The same
    // exception has to come out of both.
    for (const char* feature : {"SensorWidth", "WidthMax"}) {
        try {
            Int(feature).GetValue();
            ADD_FAILURE() << feature << " read succeeded over a failing port";
        } catch (const GenICam::RuntimeException& e) {
            // The text comes from the port, with the address in hexadecimal and the length in
            // bytes. A layer that wrapped or reworded the exception would break this comparison.
            EXPECT_STREQ(e.GetDescription(), "GetRegister(a000, 4) failed") << feature;
        }
    }
    EXPECT_THROW(Int("Width").SetValue(640), GenICam::GenericException); // verification needs WidthMax

    // Here the failure is moved to the register being written, so the error concerns the target
    // itself and not a limit.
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
        // The name field is 32 bytes long, so a longer string could only come from memory outside
        // it.
        EXPECT_LE(vendor.size(), 32u);
        // A value and a GenICam exception are both accepted outcomes; any other exception type
        // would fail the test.
        Int("GevMACAddress").GetValue();
    } catch (const GenICam::GenericException&) {}
}

TEST_F(OvraSimCam, UnconnectedMapAnswersNotAvailable)
{
    // A separate map is needed, because the fixture has already connected its own during SetUp.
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
        // The inner scope ends the port's life while the map lives on, the reverse of the order
        // the fixture keeps.
        CMemoryPort shortLived;
        FillOvraSimCamDefaults(shortLived);
        ref._Connect(&shortLived);
        CIntegerPtr width = ref._GetNode("Width");
        EXPECT_EQ(width->GetValue(), 1280);
    }
    // Without this the cached 1280 could still answer, and the lost port would go unnoticed.
    ref._InvalidateNodes();
    CIntegerPtr width = ref._GetNode("Width");
    EXPECT_EQ(width->GetNode()->GetAccessMode(), NA);
    EXPECT_THROW(width->GetValue(), GenICam::AccessException);
}

namespace {

// A port whose reads of one address call back into the node map, as the
// device port does when it takes the API's lock or a set's trigger runs.
class CReentrantPort : public CMemoryPort
{
public:
    void Read(void* pBuffer, int64_t address, int64_t length) override
    {
        // The flag stops recursion: a callback that itself led to a read of this address would
        // otherwise call itself without end.
        if (callback && address == reg::kSensorHeight && !inCallback) {
            inCallback = true;
            callback();
            inCallback = false;
        }
        // The register is read after the callback, so the bytes returned include anything the
        // callback wrote to it.
        CMemoryPort::Read(pBuffer, address, length);
    }

    // While this is empty the class behaves as a plain memory port, which lets the map be loaded
    // and connected before the callback is set.
    std::function<void()> callback;
    bool inCallback = false;
};

} // namespace

TEST(OvraSimCamReentrancy, PortMayCallBackIntoItsOwnMap)
{
    // Declared before the map, so that the map is destroyed first and never outlives its port.
    CReentrantPort port;
    FillOvraSimCamDefaults(port);
    CNodeMapRef ref("Device");
    ref._LoadXMLFromFile(OvraSimCamPath());
    ref._Connect(&port);
    // No width can be -1, so a callback that never ran is told apart from one that read the
    // register.
    int64_t widthSeenInside = -1;
    port.callback = [&] {
        CIntegerPtr width = ref._GetNode("Width");
        widthSeenInside = width->GetValue();
        // A write from inside a read is the harder case, since it changes the map while an outer
        // evaluation is still under way.
        CIntegerPtr(ref._GetNode("GevHeartbeatTimeout"))->SetValue(5000);
    };
    CIntegerPtr heightMax = ref._GetNode("HeightMax");
    // HeightMax is computed from the sensor height, and reading that register sets off the
    // callback on the same thread. A lock that one thread cannot take twice would hang here.
    EXPECT_EQ(heightMax->GetValue(), 1024);
    EXPECT_EQ(widthSeenInside, 1280);
    EXPECT_EQ(port.GetU32BE(reg::kHeartbeat), 5000u);
}

TEST(OvraSimCamThreads, ConcurrentReadersAndWritersOfOneMap)
{
    // Several application threads use one camera's map through the C interface.
    CMemoryPort port;
    FillOvraSimCamDefaults(port);
    CNodeMapRef ref("Device");
    ref._LoadXMLFromFile(OvraSimCamPath());
    ref._Connect(&port);
    CIntegerPtr width = ref._GetNode("Width");
    CIntegerPtr payload = ref._GetNode("PayloadSize");
    CFloatPtr exposure = ref._GetNode("ExposureTime");
    CEnumerationPtr lutSelector = ref._GetNode("LUTSelector");
    CRegisterPtr lutAll = ref._GetNode("LUTValueAll");

    constexpr int kRounds = 400;
    std::atomic<int> failures{0};
    // The body is copied into the thread because the std::function argument is gone once this call
    // returns. Everything else is held by reference and stays valid until the joins below.
    const auto guarded = [&](const std::function<void(int)>& body) {
        return std::thread([&, body] {
            for (int i = 0; i < kRounds; ++i) {
                try {
                    body(i);
                } catch (const GenICam::GenericException&) {
                    // Counting replaces a test assertion in the worker, and the counter is atomic
                    // because several threads raise it.
                    ++failures;
                }
            }
        });
    };
    std::vector<std::thread> threads;
    // Widths run from 16 to 16 + 4 * 299 = 1212 in steps of 4, all within the limits, so no write
    // may be refused.
    threads.push_back(guarded([&](int i) { width->SetValue(16 + 4 * (i % 300)); }));
    threads.push_back(guarded([&](int) {
        const int64_t p = payload->GetValue();
        if (p % 1024 != 0) // Height stays 1024 and Mono8: always a whole number of lines
            ++failures;
    }));
    // The values 100 to 499 microseconds lie within the exposure range, so an exception here would
    // point to interference from another thread.
    threads.push_back(guarded([&](int i) {
        exposure->SetValue(100.0 + i);
        exposure->GetValue();
    }));
    // Only this thread moves the selector, yet it does not check which table it got; the block
    // read just has to succeed at its full 1024 bytes.
    threads.push_back(guarded([&](int i) {
        lutSelector->SetIntValue(i % 4);
        std::vector<uint8_t> table(1024);
        lutAll->Get(table.data(), static_cast<int64_t>(table.size()));
    }));
    // Dropping the cache all the time forces the other threads back to the port in the middle of
    // their evaluations.
    threads.push_back(guarded([&](int) { ref._InvalidateNodes(); }));
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // The last round is 399, and 399 % 300 = 99 gives a width of 412.
    EXPECT_EQ(width->GetValue(), 16 + 4 * ((kRounds - 1) % 300));
    // A cached payload left over from an earlier width would differ from 412 * 1024 = 421888.
    EXPECT_EQ(payload->GetValue(), width->GetValue() * 1024);
}
