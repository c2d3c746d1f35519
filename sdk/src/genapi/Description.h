// The parsed description: one immutable template per node, references resolved
// to template indices. Shared by every node map made from the same
// description, so it holds nothing that changes while a map is used, except
// formulas: each is compiled when a map first evaluates it, under a lock of
// the description, and never changes after.
#ifndef OVRA_GENAPI_DESCRIPTION_H
#define OVRA_GENAPI_DESCRIPTION_H

#include "Formula.h"
#include "ThreadSafety.h"
#include "NameIndex.h"
#include "NodeKinds.h"
#include "GenApi/Types.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace GenApi_3_0 {
namespace detail {

// The elements the layer evaluates, known by number so that looking one up
// in a node is an integer compare rather than a string compare.
// One element a line, kept out of clang-format: it reflows a macro list
// differently each time it formats its own output.
// clang-format off
#define OVRA_GENAPI_ELEMENTS(X) \
    X(pIsImplemented) \
    X(pIsAvailable) \
    X(pIsLocked) \
    X(pSelected) \
    X(pInvalidator) \
    X(pFeature) \
    X(pAlias) \
    X(pCastAlias) \
    X(pValue) \
    X(pValueIndexed) \
    X(pValueDefault) \
    X(pVariable) \
    X(pValueCopy) \
    X(pEnumEntry) \
    X(pError) \
    X(pBlockPolling) \
    X(pPort) \
    X(pCommandValue) \
    X(pAddress) \
    X(pIndex) \
    X(pLength) \
    X(pMin) \
    X(pMax) \
    X(pInc) \
    X(ImposedAccessMode) \
    X(Visibility) \
    X(PollingTime) \
    X(ToolTip) \
    X(Description) \
    X(DisplayName) \
    X(DocuURL) \
    X(IsDeprecated) \
    X(EventID) \
    X(Streamable) \
    X(Representation) \
    X(Unit) \
    X(DisplayNotation) \
    X(DisplayPrecision) \
    X(Value) \
    X(ValueIndexed) \
    X(ValueDefault) \
    X(SwapEndianess) \
    X(ChunkID) \
    X(CacheChunkData) \
    X(Endianess) \
    X(Cachable) \
    X(AccessMode) \
    X(Length) \
    X(Address) \
    X(Sign) \
    X(Bit) \
    X(LSB) \
    X(MSB) \
    X(Min) \
    X(Max) \
    X(Inc) \
    X(OnValue) \
    X(OffValue) \
    X(CommandValue) \
    X(NumericValue) \
    X(IsSelfClearing) \
    X(Slope) \
    X(Formula) \
    X(FormulaTo) \
    X(FormulaFrom) \
    X(Constant) \
    X(Expression) \
    X(Symbolic)
// clang-format on

enum class EElem : uint8_t {
#define OVRA_GENAPI_ELEMENT_ENUM(name) name,
    OVRA_GENAPI_ELEMENTS(OVRA_GENAPI_ELEMENT_ENUM)
#undef OVRA_GENAPI_ELEMENT_ENUM
        Other // any element the layer does not evaluate; kept for the property list
};

const char* ElementName(EElem element);

// One element of a node, in description order. Its texts are views into
// memory the description owns (see CDescription), valid as long as it lives.
struct SProperty
{
    const char* name = "";     // element name without name-space prefix (static, or owned by the description)
    std::string_view text;     // trimmed text
    const char* attrName = ""; // the element's meaningful attribute (Name, Index, Offset, pOffset), if any
    std::string_view attrValue;
    int32_t target = -1;     // pointer elements (pXxx): index of the referenced node
    int32_t attrTarget = -1; // pOffset attribute: index of the referenced node
    EElem id = EElem::Other;
    bool pointer = false; // a pXxx element: its text names a node
};

// How a formula identifier is bound.
// Unbound: the description names something it never defines (real cameras do);
// the node fails when it is evaluated, the rest of the description stays usable.
enum class EVarPart { Value, Min, Max, Inc, Entry, From, To, Unbound };

struct SVariable
{
    EVarPart part = EVarPart::Value;
    int32_t node = -1; // the pVariable target, or the entry for EVarPart::Entry
};

struct SFormula
{
    std::shared_ptr<const Formula::CFormula> formula;
    std::vector<SVariable> variables; // parallel to formula->Variables()
    explicit operator bool() const { return formula != nullptr; }
};

struct SNodeTemplate
{
    EKind kind = EKind::Node;
    const char* kindName = "";
    std::string_view name; // owned by the description, as the property texts
    ENameSpace nameSpace = Custom;
    std::string_view symbolic; // EnumEntry: the entry's own name
    std::vector<SProperty> properties;
    // First formula of the node in CDescription's formula table: SwissKnife and
    // IntSwissKnife have one (<Formula>), converters two (<FormulaTo>, <FormulaFrom>).
    int32_t formulaSlot = -1;

    const SProperty* Find(EElem element) const
    {
        for (const SProperty& p : properties) {
            if (p.id == element)
                return &p;
        }
        return nullptr;
    }
    const std::string_view* Text(EElem element) const
    {
        const SProperty* p = Find(element);
        return p ? &p->text : nullptr;
    }
    bool Has(EElem element) const { return Find(element) != nullptr; }
};

class CDescription
{
public:
    // Parses a complete XML text (not zipped). Throws a GenICam exception on any fault.
    static std::shared_ptr<const CDescription> Parse(const char* data, size_t size);
    // The same over the `size` bytes at `offset` of `buffer`, which the
    // description takes over: the parser decodes the text in place and the
    // node names and element texts stay where it put them, so loading copies
    // none of them.
    static std::shared_ptr<const CDescription> ParseOwned(std::string buffer, size_t offset, size_t size);

    const std::vector<SNodeTemplate>& Nodes() const { return m_nodes; }
    int32_t IndexOf(std::string_view name) const;
    const std::string& ModelName() const { return m_modelName; }
    const std::string& VendorName() const { return m_vendorName; }
    // The formula `element` (Formula, FormulaTo, FormulaFrom) of a formula node
    // of this description, compiled on the first call. A malformed formula
    // throws the parser's GenICam exception on this and on every later call.
    const SFormula& Formula(const SNodeTemplate& t, EElem element) const;

private:
    friend class CDescriptionBuilder;
    const SFormula& CompileFormula(const SNodeTemplate& t, EElem element, size_t slot) const;

    // The text as decoded by the XML parser; names and texts point into it.
    std::string m_buffer;
    // Texts that are not a piece of m_buffer as they stand: composed names
    // (EnumEntry_<Enum>_<Entry>), text assembled from several pieces, text
    // the parser had to convert to UTF-8 elsewhere. A deque never moves what it holds.
    std::deque<std::string> m_ownTexts;
    std::vector<SNodeTemplate> m_nodes;
    CNameIndex m_index;
    std::deque<std::string> m_otherElementNames; // names of elements not in EElem, for SProperty::name
    // Node names side by side (see CDescriptionBuilder::PoolName), in blocks that never move.
    std::vector<std::unique_ptr<char[]>> m_namePool;
    std::string m_modelName;
    std::string m_vendorName;

    // Formulas compiled so far, by slot (SNodeTemplate::formulaSlot); null until first use.
    size_t m_formulaSlots = 0;
    std::unique_ptr<std::atomic<const SFormula*>[]> m_compiled;
    // Guards the two below; held only while compiling, never while evaluating.
    mutable ovra::COvraMutex m_formulaLock{ovra::ELockLevel::DescriptionFormulas, "CDescription::m_formulaLock"};
    mutable std::deque<SFormula> m_formulas GUARDED_BY(m_formulaLock);
    // Descriptions repeat one formula over and over (per selector value, per
    // bit of a register block): its program is compiled once and shared.
    mutable std::unordered_map<std::string, std::shared_ptr<const Formula::CFormula>>
        m_programs GUARDED_BY(m_formulaLock);
};

// Name of the node an inline <EnumEntry> becomes: EnumEntry_<Enumeration>_<Entry>.
std::string EnumEntryName(std::string_view enumName, std::string_view entry);

// Content of a file or buffer as a description: zipped or not, found out from
// the content; leading banners, trailing blanks and NULs ignored. Parsed
// descriptions are kept in a process-wide cache (file: path, size and
// modification time; memory: content hash) unless useCache is false.
std::shared_ptr<const CDescription> LoadDescriptionFile(const std::string& path, bool useCache);
std::shared_ptr<const CDescription> LoadDescriptionData(const char* data, size_t size, bool useCache);
void ClearDescriptionCache();
// Replaces every $(NAME) by the environment variable's value; an unset variable throws.
std::string ExpandEnvironment(const std::string& path);

} // namespace detail
} // namespace GenApi_3_0

#endif
