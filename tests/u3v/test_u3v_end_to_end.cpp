// End to end in process: the library finds the simulated USB3 Vision camera,
// connects it with the description from its zipped manifest, reads and
// writes features, acquires 100 frames through the USB3 Vision image engine
// and reports the unplug. The stop destroys the device after it has left the
// list, so the list's look-ups never wait for the driver.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>

#include "CaughtFailure.h"
#include "LibraryLog.h"
#include "Opticore.h"
#include "U3VEndToEnd.h"
#include "U3VPathFixture.h"
#include "CTaskWorker.h"
#include "api/COpticoreAPI.h"

namespace ovra::test {
namespace {

using namespace std::chrono_literals;

// The steps build on each other: discovery opens the node, connecting and streaming use that
// handle, and the deletion after the unplug must give it back.
TEST_F(CU3VPathTest, FindsConnectsStreamsAndReportsTheUnplug)
{
    // An ASSERT inside StartApi returns only from StartApi, so this wrapper is what ends the test
    // when the API did not start.
    ASSERT_NO_FATAL_FAILURE(StartApi());
    EXPECT_EQ(api->GetU3VDriverVersion(), "0.0.0.0");
    IDevice* device = FindCamera();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetDeviceType(), ovra_DEVICE_TYPE_U3V);
    EXPECT_EQ(device->GetModelName(), "OvraU3VSimCam");
    EXPECT_EQ(device->GetSerialNumber(), "OVU00000001");
    ASSERT_NE(GetU3VPart(device), nullptr);
    EXPECT_EQ(GetU3VPart(device)->GetNodePath(), kNode);
    // The event thread runs on its own, so its wait in the driver is polled for instead of being
    // read once.
    EXPECT_TRUE(WaitFor([&] { return GetU3VPart(device)->IsEventThreadBusy(); }, 2000ms));

    // A second pass finds the same device (the node is held open: no new handle).
    ASSERT_EQ(FindCamera(), device);

    ASSERT_NO_FATAL_FAILURE(ConnectAndAcquire(api, device, *camera, events));
    EXPECT_GE(driver.RequestCount(OVRA_U3V_MANIFEST), 2u) << "the description came from the manifest";

    // The drop is reported from another thread. The entry is still read afterwards, so it has to
    // stay alive until DeleteU3VDevice, and only then may the list empty and the handle close.
    camera->Unplug();
    ASSERT_TRUE(WaitFor([&] { return events.EventCount("dropped") == 1; }, 2000ms));
    EXPECT_FALSE(device->IsConnected());
    api->DeleteU3VDevice(device);
    EXPECT_TRUE(WaitFor([&] { return api->GetAllDevices().empty(); }, 2000ms));
    EXPECT_TRUE(WaitFor([&] { return driver.OpenHandles() == 0; }, 2000ms)) << "the handle was closed";
    // Counted again after the handle is closed: deleting a dropped camera must not raise a second
    // event.
    EXPECT_EQ(events.EventCount("dropped"), 1u);
    EXPECT_TRUE(camera->Violations().empty());
}

// A feature access the camera refuses fails, through the device and through
// the C interface alike: false, the camera's status as the last error, a log
// line, and neither the value read nor the one written is made up.
TEST_F(CU3VPathTest, AFeatureAccessTheCameraRefusesFailsWithItsStatus)
{
    constexpr uint64_t kGainRegister = 0x20040;
    ASSERT_NO_FATAL_FAILURE(StartApi());
    IDevice* device = FindCamera();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->Connect());
    std::mutex logLock;
    std::vector<std::string> logged;
    // The sink refers to this function's locals, so it must be put back before they go. Only
    // EXPECTs stand between here and that call, because an ASSERT would return early and leave the
    // sink behind.
    const LibraryLogSink previous = SetLibraryLogSink([&](std::int32_t, const std::string&, const std::string& text) {
        std::lock_guard<std::mutex> lock(logLock);
        logged.push_back(text);
    });
    auto loggedRefusals = [&] {
        std::lock_guard<std::mutex> lock(logLock);
        return std::count_if(logged.begin(), logged.end(),
                             [](const std::string& text) { return text.find("MemoryU3V") != std::string::npos; });
    };
    void* handle = static_cast<IDevice*>(device);
    struct SCase
    {
        const char* path;
        std::function<bool()> write;
        std::function<bool(int64_t&)> read;
    };
    const SCase cases[] = {
        {"device", [&] { return device->SetIntegerNodeValue("Gain", 200); },
         [&](int64_t& gain) { return device->GetIntegerNodeValue("Gain", gain); }},
        {"C interface", [&] { return ovra_IDevice_SetIntegerNodeValue(handle, "Gain", 200); },
         [&](int64_t& gain) { return ovra_IDevice_GetIntegerNodeValue(handle, "Gain", &gain); }},
    };
    for (const SCase& c : cases) {
        ForgetCaughtExceptions();
        camera->PokeU32(kGainRegister, 100);
        // PokeU32 changes the register behind the library's back. Invalidating the node makes the
        // next read go to the camera instead of answering with a value kept from before.
        device->GetNode("Gain").InvalidateNode();
        camera->RefuseEveryCommand(0x8006);
        // Discards any error left by earlier calls, so the status checked below comes from the
        // refused write.
        api->GetLastError(true);
        EXPECT_FALSE(c.write()) << c.path;
        EXPECT_EQ(api->GetLastError(true), 0x8006) << c.path;
        // The refusal covers reads too, so it has to end before the value is read back.
        camera->RefuseEveryCommand(0);
        EXPECT_EQ(camera->PeekU32(kGainRegister), 100u) << c.path;
        // The start value of -1 is neither 100 nor 200, so an untouched output can be told from a
        // stale or a made-up one.
        int64_t gain = -1;
        EXPECT_TRUE(c.read(gain)) << c.path;
        EXPECT_EQ(gain, 100) << c.path << ": the refused value is not the feature's";

        ForgetCaughtExceptions();
        // The register now holds 200 while the last good read gave 100. The refused read may
        // deliver neither, and the first one allowed again must give 200, which shows that the
        // failure left no old value in the node.
        camera->PokeU32(kGainRegister, 200);
        device->GetNode("Gain").InvalidateNode();
        camera->RefuseEveryCommand(0x8006);
        gain = -1;
        EXPECT_FALSE(c.read(gain)) << c.path;
        EXPECT_EQ(gain, -1) << c.path;
        EXPECT_EQ(api->GetLastError(true), 0x8006) << c.path;
        camera->RefuseEveryCommand(0);
        EXPECT_TRUE(c.read(gain)) << c.path;
        EXPECT_EQ(gain, 200) << c.path;
    }
    // Two paths with one refused write and one refused read each make 2 * 2 = 4 lines; the reads
    // that succeed add none.
    EXPECT_EQ(loggedRefusals(), 4) << "a log line for each refused access";
    SetLibraryLogSink(previous);
}

// Unusable entries are listed anew at each pass; one whose handle the
// application was given stays alive and is the one listed again.
TEST_F(CU3VPathTest, AMismatchedDriverListsUnusableNodes)
{
    nodes->SetDriverVersion("2.0.0.0");
    nodes->RemoveNode("u3v0");
    nodes->CreateNode("u3v_1234_5678_0");
    ASSERT_NO_FATAL_FAILURE(StartApi());
    api->FindAllDevices(0.2, 0, ovra_DEVICE_TYPE_U3V);
    auto devices = api->GetAllDevices();
    ASSERT_EQ(devices.size(), 1u);
    auto* device = devices.front();
    EXPECT_EQ(device->GetDeviceType(), ovra_DEVICE_TYPE_U3V_UNUSABLE);
    EXPECT_EQ(GetErrorCode(device), 2u);
    EXPECT_FALSE(device->Connect());

    // A mark no entry made by a later pass carries.
    ASSERT_TRUE(device->SetImageBufferFrameCount(7));
    for (int pass = 0; pass < 3; ++pass) {
        api->FindAllDevices(0.2, 0, ovra_DEVICE_TYPE_U3V);
        devices = api->GetAllDevices();
        ASSERT_EQ(devices.size(), 1u) << "pass " << pass;
        EXPECT_EQ(devices.front(), device) << "pass " << pass;
        // An equal pointer alone could be a freed entry's address used again; the count of 7 shows
        // that it is the same object.
        EXPECT_EQ(GetImageBufferFrameCount(devices.front()), 7u) << "pass " << pass;
    }
    EXPECT_EQ(GetRetiredDeviceCount(api), 0u) << "kept entries do not grow pass by pass";
    api->GetLastError(true);
    EXPECT_FALSE(device->Connect());
    EXPECT_EQ(api->GetLastError(false), 2u) << "the entry's own reason";

    api->DeleteU3VDevice(device);
    EXPECT_TRUE(WaitFor([&] { return api->GetAllDevices().empty(); }, 2000ms));
}

// The event thread may still be delivering a dropped camera's event when the
// application deletes its entry: the entry lives until that handler returns.
TEST_F(CU3VPathTest, ADeletedEntryLivesUntilItsDroppedEventWasDelivered)
{
    // Blocks the thread that delivers the drop until Release, then reads from the device, which by
    // then the test has deleted.
    class CHeldDrop : public CEventRecorder
    {
    public:
        void OnU3VDeviceDropped(IDevice* device, const std::string& serial) override
        {
            CEventRecorder::OnU3VDeviceDropped(device, serial);
            // Set before the wait, so the test knows that the handler is inside the callback and
            // can delete the entry under it.
            started = true;
            std::unique_lock<std::mutex> lock(m_lock);
            // The time limit keeps a test that ends early from blocking the event thread for good.
            // The predicate also covers a Release that comes before the wait.
            m_changed.wait_for(lock, 30s, [this] { return m_released; });
            readSerial = device->GetSerialNumber();
            // Set last: once the test sees done, readSerial is completely written and can be read
            // without the lock.
            done = true;
        }
        void Release()
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_released = true;
            m_changed.notify_all();
        }
        std::atomic<bool> started{false};
        std::atomic<bool> done{false};
        std::string readSerial;

    private:
        std::mutex m_lock;
        std::condition_variable m_changed;
        bool m_released = false;
    } held;

    ASSERT_NO_FATAL_FAILURE(StartApi());
    IDevice* device = FindCamera();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(WaitFor([&] { return GetU3VPart(device)->IsEventThreadBusy(); }, 2000ms));
    api->RegisterCallback(&held);
    camera->Unplug();
    ASSERT_TRUE(WaitFor([&] { return held.started.load(); }, 5000ms));
    api->DeleteU3VDevice(device);
    // Every task the worker had queued before, the entry's release among
    // them, has run once this one has.
    api.Facade().Worker().Push([] {}).wait();
    EXPECT_GT(driver.OpenHandles(), 0u) << "the entry went while its event's handler still ran";
    held.Release();
    ASSERT_TRUE(WaitFor([&] { return held.done.load(); }, 5000ms));
    EXPECT_EQ(held.readSerial, "OVU00000001");
    EXPECT_TRUE(WaitFor([&] { return driver.OpenHandles() == 0; }, 2000ms)) << "destroyed once delivered";
    // The recorder is a local and goes before the fixture's API does, so the API has to let go of
    // it here.
    api->UnregisterCallback();
}

TEST_F(CU3VPathTest, DeletingBeforeTheUnplugEndsTheWaitAndRaisesNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartApi());
    IDevice* device = FindCamera();
    ASSERT_NE(device, nullptr);
    // The wait must be under way before the deletion, or the test would not show that deleting
    // ends a wait already blocked in the driver.
    ASSERT_TRUE(WaitFor([&] { return GetU3VPart(device)->IsEventThreadBusy(); }, 2000ms));
    api->DeleteU3VDevice(device);
    EXPECT_TRUE(WaitFor([&] { return driver.OpenHandles() == 0; }, 2000ms));
    camera->Unplug();
    // The API is taken down before the count is read, so an event still on its way would be
    // counted.
    api.reset();
    EXPECT_EQ(events.EventCount("dropped"), 0u);
}

// The stand-in's calls, with the close of one handle held until the test
// lets it go.
class CHeldClose
{
public:
    // Keeps a reference to the inner table and puts its own address into the new one, so the inner
    // table must outlive this object, and this object must outlive every use of its table.
    explicit CHeldClose(const ovra::sys::SystemCallTable& inner) : m_inner(inner)
    {
        m_table.context = this;
        // The lambdas capture nothing and find the object through the context argument. The inner
        // call needs the inner table's own context, not this one.
        m_table.open = [](void* self, const char* path, int flags) {
            const auto& inner = static_cast<CHeldClose*>(self)->m_inner;
            return inner.open(inner.context, path, flags);
        };
        m_table.ioctl = [](void* self, int fd, unsigned long request, void* argument) {
            const auto& inner = static_cast<CHeldClose*>(self)->m_inner;
            return inner.ioctl(inner.context, fd, request, argument);
        };
        m_table.close = [](void* self, int fd) { return static_cast<CHeldClose*>(self)->Close(fd); };
    }
    const ovra::sys::SystemCallTable& Table() const { return m_table; }

    // Arms the hold for one descriptor; closes of others pass straight through.
    void Hold(int fd)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = fd;
    }
    bool WaitUntilHolding(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // m_holding is never set back, so a caller that comes after the close has begun still gets
        // true at once.
        return m_changed.wait_for(lock, timeout, [this] { return m_holding; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Clearing the descriptor both frees a waiting close and disarms the hold, so a later
        // close does not stop.
        m_held = -1;
        m_changed.notify_all();
    }

private:
    int Close(int fd)
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (fd == m_held) {
                m_holding = true;
                m_changed.notify_all();
                // This wait has no time limit: whoever arms the hold must call Release on every
                // path, or the closing thread never returns.
                m_changed.wait(lock, [&] { return m_held != fd; });
            }
        }
        // The inner close runs after the mutex is released, so it does not block the other
        // methods.
        return m_inner.close(m_inner.context, fd);
    }

    const ovra::sys::SystemCallTable& m_inner;
    ovra::sys::SystemCallTable m_table;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_held = -1;
    bool m_holding = false;
};

TEST_F(CU3VPathTest, LookUpsDoNotWaitForADeviceTheStopDestroys)
{
    CHeldClose held(driver.Table());
    // Installed over the fixture's seam and before the API starts, so the device's handle is
    // opened and closed through the holding table.
    auto heldCalls = std::make_unique<ovra::sys::CScopedSystemCalls>(held.Table());
    ASSERT_NO_FATAL_FAILURE(StartApi());
    IDevice* device = FindCamera();
    ASSERT_NE(device, nullptr);
    held.Hold(GetU3VPart(device)->GetDeviceHandle());

    auto stop = std::async(std::launch::async, [&] { api.Facade().StopThread(); });
    // Kept as a flag instead of asserted: returning here would run the destructor of the stop
    // future, which waits for a thread that only Release can free.
    const bool destroying = held.WaitUntilHolding(10s);
    std::future<std::size_t> lookUp;
    bool answered = false;
    if (destroying) {
        // The look-up gets its own thread so that one that blocks shows up as a time-out and does
        // not hang the test.
        lookUp = std::async(std::launch::async, [&] { return GetListedDeviceCount(api); });
        answered = lookUp.wait_for(10s) == std::future_status::ready;
    }
    held.Release();
    stop.wait();
    // The API goes while the holding table is still installed, and the table goes before the
    // object it points to.
    api.reset();
    heldCalls.reset();
    // Checked before lookUp is used: without a held close no look-up was started, and get on an
    // empty future is not allowed.
    ASSERT_TRUE(destroying) << "the stop never closed the device's handle";
    EXPECT_TRUE(answered) << "the look-up waited for the device's destruction";
    // Zero means that the device had left the list before its destruction began.
    EXPECT_EQ(lookUp.get(), 0u);
}

} // namespace
} // namespace ovra::test
