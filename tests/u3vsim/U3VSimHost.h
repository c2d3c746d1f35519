/*
 * Packs GenCP commands into byte vectors, sends them to a CU3VSimCamera's control endpoint and
 * collects what comes back as SAck values. Read, Write and WriteU32 each pair one send with one
 * receive and draw their request id from NextId. The static builders leave sending to the caller,
 * so a test can bend a command first. StartStream programs the stream registers through the same
 * control path, after which Stream takes units from the stream endpoint.
 */
#pragma once
// A minimal GenCP host for the camera's own tests: builds commands by hand
// (not with the driver's or the library's code) and reads acknowledges.

#include <cerrno>
#include <cstdint>
#include <vector>

#include "U3VSimCamera.h"
#include "U3VSimWire.h"

namespace ovra::test {

// Fields are read little-endian at fixed header offsets. An answer too short for a field gives a
// fallback; for Status that is 0xFFFF, so a missing answer cannot pass for status 0.
struct SAck
{
    int result = 0; // byte count or negative errno
    std::vector<uint8_t> bytes;
    uint16_t Status() const { return bytes.size() >= 6 ? static_cast<uint16_t>(LoadLE(&bytes[4], 2)) : 0xFFFF; }
    uint16_t Id() const { return bytes.size() >= 8 ? static_cast<uint16_t>(LoadLE(&bytes[6], 2)) : 0; }
    uint16_t RequestId() const { return bytes.size() >= 12 ? static_cast<uint16_t>(LoadLE(&bytes[10], 2)) : 0; }
    uint32_t Prefix() const { return bytes.size() >= 4 ? static_cast<uint32_t>(LoadLE(bytes.data(), 4)) : 0; }
};

// Holds the camera by reference, so the camera must outlive the host.
class CGenCPHost
{
public:
    explicit CGenCPHost(CU3VSimCamera& camera) : m_camera(camera) {}

    // 12 header bytes, then the 8-byte address, two bytes left zero and the 16-bit count. Flag
    // 0x4000 asks for an acknowledge.
    static std::vector<uint8_t> ReadCommand(uint16_t id, uint64_t address, uint16_t length, uint16_t flags = 0x4000)
    {
        std::vector<uint8_t> c(24, 0);
        StoreLE(c, 0, 0x43563355, 4);
        StoreLE(c, 4, flags, 2);
        StoreLE(c, 6, 0x0800, 2);
        StoreLE(c, 8, 12, 2);
        StoreLE(c, 10, id, 2);
        StoreLE(c, 12, address, 8);
        StoreLE(c, 22, length, 2);
        return c;
    }

    static std::vector<uint8_t> WriteCommand(uint16_t id, uint64_t address, const std::vector<uint8_t>& data,
                                             uint16_t flags = 0x4000)
    {
        std::vector<uint8_t> c(20, 0);
        StoreLE(c, 0, 0x43563355, 4);
        StoreLE(c, 4, flags, 2);
        StoreLE(c, 6, 0x0802, 2);
        // The length counts the address too: 4 data bytes give 12.
        StoreLE(c, 8, data.size() + 8, 2);
        StoreLE(c, 10, id, 2);
        StoreLE(c, 12, address, 8);
        c.insert(c.end(), data.begin(), data.end());
        return c;
    }

    int Send(const std::vector<uint8_t>& command)
    {
        return m_camera.BulkOut(kU3VControlOut, command.data(), command.size(), 100);
    }

    SAck Receive(size_t length = 4096, unsigned timeoutMs = 100)
    {
        SAck ack;
        ack.bytes.resize(length);
        ack.result = m_camera.BulkIn(kU3VControlIn, ack.bytes.data(), length, timeoutMs);
        // Trims the buffer to what arrived; a timeout or error leaves it empty.
        ack.bytes.resize(ack.result > 0 ? static_cast<size_t>(ack.result) : 0);
        return ack;
    }

    SAck Read(uint64_t address, uint16_t length)
    {
        // The send result is dropped, so a failed send shows up in what Receive returns.
        Send(ReadCommand(NextId(), address, length));
        return Receive();
    }

    SAck Write(uint64_t address, const std::vector<uint8_t>& data)
    {
        Send(WriteCommand(NextId(), address, data));
        return Receive();
    }

    SAck WriteU32(uint64_t address, uint32_t value)
    {
        std::vector<uint8_t> data(4);
        StoreLE(data, 0, value, 4);
        return Write(address, data);
    }

    // Hands out 0 first, then counts up; after 0xFFFF comes 1, because 0 is used just for the
    // first command.
    uint16_t NextId()
    {
        const uint16_t id = m_id;
        m_id = m_id == 0xFFFF ? 1 : static_cast<uint16_t>(m_id + 1);
        return id;
    }

    // Programs the SIRM for `payload` bytes in blocks of `transfer` and
    // switches the stream on.
    void StartStream(uint32_t payload, uint32_t transfer)
    {
        const uint64_t sirm = kU3VSirmAddress;
        WriteU32(sirm + 0x18, 64);
        WriteU32(sirm + 0x1C, transfer);
        WriteU32(sirm + 0x20, payload / transfer);
        WriteU32(sirm + 0x24, payload % transfer);
        WriteU32(sirm + 0x28, 0);
        WriteU32(sirm + 0x2C, 64);
        // Enabling comes last, so the camera starts with the sizes already in place. For 1920
        // bytes in blocks of 512 those are 3 full blocks and a final one of 384.
        WriteU32(sirm + 0x04, 1);
    }

    // One bulk IN transfer from the stream endpoint.
    SAck Stream(size_t length = 1 << 20, unsigned timeoutMs = 200)
    {
        SAck unit;
        unit.bytes.resize(length);
        unit.result = m_camera.BulkIn(kU3VStreamIn, unit.bytes.data(), length, timeoutMs);
        unit.bytes.resize(unit.result > 0 ? static_cast<size_t>(unit.result) : 0);
        return unit;
    }

private:
    CU3VSimCamera& m_camera;
    uint16_t m_id = 0;
};

} // namespace ovra::test
