// Common part of every node: identity, texts, access-mode computation, links
// to other nodes, properties, invalidation, and the scope every public node
// operation runs in (the map's lock plus recursion and work limits).
#ifndef OVRA_GENAPI_NODEBASE_H
#define OVRA_GENAPI_NODEBASE_H

#include "Description.h"
#include "GenApi/ISelector.h"
#include "GenApi/INode.h"
#include "GenApi/IValue.h"

#include <mutex>
#include <vector>

namespace GenApi_3_0 {
namespace detail {

class CNodeMap;
class CNodeBase;

// Held by every public node operation: takes the map's recursive lock and
// counts the nesting, so a reference cycle or a runaway chain in a description
// ends in an exception instead of a stack overflow or a hang. One read passes
// through many nodes; only the outermost scope of a thread takes the lock.
class CNodeScope
{
public:
    explicit CNodeScope(const CNodeBase* node);
    ~CNodeScope();
    CNodeScope(const CNodeScope&) = delete;
    CNodeScope& operator=(const CNodeScope&) = delete;

private:
    CNodeMap& m_map;
    bool m_locked;
};

// The more restrictive of two modes.
EAccessMode CombineAccess(EAccessMode a, EAccessMode b);
EAccessMode ParseAccessMode(std::string_view text, EAccessMode fallback);

class CNodeBase : public virtual INode, public virtual IValue, public virtual ISelector
{
public:
    CNodeBase(CNodeMap& map, const SNodeTemplate& t, int32_t index);
    ~CNodeBase() override = default;
    CNodeBase(const CNodeBase&) = delete;
    CNodeBase& operator=(const CNodeBase&) = delete;

    // Second construction step, once every node of the map exists.
    virtual void Resolve();

    // INode
    gcstring GetName(bool FullQualified = false) const override;
    ENameSpace GetNameSpace() const override;
    EVisibility GetVisibility() const override;
    void InvalidateNode() override;
    bool IsCachable() const override;
    EYesNo IsAccessModeCacheable() const override;
    ECachingMode GetCachingMode() const override;
    int64_t GetPollingTime() const override;
    gcstring GetToolTip() const override;
    gcstring GetDescription() const override;
    gcstring GetDisplayName() const override;
    gcstring GetDeviceName() const override;
    gcstring GetDocuURL() const override;
    bool IsDeprecated() const override;
    bool IsFeature() const override;
    EInterfaceType GetPrincipalInterfaceType() const override;
    void GetChildren(NodeList_t& Children, ELinkType LinkType = ctReadingChildren) const override;
    void GetParents(NodeList_t& Parents, ELinkType LinkType = ctReadingChildren) const override;
    INodeMap* GetNodeMap() const override;
    gcstring GetEventID() const override;
    bool IsStreamable() const override;
    void GetPropertyNames(gcstring_vector& PropertyNames) const override;
    bool GetProperty(const gcstring& PropertyName, gcstring& ValueStr, gcstring& AttributeStr) override;
    void ImposeAccessMode(EAccessMode ImposedAccessMode) override;
    void ImposeVisibility(EVisibility ImposedVisibility) override;
    INode* GetAlias() const override;
    INode* GetCastAlias() const override;
    EAccessMode GetAccessMode() const override;

    // IValue: kinds without a value refuse the text forms.
    INode* GetNode() override { return this; }
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
    void FromString(const gcstring& ValueStr, bool Verify = true) override;
    bool IsValueCacheValid() const override { return false; }

    // ISelector
    bool IsSelector() const override;
    void GetSelectedFeatures(FeatureList_t& Features) const override;
    void GetSelectingFeatures(FeatureList_t& Features) const override;

    // Inside the layer.
    const SNodeTemplate& Template() const { return m_t; }
    CNodeMap& Map() const { return m_map; }
    int32_t Index() const { return m_index; }
    EKind Kind() const { return m_t.kind; }
    CNodeBase* Ref(EElem element) const;
    std::vector<CNodeBase*> Refs(EElem element) const;
    void AddSelecting(CNodeBase* selector) { m_selecting.push_back(selector); }
    void AddDependent(CNodeBase* node) { m_dependents.push_back(node); }
    void SetFeature() { m_isFeature = true; }
    const std::vector<CNodeBase*>& Dependents() const { return m_dependents; }
    const std::vector<CNodeBase*>& Selected() const { return m_selected; }
    // Drops what this node keeps cached; `mark` stops revisits within one invalidation.
    void Invalidate(uint64_t mark);
    // Polling clock; true when the period ran out and the node was invalidated.
    bool AdvancePolling(int64_t elapsedMs, uint64_t mark);

    // The mode as far as reading goes: pIsLocked only ever turns writable into
    // read-only, so a read never evaluates it (on a camera that is a round trip).
    EAccessMode ReadAccessMode() const;
    // ReadAccessMode, but a condition (pIsImplemented, pIsAvailable) whose
    // value cannot be read passes its exception on instead of counting as
    // "no": for a caller that must not take a failed read for a node that is
    // not there (an enumeration's list of entries).
    EAccessMode ReadAccessModeOrFail() const;
    // GetAccessMode or ReadAccessMode of `node`, as `withLock` says.
    static EAccessMode ModeOf(const CNodeBase* node, bool withLock);
    void CheckReadable() const;
    void CheckWritable() const;
    // The node's value as a number, whatever its kind (integer, float, boolean, enumeration).
    virtual int64_t IntValue(bool ignoreCache);
    virtual double FloatValue(bool ignoreCache);
    // Writes the node's value as a number, whatever its kind.
    virtual void WriteInt(int64_t value, bool verify);

protected:
    // The mode of the node's own kind, before pIsImplemented/pIsAvailable/pIsLocked/imposed.
    // `withLock` false: only readability matters, so locks further down are not evaluated.
    virtual EAccessMode InternalAccessMode(bool withLock) const
    {
        (void)withLock;
        return RO;
    }
    // Nodes whose values this node reads to form its own value.
    virtual std::vector<CNodeBase*> ValueChildren() const;
    // The node's own cached data (registers: their bytes).
    virtual void InvalidateOwnCache() {}
    const std::string_view* Text(EElem element) const { return m_t.Text(element); }

private:
    // `failuresPass`: a condition that cannot be read throws (ReadAccessModeOrFail).
    EAccessMode ComputeAccessMode(bool withLock, bool failuresPass = false) const;
    bool Condition(CNodeBase* node, bool whenUnreadable, bool failuresPass) const;

    CNodeMap& m_map;
    const SNodeTemplate& m_t;
    int32_t m_index;
    EAccessMode m_imposedAccess = RW;
    EVisibility m_visibility = Beginner;
    int64_t m_pollingTime = -1;
    int64_t m_pollingElapsed = 0;
    bool m_isFeature = false;
    uint64_t m_invalidationMark = 0;
    CNodeBase* m_isImplemented = nullptr;
    CNodeBase* m_isAvailable = nullptr;
    CNodeBase* m_isLocked = nullptr;
    std::vector<CNodeBase*> m_selected;
    std::vector<CNodeBase*> m_selecting;
    std::vector<CNodeBase*> m_dependents; // nodes naming this one as pInvalidator
};

// Values of other nodes, whatever their kind (integer, float, boolean, enumeration).
int64_t ReadIntOf(CNodeBase* node, bool ignoreCache);
double ReadFloatOf(CNodeBase* node, bool ignoreCache);
void WriteIntTo(CNodeBase* node, int64_t value, bool verify);
void WriteFloatTo(CNodeBase* node, double value, bool verify);
int64_t MinOf(CNodeBase* node, int64_t fallback);
int64_t MaxOf(CNodeBase* node, int64_t fallback);
double FloatMinOf(CNodeBase* node, double fallback);
double FloatMaxOf(CNodeBase* node, double fallback);
// The increment of a float or integer node into `inc`; false when it has none.
bool FloatIncOf(CNodeBase* node, double& inc);
// A float rounded to int64, refusing NaN and values outside the range.
int64_t RoundToInt(double value);

} // namespace detail
} // namespace GenApi_3_0

#endif
