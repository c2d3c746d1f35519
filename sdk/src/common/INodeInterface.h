// Typed access to one GenICam feature of any node map of the library (camera
// description, statistics, API parameters, chunk data, parameter sets).
//
// The handle is the node's GenApi INode pointer, stored untyped: it must be
// made from an INode* (static_cast<void*>(INode*)), never from a pointer to
// another interface of the node. The object owns nothing and is valid while
// the node map that holds the node lives.
//
// No operation throws: every failure, including any exception raised inside
// the node-map layer or by a port, becomes a false result or the neutral value
// documented per operation. An exception's reason is not lost: it becomes an
// error event of the library log naming the operation and the node, a few per
// second at most for one failure repeated. No lock is taken here; the node map
// and its port serialise their own work.
#ifndef OVRA_INODEINTERFACE_H
#define OVRA_INODEINTERFACE_H

#include "THandleBase.h"
#include "ovra_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ovra {

// Final: a value, copied and kept in vectors, never a base (THandleBase has
// no virtual destructor).
class INodeInterface final : public THandleBase<void*>
{
public:
    INodeInterface() noexcept : THandleBase<void*>(nullptr) {}
    explicit INodeInterface(void* node) noexcept : THandleBase<void*>(node) {}

    // ---- queries of any node ----------------------------------------------
    ovra_NODE_TYPE GetNodeType() const;
    std::string GetName(bool fullQualified = false) const;
    std::string GetToolTip() const;
    std::string GetDescription() const;
    std::string GetDisplayName() const;
    std::string GetEventID() const;
    ovra_ACCESS_MODE GetAccessMode() const; // UNDEFINED on failure
    ovra_VISIBILITY GetVisibility() const;  // UNDEFINED on failure
    int GetCachingMode() const;             // 0 none, 1 write-through, 2 write-around, 3 on failure
    int GetNameSpace() const;               // 0 custom, 1 standard, 2 on failure
    int64_t GetPollingTime() const;         // 0 on failure
    bool IsCachable() const;
    bool IsStreamable() const;
    bool IsSelector() const;
    void* GetAlias() const; // null on failure
    void InvalidateNode() const;
    // The read snapshot of the node's map for the calling thread (GenApi's
    // INodeMap::BeginReadSnapshot): false for a null node or when another
    // thread holds one.
    bool BeginReadSnapshot() const;
    void EndReadSnapshot() const;
    void ImposeAccessMode(ovra_ACCESS_MODE mode) const;
    void ImposeVisibility(ovra_VISIBILITY visibility) const;
    void GetPropertyNames(std::vector<std::string>& names) const;
    bool GetProperty(const std::string& name, std::string& value, std::string& attribute) const;
    // A category's features, or any other node's reading children. Emptied on failure.
    bool GetSubFeatures(std::vector<INodeInterface>& features) const;
    // Emptied when the node is no selector or on failure.
    bool GetSelectedFeatures(std::vector<INodeInterface>& features) const;
    bool GetSelectingFeatures(std::vector<INodeInterface>& features) const;

    // ---- integers (enumerations and their entries read as integers too) ---
    bool GetIntegerNodeValue(int64_t& value) const;
    // Clamped into [min, max] (max first, so min wins when min > max); not
    // rounded to the increment. An enumeration takes the value unclamped.
    bool SetIntegerNodeValue(int64_t value) const;
    bool GetIntegerNodeMin(int64_t& value) const;
    bool GetIntegerNodeMax(int64_t& value) const;
    bool GetIntegerNodeIncrement(int64_t& value) const;
    bool GetIntegerNodeRepresentation(ovra_REPRESENTATION& representation) const;

    // ---- floats -------------------------------------------------------------
    bool GetFloatNodeValue(double& value) const;
    // Clamped as the integer setter; a NaN is refused.
    bool SetFloatNodeValue(double value) const;
    bool GetFloatNodeMin(double& value) const;
    bool GetFloatNodeMax(double& value) const;
    // Always 1.0 and true, whatever the handle.
    bool GetFloatNodeIncrement(double& value) const;
    bool GetFloatNodeRepresentation(ovra_REPRESENTATION& representation) const;
    bool GetFloatNodeUnit(std::string& unit) const;

    // ---- text of most node kinds --------------------------------------------
    bool GetStringNodeValue(std::string& value) const;
    bool SetStringNodeValue(const std::string& value) const;
    // Always false; the output is left as it is.
    bool GetStringNodeMaxLength(int64_t& length) const;

    // ---- booleans, commands -------------------------------------------------
    bool GetBooleanNodeValue(bool& value) const;
    bool SetBooleanNodeValue(bool value) const;
    bool CommandNodeExecute() const;
    bool CommandNodeIsDone(bool& done) const;

    // ---- enumerations -------------------------------------------------------
    // The symbolic names of the available entries; emptied on failure (an
    // entry whose availability cannot be read fails the whole list).
    bool GetEnumNodeValuesList(std::vector<std::string>& symbolics) const;
    bool GetEnumNodeEntriesList(std::vector<INodeInterface>& entries) const;

    // ---- raw registers ------------------------------------------------------
    bool GetRegisterNodeValue(uint8_t* buffer, uint64_t length) const;
    bool SetRegisterNodeValue(const uint8_t* buffer, uint64_t length) const;
    bool GetRegisterNodeLength(uint64_t& length) const;
    bool GetRegisterNodeAddress(uint64_t& address) const;

    // ---- why a typed operation failed ---------------------------------------
    // Whether the calling thread's typed operation since the last
    // ForgetWrongKind answered false because the node is not of a kind the
    // operation serves (an integer read of a string node), or because the
    // text it was given reads as no value of the node's kind. A caller that
    // owns a last error (the device's by-name calls) turns it into its code.
    static bool FailedOnKind() noexcept;
    static void ForgetWrongKind() noexcept;
};

} // namespace ovra

#endif
