// The library's USB3 Vision path in this process, against the simulated
// USB3 Vision camera behind the test-side driver stand-in, with the camera
// connected. The handles are those the exported C functions take, so the
// viewer's wrapper classes drive this library instance. (Kept apart from the
// test: the library's own headers and the viewer's wrappers use the same
// names.)
#pragma once

#include <memory>

namespace ovra::test {

class CU3VSimCamera;

class CU3VFirmwareRig
{
public:
    CU3VFirmwareRig();
    ~CU3VFirmwareRig();
    CU3VFirmwareRig(const CU3VFirmwareRig&) = delete;
    CU3VFirmwareRig& operator=(const CU3VFirmwareRig&) = delete;

    // Starts the camera API, finds and connects the camera (test failures
    // are reported through gtest); false when any step failed.
    bool Start();
    void* ApiHandle() const;
    void* DeviceHandle() const;
    CU3VSimCamera& Camera();

private:
    class CImpl;
    std::unique_ptr<CImpl> m_impl;
};

} // namespace ovra::test
