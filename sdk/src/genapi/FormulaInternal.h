// Internals shared by the formula lexer, parser and evaluator. Not part of the
// layer's interface: only the Formula*.cpp sources include it.
#ifndef OVRA_GENAPI_FORMULA_INTERNAL_H
#define OVRA_GENAPI_FORMULA_INTERNAL_H

#include "Formula.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GenApi_3_0 {
namespace Formula {

enum class ETokenKind : uint8_t {
    Number,
    Identifier,
    LParen,
    RParen,
    Comma,
    Question,
    Colon,
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    Power,
    Shl,
    Shr,
    Less,
    Greater,
    LessEq,
    GreaterEq,
    Equal,
    NotEqual,
    BitAnd,
    BitOr,
    BitXor,
    BitNot,
    LogAnd,
    LogOr,
    LogNot,
    End
};

struct SToken
{
    ETokenKind kind = ETokenKind::End;
    size_t offset = 0; // byte offset in the text, for error messages
    size_t length = 0;
    bool isFloat = false;  // Number: written as a floating literal or too large for int64
    int64_t intValue = 0;  // Number, when !isFloat
    double floatValue = 0; // Number, always
};

// Splits `text` into tokens, ending with an End token. Throws
// InvalidArgumentException on a character or literal the language lacks;
// `what` names the text in the message ("formula", "expression 'X'", ...).
std::vector<SToken> Tokenize(const std::string& text, const std::string& what);

enum class EFunction : uint8_t {
    Sgn,
    Neg,
    Abs,
    Sqrt,
    Exp,
    Ln,
    Lg,
    Sin,
    Cos,
    Tan,
    Asin,
    Acos,
    Atan,
    Trunc,
    Floor,
    Ceil,
    Round
};

enum class EOp : uint8_t {
    PushInt,
    PushFloat,
    PushVar,
    Negate,
    BitNot,
    LogNot,
    ToBool,
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    Pow,
    Shl,
    Shr,
    BitAnd,
    BitOr,
    BitXor,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    Call,        // function `func` on the top of the stack
    RoundTo,     // ROUND(x, precision): two operands
    JumpIfFalse, // pop; jump when false
    Jump,
    AndJump, // top false: replace by 0 and jump; else pop
    OrJump   // top true: replace by 1 and jump; else pop
};

// One postfix instruction. Jumps are relative (target = own index + jump), so
// a compiled expression can be copied into any program unchanged.
struct SInstruction
{
    EOp op = EOp::PushInt;
    EFunction func = EFunction::Sgn;
    uint32_t index = 0;    // PushVar: variable number
    int32_t jump = 0;      // jumps: forward distance
    int64_t intValue = 0;  // PushInt
    double floatValue = 0; // PushFloat
};

struct SProgram
{
    std::string text;
    std::vector<std::string> variables;
    std::vector<SInstruction> code;
    size_t maxStack = 0;
};

// Parses a formula with its node's Constants and Expressions into a program;
// throws InvalidArgumentException on any error.
std::unique_ptr<SProgram> CompileProgram(const std::string& text, const CFormula::NamedTexts& constants,
                                         const CFormula::NamedTexts& expressions,
                                         const std::vector<std::string>& boundNames);

// Shortens a text for an exception message.
std::string Excerpt(const std::string& text);

} // namespace Formula
} // namespace GenApi_3_0

#endif
