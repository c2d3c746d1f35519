// A fresh filter driver on its user-space layer, with strict caller memory,
// the stream port set, and checks after every test that the layer saw no
// fault and that nothing is left allocated or mapped once the cameras are
// gone.
#pragma once

#include "CGvspInjector.h"
#include "GvspPacketBuilder.h"
#include "NetcamdrvHost.h"
#include "OpticoreRecords.h"

extern "C" {
#include "netcamdrv_layer.h"
}

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace ovra {
namespace test {

// The driver's port request, the packet builder and the injector all take this one value; they
// have to agree for the injected packets to count as stream data.
constexpr uint16_t kStreamPort = 50010;
constexpr uint32_t kCameraA = 0xC0A80A0A; // 192.168.10.10
constexpr uint32_t kCameraB = 0xC0A80A0B;
// Image buffer per record unless a test says otherwise: the largest test image.
constexpr uint32_t kBufferBytes = 640 * 480;

// Tests register cameras with InitDevice, feed packets with SendBlock and collect images with
// GetImageInfo, Pop and Hold. CheckQueueInvariant and Slot look past the requests into the
// driver's own device record.
class CNetcamdrvTest : public ::testing::Test
{
protected:
    CNetcamdrvTest() : host(host::CNetcamdrvHost::SOptions{true}), builder(kStreamPort), injector(host, kStreamPort) {}

    void SetUp() override
    {
        _GevPortRequest port{kStreamPort};
        ASSERT_EQ(host.Ioctl(OVRA_GEV_SET_PORT, &port), 0);
        // The result is dropped on purpose: it takes out what the set-up logged, before the test
        // body runs.
        host.Layer().TakeLog();
    }

    void TearDown() override
    {
        // Compared before the clean-up, so the list holds what the test itself caused. Comparing
        // whole vectors prints the fault texts on a mismatch.
        EXPECT_EQ(host.Layer().Faults(), std::vector<std::string>{});
        // The driver may still have a caller buffer mapped, so it is reset before each buffer is
        // freed. The reset further down also covers tests that registered no buffer.
        for (void* buffer : callerBuffers)
            ExitAllThenFree(buffer);
        host.Layer().ResetDriver();
        // Read only after the reset, because a registered camera legitimately owns memory until
        // then.
        const host::SLedger ledger = host.Layer().Ledger();
        EXPECT_EQ(ledger.heapBlocks, 0u);
        EXPECT_EQ(ledger.vmallocBlocks, 0u);
        EXPECT_EQ(ledger.callerMappings, 0u);
        EXPECT_EQ(ledger.kernelViews, 0u);
        EXPECT_EQ(ledger.lockedPages, 0u);
        EXPECT_EQ(ledger.livePackets, 0u);
        EXPECT_EQ(ledger.packetsCreated, ledger.packetsFreed);
    }

    void ExitAllThenFree(void* buffer)
    {
        host.Layer().ResetDriver();
        host.Layer().FreeCallerBuffer(buffer);
    }

    int K(unsigned long code, void* record) { return host.Ioctl(code, record); }

    // Request 0, then request 19 with bufferSize as the library sends it
    // with the payload size at acquisition start (0: no buffers yet).
    bool InitDevice(uint32_t camera, uint32_t count, uint32_t bufferSize = kBufferBytes)
    {
        _GevInitDeviceRequest request{camera, 0x0A000001, count};
        if (K(OVRA_GEV_INIT_DEVICE, &request) != 0)
            return false;
        _GevAllocateBuffersRequest allocate{camera, bufferSize};
        // With no buffer size or no records the second request is skipped and the call still
        // succeeds: InitDevice(kCameraA, 4, 0) registers the camera without image buffers.
        return bufferSize == 0 || count == 0 || K(OVRA_GEV_ALLOCATE_BUFFERS, &allocate) == 0;
    }

    void ExitDevice(uint32_t camera)
    {
        _GevCameraRequest request{camera};
        EXPECT_EQ(K(OVRA_GEV_EXIT_DEVICE, &request), 0);
    }

    // Request 2 into a registered caller record.
    bool GetImageInfo(uint32_t camera, _ImageInfo* info)
    {
        // Under strict caller memory the driver may only touch registered ranges. The result is
        // kept in ok so that the range is unregistered on failure too.
        host.Layer().RegisterCallerRange(info, sizeof(*info));
        _GevGetImageInfoRequest request{};
        request.CameraAddress = camera;
        request.ImageInfoAddress = reinterpret_cast<uintptr_t>(info);
        const bool ok = K(OVRA_GEV_GET_IMAGE_INFO, &request) == 0;
        host.Layer().UnregisterCallerRange(info);
        return ok;
    }

    // Pop and Hold return the outcome so that a test can expect a refusal; Pending, SetApi and
    // Statistic fail the test themselves when the driver refuses.
    bool Pop(uint32_t camera, uint32_t index)
    {
        _GevImageIndexRequest request{camera, index};
        return K(OVRA_GEV_POP_IMAGE, &request) == 0;
    }

    bool Hold(uint32_t camera, uint32_t index)
    {
        _GevImageIndexRequest request{camera, index};
        return K(OVRA_GEV_HOLD_IMAGE, &request) == 0;
    }

    uint32_t Pending(uint32_t camera)
    {
        _GevQueueStateRequest request{};
        request.CameraAddress = camera;
        EXPECT_EQ(K(OVRA_GEV_GET_PENDING_COUNT, &request), 0);
        return request.PendingCount;
    }

    void SetApi(uint32_t id, uint32_t value)
    {
        _GevSetApiParameterRequest request{};
        request.ParameterId = id;
        request.Value = value;
        EXPECT_EQ(K(OVRA_GEV_SET_API_PARAMETER, &request), 0);
    }

    uint64_t Statistic(uint32_t camera, uint32_t id)
    {
        _GevDeviceStatisticRequest request{camera, id, 0};
        EXPECT_EQ(K(OVRA_GEV_GET_DEVICE_STATISTIC, &request), 0);
        return request.Value;
    }

    // Sends the whole block in the builder's order. A test of loss or reordering has to send the
    // packets one by one instead.
    void SendBlock(uint32_t camera, const SGvspImage& image, uint32_t packetPayload)
    {
        for (const auto& packet : builder.Block(image, packetPayload))
            injector.Send(camera, packet);
    }

    // Every record of the camera's queue in exactly one list, the counts
    // adding up to the record count, every index where it was put.
    void CheckQueueInvariant(uint32_t camera)
    {
        // The lock keeps the lists still during the walk. Findings go into a string and are
        // checked after the unlock, so no assertion runs under the lock; a later finding replaces
        // an earlier one.
        host.Layer().SpinLock();
        GigEDevice* device = GigEFindDevice(camera);
        std::string problem;
        // A camera that is not registered, or has no queue yet, passes without any check.
        if (device && device->queueReady) {
            // A multiset keeps duplicates. With four records, one listed twice and another missing
            // still total 4, but their counts of 2 and 0 give them away below.
            std::multiset<const void*> seen;
            int total = 0;
            for (List* list : {device->freeList, device->filledList, device->heldList}) {
                int count = 0;
                for (ListNode* node = list->first; node; node = node->next, ++count)
                    seen.insert(node->value);
                if (count != list->count)
                    problem = "list count differs from its nodes";
                total += count;
            }
            if (total != static_cast<int>(device->imageCount))
                problem = "records do not add up to the record count";
            for (uint32_t n = 0; n < device->imageCount; ++n) {
                if (seen.count(&device->imageInfo[n]) != 1)
                    problem = "record " + std::to_string(n) + " not in exactly one list";
                if (device->imageInfo[n].Index != n)
                    problem = "index of record " + std::to_string(n) + " changed";
            }
        }
        host.Layer().SpinUnlock();
        EXPECT_EQ(problem, "");
    }

    uint64_t Slot(uint32_t camera, unsigned slot)
    {
        host.Layer().SpinLock();
        GigEDevice* device = GigEFindDevice(camera);
        // All ones marks a camera that was not found, as 0 is a normal counter value. The slot is
        // not range checked, so the caller must pass a valid one.
        const uint64_t value = device ? device->gvspStatistics[slot] : ~0ull;
        host.Layer().SpinUnlock();
        return value;
    }

    // Declared first because the injector is constructed from it; it is also destroyed after the
    // injector.
    host::CNetcamdrvHost host;
    CGvspPacketBuilder builder;
    CGvspInjector injector;
    // Buffers a test adds here are freed by TearDown, so the test must not free them itself.
    std::vector<void*> callerBuffers;
};

} // namespace test
} // namespace ovra
