#include "Description.h"

#include "ValueText.h"
#include "GenICam/GCException.h"

#include <pugixml.hpp>

#include <cctype>
#include <cstring>
#include <string_view>

namespace GenApi_3_0 {
namespace detail {

namespace {

// Groups only wrap nodes; a description nesting them deeper than this is not sane.
constexpr int kMaxGroupDepth = 32;

struct SKindName
{
    const char* name;
    EKind kind;
};

const SKindName kKinds[] = {
    {"Node", EKind::Node}, {"Category", EKind::Category}, {"Integer", EKind::Integer},
    {"IntReg", EKind::IntReg}, {"MaskedIntReg", EKind::MaskedIntReg}, {"Float", EKind::Float},
    {"FloatReg", EKind::FloatReg}, {"Boolean", EKind::Boolean}, {"Command", EKind::Command},
    {"Enumeration", EKind::Enumeration}, {"String", EKind::String}, {"StringReg", EKind::StringReg},
    {"Register", EKind::Register}, {"SwissKnife", EKind::SwissKnife}, {"IntSwissKnife", EKind::IntSwissKnife},
    {"Converter", EKind::Converter}, {"IntConverter", EKind::IntConverter}, {"Port", EKind::Port},
    // Schema 1.0 and IIDC leftovers: kept as plain nodes.
    {"ConfRom", EKind::Legacy}, {"TextDesc", EKind::Legacy}, {"IntKey", EKind::Legacy},
    {"AdvFeatureLock", EKind::Legacy}, {"SmartFeature", EKind::Legacy}, {"DcamLock", EKind::Legacy},
};

const char* LocalName(const pugi::xml_node& node)
{
    const char* name = node.name();
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool IsPointerElement(const char* name)
{
    return name[0] == 'p' && std::isupper(static_cast<unsigned char>(name[1]));
}

size_t CountElements(const pugi::xml_node& node)
{
    size_t count = 0;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        count += child.type() == pugi::node_element ? 1 : 0;
    return count;
}

bool IsText(const pugi::xml_node& node)
{
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

const char* const kElementNames[] = {
#define OVRA_GENAPI_ELEMENT_NAME(name) #name,
    OVRA_GENAPI_ELEMENTS(OVRA_GENAPI_ELEMENT_NAME)
#undef OVRA_GENAPI_ELEMENT_NAME
};

EElem ElementOf(const char* name)
{
    static const std::unordered_map<std::string_view, EElem> table = [] {
        std::unordered_map<std::string_view, EElem> elements;
        for (size_t i = 0; i < sizeof kElementNames / sizeof kElementNames[0]; ++i)
            elements.emplace(kElementNames[i], static_cast<EElem>(i));
        return elements;
    }();
    auto it = table.find(name);
    return it == table.end() ? EElem::Other : it->second;
}

} // namespace

const char* ElementName(EElem element)
{
    const size_t index = static_cast<size_t>(element);
    return index < sizeof kElementNames / sizeof kElementNames[0] ? kElementNames[index] : "";
}

class CDescriptionBuilder
{
public:
    explicit CDescriptionBuilder(CDescription& description) : m_d(description) {}

    void Build(const pugi::xml_node& root)
    {
        if (std::strcmp(LocalName(root), "RegisterDescription") != 0)
            RUNTIME_EXCEPTION("Description root is <%s>, not <RegisterDescription>", root.name());
        m_d.m_modelName = root.attribute("ModelName").value();
        m_d.m_vendorName = root.attribute("VendorName").value();
        m_d.m_index.reserve(4096);
        AddChildren(root, 0);
        ResolveReferences();
        CompileFormulas();
    }

private:
    void AddChildren(const pugi::xml_node& parent, int depth)
    {
        if (depth > kMaxGroupDepth)
            RUNTIME_EXCEPTION("Groups nested too deeply");
        for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            const char* kind = LocalName(child);
            if (std::strcmp(kind, "Group") == 0)
                AddChildren(child, depth + 1);
            else if (std::strcmp(kind, "StructReg") == 0)
                AddStructReg(child);
            else {
                const SKindName& entry = KindOf(kind);
                AddNode(child, entry.kind, entry.name, nullptr);
            }
        }
    }

    static const SKindName& KindOf(const char* name)
    {
        for (const SKindName& entry : kKinds) {
            if (std::strcmp(entry.name, name) == 0)
                return entry;
        }
        RUNTIME_EXCEPTION("Unknown node kind <%s>", name);
    }

    SProperty MakeProperty(const pugi::xml_node& element)
    {
        SProperty p;
        const char* name = LocalName(element);
        p.id = ElementOf(name);
        p.name = p.id == EElem::Other ? OtherElementName(name) : ElementName(p.id);
        p.pointer = IsPointerElement(p.name);
        p.text = ElementText(element);
        // Most elements carry no attribute at all.
        if (element.first_attribute()) {
            for (const char* attr : {"Name", "Index", "Offset", "pOffset"}) {
                if (const pugi::xml_attribute a = element.attribute(attr)) {
                    p.attrName = attr;
                    p.attrValue = Keep(a.value());
                    break;
                }
            }
        }
        return p;
    }

    static SProperty Link(EElem element, std::string_view target)
    {
        SProperty link;
        link.id = element;
        link.name = ElementName(element);
        link.pointer = true;
        link.text = target;
        return link;
    }

    // A trimmed view of text the parser decoded. Text inside the kept buffer
    // is used where it lies; anything else is copied into the description.
    std::string_view Keep(const char* text)
    {
        const std::string_view trimmed = TrimView(text);
        if (trimmed.empty())
            return std::string_view();
        const char* begin = m_d.m_buffer.data();
        if (trimmed.data() >= begin && trimmed.data() + trimmed.size() <= begin + m_d.m_buffer.size())
            return trimmed;
        return Own(std::string(trimmed));
    }

    std::string_view Own(std::string text)
    {
        return m_d.m_ownTexts.emplace_back(std::move(text));
    }

    std::string_view ElementText(const pugi::xml_node& node)
    {
        // Nearly every element holds one piece of text.
        const pugi::xml_node first = node.first_child();
        if (!first)
            return std::string_view();
        if (!first.next_sibling() && IsText(first))
            return Keep(first.value());
        std::string text;
        for (pugi::xml_node child = first; child; child = child.next_sibling()) {
            if (IsText(child))
                text += child.value();
        }
        return Own(Trim(text));
    }

    // Element names outside EElem are kept once per description.
    const char* OtherElementName(const char* name)
    {
        auto it = m_otherNames.find(name);
        if (it != m_otherNames.end())
            return it->second;
        const std::string& stored = m_d.m_otherElementNames.emplace_back(name);
        m_otherNames.emplace(stored, stored.c_str());
        return stored.c_str();
    }

    std::string_view NodeName(const pugi::xml_node& element)
    {
        const std::string_view name = Keep(element.attribute("Name").value());
        if (name.empty())
            RUNTIME_EXCEPTION("<%s> without Name", element.name());
        return name;
    }

    // Adds one node; inline EnumEntry and IntSwissKnife children become nodes of their own.
    // `inherited` are the enclosing StructReg's elements (StructEntry only).
    void AddNode(const pugi::xml_node& element, EKind kind, const char* kindName,
                 const std::vector<SProperty>* inherited)
    {
        SNodeTemplate t;
        t.kind = kind;
        t.kindName = kindName;
        t.name = NodeName(element);
        t.nameSpace = std::strcmp(element.attribute("NameSpace").value(), "Standard") == 0 ? Standard : Custom;
        t.properties.reserve(CountElements(element) + (inherited ? inherited->size() : 0));
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            const char* name = LocalName(child);
            if (std::strcmp(name, "Extension") == 0)
                continue; // vendor data, not part of the standard
            if (kind == EKind::Enumeration && std::strcmp(name, "EnumEntry") == 0) {
                t.properties.push_back(Link(EElem::pEnumEntry, AddEnumEntry(child, t.name)));
            } else if (std::strcmp(name, "IntSwissKnife") == 0 && kind != EKind::IntSwissKnife) {
                // An inline formula is one more part of a register's address.
                t.properties.push_back(Link(EElem::pAddress, NodeName(child)));
                AddNode(child, EKind::IntSwissKnife, "IntSwissKnife", nullptr);
            } else {
                t.properties.push_back(MakeProperty(child));
            }
        }
        if (inherited)
            t.properties.insert(t.properties.end(), inherited->begin(), inherited->end());
        Insert(std::move(t));
    }

    std::string_view AddEnumEntry(const pugi::xml_node& element, std::string_view enumName)
    {
        const std::string_view symbolic = NodeName(element);
        SNodeTemplate t;
        t.kind = EKind::EnumEntry;
        t.kindName = "EnumEntry";
        t.name = Own(EntryName(enumName, symbolic));
        t.symbolic = symbolic;
        t.nameSpace = std::strcmp(element.attribute("NameSpace").value(), "Standard") == 0 ? Standard : Custom;
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            if (child.type() == pugi::node_element && std::strcmp(LocalName(child), "Extension") != 0)
                t.properties.push_back(MakeProperty(child));
        }
        const std::string_view name = t.name;
        Insert(std::move(t));
        return name;
    }

    // Every StructEntry is a masked register over the StructReg's register;
    // its own elements come first so they win over the shared ones.
    void AddStructReg(const pugi::xml_node& element)
    {
        std::vector<SProperty> shared;
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            const char* name = LocalName(child);
            if (std::strcmp(name, "StructEntry") == 0 || std::strcmp(name, "Extension") == 0)
                continue;
            if (std::strcmp(name, "IntSwissKnife") == 0) {
                shared.push_back(Link(EElem::pAddress, NodeName(child)));
                AddNode(child, EKind::IntSwissKnife, "IntSwissKnife", nullptr);
            } else {
                shared.push_back(MakeProperty(child));
            }
        }
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            if (child.type() == pugi::node_element && std::strcmp(LocalName(child), "StructEntry") == 0)
                AddNode(child, EKind::StructEntry, "StructEntry", &shared);
        }
    }

    void Insert(SNodeTemplate&& t)
    {
        const int32_t index = static_cast<int32_t>(m_d.m_nodes.size());
        if (!m_d.m_index.emplace(t.name, index).second)
            RUNTIME_EXCEPTION("Node '%s' is defined twice", std::string(t.name).c_str());
        m_d.m_nodes.push_back(std::move(t));
    }

    void ResolveReferences()
    {
        for (SNodeTemplate& t : m_d.m_nodes) {
            for (SProperty& p : t.properties) {
                if (p.pointer)
                    p.target = Lookup(p.text, t, p.name);
                if (std::strcmp(p.attrName, "pOffset") == 0)
                    p.attrTarget = Lookup(p.attrValue, t, p.attrName);
            }
        }
    }

    int32_t Lookup(std::string_view name, const SNodeTemplate& from, const char* element) const
    {
        const int32_t index = m_d.IndexOf(name);
        if (index < 0)
            RUNTIME_EXCEPTION("Node '%s': <%s> refers to missing node '%s'", std::string(from.name).c_str(), element,
                              std::string(name).c_str());
        return index;
    }

    void CompileFormulas()
    {
        for (SNodeTemplate& t : m_d.m_nodes) {
            switch (t.kind) {
            case EKind::SwissKnife:
            case EKind::IntSwissKnife:
                t.formula = Compile(t, EElem::Formula, nullptr);
                break;
            case EKind::Converter:
            case EKind::IntConverter:
                t.formulaTo = Compile(t, EElem::FormulaTo, "FROM");
                t.formulaFrom = Compile(t, EElem::FormulaFrom, "TO");
                break;
            default:
                break;
            }
        }
    }

    SFormula Compile(const SNodeTemplate& t, EElem element, const char* special)
    {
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
            result.variables.push_back(Bind(t, identifier, variables, special));
        return result;
    }

    // Descriptions repeat the same formula over and over (one per selector
    // value, per bit of a register block); a formula is parsed once per
    // description and shared. Its program depends only on its text and the
    // names it is given, so those make the key; what the identifiers are bound
    // to stays per node.
    std::shared_ptr<const Formula::CFormula> Parsed(const std::string& text,
                                                    const Formula::CFormula::NamedTexts& constants,
                                                    const Formula::CFormula::NamedTexts& expressions,
                                                    const std::vector<std::string>& bound)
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
        auto it = m_formulas.find(key);
        if (it != m_formulas.end())
            return it->second;
        std::shared_ptr<const Formula::CFormula> formula =
            Formula::CFormula::Parse(text, constants, expressions, bound);
        m_formulas.emplace(std::move(key), formula);
        return formula;
    }

    // Binds a formula identifier to what it reads. The suffix that selects a
    // part of the variable (.Value, .Min, .Max, .Inc, .Entry.<Name>) may stand in
    // the pVariable's Name attribute itself (<pVariable Name="W.Max">Width</pVariable>)
    // or be added in the formula to a plain pVariable name ("W.Max" with Name="W").
    // FROM and TO are the converter's own operands.
    SVariable Bind(const SNodeTemplate& t, const std::string& identifier,
                   const std::vector<const SProperty*>& variables, const char* special) const
    {
        (void)t;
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

    // The part of a variable name after its node name: "Max" of "W.Max",
    // "Entry.Mono8" of "PF.Entry.Mono8"; empty for a plain name.
    static std::string_view SuffixOf(std::string_view name)
    {
        const size_t dot = name.find('.');
        return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    }

    static std::string EntryName(std::string_view enumName, std::string_view entry)
    {
        std::string name = "EnumEntry_";
        name.append(enumName).append("_").append(entry);
        return name;
    }

    static SVariable Unbound()
    {
        SVariable v;
        v.part = EVarPart::Unbound;
        v.node = -1;
        return v;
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
            const SNodeTemplate& node = m_d.m_nodes[static_cast<size_t>(target)];
            const int32_t index = m_d.IndexOf(EntryName(node.name, entry));
            if (node.kind != EKind::Enumeration || index < 0)
                return Unbound();
            v.part = EVarPart::Entry;
            v.node = index;
        }
        return v;
    }

    CDescription& m_d;
    std::unordered_map<std::string_view, const char*> m_otherNames;
    std::unordered_map<std::string, std::shared_ptr<const Formula::CFormula>> m_formulas;
};

int32_t CDescription::IndexOf(std::string_view name) const
{
    auto it = m_index.find(name);
    return it == m_index.end() ? -1 : it->second;
}

namespace {
// Default options: predefined entities only; a DTD is skipped, never expanded.
constexpr unsigned kParseOptions = pugi::parse_default & ~pugi::parse_doctype;
} // namespace

std::shared_ptr<const CDescription> CDescription::Parse(const char* data, size_t size)
{
    return ParseOwned(std::string(data, size), 0, size);
}

std::shared_ptr<const CDescription> CDescription::ParseOwned(std::string buffer, size_t offset, size_t size)
{
    if (offset > buffer.size() || size > buffer.size() - offset)
        LOGICAL_ERROR_EXCEPTION("Description text outside its buffer");
    auto description = std::make_shared<CDescription>();
    description->m_buffer = std::move(buffer);
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_buffer_inplace(
        &description->m_buffer[0] + offset, size, kParseOptions, pugi::encoding_auto);
    if (!result)
        RUNTIME_EXCEPTION("Description is no well-formed XML: %s at offset %ld", result.description(),
                          static_cast<long>(result.offset));
    CDescriptionBuilder(*description).Build(document.document_element());
    return description;
}

} // namespace detail
} // namespace GenApi_3_0
