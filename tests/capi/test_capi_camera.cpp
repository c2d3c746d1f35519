// The camera-API and device exports against the real library and the
// simulated camera behind a veth link of the test's own namespaces: discovery
// through the exports, connect, register access with and without a status
// pointer, features by name and by node handle, the connect log line
// reaching the C callback, and the exit under a thread that waits for an image.
#include "Opticore.h"

#include "ApiTestFixture.h"
#include "CameraApiFixture.h"
#include "CapiCallback.h"
#include "CapiNodeCall.h"
#include "stream/CImageEngines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace ovra::test {
namespace {

constexpr uint32_t kMono8Pixels = 0x01080001u; // Mono8

std::mutex g_lock;
std::vector<std::string> g_logs;
std::vector<uint32_t> g_types;

void Collect(void*, void*, uint32_t type, const _OVRA_CALLbackInfo* info)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_types.push_back(type);
    if (type == OVRA_EVENT_LOG && info->message != nullptr)
        g_logs.push_back(info->message);
}

// Node-handle calls of a kind the node does not have.
std::vector<SNodeCall> WrongKindNodeCalls()
{
    return {
        {"integer read of a string", "DeviceUserID",
         [](void* n) {
             int64_t v = 0;
             return ovra_INode_GetIntegerNodeValue(n, &v);
         }},
        {"integer write of a string", "DeviceUserID", [](void* n) { return ovra_INode_SetIntegerNodeValue(n, 1); }},
        {"float maximum of an integer", "Width",
         [](void* n) {
             double v = 0;
             return ovra_INode_GetFloatNodeMax(n, &v);
         }},
        {"float write of a boolean", "ReverseX", [](void* n) { return ovra_INode_SetFloatNodeValue(n, 1.0); }},
        {"float unit of an integer", "Width",
         [](void* n) {
             const char* v = nullptr;
             return ovra_INode_GetFloatNodeUnit(n, &v);
         }},
        {"string read of a command", "AcquisitionStop",
         [](void* n) {
             const char* v = nullptr;
             return ovra_INode_GetStringNodeValue(n, &v);
         }},
        {"string write of text that is no number to an integer", "Width",
         [](void* n) { return ovra_INode_SetStringNodeValue(n, "wide"); }},
        {"boolean write of a float", "Gain", [](void* n) { return ovra_INode_SetBooleanNodeValue(n, true); }},
        {"enumeration values of an integer", "Width",
         [](void* n) {
             const char** list = nullptr;
             uint32_t count = 0;
             return ovra_INode_GetEnumNodeValuesList(n, &list, &count);
         }},
        {"enumeration entries of a string", "DeviceUserID",
         [](void* n) {
             void** list = nullptr;
             uint32_t count = 0;
             return ovra_INode_GetEnumNodeEntriesList(n, &list, &count);
         }},
        {"execute of an integer", "Width", [](void* n) { return ovra_INode_CommandNodeExecute(n); }},
        {"command state of an enumeration", "PixelFormat",
         [](void* n) {
             bool v = false;
             return ovra_INode_CommandNodeIsDone(n, &v);
         }},
        {"register length of a float", "Gain",
         [](void* n) {
             uint64_t v = 0;
             return ovra_INode_GetRegisterNodeLength(n, &v);
         }},
    };
}

class CapiCamera : public CApiTest
{
protected:
    void* Api() { return static_cast<void*>(static_cast<IOpticoreAPI*>(api.get())); }
    void TearDown() override
    {
        if (m_processWideApi)
            ovra_ExitCameraAPI();
        if (CCallbackEventHandler::Instance().Function() != nullptr)
            ovra_ICameraAPI_UnregisterCallback(Api(), Collect);
        CApiTest::TearDown();
    }
    // A new process-wide camera API, in place of the fixture's and ended
    // with the test, with the camera found and connected through the
    // exports: the device handle, or null with a failure noted.
    void* InitAndConnectTheCamera(void*& cameraApi)
    {
        using namespace std::chrono_literals;
        api.reset();
        m_processWideApi = true;
        ovra_InitCameraAPI();
        cameraApi = ovra_GetCameraAPI();
        if (cameraApi == nullptr) {
            ADD_FAILURE() << "no camera API";
            return nullptr;
        }
        ovra_ICameraAPI_SetHeartbeatTime(cameraApi, 3600.0);
        void* const api = cameraApi;
        EXPECT_TRUE(WaitFor([&] { return ovra_ICameraAPI_FindGevDevice(api, kCameraIp, kSearchPeriod); }, 30s));
        void* device = ovra_ICameraAPI_GetDeviceByMac(cameraApi, camera->Config().mac);
        EXPECT_NE(device, nullptr);
        if (device == nullptr || !ovra_IDevice_Connect(device)) {
            ADD_FAILURE() << "the camera did not connect";
            return nullptr;
        }
        return device;
    }
    // The one camera a discovery through the exports lists; null otherwise.
    void* DiscoverTheCamera()
    {
        ovra_ICameraAPI_FindAllDevices(Api(), 1.0, 0x11, OVRA_DEVICE_TYPE_ANY);
        void** devices = nullptr;
        uint32_t count = 0;
        ovra_ICameraAPI_GetAllDevices(Api(), &devices, &count);
        EXPECT_EQ(count, 1u);
        return count == 1 ? devices[0] : nullptr;
    }

private:
    bool m_processWideApi = false;
};

TEST_F(CapiCamera, DiscoverConnectRegistersAndFeaturesThroughTheExports)
{
    ASSERT_TRUE(ovra_ICameraAPI_RegisterCallback(Api(), Collect));

    void* device = DiscoverTheCamera();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(ovra_IDevice_GetIpAddress(device), kCameraIp);
    EXPECT_EQ(ovra_IDevice_GetDeviceType(device), ovra_DEVICE_TYPE_GEV);
    EXPECT_EQ(ovra_ICameraAPI_GetDeviceBySerialNumber(Api(), ovra_IDevice_GetSerialNumber(device)), device);
    EXPECT_EQ(ovra_ICameraAPI_GetDeviceByMac(Api(), ovra_IDevice_GetMacAddress(device) ^ 1u), nullptr);
    EXPECT_TRUE(ovra_ICameraAPI_FindGevDevice(Api(), kCameraIp, 1.0));

    ASSERT_TRUE(ovra_IDevice_Connect(device));
    EXPECT_TRUE(ovra_IDevice_IsConnected(device));

    // Registers: the status comes back when asked for, and a null status
    // pointer changes nothing about the result.
    _GEV_STATUS status = GEV_STATUS_ERROR;
    uint32_t privilege = 0;
    EXPECT_TRUE(ovra_IDevice_GetRegister(device, 0x0A00, &privilege, &status, 1.0, 1));
    EXPECT_EQ(status, GEV_STATUS_SUCCESS);
    EXPECT_NE(privilege, 0u) << "the connect claimed the control channel";
    EXPECT_TRUE(ovra_IDevice_SetRegister(device, 0x0938, 30000, nullptr, 1.0, 1));
    uint32_t heartbeat = 0;
    EXPECT_TRUE(ovra_IDevice_GetRegister(device, 0x0938, &heartbeat, nullptr, 1.0, 1));
    EXPECT_EQ(heartbeat, 30000u);
    status = GEV_STATUS_SUCCESS;
    uint32_t nothing = 0;
    EXPECT_FALSE(ovra_IDevice_GetRegister(device, 0x0FFFFFFC, &nothing, &status, 1.0, 1));
    EXPECT_EQ(status, GEV_STATUS_INVALID_ADDRESS) << "the camera's refusal is passed through";
    status = GEV_STATUS_SUCCESS;
    EXPECT_FALSE(ovra_IDevice_GetRegister(device, 0x00F00000, &nothing, &status, 1.0, 1));
    EXPECT_EQ(status, GEV_STATUS_INVALID_ADDRESS);

    // Features by name and through the node handle.
    EXPECT_EQ(ovra_IDevice_GetNode(device, "nope"), nullptr);
    void* width = ovra_IDevice_GetNode(device, "Width");
    ASSERT_NE(width, nullptr);
    EXPECT_STREQ(ovra_INode_GetName(width, false), "Width");
    int64_t byName = 0, byNode = 0;
    EXPECT_TRUE(ovra_IDevice_GetIntegerNodeValue(device, "Width", &byName));
    EXPECT_TRUE(ovra_INode_GetIntegerNodeValue(width, &byNode));
    EXPECT_EQ(byName, byNode);
    EXPECT_GT(byName, 0);
    int64_t untouched = 5;
    EXPECT_FALSE(ovra_IDevice_GetIntegerNodeValue(device, "nope", &untouched));
    EXPECT_EQ(untouched, 5);
    const char** formats = nullptr;
    uint32_t formatCount = 0;
    EXPECT_TRUE(ovra_IDevice_GetEnumNodeValuesList(device, "PixelFormat", &formats, &formatCount));
    ASSERT_GT(formatCount, 0u);
    EXPECT_STREQ(formats[0], "Mono8");

    EXPECT_TRUE(ovra_IDevice_Disconnect(device));
    EXPECT_FALSE(ovra_IDevice_IsConnected(device));

    std::lock_guard<std::mutex> lock(g_lock);
    EXPECT_NE(std::find(g_logs.begin(), g_logs.end(), "OpticoreAPI: Connected to device."), g_logs.end());
    EXPECT_NE(std::find(g_types.begin(), g_types.end(), OVRA_EVENT_CONNECT), g_types.end());
    EXPECT_NE(std::find(g_types.begin(), g_types.end(), OVRA_EVENT_DISCONNECT), g_types.end());
}

// The exit ends the wait before it destroys anything, and the handle of the
// camera API that exited still answers why, for the waiter that asks after.
TEST_F(CapiCamera, ExitEndsAWaitForAnImageAndTheOldHandleSaysWhy)
{
    using namespace std::chrono_literals;
    void* cameraApi = nullptr;
    void* device = InitAndConnectTheCamera(cameraApi);
    ASSERT_NE(device, nullptr);

    auto waiter = std::async(std::launch::async, [&] { return ovra_IDevice_WaitForImage(device, 60.0); });
    ASSERT_TRUE(WaitFor([&] { return GetProcessApiWaitingCount() == 1; }, 10s));
    ovra_ExitCameraAPI();
    ASSERT_EQ(waiter.wait_for(30s), std::future_status::ready) << "the wait outlived the exit";
    EXPECT_FALSE(waiter.get());
    EXPECT_EQ(ovra_GetCameraAPI(), nullptr);
    EXPECT_EQ(ovra_ICameraAPI_GetLastError(cameraApi, true), OVRA_ERROR_API_EXITING);
    EXPECT_EQ(ovra_ICameraAPI_GetLastError(cameraApi, false), 0u);
}

// A camera call that runs on another thread while the exit starts: parked
// inside its camera operation (after its attempts, before it returns and
// lets go of the device), through a register export, a feature write by name
// and a node handle. The exit waits for it before it destroys anything, a
// call that starts meanwhile is refused with the exit's code, and the exit
// ends once the parked call has returned.
TEST_F(CapiCamera, ExitWaitsForEveryCallInProgressAndRefusesTheLaterOnes)
{
    using namespace std::chrono_literals;
    struct SCall
    {
        const char* name;
        std::function<bool(void* device)> run;
    };
    const SCall calls[] = {
        {"register read",
         [](void* device) {
             uint32_t value = 0;
             return ovra_IDevice_GetRegister(device, 0x0938, &value, nullptr, 1.0, 1);
         }},
        {"feature write by name", [](void* device) { return ovra_IDevice_SetFloatNodeValue(device, "Gain", 2.0); }},
        {"feature write through its node",
         [](void* device) { return ovra_INode_SetIntegerNodeValue(ovra_IDevice_GetNode(device, "Height"), 240); }},
    };
    for (const SCall& call : calls) {
        SCOPED_TRACE(call.name);
        void* cameraApi = nullptr;
        void* device = InitAndConnectTheCamera(cameraApi);
        ASSERT_NE(device, nullptr);
        void* pixelFormat = ovra_IDevice_GetNode(device, "PixelFormat");
        ASSERT_NE(pixelFormat, nullptr);
        ovra_InitImageProcAPI();
        void* copier = ovra_IImageProcAPI_GetAlgorithmByName(ovra_GetImageProcAPI(), "CopyImageBitmap");
        ASSERT_NE(copier, nullptr);
        void* bitmap = nullptr;
        void* copy = nullptr;
        ovra_IImageProcAPI_CreateBitmap(ovra_GetImageProcAPI(), &bitmap);
        ovra_IImageProcAPI_CreateBitmap(ovra_GetImageProcAPI(), &copy);
        ASSERT_TRUE(bitmap != nullptr && copy != nullptr);
        struct SBitmapsAtEnd
        {
            void* bitmaps[2];
            ~SBitmapsAtEnd()
            {
                for (void* b : bitmaps)
                    ovra_IImageProcAPI_DestroyBitmap(ovra_GetImageProcAPI(), b);
                ovra_ExitImageProcAPI();
            }
        } bitmapsAtEnd{{bitmap, copy}};
        ASSERT_TRUE(ovra_IImageBitmap_Resize(bitmap, kMono8Pixels, 8, 8, 0, 0));

        std::mutex lock;
        std::condition_variable changed;
        bool parked = false;
        bool released = false;
        std::atomic<bool> armed{true};
        SetProcessApiDeviceOperationHook([&](const char*, bool beforeTurn) {
            if (beforeTurn || !armed.exchange(false))
                return;
            std::unique_lock<std::mutex> hold(lock);
            parked = true;
            changed.notify_all();
            changed.wait(hold, [&] { return released; });
        });
        const auto release = [&] {
            std::lock_guard<std::mutex> hold(lock);
            released = true;
            changed.notify_all();
        };
        // Declared before the release at the end, which goes first: a failed
        // assertion never leaves a thread parked that a future waits for.
        std::future<bool> inProgress;
        std::future<void> exit;
        struct SReleaseAtEnd
        {
            std::function<void()> release;
            ~SReleaseAtEnd() { release(); }
        } releaseAtEnd{release};

        inProgress = std::async(std::launch::async, [&] { return call.run(device); });
        {
            std::unique_lock<std::mutex> hold(lock);
            ASSERT_TRUE(changed.wait_for(hold, 30s, [&] { return parked; })) << "the call never reached the camera";
        }
        exit = std::async(std::launch::async, [] { ovra_ExitCameraAPI(); });
        const auto exited = [&] { return exit.wait_for(0s) == std::future_status::ready; };
        ASSERT_TRUE(WaitFor([&] { return CameraCallsClosed() || exited(); }, 30s));
        ASSERT_FALSE(exited()) << "the exit returned while a call was still inside the camera API";

        uint32_t value = 0;
        EXPECT_FALSE(ovra_IDevice_GetRegister(device, 0x0938, &value, nullptr, 1.0, 1))
            << "a call that starts during the exit is refused";
        EXPECT_EQ(ovra_ICameraAPI_GetLastError(cameraApi, false), OVRA_ERROR_API_EXITING);
        // The node calls that hand out lists are refused alike.
        const char** symbolics = nullptr;
        uint32_t symbolicCount = 1;
        EXPECT_FALSE(ovra_INode_GetEnumNodeValuesList(pixelFormat, &symbolics, &symbolicCount));
        EXPECT_EQ(symbolicCount, 0u);
        void** entries = nullptr;
        uint32_t entryCount = 1;
        EXPECT_FALSE(ovra_INode_GetEnumNodeEntriesList(pixelFormat, &entries, &entryCount));
        EXPECT_EQ(entryCount, 0u);
        void** selected = nullptr;
        uint32_t selectedCount = 1;
        ovra_INode_GetSelectedFeatures(pixelFormat, &selected, &selectedCount);
        EXPECT_EQ(selectedCount, 0u);
        // A bitmap handle may be a received image's: its calls and the
        // algorithms' runs are refused alike.
        EXPECT_FALSE(ovra_IImageBitmap_Resize(bitmap, kMono8Pixels, 8, 8, 0, 0));
        EXPECT_FALSE(
            ovra_IImageProcAPI_ExecuteAlgorithm(ovra_GetImageProcAPI(), copier, bitmap, copy, nullptr, nullptr));
        EXPECT_FALSE(exited()) << "the exit waits for the parked call";

        release();
        EXPECT_TRUE(inProgress.get());
        ASSERT_EQ(exit.wait_for(30s), std::future_status::ready);
        EXPECT_EQ(ovra_GetCameraAPI(), nullptr);
        EXPECT_EQ(ovra_ICameraAPI_GetLastError(cameraApi, true), OVRA_ERROR_API_EXITING)
            << "the old handle says why the later call was refused";
    }
}

TEST_F(CapiCamera, FailedConnectLeavesItsCodeForGetLastError)
{
    void* device = DiscoverTheCamera();
    ASSERT_NE(device, nullptr);
    camera.reset(); // the camera goes silent
    EXPECT_FALSE(ovra_IDevice_Connect(device));
    const uint16_t code = ovra_ICameraAPI_GetLastError(Api(), true);
    EXPECT_NE(code, 0u);
    EXPECT_EQ(ovra_ICameraAPI_GetLastError(Api(), true), 0u);
}

// A node handle's call of a kind the node does not have says so, as the
// by-name calls do. A node handle does not name its camera API: the reason
// goes to the process-wide one, which every handle an application holds
// comes from.
TEST_F(CapiCamera, ANodeHandleCallOfAnotherKindSaysSo)
{
    void* cameraApi = nullptr;
    void* device = InitAndConnectTheCamera(cameraApi);
    ASSERT_NE(device, nullptr);
    for (const SNodeCall& c : WrongKindNodeCalls()) {
        void* node = ovra_IDevice_GetNode(device, c.feature);
        ASSERT_NE(node, nullptr) << c.feature;
        ovra_ICameraAPI_GetLastError(cameraApi, true);
        EXPECT_FALSE(c.call(node)) << c.what;
        EXPECT_EQ(ovra_ICameraAPI_GetLastError(cameraApi, true), OVRA_ERROR_WRONG_NODE_KIND) << c.what;
    }
    // A call of the right kind leaves nothing behind.
    int64_t width = 0;
    EXPECT_TRUE(ovra_INode_GetIntegerNodeValue(ovra_IDevice_GetNode(device, "Width"), &width));
    EXPECT_EQ(ovra_ICameraAPI_GetLastError(cameraApi, true), 0u);
}

// A feature get or set that fails at the camera leaves why for GetLastError:
// the status the camera gave (its refusal of a register read carries no
// value, yet the status is still the camera's), or "no answer" when the
// camera stays silent.
TEST_F(CapiCamera, FailedFeatureAccessLeavesItsCauseForGetLastError)
{
    void* device = DiscoverTheCamera();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(ovra_IDevice_Connect(device));
    ovra_ICameraAPI_GetLastError(Api(), true);

    struct SCase
    {
        const char* what;
        EFault fault;
        uint32_t param;
        uint16_t expected;
    };
    const SCase cases[] = {
        {"refused", EFault::ErrorStatus, GEV_STATUS_ACCESS_DENIED, GEV_STATUS_ACCESS_DENIED},
        {"unmapped", EFault::ErrorStatus, GEV_STATUS_INVALID_ADDRESS, GEV_STATUS_INVALID_ADDRESS},
        {"silent", EFault::Drop, 0, OVRA_ERROR_NO_ANSWER},
    };
    for (const SCase& c : cases) {
        camera->InjectFault(c.fault, 1000, c.param);
        int64_t value = 0;
        EXPECT_FALSE(ovra_IDevice_SetIntegerNodeValue(device, "Width", 320)) << c.what;
        EXPECT_EQ(ovra_ICameraAPI_GetLastError(Api(), true), c.expected) << c.what << ": the set";
        ovra_INode_InvalidateNode(ovra_IDevice_GetNode(device, "Width"));
        EXPECT_FALSE(ovra_IDevice_GetIntegerNodeValue(device, "Width", &value)) << c.what;
        EXPECT_EQ(ovra_ICameraAPI_GetLastError(Api(), true), c.expected) << c.what << ": the get";
        camera->ClearFaults();
    }
    int64_t width = 0;
    EXPECT_TRUE(ovra_IDevice_GetIntegerNodeValue(device, "Width", &width));
    EXPECT_EQ(ovra_ICameraAPI_GetLastError(Api(), false), 0u) << "a success sets nothing";
}

// A raw register or memory access that the camera refuses leaves the
// camera's status for GetLastError too, whether or not the caller asked for
// it through the status pointer, and the status pointer gets the camera's
// status (a refused READMEM's included); the library's own register reads
// while connecting leave nothing behind.
TEST_F(CapiCamera, FailedRawRegisterAccessLeavesTheCamerasStatusForGetLastError)
{
    void* device = DiscoverTheCamera();
    ASSERT_NE(device, nullptr);
    ovra_ICameraAPI_GetLastError(Api(), true);
    ASSERT_TRUE(ovra_IDevice_Connect(device));
    EXPECT_EQ(ovra_ICameraAPI_GetLastError(Api(), true), 0u) << "the connect's own reads";

    constexpr uint32_t kUnmapped = 0x00F00000;
    uint32_t addresses[2] = {0x0938, kUnmapped};
    uint32_t values[2] = {1, 1};
    uint8_t bytes[64] = {};
    using FAccess = std::function<bool(_GEV_STATUS*)>;
    const struct
    {
        const char* what;
        FAccess access;
    } accesses[] = {
        {"GetRegister", [&](_GEV_STATUS* s) { return ovra_IDevice_GetRegister(device, kUnmapped, values, s, 1.0, 1); }},
        {"SetRegister", [&](_GEV_STATUS* s) { return ovra_IDevice_SetRegister(device, kUnmapped, 1, s, 1.0, 1); }},
        {"GetRegisterMulti",
         [&](_GEV_STATUS* s) {
             return ovra_IDevice_GetRegisterMulti(device, 2, addresses, values, nullptr, s, 1.0, 1);
         }},
        {"SetRegisterMulti",
         [&](_GEV_STATUS* s) {
             return ovra_IDevice_SetRegisterMulti(device, 1, addresses + 1, values, nullptr, s, 1.0, 1);
         }},
        {"GetMemory", [&](_GEV_STATUS* s) { return ovra_IDevice_GetMemory(device, kUnmapped, 64, bytes, s, 1.0, 1); }},
        {"SetMemory", [&](_GEV_STATUS* s) { return ovra_IDevice_SetMemory(device, kUnmapped, 64, bytes, s, 1.0, 1); }},
    };
    for (const auto& a : accesses) {
        for (bool withStatus : {true, false}) {
            const std::string what = std::string(a.what) + (withStatus ? ", status asked" : ", no status pointer");
            _GEV_STATUS status = GEV_STATUS_SUCCESS;
            EXPECT_FALSE(a.access(withStatus ? &status : nullptr)) << what;
            if (withStatus) {
                EXPECT_EQ(status, GEV_STATUS_INVALID_ADDRESS) << what;
            }
            EXPECT_EQ(ovra_ICameraAPI_GetLastError(Api(), true), GEV_STATUS_INVALID_ADDRESS) << what;
        }
    }
    uint32_t heartbeat = 0;
    EXPECT_TRUE(ovra_IDevice_GetRegister(device, 0x0938, &heartbeat, nullptr, 1.0, 1));
    EXPECT_TRUE(ovra_IDevice_SetRegister(device, 0x0938, heartbeat, nullptr, 1.0, 1));
    EXPECT_EQ(ovra_ICameraAPI_GetLastError(Api(), false), 0u) << "a success sets nothing";
}

} // namespace
} // namespace ovra::test
