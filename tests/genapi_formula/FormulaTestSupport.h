// Shared helpers of the formula tests: a resolver that binds variables by name
// and counts how often each is read.
#ifndef OVRA_TESTS_FORMULA_TEST_SUPPORT_H
#define OVRA_TESTS_FORMULA_TEST_SUPPORT_H

#include "CaseName.h"
#include "Formula.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace formula_test {

using GenApi_3_0::Formula::CFormula;

struct SVarValue
{
    int64_t i;
    double f;
};

class CNamedResolver : public GenApi_3_0::Formula::IVariableResolver
{
public:
    CNamedResolver(const CFormula& formula, std::map<std::string, SVarValue> values)
        : m_formula(formula), m_values(std::move(values)), m_reads(formula.Variables().size(), 0)
    {}

    int64_t GetIntVariable(size_t index) override { return Lookup(index).i; }
    double GetFloatVariable(size_t index) override { return Lookup(index).f; }

    int Reads(const std::string& name) const
    {
        const auto& vars = m_formula.Variables();
        for (size_t i = 0; i < vars.size(); ++i)
            if (vars[i] == name)
                return m_reads[i];
        return 0;
    }

private:
    const SVarValue& Lookup(size_t index)
    {
        const auto& vars = m_formula.Variables();
        if (index >= vars.size())
            throw std::logic_error("variable index out of range");
        ++m_reads[index];
        const auto found = m_values.find(vars[index]);
        if (found == m_values.end())
            throw std::logic_error("unbound variable " + vars[index]);
        return found->second;
    }

    const CFormula& m_formula;
    std::map<std::string, SVarValue> m_values;
    std::vector<int> m_reads;
};

// Variables used by the tables: integer and float views of the same node.
inline std::map<std::string, SVarValue> StandardVariables()
{
    return {
        {"X", {7, 7.0}},
        {"Y", {0, 0.0}},
        {"N", {12, 12.0}},
        {"D", {0, 0.0}},
        {"TO", {12345, 12345.0}},
        {"FROM", {3, 3.5}},
        {"EXP", {1, 1.0}},
        {"Width.Max", {4096, 4096.0}},
        {"Width.Min", {16, 16.0}},
        {"Width.Inc", {8, 8.0}},
        {"PixelFormat", {0x01080001, 17301505.0}},
        {"PixelFormat.Entry.Mono8", {0x01080001, 17301505.0}},
    };
}

// Cases of the formula tables are named by their formula text.
inline const auto NameByText = [](const auto& info) { return ovra::test::CaseName(info.param.text); };

} // namespace formula_test

#endif
