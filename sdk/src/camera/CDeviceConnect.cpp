// CDevice: connect, disconnect, the packet-size search and the statistics step.
#include "CDevice.h"

#include "COpticoreAPI.h"

namespace ovra {

bool CDevice::Connect() { return false; }
void CDevice::Disconnect() {}
std::uint32_t CDevice::DetectOptimalGvspPacketSize() { return 0; }
bool CDevice::ConnectU3V() { return false; }
bool CDevice::ConnectGev() { return false; }
bool CDevice::ConnectSucceeded() { return false; }
bool CDevice::ConnectFailed() { return false; }
void CDevice::StatisticsStep() {}
bool CDevice::ReceiveTestPacket(CUdpSocket&, std::uint32_t) { return false; }

} // namespace ovra
