// Texts and lists live in the calling thread's buffers: storage is kept while
// a list keeps its length and replaced when it changes, the two driver
// versions share one text, and two threads never see each other's results.
#include "Opticore.h"

#include "RecordingFakes.h"
#include "ReturnBuffers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace capitest;

namespace {

TEST(CapiBuffers, DeviceListKeepsItsStorageWhileTheCountStaysAndIsEmptyAsNull)
{
    CRecordingDevice a, b, c;
    CRecordingApi api;
    api.devices = {&a, &b, &c};

    void** first = nullptr;
    uint32_t count = 0;
    ovra_ICameraAPI_GetAllDevices(Handle(api), &first, &count);
    ASSERT_EQ(count, 3u);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first[0], Handle(a));
    EXPECT_EQ(first[2], Handle(c));

    // Same count: same storage, contents refreshed.
    api.devices = {&c, &b, &a};
    void** second = nullptr;
    ovra_ICameraAPI_GetAllDevices(Handle(api), &second, &count);
    EXPECT_EQ(second, first);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(second[0], Handle(c));

    // None: null and 0.
    api.devices.clear();
    void** none = reinterpret_cast<void**>(0x1);
    count = 7;
    ovra_ICameraAPI_GetAllDevices(Handle(api), &none, &count);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(count, 0u);
    const TReturnArray<void*>& field = CReturnBuffers::ForThisThread().deviceArrays[kDevicesAll];
    EXPECT_EQ(field.data, nullptr);
    EXPECT_EQ(field.count, 0u);

    // Three again: a fresh array with the new contents.
    api.devices = {&b, &a, &c};
    void** again = nullptr;
    ovra_ICameraAPI_GetAllDevices(Handle(api), &again, &count);
    ASSERT_EQ(count, 3u);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[0], Handle(b));
    EXPECT_EQ(again[1], Handle(a));
    EXPECT_EQ(again[2], Handle(c));

    // A null handle hands out the empty list rather than leaving the caller's
    // pointers unset.
    void** unset = again;
    count = 3;
    ovra_ICameraAPI_GetAllDevices(nullptr, &unset, &count);
    EXPECT_EQ(unset, nullptr);
    EXPECT_EQ(count, 0u);
}

TEST(CapiBuffers, DeviceByIpListsEveryDeviceOfTheAddressInItsOwnField)
{
    CRecordingDevice a, b; // both report 10.77.0.10
    CRecordingApi api;
    api.devices = {&a, &b};
    void** all = nullptr;
    void** byIp = nullptr;
    uint32_t allCount = 0, byIpCount = 0;
    ovra_ICameraAPI_GetAllDevices(Handle(api), &all, &allCount);
    ovra_ICameraAPI_GetDeviceByIp(Handle(api), 0x0A4D000A, &byIp, &byIpCount);
    ASSERT_EQ(byIpCount, 2u);
    EXPECT_EQ(byIp[0], Handle(a));
    EXPECT_EQ(byIp[1], Handle(b));
    EXPECT_NE(byIp, all) << "each list has its own field";
    EXPECT_EQ(allCount, 2u);

    ovra_ICameraAPI_GetDeviceByIp(Handle(api), 0x0A4D0063, &byIp, &byIpCount);
    EXPECT_EQ(byIp, nullptr);
    EXPECT_EQ(byIpCount, 0u);
    EXPECT_EQ(all[1], Handle(b)) << "the other list is untouched";
}

TEST(CapiBuffers, LastErrorWithClearGivesTheCodeThenZero)
{
    CRecordingApi api;
    EXPECT_EQ(ovra_ICameraAPI_GetLastError(Handle(api), true), 8u);
    EXPECT_EQ(ovra_ICameraAPI_GetLastError(Handle(api), true), 0u);
}

TEST(CapiBuffers, DriverVersionsShareOneText)
{
    CRecordingApi api;
    const char* gev = ovra_ICameraAPI_GetGevDriverVersion(Handle(api));
    EXPECT_STREQ(gev, "gev 1.0");
    const char* u3v = ovra_ICameraAPI_GetU3VDriverVersion(Handle(api));
    EXPECT_EQ(u3v, gev);
    EXPECT_STREQ(gev, "u3v 2.0") << "the earlier pointer now shows the other version";

    // Every other text keeps its own field.
    const char* version = ovra_ICameraAPI_GetAPIVersion(Handle(api));
    EXPECT_NE(version, gev);
    EXPECT_STREQ(gev, "u3v 2.0");
}

TEST(CapiBuffers, RepeatedTextCallsReuseTheFieldAndOtherTextsKeepTheirs)
{
    CRecordingDevice device;
    const char* maker = ovra_IDevice_GetManufacturerName(Handle(device));
    const char* model = ovra_IDevice_GetModelName(Handle(device));
    EXPECT_EQ(ovra_IDevice_GetManufacturerName(Handle(device)), maker);
    EXPECT_STREQ(maker, "maker");
    EXPECT_STREQ(model, "model");

    // Out-parameter form: the pointer shows the field even on failure.
    const char* unit = nullptr;
    ASSERT_TRUE(ovra_IDevice_GetFloatNodeUnit(Handle(device), "Gain", &unit));
    const char* again = nullptr;
    EXPECT_FALSE(ovra_IDevice_GetFloatNodeUnit(Handle(device), "missing", &again));
    EXPECT_EQ(again, unit);
    EXPECT_STREQ(again, "us") << "the failed call left the previous text";
}

TEST(CapiBuffers, TextListStorageFollowsTheListLength)
{
    CRecordingDevice device;
    const char** first = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(ovra_IDevice_GetEnumNodeValuesList(Handle(device), "PixelFormat", &first, &count));
    ASSERT_EQ(count, 2u);
    device.enumValues = {"Mono16", "RGB8"};
    const char** second = nullptr;
    ASSERT_TRUE(ovra_IDevice_GetEnumNodeValuesList(Handle(device), "PixelFormat", &second, &count));
    EXPECT_EQ(second, first);
    EXPECT_STREQ(second[0], "Mono16");
    EXPECT_STREQ(second[1], "RGB8");

    device.enumValues.clear();
    ASSERT_TRUE(ovra_IDevice_GetEnumNodeValuesList(Handle(device), "PixelFormat", &second, &count));
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(count, 0u);
}

// A rendezvous of two threads, with a deadline so a fault cannot hang the run.
class CStep
{
public:
    void Reach(int step)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_step = std::max(m_step, step);
        m_changed.notify_all();
    }
    bool Await(int step)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_step >= step; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_step = 0;
};

class CNamedDevice : public CRecordingDevice
{
public:
    explicit CNamedDevice(std::string serial) : m_serial(std::move(serial)) {}
    std::string GetSerialNumber() const override { return m_serial; }

private:
    std::string m_serial;
};

TEST(CapiBuffers, TwoThreadsGetIndependentTextsAndListsFreedAtThreadExit)
{
    CNamedDevice left("LEFT-0001"), right("RIGHT-0002");
    CRecordingApi api;
    api.devices = {&left, &right};
    CStep steps;
    const char* leftText = nullptr;
    const char* rightText = nullptr;
    std::string leftAfter, rightAfter;
    void** leftList = nullptr;
    void** rightList = nullptr;

    std::thread first([&] {
        leftText = ovra_IDevice_GetSerialNumber(Handle(left));
        uint32_t n = 0;
        ovra_ICameraAPI_GetAllDevices(Handle(api), &leftList, &n);
        steps.Reach(1);
        if (!steps.Await(2))
            return;
        // The other thread's calls of the same exports changed nothing here.
        leftAfter = leftText;
        leftAfter += leftList[0] == Handle(left) ? " list ok" : " list changed";
        steps.Reach(3);
    });
    std::thread second([&] {
        if (!steps.Await(1))
            return;
        api.devices = {&right, &left};
        rightText = ovra_IDevice_GetSerialNumber(Handle(right));
        uint32_t n = 0;
        ovra_ICameraAPI_GetAllDevices(Handle(api), &rightList, &n);
        rightAfter = rightText;
        rightAfter += rightList[0] == Handle(right) ? " list ok" : " list changed";
        steps.Reach(2);
        steps.Await(3);
    });
    first.join();
    second.join();

    EXPECT_NE(leftText, rightText);
    EXPECT_NE(leftList, rightList);
    EXPECT_EQ(leftAfter, "LEFT-0001 list ok");
    EXPECT_EQ(rightAfter, "RIGHT-0002 list ok");
    // Both threads have ended: their records were destroyed with them (the
    // sanitizer run reports any array or text they failed to free).
}

} // namespace
