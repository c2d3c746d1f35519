// A plugged simulated camera, its node opened through the in-process seam,
// and request helpers in the records' own terms.
#pragma once

#include "OpticoreRecords.h"
#include "U3VSimCamera.h"
#include "UsbHostLayer.h"
#include "UsbcamdrvHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <thread>

namespace ovra {
namespace test {

// Waits for `condition` up to `timeoutMs`.
inline bool WaitFor(const std::function<bool()>& condition, unsigned timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The camera the driver tests start from: a small Mono8 image, payload
// blocks of any size (alignment 1), and scratch memory for the channel's
// write-and-read-back cases.
inline SU3VSimConfig DriverTestCamera()
{
    SU3VSimConfig config;
    config.alignmentExponent = 0;
    config.width = 64;
    config.height = 48;
    config.scratchBytes = 0x4000;
    return config;
}

class UsbcamdrvFixture : public ::testing::Test
{
protected:
    void SetUp() override { host::layer::SetTimeScale(1.0); }

    void TearDown() override
    {
        if (fd >= 0)
            host->Close(fd);
        fd = -1;
        host.reset();
    }

    int Plug(const SU3VSimConfig& options = DriverTestCamera(), const std::vector<int>& order = {})
    {
        camera = std::make_shared<CU3VSimCamera>(options);
        minor = host->Plug(camera, order);
        return minor;
    }

    void PlugAndOpen(const SU3VSimConfig& options = DriverTestCamera())
    {
        ASSERT_GE(Plug(options), 0);
        fd = host->Open(host::CUsbcamdrvHost::NodePath(minor).c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
    }

    int Request(unsigned long code, void* arg = nullptr) { return host->Ioctl(fd, code, arg); }
    bool Ok(unsigned long code, void* arg = nullptr) { return Request(code, arg) == 0; }

    std::unique_ptr<_U3VGenCPRequest> GenCP(uint32_t command, uint32_t space, uint64_t address, uint32_t length,
                                            uint32_t flags = 1)
    {
        auto req = std::make_unique<_U3VGenCPRequest>();
        std::memset(req.get(), 0, sizeof(*req));
        req->Command = command;
        req->Flags = flags;
        req->AddressSpace = space;
        req->Address = address;
        req->Length = length;
        return req;
    }

    bool Write32(uint32_t space, uint64_t address, uint32_t value)
    {
        auto req = GenCP(1, space, address, 4);
        std::memcpy(req->Data, &value, 4);
        return Ok(OVRA_U3V_GENCP_REQUEST, req.get());
    }

    bool Read32(uint32_t space, uint64_t address, uint32_t& value)
    {
        auto req = GenCP(0, space, address, 4);
        if (!Ok(OVRA_U3V_GENCP_REQUEST, req.get()))
            return false;
        std::memcpy(&value, req->Data, 4);
        return true;
    }

    bool DriverControl(uint32_t operation, uint32_t selector, uint32_t value)
    {
        _U3VDriverControl rec{operation, selector, value};
        return Ok(OVRA_U3V_DRIVER_CONTROL, &rec);
    }

    // Channel initialised, queue of `frames`, buffers for the camera's payload.
    void PrepareStream(bool synchronous, uint32_t frames = 4)
    {
        ASSERT_TRUE(DriverControl(OVRA_U3V_CONTROL_SYNCHRONOUS_CAPTURE, 0, synchronous ? 1 : 0));
        ASSERT_TRUE(Ok(OVRA_U3V_SETUP_CONTROL));
        _U3VValue32 count{frames};
        ASSERT_TRUE(Ok(OVRA_U3V_INIT_QUEUE, &count));
        _U3VValue32 payload{camera->PeekU32(kU3VSirmAddress + 8)};
        ASSERT_TRUE(Ok(OVRA_U3V_ALLOCATE_BUFFERS, &payload));
    }

    // SI Control 0, then the buffers and the queue released.
    void ReleaseStream()
    {
        ASSERT_TRUE(Write32(2, 4, 0));
        ASSERT_TRUE(Ok(OVRA_U3V_FREE_BUFFERS));
        ASSERT_TRUE(Ok(OVRA_U3V_DEINIT_QUEUE));
    }

    // The node closed and a fresh host, for the next case of a table.
    void RestartHost()
    {
        if (fd >= 0)
            host->Close(fd);
        fd = -1;
        host.reset();
        host = std::make_unique<host::CUsbcamdrvHost>();
    }

    // Takes the next ready frame within the deadline.
    bool GetFrame(_U3VFrameInfo& info, unsigned timeoutMs = 5000)
    {
        return WaitFor([&] { return Ok(OVRA_U3V_GET_FRAME, &info); }, timeoutMs);
    }

    std::unique_ptr<host::CUsbcamdrvHost> host = std::make_unique<host::CUsbcamdrvHost>();
    std::shared_ptr<CU3VSimCamera> camera;
    int minor = -1;
    int fd = -1;
};

} // namespace test
} // namespace ovra
