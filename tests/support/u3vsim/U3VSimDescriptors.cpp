// The simulated USB3 Vision camera's USB descriptors: device, configuration
// with the interface variants of SU3VSimInterfaces, and strings.
#include "U3VSimCamera.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "U3VSimWire.h"

namespace ovra::test {

namespace {

// Builds the camera's descriptors from m_config on each call and hands them out by value.
// AddInterface and AddEndpoint append fixed-size records to one vector, and the order of the calls
// is the layout: an endpoint belongs to the interface record before it. The configuration's total
// length is known only at the end, so it is stored last. Strings come back as plain text and not
// as descriptor bytes.
void AddEndpoint(std::vector<uint8_t>& out, uint8_t address, uint8_t attributes, uint16_t maxPacket)
{
    // The packet size goes out low byte first: 1024 becomes 0x00, 0x04.
    out.insert(out.end(), {7, 5, address, attributes, static_cast<uint8_t>(maxPacket & 0xFF),
                           static_cast<uint8_t>(maxPacket >> 8), 0});
}

void AddInterface(std::vector<uint8_t>& out, uint8_t number, uint8_t endpoints, uint8_t protocol)
{
    // The endpoint count must equal the number of AddEndpoint calls that follow for this
    // interface.
    out.insert(out.end(), {9, 4, number, 0, endpoints, 0xEF, 0x05, protocol, 0});
}

constexpr uint8_t kBulk = 2;
constexpr uint8_t kInterrupt = 3;
constexpr uint8_t kControlInterruptIn = 0x84;
constexpr uint8_t kStreamInterruptIn = 0x85;

} // namespace

std::vector<uint8_t> CU3VSimCamera::DeviceDescriptor() const
{
    // Bytes 8 to 11 stay zero until the two ids are stored. The 1, 2, 3 near the end are the
    // string indexes StringDescriptor answers.
    std::vector<uint8_t> d = {18, 1, 0x00, 0x03, 0xEF, 0x02, 0x01, 9, 0, 0, 0, 0, 0x00, 0x01, 1, 2, 3, 1};
    StoreLE(d, 8, m_config.vendorId, 2);
    StoreLE(d, 10, m_config.productId, 2);
    return d;
}

std::vector<uint8_t> CU3VSimCamera::ConfigurationDescriptor() const
{
    const SU3VSimInterfaces& layout = m_config.interfaces;
    // The control interface is always present, so event and stream together give 3.
    const uint8_t interfaces = static_cast<uint8_t>(1 + (layout.event ? 1 : 0) + (layout.stream ? 1 : 0));
    std::vector<uint8_t> out = {9, 2, 0, 0, interfaces, 1, 0, 0x80, 50};
    if (layout.association)
        out.insert(out.end(), {8, 0x0B, 0, interfaces, 0xEF, 0x05, 0x00, 0});
    AddInterface(out, 0, layout.controlInterrupt ? 3 : 2, 0);
    AddEndpoint(out, kU3VControlIn, kBulk, 1024);
    AddEndpoint(out, kU3VControlOut, kBulk, 1024);
    if (layout.controlInterrupt)
        AddEndpoint(out, kControlInterruptIn, kInterrupt, 64);
    // Without an event interface the stream takes number 1, so the numbers have no gap.
    uint8_t number = 1;
    if (layout.event) {
        AddInterface(out, number++, 1, 1);
        AddEndpoint(out, kU3VEventIn, kBulk, 1024);
    }
    if (layout.stream) {
        AddInterface(out, number, layout.streamInterrupt ? 2 : 1, layout.streamProtocol);
        AddEndpoint(out, kU3VStreamIn, kBulk, layout.streamMaxPacket);
        if (layout.streamInterrupt)
            AddEndpoint(out, kStreamInterruptIn, kInterrupt, 64);
    }
    // Just the control interface with two bulk endpoints gives 9 + 9 + 7 + 7 = 32 bytes, stored as
    // 0x20, 0x00.
    StoreLE(out, 2, out.size(), 2);
    return out;
}

int CU3VSimCamera::StringDescriptor(uint8_t index, char* buffer, size_t size) const
{
    const std::string* text = index == 1   ? &m_config.manufacturer
                              : index == 2 ? &m_config.model
                              : index == 3 ? &m_config.serialNumber
                                           : nullptr;
    if (text == nullptr || size == 0)
        return -EINVAL;
    // One byte is kept for the terminator: a five-letter text in a buffer of 4 is cut to three
    // letters and returns 3.
    const size_t length = std::min(text->size(), size - 1);
    std::memcpy(buffer, text->data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

} // namespace ovra::test
