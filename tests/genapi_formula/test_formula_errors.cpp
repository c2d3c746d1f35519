// Hostile and broken formulas: syntax errors, resource limits and evaluation
// failures end in a GenICam exception, never in a crash or a hang.
#include "FormulaTestSupport.h"

#include "GenICam/GCException.h"

#include <cmath>

namespace formula_test {
namespace {

// Checks the ways a formula may fail. Malformed, over-nested or oversized text must be refused by
// CFormula::Parse with an InvalidArgumentException, while a text that parses but cannot be
// computed must raise a RuntimeException from EvaluateInt or EvaluateFloat. Most cases are table
// rows fed to one parameterized test body, and Repeat builds the long texts for the limit tests.
// An evaluation needs a parsed formula first and then a resolver that supplies the variable
// values.
std::string Repeat(const std::string& piece, size_t count)
{
    std::string text;
    text.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

struct SSyntaxCase
{
    // A std::string and not a char pointer, because one row carries a NUL inside its text. A
    // pointer would end that row after "1", which is a valid formula.
    std::string text;
    // Also becomes the test name through CaseName. GoogleTest refuses duplicate names, so each
    // reason has to be worded differently.
    const char* why;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. It prints the reason because the text may hold bytes that do not print.
void PrintTo(const SSyntaxCase& c, std::ostream* os)
{
    *os << c.why;
}

class FormulaSyntaxError : public ::testing::TestWithParam<SSyntaxCase>
{
};

TEST_P(FormulaSyntaxError, ThrowsInvalidArgumentWithPosition)
{
    try {
        CFormula::Parse(GetParam().text);
        // Reached only when Parse accepts the text. An exception of another type is not caught
        // here and fails the test as well.
        FAIL() << "parsed: " << GetParam().text;
    } catch (const GenICam::InvalidArgumentException& e) {
        // Only the word "offset" is required in the message, the position behind it is not
        // compared.
        EXPECT_NE(std::string(e.GetDescription()).find("offset"), std::string::npos) << e.GetDescription();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, FormulaSyntaxError,
    ::testing::Values(
        SSyntaxCase{"", "empty"}, SSyntaxCase{"  \n ", "only blanks"}, SSyntaxCase{"1+", "missing operand"},
        SSyntaxCase{"(1", "unclosed parenthesis"}, SSyntaxCase{"1)", "stray parenthesis"},
        SSyntaxCase{"()", "empty parentheses"}, SSyntaxCase{"1 2", "two values"}, SSyntaxCase{"X Y", "two names"},
        SSyntaxCase{"1 ? 2", "ternary without colon"}, SSyntaxCase{"1 : 2", "colon without ternary"},
        SSyntaxCase{"ABS(1,2)", "too many arguments"}, SSyntaxCase{"ROUND(1,2,3)", "too many arguments to ROUND"},
        SSyntaxCase{"ABS()", "no argument"}, SSyntaxCase{"FOO(1)", "unknown function"},
        SSyntaxCase{"0x", "hex without digits"}, SSyntaxCase{"0x1G", "bad hex digit"},
        SSyntaxCase{"0x1FFFFFFFFFFFFFFFF", "hex wider than 64 bits"}, SSyntaxCase{"12abc", "digits run into a name"},
        SSyntaxCase{"1e", "exponent without digits"}, SSyntaxCase{"1.2.3", "two decimal points"},
        SSyntaxCase{"1e99999", "float out of range"}, SSyntaxCase{"X.", "dot without suffix"},
        SSyntaxCase{"3 @ 4", "unknown character"}, SSyntaxCase{"1 &gt; 0", "undecoded XML entity"},
        SSyntaxCase{std::string("1\0+2", 4), "embedded NUL"}, SSyntaxCase{"1 + \xC3\xA4", "non-ASCII byte"},
        SSyntaxCase{"1 === 1", "triple equals"}, SSyntaxCase{"1 ** ", "power without exponent"}),
    [](const ::testing::TestParamInfo<SSyntaxCase>& info) { return ovra::test::CaseName(info.param.why); });

// Deep nesting must stop at the parser's limit instead of overflowing the stack.
TEST(FormulaLimits, DeepNestingIsRefusedWithoutStackOverflow)
{
    // Each row nests through another construct, so every such path in the parser has to respect
    // the limit. The last row is only 150 levels deep, as many as the plain parentheses that must
    // parse in the next test, but each level leaves "1+" and "2*" waiting for their right operand,
    // and that has to count too.
    const struct
    {
        std::string text;
        const char* what;
    } rows[] = {
        {Repeat("(", 30000) + "1" + Repeat(")", 30000), "parentheses"},
        {Repeat("-", 60000) + "1", "unary minus"},
        {Repeat("!~", 30000) + "1", "unary mix"},
        {Repeat("2**", 20000) + "2", "power chain"},
        {Repeat("0?1:", 15000) + "2", "ternary chain"},
        {Repeat("ABS(", 10000) + "1" + Repeat(")", 10000), "function calls"},
        {Repeat("1+2*(", 150) + "1" + Repeat(")", 150), "pending operands"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Both limits raise the same exception type, so EXPECT_THROW alone could pass on a text
        // that is merely too long. The first row has 30000 + 1 + 30000 = 60001 characters.
        ASSERT_LE(row.text.size(), CFormula::MaxTextLength)
            << "the test must reach the nesting limit, not the size limit";
        EXPECT_THROW(CFormula::Parse(row.text), GenICam::InvalidArgumentException);
    }
}

TEST(FormulaLimits, NestingBelowTheLimitStillParses)
{
    const auto formula = CFormula::Parse(Repeat("(", 150) + "X" + Repeat(")", 150));
    CNamedResolver vars(*formula, StandardVariables());
    EXPECT_EQ(formula->EvaluateInt(vars), 7);
}

// A long but flat formula needs no recursion at all, neither to parse nor to evaluate.
TEST(FormulaLimits, LongFlatFormulaParsesAndEvaluates)
{
    // 20000 pieces plus the last "1" make 20001 ones in 40001 characters.
    const auto sum = CFormula::Parse(Repeat("1+", 20000) + "1");
    CNamedResolver vars(*sum, {});
    EXPECT_EQ(sum->EvaluateInt(vars), 20001);
    // X is 7 and therefore true, so no operand cuts the chain short and all 5001 of them are
    // evaluated.
    const auto logic = CFormula::Parse(Repeat("X && ", 5000) + "1");
    CNamedResolver logicVars(*logic, StandardVariables());
    EXPECT_EQ(logic->EvaluateInt(logicVars), 1);
}

TEST(FormulaLimits, OversizedTextIsRefused)
{
    // The length is twice the halved limit plus one. An even limit of 10 would give 11 characters,
    // but an odd limit of 11 would also give 11, which the assertion below would report.
    const std::string text = Repeat("1+", CFormula::MaxTextLength / 2) + "1";
    ASSERT_GT(text.size(), CFormula::MaxTextLength);
    EXPECT_THROW(CFormula::Parse(text), GenICam::InvalidArgumentException);
    // The main text is a single character here, so the refusal can only come from the expression's
    // text.
    EXPECT_THROW(CFormula::Parse("A", {}, {{"A", text}}), GenICam::InvalidArgumentException);
}

struct SRuntimeCase
{
    const char* text;
    // False demands that nothing at all is thrown. The value that comes back is not checked in
    // this table.
    bool intThrows;
    bool floatThrows;
};

void PrintTo(const SRuntimeCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class FormulaRuntimeError : public ::testing::TestWithParam<SRuntimeCase>
{
};

TEST_P(FormulaRuntimeError, FailsWithAGenICamException)
{
    const SRuntimeCase& c = GetParam();
    // Parsing stands outside any expectation, so even a constant "1/0" has to parse and may fail
    // only when evaluated.
    const auto formula = CFormula::Parse(c.text);
    CNamedResolver vars(*formula, StandardVariables());
    // Both modes run on the same formula and resolver, so a failed integer evaluation must not
    // spoil the float evaluation after it.
    if (c.intThrows)
        EXPECT_THROW(formula->EvaluateInt(vars), GenICam::RuntimeException);
    else
        EXPECT_NO_THROW(formula->EvaluateInt(vars));
    if (c.floatThrows)
        EXPECT_THROW(formula->EvaluateFloat(vars), GenICam::RuntimeException);
    else
        EXPECT_NO_THROW(formula->EvaluateFloat(vars));
}

// N is 12 and D is 0 in the standard variables, so "N/D" is 12/0. Float mode may return infinity
// or NaN, except where an operator or a precision argument needs an integer made from NaN.
INSTANTIATE_TEST_SUITE_P(Evaluation, FormulaRuntimeError,
                         ::testing::Values(SRuntimeCase{"1/0", true, false}, // float: IEEE infinity
                                           SRuntimeCase{"N/D", true, false},
                                           SRuntimeCase{"N%D", true, false}, // float: fmod gives NaN
                                           SRuntimeCase{"1/0.0", true, false}, SRuntimeCase{"X/(X-X)", true, false},
                                           SRuntimeCase{"0**-1", true, false},
                                           SRuntimeCase{"7%0.5", true, false},      // 0.5 truncates to 0 in integer %
                                           SRuntimeCase{"SQRT(-1)", true, false},   // NaN has no integer value
                                           SRuntimeCase{"(0/0.0) & 1", true, true}, // bitwise on NaN in either mode
                                           SRuntimeCase{"ROUND(1, SQRT(-1))", true, true}),
                         NameByText);

TEST(FormulaRuntimeError, FloatDivisionFollowsIeee)
{
    const auto inf = CFormula::Parse("1/0");
    CNamedResolver vars(*inf, {});
    EXPECT_TRUE(std::isinf(inf->EvaluateFloat(vars)));
    const auto nan = CFormula::Parse("0/0");
    // The resolver was built for the other formula, which works because neither of them reads a
    // variable.
    EXPECT_TRUE(std::isnan(nan->EvaluateFloat(vars)));
}

TEST(FormulaRuntimeError, DivisionByZeroNamesTheFormula)
{
    const auto formula = CFormula::Parse("N / D");
    CNamedResolver vars(*formula, StandardVariables());
    try {
        formula->EvaluateInt(vars);
        FAIL() << "no exception";
    } catch (const GenICam::RuntimeException& e) {
        // The search includes the blanks, so the message has to quote the formula as it was
        // written.
        EXPECT_NE(std::string(e.GetDescription()).find("N / D"), std::string::npos) << e.GetDescription();
    }
}

// Exceptions from the node layer (a failing port read) pass through unchanged.
TEST(FormulaRuntimeError, ResolverExceptionsPropagate)
{
    // Implements the resolver interface directly so that every read fails, whichever mode asks for
    // it.
    struct CFailingResolver : GenApi_3_0::Formula::IVariableResolver
    {
        int64_t GetIntVariable(size_t) override { ACCESS_EXCEPTION("node not readable"); }
        double GetFloatVariable(size_t) override { ACCESS_EXCEPTION("node not readable"); }
    } failing;
    const auto formula = CFormula::Parse("X + 1");
    // Wrapping the failure in a RuntimeException would break this, since a caller must still be
    // able to tell an unreadable node from a bad calculation.
    EXPECT_THROW(formula->EvaluateInt(failing), GenICam::AccessException);
    EXPECT_THROW(formula->EvaluateFloat(failing), GenICam::AccessException);
}

} // namespace
} // namespace formula_test
