// The register map a parameter or result set shows its node map: small
// register numbers (1, 2, 3 ...) mapped onto the set's own fields with the
// conventions every set shares:
//   float    4 bytes   IEEE single, little-endian, view of a double field
//   int32    4 bytes   signed, little-endian
//   flag     1 byte    stored as it is; 0 false, anything else true
//   string   N+1 bytes read: the stored text, first cut in place to N
//                      characters, and a terminating zero; write: the
//                      zero-terminated text replaces the stored one
//   trigger  as string write only: the file name goes to the set's action
// A read-only register ignores writes; its field changes only in the set.
// Only an exact 64-bit address match selects a register; any other address
// is ignored (a read leaves the buffer as it was, a write changes nothing).
//
// The access length is where the node map's buffer ends: no register reads
// or writes past it, so a description with a shorter register than the
// set's own cannot make a set write outside the node map's buffer.
#ifndef OVRA_IMAGEPROC_REGISTERMAP_H
#define OVRA_IMAGEPROC_REGISTERMAP_H

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace ovra {

class CRegisterMap
{
public:
    using ReadAction = std::function<void(uint8_t* buffer, size_t length)>;
    using WriteAction = std::function<void(const uint8_t* buffer, size_t length)>;
    using TriggerAction = std::function<void(const std::string& fileName)>;
    enum class EAccess { ReadWrite, ReadOnly };

    // The fields must outlive the map (they are members of the same set).
    void AddFloat(uint32_t address, double& field, EAccess access = EAccess::ReadWrite);
    void AddInt32(uint32_t address, int32_t& field);
    void AddFlag(uint32_t address, uint8_t& field, EAccess access = EAccess::ReadWrite);
    // One register a field at consecutive addresses from `first`, in the
    // order given; a field may stand twice (two registers share it).
    void AddFloats(uint32_t first, std::initializer_list<double*> fields, EAccess access = EAccess::ReadWrite);
    void AddInt32s(uint32_t first, std::initializer_list<int32_t*> fields);
    void AddString(uint32_t address, std::string& field, uint32_t maxLength);
    void AddTrigger(uint32_t address, TriggerAction action);
    // A register with its own codec; either action may be empty.
    void AddCustom(uint32_t address, ReadAction read, WriteAction write);

    // False when the address names no register.
    bool Read(void* buffer, int64_t address, int64_t length) const;
    bool Write(const void* buffer, int64_t address, int64_t length) const;

    // Codecs, for sets whose registers need more than a plain field.
    static void PutFloat(uint8_t* buffer, size_t length, double value);
    static bool TakeFloat(const uint8_t* buffer, size_t length, double& value);
    static void PutInt32(uint8_t* buffer, size_t length, int32_t value);
    static bool TakeInt32(const uint8_t* buffer, size_t length, int32_t& value);
    // The text with its terminating zero, cut to the buffer if it is shorter.
    static void PutString(uint8_t* buffer, size_t length, const std::string& text);
    // The zero-terminated text, ending at the buffer's end at the latest.
    static std::string TakeString(const uint8_t* buffer, size_t length);

private:
    struct SRegister
    {
        uint32_t address;
        ReadAction read;
        WriteAction write;
    };
    const SRegister* Find(int64_t address) const;
    void Add(uint32_t address, ReadAction read, WriteAction write);

    std::vector<SRegister> m_registers;
};

} // namespace ovra

#endif
