// Tokenizer of the formula language. Numbers are read with std::from_chars so
// that "1.5" means the same under every process locale.
#include "FormulaInternal.h"

#include "GenICam/GCException.h"

#include <charconv>
#include <cstdio>

namespace GenApi_3_0 {
namespace Formula {

namespace {

// The character tests compare ASCII ranges directly, so the process locale has no say in them and
// a negative char (a byte of 0x80 or above) simply fails every range.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsHexDigit(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsIdentStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsIdentChar(char c)
{
    return IsIdentStart(c) || IsDigit(c);
}
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Requires a character that passed IsHexDigit. OR-ing 0x20 folds upper case to lower: 'B' is 0x42,
// becomes 0x62 ('b') and yields 11.
int HexValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// A spelling must be one or two characters long, because Operator looks at text[0] and text[1]
// alone.
struct SOperator
{
    const char* text;
    ETokenKind kind;
};

// Longest spellings first, so "<<" wins over "<" and "**" over "*".
const SOperator kOperators[] = {
    {"**", ETokenKind::Power},    {"<<", ETokenKind::Shl},       {">>", ETokenKind::Shr},
    {"<=", ETokenKind::LessEq},   {">=", ETokenKind::GreaterEq}, {"<>", ETokenKind::NotEqual},
    {"!=", ETokenKind::NotEqual}, {"==", ETokenKind::Equal},     {"&&", ETokenKind::LogAnd},
    {"||", ETokenKind::LogOr},    {"(", ETokenKind::LParen},     {")", ETokenKind::RParen},
    {",", ETokenKind::Comma},     {"?", ETokenKind::Question},   {":", ETokenKind::Colon},
    {"+", ETokenKind::Plus},      {"-", ETokenKind::Minus},      {"*", ETokenKind::Star},
    {"/", ETokenKind::Slash},     {"%", ETokenKind::Percent},    {"<", ETokenKind::Less},
    {">", ETokenKind::Greater},   {"=", ETokenKind::Equal},      {"&", ETokenKind::BitAnd},
    {"|", ETokenKind::BitOr},     {"^", ETokenKind::BitXor},     {"~", ETokenKind::BitNot},
    {"!", ETokenKind::LogNot},
};

// One left-to-right pass over the text. Run skips blanks and lets Next choose a reader by the
// first character; each reader moves m_pos past what it consumed. Tokens hold offsets and lengths,
// not characters, so whoever needs a name later must still have the same text.
class CLexer
{
public:
    CLexer(const std::string& text, const std::string& what) : m_text(text), m_what(what) {}

    std::vector<SToken> Run()
    {
        std::vector<SToken> tokens;
        for (;;) {
            SkipSpace();
            if (m_pos >= m_text.size())
                break;
            tokens.push_back(Next());
        }
        // The End token sits one past the last character, which lets parser errors about missing
        // input point there. Empty or blank text yields just this token.
        SToken end;
        end.offset = m_text.size();
        tokens.push_back(end);
        return tokens;
    }

private:
    [[noreturn]] void Fail(size_t offset, const char* problem) const
    {
        INVALID_ARGUMENT_EXCEPTION("Syntax error in %s '%s' at offset %zu: %s", m_what.c_str(), Excerpt(m_text).c_str(),
                                   offset, problem);
    }

    void SkipSpace()
    {
        while (m_pos < m_text.size() && IsSpace(m_text[m_pos]))
            ++m_pos;
    }

    // Reading past the end gives '\0', which belongs to no character class, so the scanning loops
    // and lookaheads stop there without bounds checks of their own.
    char At(size_t pos) const { return pos < m_text.size() ? m_text[pos] : '\0'; }

    SToken Next()
    {
        const char c = m_text[m_pos];
        // ".5" is a number, but a dot with no digit after it goes on to Operator, which rejects
        // it.
        if (IsDigit(c) || (c == '.' && IsDigit(At(m_pos + 1))))
            return Number();
        if (IsIdentStart(c))
            return Identifier();
        return Operator();
    }

    SToken Identifier()
    {
        SToken token;
        token.kind = ETokenKind::Identifier;
        token.offset = m_pos;
        // Suffix forms ("Width.Max", "Sel.Entry.Mono8") keep their dots inside the name.
        for (;;) {
            while (IsIdentChar(At(m_pos)))
                ++m_pos;
            // A dot joins the name when a letter or underscore follows. "Width.Max" is one token,
            // while "A.5" splits into the name A and the number .5.
            if (At(m_pos) == '.' && IsIdentStart(At(m_pos + 1)))
                ++m_pos;
            else
                break;
        }
        token.length = m_pos - token.offset;
        return token;
    }

    SToken Operator()
    {
        // Every spelling is one or two characters: compare them directly
        // instead of measuring and comparing strings for each candidate.
        const char first = m_text[m_pos];
        const char second = At(m_pos + 1);
        // The first match wins, which is why the table order matters. For "<=" the "<<" entry
        // fails on its second character, "<=" matches, and the later "<" is not reached.
        for (const SOperator& op : kOperators) {
            if (op.text[0] != first || (op.text[1] != '\0' && op.text[1] != second))
                continue;
            SToken token;
            token.kind = op.kind;
            token.offset = m_pos;
            token.length = op.text[1] == '\0' ? 1 : 2;
            m_pos += token.length;
            return token;
        }
        char problem[48];
        // The unsigned cast keeps a byte such as 0xe9 from being sign-extended, so it prints as
        // two hex digits.
        const unsigned char c = static_cast<unsigned char>(m_text[m_pos]);
        if (c >= 0x20 && c < 0x7f)
            std::snprintf(problem, sizeof problem, "unexpected character '%c'", c);
        else
            std::snprintf(problem, sizeof problem, "unexpected byte 0x%02x", c);
        Fail(m_pos, problem);
    }

    SToken Number()
    {
        SToken token;
        token.kind = ETokenKind::Number;
        token.offset = m_pos;
        if (m_text[m_pos] == '0' && (At(m_pos + 1) == 'x' || At(m_pos + 1) == 'X'))
            HexNumber(token);
        else
            DecimalNumber(token);
        // A number must end at a character that cannot continue it. Without this test "12ab" would
        // become a number and a name, and "1.2.3" would become 1.2 and .3.
        if (IsIdentChar(At(m_pos)) || At(m_pos) == '.')
            Fail(m_pos, "malformed number");
        token.length = m_pos - token.offset;
        return token;
    }

    // Hex literals are bit patterns: 0xFFFFFFFFFFFFFFFF is -1, more than 64 bits is an error.
    void HexNumber(SToken& token)
    {
        m_pos += 2;
        if (!IsHexDigit(At(m_pos)))
            Fail(m_pos, "hexadecimal literal without digits");
        uint64_t value = 0;
        // Leading zeros do not count, so 0x00000000000000001 is accepted although it has 17
        // digits. A seventeenth significant digit would shift the top four bits out of value.
        unsigned significantDigits = 0;
        while (IsHexDigit(At(m_pos))) {
            if (value != 0 || m_text[m_pos] != '0')
                ++significantDigits;
            if (significantDigits > 16)
                Fail(token.offset, "hexadecimal literal wider than 64 bits");
            value = (value << 4) | static_cast<uint64_t>(HexValue(m_text[m_pos]));
            ++m_pos;
        }
        token.intValue = static_cast<int64_t>(value);
        token.floatValue = static_cast<double>(value);
    }

    // The extent of the literal is found by hand first and converted afterwards, so from_chars has
    // to consume exactly that range. A dot or an exponent makes it floating even when the value is
    // whole: "1." and "1e3" are both floats.
    void DecimalNumber(SToken& token)
    {
        const size_t start = m_pos;
        while (IsDigit(At(m_pos)))
            ++m_pos;
        if (At(m_pos) == '.') {
            token.isFloat = true;
            ++m_pos;
            while (IsDigit(At(m_pos)))
                ++m_pos;
        }
        if (At(m_pos) == 'e' || At(m_pos) == 'E') {
            // The exponent is scanned with a separate position so that an error can point at the
            // 'e': "1e+" fails at offset 1, not at the end.
            size_t p = m_pos + 1;
            if (At(p) == '+' || At(p) == '-')
                ++p;
            if (!IsDigit(At(p)))
                Fail(m_pos, "malformed exponent");
            token.isFloat = true;
            while (IsDigit(At(p)))
                ++p;
            m_pos = p;
        }
        const char* first = m_text.data() + start;
        const char* last = m_text.data() + m_pos;
        // The double is filled in for integers too; it is the value that remains when the integer
        // conversion below does not fit.
        const auto parsed = std::from_chars(first, last, token.floatValue);
        if (parsed.ec == std::errc::result_out_of_range)
            Fail(start, "number out of range");
        if (parsed.ec != std::errc() || parsed.ptr != last)
            Fail(start, "malformed number");
        // 9223372036854775807 stays an integer, while 9223372036854775808 fails the int64
        // conversion and becomes a float. A leading minus is a token of its own and plays no part
        // here.
        if (!token.isFloat) {
            // Integers beyond int64 are kept as doubles rather than wrapped silently.
            const auto asInt = std::from_chars(first, last, token.intValue);
            if (asInt.ec != std::errc() || asInt.ptr != last)
                token.isFloat = true;
        }
    }

    // Both strings are held by reference and must outlive the lexer; Tokenize uses it as a
    // temporary within one call.
    const std::string& m_text;
    const std::string& m_what;
    size_t m_pos = 0;
};

} // namespace

std::vector<SToken> Tokenize(const std::string& text, const std::string& what)
{
    return CLexer(text, what).Run();
}

// Counts bytes: 60 are shown whole, 61 become the first 60 plus "...". Control characters turn
// into spaces so that a multi-line formula stays on one line of the message.
std::string Excerpt(const std::string& text)
{
    constexpr size_t kMax = 60;
    std::string shown;
    for (char c : text.substr(0, kMax))
        shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
    if (text.size() > kMax)
        shown += "...";
    return shown;
}

} // namespace Formula
} // namespace GenApi_3_0
