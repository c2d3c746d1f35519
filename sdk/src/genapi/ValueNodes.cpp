/*
 * Gives typed values to integer, float, boolean, command, string and enumeration nodes, whose
 * value is either a constant held here or lives in another node. Resolve binds that source after
 * the base class step, so it must precede reads and writes. Numeric, boolean and enumeration nodes
 * share one scheme: m_source.Current names the node in charge or points at the constant, and a
 * write goes there and then to the nodes in Copies. Boolean, command, string and enumeration
 * setters open a CNodeScope, check access, write, and finish with Map().NotifyWritten; DoGet and
 * DoSet of integer and float do just the transfer.
 */
#include "ValueNodes.h"

#include "NodeMap.h"
#include "ValueText.h"
#include "GenICam/GCException.h"

#include <cctype>

namespace GenApi_3_0 {
namespace detail {

namespace {
int64_t ParseIntValue(std::string_view text, const char* what)
{
    return ParseInt(text, what);
}

double ParseFloatValue(std::string_view text, const char* what)
{
    return ParseFloat(text, what);
}

// Boolean constants are written as true/false, or as numbers.
int64_t ParseBoolValue(std::string_view text, const char* what)
{
    // Matching is exact, so a spelling such as "TRUE" falls through to ParseInt.
    if (text == "true" || text == "True" || text == "Yes")
        return 1;
    if (text == "false" || text == "False" || text == "No")
        return 0;
    return ParseInt(text, what);
}

std::string Lower(std::string text)
{
    // tolower is undefined for negative values other than EOF, which plain char can hold for
    // non-ASCII bytes; hence the cast to unsigned char.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
} // namespace

// ---- Integer ----

CIntegerNode::CIntegerNode(CNodeMap& map, const SNodeTemplate& t, int32_t index)
    : CNodeBase(map, t, index), CIntegerBase(map, t, index)
{}

void CIntegerNode::Resolve()
{
    CNodeBase::Resolve();
    m_source.Init(*this, ParseIntValue);
}

EAccessMode CIntegerNode::InternalAccessMode(bool withLock) const
{
    return const_cast<TValueSource<int64_t>&>(m_source).AccessMode(withLock);
}

int64_t CIntegerNode::DoGet(bool ignoreCache)
{
    int64_t* constant = nullptr;
    // Current returns the node that holds the value, or null after pointing `constant` at the
    // stored number; `constant` is therefore dereferenced in the null case alone.
    CNodeBase* node = m_source.Current(ignoreCache, constant);
    return node ? ReadIntOf(node, ignoreCache) : *constant;
}

// Writes the current source first and the copies after it, whether the source is a node or the
// constant. A write that throws ends the sequence and leaves later copies unwritten.
void CIntegerNode::DoSet(int64_t value, bool verify)
{
    int64_t* constant = nullptr;
    CNodeBase* node = m_source.Current(false, constant);
    if (node)
        WriteIntTo(node, value, verify);
    else
        *constant = value;
    for (CNodeBase* copy : m_source.Copies())
        WriteIntTo(copy, value, verify);
}

// The first source found wins: pMin, then the Min text, then the limits of the node behind the
// value, then the base class minimum. With both pMin and Min present, Min is not looked at.
int64_t CIntegerNode::DoMin()
{
    if (CNodeBase* node = Ref(EElem::pMin))
        return ReadIntOf(node, false);
    if (const std::string_view* text = Text(EElem::Min))
        return ParseInt(*text, "Min");
    CNodeBase* limits = m_source.LimitNode();
    return limits ? MinOf(limits, CIntegerBase::DoMin()) : CIntegerBase::DoMin();
}

// Mirrors DoMin with pMax and Max. The two are looked up independently, so a node may take its
// minimum from pMin and its maximum from a Max text.
int64_t CIntegerNode::DoMax()
{
    if (CNodeBase* node = Ref(EElem::pMax))
        return ReadIntOf(node, false);
    if (const std::string_view* text = Text(EElem::Max))
        return ParseInt(*text, "Max");
    CNodeBase* limits = m_source.LimitNode();
    return limits ? MaxOf(limits, CIntegerBase::DoMax()) : CIntegerBase::DoMax();
}

int64_t CIntegerNode::DoInc()
{
    if (CNodeBase* node = Ref(EElem::pInc))
        return ReadIntOf(node, false);
    if (const std::string_view* text = Text(EElem::Inc))
        return ParseInt(*text, "Inc");
    // The cast yields null both when there is no limit node and when that node is no IInteger; the
    // step is then 1.
    if (auto* limits = dynamic_cast<IInteger*>(m_source.LimitNode()))
        return limits->GetInc();
    return 1;
}

// ---- Float ----

CFloatNode::CFloatNode(CNodeMap& map, const SNodeTemplate& t, int32_t index)
    : CNodeBase(map, t, index), CFloatBase(map, t, index)
{}

void CFloatNode::Resolve()
{
    CNodeBase::Resolve();
    m_source.Init(*this, ParseFloatValue);
}

EAccessMode CFloatNode::InternalAccessMode(bool withLock) const
{
    return const_cast<TValueSource<double>&>(m_source).AccessMode(withLock);
}

double CFloatNode::DoGet(bool ignoreCache)
{
    double* constant = nullptr;
    CNodeBase* node = m_source.Current(ignoreCache, constant);
    return node ? ReadFloatOf(node, ignoreCache) : *constant;
}

void CFloatNode::DoSet(double value, bool verify)
{
    double* constant = nullptr;
    CNodeBase* node = m_source.Current(false, constant);
    if (node)
        WriteFloatTo(node, value, verify);
    else
        *constant = value;
    for (CNodeBase* copy : m_source.Copies())
        WriteFloatTo(copy, value, verify);
}

// Same precedence as the integer minimum. The Min text is parsed during the call, not in Resolve.
double CFloatNode::DoMin()
{
    if (CNodeBase* node = Ref(EElem::pMin))
        return ReadFloatOf(node, false);
    if (const std::string_view* text = Text(EElem::Min))
        return ParseFloat(*text, "Min");
    CNodeBase* limits = m_source.LimitNode();
    return limits ? FloatMinOf(limits, CFloatBase::DoMin()) : CFloatBase::DoMin();
}

double CFloatNode::DoMax()
{
    if (CNodeBase* node = Ref(EElem::pMax))
        return ReadFloatOf(node, false);
    if (const std::string_view* text = Text(EElem::Max))
        return ParseFloat(*text, "Max");
    CNodeBase* limits = m_source.LimitNode();
    return limits ? FloatMaxOf(limits, CFloatBase::DoMax()) : CFloatBase::DoMax();
}

// Without an increment of its own, a Float passes on the one of the node its
// value lives in, as it passes on Min and Max.
bool CFloatNode::DoHasInc()
{
    // FloatIncOf needs a place to write, but the answer here is its return value. The sources
    // tested must match those in DoInc, or this would promise a step that DoInc cannot give.
    double inc = 0.0;
    return Ref(EElem::pInc) || Text(EElem::Inc) || FloatIncOf(m_source.LimitNode(), inc);
}

double CFloatNode::DoInc()
{
    if (CNodeBase* node = Ref(EElem::pInc))
        return ReadFloatOf(node, false);
    if (const std::string_view* text = Text(EElem::Inc))
        return ParseFloat(*text, "Inc");
    double inc = 0.0;
    // 0.0 stands for no increment and goes with a false DoHasInc.
    return FloatIncOf(m_source.LimitNode(), inc) ? inc : 0.0;
}

// ---- Boolean ----

CBooleanNode::CBooleanNode(CNodeMap& map, const SNodeTemplate& t, int32_t index) : CNodeBase(map, t, index)
{
    // Parsed once here, so GetValue and SetValue work with plain integers. Without these elements
    // the members keep their initial values.
    if (const std::string_view* on = t.Text(EElem::OnValue))
        m_on = ParseInt(*on, "OnValue");
    if (const std::string_view* off = t.Text(EElem::OffValue))
        m_off = ParseInt(*off, "OffValue");
}

void CBooleanNode::Resolve()
{
    CNodeBase::Resolve();
    m_source.Init(*this, ParseBoolValue);
}

EAccessMode CBooleanNode::InternalAccessMode(bool withLock) const
{
    return m_source.AccessMode(withLock);
}

bool CBooleanNode::GetValue(bool Verify, bool IgnoreCache) const
{
    CNodeScope scope(this);
    CheckReadable();
    int64_t* constant = nullptr;
    CNodeBase* node = m_source.Current(IgnoreCache, constant);
    // A constant is kept as a truth value and translated to m_on or m_off, so the tests below
    // serve both cases. With m_on 5 and m_off 0, a stored 1 becomes 5; a node holding 7 reads as
    // true, but throws when Verify is set.
    const int64_t raw = node ? ReadIntOf(node, IgnoreCache) : (*constant != 0 ? m_on : m_off);
    // Anything but the off value reads as true: stores that keep flag bytes as
    // they are (any non-zero byte) must not make the read fail.
    if (Verify && raw != m_on && raw != m_off)
        OUT_OF_RANGE_EXCEPTION("Node '%s': %lld is neither on nor off value", GetName().c_str(),
                               static_cast<long long>(raw));
    return raw != m_off;
}

void CBooleanNode::SetValue(bool Value, bool Verify)
{
    CNodeScope scope(this);
    CheckWritable();
    int64_t* constant = nullptr;
    CNodeBase* node = m_source.Current(false, constant);
    // Nodes receive the on or off value, the constant just 1 or 0, which GetValue translates back.
    // With m_on 5, SetValue(true) writes 5 to the node or the copies, yet stores 1 as the
    // constant.
    const int64_t raw = Value ? m_on : m_off;
    if (node)
        WriteIntTo(node, raw, Verify);
    else
        *constant = Value ? 1 : 0;
    for (CNodeBase* copy : m_source.Copies())
        WriteIntTo(copy, raw, Verify);
    // Comes last, so that whatever reacts to the write finds the source and its copies updated.
    Map().NotifyWritten(*this);
}

gcstring CBooleanNode::ToString(bool Verify, bool IgnoreCache)
{
    return GetValue(Verify, IgnoreCache) ? "true" : "false";
}

void CBooleanNode::FromString(const gcstring& ValueStr, bool Verify)
{
    // "1" and "0" are truth values here, not raw ones: with m_on 5, "1" means true and "5" is
    // rejected. Case does not matter, unlike in ParseBoolValue.
    const std::string text = Lower(Trim(ValueStr));
    if (text == "true" || text == "1")
        SetValue(true, Verify);
    else if (text == "false" || text == "0")
        SetValue(false, Verify);
    else
        INVALID_ARGUMENT_EXCEPTION("Node '%s': '%s' is no boolean", GetName().c_str(), ValueStr.c_str());
}

// ---- Command ----

CCommandNode::CCommandNode(CNodeMap& map, const SNodeTemplate& t, int32_t index) : CNodeBase(map, t, index)
{
    if (const std::string_view* value = t.Text(EElem::CommandValue))
        m_commandValue = ParseInt(*value, "CommandValue");
    if (const std::string_view* value = t.Text(EElem::Value))
        m_constant = ParseInt(*value, "Value");
}

void CCommandNode::Resolve()
{
    CNodeBase::Resolve();
    // A null m_value means the command has no target node; a null m_commandValueNode means the
    // parsed CommandValue applies.
    m_value = Ref(EElem::pValue);
    m_commandValueNode = Ref(EElem::pCommandValue);
}

EAccessMode CCommandNode::InternalAccessMode(bool withLock) const
{
    return m_value ? ModeOf(m_value, withLock) : RW;
}

// The node wins over the literal. It is read again on a later call, so Execute and IsDone can see
// different values if it changes in between.
int64_t CCommandNode::CommandValue()
{
    return m_commandValueNode ? ReadIntOf(m_commandValueNode, false) : m_commandValue;
}

void CCommandNode::Execute(bool Verify)
{
    CNodeScope scope(this);
    CheckWritable();
    const int64_t value = CommandValue();
    if (m_value)
        WriteIntTo(m_value, value, Verify);
    else
        m_constant = value;
    Map().NotifyWritten(*this);
}

bool CCommandNode::IsDone(bool)
{
    CNodeScope scope(this);
    // A register-less command, or one whose register cannot be read back, completes at once.
    if (!m_value || !IsReadable(m_value->ReadAccessMode()))
        return true;
    // The command counts as running while its target still holds the command value: with value 1,
    // reading 1 means not done and reading 0 means done. The read ignores the cache, because a
    // cached copy of the written 1 would hide the device's change.
    return ReadIntOf(m_value, true) != CommandValue();
}

gcstring CCommandNode::ToString(bool Verify, bool)
{
    return IsDone(Verify) ? "1" : "0";
}

// The text is ignored; whatever is passed, "0" included, executes the command.
void CCommandNode::FromString(const gcstring&, bool Verify)
{
    Execute(Verify);
}

// ---- String ----

CStringNode::CStringNode(CNodeMap& map, const SNodeTemplate& t, int32_t index) : CNodeBase(map, t, index)
{
    if (const std::string_view* value = t.Text(EElem::Value))
        m_constant = gcstring(*value);
}

void CStringNode::Resolve()
{
    CNodeBase::Resolve();
    m_value = Ref(EElem::pValue);
    // Checked once here, so the methods below use the dynamic_cast result without a null test.
    if (m_value && !dynamic_cast<IString*>(m_value))
        RUNTIME_EXCEPTION("String '%s': pValue '%s' is no string", GetName().c_str(), m_value->GetName().c_str());
}

// A pValue node alone decides when present; ImposedAccessMode is looked at here just for a
// constant.
EAccessMode CStringNode::InternalAccessMode(bool withLock) const
{
    if (m_value)
        return ModeOf(m_value, withLock);
    // A constant text is read-only unless the description imposes more.
    const std::string_view* imposed = Text(EElem::ImposedAccessMode);
    return imposed ? ParseAccessMode(*imposed, RO) : RO;
}

// The first argument is unused: the inner read gets false whatever the caller passes.
gcstring CStringNode::GetValue(bool, bool IgnoreCache)
{
    CNodeScope scope(this);
    CheckReadable();
    return m_value ? dynamic_cast<IString*>(m_value)->GetValue(false, IgnoreCache) : m_constant;
}

void CStringNode::SetValue(const gcstring& Value, bool Verify)
{
    CNodeScope scope(this);
    CheckWritable();
    if (m_value)
        dynamic_cast<IString*>(m_value)->SetValue(Value, Verify);
    else
        m_constant = Value;
    Map().NotifyWritten(*this);
}

int64_t CStringNode::GetMaxLength()
{
    CNodeScope scope(this);
    // Without a node the limit is 2^31 = 2147483648, shifted in 64 bits because a 32-bit int
    // cannot hold it.
    return m_value ? dynamic_cast<IString*>(m_value)->GetMaxLength() : static_cast<int64_t>(1) << 31;
}

gcstring CStringNode::ToString(bool Verify, bool IgnoreCache)
{
    return GetValue(Verify, IgnoreCache);
}

void CStringNode::FromString(const gcstring& ValueStr, bool Verify)
{
    SetValue(ValueStr, Verify);
}

// ---- Enumeration ----

CEnumerationNode::CEnumerationNode(CNodeMap& map, const SNodeTemplate& t, int32_t index) : CNodeBase(map, t, index)
{}

void CEnumerationNode::Resolve()
{
    CNodeBase::Resolve();
    m_source.Init(*this, ParseIntValue);
    // The static_cast relies on pEnumEntry naming CEnumEntryNode objects. Entries are appended, so
    // a second Resolve would list them twice.
    for (CNodeBase* node : Refs(EElem::pEnumEntry))
        m_entries.push_back(static_cast<CEnumEntryNode*>(node));
}

EAccessMode CEnumerationNode::InternalAccessMode(bool withLock) const
{
    return const_cast<TValueSource<int64_t>&>(m_source).AccessMode(withLock);
}

// Linear search; with duplicate values the first entry wins. Null means no such entry, and
// availability is not considered.
CEnumEntryNode* CEnumerationNode::FindEntry(int64_t value) const
{
    for (CEnumEntryNode* entry : m_entries) {
        if (entry->GetValue() == value)
            return entry;
    }
    return nullptr;
}

void CEnumerationNode::GetSymbolics(gcstring_vector& Symbolics)
{
    CNodeScope scope(this);
    Symbolics.clear();
    // The list is whole or not given at all: an entry whose availability
    // cannot be read (the camera refused or did not answer) is not an entry
    // that is unavailable, so the failure passes on to the caller.
    gcstring_vector available;
    for (CEnumEntryNode* entry : m_entries) {
        if (IsReadable(entry->ReadAccessModeOrFail()))
            available.push_back(entry->GetSymbolic());
    }
    // Swapped in at the end, so that a query that throws leaves Symbolics empty rather than partly
    // filled.
    Symbolics.swap(available);
}

void CEnumerationNode::GetEntries(NodeList_t& Entries)
{
    CNodeScope scope(this);
    Entries.assign(m_entries.begin(), m_entries.end());
}

int64_t CEnumerationNode::GetIntValue(bool Verify, bool IgnoreCache)
{
    CNodeScope scope(this);
    CheckReadable();
    int64_t* constant = nullptr;
    CNodeBase* node = m_source.Current(IgnoreCache, constant);
    const int64_t value = node ? ReadIntOf(node, IgnoreCache) : *constant;
    // Without Verify, a value that has no entry is returned as it is.
    if (Verify && !FindEntry(value))
        OUT_OF_RANGE_EXCEPTION("Enumeration '%s': value %lld has no entry", GetName().c_str(),
                               static_cast<long long>(value));
    return value;
}

void CEnumerationNode::SetIntValue(int64_t Value, bool Verify)
{
    CNodeScope scope(this);
    CheckWritable();
    // Both checks come before the first write, so a refused value changes neither the source nor
    // the copies. Without Verify, an unlisted or unavailable value is passed on.
    if (Verify) {
        CEnumEntryNode* entry = FindEntry(Value);
        if (!entry)
            OUT_OF_RANGE_EXCEPTION("Enumeration '%s': value %lld has no entry", GetName().c_str(),
                                   static_cast<long long>(Value));
        if (!IsReadable(entry->ReadAccessMode()))
            ACCESS_EXCEPTION("Enumeration '%s': entry '%s' is not available", GetName().c_str(),
                             entry->GetSymbolic().c_str());
    }
    int64_t* constant = nullptr;
    CNodeBase* node = m_source.Current(false, constant);
    if (node)
        WriteIntTo(node, Value, Verify);
    else
        *constant = Value;
    for (CNodeBase* copy : m_source.Copies())
        WriteIntTo(copy, Value, Verify);
    Map().NotifyWritten(*this);
}

IEnumEntry* CEnumerationNode::GetEntryByName(const gcstring& Symbolic)
{
    CNodeScope scope(this);
    for (CEnumEntryNode* entry : m_entries) {
        if (entry->GetSymbolic() == Symbolic)
            return entry;
    }
    return nullptr;
}

IEnumEntry* CEnumerationNode::GetEntry(const int64_t IntValue)
{
    CNodeScope scope(this);
    return FindEntry(IntValue);
}

IEnumEntry* CEnumerationNode::GetCurrentEntry(bool Verify, bool IgnoreCache)
{
    CNodeScope scope(this);
    // With Verify an unlisted value throws in GetIntValue; without it the result is null.
    return FindEntry(GetIntValue(Verify, IgnoreCache));
}

gcstring CEnumerationNode::ToString(bool Verify, bool IgnoreCache)
{
    CNodeScope scope(this);
    const int64_t value = GetIntValue(Verify, IgnoreCache);
    CEnumEntryNode* entry = FindEntry(value);
    // Needed even without Verify, since a value with no entry has no symbolic to return.
    if (!entry)
        OUT_OF_RANGE_EXCEPTION("Enumeration '%s': value %lld has no entry", GetName().c_str(),
                               static_cast<long long>(value));
    return entry->GetSymbolic();
}

void CEnumerationNode::FromString(const gcstring& ValueStr, bool Verify)
{
    CNodeScope scope(this);
    IEnumEntry* entry = GetEntryByName(Trim(ValueStr));
    if (!entry)
        INVALID_ARGUMENT_EXCEPTION("Enumeration '%s' has no entry '%s'", GetName().c_str(), ValueStr.c_str());
    // Checked here by name, so that the message can quote the text given; SetIntValue then repeats
    // the check by value.
    if (Verify && !IsReadable(entry))
        ACCESS_EXCEPTION("Enumeration '%s': entry '%s' is not available", GetName().c_str(), ValueStr.c_str());
    SetIntValue(entry->GetValue(), Verify);
}

// ---- EnumEntry ----

CEnumEntryNode::CEnumEntryNode(CNodeMap& map, const SNodeTemplate& t, int32_t index) : CNodeBase(map, t, index)
{
    if (const std::string_view* value = t.Text(EElem::Value))
        m_value = ParseInt(*value, "Value");
    // The numeric value defaults to the integer value, so m_value must be parsed first: Value 4
    // gives 4.0 unless NumericValue says, for example, 2.8.
    m_numericValue = static_cast<double>(m_value);
    if (const std::string_view* numeric = t.Text(EElem::NumericValue))
        m_numericValue = ParseFloat(*numeric, "NumericValue");
    const std::string_view* selfClearing = t.Text(EElem::IsSelfClearing);
    // Exact match: a missing element or another spelling such as "yes" gives false.
    m_selfClearing = selfClearing && *selfClearing == "Yes";
}

gcstring CEnumEntryNode::ToString(bool, bool)
{
    return GetSymbolic();
}

// ---- Category ----

void CCategoryNode::Resolve()
{
    CNodeBase::Resolve();
    m_features = Refs(EElem::pFeature);
}

// Replaces the caller's list, in the order Resolve stored the features.
void CCategoryNode::GetFeatures(FeatureList_t& Features) const
{
    CNodeScope scope(this);
    Features.clear();
    for (CNodeBase* feature : m_features)
        Features.push_back(feature);
}

gcstring CCategoryNode::ToString(bool, bool)
{
    // A category has no value, so its text is empty.
    return gcstring();
}

} // namespace detail
} // namespace GenApi_3_0
