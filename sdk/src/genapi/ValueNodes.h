// Node kinds that hold or forward a value: the integer and float bases shared
// with register and formula nodes, and Integer, Float, Boolean, Command,
// String, Enumeration, EnumEntry, Category and plain nodes.
#ifndef OVRA_GENAPI_VALUENODES_H
#define OVRA_GENAPI_VALUENODES_H

#include "NodeBase.h"
#include "GenApi/IBoolean.h"
#include "GenApi/ICategory.h"
#include "GenApi/ICommand.h"
#include "GenApi/IEnumEntry.h"
#include "GenApi/IEnumeration.h"
#include "GenApi/IFloat.h"
#include "GenApi/IInteger.h"
#include "GenApi/IString.h"

#include <cfloat>
#include <cstdint>
#include <limits>

namespace GenApi_3_0 {
namespace detail {

// Verification, limits and text forms of every integer node; the kinds say
// where the value lives.
class CIntegerBase : public virtual CNodeBase, public IInteger
{
public:
    // The class is abstract, so this initializer of the virtual base never runs. The most derived
    // class constructs CNodeBase, and each concrete kind has to pass map, t and index to it
    // itself.
    CIntegerBase(CNodeMap& map, const SNodeTemplate& t, int32_t index) : CNodeBase(map, t, index) {}

    // Reads verify only on request, writes by default. A default argument is taken from the static
    // type of the call, so these have to match the defaults in IInteger, or the same call would
    // behave differently through the interface.
    int64_t GetValue(bool Verify = false, bool IgnoreCache = false) override;
    void SetValue(int64_t Value, bool Verify = true) override;
    int64_t GetMin() override;
    int64_t GetMax() override;
    int64_t GetInc() override;
    ERepresentation GetRepresentation() override;
    gcstring GetUnit() const override;
    void ImposeMin(int64_t Value) override;
    void ImposeMax(int64_t Value) override;
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
    void FromString(const gcstring& ValueStr, bool Verify = true) override;
    // Reads with verification off, while WriteInt hands the caller's choice on to SetValue.
    int64_t IntValue(bool ignoreCache) override { return GetValue(false, ignoreCache); }
    void WriteInt(int64_t value, bool verify) override { SetValue(value, verify); }

protected:
    // A kind must supply DoGet and DoSet, the access to the place where its value lives. The limit
    // hooks are optional: a kind that leaves them alone has the full int64_t range and a step of
    // 1.
    virtual int64_t DoGet(bool ignoreCache) = 0;
    virtual void DoSet(int64_t value, bool verify) = 0;
    virtual int64_t DoMin() { return std::numeric_limits<int64_t>::min(); }
    virtual int64_t DoMax() { return std::numeric_limits<int64_t>::max(); }
    virtual int64_t DoInc() { return 1; }
    // The element if given, else what the node forwards to, else PureNumber.
    virtual ERepresentation DoRepresentation();
    virtual gcstring DoUnit() const;
    void CheckRange(int64_t value);

private:
    // Start at the two ends of int64_t, so no value lies outside them before ImposeMin or
    // ImposeMax is called. They are stored apart from the node's own limits, which come from DoMin
    // and DoMax.
    int64_t m_imposedMin = std::numeric_limits<int64_t>::min();
    int64_t m_imposedMax = std::numeric_limits<int64_t>::max();
};

// Float counterpart of CIntegerBase, with the same split between public calls and Do hooks. A step
// is optional here, so HasInc tells whether there is one for GetInc to give.
class CFloatBase : public virtual CNodeBase, public IFloat
{
public:
    CFloatBase(CNodeMap& map, const SNodeTemplate& t, int32_t index) : CNodeBase(map, t, index) {}

    double GetValue(bool Verify = false, bool IgnoreCache = false) override;
    void SetValue(double Value, bool Verify = true) override;
    double GetMin() override;
    double GetMax() override;
    bool HasInc() override;
    double GetInc() override;
    ERepresentation GetRepresentation() override;
    gcstring GetUnit() const override;
    EDisplayNotation GetDisplayNotation() const override;
    int64_t GetDisplayPrecision() const override;
    void ImposeMin(double Value) override;
    void ImposeMax(double Value) override;
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
    void FromString(const gcstring& ValueStr, bool Verify = true) override;
    double FloatValue(bool ignoreCache) override { return GetValue(false, ignoreCache); }

protected:
    virtual double DoGet(bool ignoreCache) = 0;
    virtual void DoSet(double value, bool verify) = 0;
    virtual double DoMin() { return -DBL_MAX; }
    virtual double DoMax() { return DBL_MAX; }
    // These two belong together: 0.0 is no usable step and goes with the answer false. A kind that
    // has a step overrides both, as CFloatNode does.
    virtual bool DoHasInc() { return false; }
    virtual double DoInc() { return 0.0; }
    virtual ERepresentation DoRepresentation();
    virtual gcstring DoUnit() const;
    void CheckRange(double value);

private:
    // -DBL_MAX is the lowest finite double. DBL_MIN would be the smallest positive normal one and
    // would shut out zero and the negatives.
    double m_imposedMin = -DBL_MAX;
    double m_imposedMax = DBL_MAX;
};

// Where a value node's value lives: a constant of its own, pValue, or the entry
// of a pIndex table (ValueIndexed/pValueIndexed, else ValueDefault/pValueDefault).
template <typename T>
class TValueSource
{
public:
    using ParseFn = T (*)(std::string_view, const char*);
    // ParseInt and ParseFloat fit ParseFn: they turn description text into a T and throw, naming
    // their second argument, when the text is no number.
    void Init(const CNodeBase& owner, ParseFn parse);
    // The node holding the value now, or null when it is a constant here (then `constant` points to it).
    CNodeBase* Current(bool ignoreCache, T*& constant);
    // Access mode of wherever the value lives; constants are RW.
    EAccessMode AccessMode(bool withLock);
    // The node whose limits apply now: pValue, or the node the index selects;
    // null when the value is a constant here (the owner's own limits apply).
    CNodeBase* LimitNode();
    const std::vector<CNodeBase*>& Copies() const { return m_copies; }

private:
    // One row of the pIndex table: the index it answers for, with its value as a constant
    // (ValueIndexed) or as a node (pValueIndexed).
    struct SIndexed
    {
        int64_t index;
        T value;
        CNodeBase* node;
    };
    const CNodeBase* m_owner = nullptr;
    T m_constant{};
    // Borrowed, like the other node pointers here: the class has no destructor that would free
    // them.
    CNodeBase* m_value = nullptr;
    CNodeBase* m_index = nullptr;
    // Current can hand out a pointer to a constant held in this object. Adding rows may move those
    // already there, so such a pointer must not be kept across a change to the table.
    std::vector<SIndexed> m_indexed;
    // Needed because m_default starts at zero, which is also a valid default and cannot by itself
    // show that none was given.
    bool m_hasDefault = false;
    T m_default{};
    CNodeBase* m_defaultNode = nullptr;
    std::vector<CNodeBase*> m_copies;
};

// Supplies the hooks of CIntegerBase from m_source. The limit hooks are overridden too, because a
// value held by another node is subject to that node's limits, which the base's full range would
// hide.
class CIntegerNode final : public CIntegerBase
{
public:
    CIntegerNode(CNodeMap& map, const SNodeTemplate& t, int32_t index);
    void Resolve() override;

protected:
    EAccessMode InternalAccessMode(bool withLock) const override;
    int64_t DoGet(bool ignoreCache) override;
    void DoSet(int64_t value, bool verify) override;
    int64_t DoMin() override;
    int64_t DoMax() override;
    int64_t DoInc() override;

private:
    TValueSource<int64_t> m_source;
};

// Supplies the hooks of CFloatBase from m_source, the step included, so DoHasInc and DoInc have to
// agree on whether one exists.
class CFloatNode final : public CFloatBase
{
public:
    CFloatNode(CNodeMap& map, const SNodeTemplate& t, int32_t index);
    void Resolve() override;

protected:
    EAccessMode InternalAccessMode(bool withLock) const override;
    double DoGet(bool ignoreCache) override;
    void DoSet(double value, bool verify) override;
    double DoMin() override;
    double DoMax() override;
    bool DoHasInc() override;
    double DoInc() override;

private:
    TValueSource<double> m_source;
};

class CBooleanNode final : public CNodeBase, public IBoolean
{
public:
    CBooleanNode(CNodeMap& map, const SNodeTemplate& t, int32_t index);
    void Resolve() override;
    void SetValue(bool Value, bool Verify = true) override;
    bool GetValue(bool Verify = false, bool IgnoreCache = false) const override;
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
    void FromString(const gcstring& ValueStr, bool Verify = true) override;

protected:
    EAccessMode InternalAccessMode(bool withLock) const override;

private:
    // Mutable because GetValue and InternalAccessMode are const, while Current and AccessMode of
    // TValueSource are not.
    mutable TValueSource<int64_t> m_source;
    // The integers that stand for true and false, 1 and 0 at first. The source holds an integer,
    // so a bool has to be translated through them in both directions.
    int64_t m_on = 1;
    int64_t m_off = 0;
};

class CCommandNode final : public CNodeBase, public ICommand
{
public:
    CCommandNode(CNodeMap& map, const SNodeTemplate& t, int32_t index);
    void Resolve() override;
    void Execute(bool Verify = true) override;
    bool IsDone(bool Verify = true) override;
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
    void FromString(const gcstring& ValueStr, bool Verify = true) override;

protected:
    EAccessMode InternalAccessMode(bool withLock) const override;

private:
    // The value has two possible origins, the node m_commandValueNode or the constant
    // m_commandValue, which starts at 1.
    int64_t CommandValue();
    CNodeBase* m_value = nullptr;
    CNodeBase* m_commandValueNode = nullptr;
    int64_t m_commandValue = 1;
    int64_t m_constant = 0;
};

class CStringNode final : public CNodeBase, public IString
{
public:
    CStringNode(CNodeMap& map, const SNodeTemplate& t, int32_t index);
    void Resolve() override;
    void SetValue(const gcstring& Value, bool Verify = true) override;
    gcstring GetValue(bool Verify = false, bool IgnoreCache = false) override;
    int64_t GetMaxLength() override;
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
    void FromString(const gcstring& ValueStr, bool Verify = true) override;

protected:
    EAccessMode InternalAccessMode(bool withLock) const override;

private:
    // A plain pointer and a constant take the place of a TValueSource: a string has no pIndex
    // table here.
    CNodeBase* m_value = nullptr;
    gcstring m_constant;
};

// Declared ahead because CEnumerationNode uses only pointers to it, for which the incomplete type
// is enough.
class CEnumEntryNode;

// Keeps the current value as an integer in m_source and the choices as nodes in m_entries.
// FindEntry leads from such an integer to the entry that carries it.
class CEnumerationNode final : public CNodeBase, public IEnumeration
{
public:
    CEnumerationNode(CNodeMap& map, const SNodeTemplate& t, int32_t index);
    void Resolve() override;
    void GetSymbolics(gcstring_vector& Symbolics) override;
    void GetEntries(NodeList_t& Entries) override;
    void SetIntValue(int64_t Value, bool Verify = true) override;
    int64_t GetIntValue(bool Verify = false, bool IgnoreCache = false) override;
    IEnumEntry* GetEntryByName(const gcstring& Symbolic) override;
    IEnumEntry* GetEntry(const int64_t IntValue) override;
    IEnumEntry* GetCurrentEntry(bool Verify = false, bool IgnoreCache = false) override;
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
    void FromString(const gcstring& ValueStr, bool Verify = true) override;

protected:
    EAccessMode InternalAccessMode(bool withLock) const override;

private:
    CEnumEntryNode* FindEntry(int64_t value) const;
    TValueSource<int64_t> m_source;
    // Borrowed pointers; this class declares no destructor that would delete the entries.
    std::vector<CEnumEntryNode*> m_entries;
};

class CEnumEntryNode final : public CNodeBase, public IEnumEntry
{
public:
    CEnumEntryNode(CNodeMap& map, const SNodeTemplate& t, int32_t index);
    // Returns the stored number, so asking an entry for its value reads no other node.
    int64_t GetValue() override { return m_value; }
    gcstring GetSymbolic() const override { return gcstring(Template().symbolic); }
    double GetNumericValue() override { return m_numericValue; }
    bool IsSelfClearing() override { return m_selfClearing; }
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;

private:
    int64_t m_value = 0;
    // Separate from m_value and a double, so it can hold a fraction: an entry with the integer
    // value 3 can have the numeric value 2.5.
    double m_numericValue = 0;
    bool m_selfClearing = false;
};

class CCategoryNode final : public CNodeBase, public ICategory
{
public:
    CCategoryNode(CNodeMap& map, const SNodeTemplate& t, int32_t index) : CNodeBase(map, t, index) {}
    void Resolve() override;
    void GetFeatures(FeatureList_t& Features) const override;
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;

private:
    // Held as CNodeBase pointers, whereas FeatureList_t is a vector of IValue pointers. The
    // vectors are unrelated types, so GetFeatures has to fill its list element by element.
    std::vector<CNodeBase*> m_features;
};

// Node, and the schema 1.0 / IIDC kinds kept only so their references resolve.
class CPlainNode final : public CNodeBase
{
public:
    // Overrides nothing, so an instance answers just as CNodeBase does.
    CPlainNode(CNodeMap& map, const SNodeTemplate& t, int32_t index) : CNodeBase(map, t, index) {}
};

} // namespace detail
} // namespace GenApi_3_0

#endif
