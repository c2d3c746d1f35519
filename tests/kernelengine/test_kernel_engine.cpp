// The kernel image engine's side of the GigE filter driver: the bytes of
// every 'K' request, the device and image records it keeps, the answers when
// the driver fails, and the stream port. The driver is a recording stand-in
// behind the system-call seam (CFakeFilterDriver.h).

#include "CFakeFilterDriver.h"
#include "stream/CKernelImageEngine.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ovra::test {
namespace {

constexpr uint32_t kCamera = 0x0A4E0002u;
constexpr uint32_t kOtherCamera = 0x0A4E0003u;
constexpr uint32_t kHost = 0x0A4E0001u;

// Little-endian bytes of a record's words, as the engine must write them.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes;
    for (uint32_t word : words) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(word >> shift));
    }
    return bytes;
}

std::vector<uint8_t> Join(std::vector<uint8_t> first, const std::vector<uint8_t>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A UDP port held without SO_REUSEADDR, so no other socket can bind it.
class CHeldPort
{
public:
    explicit CHeldPort(uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~CHeldPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CHeldPort(const CHeldPort&) = delete;
    CHeldPort& operator=(const CHeldPort&) = delete;
    bool bound = false;

private:
    int m_fd = -1;
};

class CKernelEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = std::make_unique<CKernelImageEngine>();
        ASSERT_TRUE(engine->Start());
        driver.ClearRequests();
    }

    // Registers the camera and hands out one image with that index.
    _ImageInfo* TakeImage(uint32_t index)
    {
        driver.filled.push_back(CFakeFilterDriver::Image(index, index + 100));
        _ImageInfo* record = nullptr;
        EXPECT_TRUE(engine->GetImageInfo(kCamera, record));
        return record;
    }

    CFakeFilterDriver driver;
    sys::CScopedSystemCalls seam{driver.Table()};
    std::unique_ptr<CKernelImageEngine> engine;
};

// Every request the engine sends, with its code and bytes. Fields the
// library does not set are zero here, as a reused stack would not make them.
TEST_F(CKernelEngineTest, RequestRecordsAreByteExact)
{
    driver.failing.insert(OVRA_GEV_INIT_DEVICE); // no record is kept: each call sends again
    const std::vector<uint8_t> noAddress = Words({0});
    struct Case
    {
        const char* name;
        std::function<void()> call;
        unsigned long code;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"InitDevice", [&] { engine->InitDevice(kCamera, kHost, 12); }, 0x400C4B00u, Words({kCamera, kHost, 12})},
        {"ClearImageBuffer", [&] { engine->ClearImageBuffer(kCamera); }, 0x40044B04u, Words({kCamera})},
        {"IsBufferEmpty", [&] { engine->IsBufferEmpty(kCamera); }, 0xC00C4B05u, Words({0, kCamera, 0})},
        {"IsBufferFull", [&] { engine->IsBufferFull(kCamera); }, 0xC00C4B06u, Words({0, kCamera, 0})},
        {"GetPendingImagesCount", [&] { engine->GetPendingImagesCount(kCamera); }, 0xC00C4B08u, Words({0, kCamera, 0})},
        {"SetApiParameter", [&] { engine->SetApiParameter(0xB005, 77); }, 0x40104B09u, Words({0xB005, 77, 0, 0})},
        {"GetApiParameter", [&] { engine->GetApiParameter(0xB181); }, 0xC0104B0Au, Words({0xB181, 0, 0, 0})},
        {"GetDeviceStatistic", [&] { engine->GetDeviceStatistic(kCamera, 0xC003); }, 0xC0104B0Bu,
         Words({kCamera, 0xC003, 0, 0})},
        {"SetDeviceParameter", [&] { engine->SetDeviceParameter(kCamera, 0xC666, 5); }, 0x40104B0Cu,
         Words({kCamera, 0xC666, 5, 0})},
        {"GetDriverVersion", [&] { engine->GetDriverVersion(); }, 0x80084B0Du, {'0', '.', '0', '.', '0', '.', '0', 0}},
        {"InitDeviceParams", [&] { engine->InitDeviceParams(kCamera, 0x1'0000'0500ull, 1024, 8192); }, 0x401C4B0Eu,
         Words({kCamera, 0x500, 1, 1024, 0, 8192, 0})},
        {"ResetImageQueue", [&] { engine->ResetImageQueue(kCamera); }, 0x40044B0Fu, Words({kCamera})},
        {"InitImageQueue driver buffers", [&] { engine->InitImageQueue(kCamera, 8, true); }, 0x400C4B10u,
         Words({kCamera, 8, 1})},
        {"InitImageQueue caller buffers", [&] { engine->InitImageQueue(kCamera, 3, false); }, 0x400C4B10u,
         Words({kCamera, 3, 0})},
        {"AllocateBuffers", [&] { engine->AllocateBuffers(kCamera, 1 << 20); }, 0x40084B13u, Words({kCamera, 1 << 20})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver.ClearRequests();
        c.call();
        const auto requests = driver.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].code, c.code);
        EXPECT_EQ(requests[0].bytes, c.bytes);
    }
}

// The requests that carry a caller's address, in the forms of this build.
// A 64-bit process sends the 16-byte forms with the whole address; a 32-bit
// process sends the 12-byte forms of the 32-bit driver, never the others.
struct SAddressForms
{
    unsigned long getImageInfo;      // request 2, as sent
    unsigned long addUserBuffer;     // request 18, as sent
    unsigned long otherGetImageInfo; // the form this build must never send
    unsigned long otherAddUserBuffer;
    uintptr_t userBuffer; // an address in the upper half of the address space
};
#if OVRA_RECORDS_LP64
constexpr SAddressForms kAddressForms{0xC0104B02u, 0x40104B12u, 0xC00C4B02u, 0x400C4B12u, 0x7F12'3456'7000u};
#else
constexpr SAddressForms kAddressForms{0xC00C4B02u, 0x400C4B12u, 0xC0104B02u, 0x40104B12u, 0xB7F3'4000u};
#endif

// A caller's address as the address field of this build's forms: two words
// (low, high) on a 64-bit build, one word on a 32-bit build.
std::vector<uint8_t> AddressField(uint64_t address)
{
    if (sizeof(void*) == 8)
        return Words({uint32_t(address), uint32_t(address >> 32)});
    return Words({uint32_t(address)});
}

// The image record for 2, the user buffer for 18.
TEST_F(CKernelEngineTest, AddressRequestsCarryTheWholeAddressInThisBuildsForm)
{
    ASSERT_TRUE(engine->InitDevice(kCamera, kHost, 4));
    _ImageInfo* record = TakeImage(3);
    ASSERT_NE(record, nullptr);
    const auto get = driver.RequestsWith(kAddressForms.getImageInfo);
    ASSERT_EQ(get.size(), 1u);
    EXPECT_EQ(get[0].bytes, Join(Words({0, kCamera}), AddressField(reinterpret_cast<uintptr_t>(record))));
    EXPECT_EQ(record->Index, 3u) << "the stand-in filled the record at the address sent";

    ASSERT_TRUE(engine->AddToUserImageQueue(kCamera, kAddressForms.userBuffer, 4096));
    const auto add = driver.RequestsWith(kAddressForms.addUserBuffer);
    ASSERT_EQ(add.size(), 1u);
    EXPECT_EQ(add[0].bytes, Join(Words({kCamera, 4096}), AddressField(kAddressForms.userBuffer)))
        << "the camera named, never left for the driver to guess";

    EXPECT_TRUE(driver.RequestsWith(kAddressForms.otherGetImageInfo).empty());
    EXPECT_TRUE(driver.RequestsWith(kAddressForms.otherAddUserBuffer).empty());

    ASSERT_TRUE(engine->PopImage(kCamera, record));
    ASSERT_TRUE(engine->HoldImage(kCamera, TakeImage(5)));
    EXPECT_EQ(driver.RequestsWith(0x40084B03u).at(0).bytes, Words({kCamera, 3}));
    EXPECT_EQ(driver.RequestsWith(0x40084B11u).at(0).bytes, Words({kCamera, 5}));
}

TEST_F(CKernelEngineTest, StartTellsTheDriverTheStreamPortAndStopExitsEveryCamera)
{
    CFakeFilterDriver fresh;
    sys::CScopedSystemCalls freshSeam(fresh.Table());
    CKernelImageEngine other;
    ASSERT_TRUE(other.Start());
    ASSERT_NE(other.GetStreamPort(), 0);
    ASSERT_EQ(fresh.Requests().size(), 1u);
    EXPECT_EQ(fresh.Requests()[0].code, 0x40044B07u);
    EXPECT_EQ(fresh.Requests()[0].bytes, Words({other.GetStreamPort()}));

    ASSERT_TRUE(other.InitDevice(kCamera, kHost, 4));
    ASSERT_TRUE(other.InitDevice(kOtherCamera, kHost, 4));
    fresh.ClearRequests();
    other.Stop();
    const auto exits = fresh.RequestsWith(0x40044B01u);
    ASSERT_EQ(exits.size(), 2u);
    EXPECT_EQ(exits[0].bytes, Words({kCamera}));
    EXPECT_EQ(exits[1].bytes, Words({kOtherCamera}));
    EXPECT_FALSE(other.HasDevice(kCamera));
    EXPECT_EQ(fresh.OpenCount(), fresh.CloseCount());
    // The driver is closed: requests fail without reaching it.
    fresh.ClearRequests();
    EXPECT_FALSE(other.InitDevice(kCamera, kHost, 4));
    EXPECT_TRUE(fresh.Requests().empty());
}

// An engine dropped without Stop leaves no camera registered in the driver
// (it would refuse that camera to the next process) and no node open.
TEST_F(CKernelEngineTest, DestructionExitsCamerasAndClosesTheDriver)
{
    ASSERT_TRUE(engine->InitDevice(kCamera, kHost, 4));
    driver.ClearRequests();
    engine.reset();
    ASSERT_EQ(driver.RequestsWith(0x40044B01u).size(), 1u);
    EXPECT_EQ(driver.OpenCount(), driver.CloseCount());
}

TEST_F(CKernelEngineTest, WithoutTheDriverEveryOperationGivesItsFailureAnswer)
{
    driver.present = false;
    CKernelImageEngine closed;
    EXPECT_FALSE(closed.Start());
    EXPECT_NE(closed.GetStreamPort(), 0) << "the stream socket binds all the same";
    _ImageInfo* record = reinterpret_cast<_ImageInfo*>(1);
    EXPECT_FALSE(closed.InitDevice(kCamera, kHost, 4));
    EXPECT_FALSE(closed.GetImageInfo(kCamera, record));
    EXPECT_EQ(record, nullptr);
    EXPECT_TRUE(closed.IsBufferEmpty(kCamera));
    EXPECT_FALSE(closed.IsBufferFull(kCamera));
    EXPECT_EQ(closed.GetPendingImagesCount(kCamera), 0u);
    EXPECT_EQ(closed.GetApiParameter(0xB101), 0u);
    EXPECT_EQ(closed.GetDeviceStatistic(kCamera, 0xC001), 0u);
    EXPECT_EQ(closed.GetDriverVersion(), "0.0.0.0");
    EXPECT_FALSE(closed.SetStreamPortRange(false, 50000, 50010));
    EXPECT_TRUE(driver.Requests().empty());
    EXPECT_FALSE(IsGevDriverAvailable());
    driver.present = true;
    EXPECT_TRUE(IsGevDriverAvailable());
    EXPECT_EQ(driver.OpenCount(), driver.CloseCount() + 1) << "only the engine of SetUp keeps the node open";
}

TEST_F(CKernelEngineTest, FailedRequestsGiveTheFailureAnswers)
{
    driver.empty = 0;
    driver.full = 1;
    driver.pendingCount = 6;
    driver.apiParameterValue = 0x1'0000'0002ull;
    driver.statisticValue = 41;
    EXPECT_FALSE(engine->IsBufferEmpty(kCamera));
    EXPECT_TRUE(engine->IsBufferFull(kCamera));
    EXPECT_EQ(engine->GetPendingImagesCount(kCamera), 6u);
    EXPECT_EQ(engine->GetApiParameter(0xB102), 0x1'0000'0002ull);
    EXPECT_EQ(engine->GetDeviceStatistic(kCamera, 0xC002), 41u);

    for (unsigned long code : {0xC00C4B05ul, 0xC00C4B06ul, 0xC00C4B08ul, 0xC0104B0Aul, 0xC0104B0Bul, 0x80084B0Dul})
        driver.failing.insert(code);
    EXPECT_TRUE(engine->IsBufferEmpty(kCamera));
    EXPECT_FALSE(engine->IsBufferFull(kCamera));
    EXPECT_EQ(engine->GetPendingImagesCount(kCamera), 0u);
    EXPECT_EQ(engine->GetApiParameter(0xB102), 0u);
    EXPECT_EQ(engine->GetDeviceStatistic(kCamera, 0xC002), 0u);
    EXPECT_EQ(engine->GetDriverVersion(), "0.0.0.0");
}

TEST_F(CKernelEngineTest, DriverVersionIsReadUpToItsZeroByteAndAtMostEightCharacters)
{
    for (const std::string& text : {std::string("3.2.0.11"), std::string("3.1"), std::string("")}) {
        driver.version = text;
        EXPECT_EQ(engine->GetDriverVersion(), text);
    }
}

TEST_F(CKernelEngineTest, DeviceRecordLifecycle)
{
    // A second registration sends nothing; an unknown camera's exit neither.
    ASSERT_TRUE(engine->InitDevice(kCamera, kHost, 4));
    ASSERT_TRUE(engine->InitDevice(kCamera, kHost, 4));
    EXPECT_EQ(driver.RequestsWith(0x400C4B00u).size(), 1u);
    engine->ExitDevice(kOtherCamera);
    EXPECT_TRUE(driver.RequestsWith(0x40044B01u).empty());
    // A refused registration keeps no record.
    driver.failing.insert(0x400C4B00u);
    EXPECT_FALSE(engine->InitDevice(kOtherCamera, kHost, 4));
    EXPECT_FALSE(engine->HasDevice(kOtherCamera));
    driver.failing.clear();

    // Exit while an image is out: the record waits, inactive, for the image.
    _ImageInfo* record = TakeImage(2);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(engine->IsDeviceInUse(kCamera));
    engine->ExitDevice(kCamera);
    EXPECT_TRUE(engine->HasDevice(kCamera));
    EXPECT_FALSE(engine->IsDeviceActive(kCamera));
    _ImageInfo* none = nullptr;
    EXPECT_FALSE(engine->GetImageInfo(kCamera, none));
    EXPECT_TRUE(engine->InitDevice(kCamera, kHost, 4)) << "an inactive record answers without a request";
    EXPECT_EQ(driver.RequestsWith(0x400C4B00u).size(), 2u);
    EXPECT_TRUE(engine->PopImage(kCamera, record));
    EXPECT_FALSE(engine->HasDevice(kCamera));
    EXPECT_EQ(driver.RequestsWith(0x40044B01u).size(), 1u);
    EXPECT_TRUE(driver.RequestsWith(0x40084B03u).empty());
    // Now the camera is forgotten and registers anew.
    ASSERT_TRUE(engine->InitDevice(kCamera, kHost, 4));
    EXPECT_EQ(driver.RequestsWith(0x400C4B00u).size(), 3u);

    // Exited with nothing out: gone at once. Hold and user buffers of an
    // inactive record end it too, without a request.
    engine->ExitDevice(kCamera);
    EXPECT_FALSE(engine->HasDevice(kCamera));
    for (bool hold : {true, false}) {
        ASSERT_TRUE(engine->InitDevice(kCamera, kHost, 4));
        _ImageInfo* image = TakeImage(1);
        engine->ExitDevice(kCamera);
        driver.ClearRequests();
        EXPECT_FALSE(hold ? engine->HoldImage(kCamera, image) : engine->AddToUserImageQueue(kCamera, 0x1000, 64));
        EXPECT_FALSE(engine->HasDevice(kCamera));
        EXPECT_TRUE(driver.Requests().empty());
        driver.filled.clear();
    }
}

TEST_F(CKernelEngineTest, HeldImagesStayWithTheEngineUntilGivenBack)
{
    ASSERT_TRUE(engine->InitDevice(kCamera, kHost, 4));
    _ImageInfo* first = TakeImage(0);
    ASSERT_TRUE(engine->HoldImage(kCamera, first));
    _ImageInfo* second = TakeImage(1);
    ASSERT_NE(second, first) << "a held record is never filled again";
    ASSERT_TRUE(engine->HoldImage(kCamera, second));
    EXPECT_EQ(engine->GetImageRecordCount(kCamera), 3u);
    EXPECT_EQ(first->Held, 1u);
    EXPECT_EQ(second->ImageId, 101u);
    EXPECT_TRUE(engine->IsDeviceInUse(kCamera));

    ASSERT_TRUE(engine->PopImage(kCamera, first));
    EXPECT_EQ(engine->GetImageRecordCount(kCamera), 2u);
    EXPECT_TRUE(engine->IsDeviceInUse(kCamera)) << "the second held image is still out";
    ASSERT_TRUE(engine->PopImage(kCamera, second));
    EXPECT_EQ(engine->GetImageRecordCount(kCamera), 1u);
    EXPECT_FALSE(engine->IsDeviceInUse(kCamera));

    // The spare is popped and stays; a second GetImageInfo before the give
    // back fills the same record with the same image.
    _ImageInfo* current = TakeImage(2);
    _ImageInfo* again = nullptr;
    ASSERT_TRUE(engine->GetImageInfo(kCamera, again));
    EXPECT_EQ(again, current);
    ASSERT_TRUE(engine->PopImage(kCamera, current));
    EXPECT_EQ(engine->GetImageRecordCount(kCamera), 1u);
    EXPECT_EQ(current->GivenOut, 0u);
}

// The driver keeps a record's held mark when the record is filled again; the
// image just taken from its filled list is not held, and a stale mark would
// make the device give it back as a held one.
TEST_F(CKernelEngineTest, AFreshImageIsNeverMarkedHeld)
{
    ASSERT_TRUE(engine->InitDevice(kCamera, kHost, 4));
    _ImageInfo stale = CFakeFilterDriver::Image(4, 9);
    stale.Held = 1;
    driver.filled.push_back(stale);
    _ImageInfo* record = nullptr;
    ASSERT_TRUE(engine->GetImageInfo(kCamera, record));
    EXPECT_EQ(record->Held, 0u);
    EXPECT_EQ(record->GivenOut, 1u);
    ASSERT_TRUE(engine->PopImage(kCamera, record));
    EXPECT_EQ(engine->GetImageRecordCount(kCamera), 1u);
}

// A record the engine does not own for that camera (null, another camera's,
// or a held one that was given back and freed) names no image: nothing is
// sent, so no image of the driver's queue is given back by mistake.
TEST_F(CKernelEngineTest, ForeignRecordsAreRefusedWithoutARequest)
{
    ASSERT_TRUE(engine->InitDevice(kCamera, kHost, 4));
    ASSERT_TRUE(engine->InitDevice(kOtherCamera, kHost, 4));
    _ImageInfo* mine = TakeImage(0);
    _ImageInfo foreign = CFakeFilterDriver::Image(0, 0);
    driver.ClearRequests();
    EXPECT_FALSE(engine->PopImage(kCamera, nullptr));
    EXPECT_FALSE(engine->PopImage(kCamera, &foreign));
    EXPECT_FALSE(engine->PopImage(kOtherCamera, mine));
    EXPECT_FALSE(engine->HoldImage(kCamera, &foreign));
    EXPECT_FALSE(engine->HoldImage(kOtherCamera, mine));
    EXPECT_FALSE(engine->PopImage(0x01020304u, mine));
    EXPECT_TRUE(driver.Requests().empty());
    // Only the image GetImageInfo handed out can be held.
    ASSERT_TRUE(engine->PopImage(kCamera, mine));
    driver.ClearRequests();
    EXPECT_FALSE(engine->HoldImage(kCamera, mine));
    EXPECT_TRUE(driver.Requests().empty());
}

TEST_F(CKernelEngineTest, FailedImageRequestsChangeNothing)
{
    ASSERT_TRUE(engine->InitDevice(kCamera, kHost, 4));
    _ImageInfo* record = nullptr;
    EXPECT_FALSE(engine->GetImageInfo(kCamera, record)) << "the driver's queue is empty";
    EXPECT_EQ(record, nullptr);
    EXPECT_FALSE(engine->IsDeviceInUse(kCamera));
    record = TakeImage(0);
    driver.failing = {0x40084B03u, 0x40084B11u};
    EXPECT_FALSE(engine->HoldImage(kCamera, record));
    EXPECT_FALSE(engine->PopImage(kCamera, record));
    EXPECT_EQ(engine->GetImageRecordCount(kCamera), 1u);
    EXPECT_EQ(record->Held, 0u);
    EXPECT_TRUE(engine->IsDeviceInUse(kCamera));
    driver.failing.clear();
    EXPECT_TRUE(engine->PopImage(kCamera, record));
}

// The driver could not copy the image record to the engine's address
// (EFAULT): the engine answers the failure and hands out no record, and the
// image is there for the next request.
TEST_F(CKernelEngineTest, ARecordTheDriverCouldNotCopyIsNeverHandedOut)
{
    ASSERT_TRUE(engine->InitDevice(kCamera, kHost, 4));
    driver.filled.push_back(CFakeFilterDriver::Image(2, 102));
    driver.failing = {kAddressForms.getImageInfo};
    driver.failingErrno = EFAULT;
    _ImageInfo* record = nullptr;
    EXPECT_FALSE(engine->GetImageInfo(kCamera, record));
    EXPECT_EQ(record, nullptr);
    EXPECT_FALSE(engine->IsDeviceInUse(kCamera));
    driver.failing.clear();
    ASSERT_TRUE(engine->GetImageInfo(kCamera, record));
    EXPECT_EQ(record->Index, 2u);
    EXPECT_TRUE(engine->PopImage(kCamera, record));
}

TEST_F(CKernelEngineTest, StreamPortRange)
{
    // Last below first: nothing moves and the driver hears nothing.
    const uint16_t before = engine->GetStreamPort();
    EXPECT_FALSE(engine->SetStreamPortRange(true, 50001, 50000));
    EXPECT_EQ(engine->GetStreamPort(), before);
    EXPECT_TRUE(driver.Requests().empty());

    // The first port of the range that binds.
    {
        CHeldPort held(50100);
        ASSERT_TRUE(held.bound);
        ASSERT_TRUE(engine->SetStreamPortRange(true, 50100, 50102));
        EXPECT_EQ(engine->GetStreamPort(), 50101);
        // No port of the range binds: one the system chooses.
        ASSERT_TRUE(engine->SetStreamPortRange(false, 1, 2)); // frees 50101
        CHeldPort second(50101);
        ASSERT_TRUE(second.bound);
        ASSERT_TRUE(engine->SetStreamPortRange(true, 50101, 50101));
        EXPECT_NE(engine->GetStreamPort(), 50101);
        EXPECT_NE(engine->GetStreamPort(), 0);
    }
    // Without the range the range's ports are not tried.
    ASSERT_TRUE(engine->SetStreamPortRange(false, 50100, 50100));
    EXPECT_NE(engine->GetStreamPort(), 50100);

    // Each move told the driver the port it moved to.
    const auto ports = driver.RequestsWith(0x40044B07u);
    ASSERT_EQ(ports.size(), 4u);
    EXPECT_EQ(ports[0].bytes, Words({50101}));
    EXPECT_EQ(ports.back().bytes, Words({engine->GetStreamPort()}));
}

// Image takers and the camera API's task thread at the same time: one
// thread takes, holds and gives back images while another exits and
// registers the camera again. Every record handed out stays valid until it
// is given back, and at the end the engine owns exactly its spare record.
TEST_F(CKernelEngineTest, ImageTakersRaceTheCameraComingAndGoing)
{
    driver.endlessImages = true;
    ASSERT_TRUE(engine->InitDevice(kCamera, kHost, 4));
    std::atomic<bool> stop{false};
    std::thread taker([&] {
        while (!stop) {
            _ImageInfo* record = nullptr;
            if (!engine->GetImageInfo(kCamera, record))
                continue;
            record->ImageId += 1; // the application reads and writes its image
            if (record->ImageId % 3 == 0 && engine->HoldImage(kCamera, record)) {
                _ImageInfo* next = nullptr;
                if (engine->GetImageInfo(kCamera, next))
                    engine->PopImage(kCamera, next);
            }
            engine->PopImage(kCamera, record);
        }
    });
    for (int round = 0; round < 300; ++round) {
        engine->ExitDevice(kCamera);
        engine->InitDevice(kCamera, kHost, 4);
    }
    stop = true;
    taker.join();
    // Whatever the last round left: an active record with its spare only, or
    // none once the last image of an exited camera came back.
    if (engine->HasDevice(kCamera)) {
        EXPECT_TRUE(engine->IsDeviceActive(kCamera));
        EXPECT_FALSE(engine->IsDeviceInUse(kCamera));
        EXPECT_EQ(engine->GetImageRecordCount(kCamera), 1u);
    }
}

} // namespace
} // namespace ovra::test
