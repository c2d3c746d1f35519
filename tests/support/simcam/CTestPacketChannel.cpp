/*
 * Turns a qualifying write of the packet-size register into one queued datagram. The destination
 * is read from the camera's registers at that moment, so it has to be written before the fire bit.
 * A check that fails ends the call without sending.
 */
#include "CTestPacketChannel.h"

#include "BigEndian.h"
#include "GvspConstants.h"
#include "SimCameraImpl.h"

#include <chrono>

namespace ovra::test {

void CTestPacketChannel::OnRegisterWritten(uint32_t address, uint32_t value)
{
    if (address != gvcp::kRegPacketSize || (value & gvcp::kPacketSizeFireTest) == 0)
        return;
    const uint32_t packetSize = value & gvcp::kPacketSizeMask;
    const bool dontFragment = (value & gvcp::kPacketSizeDoNotFragment) != 0;
    // Keeps the size subtraction below from wrapping and leaves room for the header bytes written
    // into the buffer.
    if (packetSize < gvsp::kIpUdpHeaders + gvsp::kHeaderSize)
        return;
    if (dontFragment && packetSize > m_camera.m_config.emulatedMtu)
        return; // a real link drops it: that is what the packet-size search measures
    // An absent register reads as 0, the same as a destination that was not set.
    const uint32_t toIp = m_camera.m_space.PeekWord(gvcp::kRegStreamDestination).value_or(0);
    const uint32_t toPort = m_camera.m_space.PeekWord(gvcp::kRegStreamPort).value_or(0) & 0xFFFF;
    if (toIp == 0 || toPort == 0)
        return;

    CSimCamera::CImpl::SOutgoing out;
    out.due = CSimCamera::CImpl::TClock::now() + std::chrono::milliseconds(m_camera.m_config.testPacketDelayMs);
    out.fromIp = m_camera.m_currentIp;
    out.ephemeralPort = true;
    out.toIp = toIp;
    out.toPort = static_cast<uint16_t>(toPort);
    out.dontFragment = dontFragment;
    // A packet size of 1500 gives 1472 bytes, since the size counts the IP and UDP headers.
    out.bytes.assign(packetSize - gvsp::kIpUdpHeaders, 0);
    // GVSP header: status 0, block id (bytes 2-3; 0 unless the fault knob
    // says otherwise), then a recognisable fill.
    out.bytes[2] = static_cast<uint8_t>(m_camera.m_config.testPacketBlockId >> 8);
    out.bytes[3] = static_cast<uint8_t>(m_camera.m_config.testPacketBlockId);
    // Each byte holds the low eight bits of its own offset, so byte 256 is 0 again.
    for (size_t i = gvsp::kHeaderSize; i < out.bytes.size(); ++i)
        out.bytes[i] = static_cast<uint8_t>(i);
    out.note = "";
    m_camera.Queue(std::move(out));
}

} // namespace ovra::test
