// Evaluation of a compiled formula: one pass over the postfix program with a
// fixed-size operand stack on the C++ stack. Jumps only go forward, so the
// work is bounded by the program size. All integer arithmetic goes through
// uint64_t, so overflow wraps instead of being undefined.
#include "FormulaInternal.h"

#include "GenICam/GCException.h"

#include <array>
#include <cmath>
#include <limits>

namespace GenApi_3_0 {
namespace Formula {

namespace {

// Left uninitialised on purpose: the evaluator keeps arrays of these on the
// stack and writes every slot before it reads it.
struct SValue
{
    int64_t i;
    double f;
    // Selects the member that counts: f when true, i when false. The other one is a zero filler
    // and must not be read.
    bool isFloat;
};

// U and S move a value to unsigned and back so that sums, products and negations wrap modulo 2^64:
// INT64_MAX + 1 comes out as INT64_MIN.
uint64_t U(int64_t v)
{
    return static_cast<uint64_t>(v);
}
int64_t S(uint64_t v)
{
    return static_cast<int64_t>(v);
}

// Truncates toward zero; values beyond int64 saturate. NaN has no integer.
int64_t TruncToInt(double value, const std::string& text)
{
    if (std::isnan(value))
        RUNTIME_EXCEPTION("Formula '%s' needs an integer from a value that is not a number", Excerpt(text).c_str());
    // The bound is 2^63, since INT64_MAX has no exact double. The lower test is strict because
    // -2^63 itself fits. Without both tests the cast below would be undefined for large values.
    if (value >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    if (value < -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// A negative exponent gives the true quotient truncated toward zero, so 2 ** -1 is 0 and only the
// bases 1 and -1 keep a nonzero result. 0 ** 0 is 1, as the loop never runs.
int64_t IntPower(int64_t base, int64_t exponent, const std::string& text)
{
    if (exponent < 0) {
        if (base == 0)
            RUNTIME_EXCEPTION("Division by zero in formula '%s' (0 to a negative power)", Excerpt(text).c_str());
        if (base == 1)
            return 1;
        if (base == -1)
            return (exponent & 1) ? -1 : 1;
        return 0;
    }
    uint64_t result = 1;
    uint64_t factor = U(base);
    // Squares the factor once per exponent bit. For 3 ** 5 (binary 101) result becomes 3, factor
    // goes 9 then 81, and the last bit gives 3 * 81 = 243.
    for (uint64_t e = U(exponent); e != 0; e >>= 1) {
        if (e & 1)
            result *= factor;
        factor *= factor;
    }
    return S(result);
}

// Counts outside 0..63 shift everything out; a negative count shifts the other way.
int64_t ShiftLeft(int64_t value, int64_t count);

int64_t ShiftRight(int64_t value, int64_t count)
{
    // INT64_MIN has no positive counterpart, so it is answered before the negation. Any other
    // negative count turns positive, so the two shift functions call each other at most once.
    if (count < 0)
        return count == std::numeric_limits<int64_t>::min() ? 0 : ShiftLeft(value, -count);
    if (count >= 64)
        return value < 0 ? -1 : 0;
    // Complementing before and after fills with sign bits without shifting a negative number. For
    // -5 >> 1, ~(-5) is 4, 4 >> 1 is 2, and ~2 is -3: the result rounds down, not toward zero.
    return value >= 0 ? S(U(value) >> count) : S(~(~U(value) >> count));
}

int64_t ShiftLeft(int64_t value, int64_t count)
{
    if (count < 0)
        return count == std::numeric_limits<int64_t>::min() ? (value < 0 ? -1 : 0) : ShiftRight(value, -count);
    if (count >= 64)
        return 0;
    return S(U(value) << count);
}

// Rounds to a number of decimal digits, halves away from zero; a negative precision rounds left of
// the point. 1234 with -2 becomes 12.34, then 12, then 1200. The clamp to 308 keeps the power of
// ten finite.
double RoundTo(double value, int64_t precision)
{
    if (precision > 308)
        precision = 308;
    if (precision < -308)
        precision = -308;
    const double scale = std::pow(10.0, static_cast<double>(precision < 0 ? -precision : precision));
    const double scaled = precision >= 0 ? value * scale : value / scale;
    // Reached when scaling overflows or the input was already infinite or NaN; the value then goes
    // back unrounded.
    if (!std::isfinite(scaled))
        return value;
    const double rounded = std::round(scaled);
    return precision >= 0 ? rounded / scale : rounded * scale;
}

// IntMode: IntSwissKnife semantics; otherwise every value is a double.
template <bool IntMode>
class CEvaluator
{
public:
    // Good for one Run only, because the stack height and the variable cache are not reset.
    // Program and resolver are held by reference and must outlive it.
    CEvaluator(const SProgram& program, IVariableResolver& resolver) : m_program(program), m_resolver(resolver) {}

    SValue Run()
    {
        const std::vector<SInstruction>& code = m_program.code;
        for (size_t pc = 0; pc < code.size();) {
            const SInstruction& in = code[pc];
            // Jumps are relative to the jump instruction itself: 3 at position 5 continues at 8.
            // The offset must be at least 1, or the loop would never leave that instruction.
            pc += Step(in) ? static_cast<size_t>(in.jump) : 1;
        }
        // The program must leave its result in the bottom slot, so it has to push at least one
        // value.
        return m_stack[0];
    }

private:
    // In float mode even integer results become doubles, so there every value carries isFloat and
    // the integer branches further down are not taken.
    static SValue Int(int64_t v)
    {
        if (IntMode)
            return SValue{v, 0.0, false};
        return SValue{0, static_cast<double>(v), true};
    }

    static SValue Float(double v) { return SValue{0, v, true}; }

    // TRUNC and friends give integers back in integer formulas.
    SValue Integral(double v) const { return IntMode ? Int(TruncToInt(v, m_program.text)) : Float(v); }

    static double AsDouble(const SValue& v) { return v.isFloat ? v.f : static_cast<double>(v.i); }
    int64_t AsInt(const SValue& v) const { return v.isFloat ? TruncToInt(v.f, m_program.text) : v.i; }
    // NaN counts as true, since it compares unequal to zero.
    static bool Truth(const SValue& v) { return v.isFloat ? v.f != 0.0 : v.i != 0; }

    // Top, Push and Pop do not check m_top; they rely on a program that keeps its operands
    // balanced and within MaxStackDepth.
    SValue& Top() { return m_stack[m_top - 1]; }
    void Push(const SValue& v) { m_stack[m_top++] = v; }
    SValue Pop() { return m_stack[--m_top]; }

    // Executes one instruction; true when it jumps.
    bool Step(const SInstruction& in)
    {
        switch (in.op) {
        case EOp::PushInt: Push(Int(in.intValue)); return false;
        case EOp::PushFloat: Push(Float(in.floatValue)); return false;
        case EOp::PushVar: Push(Variable(in.index)); return false;
        case EOp::Negate: Top() = Top().isFloat ? Float(-Top().f) : Int(S(0 - U(Top().i))); return false;
        case EOp::BitNot: Top() = Int(~AsInt(Top())); return false;
        case EOp::LogNot: Top() = Int(Truth(Top()) ? 0 : 1); return false;
        case EOp::ToBool: Top() = Int(Truth(Top()) ? 1 : 0); return false;
        case EOp::Call: Top() = Call(in.func, Top()); return false;
        case EOp::RoundTo: {
            // The precision was pushed after the value, so it comes off first.
            const SValue precision = Pop();
            Top() = RoundWithPrecision(Top(), AsInt(precision));
            return false;
        }
        // The condition is popped whether or not the jump is taken, so both branches start at the
        // same stack height.
        case EOp::JumpIfFalse: return !Truth(Pop());
        case EOp::Jump: return true;
        case EOp::AndJump: return ShortCircuit(false);
        case EOp::OrJump: return ShortCircuit(true);
        default: {
            // The right operand lies on top; the result then overwrites the left one in place.
            const SValue right = Pop();
            Top() = Binary(in.op, Top(), right);
            return false;
        }
        }
    }

    // `a && b` stops at a false a, `a || b` at a true one; the result is then 0 or 1.
    bool ShortCircuit(bool stopWhen)
    {
        // On a stop the left operand becomes the result and the right side is jumped over: 0 && X
        // leaves 0. Otherwise it is dropped, so 5 && X leaves whatever X pushes, which this method
        // does not reduce to 0 or 1.
        if (Truth(Top()) == stopWhen) {
            Top() = Int(stopWhen ? 1 : 0);
            return true;
        }
        Pop();
        return false;
    }

    // Each variable is read once per evaluation (the first 64 of them), so a
    // formula sees one consistent value even of an uncached register.
    SValue Variable(uint32_t index)
    {
        // m_loaded has 64 bits, and shifting by 64 or more would be undefined. Variables from
        // index 64 on therefore ask the resolver at every read.
        const bool cacheable = index < m_cache.size();
        const uint64_t bit = cacheable ? (uint64_t(1) << index) : 0;
        if (cacheable && (m_loaded & bit))
            return m_cache[index];
        const SValue value = IntMode ? Int(m_resolver.GetIntVariable(index))
                                     : Float(m_resolver.GetFloatVariable(index));
        // Recorded only after the resolver has returned, so a read that throws leaves no entry
        // marked as loaded.
        if (cacheable) {
            m_cache[index] = value;
            m_loaded |= bit;
        }
        return value;
    }

    SValue Binary(EOp op, const SValue& a, const SValue& b) const
    {
        // These operators give an integer or a truth value whatever their operands are, so they
        // are settled before the operand types decide the arithmetic. In integer mode 1 / 2 is 0,
        // but 1.0 / 2 goes to FloatArithmetic and is 0.5.
        switch (op) {
        case EOp::BitAnd: return Int(AsInt(a) & AsInt(b));
        case EOp::BitOr: return Int(AsInt(a) | AsInt(b));
        case EOp::BitXor: return Int(AsInt(a) ^ AsInt(b));
        case EOp::Shl: return Int(ShiftLeft(AsInt(a), AsInt(b)));
        case EOp::Shr: return Int(ShiftRight(AsInt(a), AsInt(b)));
        case EOp::Eq: return Int(Compare(a, b) == 0);
        case EOp::Ne: return Int(Compare(a, b) != 0);
        case EOp::Lt: return Int(Compare(a, b) < 0);
        case EOp::Gt: return Int(Compare(a, b) > 0);
        case EOp::Le: return Int(Compare(a, b) <= 0);
        case EOp::Ge: return Int(Compare(a, b) >= 0);
        default: break;
        }
        if (a.isFloat || b.isFloat)
            return FloatArithmetic(op, AsDouble(a), AsDouble(b));
        return Int(IntArithmetic(op, a.i, b.i));
    }

    // -1, 0 or 1; any comparison with NaN counts as unequal (2).
    static int Compare(const SValue& a, const SValue& b)
    {
        // Two integers are compared as such, because doubles cannot tell neighbours above 2^53
        // apart: 9007199254740993 would equal 9007199254740992.
        if (!a.isFloat && !b.isFloat)
            return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
        const double x = AsDouble(a);
        const double y = AsDouble(b);
        return x < y ? -1 : (x > y ? 1 : (x == y ? 0 : 2));
    }

    int64_t IntArithmetic(EOp op, int64_t a, int64_t b) const
    {
        switch (op) {
        case EOp::Add: return S(U(a) + U(b));
        case EOp::Sub: return S(U(a) - U(b));
        case EOp::Mul: return S(U(a) * U(b));
        case EOp::Div:
            CheckDivisor(b == 0);
            return (b == -1) ? S(0 - U(a)) : a / b; // INT64_MIN / -1 wraps instead of trapping
        // The remainder by -1 is answered directly, because INT64_MIN % -1 is undefined in C++.
        // Otherwise the sign follows the left operand: -7 % 3 is -1.
        case EOp::Mod: CheckDivisor(b == 0); return (b == -1) ? 0 : a % b;
        case EOp::Pow: return IntPower(a, b, m_program.text);
        default: return 0;
        }
    }

    SValue FloatArithmetic(EOp op, double a, double b) const
    {
        switch (op) {
        case EOp::Add: return Float(a + b);
        case EOp::Sub: return Float(a - b);
        case EOp::Mul: return Float(a * b);
        case EOp::Div:
            // Integer formulas refuse to divide by zero; float ones follow IEEE (inf, NaN).
            if (IntMode)
                CheckDivisor(b == 0.0);
            return Float(a / b);
        case EOp::Mod:
            // Both operands are truncated first, so 7.9 % 2.5 is 7 % 2 = 1 here, against about 0.4
            // from fmod. A divisor such as 0.5 truncates to 0 and throws.
            if (IntMode)
                return Int(IntArithmetic(EOp::Mod, TruncToInt(a, m_program.text), TruncToInt(b, m_program.text)));
            return Float(std::fmod(a, b));
        case EOp::Pow: return Float(std::pow(a, b));
        default: return Float(0);
        }
    }

    void CheckDivisor(bool isZero) const
    {
        if (isZero)
            RUNTIME_EXCEPTION("Division by zero in formula '%s'", Excerpt(m_program.text).c_str());
    }

    SValue Call(EFunction function, const SValue& arg) const
    {
        // Integers are handled apart so that large ones stay exact. Functions not listed fall
        // through to the double code, so SQRT(9) / 2 in an integer formula is 1.5 until the final
        // truncation.
        if (!arg.isFloat) {
            switch (function) {
            case EFunction::Sgn: return Int(arg.i > 0 ? 1 : (arg.i < 0 ? -1 : 0));
            case EFunction::Neg: return Int(S(0 - U(arg.i)));
            case EFunction::Abs: return Int(arg.i < 0 ? S(0 - U(arg.i)) : arg.i);
            case EFunction::Trunc:
            case EFunction::Floor:
            case EFunction::Ceil:
            case EFunction::Round: return arg;
            default: break;
            }
        }
        const double x = AsDouble(arg);
        switch (function) {
        case EFunction::Sgn: return Float(x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0));
        case EFunction::Neg: return Float(-x);
        case EFunction::Abs: return Float(std::fabs(x));
        case EFunction::Sqrt: return Float(std::sqrt(x));
        case EFunction::Exp: return Float(std::exp(x));
        case EFunction::Ln: return Float(std::log(x));
        case EFunction::Lg: return Float(std::log10(x));
        case EFunction::Sin: return Float(std::sin(x));
        case EFunction::Cos: return Float(std::cos(x));
        case EFunction::Tan: return Float(std::tan(x));
        case EFunction::Asin: return Float(std::asin(x));
        case EFunction::Acos: return Float(std::acos(x));
        case EFunction::Atan: return Float(std::atan(x));
        // In integer mode these four go back to int64 through TruncToInt, which saturates large
        // values and throws on NaN.
        case EFunction::Trunc: return Integral(std::trunc(x));
        case EFunction::Floor: return Integral(std::floor(x));
        case EFunction::Ceil: return Integral(std::ceil(x));
        case EFunction::Round: return Integral(std::round(x));
        }
        return Float(x);
    }

    SValue RoundWithPrecision(const SValue& value, int64_t precision) const
    {
        // An integer has no digits after the point, so a precision of zero or more leaves it alone
        // and avoids a lossy trip through double. In integer mode a rounded fraction is still
        // truncated: 1.26 with precision 1 gives 1.3, then 1.
        if (!value.isFloat && precision >= 0)
            return value;
        return Integral(RoundTo(AsDouble(value), precision));
    }

    const SProgram& m_program;
    IVariableResolver& m_resolver;
    std::array<SValue, CFormula::MaxStackDepth> m_stack;
    size_t m_top = 0;
    std::array<SValue, 64> m_cache;
    // Bit n is set once m_cache[n] holds a value; the array starts uninitialised, so this mask
    // must be tested first.
    uint64_t m_loaded = 0;
};

} // namespace

int64_t CFormula::EvaluateInt(IVariableResolver& vars) const
{
    // A fresh evaluator per call keeps the formula itself unchanged and makes each evaluation read
    // its variables anew.
    const SValue result = CEvaluator<true>(*m_program, vars).Run();
    // A floating result is cut here: 7.0 / 2 is 3.5 on the stack and 3 for the caller.
    return result.isFloat ? TruncToInt(result.f, m_program->text) : result.i;
}

double CFormula::EvaluateFloat(IVariableResolver& vars) const
{
    const SValue result = CEvaluator<false>(*m_program, vars).Run();
    return result.isFloat ? result.f : static_cast<double>(result.i);
}

} // namespace Formula
} // namespace GenApi_3_0
