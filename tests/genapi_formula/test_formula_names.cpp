// Names in formulas: free variables (with suffix forms) handed to the caller,
// the node's Constants and Expressions, and the built-in constants.
#include "FormulaTestSupport.h"

#include "GenICam/GCException.h"

namespace formula_test {
namespace {

using Names = std::vector<std::string>;

// Checks what a name in a formula stands for. Names that remain free are reported by Variables()
// and get their values from a resolver at evaluation, while the constants and expressions given to
// Parse are resolved there and do not show up in that list. Tables cover the listing of names,
// working definitions and rejected definitions. Broken definitions must already fail in Parse, and
// so must expressions that would expand without bound.
struct SVariablesCase
{
    const char* text;
    Names variables;
};

void PrintTo(const SVariablesCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class FormulaVariableList : public ::testing::TestWithParam<SVariablesCase>
{
};

TEST_P(FormulaVariableList, ListsFreeNamesInOrderOfFirstAppearance)
{
    // Vector equality checks order and duplicates together: "B + A + B" has to give B, A, neither
    // sorted nor with B listed twice.
    EXPECT_EQ(CFormula::Parse(GetParam().text)->Variables(), GetParam().variables);
}

// A suffix form is a variable of its own, so PixelFormat and PixelFormat.Entry.Mono8 are two
// entries. In the last row the letters inside 0x10 and 1e3 belong to the numbers and must not
// surface as names.
INSTANTIATE_TEST_SUITE_P(
    Names, FormulaVariableList,
    ::testing::Values(SVariablesCase{"B + A + B", {"B", "A"}},
                      SVariablesCase{"Width.Max - Width.Min", {"Width.Max", "Width.Min"}},
                      SVariablesCase{"PixelFormat = PixelFormat.Entry.Mono8",
                                     {"PixelFormat", "PixelFormat.Entry.Mono8"}},
                      SVariablesCase{"Sel.Value*2 + Gain.Inc", {"Sel.Value", "Gain.Inc"}},
                      SVariablesCase{"ABS(X) + TRUNC(Y)", {"X", "Y"}}, // function names are not variables
                      SVariablesCase{"( EXP = 1 ) ? 0 : 1", {"EXP"}},  // a variable may be named like a function
                      SVariablesCase{"VAR_1 + _under + a1b2", {"VAR_1", "_under", "a1b2"}},
                      SVariablesCase{"PI * E", {}}, SVariablesCase{"0x10 + 1e3", {}}),
    NameByText);

TEST(FormulaSuffixNames, SuffixFormsAreBoundLikeAnyVariable)
{
    const auto formula = CFormula::Parse("(Width.Max - Width.Min) / Width.Inc");
    CNamedResolver vars(*formula, StandardVariables());
    // (4096 - 16) / 8 is 510.
    EXPECT_EQ(formula->EvaluateInt(vars), (4096 - 16) / 8);
    const auto entry = CFormula::Parse("PixelFormat = PixelFormat.Entry.Mono8");
    CNamedResolver entryVars(*entry, StandardVariables());
    EXPECT_EQ(entry->EvaluateInt(entryVars), 1);
}

TEST(FormulaBuiltins, BoundVariableNamesShadowPiAndE)
{
    const auto builtin = CFormula::Parse("E * 2");
    EXPECT_TRUE(builtin->IsConstant());
    // The fourth argument names variables that the caller binds itself. Such a name wins over the
    // built-in constant of the same spelling.
    const auto bound = CFormula::Parse("E * 2", {}, {}, {"E"});
    EXPECT_EQ(bound->Variables(), Names{"E"});
    // Each binding holds the integer view first and the float view second. The result 42 proves
    // that the bound 21 was used, because Euler's number times 2 would truncate to 5.
    CNamedResolver vars(*bound, {{"E", {21, 21.0}}});
    EXPECT_EQ(bound->EvaluateInt(vars), 42);
}

// The values are texts and their spelling matters: "1000" is an integer and "1000.0" a float. M
// shows that a sign and hex digits go together, so K + M is 1000 - 16 = 984.
const CFormula::NamedTexts kConstants = {{"K", "1000"}, {"F", "2.5"}, {"M", "-0x10"}, {"KF", "1000.0"}};

struct SScopeCase
{
    const char* text;
    CFormula::NamedTexts expressions;
    Names variables;
    // Truncation comes at the end: X * F is 7 * 2.5 = 17.5 and gives 17. Cutting F to 2 first
    // would give 14.
    int64_t asInt;
    double asFloat;
};

void PrintTo(const SScopeCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class FormulaScope : public ::testing::TestWithParam<SScopeCase>
{
};

TEST_P(FormulaScope, ConstantsAndExpressionsAreUsableByName)
{
    const SScopeCase& c = GetParam();
    const auto formula = CFormula::Parse(c.text, kConstants, c.expressions);
    // The list describes the formula after its expressions are resolved. "B * 2" with B = A + 1
    // and A = X * K therefore reports X alone.
    EXPECT_EQ(formula->Variables(), c.variables);
    CNamedResolver vars(*formula, StandardVariables());
    EXPECT_EQ(formula->EvaluateInt(vars), c.asInt);
    EXPECT_DOUBLE_EQ(formula->EvaluateFloat(vars), c.asFloat);
}

// An expression enters as a value and not as pasted text: A is 7 * 1000, B is 7001 and B * 2 is
// 14002, whereas pasting would compute X * K + 1 * 2 = 7002. In "A + N + A" the names inside A
// come first, which gives the order X, D, N.
INSTANTIATE_TEST_SUITE_P(
    Definitions, FormulaScope,
    ::testing::Values(
        SScopeCase{"K + M", {}, {}, 984, 984}, SScopeCase{"X * F", {}, {"X"}, 17, 17.5},
        SScopeCase{"N / KF", {}, {"N"}, 0, 0.012}, // a float constant keeps float division
        SScopeCase{"B * 2", {{"A", "X * K"}, {"B", "A + 1"}}, {"X"}, 14002, 14002},
        SScopeCase{"B * 2", {{"B", "A + 1"}, {"A", "X * K"}}, {"X"}, 14002, 14002}, // order of definition is free
        SScopeCase{"A + N + A", {{"A", "X + D"}}, {"X", "D", "N"}, 26, 26},
        SScopeCase{"C", {{"C", "PI * 2"}}, {}, 6, 2 * 3.14159265358979323846},
        SScopeCase{"X", {{"Unused", "N * 2"}}, {"X"}, 7, 7}),
    [](const ::testing::TestParamInfo<SScopeCase>& info) {
        // The same text over other definitions is another case.
        std::string text = info.param.text;
        // Without the definitions both "B * 2" rows would get the same name, which GoogleTest
        // refuses.
        for (const auto& [name, expression] : info.param.expressions)
            text += " with " + name + "=" + expression;
        return ovra::test::CaseName(text);
    });

struct SBadScopeCase
{
    // Used unchanged as the test name, so it may hold only letters, digits and underscores.
    const char* name;
    CFormula::NamedTexts constants;
    CFormula::NamedTexts expressions;
    const char* message; // part of the exception's description
};

void PrintTo(const SBadScopeCase& c, std::ostream* os)
{
    *os << c.name;
}

class FormulaBadScope : public ::testing::TestWithParam<SBadScopeCase>
{
};

TEST_P(FormulaBadScope, IsRejectedAtParse)
{
    const SBadScopeCase& c = GetParam();
    try {
        // The formula itself uses no name, so the failure has to come from checking the
        // definitions, even those that nothing refers to.
        CFormula::Parse("1", c.constants, c.expressions);
        FAIL() << "parsed";
    } catch (const GenICam::InvalidArgumentException& e) {
        EXPECT_NE(std::string(e.GetDescription()).find(c.message), std::string::npos) << e.GetDescription();
    }
}

// A constant must be a plain number: "1+2" is refused although it would do as an expression. In
// LongCycle the entry Fine stands outside the loop and must not hide it.
INSTANTIATE_TEST_SUITE_P(
    Definitions, FormulaBadScope,
    ::testing::Values(SBadScopeCase{"TwoExpressionCycle", {}, {{"A", "B + 1"}, {"B", "A * 2"}}, "cycle"},
                      SBadScopeCase{"SelfReference", {}, {{"A", "A + 1"}}, "cycle"},
                      SBadScopeCase{
                          "LongCycle", {}, {{"A", "B"}, {"B", "C"}, {"C", "D"}, {"D", "A"}, {"Fine", "1"}}, "cycle"},
                      SBadScopeCase{"SyntaxErrorInUnusedExpression", {}, {{"A", "1 +"}}, "expression 'A'"},
                      SBadScopeCase{"DuplicateExpression", {}, {{"A", "1"}, {"A", "2"}}, "twice"},
                      SBadScopeCase{"DuplicateConstant", {{"K", "1"}, {"K", "2"}}, {}, "twice"},
                      SBadScopeCase{"ExpressionNamedLikeConstant", {{"K", "1"}}, {{"K", "2"}}, "constant"},
                      SBadScopeCase{"ConstantWithoutNumber", {{"K", "abc"}}, {}, "numeric"},
                      SBadScopeCase{"ConstantWithExpression", {{"K", "1+2"}}, {}, "numeric"},
                      SBadScopeCase{"EmptyConstant", {{"K", ""}}, {}, "numeric"},
                      SBadScopeCase{"InvalidName", {{"1K", "1"}}, {}, "valid identifier"},
                      SBadScopeCase{"EmptyName", {}, {{"", "1"}}, "valid identifier"}),
    [](const ::testing::TestParamInfo<SBadScopeCase>& info) { return std::string(info.param.name); });

// Expressions that use each other twice per level would double in size with
// every level; the expanded program has a ceiling instead of eating memory.
TEST(FormulaScopeLimits, ExponentialExpressionExpansionIsRefused)
{
    // E0 is X and every further level adds the previous one to itself, so level n holds 2^n copies
    // of X. E40 would need about 1.1 trillion of them.
    CFormula::NamedTexts expressions = {{"E0", "X"}};
    for (int i = 1; i <= 40; ++i)
        expressions.push_back({"E" + std::to_string(i), "E" + std::to_string(i - 1) + " + E" + std::to_string(i - 1)});
    EXPECT_THROW(CFormula::Parse("E40", {}, expressions), GenICam::InvalidArgumentException);
    // A few levels stay well inside the ceiling and evaluate normally.
    expressions.resize(6);
    // The resize keeps E0 to E5, so every name that is used still has its definition. E5 holds 32
    // copies of X, which is 7 * 32 = 224.
    const auto formula = CFormula::Parse("E5", {}, expressions);
    CNamedResolver vars(*formula, StandardVariables());
    EXPECT_EQ(formula->EvaluateInt(vars), 7 * 32);
}

} // namespace
} // namespace formula_test
