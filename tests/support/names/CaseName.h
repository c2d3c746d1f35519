// Names of the cases of parameterised tests: a failure names its case
// ("Precedence/FormulaValue.Evaluates/1Plus2Times3"), never the bytes of
// its parameter. GoogleTest takes letters, digits and '_' only.
#ifndef OVRA_TESTS_CASENAME_H
#define OVRA_TESTS_CASENAME_H

#include <cctype>
#include <string>

namespace ovra::test {

// Letters and digits kept, operators spelled out, every other run of
// characters one '_'; "Empty" for a text without any of them.
inline std::string CaseName(const std::string& text)
{
    std::string name;
    const auto separate = [&name] {
        if (!name.empty() && name.back() != '_')
            name += '_';
    };
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
            continue;
        }
        const char* word = nullptr;
        switch (c) {
        case '+': word = "Plus"; break;
        case '-': word = "Minus"; break;
        case '*': word = "Times"; break;
        case '/': word = "Div"; break;
        case '%': word = "Mod"; break;
        case '<': word = "Lt"; break;
        case '>': word = "Gt"; break;
        case '=': word = "Eq"; break;
        case '!': word = "Not"; break;
        case '&': word = "And"; break;
        case '|': word = "Or"; break;
        case '^': word = "Xor"; break;
        case '~': word = "Inv"; break;
        case '?': word = "If"; break;
        case ':': word = "Else"; break;
        case '.': word = "Dot"; break;
        case ',': word = "Comma"; break;
        case '(': word = "Open"; break;
        case ')': word = "Close"; break;
        default: separate(); break;
        }
        if (word)
            name += word;
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name.empty() ? "Empty" : name;
}

} // namespace ovra::test

#endif
