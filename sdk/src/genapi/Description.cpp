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
        AssignFormulaSlots();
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
        t.name = Own(EnumEntryName(enumName, symbolic));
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

    // Formulas are compiled on first use (CDescription::Formula); a formula
    // node without its formula text is malformed and fails the load here.
    void AssignFormulaSlots()
    {
        int32_t slots = 0;
        for (SNodeTemplate& t : m_d.m_nodes) {
            switch (t.kind) {
            case EKind::SwissKnife:
            case EKind::IntSwissKnife:
                Require(t, EElem::Formula);
                t.formulaSlot = slots;
                slots += 1;
                break;
            case EKind::Converter:
            case EKind::IntConverter:
                Require(t, EElem::FormulaTo);
                Require(t, EElem::FormulaFrom);
                t.formulaSlot = slots;
                slots += 2;
                break;
            default:
                break;
            }
        }
        m_d.m_formulaSlots = static_cast<size_t>(slots);
        m_d.m_compiled = std::make_unique<std::atomic<const SFormula*>[]>(m_d.m_formulaSlots);
    }

    static void Require(const SNodeTemplate& t, EElem element)
    {
        if (!t.Has(element))
            RUNTIME_EXCEPTION("Node '%s' has no <%s>", std::string(t.name).c_str(), ElementName(element));
    }

    CDescription& m_d;
    std::unordered_map<std::string_view, const char*> m_otherNames;
};

std::string EnumEntryName(std::string_view enumName, std::string_view entry)
{
    std::string name = "EnumEntry_";
    name.append(enumName).append("_").append(entry);
    return name;
}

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
