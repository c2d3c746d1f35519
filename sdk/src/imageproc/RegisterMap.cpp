/*
 * Turns reads and writes addressed by register number into access to fields that belong to another
 * object. The Add functions store a pair of callbacks per register that hold references to those
 * fields, so a copied map still serves the original object's fields. Read and Write look the
 * address up, drop null buffers and non-positive lengths, and pass the rest to the callback, where
 * the Put and Take codecs do the conversion and check the length. Their result tells only whether
 * the address exists, not whether data moved.
 */
#include "RegisterMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace ovra {

namespace {
constexpr size_t kWord = 4;

uint32_t LoadLE32(const uint8_t* bytes)
{
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by
    // 24 would run into the sign bit.
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void StoreLE32(uint8_t* bytes, uint32_t value)
{
    // Lowest byte first whatever the host's order: 1.0f, bits 0x3F800000, is stored as 00 00 80
    // 3F.
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
    bytes[3] = static_cast<uint8_t>(value >> 24);
}

// A double outside the single range becomes an infinity of its sign, as an
// IEEE conversion would round it; a plain cast would be undefined.
float ToSingle(double value)
{
    constexpr double kMax = std::numeric_limits<float>::max();
    // NaN fails both range comparisons below, so it gets its own answer first.
    if (std::isnan(value))
        return std::numeric_limits<float>::quiet_NaN();
    if (value > kMax)
        return std::numeric_limits<float>::infinity();
    if (value < -kMax)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}
} // namespace

void CRegisterMap::PutFloat(uint8_t* buffer, size_t length, double value)
{
    if (length < kWord)
        return;
    const float single = ToSingle(value);
    uint32_t bits = 0;
    // Copying the bytes gives the bit pattern without breaking the aliasing rules.
    std::memcpy(&bits, &single, sizeof bits);
    StoreLE32(buffer, bits);
}

bool CRegisterMap::TakeFloat(const uint8_t* buffer, size_t length, double& value)
{
    if (length < kWord)
        return false;
    const uint32_t bits = LoadLE32(buffer);
    float single = 0.0f;
    std::memcpy(&single, &bits, sizeof single);
    value = single;
    return true;
}

void CRegisterMap::PutInt32(uint8_t* buffer, size_t length, int32_t value)
{
    if (length >= kWord)
        StoreLE32(buffer, static_cast<uint32_t>(value));
}

bool CRegisterMap::TakeInt32(const uint8_t* buffer, size_t length, int32_t& value)
{
    // A short buffer leaves value untouched, so a register write of under four bytes keeps the
    // field's old number.
    if (length < kWord)
        return false;
    value = static_cast<int32_t>(LoadLE32(buffer));
    return true;
}

void CRegisterMap::PutString(uint8_t* buffer, size_t length, const std::string& text)
{
    if (length == 0)
        return;
    // One byte is kept for the zero: with length 5, "matrix" becomes "matr" and a zero. Bytes
    // after the zero are not cleared.
    const size_t count = std::min(text.size(), length - 1);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = 0;
}

std::string CRegisterMap::TakeString(const uint8_t* buffer, size_t length)
{
    // The search is bounded by length, so text that fills the buffer without a zero is taken
    // whole.
    const void* end = std::memchr(buffer, 0, length);
    const size_t count = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - buffer) : length;
    return std::string(reinterpret_cast<const char*>(buffer), count);
}

void CRegisterMap::Add(uint32_t address, ReadAction read, WriteAction write)
{
    m_registers.push_back(SRegister{address, std::move(read), std::move(write)});
}

void CRegisterMap::AddFloat(uint32_t address, double& field, EAccess access)
{
    // Left empty for a read-only register; Write then skips it but still returns true.
    WriteAction write;
    if (access == EAccess::ReadWrite)
        write = [&field](const uint8_t* b, size_t n) { TakeFloat(b, n, field); };
    Add(
        address, [&field](uint8_t* b, size_t n) { PutFloat(b, n, field); }, std::move(write));
}

void CRegisterMap::AddFloats(uint32_t first, std::initializer_list<double*> fields, EAccess access)
{
    // With first 5 and three fields the registers are 5, 6 and 7; the pointers must not be null.
    uint32_t address = first;
    for (double* field : fields)
        AddFloat(address++, *field, access);
}

void CRegisterMap::AddInt32(uint32_t address, int32_t& field)
{
    Add(
        address, [&field](uint8_t* b, size_t n) { PutInt32(b, n, field); },
        [&field](const uint8_t* b, size_t n) { TakeInt32(b, n, field); });
}

void CRegisterMap::AddInt32s(uint32_t first, std::initializer_list<int32_t*> fields)
{
    uint32_t address = first;
    for (int32_t* field : fields)
        AddInt32(address++, *field);
}

void CRegisterMap::AddFlag(uint32_t address, uint8_t& field, EAccess access)
{
    WriteAction write;
    if (access == EAccess::ReadWrite)
        write = [&field](const uint8_t* b, size_t n) {
            if (n >= 1)
                field = b[0];
        };
    Add(
        address,
        [&field](uint8_t* b, size_t n) {
            if (n >= 1)
                b[0] = field;
        },
        std::move(write));
}

void CRegisterMap::AddString(uint32_t address, std::string& field, uint32_t maxLength)
{
    Add(
        address,
        [&field, maxLength](uint8_t* b, size_t n) {
            // The maximum applies on reading, and it shortens the stored text.
            if (field.size() > maxLength)
                field.resize(maxLength);
            // A shorter access cuts only the copy sent out, not the field.
            PutString(b, n, field);
        },
        [&field](const uint8_t* b, size_t n) { field = TakeString(b, n); });
}

void CRegisterMap::AddTrigger(uint32_t address, TriggerAction action)
{
    // With no read action, a read succeeds and leaves the buffer alone. The action is moved into
    // the callback because the parameter ends with this call.
    Add(address, nullptr, [action = std::move(action)](const uint8_t* b, size_t n) {
        if (action)
            action(TakeString(b, n));
    });
}

void CRegisterMap::AddCustom(uint32_t address, ReadAction read, WriteAction write)
{
    Add(address, std::move(read), std::move(write));
}

const CRegisterMap::SRegister* CRegisterMap::Find(int64_t address) const
{
    // The whole 64-bit address must match: a register number with bits in
    // the upper half set is no register.
    const uint64_t wanted = static_cast<uint64_t>(address);
    // The first match wins, so a second register added at the same address is never reached.
    for (const SRegister& reg : m_registers)
        if (reg.address == wanted)
            return &reg;
    return nullptr;
}

bool CRegisterMap::Read(void* buffer, int64_t address, int64_t length) const
{
    const SRegister* reg = Find(address);
    if (!reg)
        return false;
    // The sign is checked before the cast, since a negative length would become a huge size_t.
    if (reg->read && buffer && length > 0)
        reg->read(static_cast<uint8_t*>(buffer), static_cast<size_t>(length));
    return true;
}

bool CRegisterMap::Write(const void* buffer, int64_t address, int64_t length) const
{
    const SRegister* reg = Find(address);
    if (!reg)
        return false;
    if (reg->write && buffer && length > 0)
        reg->write(static_cast<const uint8_t*>(buffer), static_cast<size_t>(length));
    return true;
}

} // namespace ovra
