// Exceptions of the GenICam layer. Every failure inside a node map (bad
// description, failing port, value out of range, wrong access) is one of these.
#ifndef OVRA_GENICAM_GCEXCEPTION_H
#define OVRA_GENICAM_GCEXCEPTION_H

#include "GenICam/GCString.h"

#include <cstdarg>
#include <exception>

namespace GenICam_3_0 {

class GenericException : public std::exception
{
public:
    GenericException(const char* description, const char* sourceFileName, unsigned int sourceLine);
    GenericException(const char* description, const char* sourceFileName, unsigned int sourceLine,
                     const char* exceptionType);
    ~GenericException() noexcept override = default;

    // The description alone, without type, file or line.
    const char* GetDescription() const noexcept { return m_description.c_str(); }
    const char* GetSourceFileName() const noexcept { return m_sourceFile.c_str(); }
    unsigned int GetSourceLine() const noexcept { return m_sourceLine; }
    // Type name, description, file and line in one text.
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    gcstring m_description;
    gcstring m_sourceFile;
    unsigned int m_sourceLine;
    gcstring m_what;
};

#define OVRA_GENICAM_DECLARE_EXCEPTION(name)                                               \
    class name : public GenericException                                                   \
    {                                                                                      \
    public:                                                                                \
        name(const char* description, const char* sourceFileName, unsigned int sourceLine) \
            : GenericException(description, sourceFileName, sourceLine, #name)             \
        {}                                                                                 \
    }

OVRA_GENICAM_DECLARE_EXCEPTION(BadAllocException);
OVRA_GENICAM_DECLARE_EXCEPTION(InvalidArgumentException);
OVRA_GENICAM_DECLARE_EXCEPTION(OutOfRangeException);
OVRA_GENICAM_DECLARE_EXCEPTION(PropertyException);
OVRA_GENICAM_DECLARE_EXCEPTION(RuntimeException);
OVRA_GENICAM_DECLARE_EXCEPTION(LogicalErrorException);
OVRA_GENICAM_DECLARE_EXCEPTION(AccessException);
OVRA_GENICAM_DECLARE_EXCEPTION(TimeoutException);
OVRA_GENICAM_DECLARE_EXCEPTION(DynamicCastException);

#undef OVRA_GENICAM_DECLARE_EXCEPTION

// Formats a description printf-style and throws the exception type with the
// given file and line: ExceptionReporter<RuntimeException>(__FILE__, __LINE__).Report("GetRegister(%x, %x) failed", a, b);
template <typename E>
class ExceptionReporter
{
public:
    ExceptionReporter(const char* sourceFileName, unsigned int sourceLine) : m_file(sourceFileName), m_line(sourceLine)
    {}

    [[noreturn]] void Report(const char* format, ...) const __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        gcstring text = FormatV(format, args);
        va_end(args);
        throw E(text.c_str(), m_file, m_line);
    }

private:
    static gcstring FormatV(const char* format, va_list args);
    const char* m_file;
    unsigned int m_line;
};

gcstring FormatExceptionText(const char* format, va_list args);

template <typename E>
gcstring ExceptionReporter<E>::FormatV(const char* format, va_list args)
{
    return FormatExceptionText(format, args);
}

} // namespace GenICam_3_0

namespace GenICam = GenICam_3_0;

// Throw helpers in the style the library uses: GENICAM_THROW(RuntimeException, "text %d", n)
#define GENICAM_THROW(ExceptionType, ...) \
    ::GenICam_3_0::ExceptionReporter<::GenICam_3_0::ExceptionType>(__FILE__, __LINE__).Report(__VA_ARGS__)
#define RUNTIME_EXCEPTION(...) GENICAM_THROW(RuntimeException, __VA_ARGS__)
#define ACCESS_EXCEPTION(...) GENICAM_THROW(AccessException, __VA_ARGS__)
#define LOGICAL_ERROR_EXCEPTION(...) GENICAM_THROW(LogicalErrorException, __VA_ARGS__)
#define OUT_OF_RANGE_EXCEPTION(...) GENICAM_THROW(OutOfRangeException, __VA_ARGS__)
#define INVALID_ARGUMENT_EXCEPTION(...) GENICAM_THROW(InvalidArgumentException, __VA_ARGS__)
#define PROPERTY_EXCEPTION(...) GENICAM_THROW(PropertyException, __VA_ARGS__)
#define BAD_ALLOC_EXCEPTION(...) GENICAM_THROW(BadAllocException, __VA_ARGS__)
#define TIMEOUT_EXCEPTION(...) GENICAM_THROW(TimeoutException, __VA_ARGS__)

#endif
