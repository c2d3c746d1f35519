// Formula nodes: IntSwissKnife and SwissKnife compute a read-only value from
// other nodes; IntConverter and Converter map a value both ways.
#ifndef OVRA_GENAPI_FORMULANODES_H
#define OVRA_GENAPI_FORMULANODES_H

#include "ValueNodes.h"

#include <vector>

namespace GenApi_3_0 {
namespace detail {

class CPortNode;

// Evaluates a formula of a node; FROM/TO take `bound`.
int64_t EvaluateInt(const SFormula& formula, CNodeMap& map, bool ignoreCache, double bound = 0.0);
double EvaluateFloat(const SFormula& formula, CNodeMap& map, bool ignoreCache, double bound = 0.0);

class CIntSwissKnifeNode final : public CIntegerBase
{
public:
    CIntSwissKnifeNode(CNodeMap& map, const SNodeTemplate& t, int32_t index)
        : CNodeBase(map, t, index), CIntegerBase(map, t, index)
    {}

protected:
    int64_t DoGet(bool ignoreCache) override;
    void DoSet(int64_t value, bool verify) override;

private:
    bool KeptResultHolds(uint64_t epoch) const;

    // The last result, good while the map's value epoch is m_epoch and the
    // ports it was read through are readable.
    int64_t m_result = 0;
    uint64_t m_epoch = 0;
    std::vector<CPortNode*> m_ports;
};

class CSwissKnifeNode final : public CFloatBase
{
public:
    CSwissKnifeNode(CNodeMap& map, const SNodeTemplate& t, int32_t index)
        : CNodeBase(map, t, index), CFloatBase(map, t, index)
    {}

protected:
    double DoGet(bool ignoreCache) override;
    void DoSet(double value, bool verify) override;
};

class CIntConverterNode final : public CIntegerBase
{
public:
    CIntConverterNode(CNodeMap& map, const SNodeTemplate& t, int32_t index)
        : CNodeBase(map, t, index), CIntegerBase(map, t, index)
    {}
    void Resolve() override;

protected:
    EAccessMode InternalAccessMode(bool withLock) const override;
    int64_t DoGet(bool ignoreCache) override;
    void DoSet(int64_t value, bool verify) override;
    int64_t DoMin() override;
    int64_t DoMax() override;

private:
    CNodeBase* m_value = nullptr;
};

class CConverterNode final : public CFloatBase
{
public:
    CConverterNode(CNodeMap& map, const SNodeTemplate& t, int32_t index)
        : CNodeBase(map, t, index), CFloatBase(map, t, index)
    {}
    void Resolve() override;

protected:
    EAccessMode InternalAccessMode(bool withLock) const override;
    double DoGet(bool ignoreCache) override;
    void DoSet(double value, bool verify) override;
    double DoMin() override;
    double DoMax() override;

private:
    // The converted limits of pValue, ordered as the slope says.
    void Limits(double& min, double& max);
    CNodeBase* m_value = nullptr;
};

} // namespace detail
} // namespace GenApi_3_0

#endif
