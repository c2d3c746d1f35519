// Every false of the device exports says why: the camera API's last error
// names the reason, in each state a camera can be in (listed but never
// connected, connected, after a disconnect, inside the handler of its loss),
// for every by-name feature call, the node handles, the image queue, the
// acquisition start, the disconnect and the callback's registration (a node
// handle's call of another kind: test_capi_camera.cpp).
#include "Opticore.h"

#include "CameraApiFixture.h"
#include "CapiCallback.h"
#include "CapiNodeCall.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace ovra::test {
namespace {

// One export call, made on a device handle: its answer.
struct SCall
{
    // Names the call in failure messages. AMissingNameOrANodeOfAnotherKindSaysSo also compares
    // this text to leave one entry out, so renaming "SetStringNodeValue" in ByNameCalls would
    // bring that write back into its loop.
    const char* what;
    // The device comes in at call time and nothing is captured, so one list can be run against the
    // same camera in several states.
    std::function<bool(void* device)> call;
};

// The by-name feature calls, each on a feature of the kind it needs.
std::vector<SCall> ByNameCalls()
{
    // Outputs go to locals that are thrown away: only the answer and the last error are under
    // test. The writes are real on a connected camera, where running the list sets Width to 64,
    // Gain to 1.0 and ReverseX to true.
    return {
        {"GetIntegerNodeValue",
         [](void* d) {
             int64_t v = 0;
             return ovra_IDevice_GetIntegerNodeValue(d, "Width", &v);
         }},
        {"SetIntegerNodeValue", [](void* d) { return ovra_IDevice_SetIntegerNodeValue(d, "Width", 64); }},
        {"GetIntegerNodeMin",
         [](void* d) {
             int64_t v = 0;
             return ovra_IDevice_GetIntegerNodeMin(d, "Width", &v);
         }},
        {"GetIntegerNodeMax",
         [](void* d) {
             int64_t v = 0;
             return ovra_IDevice_GetIntegerNodeMax(d, "Width", &v);
         }},
        {"GetIntegerNodeIncrement",
         [](void* d) {
             int64_t v = 0;
             return ovra_IDevice_GetIntegerNodeIncrement(d, "Width", &v);
         }},
        {"GetIntegerNodeRepresentation",
         [](void* d) {
             ovra_REPRESENTATION v{};
             return ovra_IDevice_GetIntegerNodeRepresentation(d, "Width", &v);
         }},
        {"GetFloatNodeValue",
         [](void* d) {
             double v = 0;
             return ovra_IDevice_GetFloatNodeValue(d, "Gain", &v);
         }},
        {"SetFloatNodeValue", [](void* d) { return ovra_IDevice_SetFloatNodeValue(d, "Gain", 1.0); }},
        {"GetFloatNodeMin",
         [](void* d) {
             double v = 0;
             return ovra_IDevice_GetFloatNodeMin(d, "Gain", &v);
         }},
        {"GetFloatNodeMax",
         [](void* d) {
             double v = 0;
             return ovra_IDevice_GetFloatNodeMax(d, "Gain", &v);
         }},
        {"GetFloatNodeIncrement",
         [](void* d) {
             double v = 0;
             return ovra_IDevice_GetFloatNodeIncrement(d, "Gain", &v);
         }},
        {"GetFloatNodeUnit",
         [](void* d) {
             const char* v = nullptr;
             return ovra_IDevice_GetFloatNodeUnit(d, "Gain", &v);
         }},
        {"GetFloatNodeRepresentation",
         [](void* d) {
             ovra_REPRESENTATION v{};
             return ovra_IDevice_GetFloatNodeRepresentation(d, "Gain", &v);
         }},
        {"GetStringNodeValue",
         [](void* d) {
             const char* v = nullptr;
             return ovra_IDevice_GetStringNodeValue(d, "DeviceUserID", &v);
         }},
        {"SetStringNodeValue", [](void* d) { return ovra_IDevice_SetStringNodeValue(d, "DeviceUserID", "x"); }},
        {"GetBooleanNodeValue",
         [](void* d) {
             bool v = false;
             return ovra_IDevice_GetBooleanNodeValue(d, "ReverseX", &v);
         }},
        {"SetBooleanNodeValue", [](void* d) { return ovra_IDevice_SetBooleanNodeValue(d, "ReverseX", true); }},
        {"GetEnumNodeValuesList",
         [](void* d) {
             const char** list = nullptr;
             uint32_t count = 0;
             return ovra_IDevice_GetEnumNodeValuesList(d, "PixelFormat", &list, &count);
         }},
        {"GetEnumNodeEntriesList",
         [](void* d) {
             void** list = nullptr;
             uint32_t count = 0;
             return ovra_IDevice_GetEnumNodeEntriesList(d, "PixelFormat", &list, &count);
         }},
        {"CommandNodeExecute", [](void* d) { return ovra_IDevice_CommandNodeExecute(d, "AcquisitionStop"); }},
        {"CommandNodeIsDone",
         [](void* d) {
             bool v = false;
             return ovra_IDevice_CommandNodeIsDone(d, "AcquisitionStop", &v);
         }},
    };
}

// Calls of a kind the node does not have (its name exists).
std::vector<SCall> WrongKindCalls()
{
    // Each feature named here exists, so the failure has to be reported as a wrong kind and not as
    // a missing node. The features are the ones ByNameCalls uses with success, which rules out the
    // feature itself as the cause.
    return {
        {"integer read of a string",
         [](void* d) {
             int64_t v = 0;
             return ovra_IDevice_GetIntegerNodeValue(d, "DeviceUserID", &v);
         }},
        {"integer write of a string", [](void* d) { return ovra_IDevice_SetIntegerNodeValue(d, "DeviceUserID", 1); }},
        {"integer minimum of a float",
         [](void* d) {
             int64_t v = 0;
             return ovra_IDevice_GetIntegerNodeMin(d, "Gain", &v);
         }},
        {"integer maximum of a float",
         [](void* d) {
             int64_t v = 0;
             return ovra_IDevice_GetIntegerNodeMax(d, "Gain", &v);
         }},
        {"integer increment of a float",
         [](void* d) {
             int64_t v = 0;
             return ovra_IDevice_GetIntegerNodeIncrement(d, "Gain", &v);
         }},
        {"integer representation of a command",
         [](void* d) {
             ovra_REPRESENTATION v{};
             return ovra_IDevice_GetIntegerNodeRepresentation(d, "AcquisitionStop", &v);
         }},
        {"float read of an integer",
         [](void* d) {
             double v = 0;
             return ovra_IDevice_GetFloatNodeValue(d, "Width", &v);
         }},
        {"float write of an integer", [](void* d) { return ovra_IDevice_SetFloatNodeValue(d, "Width", 64.0); }},
        {"float minimum of an integer",
         [](void* d) {
             double v = 0;
             return ovra_IDevice_GetFloatNodeMin(d, "Width", &v);
         }},
        {"float maximum of an integer",
         [](void* d) {
             double v = 0;
             return ovra_IDevice_GetFloatNodeMax(d, "Width", &v);
         }},
        {"float unit of an integer",
         [](void* d) {
             const char* v = nullptr;
             return ovra_IDevice_GetFloatNodeUnit(d, "Width", &v);
         }},
        {"float representation of a boolean",
         [](void* d) {
             ovra_REPRESENTATION v{};
             return ovra_IDevice_GetFloatNodeRepresentation(d, "ReverseX", &v);
         }},
        {"string read of a command",
         [](void* d) {
             const char* v = nullptr;
             return ovra_IDevice_GetStringNodeValue(d, "AcquisitionStop", &v);
         }},
        {"string write of text that is no number to an integer",
         [](void* d) { return ovra_IDevice_SetStringNodeValue(d, "Width", "wide"); }},
        {"boolean read of an integer",
         [](void* d) {
             bool v = false;
             return ovra_IDevice_GetBooleanNodeValue(d, "Width", &v);
         }},
        {"boolean write of a float", [](void* d) { return ovra_IDevice_SetBooleanNodeValue(d, "Gain", true); }},
        {"enumeration values of an integer",
         [](void* d) {
             const char** list = nullptr;
             uint32_t count = 0;
             return ovra_IDevice_GetEnumNodeValuesList(d, "Width", &list, &count);
         }},
        {"enumeration entries of a string",
         [](void* d) {
             void** list = nullptr;
             uint32_t count = 0;
             return ovra_IDevice_GetEnumNodeEntriesList(d, "DeviceUserID", &list, &count);
         }},
        {"execute of an integer", [](void* d) { return ovra_IDevice_CommandNodeExecute(d, "Width"); }},
        {"command state of an enumeration",
         [](void* d) {
             bool v = false;
             return ovra_IDevice_CommandNodeIsDone(d, "PixelFormat", &v);
         }},
    };
}

// The node-handle calls that go to the camera, on nodes taken while
// connected.
std::vector<SNodeCall> NodeHandleCalls()
{
    // The order matters: the first test takes one handle per entry from one call of this function
    // and pairs them by index with the entries of a second call. The list therefore has to come
    // out the same each time.
    return {
        {"SetIntegerNodeValue", "Width", [](void* n) { return ovra_INode_SetIntegerNodeValue(n, 64); }},
        {"SetFloatNodeValue", "Gain", [](void* n) { return ovra_INode_SetFloatNodeValue(n, 1.0); }},
        {"SetStringNodeValue", "DeviceUserID", [](void* n) { return ovra_INode_SetStringNodeValue(n, "x"); }},
        {"SetBooleanNodeValue", "ReverseX", [](void* n) { return ovra_INode_SetBooleanNodeValue(n, true); }},
        {"CommandNodeExecute", "AcquisitionStop", [](void* n) { return ovra_INode_CommandNodeExecute(n); }},
    };
}

// The image-queue calls that need a connected camera.
std::vector<SCall> QueueCalls()
{
    return {
        {"WaitForImage", [](void* d) { return ovra_IDevice_WaitForImage(d, 0.05); }},
        {"ClearImageBuffer", [](void* d) { return ovra_IDevice_ClearImageBuffer(d); }},
        {"ResetImageQueue", [](void* d) { return ovra_IDevice_ResetImageQueue(d); }},
    };
}

// Shared steps for tests that check a failing call and its reason together. The last error is
// emptied before the call under test, so a code found afterwards can't be left over from setup or
// from an earlier call.
class CapiReasons : public CApiTest
{
protected:
    // The exports take a bare void*, so the pointer is first turned into the interface and only
    // then loses its type. A direct cast from another class type could give a different address if
    // that class has several bases.
    void* Api() { return static_cast<void*>(static_cast<IOpticoreAPI*>(api.get())); }
    void TearDown() override
    {
        // The callback registration sits in a process-wide instance and would outlive the test,
        // making the next registration fail. The registered function is read back and passed on
        // because unregistering with a different one is refused. This also covers tests that end
        // early on a failed ASSERT.
        if (CCallbackEventHandler::Instance().Function() != nullptr)
            ovra_ICameraAPI_UnregisterCallback(Api(), CCallbackEventHandler::Instance().Function());
        CApiTest::TearDown();
    }
    // The camera's handle, listed by a search and not connected.
    void* Listed()
    {
        IDevice* device = FindCamera();
        // ASSERT macros can't be used in a function that returns a value, so a null device is
        // recorded as a failure and still returned. Callers stop on it with their own ASSERT_NE.
        EXPECT_NE(device, nullptr);
        return static_cast<void*>(device);
    }
    // Each call answers false and leaves `code` as the last error.
    void ExpectEveryCallFails(const std::vector<SCall>& calls, void* device, uint16_t code, const std::string& state)
    {
        // EXPECT checks keep the loop going after a failure, so one run shows every call that
        // answers wrongly, each with its name and the state of the camera.
        for (const SCall& c : calls) {
            // Reading with true also resets the error. Without this, a call that fails silently
            // could pass on the code of the call before it, since the whole list expects the same
            // code.
            ovra_ICameraAPI_GetLastError(Api(), true);
            EXPECT_FALSE(c.call(device)) << c.what << " " << state;
            EXPECT_EQ(ovra_ICameraAPI_GetLastError(Api(), true), code) << c.what << " " << state;
        }
    }
};

// Takes one camera through three phases: listed, connected just long enough to collect node
// handles, and disconnected. The same lists run in the first and last phase, so a camera that was
// once connected must give the same reason as one that never was.
TEST_F(CapiReasons, EveryCallOnACameraNotConnectedSaysSo)
{
    void* device = Listed();
    ASSERT_NE(device, nullptr);
    ExpectEveryCallFails(ByNameCalls(), device, OVRA_ERROR_DISCONNECTED, "on a camera never connected");
    ExpectEveryCallFails(QueueCalls(), device, OVRA_ERROR_DISCONNECTED, "on a camera never connected");
    ovra_ICameraAPI_GetLastError(Api(), true);
    EXPECT_FALSE(ovra_IDevice_Disconnect(device)) << "nothing to disconnect";
    EXPECT_EQ(ovra_ICameraAPI_GetLastError(Api(), true), OVRA_ERROR_DISCONNECTED);

    ASSERT_TRUE(ovra_IDevice_Connect(device));
    // The handles are collected now and used only after the disconnect, to show that a handle
    // outlasting the connection fails with a reason.
    std::vector<void*> nodes;
    for (const SNodeCall& c : NodeHandleCalls()) {
        nodes.push_back(ovra_IDevice_GetNode(device, c.feature));
        ASSERT_NE(nodes.back(), nullptr) << c.feature;
    }
    ASSERT_TRUE(ovra_IDevice_Disconnect(device));
    ExpectEveryCallFails(ByNameCalls(), device, OVRA_ERROR_DISCONNECTED, "after the disconnect");
    ExpectEveryCallFails(QueueCalls(), device, OVRA_ERROR_DISCONNECTED, "after the disconnect");
    const std::vector<SNodeCall> nodeCalls = NodeHandleCalls();
    // Entry i goes with handle i, for example SetIntegerNodeValue with the Width handle at 0.
    // ExpectEveryCallFails doesn't fit here because it passes one and the same handle to each
    // call.
    for (size_t i = 0; i < nodeCalls.size(); ++i) {
        ovra_ICameraAPI_GetLastError(Api(), true);
        EXPECT_FALSE(nodeCalls[i].call(nodes[i])) << "node handle " << nodeCalls[i].what;
        EXPECT_EQ(ovra_ICameraAPI_GetLastError(Api(), true), OVRA_ERROR_DISCONNECTED)
            << "node handle " << nodeCalls[i].what;
    }
    // No reset is needed first: the last read in the loop above already emptied the error.
    EXPECT_FALSE(ovra_IDevice_Disconnect(device)) << "disconnected already";
    EXPECT_EQ(ovra_ICameraAPI_GetLastError(Api(), true), OVRA_ERROR_DISCONNECTED);
}

TEST_F(CapiReasons, AMissingNameOrANodeOfAnotherKindSaysSo)
{
    void* device = Listed();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(ovra_IDevice_Connect(device));
    ovra_ICameraAPI_GetLastError(Api(), true);
    EXPECT_EQ(ovra_IDevice_GetNode(device, "NoSuchFeature"), nullptr);
    EXPECT_EQ(ovra_ICameraAPI_GetLastError(Api(), true), OVRA_ERROR_NO_SUCH_NODE);
    ExpectEveryCallFails(WrongKindCalls(), device, OVRA_ERROR_WRONG_NODE_KIND, "");
    // The calls of the right kind still answer, and leave nothing behind.
    for (const SCall& c : ByNameCalls()) {
        // The label is a const char*, so it is made a std::string to compare the text; a plain ==
        // would compare addresses.
        if (std::string(c.what) == "SetStringNodeValue")
            continue; // the camera keeps the user name in memory it may refuse
        // The same list that had to fail without a connection must now succeed, which shows that
        // those failures came from the camera's state and not from a bad feature name or argument.
        EXPECT_TRUE(c.call(device)) << c.what;
    }
    // Read once after the loop. The error was empty when the loop began, because
    // ExpectEveryCallFails ends each step with a resetting read.
    EXPECT_EQ(ovra_ICameraAPI_GetLastError(Api(), true), 0u);
}

// A start whose image buffers cannot be prepared (a queue of the caller's
// buffers that were never handed over) says so.
TEST_F(CapiReasons, AStartWithoutImageBuffersSaysSo)
{
    void* device = Listed();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(ovra_IDevice_Connect(device));
    // The queue is reset before it is set up again for the caller's buffers. This call needs the
    // connection made above; QueueCalls shows it failing without one.
    ASSERT_TRUE(ovra_IDevice_ResetImageQueue(device));
    // Asks for a queue of 4 user buffers, and the test then hands over none, which is what makes
    // the start below fail.
    ASSERT_TRUE(ovra_IDevice_InitUserImageQueue(device, 4));
    ovra_ICameraAPI_GetLastError(Api(), true);
    EXPECT_FALSE(ovra_IDevice_CommandNodeExecute(device, "AcquisitionStart"));
    EXPECT_EQ(ovra_ICameraAPI_GetLastError(Api(), true), OVRA_ERROR_NO_IMAGE_BUFFERS);
}

// An enumeration's list is whole, or the call fails with the reason the
// read of an entry's availability failed: after the disconnect (the camera
// can no longer be asked whether its colour entries are available) and
// inside the connect's handler (where the read is refused).
std::atomic<int> g_listAnswer{-1};
// Holds a meaningful value only once g_listAnswer has left -1. The handler's results travel
// through globals because a plain function pointer can't carry captured state.
std::atomic<uint32_t> g_listCount{0};
// Wider than the 16-bit error codes it is compared with, so the starting -1 can't be mistaken for
// a real code.
std::atomic<int> g_listCode{-1};

void ListInsideTheConnect(void* cameraApi, void* device, uint32_t type, const _OVRA_CALLbackInfo*)
{
    if (type != OVRA_EVENT_CONNECT)
        return;
    ovra_ICameraAPI_GetLastError(cameraApi, true);
    const char** list = nullptr;
    uint32_t count = 0;
    const bool answer = ovra_IDevice_GetEnumNodeValuesList(device, "PixelFormat", &list, &count);
    // Read straight after the list call, before anything else could change the last error.
    g_listCode.store(ovra_ICameraAPI_GetLastError(cameraApi, true));
    g_listCount.store(count);
    // Stored last, as the sign that the handler ran: whoever sees 0 or 1 here also finds the
    // matching count and code.
    g_listAnswer.store(answer ? 1 : 0);
}

TEST_F(CapiReasons, AnEnumerationListIsWholeOrSaysWhy)
{
    void* device = Listed();
    ASSERT_NE(device, nullptr);
    // Resetting the answer alone is enough, since the handler writes the count and code before it.
    g_listAnswer.store(-1);
    // Registered before the connect so that the connect event reaches it, and removed right after,
    // so the later calls and the disconnect run without a handler.
    ASSERT_TRUE(ovra_ICameraAPI_RegisterCallback(Api(), ListInsideTheConnect));
    ASSERT_TRUE(ovra_IDevice_Connect(device));
    ASSERT_TRUE(ovra_ICameraAPI_UnregisterCallback(Api(), ListInsideTheConnect));

    // The colour camera lists all eight formats, four of them available
    // only on a colour sensor.
    const char** list = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(ovra_IDevice_GetEnumNodeValuesList(device, "PixelFormat", &list, &count));
    ASSERT_EQ(count, 8u);
    ASSERT_GE(g_listAnswer.load(), 0) << "the connect's handler ran";
    // Both outcomes are allowed inside the handler. A true answer must bring all 8 formats, so
    // true with only 4 fails; a false answer must give the in-callback reason.
    if (g_listAnswer.load() == 1)
        EXPECT_EQ(g_listCount.load(), count) << "inside the handler: a part of the list";
    else
        EXPECT_EQ(g_listCode.load(), OVRA_ERROR_IN_CALLBACK) << "inside the handler";

    // Both handles are taken while connected, for use after the disconnect.
    void* pixelFormat = ovra_IDevice_GetNode(device, "PixelFormat");
    void* colour = ovra_IDevice_GetNode(device, "SensorColorReg");
    ASSERT_NE(pixelFormat, nullptr);
    ASSERT_NE(colour, nullptr);
    ASSERT_TRUE(ovra_IDevice_Disconnect(device));
    // Drops the value held for the colour register. If it stayed, the list could still be answered
    // without the camera and the failure expected below would not occur.
    ovra_INode_InvalidateNode(colour); // only the camera can tell again
    ovra_ICameraAPI_GetLastError(Api(), true);
    // 99 is neither the empty count nor the full 8, so a 0 afterwards proves that the failed call
    // wrote the count itself.
    count = 99;
    EXPECT_FALSE(ovra_INode_GetEnumNodeValuesList(pixelFormat, &list, &count)) << count << " entries";
    EXPECT_EQ(ovra_ICameraAPI_GetLastError(Api(), true), OVRA_ERROR_DISCONNECTED);
    EXPECT_EQ(count, 0u) << "a failed list is empty";
    // By name: the thread's list of the call before (eight formats) is not
    // handed out again.
    count = 99;
    EXPECT_FALSE(ovra_IDevice_GetEnumNodeValuesList(device, "PixelFormat", &list, &count));
    EXPECT_EQ(count, 0u) << "a failed list is empty, never an earlier call's";
}

// -1 means the handler has not run, 0 that the disconnect was refused, 1 that it was accepted. The
// test polls this value.
std::atomic<int> g_disconnectAnswer{-1};
std::atomic<int> g_disconnectCode{-1};

void DisconnectInsideTheLoss(void* cameraApi, void* device, uint32_t type, const _OVRA_CALLbackInfo*)
{
    if (type != OVRA_EVENT_DISCONNECT)
        return;
    ovra_ICameraAPI_GetLastError(cameraApi, true);
    const bool answer = ovra_IDevice_Disconnect(device);
    // The code has to be stored before the answer. The test waits on the answer alone, so in the
    // other order it could wake up and still read -1 as the code.
    g_disconnectCode.store(ovra_ICameraAPI_GetLastError(cameraApi, true));
    g_disconnectAnswer.store(answer ? 1 : 0);
}

// Only its address matters: it fills the registration so that further attempts can be refused.
void OtherCallback(void*, void*, uint32_t, const _OVRA_CALLbackInfo*)
{}

TEST_F(CapiReasons, ADisconnectRefusedInsideTheLossHandlerSaysSo)
{
    g_disconnectAnswer.store(-1);
    g_disconnectCode.store(-1);
    api->SetHeartbeatTime(0.125);
    void* device = Listed();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(ovra_IDevice_Connect(device));
    // Left registered at the end of the test; TearDown removes it.
    ASSERT_TRUE(ovra_ICameraAPI_RegisterCallback(Api(), DisconnectInsideTheLoss));
    camera->InjectFault(EFault::Drop, 100000); // the camera falls silent
    // Returns as soon as the handler has stored its answer, with 30 seconds as the limit. It is an
    // ASSERT because the checks below would otherwise look at the starting -1 values.
    ASSERT_TRUE(WaitFor([] { return g_disconnectAnswer.load() >= 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(g_disconnectAnswer.load(), 0) << "a refused call answers false";
    EXPECT_EQ(g_disconnectCode.load(), OVRA_ERROR_IN_CALLBACK);
}

TEST_F(CapiReasons, ASecondRegistrationSaysWhyItIsRefused)
{
    ASSERT_TRUE(ovra_ICameraAPI_RegisterCallback(Api(), OtherCallback));
    ovra_ICameraAPI_GetLastError(Api(), true);
    // Tries the registered function again and then a different one. Both are refused, so
    // registering the same function twice is not accepted as a harmless repeat.
    for (ovra_CALLBACK_FUNCTION second : {OtherCallback, DisconnectInsideTheLoss}) {
        EXPECT_FALSE(ovra_ICameraAPI_RegisterCallback(Api(), second));
        EXPECT_EQ(ovra_ICameraAPI_GetLastError(Api(), true), OVRA_ERROR_CALLBACK_MISMATCH);
    }
    // Unregistering needs the function that is registered; another one is refused and, as the last
    // check shows, leaves the registration in place.
    EXPECT_FALSE(ovra_ICameraAPI_UnregisterCallback(Api(), DisconnectInsideTheLoss));
    EXPECT_EQ(ovra_ICameraAPI_GetLastError(Api(), true), OVRA_ERROR_CALLBACK_MISMATCH);
    EXPECT_EQ(CCallbackEventHandler::Instance().Function(), &OtherCallback) << "the first stays";
}

} // namespace
} // namespace ovra::test
