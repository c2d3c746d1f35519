/*
 * Ties the public formula object to its compiled program: Parse hands the text to CompileProgram
 * and wraps the result, and the accessors read straight from that program, which nothing here
 * changes afterwards.
 */
#include "Formula.h"

#include "FormulaInternal.h"

namespace GenApi_3_0 {
namespace Formula {

CFormula::CFormula(std::unique_ptr<SProgram> program) : m_program(std::move(program))
{}

// Defined here because the header only forward-declares SProgram, and unique_ptr needs the
// complete type to delete it.
CFormula::~CFormula() = default;

std::unique_ptr<CFormula> CFormula::Parse(const std::string& text, const NamedTexts& constants,
                                          const NamedTexts& expressions)
{
    return Parse(text, constants, expressions, {});
}

std::unique_ptr<CFormula> CFormula::Parse(const std::string& text, const NamedTexts& constants,
                                          const NamedTexts& expressions, const std::vector<std::string>& boundNames)
{
    return std::unique_ptr<CFormula>(new CFormula(CompileProgram(text, constants, expressions, boundNames)));
}

const std::vector<std::string>& CFormula::Variables() const
{
    return m_program->variables;
}

const std::string& CFormula::Text() const
{
    return m_program->text;
}

bool CFormula::IsConstant() const
{
    return m_program->variables.empty();
}

size_t CFormula::ProgramSize() const
{
    return m_program->code.size();
}

} // namespace Formula
} // namespace GenApi_3_0
