// The callback bridge: library events reach the one registered C function
// with the camera-API handle as user data and a filled record; registration
// is refused when it would replace or remove someone else's function; once
// unregistration has returned, the function is never called again, even with
// events racing on other threads.
#include "Opticore.h"

#include "RecordingFakes.h"
#include "api/EventMessage.h"
#include "CapiCallback.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace capitest;
using ::testing::_;
using ::testing::DoAll;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SaveArg;

namespace {

// Drives the one process-wide callback bridge from both ends: the C exports register and
// unregister functions on a mocked camera API, and the tests fire events straight into the handler
// the bridge handed to that API. What the C function receives lands in globals, because a plain
// function pointer can carry no test state. The fixture checks that no function is registered
// before a test and removes what is left after it. The later tests add threads, and use atomics to
// hold a call inside the function or to count calls while the registration changes.
class CMockApi : public IOpticoreAPI
{
public:
    MOCK_METHOD(bool, FindDevice, (std::uint32_t, double), (override));
    MOCK_METHOD(void, FindAllDevices, (double, std::uint8_t, ovra_DEVICE_TYPE), (override));
    MOCK_METHOD(void, ClearSocketMap, (), (override));
    MOCK_METHOD(std::vector<IDevice*>, GetAllDevices, (), (override));
    MOCK_METHOD(std::vector<IDevice*>, GetDeviceByIp, (std::uint32_t), (override));
    MOCK_METHOD(IDevice*, GetDeviceByMac, (std::uint64_t), (override));
    MOCK_METHOD(IDevice*, GetDeviceBySerialNumber, (const std::string&), (override));
    MOCK_METHOD(void, SetHeartbeatTime, (double), (override));
    MOCK_METHOD(double, GetHeartbeatTime, (), (override));
    MOCK_METHOD(bool, RegisterCallback, (ICallbackEvent*), (override));
    MOCK_METHOD(bool, UnregisterCallback, (), (override));
    MOCK_METHOD(bool, IsUsingKernelDriver, (), (override));
    MOCK_METHOD(std::uint16_t, GetLastError, (bool), (override));
    MOCK_METHOD(std::string, GetAPIVersion, (), (override));
    MOCK_METHOD(std::uint32_t, GetFrameBufferCount, (), (override));
    MOCK_METHOD(std::string, GetGevDriverVersion, (), (override));
    MOCK_METHOD(std::string, GetU3VDriverVersion, (), (override));
    MOCK_METHOD(INodeInterface, GetApiParametersNode, (const std::string&), (override));
    MOCK_METHOD(INodeInterface, GetApiParametersNode, (const char*), (override));
    MOCK_METHOD(INodeInterface, GetApiRootParametersNode, (), (override));
    MOCK_METHOD(void, DeleteU3VDevice, (IDevice*), (override));
};

// What one call of the C function saw.
struct SEvent
{
    // Handle the function received as user data; the tests expect the handle of the camera API it
    // was registered on.
    void* user;
    void* device;
    uint32_t type;
    _OVRA_CALLbackInfo info;
    // Own copy of the text, taken during the call. The pointer inside `info` is copied as it
    // stands, so checks made after the call read this string instead.
    std::string message;
};

std::mutex g_eventsLock;
std::vector<SEvent> g_events;

// Copies the record before taking the lock, so the lock covers only the append. A null message is
// stored as "<null>", which keeps it distinct from an empty text.
void Record(void* user, void* device, uint32_t type, const _OVRA_CALLbackInfo* info)
{
    SEvent event{user, device, type, *info, info->message != nullptr ? info->message : "<null>"};
    std::lock_guard<std::mutex> lock(g_eventsLock);
    g_events.push_back(event);
}

// Serves only as a second address: the tests pass it where a function other than the registered
// one is needed.
void Other(void*, void*, uint32_t, const _OVRA_CALLbackInfo*)
{}

// Returns a copy made under the lock, so a test can walk the result without holding it.
std::vector<SEvent> Events()
{
    std::lock_guard<std::mutex> lock(g_eventsLock);
    return g_events;
}

CCallbackEventHandler& Bridge()
{
    return CCallbackEventHandler::Instance();
}

// The bridge is one object for the whole process: every test starts and ends
// with no function registered.
class CapiCallback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so a registration left by an
        // earlier test is reported at once rather than distorting this one.
        ASSERT_EQ(Bridge().Function(), nullptr);
        // Needs no lock: with no function registered, nothing is calling Record.
        g_events.clear();
    }
    void TearDown() override
    {
        if (Bridge().Function() != nullptr) {
            // The mock of the test body is a local and already destroyed here, so a fresh one
            // answers the unregistration.
            NiceMock<CMockApi> api;
            // Without this action a mocked bool method answers false, and a false answer leaves
            // the function registered.
            ON_CALL(api, UnregisterCallback()).WillByDefault(Return(true));
            ovra_ICameraAPI_UnregisterCallback(Handle(api), Bridge().Function());
        }
    }

    // Registers `function` on `api` and answers the handler it was given.
    ICallbackEvent* RegisterOn(CMockApi& api, ovra_CALLBACK_FUNCTION function = Record)
    {
        ICallbackEvent* handler = nullptr;
        // Saves the handler the export passes to the camera API, which is the way events enter the
        // bridge. WillOnce also demands exactly one call. An expectation set later on the same
        // mock is matched before this one.
        EXPECT_CALL(api, RegisterCallback(_)).WillOnce(DoAll(SaveArg<0>(&handler), Return(true)));
        EXPECT_TRUE(ovra_ICameraAPI_RegisterCallback(Handle(api), function));
        return handler;
    }
};

TEST_F(CapiCallback, EventsReachTheFunctionWithTheirRecords)
{
    NiceMock<CMockApi> api;
    CRecordingDevice device;
    ICallbackEvent* handler = RegisterOn(api);
    // The camera API gets the bridge itself, so firing through `handler` or through Bridge() is
    // the same thing.
    ASSERT_EQ(handler, &Bridge());

    _EventMessage log = MakeEventMessage(2, 1, 0, "Connected to device.", kEventSource);
    // Exceeds 2147483647, the largest signed 32-bit value: narrowed to that type it would come out
    // as -192522496 and fail the comparison below.
    log.timestamp = static_cast<std::time_t>(4102444800); // beyond 32 bits
    handler->OnLog(&device, &log);
    handler->OnLog(nullptr, &log);
    // A dropped-device event is given only a device and a serial, so its record is stamped during
    // the call. The two clock readings bracket that stamp; they count whole seconds, so equality
    // must be allowed.
    const std::time_t before = std::time(nullptr);
    handler->OnU3VDeviceDropped(&device, "U3V-77");
    const std::time_t after = std::time(nullptr);
    handler->OnConnect(&device);
    handler->OnDisconnect(&device);

    const std::vector<SEvent> events = Events();
    // Fatal on purpose, since the checks below index up to events[4].
    ASSERT_EQ(events.size(), 5u);
    for (const SEvent& event : events)
        EXPECT_EQ(event.user, Handle(api)) << "user data is the camera-API handle";

    EXPECT_EQ(events[0].type, OVRA_EVENT_LOG);
    EXPECT_EQ(events[0].device, Handle(device));
    // The delivered text is the source name, a colon and a space, then the message given to
    // MakeEventMessage.
    EXPECT_EQ(events[0].message, "OpticoreAPI: Connected to device.");
    EXPECT_EQ(events[0].info.priority, 2u);
    EXPECT_EQ(events[0].info.type, 1u);
    EXPECT_EQ(events[0].info.reserved, 0u);
    EXPECT_EQ(events[0].info.timestamp, 4102444800ll);
    EXPECT_EQ(events[1].device, nullptr) << "a log event may come without a device";

    EXPECT_EQ(events[2].type, OVRA_EVENT_U3V_DEVICE_DROPPED);
    EXPECT_EQ(events[2].message, "U3V-77");
    EXPECT_GE(events[2].info.timestamp, static_cast<int64_t>(before));
    EXPECT_LE(events[2].info.timestamp, static_cast<int64_t>(after));
    EXPECT_EQ(events[2].info.priority, 0u);
    EXPECT_EQ(events[2].info.type, 0u);

    // Connect and disconnect carry no data, and no stack garbage either.
    for (int i : {3, 4}) {
        EXPECT_EQ(events[i].type, i == 3 ? OVRA_EVENT_CONNECT : OVRA_EVENT_DISCONNECT);
        EXPECT_EQ(events[i].device, Handle(device));
        EXPECT_EQ(events[i].info.priority, 0u);
        // Zero here means no time was given, unlike the dropped-device event, which carries the
        // current time.
        EXPECT_EQ(events[i].info.timestamp, 0);
        EXPECT_EQ(events[i].info.type, 0u);
        EXPECT_EQ(events[i].info.reserved, 0u);
        EXPECT_EQ(events[i].message, "<null>");
    }
}

TEST_F(CapiCallback, RecordHasTheFieldOrderOfTheCInterface)
{
    EXPECT_EQ(offsetof(_OVRA_CALLbackInfo, priority), 0u);
    EXPECT_LT(offsetof(_OVRA_CALLbackInfo, priority), offsetof(_OVRA_CALLbackInfo, timestamp));
    EXPECT_LT(offsetof(_OVRA_CALLbackInfo, timestamp), offsetof(_OVRA_CALLbackInfo, type));
    EXPECT_LT(offsetof(_OVRA_CALLbackInfo, type), offsetof(_OVRA_CALLbackInfo, reserved));
    EXPECT_LT(offsetof(_OVRA_CALLbackInfo, reserved), offsetof(_OVRA_CALLbackInfo, message));
#if defined(__x86_64__)
    // Catches a changed field width or packing that keeps the order and so passes the comparisons
    // above. Limited to x86-64 because pointer size and alignment differ between platforms.
    EXPECT_EQ(sizeof(_OVRA_CALLbackInfo), 32u);
#endif
}

TEST_F(CapiCallback, SecondRegistrationIsRefusedAndKeepsTheFirst)
{
    NiceMock<CMockApi> api;
    ICallbackEvent* handler = RegisterOn(api);
    // The refusal has to come from the bridge itself, before the camera API is asked.
    EXPECT_CALL(api, RegisterCallback(_)).Times(0);
    // Registering the same function again is refused too; it does not count as a harmless repeat.
    EXPECT_FALSE(ovra_ICameraAPI_RegisterCallback(Handle(api), Record));
    EXPECT_FALSE(ovra_ICameraAPI_RegisterCallback(Handle(api), Other));
    EXPECT_EQ(Bridge().Function(), &Record);

    // Exactly one event shows that the first registration still works and was not doubled.
    handler->OnConnect(nullptr);
    EXPECT_EQ(Events().size(), 1u);
}

TEST_F(CapiCallback, UnregisteringAnotherFunctionIsRefusedAndChangesNothing)
{
    NiceMock<CMockApi> api;
    ICallbackEvent* handler = RegisterOn(api);
    EXPECT_CALL(api, UnregisterCallback()).Times(0);
    EXPECT_FALSE(ovra_ICameraAPI_UnregisterCallback(Handle(api), Other));
    EXPECT_FALSE(ovra_ICameraAPI_UnregisterCallback(Handle(api), nullptr));
    handler->OnConnect(nullptr);
    EXPECT_EQ(Events().size(), 1u);
    ::testing::Mock::VerifyAndClearExpectations(&api);

    // Allows one call only, so the repeated unregistration below must be refused without reaching
    // the camera API.
    EXPECT_CALL(api, UnregisterCallback()).WillOnce(Return(true));
    EXPECT_TRUE(ovra_ICameraAPI_UnregisterCallback(Handle(api), Record));
    EXPECT_FALSE(ovra_ICameraAPI_UnregisterCallback(Handle(api), Record)) << "nothing registered any more";
    // The handler object outlives the registration: firing it is still valid, and the count stays
    // at 1 because there is no function to call.
    handler->OnConnect(nullptr);
    EXPECT_EQ(Events().size(), 1u);
}

TEST_F(CapiCallback, WithoutAFunctionEventsAreDropped)
{
    _EventMessage log = MakeEventMessage(1, 0, 0, "nobody listens", kEventSource);
    Bridge().OnLog(nullptr, &log);
    Bridge().OnConnect(nullptr);
    Bridge().OnDisconnect(nullptr);
    Bridge().OnU3VDeviceDropped(nullptr, "x");
    EXPECT_TRUE(Events().empty());
}

TEST_F(CapiCallback, TheCameraApisAnswerDecides)
{
    NiceMock<CMockApi> api;
    // The bridge must end up empty when the camera API declines, or the registration that follows
    // would be refused as a second one.
    EXPECT_CALL(api, RegisterCallback(_)).WillOnce(Return(false));
    EXPECT_FALSE(ovra_ICameraAPI_RegisterCallback(Handle(api), Record));
    EXPECT_EQ(Bridge().Function(), nullptr);

    RegisterOn(api);
    EXPECT_CALL(api, UnregisterCallback()).WillOnce(Return(false));
    EXPECT_FALSE(ovra_ICameraAPI_UnregisterCallback(Handle(api), Record));
    EXPECT_EQ(Bridge().Function(), &Record) << "still registered";

    // Null handles and null functions are refused without touching anything.
    EXPECT_FALSE(ovra_ICameraAPI_RegisterCallback(nullptr, Other));
    // Record is the registered function at this point, so the null handle alone is the reason for
    // the refusal.
    EXPECT_FALSE(ovra_ICameraAPI_UnregisterCallback(nullptr, Record));
    EXPECT_FALSE(ovra_ICameraAPI_RegisterCallback(Handle(api), nullptr));
}

// A forgotten camera API (destroyed by the exit export) takes its registration
// with it; a registration made on another camera API stays.
TEST_F(CapiCallback, ForgetDropsOnlyTheRegistrationOfThatCameraApi)
{
    NiceMock<CMockApi> api, other;
    ICallbackEvent* handler = RegisterOn(api);
    Bridge().Forget(Handle(other));
    EXPECT_EQ(Bridge().Function(), &Record);
    Bridge().Forget(Handle(api));
    EXPECT_EQ(Bridge().Function(), nullptr);
    EXPECT_EQ(Bridge().UserData(), nullptr);
    handler->OnConnect(nullptr);
    EXPECT_TRUE(Events().empty());
    // Succeeds only if Forget really freed the single slot, although UnregisterCallback was never
    // called on `api`.
    RegisterOn(other);
}

// The callback finds its camera API and leaves its result through these two globals.
std::atomic<IOpticoreAPI*> g_selfApi{nullptr};
std::atomic<bool> g_selfResult{false};

void UnregisterSelf(void*, void*, uint32_t, const _OVRA_CALLbackInfo*)
{
    // Must not wait for the very call it runs in.
    g_selfResult = ovra_ICameraAPI_UnregisterCallback(Handle(*g_selfApi.load()), UnregisterSelf);
}

TEST_F(CapiCallback, ACallbackMayUnregisterItself)
{
    NiceMock<CMockApi> api;
    ON_CALL(api, UnregisterCallback()).WillByDefault(Return(true));
    g_selfApi = &api;
    g_selfResult = false;
    ICallbackEvent* handler = RegisterOn(api, UnregisterSelf);
    // Returning from this call is part of the check: an unregistration that waited for its own
    // caller would hang here.
    handler->OnConnect(nullptr);
    EXPECT_TRUE(g_selfResult.load());
    EXPECT_EQ(Bridge().Function(), nullptr);
}

// An event that had already read the function when unregistration began is
// waited for: when the unregister export returns, that call has ended.
std::atomic<bool> g_entered{false};
std::atomic<bool> g_release{false};
std::atomic<bool> g_finished{false};

void Blocking(void*, void*, uint32_t, const _OVRA_CALLbackInfo*)
{
    // Tells the test that the call is now inside the function; it then stays there until released.
    g_entered = true;
    while (!g_release.load())
        std::this_thread::yield();
    // Set last, so true means the call has got past its blocking loop.
    g_finished = true;
}

TEST_F(CapiCallback, UnregisterWaitsForCallsInFlightOnOtherThreads)
{
    // Globals keep their values between runs in one process, so they are reset before anything can
    // call Blocking.
    g_entered = false;
    g_release = false;
    g_finished = false;
    NiceMock<CMockApi> api;
    ON_CALL(api, UnregisterCallback()).WillByDefault(Return(true));
    ICallbackEvent* handler = RegisterOn(api, Blocking);

    std::thread event([&] { handler->OnConnect(nullptr); });
    // Without this wait the unregistration could come first, and the event would then find no
    // function to call.
    while (!g_entered.load())
        std::this_thread::yield();

    // Sampled on the unregistering thread right after the export returns. Reading g_finished after
    // both joins would give true even if the export had not waited.
    std::atomic<bool> finishedWhenUnregistered{false};
    std::thread unregister([&] {
        EXPECT_TRUE(ovra_ICameraAPI_UnregisterCallback(Handle(api), Blocking));
        finishedWhenUnregistered = g_finished.load();
    });
    // Once the function is cleared the unregistration is about to wait.
    while (Bridge().Function() != nullptr)
        std::this_thread::yield();
    // Released only after the function was seen cleared, so the unregistration began while the
    // call was still blocked. An earlier release could let the call end first and leave nothing to
    // wait for.
    g_release = true;
    unregister.join();
    event.join();
    EXPECT_TRUE(finishedWhenUnregistered.load());
}

// Runs on across rounds without a reset, because the test compares it only with a value read
// moments before.
std::atomic<long> g_calls{0};
std::atomic<long> g_badUser{0};
std::atomic<void*> g_expectedUser{nullptr};

void Count(void* user, void*, uint32_t, const _OVRA_CALLbackInfo* info)
{
    // A function paired with a cleared or foreign user pointer shows up here as a mismatch.
    if (user != g_expectedUser.load() || info == nullptr)
        ++g_badUser;
    ++g_calls;
}

// Registration changes while events fire on several threads (run under TSan
// in CI): no call ever sees a torn registration, and after the last
// unregistration no call happens.
TEST_F(CapiCallback, RegistrationChangesRaceWithEventsSafely)
{
    NiceMock<CMockApi> api;
    ON_CALL(api, RegisterCallback(_)).WillByDefault(Return(true));
    ON_CALL(api, UnregisterCallback()).WillByDefault(Return(true));
    // Set before the firing threads start, so no call can be compared with an old handle.
    g_expectedUser = Handle(api);
    g_badUser = 0;
    std::atomic<bool> stop{false};
    std::vector<std::thread> firing;
    for (int t = 0; t < 3; ++t) {
        firing.emplace_back([&, t] {
            // Each thread builds its own message, which leaves the bridge and the counters as the
            // contended state.
            _EventMessage log = MakeEventMessage(1, 0, t, "tick", kEventSource);
            while (!stop.load()) {
                Bridge().OnLog(nullptr, &log);
                Bridge().OnConnect(nullptr);
                Bridge().OnU3VDeviceDropped(nullptr, "serial");
            }
        });
    }
    for (int round = 0; round < 300; ++round) {
        // Every round needs the previous unregistration to have freed the slot, otherwise this is
        // refused and the test stops.
        ASSERT_TRUE(ovra_ICameraAPI_RegisterCallback(Handle(api), Count));
        ASSERT_TRUE(ovra_ICameraAPI_UnregisterCallback(Handle(api), Count));
        // Unregistered: no call may start or still run from here on.
        const long settled = g_calls.load();
        // Fires once from this thread while the other three keep firing; a single late call from
        // any of them would raise the count above `settled`.
        Bridge().OnConnect(nullptr);
        EXPECT_EQ(g_calls.load(), settled);
    }
    // The threads hold `stop` by reference, so they must be told to end and be joined before it
    // goes out of scope.
    stop = true;
    for (std::thread& thread : firing)
        thread.join();
    EXPECT_EQ(g_badUser.load(), 0);
}

} // namespace
