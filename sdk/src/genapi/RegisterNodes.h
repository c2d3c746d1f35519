// Register nodes: Register, IntReg, MaskedIntReg, StructEntry, FloatReg and
// StringReg. The layer applies each register's byte order; ports move raw bytes.
#ifndef OVRA_GENAPI_REGISTERNODES_H
#define OVRA_GENAPI_REGISTERNODES_H

#include "ValueNodes.h"
#include "GenApi/IRegister.h"

#include <vector>

namespace GenApi_3_0 {
namespace detail {

class CPortNode;

// Address, length, port, caching and access of a register.
class CRegisterBase : public virtual CNodeBase, public IRegister
{
public:
    // Longest register block accepted (a LUT block is some KB).
    static constexpr int64_t kMaxLength = 16 * 1024 * 1024;

    CRegisterBase(CNodeMap& map, const SNodeTemplate& t, int32_t index);
    void Resolve() override;

    void Set(const uint8_t* pBuffer, int64_t Length, bool Verify = true) override;
    void Get(uint8_t* pBuffer, int64_t Length, bool Verify = false, bool IgnoreCache = false) override;
    int64_t GetLength() override;
    int64_t GetAddress() override;
    ECachingMode GetCachingMode() const override;
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
    void FromString(const gcstring& ValueStr, bool Verify = true) override;

protected:
    EAccessMode InternalAccessMode(bool withLock) const override;
    void InvalidateOwnCache() override;
    std::vector<CNodeBase*> ValueChildren() const override { return {}; }
    int64_t Address();
    int64_t Length();
    int64_t GetLengthConstant() const { return m_length; }
    void ReadBytes(std::vector<uint8_t>& bytes, bool ignoreCache);
    // Reads a register of at most 8 bytes into `bytes`; returns its length.
    size_t ReadSmall(uint8_t (&bytes)[8], bool ignoreCache);
    void WriteBytes(const std::vector<uint8_t>& bytes);
    // Register bytes <-> unsigned value in the register's byte order.
    uint64_t Decode(const std::vector<uint8_t>& bytes) const { return Decode(bytes.data(), bytes.size()); }
    uint64_t Decode(const uint8_t* bytes, size_t n) const;
    void Encode(uint64_t value, std::vector<uint8_t>& bytes) const;
    EEndianess m_endianess = LittleEndian;

private:
    struct SAddressPart
    {
        int64_t constant = 0;
        CNodeBase* node = nullptr; // pAddress, inline formula, or pIndex
        bool indexed = false;      // node is a pIndex: node × offset
        int64_t offset = 0;
        CNodeBase* offsetNode = nullptr;
    };
    std::vector<SAddressPart> m_address;
    int64_t m_length = 0;
    CNodeBase* m_lengthNode = nullptr;
    CPortNode* m_port = nullptr;
    ECachingMode m_caching = WriteThrough;
    EAccessMode m_access = RO;
};

class CPlainRegisterNode final : public CRegisterBase
{
public:
    CPlainRegisterNode(CNodeMap& map, const SNodeTemplate& t, int32_t index)
        : CNodeBase(map, t, index), CRegisterBase(map, t, index)
    {}
};

// IntReg, MaskedIntReg and StructEntry: an integer in (some bits of) a register.
class CIntRegNode final : public CIntegerBase, public CRegisterBase
{
public:
    CIntRegNode(CNodeMap& map, const SNodeTemplate& t, int32_t index);
    void Resolve() override;
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
    void FromString(const gcstring& ValueStr, bool Verify = true) override;

protected:
    int64_t DoGet(bool ignoreCache) override;
    void DoSet(int64_t value, bool verify) override;
    int64_t DoMin() override;
    int64_t DoMax() override;

private:
    // Bit field in value terms: shift from the least significant bit, width in bits.
    void FieldOf(int64_t length, unsigned& shift, unsigned& width) const;
    bool m_masked = false;
    bool m_signed = false;
    int64_t m_lsb = 0;
    int64_t m_msb = 0;
};

class CFloatRegNode final : public CFloatBase, public CRegisterBase
{
public:
    CFloatRegNode(CNodeMap& map, const SNodeTemplate& t, int32_t index);
    void Resolve() override;
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
    void FromString(const gcstring& ValueStr, bool Verify = true) override;

protected:
    double DoGet(bool ignoreCache) override;
    void DoSet(double value, bool verify) override;
    double DoMin() override;
    double DoMax() override;
};

class CStringRegNode final : public CRegisterBase, public IString
{
public:
    CStringRegNode(CNodeMap& map, const SNodeTemplate& t, int32_t index)
        : CNodeBase(map, t, index), CRegisterBase(map, t, index)
    {}
    void SetValue(const gcstring& Value, bool Verify = true) override;
    gcstring GetValue(bool Verify = false, bool IgnoreCache = false) override;
    int64_t GetMaxLength() override;
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
    void FromString(const gcstring& ValueStr, bool Verify = true) override;
};

} // namespace detail
} // namespace GenApi_3_0

#endif
