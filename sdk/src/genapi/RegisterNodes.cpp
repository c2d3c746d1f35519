/*
 * Turns the bytes behind a port into integers, floats, strings or raw register content, and back.
 * The constructor parses the fixed properties, and Resolve, which must run before any transfer,
 * links the port, the address parts and the length node. For each access Length and Address are
 * worked out anew, since other nodes may supply them; ReadBytes, ReadSmall and WriteBytes then
 * pass the transfer to the port with the caching mode of the register. Integer and float nodes put
 * Decode and Encode between bytes and value, while string and raw access use the bytes in register
 * order.
 */
#include "RegisterNodes.h"

#include "NodeMap.h"
#include "PortNode.h"
#include "ValueText.h"
#include "GenICam/GCException.h"

#include <algorithm>
#include <cfloat>
#include <limits>
#include <cstring>

namespace GenApi_3_0 {
namespace detail {

namespace {
// A missing element and an unknown word both select WriteThrough.
ECachingMode ParseCaching(const std::string_view* text)
{
    if (!text)
        return WriteThrough;
    if (*text == "NoCache")
        return NoCache;
    if (*text == "WriteAround")
        return WriteAround;
    return WriteThrough;
}

const char kHex[] = "0123456789abcdef";
} // namespace

// ---- common register part ----

CRegisterBase::CRegisterBase(CNodeMap& map, const SNodeTemplate& t, int32_t index) : CNodeBase(map, t, index)
{
    const std::string_view* endianess = t.Text(EElem::Endianess);
    m_endianess = endianess && *endianess == "BigEndian" ? BigEndian : LittleEndian;
    m_caching = ParseCaching(t.Text(EElem::Cachable));
    const std::string_view* access = t.Text(EElem::AccessMode);
    // Without an AccessMode element the register is read-only.
    m_access = access ? ParseAccessMode(*access, RO) : RO;
    if (const std::string_view* length = t.Text(EElem::Length)) {
        m_length = ParseInt(*length, "Length");
        if (m_length <= 0 || m_length > kMaxLength)
            RUNTIME_EXCEPTION("Register '%s': length %lld is not allowed", std::string(t.name).c_str(),
                              static_cast<long long>(m_length));
    }
}

// Collects the address as a list of parts that Address() adds up, so their order in the
// description does not matter. A register without a length or without a port is rejected here, so
// later methods use m_port without a null test.
void CRegisterBase::Resolve()
{
    CNodeBase::Resolve();
    const SNodeTemplate& t = Template();
    for (const SProperty& p : t.properties) {
        SAddressPart part;
        if (p.id == EElem::Address) {
            part.constant = ParseInt(p.text, "Address");
        } else if (p.id == EElem::pAddress) {
            part.node = Map().NodeAt(p.target);
        } else if (p.id == EElem::pIndex) {
            part.node = Map().NodeAt(p.target);
            part.indexed = true;
            if (std::strcmp(p.attrName, "Offset") == 0)
                part.offset = ParseInt(p.attrValue, "Offset");
            else if (std::strcmp(p.attrName, "pOffset") == 0)
                part.offsetNode = Map().NodeAt(p.attrTarget);
            else
                part.offset = -1; // the register's own length
        } else {
            continue;
        }
        m_address.push_back(part);
    }
    m_lengthNode = Ref(EElem::pLength);
    // The constructor refuses a Length of 0, so 0 here means that none was given.
    if (!m_lengthNode && m_length == 0)
        RUNTIME_EXCEPTION("Register '%s' has no length", std::string(t.name).c_str());
    m_port = dynamic_cast<CPortNode*>(Ref(EElem::pPort));
    if (!m_port)
        RUNTIME_EXCEPTION("Register '%s' has no port (pPort naming a Port node)", std::string(t.name).c_str());
}

// A length node takes precedence over the constant. Its value is checked on each call because it
// can change, whereas the constant was checked once in the constructor.
int64_t CRegisterBase::Length()
{
    if (!m_lengthNode)
        return m_length;
    const int64_t length = ReadIntOf(m_lengthNode, false);
    if (length <= 0 || length > kMaxLength)
        OUT_OF_RANGE_EXCEPTION("Register '%s': length %lld is not allowed", GetName().c_str(),
                               static_cast<long long>(length));
    return length;
}

// Adds constants, node values and index times offset. A constant of 4096, an index of 3 and an
// offset of 4 give 4096 + 12 = 4108; without an offset the index is multiplied by the register's
// length, as in an array of equal registers.
int64_t CRegisterBase::Address()
{
    // Unsigned sums: a hostile description may overflow, which must not be undefined.
    uint64_t address = 0;
    for (const SAddressPart& part : m_address) {
        if (!part.node) {
            address += static_cast<uint64_t>(part.constant);
        } else if (!part.indexed) {
            address += static_cast<uint64_t>(ReadIntOf(part.node, false));
        } else {
            const int64_t offset = part.offsetNode   ? ReadIntOf(part.offsetNode, false)
                                   : part.offset < 0 ? Length()
                                                     : part.offset;
            address += static_cast<uint64_t>(ReadIntOf(part.node, false)) * static_cast<uint64_t>(offset);
        }
    }
    return static_cast<int64_t>(address);
}

EAccessMode CRegisterBase::InternalAccessMode(bool withLock) const
{
    return CombineAccess(m_access, ModeOf(m_port, withLock));
}

ECachingMode CRegisterBase::GetCachingMode() const
{
    return m_caching;
}

// Working out the range may read other nodes and so may throw, for instance when an address node
// cannot be read at the moment.
void CRegisterBase::InvalidateOwnCache()
{
    try {
        m_port->DropRange(Address(), Length());
    } catch (const GenICam::GenericException&) {
        m_port->DropAll(); // the range cannot be told now, so nothing cached there can be trusted
    }
}

void CRegisterBase::ReadBytes(std::vector<uint8_t>& bytes, bool ignoreCache)
{
    const int64_t length = Length();
    const int64_t address = Address();
    // Zeroed first: a port that fails without throwing must not leave stale bytes.
    bytes.assign(static_cast<size_t>(length), 0);
    m_port->ReadRegister(bytes.data(), address, length, m_caching, ignoreCache);
}

void CRegisterBase::WriteBytes(const std::vector<uint8_t>& bytes)
{
    m_port->WriteRegister(bytes.data(), Address(), static_cast<int64_t>(bytes.size()), m_caching);
}

// Variant of ReadBytes without a heap allocation, for values that fit 8 bytes. The length is
// tested before the transfer, because the port would otherwise write past the array. The return
// value says how many of the 8 bytes belong to the register.
size_t CRegisterBase::ReadSmall(uint8_t (&bytes)[8], bool ignoreCache)
{
    const int64_t length = Length();
    if (length > 8)
        OUT_OF_RANGE_EXCEPTION("Register '%s' is longer than 8 bytes", GetName().c_str());
    const int64_t address = Address();
    // Zeroed first: a port that fails without throwing must not leave stale bytes.
    std::memset(bytes, 0, sizeof bytes);
    m_port->ReadRegister(bytes, address, length, m_caching, ignoreCache);
    return static_cast<size_t>(length);
}

// Takes the bytes from the most significant one down and shifts each in from the right. The bytes
// 12 34 give 0x1234 as BigEndian and 0x3412 as LittleEndian. The result holds at most 8 bytes.
uint64_t CRegisterBase::Decode(const uint8_t* bytes, size_t n) const
{
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t byte = m_endianess == BigEndian ? bytes[i] : bytes[n - 1 - i];
        value = (value << 8) | byte;
    }
    return value;
}

// Inverse of Decode: the size of `bytes` decides how many of the low bytes of `value` are written,
// so the caller must size the vector first, to no more than 8.
void CRegisterBase::Encode(uint64_t value, std::vector<uint8_t>& bytes) const
{
    const size_t n = bytes.size();
    for (size_t i = 0; i < n; ++i) {
        const uint8_t byte = static_cast<uint8_t>(value >> (8 * i));
        bytes[m_endianess == BigEndian ? n - 1 - i : i] = byte;
    }
}

void CRegisterBase::Get(uint8_t* pBuffer, int64_t Length_, bool, bool IgnoreCache)
{
    CNodeScope scope(this);
    CheckReadable();
    const int64_t length = Length();
    // The length must match exactly; partial reads are refused rather than cut or padded.
    if (Length_ != length)
        OUT_OF_RANGE_EXCEPTION("Register '%s' is %lld bytes long, not %lld", GetName().c_str(),
                               static_cast<long long>(length), static_cast<long long>(Length_));
    if (!pBuffer)
        INVALID_ARGUMENT_EXCEPTION("Register '%s': no buffer", GetName().c_str());
    std::vector<uint8_t> bytes;
    ReadBytes(bytes, IgnoreCache);
    std::memcpy(pBuffer, bytes.data(), bytes.size());
}

// Raw counterpart of Get with the same exact length rule. The bytes go out as given, without the
// register's endianess, and NotifyWritten follows only if the write did not throw.
void CRegisterBase::Set(const uint8_t* pBuffer, int64_t Length_, bool)
{
    CNodeScope scope(this);
    CheckWritable();
    const int64_t length = Length();
    if (Length_ != length)
        OUT_OF_RANGE_EXCEPTION("Register '%s' is %lld bytes long, not %lld", GetName().c_str(),
                               static_cast<long long>(length), static_cast<long long>(Length_));
    if (!pBuffer)
        INVALID_ARGUMENT_EXCEPTION("Register '%s': no buffer", GetName().c_str());
    WriteBytes(std::vector<uint8_t>(pBuffer, pBuffer + length));
    Map().NotifyWritten(*this);
}

int64_t CRegisterBase::GetLength()
{
    CNodeScope scope(this);
    return Length();
}

int64_t CRegisterBase::GetAddress()
{
    CNodeScope scope(this);
    return Address();
}

// Prints two digits per byte in register order, whatever the endianess: the bytes 01 ff become
// "0x01ff". Access and length checks are left to Get.
gcstring CRegisterBase::ToString(bool Verify, bool IgnoreCache)
{
    CNodeScope scope(this);
    const int64_t length = Length();
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    Get(bytes.data(), length, Verify, IgnoreCache);
    gcstring text = "0x";
    for (uint8_t byte : bytes) {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
}

// Accepts the text that ToString makes, with or without the prefix. The digits must fill the
// register exactly: with a length of 2, "0x12ab" gives the bytes 12 and ab, while "0x12" is
// refused.
void CRegisterBase::FromString(const gcstring& ValueStr, bool Verify)
{
    CNodeScope scope(this);
    std::string text = Trim(ValueStr);
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.erase(0, 2);
    const int64_t length = Length();
    if (static_cast<int64_t>(text.size()) != 2 * length)
        INVALID_ARGUMENT_EXCEPTION("Register '%s' needs %lld hexadecimal bytes", GetName().c_str(),
                                   static_cast<long long>(length));
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(ParseHex(text.substr(2 * i, 2), "register text"));
    Set(bytes.data(), length, Verify);
}

// ---- IntReg, MaskedIntReg, StructEntry ----

CIntRegNode::CIntRegNode(CNodeMap& map, const SNodeTemplate& t, int32_t index)
    : CNodeBase(map, t, index), CIntegerBase(map, t, index), CRegisterBase(map, t, index)
{
    m_masked = t.kind == EKind::MaskedIntReg || t.kind == EKind::StructEntry;
    const std::string_view* sign = t.Text(EElem::Sign);
    m_signed = sign && *sign == "Signed";
}

void CIntRegNode::Resolve()
{
    CRegisterBase::Resolve();
    const SNodeTemplate& t = Template();
    // Only a constant length can be tested at this point; one that comes from a node is checked
    // when the register is read or written.
    if (t.Text(EElem::Length) && (GetLengthConstant() < 1 || GetLengthConstant() > 8))
        RUNTIME_EXCEPTION("Integer register '%s': length %lld is not 1 to 8", std::string(t.name).c_str(),
                          static_cast<long long>(GetLengthConstant()));
    if (!m_masked)
        return;
    if (const std::string_view* bit = t.Text(EElem::Bit)) {
        m_lsb = m_msb = ParseInt(*bit, "Bit");
    } else {
        const std::string_view* lsb = t.Text(EElem::LSB);
        const std::string_view* msb = t.Text(EElem::MSB);
        if (!lsb && !msb)
            RUNTIME_EXCEPTION("Masked register '%s' has neither Bit nor LSB/MSB", std::string(t.name).c_str());
        // A lone LSB or MSB stands for both ends, which gives a field one bit wide.
        m_lsb = ParseInt(lsb ? *lsb : *msb, "LSB");
        m_msb = ParseInt(msb ? *msb : *lsb, "MSB");
    }
    if (m_lsb < 0 || m_msb < 0 || m_lsb > 63 || m_msb > 63)
        RUNTIME_EXCEPTION("Masked register '%s': bits %lld..%lld out of range", std::string(t.name).c_str(),
                          static_cast<long long>(m_lsb), static_cast<long long>(m_msb));
}

// Translates the described bits into a shift and a width that count from the least significant
// bit. LSB 4 and MSB 7 in a little-endian register give shift 4 and width 4. In a big-endian
// register of 4 bytes, LSB 15 and MSB 8 become 31 - 15 = 16 and 31 - 8 = 23, so shift 16 and width
// 8.
void CIntRegNode::FieldOf(int64_t length, unsigned& shift, unsigned& width) const
{
    const int64_t bits = 8 * length;
    if (!m_masked) {
        shift = 0;
        width = static_cast<unsigned>(bits);
        return;
    }
    // BigEndian registers number their bits from the most significant one.
    const int64_t low = m_endianess == BigEndian ? bits - 1 - m_lsb : m_lsb;
    const int64_t high = m_endianess == BigEndian ? bits - 1 - m_msb : m_msb;
    // Tested here and not in Resolve, because the length may come from a node and change.
    if (low < 0 || high < 0 || low >= bits || high >= bits)
        OUT_OF_RANGE_EXCEPTION("Register '%s': bits %lld..%lld do not fit %lld bytes", GetName().c_str(),
                               static_cast<long long>(m_lsb), static_cast<long long>(m_msb),
                               static_cast<long long>(length));
    // Minimum and absolute difference make the order of the two bits irrelevant, so LSB 7 with MSB
    // 4 names the same field as LSB 4 with MSB 7.
    shift = static_cast<unsigned>(std::min(low, high));
    width = static_cast<unsigned>((low > high ? low - high : high - low) + 1);
}

namespace {
// A width of 4 gives 0xF. The full width needs its own case, because shifting a 64-bit value by 64
// is undefined.
uint64_t MaskOf(unsigned width)
{
    return width >= 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
}

// Flipping the sign bit and subtracting it again copies it into all higher bits. With a width of
// 4, 14 becomes 14 ^ 8 = 6 and 6 - 8 = -2, while 5 becomes 13 and 13 - 8 = 5. The width must be at
// least 1, which FieldOf ensures.
int64_t SignExtend(uint64_t value, unsigned width)
{
    if (width >= 64)
        return static_cast<int64_t>(value);
    const uint64_t signBit = uint64_t(1) << (width - 1);
    return static_cast<int64_t>((value ^ signBit) - signBit);
}
} // namespace

int64_t CIntRegNode::DoGet(bool ignoreCache)
{
    uint8_t bytes[8];
    const size_t length = ReadSmall(bytes, ignoreCache);
    unsigned shift = 0;
    unsigned width = 0;
    FieldOf(static_cast<int64_t>(length), shift, width);
    // Shift first, then mask: MaskOf counts from bit 0, where the field sits after the shift.
    const uint64_t field = (Decode(bytes, length) >> shift) & MaskOf(width);
    return m_signed ? SignExtend(field, width) : static_cast<int64_t>(field);
}

// Replaces only the field. With a 2-byte register holding 0xABCD, LSB 4, MSB 7 in little-endian
// numbering and a value of 5, the mask is 0x00F0 and the result 0xAB5D. Bits of the value beyond
// the width are cut off, so a write without Verify can store another number than the one given.
void CIntRegNode::DoSet(int64_t value, bool)
{
    std::vector<uint8_t> bytes;
    const int64_t length = Length();
    if (length > 8)
        OUT_OF_RANGE_EXCEPTION("Integer register '%s' is longer than 8 bytes", GetName().c_str());
    unsigned shift = 0;
    unsigned width = 0;
    FieldOf(length, shift, width);
    uint64_t raw = 0;
    if (m_masked) {
        // Read-modify-write: the other bits of the register keep their values.
        ReadBytes(bytes, false);
        raw = Decode(bytes);
    } else {
        // An unmasked register is replaced completely, so it needs no read; the vector only gets
        // its size for Encode.
        bytes.assign(static_cast<size_t>(length), 0);
    }
    const uint64_t mask = MaskOf(width) << shift;
    raw = (raw & ~mask) | ((static_cast<uint64_t>(value) << shift) & mask);
    Encode(raw, bytes);
    WriteBytes(bytes);
}

int64_t CIntRegNode::DoMin()
{
    unsigned shift = 0;
    unsigned width = 0;
    // Called before the unsigned shortcut, so a field that does not fit the register throws here
    // as it does on a read.
    FieldOf(Length(), shift, width);
    if (!m_signed)
        return 0;
    // A signed field of 8 bits starts at -128. For 64 bits the shift and the negation would
    // overflow, so the limit is given directly.
    return width >= 64 ? std::numeric_limits<int64_t>::min() : -(int64_t(1) << (width - 1));
}

int64_t CIntRegNode::DoMax()
{
    unsigned shift = 0;
    unsigned width = 0;
    FieldOf(Length(), shift, width);
    if (m_signed)
        return width >= 64 ? std::numeric_limits<int64_t>::max() : (int64_t(1) << (width - 1)) - 1;
    // An unsigned field of 8 bits ends at 255. From 63 bits on the result is the int64_t maximum:
    // for 63 bits that is the exact limit, and 1 << 63 would not fit a signed value.
    return width >= 63 ? std::numeric_limits<int64_t>::max() : (int64_t(1) << width) - 1;
}

// Both base classes bring a text form; the number is chosen here over the hexadecimal bytes of the
// register.
gcstring CIntRegNode::ToString(bool Verify, bool IgnoreCache)
{
    return CIntegerBase::ToString(Verify, IgnoreCache);
}

void CIntRegNode::FromString(const gcstring& ValueStr, bool Verify)
{
    CIntegerBase::FromString(ValueStr, Verify);
}

// ---- FloatReg ----

CFloatRegNode::CFloatRegNode(CNodeMap& map, const SNodeTemplate& t, int32_t index)
    : CNodeBase(map, t, index), CFloatBase(map, t, index), CRegisterBase(map, t, index)
{}

void CFloatRegNode::Resolve()
{
    CRegisterBase::Resolve();
    // A length supplied by a node is tested in DoGet and DoSet instead.
    if (Template().Text(EElem::Length) && GetLengthConstant() != 4 && GetLengthConstant() != 8)
        RUNTIME_EXCEPTION("Float register '%s': length %lld is not 4 or 8", GetName().c_str(),
                          static_cast<long long>(GetLengthConstant()));
}

// The length selects the format: 4 bytes are a float and 8 a double. Decode has already applied
// the endianess, so the bits need only be copied into the floating type; memcpy does this without
// breaking the aliasing rules. The 4-byte pattern 0x3F800000 gives 1.0.
double CFloatRegNode::DoGet(bool ignoreCache)
{
    uint8_t bytes[8];
    const size_t length = ReadSmall(bytes, ignoreCache);
    const uint64_t raw = Decode(bytes, length);
    if (length == 4) {
        const uint32_t bits = static_cast<uint32_t>(raw);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    if (length == 8) {
        double value;
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
    OUT_OF_RANGE_EXCEPTION("Float register '%s' is neither 4 nor 8 bytes long", GetName().c_str());
}

void CFloatRegNode::DoSet(double value, bool)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(Length()));
    uint64_t raw = 0;
    if (bytes.size() == 4) {
        // Narrowing rounds to a float, so a value like 0.1 reads back slightly different from what
        // was set.
        const float single = static_cast<float>(value);
        uint32_t bits;
        std::memcpy(&bits, &single, sizeof bits);
        raw = bits;
    } else if (bytes.size() == 8) {
        std::memcpy(&raw, &value, sizeof raw);
    } else {
        OUT_OF_RANGE_EXCEPTION("Float register '%s' is neither 4 nor 8 bytes long", GetName().c_str());
    }
    Encode(raw, bytes);
    WriteBytes(bytes);
}

double CFloatRegNode::DoMin()
{
    // The negated maximum is the lowest value; FLT_MIN and DBL_MIN are the smallest positive
    // normal numbers and would shut out zero and everything negative.
    return Length() == 4 ? -FLT_MAX : -DBL_MAX;
}

double CFloatRegNode::DoMax()
{
    return Length() == 4 ? FLT_MAX : DBL_MAX;
}

gcstring CFloatRegNode::ToString(bool Verify, bool IgnoreCache)
{
    return CFloatBase::ToString(Verify, IgnoreCache);
}

void CFloatRegNode::FromString(const gcstring& ValueStr, bool Verify)
{
    CFloatBase::FromString(ValueStr, Verify);
}

// ---- StringReg ----

gcstring CStringRegNode::GetValue(bool, bool IgnoreCache)
{
    CNodeScope scope(this);
    CheckReadable();
    std::vector<uint8_t> bytes;
    ReadBytes(bytes, IgnoreCache);
    size_t end = 0;
    // The text ends at the first zero byte or at the end of the register, so a string that fills
    // the register needs no terminator.
    while (end < bytes.size() && bytes[end] != 0)
        ++end;
    return gcstring(reinterpret_cast<const char*>(bytes.data()), end);
}

void CStringRegNode::SetValue(const gcstring& Value, bool)
{
    CNodeScope scope(this);
    CheckWritable();
    const int64_t length = Length();
    // Checked whatever the Verify flag says, because the copy below would otherwise run past the
    // vector. A text exactly as long as the register is accepted.
    if (static_cast<int64_t>(Value.size()) > length)
        OUT_OF_RANGE_EXCEPTION("String register '%s': %zu characters do not fit %lld bytes", GetName().c_str(),
                               Value.size(), static_cast<long long>(length));
    // The rest of the register is filled with zeros, so nothing of a longer earlier text remains:
    // "cam" in a register of 8 bytes is written as 3 characters and 5 zeros.
    std::vector<uint8_t> bytes(static_cast<size_t>(length), 0);
    std::memcpy(bytes.data(), Value.data(), Value.size());
    WriteBytes(bytes);
    Map().NotifyWritten(*this);
}

// Counts the whole register, with no byte set aside for a terminator, in line with what SetValue
// accepts.
int64_t CStringRegNode::GetMaxLength()
{
    CNodeScope scope(this);
    return Length();
}

gcstring CStringRegNode::ToString(bool Verify, bool IgnoreCache)
{
    return GetValue(Verify, IgnoreCache);
}

// The text is taken literally, without the trimming and hexadecimal parsing of the raw register
// form.
void CStringRegNode::FromString(const gcstring& ValueStr, bool Verify)
{
    SetValue(ValueStr, Verify);
}

} // namespace detail
} // namespace GenApi_3_0
