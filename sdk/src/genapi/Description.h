// The parsed description: one immutable template per node, references resolved
// to template indices, formulas parsed. Shared by every node map made from the
// same description, so it holds nothing that changes while a map is used.
#ifndef OVRA_GENAPI_DESCRIPTION_H
#define OVRA_GENAPI_DESCRIPTION_H

#include "Formula.h"
#include "GenApi/Types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace GenApi_3_0 {
namespace detail {

enum class EKind {
    Node, Category, Integer, IntReg, MaskedIntReg, Float, FloatReg, Boolean, Command, Enumeration, EnumEntry,
    String, StringReg, Register, StructEntry, SwissKnife, IntSwissKnife, Converter, IntConverter, Port, Legacy
};

// One element of a node, in description order.
struct SProperty
{
    std::string name;      // element name without name-space prefix
    std::string text;      // trimmed text
    std::string attrName;  // the element's meaningful attribute (Name, Index, Offset, pOffset), if any
    std::string attrValue;
    int32_t target = -1;      // pointer elements (pXxx): index of the referenced node
    int32_t attrTarget = -1;  // pOffset attribute: index of the referenced node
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
    std::string kindName;
    std::string name;
    ENameSpace nameSpace = Custom;
    std::string symbolic; // EnumEntry: the entry's own name
    std::vector<SProperty> properties;
    SFormula formula;     // SwissKnife, IntSwissKnife
    SFormula formulaTo;   // Converter, IntConverter
    SFormula formulaFrom;

    const SProperty* Find(const char* name) const;
    const std::string* Text(const char* name) const;
    bool Has(const char* name) const { return Find(name) != nullptr; }
};

class CDescription
{
public:
    // Parses a complete XML text (not zipped). Throws a GenICam exception on any fault.
    static std::shared_ptr<const CDescription> Parse(const char* data, size_t size);

    const std::vector<SNodeTemplate>& Nodes() const { return m_nodes; }
    int32_t IndexOf(const std::string& name) const;
    const std::string& ModelName() const { return m_modelName; }
    const std::string& VendorName() const { return m_vendorName; }

private:
    friend class CDescriptionBuilder;
    std::vector<SNodeTemplate> m_nodes;
    std::unordered_map<std::string, int32_t> m_index;
    std::string m_modelName;
    std::string m_vendorName;
};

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
