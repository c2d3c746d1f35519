// Fuzz target: parse a formula with Constants and Expressions, then evaluate
// it in integer and in float mode against fixed variable values, including
// the extremes (INT64_MIN, NaN, infinity) that conversions must survive.
//
// Input: NUL-separated segments. The first is the formula; each following
// segment "name=text" is an Expression, or a Constant when it starts with '#'.
#include "Formula.h"

#include "GenICam/GCException.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

using GenApi_3_0::Formula::CFormula;

class CFixedResolver : public GenApi_3_0::Formula::IVariableResolver
{
public:
    explicit CFixedResolver(size_t count) : m_count(count) {}

    int64_t GetIntVariable(size_t index) override
    {
        static const int64_t values[] = {
            0, 1, -1, 7, 0x12345678, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 64, -64};
        Check(index);
        return values[index % (sizeof values / sizeof values[0])];
    }

    double GetFloatVariable(size_t index) override
    {
        static const double values[] = {
            0.0, 1.5, -1.0, 7.0, 1e300, -0.0, std::nan(""), std::numeric_limits<double>::infinity(), 0.125};
        Check(index);
        return values[index % (sizeof values / sizeof values[0])];
    }

private:
    // The engine may only ask for variables it listed.
    void Check(size_t index) const
    {
        if (index >= m_count)
            std::abort();
    }

    size_t m_count;
};

std::vector<std::string> Split(const uint8_t* data, size_t size)
{
    std::vector<std::string> segments(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            segments.emplace_back();
        else
            segments.back() += static_cast<char>(data[i]);
    }
    return segments;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> segments = Split(data, size);
    CFormula::NamedTexts constants;
    CFormula::NamedTexts expressions;
    for (size_t i = 1; i < segments.size(); ++i) {
        const std::string& segment = segments[i];
        const bool isConstant = !segment.empty() && segment[0] == '#';
        const size_t equals = segment.find('=');
        if (equals == std::string::npos)
            continue;
        const size_t nameStart = isConstant ? 1 : 0;
        auto& target = isConstant ? constants : expressions;
        target.emplace_back(segment.substr(nameStart, equals - nameStart), segment.substr(equals + 1));
    }

    std::unique_ptr<CFormula> formula;
    try {
        formula = CFormula::Parse(segments[0], constants, expressions);
    } catch (const GenICam::InvalidArgumentException&) {
        return 0;
    }
    CFixedResolver resolver(formula->Variables().size());
    try {
        formula->EvaluateInt(resolver);
    } catch (const GenICam::RuntimeException&) {}
    try {
        formula->EvaluateFloat(resolver);
    } catch (const GenICam::RuntimeException&) {}
    return 0;
}
