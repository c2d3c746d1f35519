// Recursive-descent parser of the formula language. It emits the postfix
// program directly while it parses, so no tree of unbounded depth is ever
// walked afterwards; recursion happens only in the parser, bounded by a
// nesting counter.
#include "FormulaInternal.h"

#include "GenICam/GCException.h"

#include <map>
#include <set>
#include <unordered_map>

namespace GenApi_3_0 {
namespace Formula {

namespace {

// A compiled formula or Expression: code plus the names its PushVar indices refer to.
struct SFragment
{
    // Jumps inside are relative, so the code can be inserted elsewhere as it stands; PushVar
    // indices are not portable and must be renumbered.
    std::vector<SInstruction> code;
    // Entry i is the name that PushVar with index i reads.
    std::vector<std::string> variables;
    // The peak operand count, measured from an empty stack.
    size_t maxStack = 0;
};

// Collects instructions, numbers variables in order of first appearance and
// tracks how deep the operand stack gets.
class CEmitter
{
public:
    // Holds the description by reference, so the string must outlive the emitter.
    explicit CEmitter(const std::string& what) : m_what(what) {}

    // stackEffect is the net change in operands: +1 for a push, -1 for a binary operator, 0 for a
    // unary one. The emitter does not derive it from the opcode, so a wrong value here makes
    // maxStack wrong.
    void Emit(const SInstruction& instruction, int stackEffect)
    {
        Reserve(1);
        m_fragment.code.push_back(instruction);
        AdjustDepth(stackEffect);
    }

    void Emit(EOp op, int stackEffect)
    {
        SInstruction instruction;
        instruction.op = op;
        Emit(instruction, stackEffect);
    }

    // The distance is unknown as yet and stays 0; the returned index must be handed to PatchToHere
    // once the target is reached.
    size_t EmitJump(EOp op, int stackEffect)
    {
        Emit(op, stackEffect);
        return m_fragment.code.size() - 1;
    }

    // Makes the jump land on the next instruction to be emitted. A jump at index 2 patched when
    // the code has 6 instructions gets distance 4, hence target 6.
    void PatchToHere(size_t jumpAt)
    {
        m_fragment.code[jumpAt].jump = static_cast<int32_t>(m_fragment.code.size() - jumpAt);
    }

    void EmitVariable(const std::string& name)
    {
        SInstruction instruction;
        instruction.op = EOp::PushVar;
        instruction.index = VariableIndex(name);
        Emit(instruction, +1);
    }

    // Inlines a compiled Expression; its variables join ours by name.
    void Splice(const SFragment& fragment)
    {
        // Checked for the whole fragment before the first instruction is copied.
        Reserve(fragment.code.size());
        const size_t entryDepth = m_depth;
        // Copies each instruction, because the same fragment may be spliced again at another place
        // where its variables have other numbers.
        for (SInstruction instruction : fragment.code) {
            if (instruction.op == EOp::PushVar)
                instruction.index = VariableIndex(fragment.variables[instruction.index]);
            m_fragment.code.push_back(instruction);
        }
        m_depth = entryDepth;
        // The fragment runs on top of what is already pending: entered at depth 2 with a maxStack
        // of 3, it peaks at 5. Then it leaves a single value, so the depth goes on from 3, not
        // from 5.
        AdjustDepth(static_cast<int>(fragment.maxStack));
        m_depth = entryDepth + 1;
    }

    size_t Depth() const { return m_depth; }
    // Lets the parser rewind the count where two branches meet; maxStack keeps the peak reached so
    // far.
    void SetDepth(size_t depth) { m_depth = depth; }
    // Moves the fragment out, so the emitter is not to be used afterwards.
    SFragment Finish() { return std::move(m_fragment); }

private:
    // Short texts can expand hugely: when each Expression uses the previous one twice, the code
    // doubles at every step. Checking before the growth bounds the memory as well as the program.
    void Reserve(size_t count)
    {
        if (m_fragment.code.size() + count > CFormula::MaxProgramSize)
            INVALID_ARGUMENT_EXCEPTION("The %s expands to more than %zu instructions", m_what.c_str(),
                                       CFormula::MaxProgramSize);
    }

    // The sum is made in a signed type because effect may be negative. The limit is tested at
    // compile time, on the peak and not the current depth.
    void AdjustDepth(int effect)
    {
        m_depth = static_cast<size_t>(static_cast<long>(m_depth) + effect);
        if (m_depth > m_fragment.maxStack)
            m_fragment.maxStack = m_depth;
        if (m_fragment.maxStack > CFormula::MaxStackDepth)
            INVALID_ARGUMENT_EXCEPTION("The %s needs more than %zu pending operands", m_what.c_str(),
                                       CFormula::MaxStackDepth);
    }

    // The current number of variables is offered as the new index. If the name is known, emplace
    // changes nothing and returns the existing entry, so a + b + a gives indices 0, 1, 0.
    uint32_t VariableIndex(const std::string& name)
    {
        const auto known = m_variableIndex.emplace(name, static_cast<uint32_t>(m_fragment.variables.size()));
        if (known.second)
            m_fragment.variables.push_back(name);
        return known.first->second;
    }

    const std::string& m_what;
    SFragment m_fragment;
    std::unordered_map<std::string, uint32_t> m_variableIndex;
    size_t m_depth = 0;
};

// Names a formula can use besides its free variables.
struct SScope
{
    std::map<std::string, SInstruction> constants; // literal pushes
    std::map<std::string, SFragment> expressions;  // compiled, in dependency order
    std::set<std::string> boundNames;              // pVariable names: shadow PI and E
};

// For && and || op is the conditional jump placed between the operands; for the others it is the
// instruction that follows both.
struct SBinaryOperator
{
    ETokenKind token;
    int precedence;
    EOp op;
};

// Lowest to highest; `**` is the only right-associative one.
const SBinaryOperator kBinaryOperators[] = {
    {ETokenKind::LogOr, 1, EOp::OrJump},  {ETokenKind::LogAnd, 2, EOp::AndJump}, {ETokenKind::BitOr, 3, EOp::BitOr},
    {ETokenKind::BitXor, 4, EOp::BitXor}, {ETokenKind::BitAnd, 5, EOp::BitAnd},  {ETokenKind::Equal, 6, EOp::Eq},
    {ETokenKind::NotEqual, 6, EOp::Ne},   {ETokenKind::Less, 7, EOp::Lt},        {ETokenKind::Greater, 7, EOp::Gt},
    {ETokenKind::LessEq, 7, EOp::Le},     {ETokenKind::GreaterEq, 7, EOp::Ge},   {ETokenKind::Shl, 8, EOp::Shl},
    {ETokenKind::Shr, 8, EOp::Shr},       {ETokenKind::Plus, 9, EOp::Add},       {ETokenKind::Minus, 9, EOp::Sub},
    {ETokenKind::Star, 10, EOp::Mul},     {ETokenKind::Slash, 10, EOp::Div},     {ETokenKind::Percent, 10, EOp::Mod},
    {ETokenKind::Power, 11, EOp::Pow},
};
// Has to match the precedence of the Power row above, as ParseBinary recognizes the
// right-associative operator by it.
constexpr int kPowerPrecedence = 11;

// Null means that the token continues no binary expression, which is how ParseBinary finds the end
// of its operands.
const SBinaryOperator* FindBinary(ETokenKind kind)
{
    for (const SBinaryOperator& op : kBinaryOperators)
        if (op.token == kind)
            return &op;
    return nullptr;
}

// Names must be stored in upper case, since FindFunction raises the searched name before
// comparing.
struct SFunctionName
{
    const char* name;
    EFunction function;
};

const SFunctionName kFunctions[] = {
    {"SGN", EFunction::Sgn},     {"NEG", EFunction::Neg},     {"ABS", EFunction::Abs},     {"SQRT", EFunction::Sqrt},
    {"EXP", EFunction::Exp},     {"LN", EFunction::Ln},       {"LG", EFunction::Lg},       {"SIN", EFunction::Sin},
    {"COS", EFunction::Cos},     {"TAN", EFunction::Tan},     {"ASIN", EFunction::Asin},   {"ACOS", EFunction::Acos},
    {"ATAN", EFunction::Atan},   {"TRUNC", EFunction::Trunc}, {"FLOOR", EFunction::Floor}, {"CEIL", EFunction::Ceil},
    {"ROUND", EFunction::Round},
};

// Function names are matched without regard to case: a name followed by "("
// cannot be anything else, and some writers spell them in lower case.
bool FindFunction(const std::string& name, EFunction& function)
{
    // Raises ASCII letters alone, independent of the locale. The output parameter is left unset
    // when the name is unknown.
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    for (const SFunctionName& entry : kFunctions) {
        if (upper == entry.name) {
            function = entry.function;
            return true;
        }
    }
    return false;
}

SInstruction LiteralFromToken(const SToken& token, bool negate)
{
    SInstruction instruction;
    if (token.isFloat) {
        instruction.op = EOp::PushFloat;
        instruction.floatValue = negate ? -token.floatValue : token.floatValue;
    } else {
        instruction.op = EOp::PushInt;
        // Negating in unsigned arithmetic avoids signed overflow: for 0x8000000000000000, the
        // smallest int64, 0 - bits gives the same pattern again, where negating the signed value
        // would be undefined.
        const uint64_t bits = static_cast<uint64_t>(token.intValue);
        instruction.intValue = static_cast<int64_t>(negate ? 0 - bits : bits);
    }
    return instruction;
}

// Emits operands before their operators: 1+2*3 becomes 1, 2, 3, Mul, Add. Each Parse method
// consumes one construct and leaves code for exactly one more operand, and the stack accounting
// depends on that. A parser serves one text, and an error abandons it by exception.
class CParser
{
public:
    CParser(const std::string& text, std::vector<SToken> tokens, const std::string& what, const SScope& scope,
            CEmitter& out)
        : m_text(text), m_tokens(std::move(tokens)), m_what(what), m_scope(scope), m_out(out)
    {}

    void ParseAll()
    {
        ParseTernary();
        // Without this test "1 2" would compile as 1 and drop the rest; instead it fails at offset
        // 2.
        if (Peek().kind != ETokenKind::End)
            Fail(Peek().offset, "unexpected text after the end of the formula");
    }

private:
    // Counts a level for as long as the object lives, so early returns give it back too. It guards
    // the recursive paths that input can lengthen: conditions and parentheses through
    // ParseTernary, chains of signs, and chains of **.
    class CNesting
    {
    public:
        explicit CNesting(CParser& parser) : m_parser(parser)
        {
            if (++m_parser.m_nesting > CFormula::MaxNestingDepth)
                m_parser.Fail(m_parser.Peek().offset, "nested deeper than the parser allows");
        }
        ~CNesting() { --m_parser.m_nesting; }
        CNesting(const CNesting&) = delete;
        CNesting& operator=(const CNesting&) = delete;

    private:
        CParser& m_parser;
    };

    [[noreturn]] void Fail(size_t offset, const char* problem) const
    {
        INVALID_ARGUMENT_EXCEPTION("Syntax error in %s '%s' at offset %zu: %s", m_what.c_str(), Excerpt(m_text).c_str(),
                                   offset, problem);
    }

    // Looking beyond the list returns the last token, which is End, so lookahead needs no bounds
    // check.
    const SToken& Peek(size_t ahead = 0) const
    {
        const size_t at = m_pos + ahead;
        return m_tokens[at < m_tokens.size() ? at : m_tokens.size() - 1];
    }

    // Does not step past End, however often it is called. The returned reference stays valid
    // because the token list is not changed while parsing.
    const SToken& Advance()
    {
        const SToken& token = m_tokens[m_pos];
        if (token.kind != ETokenKind::End)
            ++m_pos;
        return token;
    }

    void Expect(ETokenKind kind, const char* problem)
    {
        if (Peek().kind != kind)
            Fail(Peek().offset, problem);
        Advance();
    }

    std::string TextOf(const SToken& token) const { return m_text.substr(token.offset, token.length); }

    // For a ? b : c the code is a, JumpIfFalse, b, Jump, c at indices 0 to 4. The first jump gets
    // distance 3 and lands on c, the second gets 2 and lands just past it.
    void ParseTernary()
    {
        CNesting nesting(*this);
        ParseBinary(1);
        if (Peek().kind != ETokenKind::Question)
            return;
        Advance();
        const size_t toElse = m_out.EmitJump(EOp::JumpIfFalse, -1);
        // The depth once the condition is popped, from which both branches start.
        const size_t depth = m_out.Depth();
        ParseTernary();
        const size_t toEnd = m_out.EmitJump(EOp::Jump, 0);
        m_out.PatchToHere(toElse);
        // One branch runs, not both. Without the reset the first branch's value would still be
        // counted while the second is compiled, and every condition would leave the depth one too
        // high.
        m_out.SetDepth(depth);
        Expect(ETokenKind::Colon, "expected ':' of a '?' condition");
        // Recursing here makes a ? b : c ? d : e group as a ? b : (c ? d : e).
        ParseTernary();
        m_out.PatchToHere(toEnd);
    }

    // Precedence climbing: one loop per level instead of one function per level.
    void ParseBinary(int minPrecedence)
    {
        // Handles operators of at least minPrecedence. The right operand is parsed one level
        // higher, so an equal operator returns to this loop and groups to the left: 8-3-2 is
        // (8-3)-2 = 3.
        ParseUnary();
        for (;;) {
            const SBinaryOperator* op = FindBinary(Peek().kind);
            if (!op || op->precedence < minPrecedence)
                return;
            Advance();
            // Short circuit: a && b becomes a, AndJump, b, ToBool. A false a is replaced by 0 and
            // the jump skips b; otherwise a is popped and b decides. The effect of -1 describes
            // the path that falls through; after b both paths hold one value.
            if (op->op == EOp::AndJump || op->op == EOp::OrJump) {
                const size_t skip = m_out.EmitJump(op->op, -1);
                ParseBinary(op->precedence + 1);
                // The skipping path already holds 0 or 1, so the right operand is brought to the
                // same form. The jump lands behind this instruction.
                m_out.Emit(EOp::ToBool, 0);
                m_out.PatchToHere(skip);
                continue;
            }
            // The right operand is parsed at the same level, which groups to the right: 2**3**2 is
            // 2**(3**2) = 512. Each further ** therefore recurses once more and has to count as
            // nesting; other operators raise the level with each recursion, so the table bounds
            // them.
            if (op->precedence == kPowerPrecedence) {
                CNesting nesting(*this);
                ParseBinary(op->precedence);
            } else {
                ParseBinary(op->precedence + 1);
            }
            m_out.Emit(op->op, -1);
        }
    }

    // Signs bind tighter than any binary operator, ** included: -2**2 is (-2)**2 = 4. The right
    // side of an operator also starts here, which makes 2**-1 valid.
    void ParseUnary()
    {
        const ETokenKind kind = Peek().kind;
        if (kind != ETokenKind::Minus && kind != ETokenKind::Plus && kind != ETokenKind::BitNot &&
            kind != ETokenKind::LogNot) {
            ParsePrimary();
            return;
        }
        CNesting nesting(*this);
        Advance();
        ParseUnary();
        // Emitted after the operand, so the innermost sign acts first: -~1 gives 1, BitNot,
        // Negate. A unary plus emits nothing.
        if (kind == ETokenKind::Minus)
            m_out.Emit(EOp::Negate, 0);
        else if (kind == ETokenKind::BitNot)
            m_out.Emit(EOp::BitNot, 0);
        else if (kind == ETokenKind::LogNot)
            m_out.Emit(EOp::LogNot, 0);
    }

    // Parses one value. Parentheses leave no instruction of their own; they affect just the order
    // in which the rest is emitted.
    void ParsePrimary()
    {
        const SToken& token = Peek();
        switch (token.kind) {
        case ETokenKind::Number:
            Advance();
            m_out.Emit(LiteralFromToken(token, false), +1);
            return;
        case ETokenKind::LParen:
            Advance();
            ParseTernary();
            Expect(ETokenKind::RParen, "expected ')'");
            return;
        case ETokenKind::Identifier:
            // The parenthesis decides: a name in front of "(" is looked up as a function, even if
            // a constant or variable has the same name.
            if (Peek(1).kind == ETokenKind::LParen)
                ParseCall();
            else
                ParseName();
            return;
        case ETokenKind::End: Fail(token.offset, "unexpected end, expected a value");
        default: Fail(token.offset, "expected a number, a name or '('");
        }
    }

    void ParseCall()
    {
        const SToken& nameToken = Advance();
        EFunction function;
        if (!FindFunction(TextOf(nameToken), function))
            Fail(nameToken.offset, "unknown function");
        Advance(); // '('
        ParseTernary();
        // ROUND alone accepts a second argument; a comma in another function fails at the Expect
        // below. RoundTo takes two operands and leaves one, hence -1, whereas a plain call
        // replaces its argument.
        if (function == EFunction::Round && Peek().kind == ETokenKind::Comma) {
            Advance();
            ParseTernary();
            Expect(ETokenKind::RParen, "expected ')' after the precision of ROUND");
            m_out.Emit(EOp::RoundTo, -1);
            return;
        }
        Expect(ETokenKind::RParen, "expected ')' after the function's argument");
        SInstruction call;
        call.op = EOp::Call;
        call.func = function;
        m_out.Emit(call, 0);
    }

    // Lookup order matters: Expressions, then constants, then PI and E, then variables. The
    // comparison is case-sensitive and uses the whole token, so "X.Max" does not match an
    // Expression X.
    void ParseName()
    {
        const std::string name = TextOf(Advance());
        const auto expression = m_scope.expressions.find(name);
        if (expression != m_scope.expressions.end()) {
            // The Expression is inserted at each use instead of being called, and acts as if
            // parenthesized: with X = 1+2, X*3 is 9.
            m_out.Splice(expression->second);
            return;
        }
        const auto constant = m_scope.constants.find(name);
        if (constant != m_scope.constants.end()) {
            m_out.Emit(constant->second, +1);
            return;
        }
        // A pVariable named E or PI takes precedence over the built-in value, so the name falls
        // through to EmitVariable.
        if (m_scope.boundNames.count(name) == 0 && (name == "PI" || name == "E")) {
            SInstruction literal;
            literal.op = EOp::PushFloat;
            literal.floatValue = name == "PI" ? 3.14159265358979323846 : 2.71828182845904523536;
            m_out.Emit(literal, +1);
            return;
        }
        // An unknown name is no error at this stage; it becomes a variable that whoever evaluates
        // the program has to supply.
        m_out.EmitVariable(name);
    }

    const std::string& m_text;
    // Must end with an End token, as Tokenize provides; Peek and Advance rely on it.
    std::vector<SToken> m_tokens;
    const std::string& m_what;
    const SScope& m_scope;
    CEmitter& m_out;
    size_t m_pos = 0;
    unsigned m_nesting = 0;
};

// Called before Tokenize in each case, so an overlong text costs no lexing.
void CheckLength(const std::string& text, const std::string& what)
{
    if (text.size() > CFormula::MaxTextLength)
        INVALID_ARGUMENT_EXCEPTION("The %s is %zu characters long; at most %zu are accepted", what.c_str(), text.size(),
                                   CFormula::MaxTextLength);
}

// Dots are not allowed, so a defined name cannot look like a suffix form such as "Width.Max". A
// digit is refused as the first character.
bool IsNameChar(char c, bool first)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (!first && c >= '0' && c <= '9');
}

// The name has to be readable as a single identifier token, since otherwise no formula could refer
// to it. An empty one is refused as well.
void CheckName(const std::string& name, const char* kind)
{
    bool valid = !name.empty();
    for (size_t i = 0; i < name.size(); ++i)
        valid = valid && IsNameChar(name[i], i == 0);
    if (!valid)
        INVALID_ARGUMENT_EXCEPTION("%s name '%s' is not a valid identifier", kind, Excerpt(name).c_str());
}

// Compiles one text, either an Expression or the formula itself. The scope must already hold every
// Expression that the text uses.
SFragment Compile(const std::string& text, std::vector<SToken> tokens, const std::string& what, const SScope& scope)
{
    CEmitter emitter(what);
    CParser(text, std::move(tokens), what, scope, emitter).ParseAll();
    return emitter.Finish();
}

void AddConstants(const CFormula::NamedTexts& constants, SScope& scope)
{
    for (const auto& [name, value] : constants) {
        CheckName(name, "Constant");
        const std::string what = "constant '" + name + "'";
        CheckLength(value, what);
        const std::vector<SToken> tokens = Tokenize(value, what);
        // A constant is a number with at most one sign, not a formula: "-5" gives Minus, Number,
        // End and is folded into one literal, while "2*3" is refused.
        const bool negate = tokens[0].kind == ETokenKind::Minus;
        const size_t at = (negate || tokens[0].kind == ETokenKind::Plus) ? 1 : 0;
        // The second index is evaluated only after a Number was found, and End follows at the
        // latest, so it stays within the list. An empty value has End at position 0 and is refused
        // by the first test.
        if (tokens[at].kind != ETokenKind::Number || tokens[at + 1].kind != ETokenKind::End)
            INVALID_ARGUMENT_EXCEPTION("Constant '%s' has no single numeric value: '%s'", name.c_str(),
                                       Excerpt(value).c_str());
        if (!scope.constants.emplace(name, LiteralFromToken(tokens[at], negate)).second)
            INVALID_ARGUMENT_EXCEPTION("Constant '%s' is defined twice", name.c_str());
    }
}

// Orders the Expressions so that each comes after those it uses (Kahn's
// algorithm, no recursion); what is left over refers to itself in a cycle.
std::vector<size_t> DependencyOrder(const CFormula::NamedTexts& expressions,
                                    const std::vector<std::vector<SToken>>& tokens)
{
    // Maps each name to its position; AddExpressions has already refused duplicates.
    std::map<std::string, size_t> index;
    for (size_t i = 0; i < expressions.size(); ++i)
        index[expressions[i].first] = i;
    std::vector<std::vector<size_t>> users(expressions.size());
    std::vector<size_t> pending(expressions.size(), 0);
    for (size_t i = 0; i < expressions.size(); ++i) {
        // A set, so that an Expression used twice counts once. Otherwise pending would not agree
        // with the single entry made in users and would not reach 0.
        std::set<size_t> uses;
        for (const SToken& token : tokens[i])
            if (token.kind == ETokenKind::Identifier) {
                const auto found = index.find(expressions[i].second.substr(token.offset, token.length));
                if (found != index.end())
                    uses.insert(found->second);
            }
        for (size_t used : uses)
            users[used].push_back(i);
        pending[i] = uses.size();
    }
    std::vector<size_t> order;
    for (size_t i = 0; i < expressions.size(); ++i)
        if (pending[i] == 0)
            order.push_back(i);
    // order doubles as the work queue and grows inside the loop, hence the index. With A = B+1, B
    // = C*2 and C = 3 the pending counts are 1, 1, 0: C starts, releases B, and B releases A.
    for (size_t next = 0; next < order.size(); ++next)
        for (size_t user : users[order[next]])
            if (--pending[user] == 0)
                order.push_back(user);
    // Those left over are the members of a cycle and also the Expressions that depend on one, so
    // the message can name both.
    if (order.size() != expressions.size()) {
        std::string names;
        for (size_t i = 0; i < expressions.size(); ++i)
            if (pending[i] != 0)
                names += (names.empty() ? "" : ", ") + expressions[i].first;
        INVALID_ARGUMENT_EXCEPTION("Expressions refer to each other in a cycle: %s", Excerpt(names).c_str());
    }
    return order;
}

// Works in two passes: every text is checked and tokenized first, because the order depends on the
// names found in all of them, and then each is compiled in that order.
void AddExpressions(const CFormula::NamedTexts& expressions, SScope& scope)
{
    std::vector<std::vector<SToken>> tokens;
    std::set<std::string> names;
    for (const auto& [name, text] : expressions) {
        CheckName(name, "Expression");
        // ParseName looks at Expressions first, so a shared name would silently hide the constant.
        if (scope.constants.count(name) != 0)
            INVALID_ARGUMENT_EXCEPTION("Expression '%s' has the name of a constant", name.c_str());
        if (!names.insert(name).second)
            INVALID_ARGUMENT_EXCEPTION("Expression '%s' is defined twice", name.c_str());
        const std::string what = "expression '" + name + "'";
        CheckLength(text, what);
        tokens.push_back(Tokenize(text, what));
    }
    for (size_t i : DependencyOrder(expressions, tokens)) {
        // The order holds each index once, so moving the tokens out is fine. The finished fragment
        // joins the scope at once, ready for the Expressions that come later.
        const auto& [name, text] = expressions[i];
        scope.expressions.emplace(name, Compile(text, std::move(tokens[i]), "expression '" + name + "'", scope));
    }
}

} // namespace

std::unique_ptr<SProgram> CompileProgram(const std::string& text, const CFormula::NamedTexts& constants,
                                         const CFormula::NamedTexts& expressions,
                                         const std::vector<std::string>& boundNames)
{
    // The steps build on one another: constants must be in the scope before the Expressions, which
    // may use them, and both before the formula. All Expressions are compiled, so an error in one
    // is reported even if the formula does not use it.
    CheckLength(text, "formula");
    SScope scope;
    scope.boundNames.insert(boundNames.begin(), boundNames.end());
    AddConstants(constants, scope);
    AddExpressions(expressions, scope);
    // An empty formula consists of the End token alone and fails in ParsePrimary.
    SFragment fragment = Compile(text, Tokenize(text, "formula"), "formula", scope);

    auto program = std::make_unique<SProgram>();
    program->text = text;
    // The list is in order of first use, and its positions are the PushVar indices in code, so it
    // must not be reordered on its own.
    program->variables = std::move(fragment.variables);
    program->code = std::move(fragment.code);
    program->maxStack = fragment.maxStack;
    return program;
}

} // namespace Formula
} // namespace GenApi_3_0
