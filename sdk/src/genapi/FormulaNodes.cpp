/*
 * Connects compiled formulas to the nodes of a map. An evaluation wraps the map, the cache choice
 * and one bound value in a resolver, and the compiled formula asks that resolver for each variable
 * by index. The knife nodes evaluate a single formula and refuse writes; the converters read
 * pValue and pass it through FormulaFrom, or pass a written value through FormulaTo and write the
 * result to pValue. Converter limits come from sending pValue's own limits through FormulaFrom.
 * Resolve must run before a converter is used, since it sets the pValue pointer that the other
 * methods rely on.
 */
#include "FormulaNodes.h"

#include "NodeMap.h"
#include "PortNode.h"
#include "GenICam/GCException.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace GenApi_3_0 {
namespace detail {

namespace {

// The formula belongs to the map's description and is found by the node's template plus the
// element, so one node can have several, such as FormulaTo and FormulaFrom.
const SFormula& FormulaOf(const CNodeBase& node, EElem element)
{
    return node.Map().Description().Formula(node.Template(), element);
}

// Reads the formula's variables through the ordinary node operations, so
// caching, access checks and the recursion limits apply to them as well.
class CVariableResolver final : public Formula::IVariableResolver
{
public:
    CVariableResolver(const SFormula& formula, CNodeMap& map, bool ignoreCache, double bound)
        : m_formula(formula), m_map(map), m_ignoreCache(ignoreCache), m_bound(bound)
    {}

    // Called by the evaluator when it needs an integer operand. The part stored with the variable
    // decides whether the node's value, one of its limits, its increment or the bound is meant.
    int64_t GetIntVariable(size_t index) override
    {
        const SVariable& v = Variable(index);
        // A negative node number gives a null pointer; the From, To and Unbound cases do not touch
        // it.
        CNodeBase* node = v.node >= 0 ? m_map.NodeAt(v.node) : nullptr;
        switch (v.part) {
        case EVarPart::Value: return ReadIntOf(node, m_ignoreCache);
        case EVarPart::Min: return MinOf(node, 0);
        case EVarPart::Max: return MaxOf(node, 0);
        case EVarPart::Inc: return Inc(node);
        case EVarPart::Entry: return dynamic_cast<IEnumEntry*>(node)->GetValue();
        // FROM and TO share the one bound, since an evaluation converts in a single direction.
        // Integer evaluation gets it rounded, float evaluation gets it as it is.
        case EVarPart::From:
        case EVarPart::To: return RoundToInt(m_bound);
        case EVarPart::Unbound: Unbound(index);
        }
        return 0;
    }

    double GetFloatVariable(size_t index) override
    {
        const SVariable& v = Variable(index);
        CNodeBase* node = v.node >= 0 ? m_map.NodeAt(v.node) : nullptr;
        switch (v.part) {
        case EVarPart::Value: return ReadFloatOf(node, m_ignoreCache);
        case EVarPart::Min: return FloatMinOf(node, 0.0);
        case EVarPart::Max: return FloatMaxOf(node, 0.0);
        // A float node without an increment reports 0.0. Nodes that are not floats go through the
        // integer rule, which answers 1 when there is no increment to ask for.
        case EVarPart::Inc: {
            if (auto* f = dynamic_cast<IFloat*>(node))
                return f->HasInc() ? f->GetInc() : 0.0;
            return static_cast<double>(Inc(node));
        }
        case EVarPart::Entry: return static_cast<double>(dynamic_cast<IEnumEntry*>(node)->GetValue());
        case EVarPart::From:
        case EVarPart::To: return m_bound;
        case EVarPart::Unbound: Unbound(index);
        }
        return 0.0;
    }

private:
    // m_formula.variables runs parallel to the compiled formula's Variables(): the same index
    // selects the node here and the name in Unbound's message.
    const SVariable& Variable(size_t index) const
    {
        if (index >= m_formula.variables.size())
            LOGICAL_ERROR_EXCEPTION("Formula variable %zu does not exist", index);
        return m_formula.variables[index];
    }

    // An undefined name is reported when the evaluation asks for it, so a formula containing one
    // can still be evaluated along a branch that does not read it.
    [[noreturn]] void Unbound(size_t index) const
    {
        RUNTIME_EXCEPTION("Formula '%s' uses the undefined name '%s'", m_formula.formula->Text().c_str(),
                          m_formula.formula->Variables()[index].c_str());
    }

    // dynamic_cast passes a null node through as null, so a missing node gets the increment 1 just
    // like one that is not an integer.
    static int64_t Inc(CNodeBase* node)
    {
        if (auto* i = dynamic_cast<IInteger*>(node))
            return i->GetInc();
        return 1;
    }

    const SFormula& m_formula;
    CNodeMap& m_map;
    bool m_ignoreCache;
    double m_bound;
};

} // namespace

int64_t EvaluateInt(const SFormula& formula, CNodeMap& map, bool ignoreCache, double bound)
{
    // The resolver lives on the stack for one evaluation and holds references to the formula and
    // the map, so nothing of it carries over to the next.
    CVariableResolver resolver(formula, map, ignoreCache, bound);
    return formula.formula->EvaluateInt(resolver);
}

double EvaluateFloat(const SFormula& formula, CNodeMap& map, bool ignoreCache, double bound)
{
    CVariableResolver resolver(formula, map, ignoreCache, bound);
    return formula.formula->EvaluateFloat(resolver);
}

namespace {

// One direction of a converter at `bound`: FormulaFrom turns the pValue's
// value into the feature's, FormulaTo the feature's into the pValue's.
int64_t IntConvert(CNodeBase& node, EElem direction, bool ignoreCache, double bound)
{
    // The value to convert travels as the bound, which the formula sees under FROM or TO.
    return EvaluateInt(FormulaOf(node, direction), node.Map(), ignoreCache, bound);
}

double FloatConvert(CNodeBase& node, EElem direction, bool ignoreCache, double bound)
{
    return EvaluateFloat(FormulaOf(node, direction), node.Map(), ignoreCache, bound);
}

} // namespace

// ---- SwissKnife ----

// Payload sizes and the like are read on every acquisition start: a result
// whose inputs all came from caches (nothing changed while it was computed)
// is kept until anything in the map may have changed.
int64_t CIntSwissKnifeNode::DoGet(bool ignoreCache)
{
    CNodeMap& map = Map();
    // Taken before any input is read, so that a change during the evaluation shows up as a
    // different epoch afterwards.
    const uint64_t before = map.ValueEpoch();
    if (!ignoreCache && KeptResultHolds(before)) {
        // Serving the kept result reads no port, so the ports behind it are reported to the map
        // here in place of the reads.
        map.NotePortsRead(m_ports);
        return m_result;
    }
    // Must exist before the evaluation starts in order to collect the ports that it reads.
    CPortReadRecord record(map);
    const int64_t result = EvaluateInt(FormulaOf(*this, EElem::Formula), map, ignoreCache);
    // If the epoch went from 7 to 8 meanwhile, the result is returned but not kept, as it may mix
    // inputs from before and after the change. Reads that bypass the cache leave the kept result
    // alone.
    if (!ignoreCache && map.ValueEpoch() == before) {
        m_result = result;
        m_epoch = before;
        m_ports = record.Ports();
    }
    return result;
}

bool CIntSwissKnifeNode::KeptResultHolds(uint64_t epoch) const
{
    // The epoch alone does not show that a port has become unreadable, hence the second test. With
    // no ports recorded it is true, and the epoch decides.
    return m_epoch == epoch &&
           std::all_of(m_ports.begin(), m_ports.end(), [](const CPortNode* port) { return port->IsReadablePort(); });
}

void CIntSwissKnifeNode::DoSet(int64_t, bool)
{
    ACCESS_EXCEPTION("IntSwissKnife '%s' is read-only", GetName().c_str());
}

// Unlike the integer variant this keeps no result; each call evaluates the formula again.
double CSwissKnifeNode::DoGet(bool ignoreCache)
{
    return EvaluateFloat(FormulaOf(*this, EElem::Formula), Map(), ignoreCache);
}

void CSwissKnifeNode::DoSet(double, bool)
{
    ACCESS_EXCEPTION("SwissKnife '%s' is read-only", GetName().c_str());
}

// ---- converters ----

namespace {
// Throwing here, during Resolve, means a converter that resolved has a non-null m_value.
CNodeBase* ConverterValue(const CNodeBase& node)
{
    CNodeBase* value = node.Ref(EElem::pValue);
    if (!value)
        RUNTIME_EXCEPTION("Converter '%s' has no pValue", node.GetName().c_str());
    return value;
}

// A missing Slope counts as Automatic and an unknown text as Varying. The limit methods treat both
// alike: they sort the two converted ends by size.
ESlope SlopeOf(const CNodeBase& node)
{
    const std::string_view* slope = node.Template().Text(EElem::Slope);
    if (!slope || *slope == "Automatic")
        return Automatic;
    if (*slope == "Increasing")
        return Increasing;
    if (*slope == "Decreasing")
        return Decreasing;
    return Varying;
}
} // namespace

// The base class resolves first; m_value stays null until this has run.
void CIntConverterNode::Resolve()
{
    CIntegerBase::Resolve();
    m_value = ConverterValue(*this);
}

// A converter has no access mode of its own: it can be read or written as pValue can.
EAccessMode CIntConverterNode::InternalAccessMode(bool withLock) const
{
    return ModeOf(m_value, withLock);
}

int64_t CIntConverterNode::DoGet(bool ignoreCache)
{
    // pValue is read as a double even for an integer converter; rounding happens when the integer
    // evaluation asks the resolver for the bound.
    return IntConvert(*this, EElem::FormulaFrom, ignoreCache, ReadFloatOf(m_value, ignoreCache));
}

void CIntConverterNode::DoSet(int64_t value, bool verify)
{
    const int64_t raw = IntConvert(*this, EElem::FormulaTo, false, static_cast<double>(value));
    WriteIntTo(m_value, raw, verify);
}

// Converts both ends of pValue's range and picks the lower. With limits 0 and 100 and a
// FormulaFrom of 200 - TO, a is 200 and b is 100: Decreasing picks b, Automatic takes the smaller,
// and both give 100. Only the ends are evaluated, so a formula that dips between them is not
// noticed.
int64_t CIntConverterNode::DoMin()
{
    try {
        const int64_t a = IntConvert(*this, EElem::FormulaFrom, false, static_cast<double>(MinOf(m_value, 0)));
        const int64_t b = IntConvert(*this, EElem::FormulaFrom, false, static_cast<double>(MaxOf(m_value, 0)));
        const ESlope slope = SlopeOf(*this);
        return slope == Increasing ? a : slope == Decreasing ? b : std::min(a, b);
    } catch (const GenICam::GenericException&) {
        return CIntegerBase::DoMin(); // limits that cannot be converted do not restrict
    }
}

// Mirror of DoMin: in the same example it gives 200. The slope choices must stay opposite in the
// two methods, or minimum and maximum would swap.
int64_t CIntConverterNode::DoMax()
{
    try {
        const int64_t a = IntConvert(*this, EElem::FormulaFrom, false, static_cast<double>(MinOf(m_value, 0)));
        const int64_t b = IntConvert(*this, EElem::FormulaFrom, false, static_cast<double>(MaxOf(m_value, 0)));
        const ESlope slope = SlopeOf(*this);
        return slope == Increasing ? b : slope == Decreasing ? a : std::max(a, b);
    } catch (const GenICam::GenericException&) {
        return CIntegerBase::DoMax();
    }
}

void CConverterNode::Resolve()
{
    CFloatBase::Resolve();
    m_value = ConverterValue(*this);
}

EAccessMode CConverterNode::InternalAccessMode(bool withLock) const
{
    return ModeOf(m_value, withLock);
}

double CConverterNode::DoGet(bool ignoreCache)
{
    return FloatConvert(*this, EElem::FormulaFrom, ignoreCache, ReadFloatOf(m_value, ignoreCache));
}

void CConverterNode::DoSet(double value, bool verify)
{
    // The conversion comes first, so a formula that throws leaves pValue unwritten.
    const double raw = FloatConvert(*this, EElem::FormulaTo, false, value);
    WriteFloatTo(m_value, raw, verify);
}

void CConverterNode::Limits(double& min, double& max)
{
    // The widest range is set before anything can fail, so both the early return and the exception
    // path leave it in place. Both ends are converted before either output is assigned, so a
    // failure cannot leave one limit narrowed.
    min = -DBL_MAX;
    max = DBL_MAX;
    try {
        const double a = FloatConvert(*this, EElem::FormulaFrom, false, FloatMinOf(m_value, -DBL_MAX));
        const double b = FloatConvert(*this, EElem::FormulaFrom, false, FloatMaxOf(m_value, DBL_MAX));
        // Comparisons with NaN are false, so std::min and std::max would return whichever argument
        // comes first and could pass a NaN on as a limit.
        if (std::isnan(a) || std::isnan(b))
            return;
        const ESlope slope = SlopeOf(*this);
        min = slope == Increasing ? a : slope == Decreasing ? b : std::min(a, b);
        max = slope == Increasing ? b : slope == Decreasing ? a : std::max(a, b);
    } catch (const GenICam::GenericException&) {
        // Limits that cannot be converted do not restrict.
    }
}

// Limits works out both ends together and one is dropped here. The zeros are placeholders that
// Limits overwrites on every path.
double CConverterNode::DoMin()
{
    double min = 0;
    double max = 0;
    Limits(min, max);
    return min;
}

double CConverterNode::DoMax()
{
    double min = 0;
    double max = 0;
    Limits(min, max);
    return max;
}

} // namespace detail
} // namespace GenApi_3_0
