// Verification, limits and text forms shared by every integer and float node,
// and the value-source table of Integer, Float, Boolean and Enumeration.
#include "NodeMap.h"
#include "ValueNodes.h"
#include "ValueText.h"
#include "GenICam/GCException.h"

#include <cmath>

namespace GenApi_3_0 {
namespace detail {

namespace {
// The position in the table is cast to the enum, so the names must stay in the order of the
// ERepresentation values. "HexNumber", for example, is found at i = 4 and returned as the value 4.
// Text that matches no name falls back to PureNumber.
ERepresentation ParseRepresentation(std::string_view text)
{
    static const char* const names[] = {"Linear",    "Logarithmic", "Boolean",   "PureNumber",
                                        "HexNumber", "IPV4Address", "MACAddress"};
    for (int i = 0; i < 7; ++i) {
        if (text == names[i])
            return static_cast<ERepresentation>(i);
    }
    return PureNumber;
}

// The node's own Representation element wins over the node it forwards to. A null forward is fine
// here: dynamic_cast of a null pointer gives null, so both branches are skipped.
ERepresentation RepresentationOf(const CNodeBase& node, CNodeBase* forward)
{
    if (const SProperty* p = node.Template().Find(EElem::Representation))
        return ParseRepresentation(p->text);
    if (auto* i = dynamic_cast<IInteger*>(forward))
        return i->GetRepresentation();
    if (auto* f = dynamic_cast<IFloat*>(forward))
        return f->GetRepresentation();
    return PureNumber;
}

// Same precedence as RepresentationOf: own element first, then the integer or float forwarded to,
// then an empty unit.
gcstring UnitOf(const CNodeBase& node, CNodeBase* forward)
{
    if (const SProperty* p = node.Template().Find(EElem::Unit))
        return gcstring(p->text);
    if (auto* i = dynamic_cast<IInteger*>(forward))
        return i->GetUnit();
    if (auto* f = dynamic_cast<IFloat*>(forward))
        return f->GetUnit();
    return gcstring();
}

CNodeBase* ForwardOf(const CNodeBase& node)
{
    return node.Ref(EElem::pValue);
}
} // namespace

// ---- integers ----

int64_t CIntegerBase::GetValue(bool Verify, bool IgnoreCache)
{
    CNodeScope scope(this);
    CheckReadable();
    const int64_t value = DoGet(IgnoreCache);
    // The check follows the read, so with Verify an out-of-range value throws instead of being
    // returned.
    if (Verify)
        CheckRange(value);
    return value;
}

// Access is checked before the range and the range before the write, so a refused value does not
// reach DoSet. NotifyWritten comes last and is skipped when an earlier step throws.
void CIntegerBase::SetValue(int64_t Value, bool Verify)
{
    CNodeScope scope(this);
    CheckWritable();
    if (Verify)
        CheckRange(Value);
    DoSet(Value, Verify);
    Map().NotifyWritten(*this);
}

// Steps are counted from GetMin(), not from zero. With a minimum of 10 and an increment of 4, 18
// passes (8 % 4 is 0) and 20 throws (10 % 4 is 2). The increment test has to stay behind the
// minimum test, which guarantees a difference that is not negative.
void CIntegerBase::CheckRange(int64_t value)
{
    const int64_t min = GetMin();
    const int64_t max = GetMax();
    if (value < min)
        OUT_OF_RANGE_EXCEPTION("Node '%s': value %lld is below the minimum %lld", GetName().c_str(),
                               static_cast<long long>(value), static_cast<long long>(min));
    if (value > max)
        OUT_OF_RANGE_EXCEPTION("Node '%s': value %lld is above the maximum %lld", GetName().c_str(),
                               static_cast<long long>(value), static_cast<long long>(max));
    const int64_t inc = GetInc();
    // value >= min here, so the unsigned difference is exact.
    if (inc > 1 && (static_cast<uint64_t>(value) - static_cast<uint64_t>(min)) % static_cast<uint64_t>(inc) != 0)
        OUT_OF_RANGE_EXCEPTION("Node '%s': value %lld is not min %lld plus a multiple of the increment %lld",
                               GetName().c_str(), static_cast<long long>(value), static_cast<long long>(min),
                               static_cast<long long>(inc));
}

// The larger of the two minimums wins, so an imposed one can narrow the node's range but not widen
// it. With a DoMin() of 0, an imposed 10 gives 10 and an imposed -5 still gives 0.
int64_t CIntegerBase::GetMin()
{
    CNodeScope scope(this);
    return std::max(DoMin(), m_imposedMin);
}

// Mirror of GetMin: the smaller maximum wins, so imposing a larger one has no effect.
int64_t CIntegerBase::GetMax()
{
    CNodeScope scope(this);
    return std::min(DoMax(), m_imposedMax);
}

// A zero or negative increment is reported as 1, which CheckRange treats as no restriction.
int64_t CIntegerBase::GetInc()
{
    CNodeScope scope(this);
    const int64_t inc = DoInc();
    return inc > 0 ? inc : 1;
}

ERepresentation CIntegerBase::GetRepresentation()
{
    CNodeScope scope(this);
    return DoRepresentation();
}

gcstring CIntegerBase::GetUnit() const
{
    CNodeScope scope(this);
    return DoUnit();
}

ERepresentation CIntegerBase::DoRepresentation()
{
    return RepresentationOf(*this, ForwardOf(*this));
}

gcstring CIntegerBase::DoUnit() const
{
    return UnitOf(*this, ForwardOf(*this));
}

// Stored as given, without comparing it to the maximum or to the current value; it takes effect
// the next time GetMin combines the two.
void CIntegerBase::ImposeMin(int64_t Value)
{
    CNodeScope scope(this);
    m_imposedMin = Value;
}

void CIntegerBase::ImposeMax(int64_t Value)
{
    CNodeScope scope(this);
    m_imposedMax = Value;
}

gcstring CIntegerBase::ToString(bool Verify, bool IgnoreCache)
{
    return FormatInt(GetValue(Verify, IgnoreCache));
}

// Text goes through SetValue once parsed, so it meets the same access and range checks as a
// number. Text that does not parse throws before anything is written.
void CIntegerBase::FromString(const gcstring& ValueStr, bool Verify)
{
    int64_t value = 0;
    if (!TryParseInt(ValueStr, value))
        INVALID_ARGUMENT_EXCEPTION("Node '%s': '%s' is no integer", GetName().c_str(), ValueStr.c_str());
    SetValue(value, Verify);
}

// ---- floats ----

double CFloatBase::GetValue(bool Verify, bool IgnoreCache)
{
    CNodeScope scope(this);
    CheckReadable();
    const double value = DoGet(IgnoreCache);
    if (Verify)
        CheckRange(value);
    return value;
}

void CFloatBase::SetValue(double Value, bool Verify)
{
    CNodeScope scope(this);
    CheckWritable();
    // Rejected even without Verify. Comparisons with NaN are false, so CheckRange would let it
    // pass both limits.
    if (std::isnan(Value))
        INVALID_ARGUMENT_EXCEPTION("Node '%s': NaN cannot be written", GetName().c_str());
    if (Verify)
        CheckRange(Value);
    DoSet(Value, Verify);
    Map().NotifyWritten(*this);
}

// Unlike the integer version this tests the two limits only; an increment is not enforced for
// floats.
void CFloatBase::CheckRange(double value)
{
    const double min = GetMin();
    const double max = GetMax();
    if (value < min)
        OUT_OF_RANGE_EXCEPTION("Node '%s': value %g is below the minimum %g", GetName().c_str(), value, min);
    if (value > max)
        OUT_OF_RANGE_EXCEPTION("Node '%s': value %g is above the maximum %g", GetName().c_str(), value, max);
}

double CFloatBase::GetMin()
{
    CNodeScope scope(this);
    return std::max(DoMin(), m_imposedMin);
}

double CFloatBase::GetMax()
{
    CNodeScope scope(this);
    return std::min(DoMax(), m_imposedMax);
}

bool CFloatBase::HasInc()
{
    CNodeScope scope(this);
    return DoHasInc();
}

double CFloatBase::GetInc()
{
    CNodeScope scope(this);
    return DoInc();
}

ERepresentation CFloatBase::GetRepresentation()
{
    CNodeScope scope(this);
    return DoRepresentation();
}

gcstring CFloatBase::GetUnit() const
{
    CNodeScope scope(this);
    return DoUnit();
}

ERepresentation CFloatBase::DoRepresentation()
{
    return RepresentationOf(*this, ForwardOf(*this));
}

gcstring CFloatBase::DoUnit() const
{
    return UnitOf(*this, ForwardOf(*this));
}

// A missing element and an unknown word both end as fnAutomatic.
EDisplayNotation CFloatBase::GetDisplayNotation() const
{
    const std::string_view* text = Text(EElem::DisplayNotation);
    if (!text || *text == "Automatic")
        return fnAutomatic;
    return *text == "Fixed" ? fnFixed : *text == "Scientific" ? fnScientific : fnAutomatic;
}

// Falls back to 6 digits when the element is missing or its text is not an integer.
int64_t CFloatBase::GetDisplayPrecision() const
{
    int64_t precision = 6;
    const std::string_view* text = Text(EElem::DisplayPrecision);
    if (text && TryParseInt(*text, precision))
        return precision;
    return 6;
}

void CFloatBase::ImposeMin(double Value)
{
    CNodeScope scope(this);
    m_imposedMin = Value;
}

void CFloatBase::ImposeMax(double Value)
{
    CNodeScope scope(this);
    m_imposedMax = Value;
}

gcstring CFloatBase::ToString(bool Verify, bool IgnoreCache)
{
    return FormatFloat(GetValue(Verify, IgnoreCache));
}

void CFloatBase::FromString(const gcstring& ValueStr, bool Verify)
{
    double value = 0;
    if (!TryParseFloat(ValueStr, value))
        INVALID_ARGUMENT_EXCEPTION("Node '%s': '%s' is no number", GetName().c_str(), ValueStr.c_str());
    SetValue(value, Verify);
}

// ---- value source ----

template <typename T>
void TValueSource<T>::Init(const CNodeBase& owner, ParseFn parse)
{
    // One pass sorts the properties into members. Copies and indexed entries are appended in the
    // order of the description, while for single elements such as Value a later one overwrites an
    // earlier one.
    CNodeMap& map = owner.Map();
    m_owner = &owner;
    for (const SProperty& p : owner.Template().properties) {
        // A negative target means that the property names no node.
        CNodeBase* target = p.target >= 0 ? map.NodeAt(p.target) : nullptr;
        if (p.id == EElem::Value)
            m_constant = parse(p.text, "Value");
        else if (p.id == EElem::pValue)
            m_value = target;
        else if (p.id == EElem::pValueCopy)
            m_copies.push_back(target);
        else if (p.id == EElem::pIndex)
            m_index = target;
        else if (p.id == EElem::ValueIndexed)
            m_indexed.push_back({ParseInt(p.attrValue, "Index"), parse(p.text, "ValueIndexed"), nullptr});
        else if (p.id == EElem::pValueIndexed)
            m_indexed.push_back({ParseInt(p.attrValue, "Index"), T{}, target});
        else if (p.id == EElem::ValueDefault) {
            m_default = parse(p.text, "ValueDefault");
            // A separate flag is needed because zero is a legitimate default and could not be told
            // from a missing one.
            m_hasDefault = true;
        } else if (p.id == EElem::pValueDefault)
            m_defaultNode = target;
    }
}

// Picks the source that holds the value now. Either a node is returned and `constant` is null, or
// null is returned and `constant` points into this object, so exactly one of them is set. With an
// index the order is matching entry, default node, default constant, exception; m_value and
// m_constant count only without an index.
template <typename T>
CNodeBase* TValueSource<T>::Current(bool ignoreCache, T*& constant)
{
    constant = nullptr;
    if (m_index) {
        const int64_t index = ReadIntOf(m_index, ignoreCache);
        // The first entry with the index wins, so a later duplicate is not reached. With entries
        // for 0 and 2, an index of 1 matches nothing and goes on to the defaults.
        for (SIndexed& entry : m_indexed) {
            if (entry.index != index)
                continue;
            if (!entry.node)
                constant = &entry.value;
            return entry.node;
        }
        if (m_defaultNode)
            return m_defaultNode;
        if (!m_hasDefault)
            ACCESS_EXCEPTION("Node '%s' has no value for index %lld", m_owner->GetName().c_str(),
                             static_cast<long long>(index));
        constant = &m_default;
        return nullptr;
    }
    if (m_value)
        return m_value;
    constant = &m_constant;
    return nullptr;
}

// Gives the node whose limits apply, or null when the current value is a constant. Only
// AccessException is turned into null; other failures, such as an index that cannot be evaluated,
// may pass to the caller.
template <typename T>
CNodeBase* TValueSource<T>::LimitNode()
{
    if (!m_index)
        return m_value;
    T* constant = nullptr;
    try {
        return Current(false, constant);
    } catch (const GenICam::AccessException&) {
        return nullptr; // an index without a value has no limits of its own
    }
}

// A constant source reports RW, since it has no node that could restrict it; otherwise the mode is
// that of the node selected now.
template <typename T>
EAccessMode TValueSource<T>::AccessMode(bool withLock)
{
    T* constant = nullptr;
    CNodeBase* node = nullptr;
    try {
        // Tested before Current, so that an index that cannot be read is not evaluated at all.
        if (m_index && !IsReadable(m_index->ReadAccessMode()))
            return NA;
        node = Current(false, constant);
    } catch (const GenICam::GenericException&) {
        // The index selects nothing, or cannot be evaluated (a formula naming
        // an undefined variable): like an unreadable condition, no value.
        return NA;
    }
    return node ? CNodeBase::ModeOf(node, withLock) : RW;
}

// The member templates are defined in this source file, so other sources can link only to the
// types instantiated here. Another value type needs its own line.
template class TValueSource<int64_t>;
template class TValueSource<double>;

} // namespace detail
} // namespace GenApi_3_0
