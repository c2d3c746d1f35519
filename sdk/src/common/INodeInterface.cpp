/*
 * Reads and writes GenApi feature nodes through an untyped handle and reports failure as a plain
 * result. A method turns its handle into an INode, picks the typed interface with As or Served,
 * and makes its GenApi calls inside Guarded, so an exception ends in the library log and the
 * caller gets false or a neutral value. Integer, float and text writes share the parsing and
 * clamping helpers at the top. The methods are const because they change the node behind the
 * handle, not the handle. A per-thread flag tells a wrong node kind from other failures and stays
 * set until ForgetWrongKind clears it.
 */
#include "INodeInterface.h"

#include "CaughtFailure.h"

#include "GenApi/IBoolean.h"
#include "GenApi/ICategory.h"
#include "GenApi/IChunkPort.h"
#include "GenApi/ICommand.h"
#include "GenApi/IEnumEntry.h"
#include "GenApi/IEnumeration.h"
#include "GenApi/IFloat.h"
#include "GenApi/IInteger.h"
#include "GenApi/INode.h"
#include "GenApi/INodeMap.h"
#include "GenApi/IPort.h"
#include "GenApi/IRegister.h"
#include "GenApi/ISelector.h"
#include "GenApi/IString.h"
#include "GenICam/GCException.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <locale.h>

namespace ovra {

namespace {

using namespace GenApi_3_0;

// ---- exception fence --------------------------------------------------------

INode* NodeOf(void* handle) noexcept;

// What a failure report names as the node: its name, or the handle when the
// node cannot even tell its name.
std::string Subject(void* handle)
{
    // This runs while another exception is being handled. The inner handler has ended before the
    // text is returned, so the exception ReportCaughtException later rethrows is again the
    // original one.
    try {
        if (INode* node = NodeOf(handle))
            return "node " + std::string(node->GetName(false).c_str());
    } catch (...) {}
    // The prefix takes 12 characters and a 64-bit address written as 0x plus 16 digits takes 18,
    // so 30 and the final zero fit.
    char text[40];
    std::snprintf(text, sizeof(text), "node handle %p", handle);
    return text;
}

// Call only inside a catch block.
void ReportNodeFailure(const char* operation, void* handle) noexcept
{
    // Building the subject text may itself run out of memory. The failure then goes unlogged,
    // because nothing may leave a noexcept function called from the fences.
    try {
        ReportCaughtException(operation, Subject(handle));
    } catch (...) {}
}

// Runs a node operation and turns any exception into the neutral result. The
// callers report failures as results; the reason goes to the library log
// (rate-limited, as a refresh may repeat one failure in a tight loop).
template <typename TResult, typename TOperation>
TResult Guarded(const char* operation, void* handle, TResult neutral, TOperation&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        // A port may raise anything; a noexcept fence must not terminate.
        ReportNodeFailure(operation, handle);
    }
    return neutral;
}

// The fence for operations without a result: the caller cannot tell success from failure, and only
// the log shows the difference.
template <typename TOperation>
void GuardedVoid(const char* operation, void* handle, TOperation&& body) noexcept
{
    try {
        body();
    } catch (...) {
        ReportNodeFailure(operation, handle);
    }
}

// The handle must have been made from an INode pointer. The cast from void adjusts nothing, so a
// pointer to another interface of the same node would give a wrong address.
INode* NodeOf(void* handle) noexcept
{
    return static_cast<INode*>(handle);
}

// Answers null both for a null node and for a node of another kind, and leaves the wrong-kind flag
// alone. That suits code that tries several kinds in turn.
template <typename TInterface>
TInterface* As(INode* node) noexcept
{
    return node ? dynamic_cast<TInterface*>(node) : nullptr;
}

// Whether this thread's last typed operation met a node of a kind it does
// not serve (INodeInterface::FailedOnKind).
thread_local bool t_wrongKind = false;

// The node as the interface the operation serves; a node of another kind is
// noted as the reason of the false that follows.
template <typename TInterface>
TInterface* Served(INode* node) noexcept
{
    // A null node is not noted as a wrong kind, so after a call on an empty handle FailedOnKind
    // still answers what it did before.
    TInterface* served = As<TInterface>(node);
    if (node && !served)
        t_wrongKind = true;
    return served;
}

// The false of an operation that found no kind it serves, or a text that
// reads as no value of the node's kind.
bool WrongKind() noexcept
{
    t_wrongKind = true;
    return false;
}

// Read-only, unavailable and unimplemented nodes all answer false here.
bool AllowsWrite(EAccessMode mode) noexcept
{
    return mode == RW || mode == WO;
}

template <typename T>
T Clamp(T value, T min, T max) noexcept
{
    // Maximum first, then minimum: a node whose minimum lies above its maximum
    // gets its minimum.
    if (value > max)
        value = max;
    // For example, value 7 with maximum 5 and minimum 10 becomes 5 above and 10 here; with limits
    // 0 and 5 it stays 5.
    if (value < min)
        value = min;
    return value;
}

// ---- locale-independent text conversions -------------------------------------

// The "C" locale for number texts, so that a decimal comma in the process
// locale never changes what a feature reads or writes.
locale_t CLocale() noexcept
{
    // Created once, on first use, and kept for the life of the process. It is null when the
    // creation failed, so each user tests it and falls back to the current locale.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// A fixed set of characters, because isspace would consult the process locale.
bool IsSeparator(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Drops separator runs at both ends and folds each inner run into one space.
std::string NormaliseIntegerText(const std::string& text)
{
    // A separator is only remembered, and written when another character follows. Thus leading and
    // trailing runs vanish: two spaces, 12, three tabs, 34 and a space become 12, one space and
    // 34.
    std::string result;
    result.reserve(text.size());
    bool pendingSeparator = false;
    for (char c : text) {
        if (IsSeparator(c)) {
            pendingSeparator = !result.empty();
            continue;
        }
        if (pendingSeparator)
            result.push_back(' ');
        pendingSeparator = false;
        result.push_back(c);
    }
    return result;
}

// Unsigned 64-bit conversion of the longest valid prefix (leading white space
// skipped, a sign accepted, a minus wrapping modulo 2^64). No digits or a
// value above 2^64 - 1 fails.
bool ParseUnsigned(const char* text, int base, uint64_t& value) noexcept
{
    // strtoull sets errno on overflow but never clears it, so an old ERANGE would make a good
    // number fail.
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, base);
    // When no digits were found, end still points at the start. The value is written only past
    // this test, so a failed conversion leaves the caller's variable as it was.
    if (end == text || errno == ERANGE)
        return false;
    value = static_cast<uint64_t>(parsed);
    return true;
}

// Reads decimal text, or hexadecimal after a lower-case 0x, into the 64 bits of a signed value.
// 0x1F gives 31; -5 wraps to 2^64 - 5 and the final cast brings it back to -5. Since the
// conversion takes the longest prefix, 12 34 gives 12. The value is untouched on failure.
bool ParseIntegerText(const std::string& text, int64_t& value) noexcept
{
    std::string normalised;
    // Normalising allocates, and this function is noexcept, so running out of memory must be
    // caught here. It also puts a prefix that followed white space at index 0, where the test
    // below looks for it.
    try {
        normalised = NormaliseIntegerText(text);
    } catch (const std::exception&) {
        return false;
    }
    uint64_t parsed = 0;
    const bool hex = normalised.size() >= 2 && normalised[0] == '0' && normalised[1] == 'x';
    const bool ok = hex ? ParseUnsigned(normalised.c_str() + 2, 16, parsed)
                        : ParseUnsigned(normalised.c_str(), 10, parsed);
    if (!ok)
        return false;
    value = static_cast<int64_t>(parsed);
    return true;
}

// Looks only at the part the conversion consumed: in the text inf 5 the 5 lies beyond the end and
// does not count.
bool ContainsDigit(const char* begin, const char* end) noexcept
{
    for (const char* p = begin; p < end; ++p)
        if (*p >= '0' && *p <= '9')
            return true;
    return false;
}

// Decimal floating-point conversion of the longest valid prefix. Texts without
// a digit ("inf", "nan") and results out of range fail, so nothing but a
// finite number ever reaches a node.
bool ParseFloatText(const std::string& text, double& value) noexcept
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const locale_t cLocale = CLocale();
    // In the C locale the decimal sign is a point, so 1,5 is read as 1 and the rest ignored,
    // whatever language the application runs in.
    const double parsed = cLocale ? strtod_l(begin, &end, cLocale) : std::strtod(begin, &end);
    // ERANGE covers both directions: 1e400 is too large and 1e-400 too small. A text such as
    // nan(1) does contain a digit, and it is the finite test that stops it.
    if (end == begin || errno == ERANGE || !ContainsDigit(begin, end) || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

// printf formatting under the "C" locale, whatever locale the application set.
template <typename... TArgs>
std::string Format(const char* format, TArgs... args)
{
    // Results of up to 511 characters come straight from this buffer. The largest finite double in
    // %f takes 316: 309 digits, the point and six decimals.
    char buffer[512];
    // Without the "C" locale object (out of memory) the thread's own locale stays.
    const locale_t cLocale = CLocale();
    // uselocale switches the calling thread only, and with a null argument just reports the
    // current locale. Either way previous holds what must be put back.
    const locale_t previous = cLocale ? uselocale(cLocale) : uselocale(static_cast<locale_t>(nullptr));
    const int length = std::snprintf(buffer, sizeof(buffer), format, args...);
    // Restored before the first return and before any string is allocated, as an exception from an
    // allocation would otherwise leave the application's thread in the C locale.
    uselocale(previous);
    if (length < 0)
        return std::string();
    if (static_cast<size_t>(length) < sizeof(buffer))
        return std::string(buffer, static_cast<size_t>(length));
    // "%f" of a huge double needs more than the buffer: format again at full size.
    std::string large(static_cast<size_t>(length) + 1, '\0');
    // The thread's own locale was put back before the allocation above, so the second pass has to
    // select the C locale again to produce the same length.
    if (cLocale)
        uselocale(cLocale);
    std::snprintf(&large[0], large.size(), format, args...);
    uselocale(previous);
    // The extra byte only gave snprintf room for its final zero; it must not remain part of the
    // string.
    large.resize(static_cast<size_t>(length));
    return large;
}

// ---- shared write paths ---------------------------------------------------------

void WriteClampedInteger(IInteger& integer, int64_t value)
{
    // The limits are read at each write, as they may depend on other features. With limits 0 and
    // 4096, a request for 5000 writes 4096 and the caller still reports success. The increment is
    // not applied here.
    const int64_t max = integer.GetMax();
    const int64_t min = integer.GetMin();
    integer.SetValue(Clamp(value, min, max), true);
}

// The value must not be NaN, which the clamp cannot bound. Both callers see to it:
// SetFloatNodeValue tests for it and ParseFloatText yields finite numbers only.
void WriteClampedFloat(IFloat& real, double value)
{
    const double max = real.GetMax();
    const double min = real.GetMin();
    real.SetValue(Clamp(value, min, max), true);
}

// Handles must hold INode pointers for NodeOf, so each value is first asked for its node. Casting
// the IValue pointer itself to void could store a different address. A null entry keeps its place
// as an empty handle.
void FillHandles(const value_vector& values, std::vector<INodeInterface>& out)
{
    out.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        out[i].SetHandle(values[i] ? static_cast<void*>(values[i]->GetNode()) : nullptr);
}

// These elements are INode pointers already and can be stored directly. Size and order follow the
// GenApi list in both overloads.
void FillHandles(const node_vector& nodes, std::vector<INodeInterface>& out)
{
    out.resize(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
        out[i].SetHandle(static_cast<void*>(nodes[i]));
}

// GenApi takes register lengths as int64_t, so a length above 2^63 - 1 would turn negative in the
// cast.
bool FitsSigned(uint64_t length) noexcept
{
    return length <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
}

} // namespace

// ============================================================================
// Queries of any node

ovra_NODE_TYPE INodeInterface::GetNodeType() const
{
    INode* node = NodeOf(m_handle);
    if (!node)
        return ovra_NODE_TYPE_INVALID;
    // The first interface that matches decides, so the order of the tests matters for a node that
    // implements several. The name __func__ is passed from outside the lambda, where it is still
    // the method's name; inside, it would name the lambda's call operator in the log.
    return Guarded(__func__, m_handle, ovra_NODE_TYPE_INVALID, [node] {
        if (As<ICategory>(node))
            return ovra_NODE_TYPE_CATEGORY;
        if (As<IInteger>(node))
            return ovra_NODE_TYPE_INTEGER;
        if (As<IBoolean>(node))
            return ovra_NODE_TYPE_BOOLEAN;
        if (As<IFloat>(node))
            return ovra_NODE_TYPE_FLOAT;
        if (As<IString>(node))
            return ovra_NODE_TYPE_STRING;
        if (As<IRegister>(node))
            return ovra_NODE_TYPE_REGISTER;
        if (As<IEnumeration>(node))
            return ovra_NODE_TYPE_ENUMERATION;
        if (As<IEnumEntry>(node))
            return ovra_NODE_TYPE_ENUM_ENTRY;
        if (As<IPort>(node))
            return ovra_NODE_TYPE_PORT;
        if (As<IChunkPort>(node))
            return ovra_NODE_TYPE_CHUNK_PORT;
        if (As<ICommand>(node))
            return ovra_NODE_TYPE_COMMAND;
        return ovra_NODE_TYPE_NODE;
    });
}

// An empty handle and a failed call both give an empty text. The same holds for the tool tip,
// description, display name and event ID below.
std::string INodeInterface::GetName(bool fullQualified) const
{
    INode* node = NodeOf(m_handle);
    if (!node)
        return std::string();
    return Guarded(__func__, m_handle, std::string(), [&] { return std::string(node->GetName(fullQualified)); });
}

std::string INodeInterface::GetToolTip() const
{
    INode* node = NodeOf(m_handle);
    if (!node)
        return std::string();
    return Guarded(__func__, m_handle, std::string(), [node] { return std::string(node->GetToolTip()); });
}

std::string INodeInterface::GetDescription() const
{
    INode* node = NodeOf(m_handle);
    if (!node)
        return std::string();
    return Guarded(__func__, m_handle, std::string(), [node] { return std::string(node->GetDescription()); });
}

std::string INodeInterface::GetDisplayName() const
{
    INode* node = NodeOf(m_handle);
    if (!node)
        return std::string();
    return Guarded(__func__, m_handle, std::string(), [node] { return std::string(node->GetDisplayName()); });
}

std::string INodeInterface::GetEventID() const
{
    INode* node = NodeOf(m_handle);
    if (!node)
        return std::string();
    return Guarded(__func__, m_handle, std::string(), [node] { return std::string(node->GetEventID()); });
}

ovra_ACCESS_MODE INodeInterface::GetAccessMode() const
{
    INode* node = NodeOf(m_handle);
    if (!node)
        return ovra_ACCESS_MODE_UNDEFINED;
    // The cast carries the number over unchanged, so ovra_ACCESS_MODE must number its modes as
    // GenApi's EAccessMode does. ImposeAccessMode relies on the same match in the other direction.
    return Guarded(__func__, m_handle, ovra_ACCESS_MODE_UNDEFINED,
                   [node] { return static_cast<ovra_ACCESS_MODE>(node->GetAccessMode()); });
}

ovra_VISIBILITY INodeInterface::GetVisibility() const
{
    INode* node = NodeOf(m_handle);
    if (!node)
        return ovra_VISIBILITY_UNDEFINED;
    // Like the access mode, this needs both visibility enumerations to use the same numbers.
    return Guarded(__func__, m_handle, ovra_VISIBILITY_UNDEFINED,
                   [node] { return static_cast<ovra_VISIBILITY>(node->GetVisibility()); });
}

int INodeInterface::GetCachingMode() const
{
    INode* node = NodeOf(m_handle);
    if (!node)
        return static_cast<int>(_UndefinedCachingMode);
    return Guarded(__func__, m_handle, static_cast<int>(_UndefinedCachingMode),
                   [node] { return static_cast<int>(node->GetCachingMode()); });
}

int INodeInterface::GetNameSpace() const
{
    INode* node = NodeOf(m_handle);
    if (!node)
        return static_cast<int>(_UndefinedNameSpace);
    return Guarded(__func__, m_handle, static_cast<int>(_UndefinedNameSpace),
                   [node] { return static_cast<int>(node->GetNameSpace()); });
}

int64_t INodeInterface::GetPollingTime() const
{
    INode* node = NodeOf(m_handle);
    if (!node)
        return 0;
    // The type of the neutral value is the result type of Guarded. A plain 0 would make it int and
    // cut the 64-bit polling time.
    return Guarded(__func__, m_handle, int64_t(0), [node] { return static_cast<int64_t>(node->GetPollingTime()); });
}

bool INodeInterface::IsCachable() const
{
    INode* node = NodeOf(m_handle);
    return node && Guarded(__func__, m_handle, false, [node] { return node->IsCachable(); });
}

bool INodeInterface::IsStreamable() const
{
    INode* node = NodeOf(m_handle);
    return node && Guarded(__func__, m_handle, false, [node] { return node->IsStreamable(); });
}

// Uses As and not Served: a node without the selector interface is simply no selector, and the
// question is not counted as a failure on kind.
bool INodeInterface::IsSelector() const
{
    ISelector* selector = As<ISelector>(NodeOf(m_handle));
    return selector && Guarded(__func__, m_handle, false, [selector] { return selector->IsSelector(); });
}

void* INodeInterface::GetAlias() const
{
    INode* node = NodeOf(m_handle);
    if (!node)
        return nullptr;
    // The cast makes the result type void*; a bare nullptr would make it nullptr_t, to which the
    // node pointer does not convert. The result is an INode pointer, so it can serve as a handle.
    return Guarded(__func__, m_handle, static_cast<void*>(nullptr),
                   [node] { return static_cast<void*>(node->GetAlias()); });
}

void INodeInterface::InvalidateNode() const
{
    INode* node = NodeOf(m_handle);
    if (node)
        GuardedVoid(__func__, m_handle, [node] { node->InvalidateNode(); });
}

// The snapshot is asked of the map the node belongs to, not of the node alone. False means an
// empty handle, a node without a map, an exception, or a refusal by the map.
bool INodeInterface::BeginReadSnapshot() const
{
    INode* node = NodeOf(m_handle);
    return node && Guarded(__func__, m_handle, false, [node] {
               INodeMap* map = node->GetNodeMap();
               return map && map->BeginReadSnapshot();
           });
}

// Reaches the map the same way as BeginReadSnapshot, so any node of the same map can end it. A
// node without a map is skipped silently.
void INodeInterface::EndReadSnapshot() const
{
    INode* node = NodeOf(m_handle);
    if (node)
        GuardedVoid(__func__, m_handle, [node] {
            if (INodeMap* map = node->GetNodeMap())
                map->EndReadSnapshot();
        });
}

void INodeInterface::ImposeAccessMode(ovra_ACCESS_MODE mode) const
{
    INode* node = NodeOf(m_handle);
    if (node)
        GuardedVoid(__func__, m_handle, [node, mode] { node->ImposeAccessMode(static_cast<EAccessMode>(mode)); });
}

void INodeInterface::ImposeVisibility(ovra_VISIBILITY visibility) const
{
    INode* node = NodeOf(m_handle);
    if (node)
        GuardedVoid(__func__, m_handle,
                    [node, visibility] { node->ImposeVisibility(static_cast<EVisibility>(visibility)); });
}

// With an empty handle, or when GenApi throws while listing, the caller's vector keeps its earlier
// content. An empty result therefore has to be told apart by starting with an empty vector.
void INodeInterface::GetPropertyNames(std::vector<std::string>& names) const
{
    INode* node = NodeOf(m_handle);
    if (!node)
        return;
    GuardedVoid(__func__, m_handle, [&] {
        gcstring_vector found;
        node->GetPropertyNames(found);
        names.resize(found.size());
        for (size_t i = 0; i < found.size(); ++i)
            names[i] = found[i];
    });
}

bool INodeInterface::GetProperty(const std::string& name, std::string& value, std::string& attribute) const
{
    INode* node = NodeOf(m_handle);
    if (!node)
        return false;
    return Guarded(__func__, m_handle, false, [&] {
        gcstring valueText;
        gcstring attributeText;
        const bool found = node->GetProperty(gcstring(name), valueText, attributeText);
        // Both texts are replaced even when the property was not found, so they count only if the
        // result is true. If GenApi throws, this is not reached and they keep their old content.
        value = valueText;
        attribute = attributeText;
        return found;
    });
}

// A category lists its features; a node of another kind lists the children it reads from. Both
// come back as handles that work with the other methods here.
bool INodeInterface::GetSubFeatures(std::vector<INodeInterface>& features) const
{
    INode* node = NodeOf(m_handle);
    const bool ok = node && Guarded(__func__, m_handle, false, [&] {
                        if (ICategory* category = As<ICategory>(node)) {
                            value_vector values;
                            category->GetFeatures(values);
                            FillHandles(values, features);
                        } else {
                            node_vector children;
                            node->GetChildren(children, ctReadingChildren);
                            FillHandles(children, features);
                        }
                        return true;
                    });
    // Clears whatever the caller passed in or a failed fill left behind, so a false result always
    // comes with an empty list.
    if (!ok)
        features.clear();
    return ok;
}

// Lists the features this selector switches. A node without the selector interface gives false and
// an empty list, without noting a wrong kind.
bool INodeInterface::GetSelectedFeatures(std::vector<INodeInterface>& features) const
{
    ISelector* selector = As<ISelector>(NodeOf(m_handle));
    const bool ok = selector && Guarded(__func__, m_handle, false, [&] {
                        value_vector values;
                        selector->GetSelectedFeatures(values);
                        FillHandles(values, features);
                        return true;
                    });
    if (!ok)
        features.clear();
    return ok;
}

// The opposite direction of GetSelectedFeatures: the selectors that switch this node. Failures are
// handled alike.
bool INodeInterface::GetSelectingFeatures(std::vector<INodeInterface>& features) const
{
    ISelector* selector = As<ISelector>(NodeOf(m_handle));
    const bool ok = selector && Guarded(__func__, m_handle, false, [&] {
                        value_vector values;
                        selector->GetSelectingFeatures(values);
                        FillHandles(values, features);
                        return true;
                    });
    if (!ok)
        features.clear();
    return ok;
}

// ============================================================================
// Integers

bool INodeInterface::GetIntegerNodeValue(int64_t& value) const
{
    INode* node = NodeOf(m_handle);
    if (!node)
        return false;
    // Serves three kinds: an integer gives its value, an enumeration the number of its current
    // entry, and an entry its own number. On false the caller's value is unchanged.
    return Guarded(__func__, m_handle, false, [&] {
        if (IInteger* integer = As<IInteger>(node)) {
            value = integer->GetValue(false, false);
            return true;
        }
        if (IEnumeration* enumeration = As<IEnumeration>(node)) {
            // The layer answers null when no entry matches the register value.
            IEnumEntry* entry = enumeration->GetCurrentEntry(false, false);
            // This false is not a wrong kind, as the node is an enumeration; FailedOnKind must not
            // blame the kind for it.
            if (!entry)
                return false;
            value = entry->GetValue();
            return true;
        }
        if (IEnumEntry* entry = As<IEnumEntry>(node)) {
            value = entry->GetValue();
            return true;
        }
        return WrongKind();
    });
}

bool INodeInterface::SetIntegerNodeValue(int64_t value) const
{
    INode* node = NodeOf(m_handle);
    if (!node)
        return false;
    return Guarded(__func__, m_handle, false, [&] {
        if (IInteger* integer = As<IInteger>(node)) {
            // Tested before the limits are read, so a node that is not writable gives a quiet
            // false: no exception, no log event and no wrong-kind note.
            if (!AllowsWrite(node->GetAccessMode()))
                return false;
            WriteClampedInteger(*integer, value);
            return true;
        }
        // Enumerations take the value as it is: the layer refuses a value
        // without an available entry.
        if (IEnumeration* enumeration = As<IEnumeration>(node)) {
            enumeration->SetIntValue(value, true);
            return true;
        }
        return WrongKind();
    });
}

// Limits, increment and representation are served for integer nodes only. An enumeration, which
// GetIntegerNodeValue accepts, fails here and is noted as a wrong kind. The caller's variable is
// written only on success.
bool INodeInterface::GetIntegerNodeMin(int64_t& value) const
{
    IInteger* integer = Served<IInteger>(NodeOf(m_handle));
    return integer && Guarded(__func__, m_handle, false, [&] {
               value = integer->GetMin();
               return true;
           });
}

bool INodeInterface::GetIntegerNodeMax(int64_t& value) const
{
    IInteger* integer = Served<IInteger>(NodeOf(m_handle));
    return integer && Guarded(__func__, m_handle, false, [&] {
               value = integer->GetMax();
               return true;
           });
}

bool INodeInterface::GetIntegerNodeIncrement(int64_t& value) const
{
    IInteger* integer = Served<IInteger>(NodeOf(m_handle));
    return integer && Guarded(__func__, m_handle, false, [&] {
               value = integer->GetInc();
               return true;
           });
}

bool INodeInterface::GetIntegerNodeRepresentation(ovra_REPRESENTATION& representation) const
{
    IInteger* integer = Served<IInteger>(NodeOf(m_handle));
    return integer && Guarded(__func__, m_handle, false, [&] {
               representation = static_cast<ovra_REPRESENTATION>(integer->GetRepresentation());
               return true;
           });
}

// ============================================================================
// Floats

bool INodeInterface::GetFloatNodeValue(double& value) const
{
    // Serves float nodes only; an integer node is not converted but noted as a wrong kind. The
    // same holds for the limits and the representation below.
    IFloat* real = Served<IFloat>(NodeOf(m_handle));
    return real && Guarded(__func__, m_handle, false, [&] {
               value = real->GetValue(false, false);
               return true;
           });
}

// Infinities are ordered and so clamp normally: plus infinity writes the node's maximum. A NaN
// gives false without noting a wrong kind, as the node itself was suitable.
bool INodeInterface::SetFloatNodeValue(double value) const
{
    INode* node = NodeOf(m_handle);
    IFloat* real = Served<IFloat>(node);
    // A NaN compares false with both limits and would pass the clamp unbounded.
    if (!real || std::isnan(value))
        return false;
    return Guarded(__func__, m_handle, false, [&] {
        if (!AllowsWrite(node->GetAccessMode()))
            return false;
        WriteClampedFloat(*real, value);
        return true;
    });
}

bool INodeInterface::GetFloatNodeMin(double& value) const
{
    IFloat* real = Served<IFloat>(NodeOf(m_handle));
    return real && Guarded(__func__, m_handle, false, [&] {
               value = real->GetMin();
               return true;
           });
}

bool INodeInterface::GetFloatNodeMax(double& value) const
{
    IFloat* real = Served<IFloat>(NodeOf(m_handle));
    return real && Guarded(__func__, m_handle, false, [&] {
               value = real->GetMax();
               return true;
           });
}

bool INodeInterface::GetFloatNodeIncrement(double& value) const
{
    value = 1.0;
    return true;
}

bool INodeInterface::GetFloatNodeRepresentation(ovra_REPRESENTATION& representation) const
{
    IFloat* real = Served<IFloat>(NodeOf(m_handle));
    return real && Guarded(__func__, m_handle, false, [&] {
               representation = static_cast<ovra_REPRESENTATION>(real->GetRepresentation());
               return true;
           });
}

bool INodeInterface::GetFloatNodeUnit(std::string& unit) const
{
    INode* node = NodeOf(m_handle);
    if (!node)
        return false;
    // Cleared once the handle is known to hold a node, so a wrong kind or an exception leaves an
    // empty unit. With an empty handle the caller's text stays as it was.
    unit.clear();
    IFloat* real = Served<IFloat>(node);
    return real && Guarded(__func__, m_handle, false, [&] {
               unit = real->GetUnit();
               return true;
           });
}

// ============================================================================
// Text of most node kinds

bool INodeInterface::GetStringNodeValue(std::string& value) const
{
    INode* node = NodeOf(m_handle);
    if (!node)
        return false;
    // From here on a failure leaves an empty text instead of the one passed in, which matters to
    // callers that hand in their previous text, as FillText does.
    value.clear();
    return Guarded(__func__, m_handle, false, [&] {
        if (IString* text = As<IString>(node)) {
            value = text->GetValue(false, false);
            return true;
        }
        if (IEnumeration* enumeration = As<IEnumeration>(node)) {
            value = enumeration->ToString(false, false);
            return true;
        }
        if (IEnumEntry* entry = As<IEnumEntry>(node)) {
            value = entry->GetSymbolic();
            return true;
        }
        if (IFloat* real = As<IFloat>(node)) {
            // Always six decimals and a point: 2.5 gives 2.500000, and 0.0000001 gives 0.000000.
            value = Format("%f", real->GetValue(false, false));
            return true;
        }
        if (IInteger* integer = As<IInteger>(node)) {
            const int64_t number = integer->GetValue(false, false);
            // Hexadecimal text carries no prefix: 255 gives ff. The cast to unsigned shows a
            // negative value by its 64-bit pattern, so -1 gives sixteen f digits.
            if (integer->GetRepresentation() == HexNumber)
                value = Format("%llx", static_cast<unsigned long long>(number));
            else
                value = Format("%lld", static_cast<long long>(number));
            return true;
        }
        if (IBoolean* flag = As<IBoolean>(node)) {
            value = flag->GetValue(false, false) ? "1" : "0";
            return true;
        }
        return WrongKind();
    });
}

// The node's kind decides how the text is read. Access is tested first, so a node that is not
// writable fails without a wrong-kind note even if its kind is not served. Enumeration entries can
// be read as text but not written.
bool INodeInterface::SetStringNodeValue(const std::string& value) const
{
    INode* node = NodeOf(m_handle);
    if (!node)
        return false;
    return Guarded(__func__, m_handle, false, [&] {
        if (!AllowsWrite(node->GetAccessMode()))
            return false;
        if (IString* text = As<IString>(node)) {
            text->SetValue(gcstring(value), true);
            return true;
        }
        if (IEnumeration* enumeration = As<IEnumeration>(node)) {
            enumeration->FromString(gcstring(value), true);
            return true;
        }
        if (IFloat* real = As<IFloat>(node)) {
            double number = 0.0;
            // A text that is no number raises the wrong-kind flag although the node is a float, so
            // FailedOnKind covers unreadable values too.
            if (!ParseFloatText(value, number))
                return WrongKind();
            WriteClampedFloat(*real, number);
            return true;
        }
        if (IInteger* integer = As<IInteger>(node)) {
            int64_t number = 0;
            if (!ParseIntegerText(value, number))
                return WrongKind();
            // Same clamping as SetIntegerNodeValue: with a maximum of 100, the text 0xFF is read
            // as 255 and written as 100.
            WriteClampedInteger(*integer, number);
            return true;
        }
        if (IBoolean* flag = As<IBoolean>(node)) {
            uint64_t number = 0;
            // Only a number is accepted: 0 writes false and any other, such as 2 or -1, writes
            // true. The word true has no digits and fails.
            if (!ParseUnsigned(value.c_str(), 10, number))
                return WrongKind();
            flag->SetValue(number != 0, true);
            return true;
        }
        if (ICommand* command = As<ICommand>(node)) {
            // For a command the text is not looked at: any value, even an empty one, executes it.
            command->Execute(true);
            return true;
        }
        return WrongKind();
    });
}

bool INodeInterface::GetStringNodeMaxLength(int64_t& /*length*/) const
{
    return false;
}

// ============================================================================
// Booleans, commands

bool INodeInterface::GetBooleanNodeValue(bool& value) const
{
    // Boolean nodes only: an integer holding 0 or 1 is a wrong kind here.
    IBoolean* flag = Served<IBoolean>(NodeOf(m_handle));
    return flag && Guarded(__func__, m_handle, false, [&] {
               value = flag->GetValue(false, false);
               return true;
           });
}

bool INodeInterface::SetBooleanNodeValue(bool value) const
{
    INode* node = NodeOf(m_handle);
    IBoolean* flag = Served<IBoolean>(node);
    // The kind is settled before the access mode, so a wrong kind is noted whether or not the node
    // is writable. SetStringNodeValue tests in the opposite order.
    return flag && Guarded(__func__, m_handle, false, [&] {
               if (!AllowsWrite(node->GetAccessMode()))
                   return false;
               flag->SetValue(value, true);
               return true;
           });
}

// True says that Execute returned without an exception, not that the device has finished;
// CommandNodeIsDone answers that.
bool INodeInterface::CommandNodeExecute() const
{
    ICommand* command = Served<ICommand>(NodeOf(m_handle));
    return command && Guarded(__func__, m_handle, false, [command] {
               command->Execute(true);
               return true;
           });
}

// The result tells whether the question could be asked, and done holds the answer. A command still
// running gives true with done false.
bool INodeInterface::CommandNodeIsDone(bool& done) const
{
    ICommand* command = Served<ICommand>(NodeOf(m_handle));
    return command && Guarded(__func__, m_handle, false, [&] {
               done = command->IsDone(true);
               return true;
           });
}

// ============================================================================
// Enumerations

bool INodeInterface::GetEnumNodeValuesList(std::vector<std::string>& symbolics) const
{
    // Gives the symbolic names, the same kind of text SetStringNodeValue passes on to an
    // enumeration.
    IEnumeration* enumeration = Served<IEnumeration>(NodeOf(m_handle));
    const bool ok = enumeration && Guarded(__func__, m_handle, false, [&] {
                        gcstring_vector found;
                        enumeration->GetSymbolics(found);
                        symbolics.resize(found.size());
                        for (size_t i = 0; i < found.size(); ++i)
                            symbolics[i] = found[i];
                        return true;
                    });
    // A list is whole or none: never an earlier one, nor a part.
    if (!ok)
        symbolics.clear();
    return ok;
}

// Gives the entries as nodes of their own. Each handle can go to GetIntegerNodeValue for the
// entry's number or to GetStringNodeValue for its symbolic name.
bool INodeInterface::GetEnumNodeEntriesList(std::vector<INodeInterface>& entries) const
{
    IEnumeration* enumeration = Served<IEnumeration>(NodeOf(m_handle));
    return enumeration && Guarded(__func__, m_handle, false, [&] {
               node_vector found;
               enumeration->GetEntries(found);
               FillHandles(found, entries);
               return true;
           });
}

// ============================================================================
// Raw registers

bool INodeInterface::GetRegisterNodeValue(uint8_t* buffer, uint64_t length) const
{
    // Served comes first, so a wrong kind is noted even when the buffer is null. A null buffer or
    // an oversized length gives false without a note and without touching the device.
    IRegister* reg = Served<IRegister>(NodeOf(m_handle));
    if (!reg || !buffer || !FitsSigned(length))
        return false;
    return Guarded(__func__, m_handle, false, [&] {
        reg->Get(buffer, static_cast<int64_t>(length), false, false);
        return true;
    });
}

// The buffer must hold at least length bytes. Its content goes to the register as it is, with no
// clamping and no change of byte order here.
bool INodeInterface::SetRegisterNodeValue(const uint8_t* buffer, uint64_t length) const
{
    IRegister* reg = Served<IRegister>(NodeOf(m_handle));
    if (!reg || !buffer || !FitsSigned(length))
        return false;
    return Guarded(__func__, m_handle, false, [&] {
        reg->Set(buffer, static_cast<int64_t>(length), true);
        return true;
    });
}

// Gives the length in bytes, which a caller needs to size the buffer for the two methods above.
bool INodeInterface::GetRegisterNodeLength(uint64_t& length) const
{
    IRegister* reg = Served<IRegister>(NodeOf(m_handle));
    return reg && Guarded(__func__, m_handle, false, [&] {
               length = static_cast<uint64_t>(reg->GetLength());
               return true;
           });
}

// GenApi reports the address as a signed number; the cast keeps its 64 bits, so addresses in the
// upper half come out as large positive values.
bool INodeInterface::GetRegisterNodeAddress(uint64_t& address) const
{
    IRegister* reg = Served<IRegister>(NodeOf(m_handle));
    return reg && Guarded(__func__, m_handle, false, [&] {
               address = static_cast<uint64_t>(reg->GetAddress());
               return true;
           });
}

// ============================================================================
// Why a typed operation failed

bool INodeInterface::FailedOnKind() noexcept
{
    // Meaningful only directly after a false result on the same thread. Success does not reset the
    // flag, so call ForgetWrongKind before the operation, or an older failure may still show.
    return t_wrongKind;
}

// Affects the calling thread only; flags raised on other threads stay.
void INodeInterface::ForgetWrongKind() noexcept
{
    t_wrongKind = false;
}

} // namespace ovra
