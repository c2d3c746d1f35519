// Formula engine of the SwissKnife, IntSwissKnife, Converter and IntConverter
// nodes. A formula comes from a camera description, so it is hostile input: it
// is parsed once into a compact postfix program with hard limits on text size,
// nesting depth, program size and evaluation stack, and evaluating it walks
// that program front to back (forward jumps only) without allocating.
//
// Semantics in short (details at the operators in FormulaEval.cpp):
// - EvaluateFloat: IEEE double throughout. Bitwise and shift operators work on
//   the int64 truncation of their operands, comparisons and logic give 1 or 0,
//   `%` is fmod, and a division by zero gives IEEE infinity or NaN.
// - EvaluateInt: int64 with wrap-around. A value stays an integer until a
//   floating literal, a floating function (SQRT, EXP, LN, ...) or a division by
//   a floating value brings in a double; arithmetic with a double operand is
//   done in double, integer-only operators (`%`, bitwise, shifts) truncate.
//   TRUNC/FLOOR/CEIL/ROUND give integers again. The result is truncated toward
//   zero and saturated to the int64 range. Division or modulo by zero throws.
// - Any conversion of NaN to an integer throws.
// - `&&`, `||` and `?:` evaluate only the operands they need, so a guard such
//   as `(D <> 0) ? N / D : 0` never divides by zero.
#ifndef OVRA_GENAPI_FORMULA_H
#define OVRA_GENAPI_FORMULA_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace GenApi_3_0 {
namespace Formula {

class IVariableResolver
{
public:
    virtual ~IVariableResolver() = default;
    // Value of variable number `index` of CFormula::Variables(), read through the normal (cached) node paths.
    virtual int64_t GetIntVariable(size_t index) = 0;
    virtual double GetFloatVariable(size_t index) = 0;
};

struct SProgram;

class CFormula
{
public:
    using NamedTexts = std::vector<std::pair<std::string, std::string>>;

    // Limits that keep a hostile formula from exhausting memory or stack.
    static constexpr size_t MaxTextLength = 64 * 1024;  // characters per formula or expression text
    static constexpr unsigned MaxNestingDepth = 200;    // parentheses, unary chains, ternaries, `**` chains
    static constexpr size_t MaxProgramSize = 64 * 1024; // instructions, after expressions are expanded
    static constexpr size_t MaxStackDepth = 256;        // operand stack needed by one evaluation

    // Parses once. `constants` and `expressions` are the SwissKnife's <Constant Name=..> and <Expression Name=..>
    // definitions (name, text). Throws a GenICam exception (InvalidArgumentException) on a syntax error.
    static std::unique_ptr<CFormula> Parse(const std::string& text, const NamedTexts& constants = {},
                                           const NamedTexts& expressions = {});

    // As above; `boundNames` are the node's pVariable names. They take precedence over the built-in
    // constants PI and E, so a camera that names a variable "E" reads its node and not Euler's number.
    static std::unique_ptr<CFormula> Parse(const std::string& text, const NamedTexts& constants,
                                           const NamedTexts& expressions, const std::vector<std::string>& boundNames);

    ~CFormula();
    CFormula(const CFormula&) = delete;
    CFormula& operator=(const CFormula&) = delete;

    // Identifiers left for the caller to bind, in order of first appearance, exactly as written
    // (may carry a suffix such as "Width.Max", "PixelFormat.Mono8"; the caller resolves them).
    const std::vector<std::string>& Variables() const;
    int64_t EvaluateInt(IVariableResolver& vars) const;  // IntSwissKnife / IntConverter semantics (int64)
    double EvaluateFloat(IVariableResolver& vars) const; // SwissKnife / Converter semantics (double)

    // The formula text as given to Parse.
    const std::string& Text() const;
    // True when the formula reads no variable, so its value never changes.
    bool IsConstant() const;
    // Number of postfix instructions after expansion (for diagnostics and benchmarks).
    size_t ProgramSize() const;

private:
    explicit CFormula(std::unique_ptr<SProgram> program);
    std::unique_ptr<SProgram> m_program;
};

} // namespace Formula
} // namespace GenApi_3_0

#endif
