// Formulas of a parsed description, compiled when a map first evaluates them.
// A large description carries thousands of formulas of which a session reads
// a few; compiling all of them made up a good part of every load.
#include "Description.h"

#include "GenICam/GCException.h"

#include <cstring>

namespace GenApi_3_0 {
namespace detail {

namespace {

// The part of a variable name after its node name: "Max" of "W.Max",
// "Entry.Mono8" of "PF.Entry.Mono8"; empty for a plain name.
std::string_view SuffixOf(std::string_view name)
{
    const size_t dot = name.find('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

SVariable Unbound()
{
    SVariable v;
    v.part = EVarPart::Unbound;
    v.node = -1;
    return v;
}

// Compiles one formula of one node against the description it belongs to.
class CFormulaCompiler
{
public:
    CFormulaCompiler(const CDescription& description,
                     std::unordered_map<std::string, std::shared_ptr<const Formula::CFormula>>& programs)
        : m_d(description), m_programs(programs)
    {}

    // FROM and TO are the operands of a converter's two directions.
    SFormula Compile(const SNodeTemplate& t, EElem element) const
    {
        const char* special = element == EElem::FormulaTo ? "FROM" : element == EElem::FormulaFrom ? "TO" : nullptr;
        const std::string_view* text = t.Text(element);
        if (!text)
            RUNTIME_EXCEPTION("Node '%s' has no <%s>", std::string(t.name).c_str(), ElementName(element));
        Formula::CFormula::NamedTexts constants;
        Formula::CFormula::NamedTexts expressions;
        std::vector<std::string> bound;
        std::vector<const SProperty*> variables;
        for (const SProperty& p : t.properties) {
            if (p.id == EElem::pVariable) {
                bound.emplace_back(p.attrValue);
                variables.push_back(&p);
            } else if (p.id == EElem::Constant) {
                constants.emplace_back(p.attrValue, p.text);
            } else if (p.id == EElem::Expression) {
                expressions.emplace_back(p.attrValue, p.text);
            }
        }
        if (special)
            bound.push_back(special);
        SFormula result;
        result.formula = Parsed(std::string(*text), constants, expressions, bound);
        for (const std::string& identifier : result.formula->Variables())
            result.variables.push_back(Bind(identifier, variables, special));
        return result;
    }

private:
    // A formula's program depends only on its text and the names it is given,
    // so those make the key; what the identifiers are bound to stays per node.
    std::shared_ptr<const Formula::CFormula> Parsed(const std::string& text,
                                                    const Formula::CFormula::NamedTexts& constants,
                                                    const Formula::CFormula::NamedTexts& expressions,
                                                    const std::vector<std::string>& bound) const
    {
        // Every part goes in with its length, so no choice of texts makes two different sets look alike.
        std::string key;
        auto add = [&key](char tag, const std::string& part) {
            key += tag;
            key += std::to_string(part.size());
            key += ':';
            key += part;
        };
        add('f', text);
        for (const auto& constant : constants) {
            add('c', constant.first);
            add('=', constant.second);
        }
        for (const auto& expression : expressions) {
            add('e', expression.first);
            add('=', expression.second);
        }
        for (const std::string& name : bound)
            add('v', name);
        auto it = m_programs.find(key);
        if (it != m_programs.end())
            return it->second;
        std::shared_ptr<const Formula::CFormula> formula = Formula::CFormula::Parse(text, constants, expressions,
                                                                                    bound);
        m_programs.emplace(std::move(key), formula);
        return formula;
    }

    // Binds a formula identifier to what it reads. The suffix that selects a
    // part of the variable (.Value, .Min, .Max, .Inc, .Entry.<Name>) may stand in
    // the pVariable's Name attribute itself (<pVariable Name="W.Max">Width</pVariable>)
    // or be added in the formula to a plain pVariable name ("W.Max" with Name="W").
    SVariable Bind(const std::string& identifier, const std::vector<const SProperty*>& variables,
                   const char* special) const
    {
        for (const SProperty* p : variables) {
            if (p->attrValue == identifier)
                return WithSuffix(p->target, SuffixOf(identifier));
        }
        if (special && identifier == special) {
            SVariable v;
            v.part = std::strcmp(special, "FROM") == 0 ? EVarPart::From : EVarPart::To;
            return v;
        }
        for (const SProperty* p : variables) {
            const std::string_view name = p->attrValue;
            if (identifier.size() > name.size() + 1 && identifier.compare(0, name.size(), name) == 0 &&
                identifier[name.size()] == '.' && SuffixOf(name).empty())
                return WithSuffix(p->target, std::string_view(identifier).substr(name.size() + 1));
        }
        return Unbound();
    }

    SVariable WithSuffix(int32_t target, std::string_view suffix) const
    {
        SVariable v;
        v.node = target;
        if (suffix.empty() || suffix == "Value")
            v.part = EVarPart::Value;
        else if (suffix == "Min")
            v.part = EVarPart::Min;
        else if (suffix == "Max")
            v.part = EVarPart::Max;
        else if (suffix == "Inc")
            v.part = EVarPart::Inc;
        else {
            // "Entry.<Name>" as the schema writes it; a bare entry name is accepted too.
            const std::string_view entry = suffix.compare(0, 6, "Entry.") == 0 ? suffix.substr(6) : suffix;
            const SNodeTemplate& node = m_d.Nodes()[static_cast<size_t>(target)];
            const int32_t index = m_d.IndexOf(EnumEntryName(node.name, entry));
            if (node.kind != EKind::Enumeration || index < 0)
                return Unbound();
            v.part = EVarPart::Entry;
            v.node = index;
        }
        return v;
    }

    const CDescription& m_d;
    std::unordered_map<std::string, std::shared_ptr<const Formula::CFormula>>& m_programs;
};

} // namespace

const SFormula& CDescription::Formula(const SNodeTemplate& t, EElem element) const
{
    if (t.formulaSlot < 0)
        LOGICAL_ERROR_EXCEPTION("Node '%s' has no formulas", std::string(t.name).c_str());
    const size_t slot = static_cast<size_t>(t.formulaSlot) + (element == EElem::FormulaFrom ? 1 : 0);
    if (slot >= m_formulaSlots)
        LOGICAL_ERROR_EXCEPTION("Node '%s': formula slot out of range", std::string(t.name).c_str());
    // Compiled formulas never change, so once the pointer is seen the formula
    // may be used without the lock.
    if (const SFormula* compiled = m_compiled[slot].load(std::memory_order_acquire))
        return *compiled;
    return CompileFormula(t, element, slot);
}

const SFormula& CDescription::CompileFormula(const SNodeTemplate& t, EElem element, size_t slot) const
{
    ovra::CLock lock(m_formulaLock);
    if (const SFormula* compiled = m_compiled[slot].load(std::memory_order_relaxed))
        return *compiled; // another map compiled it while this one waited
    // Nothing is stored when the formula is malformed: every use throws alike.
    const SFormula& compiled = m_formulas.emplace_back(CFormulaCompiler(*this, m_programs).Compile(t, element));
    m_compiled[slot].store(&compiled, std::memory_order_release);
    return compiled;
}

} // namespace detail
} // namespace GenApi_3_0
