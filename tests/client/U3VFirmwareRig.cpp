/*
 * Runs a gtest fixture outside a test of its own: Start sets it up and connects the camera, the
 * accessors lend out its objects, and the destructor disconnects before tearing down.
 */
#include "U3VFirmwareRig.h"

#include "U3VPathFixture.h"

namespace ovra::test {

// The fixture of the library's USB3 Vision path tests, driven by hand.
class CU3VFirmwareRig::CImpl : public CU3VPathTest
{
public:
    using CU3VPathTest::SetUp;
    using CU3VPathTest::TearDown;
    // Pure virtual in gtest's Test, so CImpl needs a body to be instantiable.
    void TestBody() override {}

    bool Start()
    {
        SetUp();
        StartApi();
        // A fatal assertion only returns from the function it is in, so it has to be looked for
        // here.
        if (::testing::Test::HasFatalFailure() || !api)
            return false;
        device = FindCamera();
        return device && device->Connect();
    }

    IDevice* device = nullptr;
    using CU3VPathTest::api;
    using CU3VPathTest::camera;
};

CU3VFirmwareRig::CU3VFirmwareRig() : m_impl(std::make_unique<CImpl>())
{}

CU3VFirmwareRig::~CU3VFirmwareRig()
{
    if (m_impl->device)
        m_impl->device->Disconnect();
    m_impl->TearDown();
}

bool CU3VFirmwareRig::Start()
{
    return m_impl->Start();
}

void* CU3VFirmwareRig::ApiHandle() const
{
    // The void pointer drops the type, so it must hold the interface's own address, which can
    // differ from the object's.
    return static_cast<void*>(static_cast<IOpticoreAPI*>(m_impl->api.get()));
}

void* CU3VFirmwareRig::DeviceHandle() const
{
    return static_cast<void*>(static_cast<IDevice*>(m_impl->device));
}

CU3VSimCamera& CU3VFirmwareRig::Camera()
{
    return *m_impl->camera;
}

} // namespace ovra::test
