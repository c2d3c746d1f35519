/*
 * Implements what the node kinds share: reading the parsed template, following links to other
 * nodes, working out access modes, spreading invalidation and converting values between numeric
 * interfaces. The constructor parses plain text settings, and Resolve later turns stored node
 * numbers into pointers through the map. Public queries that evaluate other nodes open a
 * CNodeScope first, which locks the map and registers the node for as long as the call lasts.
 * Access modes are computed from conditions, the node's own mode, the lock and any imposed mode.
 * The free functions at the end let one node read, write or query the limits of another without
 * knowing its concrete type.
 */
#include "NodeBase.h"

#include "NodeMap.h"
#include "ValueText.h"
#include "GenApi/IBoolean.h"
#include "GenApi/IEnumeration.h"
#include "GenApi/IFloat.h"
#include "GenApi/IInteger.h"
#include "GenICam/GCException.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <set>

namespace GenApi_3_0 {
namespace detail {

CNodeScope::CNodeScope(const CNodeBase* node) : m_map(node->Map()), m_locked(m_map.LockForThisThread())
{
    // The destructor does not run when a constructor throws, so a lock taken above has to be
    // released here before the exception goes on.
    try {
        m_map.Enter(*node);
    } catch (...) {
        if (m_locked)
            m_map.UnlockForThisThread();
        throw;
    }
}

// Undoes the constructor in reverse: the map is left while the lock is still held, and the lock is
// released only if this scope took it.
CNodeScope::~CNodeScope()
{
    m_map.Leave();
    if (m_locked)
        m_map.UnlockForThisThread();
}

// The stricter of two modes. The order of the tests matters: NI beats NA, NA beats the rest,
// undefined modes yield to the other side, and RW is neutral. So RW with RO gives RO, and NI with
// an undefined mode stays NI.
EAccessMode CombineAccess(EAccessMode a, EAccessMode b)
{
    if (a == NI || b == NI)
        return NI;
    if (a == NA || b == NA)
        return NA;
    if (a == _UndefinedAccesMode || a == _CycleDetectAccesMode)
        return b;
    if (b == _UndefinedAccesMode || b == _CycleDetectAccesMode)
        return a;
    if (a == RW)
        return b;
    if (b == RW)
        return a;
    return a == b ? a : NA; // RO with WO leaves nothing
}

// Matching is exact and case-sensitive; other text gives the fallback. The constructor passes RW,
// which restricts nothing when it reaches CombineAccess.
EAccessMode ParseAccessMode(std::string_view text, EAccessMode fallback)
{
    if (text == "RW")
        return RW;
    if (text == "RO")
        return RO;
    if (text == "WO")
        return WO;
    if (text == "NA")
        return NA;
    if (text == "NI")
        return NI;
    return fallback;
}

namespace {
// A missing element and an unknown word both count as Beginner, the least restricted level.
EVisibility ParseVisibility(const std::string_view* text)
{
    if (!text || *text == "Beginner")
        return Beginner;
    if (*text == "Expert")
        return Expert;
    if (*text == "Guru")
        return Guru;
    if (*text == "Invisible")
        return Invisible;
    return Beginner;
}

// The links that invalidation and the caching mode follow. pValueCopy belongs here and to the
// writing links, but not to the reading links.
bool IsValueLink(EElem e)
{
    return e == EElem::pValue || e == EElem::pValueIndexed || e == EElem::pValueDefault || e == EElem::pVariable ||
           e == EElem::pValueCopy;
}

// Defined by exclusion, so an element added to EElem counts as a reading link unless it is listed
// here.
bool IsReadingLink(EElem e)
{
    return e != EElem::pInvalidator && e != EElem::pSelected && e != EElem::pAlias && e != EElem::pCastAlias &&
           e != EElem::pFeature && e != EElem::pEnumEntry && e != EElem::pValueCopy && e != EElem::pError &&
           e != EElem::pBlockPolling;
}

bool IsWritingLink(EElem e)
{
    return e == EElem::pValue || e == EElem::pValueCopy || e == EElem::pValueIndexed || e == EElem::pValueDefault ||
           e == EElem::pPort || e == EElem::pCommandValue;
}

// Several properties may point at the same target, so one of the wrong kind does not end the
// search.
bool HasLink(const SNodeTemplate& t, ELinkType type, int32_t target)
{
    for (const SProperty& p : t.properties) {
        if (p.target != target)
            continue;
        if (type == ctInvalidatingChildren ? p.id == EElem::pInvalidator
            : type == ctWritingChildren    ? IsWritingLink(p.id)
                                           : IsReadingLink(p.id))
            return true;
    }
    return false;
}
} // namespace

// Reads text properties only. Links to other nodes wait for Resolve, since the nodes they name are
// fetched from the map.
CNodeBase::CNodeBase(CNodeMap& map, const SNodeTemplate& t, int32_t index) : m_map(map), m_t(t), m_index(index)
{
    if (const std::string_view* imposed = t.Text(EElem::ImposedAccessMode))
        m_imposedAccess = ParseAccessMode(*imposed, RW);
    m_visibility = ParseVisibility(t.Text(EElem::Visibility));
    if (const std::string_view* polling = t.Text(EElem::PollingTime))
        m_pollingTime = ParseInt(*polling, "PollingTime");
}

// Needs the map to hold the linked nodes already. A link the template lacks becomes a null
// pointer, which ComputeAccessMode takes as no condition.
void CNodeBase::Resolve()
{
    m_isImplemented = Ref(EElem::pIsImplemented);
    m_isAvailable = Ref(EElem::pIsAvailable);
    m_isLocked = Ref(EElem::pIsLocked);
    m_selected = Refs(EElem::pSelected);
}

CNodeBase* CNodeBase::Ref(EElem element) const
{
    const SProperty* p = m_t.Find(element);
    return p && p->target >= 0 ? m_map.NodeAt(p->target) : nullptr;
}

// Keeps the template's order and any repeated targets.
std::vector<CNodeBase*> CNodeBase::Refs(EElem element) const
{
    std::vector<CNodeBase*> nodes;
    for (const SProperty& p : m_t.properties) {
        if (p.id == element && p.target >= 0)
            nodes.push_back(m_map.NodeAt(p.target));
    }
    return nodes;
}

// The qualified form puts the namespace first: a standard node called Gain gives Std::Gain, and
// one from another namespace gives Cust::Gain.
gcstring CNodeBase::GetName(bool FullQualified) const
{
    if (!FullQualified)
        return gcstring(m_t.name);
    return gcstring(m_t.nameSpace == Standard ? "Std::" : "Cust::").append(m_t.name);
}

ENameSpace CNodeBase::GetNameSpace() const
{
    return m_t.nameSpace;
}

EVisibility CNodeBase::GetVisibility() const
{
    return m_visibility;
}

// Takes a new mark for this walk, so nodes reached by earlier walks count as unvisited again.
void CNodeBase::InvalidateNode()
{
    CNodeScope scope(this);
    Invalidate(m_map.NextMark());
}

// A work list rather than recursion: a description may chain value links far
// deeper than the stack reaches (reads stop at the map's depth limit, but
// invalidation has to get to the end of the chain). The mark is the visited set.
void CNodeBase::Invalidate(uint64_t mark)
{
    std::vector<CNodeBase*> pending{this};
    while (!pending.empty()) {
        CNodeBase* node = pending.back();
        pending.pop_back();
        // A node can be queued twice before its first visit. If A leads to B and C, and C leads to
        // B, then B is pushed by both and the second copy is dropped here. The same test ends
        // cycles.
        if (node->m_invalidationMark == mark)
            continue;
        node->m_invalidationMark = mark;
        node->InvalidateOwnCache();
        for (CNodeBase* child : node->ValueChildren()) {
            if (child->m_invalidationMark != mark)
                pending.push_back(child);
        }
    }
}

// Returns true when the interval has run out and the caches were invalidated. A polling time of
// zero or less turns polling off. Calls that share a mark skip nodes which an earlier one has
// already invalidated.
bool CNodeBase::AdvancePolling(int64_t elapsedMs, uint64_t mark)
{
    if (m_pollingTime <= 0)
        return false;
    m_pollingElapsed += elapsedMs;
    if (m_pollingElapsed < m_pollingTime)
        return false;
    // Time beyond the interval is dropped, not carried over: with a polling time of 1000 and steps
    // of 600, the second call fires at 1200 and counting restarts from 0.
    m_pollingElapsed = 0;
    Invalidate(mark);
    return true;
}

// Direct children only, possibly repeated; Invalidate walks further down by calling this on each
// node it reaches.
std::vector<CNodeBase*> CNodeBase::ValueChildren() const
{
    std::vector<CNodeBase*> children;
    for (const SProperty& p : m_t.properties) {
        if (p.target >= 0 && IsValueLink(p.id))
            children.push_back(m_map.NodeAt(p.target));
    }
    return children;
}

bool CNodeBase::IsCachable() const
{
    return GetCachingMode() != NoCache;
}

EYesNo CNodeBase::IsAccessModeCacheable() const
{
    return No;
}

// One uncached node makes the nodes that take their value from it uncached too, as the question is
// passed down the value links. Without value children the answer is WriteThrough.
ECachingMode CNodeBase::GetCachingMode() const
{
    CNodeScope scope(this);
    for (CNodeBase* child : ValueChildren()) {
        if (child->GetCachingMode() == NoCache)
            return NoCache;
    }
    return WriteThrough;
}

int64_t CNodeBase::GetPollingTime() const
{
    return m_pollingTime;
}

gcstring CNodeBase::GetToolTip() const
{
    const std::string_view* text = Text(EElem::ToolTip);
    return text ? gcstring(*text) : gcstring();
}

// Falls back to the tooltip, which may itself be empty.
gcstring CNodeBase::GetDescription() const
{
    const std::string_view* text = Text(EElem::Description);
    return text ? gcstring(*text) : GetToolTip();
}

// Without a DisplayName, an enumeration entry shows its symbolic name and other kinds show their
// node name.
gcstring CNodeBase::GetDisplayName() const
{
    const std::string_view* text = Text(EElem::DisplayName);
    return gcstring(text ? *text : (m_t.kind == EKind::EnumEntry ? m_t.symbolic : m_t.name));
}

gcstring CNodeBase::GetDeviceName() const
{
    return m_map.DeviceName();
}

gcstring CNodeBase::GetDocuURL() const
{
    const std::string_view* text = Text(EElem::DocuURL);
    return text ? gcstring(*text) : gcstring();
}

// Only the exact text Yes counts; a missing element means not deprecated.
bool CNodeBase::IsDeprecated() const
{
    const std::string_view* text = Text(EElem::IsDeprecated);
    return text && *text == "Yes";
}

bool CNodeBase::IsFeature() const
{
    return m_isFeature;
}

EInterfaceType CNodeBase::GetPrincipalInterfaceType() const
{
    switch (m_t.kind) {
// Expands to one case per entry of the node kind list, so a kind added there gets its interface
// here without further edits.
#define OVRA_GENAPI_KIND_INTERFACE(kind, parsed, interface, nodeClass, formulas) \
    case EKind::kind: return interface;
        OVRA_GENAPI_NODE_KINDS(OVRA_GENAPI_KIND_INTERFACE)
#undef OVRA_GENAPI_KIND_INTERFACE
    }
    return intfIBase;
}

// Replaces the contents of the list. A target reached through several properties appears once, at
// its first position.
void CNodeBase::GetChildren(NodeList_t& Children, ELinkType LinkType) const
{
    CNodeScope scope(this);
    Children.clear();
    std::set<int32_t> seen;
    for (const SProperty& p : m_t.properties) {
        if (p.target < 0 && p.attrTarget < 0)
            continue;
        bool wanted = false;
        switch (LinkType) {
        case ctInvalidatingChildren: wanted = p.id == EElem::pInvalidator; break;
        case ctWritingChildren: wanted = IsWritingLink(p.id); break;
        case ctValueChildren: wanted = IsValueLink(p.id); break;
        case ctReadingChildren:
            // IsReadingLink leaves out pFeature, so a category's features are added back for this
            // link type alone.
            wanted = IsReadingLink(p.id) || (m_t.kind == EKind::Category && p.id == EElem::pFeature);
            break;
        default: wanted = IsReadingLink(p.id); break;
        }
        if (!wanted)
            continue;
        // A property can refer to a second node through its attribute. Both are judged by the
        // property's element, and a negative number means no node.
        for (int32_t target : {p.target, p.attrTarget}) {
            if (target >= 0 && seen.insert(target).second)
                Children.push_back(m_map.NodeAt(target));
        }
    }
}

// Links are stored on the referring side only, so finding parents means scanning the templates of
// the map's nodes; the cost grows with the size of the map.
void CNodeBase::GetParents(NodeList_t& Parents, ELinkType LinkType) const
{
    CNodeScope scope(this);
    Parents.clear();
    NodeList_t all;
    m_map.GetNodes(all);
    for (INode* node : all) {
        auto* other = dynamic_cast<CNodeBase*>(node);
        if (other && HasLink(other->Template(), LinkType, m_index))
            Parents.push_back(other);
    }
}

INodeMap* CNodeBase::GetNodeMap() const
{
    return &m_map;
}

gcstring CNodeBase::GetEventID() const
{
    const std::string_view* text = Text(EElem::EventID);
    return text ? gcstring(*text) : gcstring();
}

bool CNodeBase::IsStreamable() const
{
    const std::string_view* text = Text(EElem::Streamable);
    return text && *text == "Yes";
}

// Name comes first because it is held outside the property list. A property that occurs several
// times is listed once.
void CNodeBase::GetPropertyNames(gcstring_vector& PropertyNames) const
{
    PropertyNames.clear();
    PropertyNames.push_back("Name");
    for (const SProperty& p : m_t.properties) {
        bool known = false;
        for (const gcstring& name : PropertyNames)
            known = known || name == p.name;
        if (!known)
            PropertyNames.push_back(p.name);
    }
}

// Joins repeated properties with tabs, in template order. Two entries linked to nodes A and B with
// attributes Index=1 and Index=2 give A, tab, B and Index=1, tab, Index=2. When nothing matches,
// the result is false and both output strings keep their old contents.
bool CNodeBase::GetProperty(const gcstring& PropertyName, gcstring& ValueStr, gcstring& AttributeStr)
{
    CNodeScope scope(this);
    if (PropertyName == "Name") {
        ValueStr = gcstring(m_t.name);
        AttributeStr.clear();
        return true;
    }
    bool found = false;
    gcstring value;
    gcstring attribute;
    for (const SProperty& p : m_t.properties) {
        if (p.name != PropertyName)
            continue;
        // Both strings get a separator, even if an entry has no attribute, so that the nth value
        // and the nth attribute stay aligned.
        if (found) {
            value += '\t';
            attribute += '\t';
        }
        if (p.target >= 0)
            value += m_map.NodeAt(p.target)->GetName();
        else
            value += p.text;
        if (*p.attrName)
            attribute.append(p.attrName).append("=").append(p.attrValue);
        found = true;
    }
    if (found) {
        ValueStr = value;
        AttributeStr = attribute;
    }
    return found;
}

// Can only narrow access, since each call combines with what was imposed before: RO followed by WO
// leaves NA, and a later RW does not lift it.
void CNodeBase::ImposeAccessMode(EAccessMode ImposedAccessMode)
{
    CNodeScope scope(this);
    m_map.ValuesMayHaveChanged();
    m_imposedAccess = CombineAccess(m_imposedAccess, ImposedAccessMode);
}

// Can only move visibility towards the higher enumerators; a lower or undefined request changes
// nothing.
void CNodeBase::ImposeVisibility(EVisibility ImposedVisibility)
{
    CNodeScope scope(this);
    m_map.ValuesMayHaveChanged();
    if (ImposedVisibility != _UndefinedVisibility && ImposedVisibility > m_visibility)
        m_visibility = ImposedVisibility;
}

INode* CNodeBase::GetAlias() const
{
    return Ref(EElem::pAlias);
}

INode* CNodeBase::GetCastAlias() const
{
    return Ref(EElem::pCastAlias);
}

// The full answer, including pIsLocked. CheckWritable relies on this one.
EAccessMode CNodeBase::GetAccessMode() const
{
    CNodeScope scope(this);
    return ComputeAccessMode(true);
}

// Leaves the lock out, because a lock takes away writing but not reading. This also saves
// evaluating the lock node for a read.
EAccessMode CNodeBase::ReadAccessMode() const
{
    CNodeScope scope(this);
    return ComputeAccessMode(false);
}

// Like ReadAccessMode, but a condition that fails to evaluate throws instead of being counted as
// false.
EAccessMode CNodeBase::ReadAccessModeOrFail() const
{
    CNodeScope scope(this);
    return ComputeAccessMode(false, true);
}

// Lets a mode computation ask another node the same question, with or without the lock.
EAccessMode CNodeBase::ModeOf(const CNodeBase* node, bool withLock)
{
    return withLock ? node->GetAccessMode() : node->ReadAccessMode();
}

// A condition node (pIsImplemented, pIsAvailable, pIsLocked) that cannot be read
// counts as `whenUnreadable`; so does one whose evaluation fails (its register
// on a chunk port with no chunk attached, a formula naming an undefined
// variable): asking for a mode gives an answer, not an exception. With
// `failuresPass` a failed evaluation throws instead.
bool CNodeBase::Condition(CNodeBase* node, bool whenUnreadable, bool failuresPass) const
{
    // The try block covers both the mode and the value, as either may evaluate further nodes. The
    // value may come from the cache.
    try {
        const EAccessMode mode = failuresPass ? node->ReadAccessModeOrFail() : node->ReadAccessMode();
        if (!IsReadable(mode))
            return whenUnreadable;
        return ReadIntOf(node, false) != 0;
    } catch (const GenICam::GenericException&) {
        if (failuresPass)
            throw;
        return whenUnreadable;
    }
}

// Conditions are tested from the strongest down, and NI or NA ends the work early. An unreadable
// condition counts as false, so it hides a node through pIsImplemented or pIsAvailable, but does
// not lock it through pIsLocked.
EAccessMode CNodeBase::ComputeAccessMode(bool withLock, bool failuresPass) const
{
    if (m_isImplemented && !Condition(m_isImplemented, false, failuresPass))
        return NI;
    if (m_isAvailable && !Condition(m_isAvailable, false, failuresPass))
        return NA;
    EAccessMode mode = InternalAccessMode(withLock);
    if (mode == NI || mode == NA)
        return mode;
    // Locking removes the write half: RW becomes RO, WO becomes NA, and RO stays as it is.
    if (withLock && m_isLocked && Condition(m_isLocked, false, failuresPass)) {
        if (mode == RW)
            mode = RO;
        else if (mode == WO)
            mode = NA;
    }
    // The imposed mode comes last and applies to the locked result: a locked RW node with WO
    // imposed is RO combined with WO, hence NA.
    return CombineAccess(mode, m_imposedAccess);
}

// Uses the mode without the lock, so a locked node passes as long as it can be read.
void CNodeBase::CheckReadable() const
{
    const EAccessMode mode = ReadAccessMode();
    if (!IsReadable(mode))
        ACCESS_EXCEPTION("Node '%s' is not readable (access mode %d)", std::string(m_t.name).c_str(),
                         static_cast<int>(mode));
}

// Uses the mode with the lock, so a locked RW node is refused here.
void CNodeBase::CheckWritable() const
{
    const EAccessMode mode = GetAccessMode();
    if (!IsWritable(mode))
        ACCESS_EXCEPTION("Node '%s' is not writable (access mode %d)", std::string(m_t.name).c_str(),
                         static_cast<int>(mode));
}

// Reached by node classes that do not supply a text of their own; it throws, as does FromString.
gcstring CNodeBase::ToString(bool, bool)
{
    LOGICAL_ERROR_EXCEPTION("Node '%s' (%s) has no value text", std::string(m_t.name).c_str(), m_t.kindName);
}

void CNodeBase::FromString(const gcstring&, bool)
{
    LOGICAL_ERROR_EXCEPTION("Node '%s' (%s) has no value text", std::string(m_t.name).c_str(), m_t.kindName);
}

bool CNodeBase::IsSelector() const
{
    return !m_selected.empty();
}

void CNodeBase::GetSelectedFeatures(FeatureList_t& Features) const
{
    Features.clear();
    for (CNodeBase* node : m_selected)
        Features.push_back(node);
}

// The opposite direction of GetSelectedFeatures. Resolve does not fill this list.
void CNodeBase::GetSelectingFeatures(FeatureList_t& Features) const
{
    Features.clear();
    for (CNodeBase* node : m_selecting)
        Features.push_back(node);
}

int64_t RoundToInt(double value)
{
    // The upper bound is 2 to the power 63, one more than the largest int64_t, so it is excluded;
    // the lower bound is exactly the smallest int64_t and is allowed. NaN fails ordinary
    // comparisons and needs its own test.
    if (std::isnan(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0)
        OUT_OF_RANGE_EXCEPTION("%g does not fit a 64-bit integer", value);
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    return static_cast<int64_t>(std::llround(value));
}

int64_t ReadIntOf(CNodeBase* node, bool ignoreCache)
{
    return node->IntValue(ignoreCache);
}

double ReadFloatOf(CNodeBase* node, bool ignoreCache)
{
    return node->FloatValue(ignoreCache);
}

// Tries the interfaces in a fixed order, and the first one the node has decides. Booleans give 1
// or 0, and floats are rounded, which throws when they do not fit. A node with none of the four
// interfaces throws as well.
int64_t CNodeBase::IntValue(bool ignoreCache)
{
    CNodeBase* node = this;
    if (auto* i = dynamic_cast<IInteger*>(node))
        return i->GetValue(false, ignoreCache);
    if (auto* e = dynamic_cast<IEnumeration*>(node))
        return e->GetIntValue(false, ignoreCache);
    if (auto* b = dynamic_cast<IBoolean*>(node))
        return b->GetValue(false, ignoreCache) ? 1 : 0;
    if (auto* f = dynamic_cast<IFloat*>(node))
        return RoundToInt(f->GetValue(false, ignoreCache));
    LOGICAL_ERROR_EXCEPTION("Node '%s' has no numeric value", node->GetName().c_str());
}

// Nodes without a float interface go through IntValue; integers beyond 2 to the power 53 may lose
// their lowest digits in the conversion.
double CNodeBase::FloatValue(bool ignoreCache)
{
    if (auto* f = dynamic_cast<IFloat*>(this))
        return f->GetValue(false, ignoreCache);
    return static_cast<double>(IntValue(ignoreCache));
}

void WriteIntTo(CNodeBase* node, int64_t value, bool verify)
{
    node->WriteInt(value, verify);
}

// Mirrors the order of IntValue. For a boolean, any value but zero means true, so 5 is written as
// true.
void CNodeBase::WriteInt(int64_t value, bool verify)
{
    if (auto* i = dynamic_cast<IInteger*>(this))
        return i->SetValue(value, verify);
    if (auto* e = dynamic_cast<IEnumeration*>(this))
        return e->SetIntValue(value, verify);
    if (auto* b = dynamic_cast<IBoolean*>(this))
        return b->SetValue(value != 0, verify);
    if (auto* f = dynamic_cast<IFloat*>(this))
        return f->SetValue(static_cast<double>(value), verify);
    LOGICAL_ERROR_EXCEPTION("Node '%s' has no numeric value", GetName().c_str());
}

// Without a float interface the value is rounded first: 0.4 sent to a boolean becomes 0 and so
// false. A value outside the 64-bit range throws before anything is written.
void WriteFloatTo(CNodeBase* node, double value, bool verify)
{
    if (auto* f = dynamic_cast<IFloat*>(node))
        return f->SetValue(value, verify);
    WriteIntTo(node, RoundToInt(value), verify);
}

// The fallback serves nodes that are neither integer nor float, and a null pointer too, since
// dynamic_cast passes null through.
int64_t MinOf(CNodeBase* node, int64_t fallback)
{
    if (auto* i = dynamic_cast<IInteger*>(node))
        return i->GetMin();
    if (auto* f = dynamic_cast<IFloat*>(node)) {
        const double v = f->GetMin();
        // A float limit can lie far outside the integer range, where RoundToInt would throw.
        // Limits from -9.2e18 downwards therefore become the smallest int64_t.
        return v <= -9.2e18 ? std::numeric_limits<int64_t>::min() : RoundToInt(v);
    }
    return fallback;
}

int64_t MaxOf(CNodeBase* node, int64_t fallback)
{
    if (auto* i = dynamic_cast<IInteger*>(node))
        return i->GetMax();
    if (auto* f = dynamic_cast<IFloat*>(node)) {
        const double v = f->GetMax();
        // The same clamp at the upper end: a float maximum of 1e300 becomes the largest int64_t.
        return v >= 9.2e18 ? std::numeric_limits<int64_t>::max() : RoundToInt(v);
    }
    return fallback;
}

// Asks for the float interface first, the reverse of MinOf, so a node offering both keeps its
// fractional limit.
double FloatMinOf(CNodeBase* node, double fallback)
{
    if (auto* f = dynamic_cast<IFloat*>(node))
        return f->GetMin();
    if (auto* i = dynamic_cast<IInteger*>(node))
        return static_cast<double>(i->GetMin());
    return fallback;
}

// Returns false and leaves inc untouched when there is no increment. A float node may lack one,
// while an integer node is always asked for its own.
bool FloatIncOf(CNodeBase* node, double& inc)
{
    if (auto* f = dynamic_cast<IFloat*>(node)) {
        if (!f->HasInc())
            return false;
        inc = f->GetInc();
        return true;
    }
    if (auto* i = dynamic_cast<IInteger*>(node)) {
        inc = static_cast<double>(i->GetInc());
        return true;
    }
    return false;
}

double FloatMaxOf(CNodeBase* node, double fallback)
{
    if (auto* f = dynamic_cast<IFloat*>(node))
        return f->GetMax();
    if (auto* i = dynamic_cast<IInteger*>(node))
        return static_cast<double>(i->GetMax());
    return fallback;
}

} // namespace detail

// Null counts as not readable. Nodes of this implementation are asked without the lock, which
// cannot change whether they are readable; other implementations answer through their public
// access mode.
bool IsReadable(const IBase* p)
{
    if (!p)
        return false;
    if (auto* node = dynamic_cast<const detail::CNodeBase*>(p))
        return IsReadable(node->ReadAccessMode());
    return IsReadable(p->GetAccessMode());
}

} // namespace GenApi_3_0
