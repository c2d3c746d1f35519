// CDevice: register queries, the memory path and the node-map port.
//
// The port is how the camera's node map reaches the camera. Register values
// travel through GetRegister/SetRegister as host integers; the port turns them
// back into the camera's byte order (most significant byte first, as a GigE
// Vision camera holds its registers). Longer values, and every value of a
// description of schema 1.1, go through READMEM/WRITEMEM.
//
// A port access that fails raises a RuntimeException: the node being read or
// written passes it on, so a caller never takes the buffer's old bytes for
// the feature's value.
#include "CDevice.h"

#include "control/BootstrapRegisters.h"

#include "api/COpticoreAPI.h"
#include "devices/CU3VCameras.h"
#include <GenICam/GCException.h>
#include "control/GvcpTypes.h"

#include <algorithm>
#include <cstring>

namespace ovra {

namespace {

// Descriptions of this schema (major * 10 + minor) are served over memory.
constexpr std::uint16_t kSchemaMemoryAccess = 11;

#define OVRA_PORT_EXCEPTION(...) \
    ::GenICam::ExceptionReporter<::GenICam::RuntimeException>(CDevice::ExceptionSource, __LINE__).Report(__VA_ARGS__)

void SetStatus(_GEV_STATUS* status, _GEV_STATUS value)
{
    if (status != nullptr)
        *status = value;
}

void PutBigEndian(std::uint32_t value, std::uint8_t* bytes)
{
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

// ---- the node map's port: the memory path ----

void ReadMemoryPieces(CDevice& device, std::uint8_t* buffer, std::uint32_t address, std::int64_t length)
{
    // One READMEM carries at most 536 bytes; GetMemory rounds a last piece
    // that is no multiple of 4 up through its own buffer.
    while (length > 0) {
        const auto piece = static_cast<std::uint16_t>(std::min<std::int64_t>(length, gvcp::kMaxMemoryBytes));
        _GEV_STATUS reason = GEV_STATUS_SUCCESS;
        if (!device.GetMemoryWithReason(address, piece, buffer, 0.0, kGvcpFlagAcknowledge, reason)) {
            device.NoteAccessFailure(reason);
            OVRA_PORT_EXCEPTION("GetMemory(%x, %x) failed", address, static_cast<unsigned>(piece));
        }
        buffer += piece;
        address += piece;
        length -= piece;
    }
}

void WriteMemoryPieces(CDevice& device, const std::uint8_t* buffer, std::uint32_t address, std::int64_t length)
{
    // WRITEMEM takes whole words only, and a write cannot be rounded up.
    // Refused before the first piece, so the camera never keeps half a value.
    if (length % 4 != 0) {
        device.NoteAccessFailure(GEV_STATUS_BAD_ALIGNMENT);
        const std::int64_t last = length % gvcp::kMaxMemoryBytes;
        OVRA_PORT_EXCEPTION("SetMemory(%x, %x) failed", static_cast<unsigned>(address + (length - last)),
                            static_cast<unsigned>(last));
    }
    while (length > 0) {
        const auto piece = static_cast<std::uint16_t>(std::min<std::int64_t>(length, gvcp::kMaxMemoryBytes));
        _GEV_STATUS status = GEV_STATUS_SUCCESS;
        if (!device.SetMemory(address, piece, buffer, &status, 0.0, kGvcpFlagAcknowledge)) {
            device.NoteAccessFailure(status);
            OVRA_PORT_EXCEPTION("SetMemory(%x, %x) failed", address, static_cast<unsigned>(piece));
        }
        buffer += piece;
        address += piece;
        length -= piece;
    }
}

// The first `length` (at most 4) bytes of a register value, in the camera's
// byte order: how the port hands out what a READREG read.
void PutRegisterBytes(std::uint32_t value, std::uint8_t* bytes, std::int64_t length)
{
    std::uint8_t word[4];
    PutBigEndian(value, word);
    std::memcpy(bytes, word, static_cast<std::size_t>(length));
}

void StoreRegister(GenApi::IPortReadBatch::SRead& read, std::uint32_t value)
{
    PutRegisterBytes(value, read.pBuffer, read.Length);
    read.Done = true;
}

// A register query that fails answers as if the register held 0.
std::uint32_t ReadRegisterOrZero(CDevice& device, std::uint32_t address)
{
    std::uint32_t value = 0;
    device.GetRegister(address, &value, nullptr, 0.0, kGvcpFlagAcknowledge);
    return value;
}

} // namespace

// ---- memory ----

bool CDevice::GetMemory(std::uint32_t address, std::uint16_t length, std::uint8_t* data, _GEV_STATUS* status,
                        double timeout, GVCP_FLAGS flags)
{
    if (GetDeviceType() == ovra_DEVICE_TYPE_U3V)
        return GetMemoryU3V(address, length, data, status, timeout, flags);
    std::uint16_t refusal = GEV_STATUS_SUCCESS;
    const bool ok = GetGevMemory(address, length, data, status, timeout, flags, &refusal);
    // A camera that refuses the read names its reason; GEV_STATUS_ERROR stays
    // for answers that did not hold what was asked.
    if (!ok && refusal != GEV_STATUS_SUCCESS)
        SetStatus(status, static_cast<_GEV_STATUS>(refusal));
    return ok;
}

bool CDevice::GetMemoryWithReason(std::uint32_t address, std::uint16_t length, std::uint8_t* data, double timeout,
                                  GVCP_FLAGS flags, _GEV_STATUS& reason)
{
    reason = GEV_STATUS_SUCCESS;
    if (GetDeviceType() == ovra_DEVICE_TYPE_U3V)
        return GetMemoryU3V(address, length, data, nullptr, timeout, flags);
    _GEV_STATUS status = GEV_STATUS_SUCCESS;
    std::uint16_t refusal = 0;
    const bool ok = GetGevMemory(address, length, data, &status, timeout, flags, &refusal);
    reason = refusal != GEV_STATUS_SUCCESS ? static_cast<_GEV_STATUS>(refusal) : status;
    return ok;
}

bool CDevice::GetGevMemory(std::uint32_t address, std::uint16_t length, std::uint8_t* data, _GEV_STATUS* status,
                           double timeout, GVCP_FLAGS flags, std::uint16_t* refusal)
{
    if (RefuseUnconnected())
        return false;
    if (length > gvcp::kMaxMemoryBytes) {
        SetStatus(status, GEV_STATUS_INVALID_PARAMETER);
        return false;
    }
    if (length > 0 && data == nullptr)
        return false;
    if (length % 4 == 0)
        return m_owner->GetMemory(this, address, length, data, status, timeout, flags, refusal);

    // The camera reads whole words: read the next multiple of 4 and hand out
    // only what was asked for. 536 is itself a multiple of 4, so the rounded
    // length always fits.
    std::uint8_t words[gvcp::kMaxMemoryBytes] = {};
    const auto rounded = static_cast<std::uint16_t>((length + 3u) & ~3u);
    const bool ok = m_owner->GetMemory(this, address, rounded, words, status, timeout, flags, refusal);
    // After a failure the caller's bytes stay as they were.
    if (ok)
        std::memcpy(data, words, length);
    return ok;
}

bool CDevice::SetMemory(std::uint32_t address, std::uint16_t length, const std::uint8_t* data, _GEV_STATUS* status,
                        double timeout, GVCP_FLAGS flags)
{
    if (RefuseUnconnected())
        return false;
    if (GetDeviceType() == ovra_DEVICE_TYPE_U3V)
        return SetMemoryU3V(address, length, data, status, timeout, flags);
    // A write cannot be rounded up: the bytes behind it are not ours.
    if (length > gvcp::kMaxMemoryBytes || length % 4 != 0) {
        SetStatus(status, GEV_STATUS_INVALID_PARAMETER);
        return false;
    }
    return m_owner->SetMemory(this, address, length, data, status, timeout, flags);
}

// The USB3 Vision control channel's memory requests; only bit 0 of the
// flags is passed on.
bool CDevice::GetMemoryU3V(std::uint64_t address, std::uint16_t length, std::uint8_t* data, _GEV_STATUS* status,
                           double timeout, GVCP_FLAGS flags)
{
    if (RefuseUnconnected())
        return false;
    return m_owner->U3V().GetMemory(this, address, length, data, timeout, flags & 1u, status);
}

bool CDevice::SetMemoryU3V(std::uint64_t address, std::uint16_t length, const std::uint8_t* data, _GEV_STATUS* status,
                           double timeout, GVCP_FLAGS flags)
{
    if (RefuseUnconnected())
        return false;
    return m_owner->U3V().SetMemory(this, address, length, data, timeout, flags & 1u, status);
}

// ---- the node map's port ----

void CDevice::NoteAccessFailure(_GEV_STATUS status)
{
    // A call that was refused, or whose turn never came, or whose device was
    // not connected, left its own reason.
    if (m_owner != nullptr && !CLastError::ReasonSet())
        m_owner->LastError().Set(status != GEV_STATUS_SUCCESS ? static_cast<int>(status)
                                                              : static_cast<int>(OVRA_ERROR_NO_ANSWER));
}

void CDevice::Read(void* buffer, int64_t address, int64_t length)
{
    CLastError::ClearReason();
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    const auto address32 = static_cast<std::uint32_t>(address);
    switch (GetDeviceType()) {
    case ovra_DEVICE_TYPE_U3V: {
        // A refused read fails the node's access, as on GigE Vision: the
        // buffer's bytes are no value of the camera's.
        _GEV_STATUS status = GEV_STATUS_SUCCESS;
        if (!GetMemoryU3V(static_cast<std::uint64_t>(address), static_cast<std::uint16_t>(length), bytes, &status, 0.0,
                          kGvcpFlagAcknowledge)) {
            NoteAccessFailure(status);
            OVRA_PORT_EXCEPTION("GetMemoryU3V(%llx, %x) failed", static_cast<unsigned long long>(address),
                                static_cast<unsigned>(length));
        }
        return;
    }
    case ovra_DEVICE_TYPE_GEV: break;
    default: return; // unusable or not yet identified: nothing to read from
    }
    if (length <= 0 || buffer == nullptr)
        return;
    if (m_schemaVersion.load() == kSchemaMemoryAccess || length > 4) {
        ReadMemoryPieces(*this, bytes, address32, length);
        return;
    }
    std::uint32_t value = 0;
    _GEV_STATUS status = GEV_STATUS_SUCCESS;
    if (!GetRegister(address32, &value, &status, 0.0, kGvcpFlagAcknowledge)) {
        NoteAccessFailure(status);
        OVRA_PORT_EXCEPTION("GetRegister(%x, %x) failed", address32, value);
    }
    PutRegisterBytes(value, bytes, length);
}

void CDevice::Write(const void* buffer, int64_t address, int64_t length)
{
    CLastError::ClearReason();
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    auto address32 = static_cast<std::uint32_t>(address);
    if (GetDeviceType() == ovra_DEVICE_TYPE_U3V) {
        _GEV_STATUS status = GEV_STATUS_SUCCESS;
        if (!SetMemoryU3V(static_cast<std::uint64_t>(address), static_cast<std::uint16_t>(length), bytes, &status, 0.0,
                          kGvcpFlagAcknowledge)) {
            NoteAccessFailure(status);
            OVRA_PORT_EXCEPTION("SetMemoryU3V(%llx, %x) failed", static_cast<unsigned long long>(address),
                                static_cast<unsigned>(length));
        }
        return;
    }
    if (length <= 0 || buffer == nullptr)
        return;
    if (m_writeMemSupported.load() && (m_schemaVersion.load() == kSchemaMemoryAccess || length > 4)) {
        WriteMemoryPieces(*this, bytes, address32, length);
        return;
    }
    // A camera without WRITEMEM takes even long values as a series of
    // WRITEREGs; a short last chunk is padded with zero bytes.
    while (length > 0) {
        const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(length, 4));
        std::uint8_t word[4] = {};
        std::memcpy(word, bytes, chunk);
        const std::uint32_t value = gvcp::GetU32(word);
        _GEV_STATUS status = GEV_STATUS_SUCCESS;
        if (!SetRegister(address32, value, &status, 0.0, kGvcpFlagAcknowledge)) {
            NoteAccessFailure(status);
            OVRA_PORT_EXCEPTION("SetRegister(%x, %x) failed", address32, value);
        }
        bytes += chunk;
        address32 += static_cast<std::uint32_t>(chunk);
        length -= static_cast<std::int64_t>(chunk);
    }
}

// ---- batched register reads ----

bool CDevice::CanReadInBatch(int64_t address, int64_t length)
{
    if (GetDeviceType() != ovra_DEVICE_TYPE_GEV || m_multiReadRefused.load() || length <= 0 || length > 4 ||
        address < 0 || address > 0xFFFFFFFC || address % 4 != 0)
        return false;
    // Read takes the registers of these descriptions from memory. READREG
    // hands out the same bytes only where memory holds registers most
    // significant byte first, as the camera said at connect.
    return m_schemaVersion.load() != kSchemaMemoryAccess || m_byteOrderIndicator.load() == 0;
}

void CDevice::ReadBatch(SRead* reads, size_t count)
{
    std::uint32_t addresses[gvcp::kMaxReadRegisters];
    std::uint32_t values[gvcp::kMaxReadRegisters];
    for (size_t first = 0; first < count; first += gvcp::kMaxReadRegisters) {
        const auto group = static_cast<std::uint16_t>(std::min<size_t>(count - first, gvcp::kMaxReadRegisters));
        for (std::uint16_t i = 0; i < group; ++i)
            addresses[i] = static_cast<std::uint32_t>(reads[first + i].Address);
        _GEV_STATUS status = GEV_STATUS_SUCCESS;
        if (GetRegisterMulti(group, addresses, values, nullptr, &status, 0.0, kGvcpFlagAcknowledge)) {
            for (std::uint16_t i = 0; i < group; ++i)
                StoreRegister(reads[first + i], values[i]);
            continue;
        }
        // No answer at all: the camera is busy or gone, and reading each
        // register alone would only wait that much longer.
        if (status == GEV_STATUS_SUCCESS)
            return;
        // The camera refused one of them: find which, by reading each alone.
        bool eachRead = true;
        for (std::uint16_t i = 0; i < group; ++i) {
            std::uint32_t value = 0;
            _GEV_STATUS alone = GEV_STATUS_SUCCESS;
            if (GetRegister(addresses[i], &value, &alone, 0.0, kGvcpFlagAcknowledge))
                StoreRegister(reads[first + i], value);
            else
                eachRead = false;
            reads[first + i].Refused = alone != GEV_STATUS_SUCCESS;
        }
        if (eachRead && group > 1)
            m_multiReadRefused.store(true);
    }
}

// ---- register queries ----

bool CDevice::IsRegisterBitSet(std::uint32_t address, std::uint32_t bit)
{
    // Bits are counted from the most significant one, as GigE Vision numbers
    // them; there is no bit 32 or beyond.
    const std::uint32_t value = ReadRegisterOrZero(*this, address);
    return bit < 32 && (value & (0x80000000u >> bit)) != 0;
}

bool CDevice::IsPacketResendSupported()
{
    return (ReadRegisterOrZero(*this, bootstrap::kRegGvcpCapability) & bootstrap::kCapabilityPacketResend) != 0;
}

bool CDevice::IsWriteMemSupported()
{
    return (ReadRegisterOrZero(*this, bootstrap::kRegGvcpCapability) & bootstrap::kCapabilityWriteMem) != 0;
}

bool CDevice::IsLittleEndianDevice()
{
    return (ReadRegisterOrZero(*this, bootstrap::kRegDeviceMode) & bootstrap::kDeviceModeBigEndian) == 0;
}

} // namespace ovra
