/*
 * Builds the exception text once, in the constructor, so it carries type, source file, line and
 * description, with null descriptions and file names replaced by empty text. FormatExceptionText
 * turns a printf-style format and its arguments into a string of the exact length.
 */
#include "GenICam/GCException.h"

#include <cstdio>

namespace GenICam_3_0 {

GenericException::GenericException(const char* description, const char* sourceFileName, unsigned int sourceLine)
    : GenericException(description, sourceFileName, sourceLine, "GenericException")
{}

GenericException::GenericException(const char* description, const char* sourceFileName, unsigned int sourceLine,
                                   const char* exceptionType)
    : m_description(description ? description : ""), m_sourceFile(sourceFileName ? sourceFileName : ""),
      m_sourceLine(sourceLine)
{
    m_what = gcstring(exceptionType) + " thrown (file '" + m_sourceFile + "', line " + std::to_string(m_sourceLine) +
             "): " + m_description;
}

gcstring FormatExceptionText(const char* format, va_list args)
{
    if (!format)
        return gcstring();
    va_list copy;
    va_copy(copy, args);
    // The first pass only measures; it uses a copy because a va_list cannot be walked twice.
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed <= 0)
        return gcstring();
    gcstring text(static_cast<size_t>(needed), '\0');
    std::vsnprintf(&text[0], text.size() + 1, format, args);
    return text;
}

} // namespace GenICam_3_0
