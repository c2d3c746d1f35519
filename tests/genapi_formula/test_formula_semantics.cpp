// Operator precedence, integer versus float semantics, functions and literals:
// each row is evaluated as an IntSwissKnife and as a SwissKnife.
#include "FormulaTestSupport.h"

#include "GenICam/GCException.h"

#include <clocale>
#include <cmath>
#include <limits>

namespace formula_test {
namespace {

// Evaluates formulas in both modes and compares the results with expected values. In the tables
// each row is parsed once, bound to the standard variables and then run through EvaluateInt and
// EvaluateFloat, which may rightly differ, as with 7/2 giving 3 and 3.5. The single tests after
// the tables cover what a value alone does not show: independence from the locale, operands that
// must stay unevaluated, the number of variable reads, and reuse of one parsed formula.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// Given with more digits than a double holds, so the compiler rounds them to the nearest double.
constexpr double kPi = 3.14159265358979323846;
constexpr double kE = 2.71828182845904523536;

// One text with its expected result in each mode. The integer is compared exactly, the float with
// the small tolerance of EXPECT_DOUBLE_EQ.
struct SCase
{
    const char* text;
    int64_t asInt;
    double asFloat;
};

void PrintTo(const SCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class FormulaValue : public ::testing::TestWithParam<SCase>
{
};

TEST_P(FormulaValue, EvaluatesAsIntegerAndFloat)
{
    const SCase& c = GetParam();
    const auto formula = CFormula::Parse(c.text);
    CNamedResolver vars(*formula, StandardVariables());
    EXPECT_EQ(formula->EvaluateInt(vars), c.asInt);
    // This comparison allows 4 units in the last place, accepts equal infinities and treats 0.0
    // and -0.0 as equal, so the sign of a zero result is not checked.
    EXPECT_DOUBLE_EQ(formula->EvaluateFloat(vars), c.asFloat);
}

// Many rows would change their value under another grouping. "2**3**2" is 2**9 = 512 and not 8**2
// = 64, "1+1<<2" is 2<<2 = 8 and not 1+4 = 5, and "1?2:0?3:4" is 2, while grouping from the left
// would give 3. The row with TO takes the second branch because TO is 12345.
INSTANTIATE_TEST_SUITE_P(
    Precedence, FormulaValue,
    ::testing::Values(SCase{"1+2*3", 7, 7}, SCase{"(1+2)*3", 9, 9}, SCase{"10-4-3", 3, 3}, // left-associative
                      SCase{"100/10/5", 2, 2}, SCase{"2**3**2", 512, 512},                 // right-associative
                      SCase{"-2**2", 4, 4}, // unary binds tighter than **
                      SCase{"2*3**2", 18, 18}, SCase{"7%4*2", 6, 6}, SCase{"1+1<<2", 8, 8}, // + above <<
                      SCase{"1<<2<3", 0, 0},                                                // << above <
                      SCase{"1<2=1", 1, 1},                                                 // < above =
                      SCase{"2=2&3", 1, 1},                                                 // = above &
                      SCase{"1|6&3", 3, 3},                                                 // & above |
                      SCase{"1^3&1", 0, 0},                                                 // & above ^
                      SCase{"1|2^3", 1, 1},                                                 // ^ above |
                      SCase{"6&3|8", 10, 10}, SCase{"1||0&&0", 1, 1},                       // && above ||
                      SCase{"0&&1||1", 1, 1}, SCase{"0|0?5:6", 6, 6},                       // ?: lowest
                      SCase{"1?2:0?3:4", 2, 2}, SCase{"0?2:0?3:4", 4, 4},                   // right-associative ternary
                      SCase{"0?1:1?(0?7:8):9", 8, 8}, SCase{"( TO = 5 ) ? 1 :\n( ( TO = 12345 ) ? 2 :\n 3 )", 2, 2},
                      SCase{"~0", -1, -1}, SCase{"~~5", 5, 5}, SCase{"!0", 1, 1}, SCase{"!7", 0, 0},
                      SCase{"- -3", 3, 3}, SCase{"+3", 3, 3}, SCase{"-X+N", 5, 5}),
    NameByText);

// Operands are compared and tested before any truncation. "3&&0.5" is true in integer mode too,
// where 0.5 cut to 0 would make it false.
INSTANTIATE_TEST_SUITE_P(Comparisons, FormulaValue,
                         ::testing::Values(SCase{"3<>4", 1, 1}, SCase{"3!=3", 0, 0}, SCase{"3==3", 1, 1},
                                           SCase{"3=4", 0, 0}, SCase{"3>=3", 1, 1}, SCase{"2<=1", 0, 0},
                                           SCase{"-1<0", 1, 1}, SCase{"2>1.5", 1, 1}, SCase{"1=1.0", 1, 1},
                                           SCase{"0.1+0.2=0.3", 0, 0}, // plain double comparison, no tolerance
                                           SCase{"3&&0.5", 1, 1}, SCase{"0.0||0", 0, 0}),
                         NameByText);

// Integer mode truncates at each division of two integers but keeps fractions once a float takes
// part. "1/2*4" is 0*4 = 0, while "10/4.0" is 2.5 and is cut to 2 only as the final result. "6.7 |
// 1" truncates its operand first and computes 6 | 1 = 7 in both modes.
INSTANTIATE_TEST_SUITE_P(IntegerVersusFloat, FormulaValue,
                         ::testing::Values(SCase{"7/2", 3, 3.5},
                                           SCase{"-7/2", -3, -3.5}, // integer division truncates toward zero
                                           SCase{"7%3", 1, 1}, SCase{"-7%3", -1, -1},
                                           SCase{"7.5%2", 1, 1.5}, // integer % truncates, float % is fmod
                                           SCase{"1/2*4", 0, 2},
                                           SCase{"10/4.0", 2, 2.5}, // a float operand makes the division a float one
                                           SCase{"TO * 0.0001", 1, 1.2345},
                                           SCase{"FROM / 2", 1, 1.75}, // variables: int view 3, float view 3.5
                                           SCase{"5.9", 5, 5.9}, SCase{"-5.9", -5, -5.9},
                                           SCase{"3 & 1.9", 1, 1}, // bitwise operators work on the truncation
                                           SCase{"6.7 | 1", 7, 7}, SCase{"2.9 << 2", 8, 8}, SCase{"2**-1", 0, 0.5},
                                           SCase{"2**0.5", 1, std::sqrt(2.0)}, SCase{"(-1)**-3", -1, -1},
                                           SCase{"1**-5", 1, 1}, SCase{"2**10", 1024, 1024}),
                         NameByText);

// The smallest integer is spelled -9223372036854775807-1 because the minus is an operator and
// 9223372036854775808 alone does not fit into int64. Integer arithmetic wraps modulo 2^64: 3**41
// is 36472996377170786403, and taking away 2 * 2^64 leaves -420491770248316829. A result that is
// already a double saturates instead, so 1e300*1e300 gives kMax.
INSTANTIATE_TEST_SUITE_P(
    IntegerEdges, FormulaValue,
    ::testing::Values(SCase{"0x7FFFFFFFFFFFFFFF + 1", kMin, 9223372036854775808.0}, // wraps, no UB
                      SCase{"0xFFFFFFFFFFFFFFFF", -1, -1}, // hex is a 64-bit pattern in both modes
                      SCase{"(-9223372036854775807-1)/-1", kMin, 9223372036854775808.0},
                      SCase{"(-9223372036854775807-1)%-1", 0, -0.0},
                      SCase{"-(-9223372036854775807-1)", kMin, 9223372036854775808.0},
                      SCase{"ABS(-9223372036854775807-1)", kMin, 9223372036854775808.0},
                      SCase{"0x4000000000000000*4", 0, 18446744073709551616.0},
                      SCase{"3**41", -420491770248316829, 36472996377170786403.0},
                      SCase{"1<<63", kMin, static_cast<double>(kMin)}, SCase{"1<<64", 0, 0}, SCase{"1<<200", 0, 0},
                      SCase{"-8>>1", -4, -4}, // arithmetic shift keeps the sign
                      SCase{"-1>>70", -1, -1}, SCase{"0x80>>70", 0, 0},
                      SCase{"8 << -2", 2, 2}, // a negative count shifts the other way
                      SCase{"8 >> -2", 32, 32},
                      SCase{"99999999999999999999", kMax, 1e20}, // beyond int64: a double, saturated on conversion
                      SCase{"-99999999999999999999", kMin, -1e20},
                      SCase{"1e300*1e300", kMax, std::numeric_limits<double>::infinity()},
                      SCase{"LN(0)", kMin, -std::numeric_limits<double>::infinity()}),
    NameByText);

// ROUND takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3, and a negative precision
// rounds to tens or hundreds, so 1250 becomes 1300. The long TRUNC row differs by mode because
// FROM is 3 or 3.5: 3000 / 0.122070312 is just above 24576 and 3500 / 0.122070312 just above
// 28672.
INSTANTIATE_TEST_SUITE_P(
    Functions, FormulaValue,
    ::testing::Values(
        SCase{"SGN(-3)", -1, -1}, SCase{"SGN(0)", 0, 0}, SCase{"SGN(2.5)", 1, 1}, SCase{"NEG(4)", -4, -4},
        SCase{"NEG(-2.5)", 2, 2.5}, SCase{"ABS(-5)", 5, 5}, SCase{"ABS(-2.5)", 2, 2.5}, SCase{"SQRT(16)", 4, 4},
        SCase{"SQRT(2)", 1, std::sqrt(2.0)}, SCase{"EXP(0)", 1, 1}, SCase{"EXP(1)", 2, std::exp(1.0)},
        SCase{"LN(E)", 1, 1}, SCase{"LG(1000)", 3, 3}, SCase{"SIN(0)", 0, 0}, SCase{"SIN(PI/2)", 1, 1},
        SCase{"COS(0)", 1, 1}, SCase{"TAN(PI/4)", 0, std::tan(kPi / 4)}, // 0.99999999999999989 truncates to 0
        SCase{"ASIN(1)", 1, kPi / 2}, SCase{"ACOS(1)", 0, 0}, SCase{"ATAN(1)", 0, kPi / 4},
        SCase{"TRUNC(-2.7)", -2, -2}, SCase{"TRUNC(7)", 7, 7}, SCase{"FLOOR(-2.5)", -3, -3}, SCase{"CEIL(2.1)", 3, 3},
        SCase{"ROUND(2.5)", 3, 3}, SCase{"ROUND(-2.5)", -3, -3}, SCase{"ROUND(1.2345, 2)", 1, 1.23},
        SCase{"ROUND(1234, -2)", 1200, 1200}, SCase{"ROUND(1250.0, -2)", 1300, 1300}, SCase{"ROUND(7, 3)", 7, 7},
        SCase{"ROUND(1.5, 400)", 1, 1.5}, // absurd precisions are clamped, not overflowed
        SCase{"PI", 3, kPi}, SCase{"E", 2, kE}, SCase{"abs(-1)+Round(1.4)", 2, 2}, // function names in any case
        SCase{"ABS (-3)", 3, 3}, SCase{"TRUNC((FROM * 1000) / 0.122070312)", 24576, 28672},
        SCase{"(EXP(((X/20.0)*2.302585092994046)))*65536.0", 146716,
              65536.0 * std::exp(7.0 / 20.0 * 2.302585092994046)}),
    NameByText);

// An exponent makes a literal a float, which integer mode truncates at the end, so 1e-3 gives 0.
// 0x1E+1 is 30 + 1 = 31.
INSTANTIATE_TEST_SUITE_P(
    Literals, FormulaValue,
    ::testing::Values(SCase{"0x10", 16, 16}, SCase{"0XfF", 255, 255}, SCase{"0x000E1000", 921600, 921600},
                      SCase{"0x1E+1", 31, 31},               // E inside a hex literal is a digit, not an exponent
                      SCase{"0x00000000000000000001", 1, 1}, // leading zeros do not count against 64 bits
                      SCase{"1e6", 1000000, 1e6}, SCase{"1E+05", 100000, 1e5}, SCase{"1e-3", 0, 0.001},
                      SCase{"2.5e2", 250, 250}, SCase{".5", 0, 0.5}, SCase{"1.", 1, 1}, SCase{"007", 7, 7},
                      SCase{" \t\r\n 42 \n", 42, 42}),
    NameByText);

// The language reads "1.5" the same whatever the process locale says.
TEST(FormulaLocale, FloatLiteralsIgnoreTheDecimalSeparatorOfTheLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string that the pointer refers to.
    const std::string saved = previous ? previous : "C";
    // A null result means the locale is not installed and nothing has changed. The test then goes
    // on under the current one.
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    // Parsing has to come after the switch, since this is where the literal is read. A reader that
    // followed the German decimal comma would stop at the point and take 1 instead of 1.5.
    const auto formula = CFormula::Parse("1.5 * 2");
    CNamedResolver vars(*formula, {});
    // An EXPECT and not an ASSERT, so that a failure still reaches the line that restores the
    // locale.
    EXPECT_DOUBLE_EQ(formula->EvaluateFloat(vars), 3.0);
    // The locale belongs to the whole process, and later tests in the same program would otherwise
    // inherit it.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!switched)
        GTEST_LOG_(INFO) << "de_DE.UTF-8 not installed; checked under the current locale only";
}

// Guards keep the unneeded side from being evaluated at all.
TEST(FormulaShortCircuit, OnlyTheNeededOperandIsEvaluated)
{
    struct SRow
    {
        const char* text;
        int64_t value;
    };
    // D is 0, so both guarded divisions would raise an exception if their branch ran. The first
    // two rows use no variable and rely on 1/0 throwing in integer mode.
    for (const SRow& row : {SRow{"0 && (1/0)", 0}, SRow{"1 || (1/0)", 1}, SRow{"(D <> 0) ? N / D : 0", 0},
                            SRow{"(D = 0) ? 0 : N / D", 0}, SRow{"1 ? 5 : N % D", 5}}) {
        SCOPED_TRACE(row.text);
        const auto formula = CFormula::Parse(row.text);
        CNamedResolver vars(*formula, StandardVariables());
        EXPECT_EQ(formula->EvaluateInt(vars), row.value);
        // Stricter than the value check: the resolver must not even be asked for N. Fetching all
        // variables before the evaluation would fail here.
        EXPECT_EQ(vars.Reads("N"), 0) << "the unused branch read its variable";
    }
}

TEST(FormulaVariables, EachVariableIsReadOncePerEvaluation)
{
    // X stands in the text four times. In integer mode this is 14 * 7 - 12 / 7 = 98 - 1 = 97.
    const auto formula = CFormula::Parse("(X + X) * X - N / X");
    CNamedResolver vars(*formula, StandardVariables());
    EXPECT_EQ(formula->EvaluateInt(vars), 97);
    EXPECT_EQ(vars.Reads("X"), 1);
    EXPECT_DOUBLE_EQ(formula->EvaluateFloat(vars), 98 - 12.0 / 7);
    // The counter runs on over both evaluations, so 2 means one new read for the second. A value
    // is shared within an evaluation but not carried into the next.
    EXPECT_EQ(vars.Reads("X"), 2);
}

// A parsed formula is evaluated many times; it must keep giving the same answer
// and never depend on state left by an earlier evaluation.
TEST(FormulaVariables, RepeatedEvaluationFollowsTheVariables)
{
    // Rounds MAX down to a multiple of UNIT: 4096 stays as it is, 4100 becomes 4096 and 7 becomes
    // 0.
    const auto formula = CFormula::Parse("(MAX % UNIT) ? (MAX - MAX % UNIT) : MAX");
    for (int64_t max : {4096, 4100, 7}) {
        // Each round has new bindings for the same parsed formula. A stale 4096 would go unnoticed
        // in the round for 4100, which also expects 4096, but the round for 7 would expose it.
        CNamedResolver vars(*formula, {{"MAX", {max, double(max)}}, {"UNIT", {8, 8.0}}});
        EXPECT_EQ(formula->EvaluateInt(vars), max - max % 8);
    }
}

} // namespace
} // namespace formula_test
