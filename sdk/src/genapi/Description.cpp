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

// The element names of node kinds (NodeKinds.h).
#define OVRA_GENAPI_PARSED_Element(kind) {#kind, EKind::kind},
#define OVRA_GENAPI_PARSED_Nested(kind)
#define OVRA_GENAPI_PARSED_Legacy(kind)
#define OVRA_GENAPI_KIND_ELEMENT(kind, parsed, interface, nodeClass, formulas) OVRA_GENAPI_PARSED_##parsed(kind)
#define OVRA_GENAPI_LEGACY_ELEMENT(name) {#name, EKind::Legacy},
const SKindName kKinds[] = {OVRA_GENAPI_NODE_KINDS(OVRA_GENAPI_KIND_ELEMENT)
                                OVRA_GENAPI_LEGACY_ELEMENTS(OVRA_GENAPI_LEGACY_ELEMENT)};
#undef OVRA_GENAPI_LEGACY_ELEMENT
#undef OVRA_GENAPI_KIND_ELEMENT
#undef OVRA_GENAPI_PARSED_Legacy
#undef OVRA_GENAPI_PARSED_Nested
#undef OVRA_GENAPI_PARSED_Element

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

// The attributes that mean something on an element, in order of precedence;
// SProperty::attrName points into this table.
const char* const kAttributes[] = {"Name", "Index", "Offset", "pOffset"};
const char* const kPOffset = kAttributes[3];

// Elements the builder treats specially, besides node kinds and EElem.
enum class ERole : uint8_t { None, Group, StructReg, StructEntry, EnumEntry, Extension };

// What an element name means to the builder. One name may mean several
// things: IntSwissKnife is a node kind and, inside a register, an element.
struct STag
{
    std::string_view name;
    EElem element = EElem::Other;
    const SKindName* kind = nullptr;
    ERole role = ERole::None;
};

// Every name the builder knows, in an open-addressing table: a description
// has tens of thousands of elements, and each one is looked up here once.
class CTagTable
{
public:
    CTagTable()
    {
        for (size_t i = 0; i < sizeof kElementNames / sizeof kElementNames[0]; ++i)
            Add(kElementNames[i]).element = static_cast<EElem>(i);
        for (const SKindName& entry : kKinds)
            Add(entry.name).kind = &entry;
        Add("Group").role = ERole::Group;
        Add("StructReg").role = ERole::StructReg;
        Add("StructEntry").role = ERole::StructEntry;
        Add("EnumEntry").role = ERole::EnumEntry;
        Add("Extension").role = ERole::Extension;
    }

    // nullptr for a name the builder does not know.
    const STag* Find(std::string_view name) const
    {
        if (name.empty())
            return nullptr;
        for (size_t i = Slot(name);; i = (i + 1) % kSlots) {
            const STag& tag = m_tags[i];
            if (tag.name.empty())
                return nullptr;
            if (SameName(tag.name, name))
                return &tag;
        }
    }

private:
    // About a hundred names: the table stays at most a quarter full, so a
    // probe sequence ends after a slot or two.
    static constexpr size_t kSlots = 512;

    // The length and three letters tell the known names apart well enough.
    static size_t Slot(std::string_view name)
    {
        const auto at = [&name](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(name[i])); };
        const uint32_t mixed = static_cast<uint32_t>(name.size()) * 0x01000193u + at(0) * 0x9E3779B1u +
                               at(name.size() / 2) * 0x85EBCA77u + at(name.size() - 1) * 0xC2B2AE3Du;
        return ((mixed ^ (mixed >> 15)) * 0x2C1B3C6Du >> 7) % kSlots;
    }

    STag& Add(std::string_view name)
    {
        for (size_t i = Slot(name);; i = (i + 1) % kSlots) {
            STag& tag = m_tags[i];
            if (tag.name.empty())
                tag.name = name;
            if (SameName(tag.name, name))
                return tag;
        }
    }

    STag m_tags[kSlots];
};

// An element's name without its name-space prefix, and what it means.
struct SElementName
{
    const char* local = ""; // ends where the element's name ends
    size_t length = 0;
    const STag* tag = nullptr; // nullptr: a name the builder does not know

    EElem Element() const { return tag ? tag->element : EElem::Other; }
    ERole Role() const { return tag ? tag->role : ERole::None; }
    bool IsKind(EKind kind) const { return tag && tag->kind && tag->kind->kind == kind; }
};

SElementName NameOf(const pugi::xml_node& node)
{
    static const CTagTable tags;
    SElementName result;
    const char* name = node.name();
    const char* end = name;
    result.local = name;
    for (; *end; ++end) {
        if (*end == ':')
            result.local = end + 1;
    }
    result.length = static_cast<size_t>(end - result.local);
    result.tag = tags.Find(std::string_view(result.local, result.length));
    return result;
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
        if (std::strcmp(NameOf(root).local, "RegisterDescription") != 0)
            RUNTIME_EXCEPTION("Description root is <%s>, not <RegisterDescription>", root.name());
        m_d.m_modelName = root.attribute("ModelName").value();
        m_d.m_vendorName = root.attribute("VendorName").value();
        const size_t topLevel = CountElements(root);
        m_d.m_index.Reserve(topLevel); // both grow for grouped nodes and enumeration entries
        m_d.m_nodes.reserve(topLevel);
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
            const SElementName name = NameOf(child);
            if (name.Role() == ERole::Group)
                AddChildren(child, depth + 1);
            else if (name.Role() == ERole::StructReg)
                AddStructReg(child);
            else if (name.tag && name.tag->kind)
                AddNode(child, name.tag->kind->kind, name.tag->kind->name, nullptr);
            else
                RUNTIME_EXCEPTION("Unknown node kind <%s>", name.local);
        }
    }

    SProperty MakeProperty(const pugi::xml_node& element, const SElementName& name)
    {
        SProperty p;
        p.id = name.Element();
        p.name = p.id == EElem::Other ? OtherElementName(name.local) : ElementName(p.id);
        p.pointer = IsPointerElement(p.name);
        p.text = ElementText(element);
        // Most elements carry no attribute at all.
        if (element.first_attribute()) {
            for (const char* attr : kAttributes) {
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

    // Node names copied next to each other: every reference is resolved by
    // comparing with a node's name, and a few hundred kilobytes of names stay
    // in the cache where names spread over the whole document would not.
    std::string_view PoolName(std::string_view name)
    {
        constexpr size_t kBlock = 16 * 1024;
        if (name.size() > kBlock / 16)
            return name; // a name that long is rare: it stays where it is
        if (m_poolLeft < name.size()) {
            m_d.m_namePool.emplace_back(new char[kBlock]);
            m_poolNext = m_d.m_namePool.back().get();
            m_poolLeft = kBlock;
        }
        std::memcpy(m_poolNext, name.data(), name.size());
        const std::string_view pooled(m_poolNext, name.size());
        m_poolNext += name.size();
        m_poolLeft -= name.size();
        return pooled;
    }

    std::string_view Own(std::string text) { return m_d.m_ownTexts.emplace_back(std::move(text)); }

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
            const SElementName name = NameOf(child);
            if (name.Role() == ERole::Extension)
                continue; // vendor data, not part of the standard
            if (kind == EKind::Enumeration && name.Role() == ERole::EnumEntry) {
                t.properties.push_back(Link(EElem::pEnumEntry, AddEnumEntry(child, t.name)));
            } else if (name.IsKind(EKind::IntSwissKnife) && kind != EKind::IntSwissKnife) {
                // An inline formula is one more part of a register's address.
                t.properties.push_back(Link(EElem::pAddress, NodeName(child)));
                AddNode(child, EKind::IntSwissKnife, KindName(EKind::IntSwissKnife), nullptr);
            } else {
                t.properties.push_back(MakeProperty(child, name));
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
        t.kindName = KindName(EKind::EnumEntry);
        t.name = Own(EnumEntryName(enumName, symbolic));
        t.symbolic = symbolic;
        t.nameSpace = std::strcmp(element.attribute("NameSpace").value(), "Standard") == 0 ? Standard : Custom;
        t.properties.reserve(CountElements(element));
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            const SElementName name = NameOf(child);
            if (name.Role() != ERole::Extension)
                t.properties.push_back(MakeProperty(child, name));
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
            const SElementName name = NameOf(child);
            if (name.Role() == ERole::StructEntry || name.Role() == ERole::Extension)
                continue;
            if (name.IsKind(EKind::IntSwissKnife)) {
                shared.push_back(Link(EElem::pAddress, NodeName(child)));
                AddNode(child, EKind::IntSwissKnife, KindName(EKind::IntSwissKnife), nullptr);
            } else {
                shared.push_back(MakeProperty(child, name));
            }
        }
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            if (child.type() == pugi::node_element && NameOf(child).Role() == ERole::StructEntry)
                AddNode(child, EKind::StructEntry, KindName(EKind::StructEntry), &shared);
        }
    }

    void Insert(SNodeTemplate&& t)
    {
        t.name = PoolName(t.name);
        const int32_t index = static_cast<int32_t>(m_d.m_nodes.size());
        if (!m_d.m_index.Insert(t.name, index))
            RUNTIME_EXCEPTION("Node '%s' is defined twice", std::string(t.name).c_str());
        m_d.m_nodes.push_back(std::move(t));
    }

    void ResolveReferences()
    {
        for (SNodeTemplate& t : m_d.m_nodes) {
            for (SProperty& p : t.properties) {
                if (p.pointer)
                    p.target = Lookup(p.text, t, p.name);
                if (p.attrName == kPOffset)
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
            const int formulas = FormulaCount(t.kind);
            if (formulas == 0)
                continue;
            if (formulas == 1) {
                Require(t, EElem::Formula);
            } else {
                Require(t, EElem::FormulaTo);
                Require(t, EElem::FormulaFrom);
            }
            t.formulaSlot = slots;
            slots += formulas;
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
    char* m_poolNext = nullptr;
    size_t m_poolLeft = 0;
};

std::string EnumEntryName(std::string_view enumName, std::string_view entry)
{
    std::string name = "EnumEntry_";
    name.append(enumName).append("_").append(entry);
    return name;
}

int32_t CDescription::IndexOf(std::string_view name) const
{
    return m_index.Find(name);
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
    const pugi::xml_parse_result result = document.load_buffer_inplace(&description->m_buffer[0] + offset, size,
                                                                       kParseOptions, pugi::encoding_auto);
    if (!result)
        RUNTIME_EXCEPTION("Description is no well-formed XML: %s at offset %ld", result.description(),
                          static_cast<long>(result.offset));
    CDescriptionBuilder(*description).Build(document.document_element());
    return description;
}

} // namespace detail
} // namespace GenApi_3_0
