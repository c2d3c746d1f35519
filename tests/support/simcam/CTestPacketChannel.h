#pragma once
// The default stream channel: it only fires test packets. A write of the
// packet-size register with the fire bit sends one datagram of P - 28 bytes
// (P less the IP and UDP headers) with block id 0 to the stream destination,
// when P fits the emulated MTU or fragmenting is allowed. With the
// do-not-fragment bit the datagram also leaves with IP DF set, so a real link
// MTU below P refuses it too.

#include "IStreamChannel.h"
#include "SimCamera.h"

namespace ovra::test {

class CTestPacketChannel : public IStreamChannel
{
public:
    explicit CTestPacketChannel(CSimCamera::CImpl& camera) : m_camera(camera) {}
    void OnRegisterWritten(uint32_t address, uint32_t value) override;

private:
    CSimCamera::CImpl& m_camera;
};

} // namespace ovra::test
