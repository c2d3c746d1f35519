/*
 * OpticoreInterfaces.h: C++ value classes over libOpticore's C interface.
 *
 * Header-only. Every class holds the library's opaque handle(s) and offers one
 * method per exported function of its object, so that applications work with
 * objects, std::string and std::vector instead of raw handles, per-thread
 * text buffers and (pointer, count) lists. Texts and lists are copied out of
 * the library's per-thread buffers at once, so results stay valid after later
 * calls. No class owns the library object behind its handle: copying a value
 * copies the handle only, and a null handle stands for no object.
 *
 * The callback registration keeps one event handler per camera API in
 * s_callbackLookup; CallbackEvent_Function, the one C callback registered with
 * the library, dispatches each event to it (see ICallbackEvent).
 */
#ifndef OPTICORE_INTERFACES_H
#define OPTICORE_INTERFACES_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Opticore.h"
#include "ovra_node_ops.h"

// The node operations that the device and node-tree wrappers offer by node
// name, and the typed value operations of the node wrapper, are made from the
// lists of ovra_node_ops.h (as the exports are), so the three families cannot
// drift apart. Each forwards to the export of its family:
// ovra_<family>_<operation>(handle, name, …) or ovra_INode_<operation>(handle, …).
#define OVRA_DETAIL_DECLARE_BY_NAME_GETTER(op, T) bool op(const std::string& name, T& value) const;
// A value setter takes T by value because the export does, while a getter takes a reference whose
// address is passed on. Both are const: the wrapper's handle does not change, and constness says
// nothing about the state of the library object behind it.
#define OVRA_DETAIL_DECLARE_BY_NAME_SETTER(op, T) bool op(const std::string& name, T value) const;
// Expanded inside the bodies of IDeviceInterface and INodeTreeInterface. It needs TInterfaceBase
// and INodeInterface only as declared names, since a member function may be declared with an
// incomplete return type. An operation added here also needs a body in
// OVRA_DETAIL_DEFINE_BY_NAME_OPS; without one the header still compiles and the first caller fails
// to link.
#define OVRA_DETAIL_DECLARE_BY_NAME_OPS()                                                                          \
    TInterfaceBase<INodeInterface, void*> GetNode(const std::string& name) const;                                  \
    TInterfaceBase<INodeInterface, void*> GetRootNode() const;                                                     \
    bool IsImplemented(const std::string& name) const;                                                             \
    bool IsAvailable(const std::string& name) const;                                                               \
    OVRA_NODE_VALUE_GETTERS(OVRA_DETAIL_DECLARE_BY_NAME_GETTER)                                                    \
    OVRA_NODE_VALUE_SETTERS(OVRA_DETAIL_DECLARE_BY_NAME_SETTER)                                                    \
    bool GetFloatNodeUnit(const std::string& name, std::string& unit) const;                                       \
    bool GetEnumNodeValuesList(const std::string& name, std::vector<std::string>& list) const;                     \
    bool GetEnumNodeEntriesList(const std::string& name, std::vector<TInterfaceBase<INodeInterface, void*>>& list) \
        const;                                                                                                     \
    bool GetStringNodeValue(const std::string& name, std::string& value) const;                                    \
    bool SetStringNodeValue(const std::string& name, const std::string& value) const;                              \
    bool CommandNodeExecute(const std::string& name) const;

// The node family takes no name, as its handle already denotes the node; otherwise these two
// mirror the by-name pair and are fed from the same lists.
#define OVRA_DETAIL_DECLARE_NODE_GETTER(op, T) bool op(T& value) const;
#define OVRA_DETAIL_DECLARE_NODE_SETTER(op, T) bool op(T value) const;
// Expanded in the body of INodeInterface. The matching bodies come from running the same two lists
// through OVRA_DETAIL_DEFINE_NODE_GETTER and OVRA_DETAIL_DEFINE_NODE_SETTER further down, so the
// declared and the defined sets agree by construction.
#define OVRA_DETAIL_DECLARE_NODE_VALUE_OPS()                 \
    OVRA_NODE_VALUE_GETTERS(OVRA_DETAIL_DECLARE_NODE_GETTER) \
    OVRA_NODE_VALUE_SETTERS(OVRA_DETAIL_DECLARE_NODE_SETTER)

// The export name is pasted from family and operation: with Family IDevice and op
// GetIntegerNodeValue the body becomes ovra_IDevice_GetIntegerNodeValue(m_handle, name.c_str(),
// &value). The caller's variable is written directly by the export, with no local in between, so
// after a false result it holds whatever the export left there.
#define OVRA_DETAIL_DEFINE_BY_NAME_GETTER(Class, Family, op, T)      \
    inline bool Class::op(const std::string& name, T& value) const   \
    {                                                                \
        return ovra_##Family##_##op(m_handle, name.c_str(), &value); \
    }
// The setter differs from the getter in passing the value itself. The text from name.c_str() lives
// as long as the caller's string, which covers the call.
#define OVRA_DETAIL_DEFINE_BY_NAME_SETTER(Class, Family, op, T)     \
    inline bool Class::op(const std::string& name, T value) const   \
    {                                                               \
        return ovra_##Family##_##op(m_handle, name.c_str(), value); \
    }
// Bodies for the declarations of OVRA_DETAIL_DECLARE_BY_NAME_OPS. Family is pasted twice over:
// into the export names, and into the name of the binding macro that the value lists are run
// through. Locals end in an underscore to stay apart from the parameters, as in unit_ beside unit.
// CopyTexts and CopyHandles are named without a qualifier, so the macro has to be expanded inside
// namespace ovra.
#define OVRA_DETAIL_DEFINE_BY_NAME_OPS(Class, Family)                                                         \
    inline TInterfaceBase<INodeInterface, void*> Class::GetNode(const std::string& name) const                \
    {                                                                                                         \
        return TInterfaceBase<INodeInterface, void*>(ovra_##Family##_GetNode(m_handle, name.c_str()));        \
    }                                                                                                         \
    inline TInterfaceBase<INodeInterface, void*> Class::GetRootNode() const                                   \
    {                                                                                                         \
        return TInterfaceBase<INodeInterface, void*>(ovra_##Family##_GetRootNode(m_handle));                  \
    }                                                                                                         \
    inline bool Class::IsImplemented(const std::string& name) const                                           \
    {                                                                                                         \
        return ovra_##Family##_IsImplemented(m_handle, name.c_str());                                         \
    }                                                                                                         \
    inline bool Class::IsAvailable(const std::string& name) const                                             \
    {                                                                                                         \
        return ovra_##Family##_IsAvailable(m_handle, name.c_str());                                           \
    }                                                                                                         \
    OVRA_NODE_VALUE_GETTERS(OVRA_DETAIL_BY_NAME_GETTER_OF_##Family)                                           \
    OVRA_NODE_VALUE_SETTERS(OVRA_DETAIL_BY_NAME_SETTER_OF_##Family)                                           \
    inline bool Class::GetFloatNodeUnit(const std::string& name, std::string& unit) const                     \
    {                                                                                                         \
        const char* unit_ = nullptr;                                                                          \
        const bool result_ = ovra_##Family##_GetFloatNodeUnit(m_handle, name.c_str(), &unit_);                \
        if (unit_)                                                                                            \
            unit = unit_;                                                                                     \
        return result_;                                                                                       \
    }                                                                                                         \
    inline bool Class::GetEnumNodeValuesList(const std::string& name, std::vector<std::string>& list) const   \
    {                                                                                                         \
        const char** list_ = nullptr;                                                                         \
        uint32_t count_ = 0;                                                                                  \
        const bool result_ = ovra_##Family##_GetEnumNodeValuesList(m_handle, name.c_str(), &list_, &count_);  \
        CopyTexts(list_, count_, list);                                                                       \
        return result_;                                                                                       \
    }                                                                                                         \
    inline bool Class::GetEnumNodeEntriesList(const std::string& name,                                        \
                                              std::vector<TInterfaceBase<INodeInterface, void*>>& list) const \
    {                                                                                                         \
        void** list_ = nullptr;                                                                               \
        uint32_t count_ = 0;                                                                                  \
        const bool result_ = ovra_##Family##_GetEnumNodeEntriesList(m_handle, name.c_str(), &list_, &count_); \
        CopyHandles(list_, count_, list);                                                                     \
        return result_;                                                                                       \
    }                                                                                                         \
    inline bool Class::GetStringNodeValue(const std::string& name, std::string& value) const                  \
    {                                                                                                         \
        const char* value_ = nullptr;                                                                         \
        const bool result_ = ovra_##Family##_GetStringNodeValue(m_handle, name.c_str(), &value_);             \
        if (value_)                                                                                           \
            value = value_;                                                                                   \
        return result_;                                                                                       \
    }                                                                                                         \
    inline bool Class::SetStringNodeValue(const std::string& name, const std::string& value) const            \
    {                                                                                                         \
        return ovra_##Family##_SetStringNodeValue(m_handle, name.c_str(), value.c_str());                     \
    }                                                                                                         \
    inline bool Class::CommandNodeExecute(const std::string& name) const                                      \
    {                                                                                                         \
        return ovra_##Family##_CommandNodeExecute(m_handle, name.c_str());                                    \
    }

// The X-macro lists pass (operation, type) only; these bind the class.
#define OVRA_DETAIL_BY_NAME_GETTER_OF_IDevice(op, T) OVRA_DETAIL_DEFINE_BY_NAME_GETTER(IDeviceInterface, IDevice, op, T)
// These binding macros may stand after the macro that names them, because a macro body is looked
// up when it is expanded, not when it is defined. A further family would need its own getter and
// setter pair ending in the family name.
#define OVRA_DETAIL_BY_NAME_SETTER_OF_IDevice(op, T) OVRA_DETAIL_DEFINE_BY_NAME_SETTER(IDeviceInterface, IDevice, op, T)
// Binds the class INodeTreeInterface to the family INodeTree; class and family are separate
// arguments because the C++ class name carries a suffix that the export names lack.
#define OVRA_DETAIL_BY_NAME_GETTER_OF_INodeTree(op, T) \
    OVRA_DETAIL_DEFINE_BY_NAME_GETTER(INodeTreeInterface, INodeTree, op, T)
#define OVRA_DETAIL_BY_NAME_SETTER_OF_INodeTree(op, T) \
    OVRA_DETAIL_DEFINE_BY_NAME_SETTER(INodeTreeInterface, INodeTree, op, T)

// With op GetIntegerNodeValue this yields ovra_INode_GetIntegerNodeValue(m_handle, &value). The
// class is fixed here, as this family has just one, so no binding macro is needed.
#define OVRA_DETAIL_DEFINE_NODE_GETTER(op, T)      \
    inline bool INodeInterface::op(T& value) const \
    {                                              \
        return ovra_INode_##op(m_handle, &value);  \
    }
#define OVRA_DETAIL_DEFINE_NODE_SETTER(op, T)     \
    inline bool INodeInterface::op(T value) const \
    {                                             \
        return ovra_INode_##op(m_handle, value);  \
    }

namespace ovra {

// Holds one handle; SetHandle is the one virtual operation, so that classes
// with a second handle can derive it from the first.
template <class THandle>
class THandleBase
{
public:
    // A default-constructed value holds a null handle and makes no library call, so arrays and
    // vectors of values are cheap to create.
    THandleBase() = default;
    // Declaring the copy operations suppresses the implicit moves, so moving a value copies it:
    // the source keeps its handle, and both values name the same library object afterwards.
    THandleBase(const THandleBase&) = default;
    THandleBase& operator=(const THandleBase&) = default;

    // Classes with two handles override this to set both together, so code that stores a handle
    // has to go through SetHandle. Writing m_handle alone would leave the second handle at its old
    // object.
    virtual void SetHandle(THandle handle) { m_handle = handle; }
    // Not virtual: which handle it gives depends on the static type of the expression. Derived
    // classes with a second handle hide it with their own GetHandle.
    THandle GetHandle() const { return m_handle; }

protected:
    // Protected and not virtual, so that a value cannot be deleted through a pointer to this base.
    // Nothing has to be released here, because the handle is not owned.
    ~THandleBase() = default;

    // What this handle denotes depends on the derived class: for plain wrappers the object itself,
    // for images the bitmap, for parameter and result sets the node tree.
    THandle m_handle = nullptr;
};

// Declared ahead of the interface classes because their methods return this template by value,
// while the template in turn derives from them. The cycle is broken by declaring here and by
// defining those methods after the template is complete.
template <class TInterface, class THandle>
class TInterfaceBase;

// The forward declarations let the classes refer to one another in signatures regardless of their
// order below, as IDeviceInterface does with IImageInfoInterface.
class IDeviceInterface;
class INodeInterface;
class IAlgorithmInterface;
class IImageInfoInterface;
class IParamsInterface;
class IResultsInterface;
class ICallbackEvent;

namespace detail {

// Copies a returned text at once, which detaches it from the library's buffer.
inline std::string Text(const char* text)
{
    // Constructing std::string from a null pointer is undefined, so a null text becomes an empty
    // string. A caller therefore cannot tell a missing text from an empty one.
    return text ? std::string(text) : std::string();
}

// A returned list into the caller's vector: resized to the count (new
// elements hold null handles, surplus ones go), then element i = list[i].
template <class TValue>
void CopyHandles(void** list, uint32_t count, std::vector<TValue>& out)
{
    // A null list overrides the count: with list null and count 3 the output ends up empty instead
    // of the loop reading through the null pointer.
    if (!list)
        count = 0;
    // The output is replaced, not appended to. A vector of 5 values receiving a list of 2 shrinks
    // to 2, and one of 1 receiving 3 grows by two null values before the loop fills in all three.
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        out[i].SetHandle(list[i]);
}

// Text counterpart of CopyHandles with the same contract: the output is replaced, and a null list
// empties it.
inline void CopyTexts(const char** list, uint32_t count, std::vector<std::string>& out)
{
    // Guards the loop below against a count that comes with no list.
    if (!list)
        count = 0;
    out.resize(count);
    // A null entry inside the list becomes an empty string, so positions are kept: a list of "A",
    // null, "B" gives three elements with the middle one empty.
    for (uint32_t i = 0; i < count; ++i)
        out[i] = Text(list[i]);
}

} // namespace detail

using detail::CopyHandles;
using detail::CopyTexts;
using detail::Text;

// Root object for cameras, obtained from GetCameraAPI. Besides forwarding, it manages the handler
// registration in s_callbackLookup, which is keyed by this handle: two values with the same handle
// share one registration.
class ICameraAPIInterface : public THandleBase<void*>
{
public:
    bool FindGevDevice(uint32_t ip, double timeout) const;
    // Returns nothing; the devices themselves are fetched with GetAllDevices or one of the lookups
    // below.
    void FindAllDevices(double timeout, uint8_t flags, ovra_DEVICE_TYPE type) const;
    void ClearSocketMap() const;
    // The vector is a snapshot of the handles at the time of the call and does not follow later
    // changes. It is empty when the library reports no devices.
    std::vector<TInterfaceBase<IDeviceInterface, void*>> GetAllDevices() const;
    // A list, since the export hands back a pointer and a count for one address. Callers have to
    // handle zero entries as well as several.
    std::vector<TInterfaceBase<IDeviceInterface, void*>> GetDeviceByIp(uint32_t ip) const;
    // The single-device lookups return a value even when nothing matches: a null result of the
    // export becomes a value with a null handle, so test GetHandle() before using it.
    TInterfaceBase<IDeviceInterface, void*> GetDeviceByMac(uint64_t mac) const;
    TInterfaceBase<IDeviceInterface, void*> GetDeviceBySerialNumber(const std::string& serial) const;
    void SetHeartbeatTime(double seconds) const;
    double GetHeartbeatTime() const;
    bool IsUsingKernelDriver() const;
    uint16_t GetLastError(bool clear) const;
    std::string GetAPIVersion() const;
    uint32_t GetFrameBufferCount() const;
    std::string GetGevDriverVersion() const;
    std::string GetU3VDriverVersion() const;
    TInterfaceBase<INodeInterface, void*> GetApiParametersNode(const std::string& name) const;
    TInterfaceBase<INodeInterface, void*> GetApiRootParametersNode() const;
    // Copies of the device value held elsewhere, including the argument, keep their handle; no
    // wrapper is told of the deletion.
    void DeleteU3VDevice(const IDeviceInterface& device) const;
    // One handler per camera API: false when one is registered already or
    // the library refuses the callback.
    bool RegisterCallback(ICallbackEvent* handler) const;
    // False when the handler is not the one registered for this camera API.
    bool UnregisterCallback(ICallbackEvent* handler) const;
};

// One camera. Its handle comes from the lookups of ICameraAPIInterface or arrives with an event.
// Copies refer to the same device, so connecting through one value is an action on the device that
// other copies share.
class IDeviceInterface : public THandleBase<void*>
{
public:
    ovra_DEVICE_TYPE GetDeviceType() const;
    bool IsU3VDevice() const;
    uint32_t GetIpAddress() const;
    uint32_t GetSubnetMask() const;
    uint32_t GetGateway() const;
    uint64_t GetMacAddress() const;
    uint32_t GetVersion() const;
    bool IsBigEndianDevice() const;
    uint32_t GetCharacterSet() const;
    uint32_t GetSupportedIpConfiguration() const;
    uint32_t GetEnabledIpConfiguration() const;
    bool SetIpConfiguration(uint8_t bits) const;
    std::string GetManufacturerName() const;
    std::string GetModelName() const;
    std::string GetDeviceVersion() const;
    std::string GetManufacturerSpecificInfo() const;
    std::string GetSerialNumber() const;
    std::string GetUserDefinedName() const;
    bool SetUserDefinedName(const std::string& name) const;
    // The status pointer, here and in the register and memory calls, goes to the export unchanged,
    // and the wrapper neither reads nor initializes what it points to.
    bool ForceIpAddress(uint32_t ip, uint32_t mask, uint32_t gateway, _GEV_STATUS* status, double timeout,
                        GVCP_FLAGS flags) const;
    bool IsSameSubnet() const;
    int IsValidIpMaskGw(uint32_t ip, uint32_t mask, uint32_t gateway, bool flag) const;
    bool IsOnNetwork() const;
    bool Connect() const;
    bool Disconnect() const;
    bool IsConnected() const;
    bool SetRegister(uint32_t address, uint32_t value, _GEV_STATUS* status, double timeout, GVCP_FLAGS flags) const;
    // The arrays are passed as bare pointers with one count for all of them. The wrapper checks no
    // sizes, so addresses and values have to hold at least count entries. The count is 16 bits
    // wide, which limits one call to 65535 entries.
    bool SetRegisterMulti(uint16_t count, uint32_t* addresses, uint32_t* values, uint16_t* index, _GEV_STATUS* status,
                          double timeout, GVCP_FLAGS flags) const;
    // The value is a reference here although the C function takes a pointer, so the caller cannot
    // pass null for it; the status stays a pointer.
    bool GetRegister(uint32_t address, uint32_t& value, _GEV_STATUS* status, double timeout, GVCP_FLAGS flags) const;
    bool GetRegisterMulti(uint16_t count, uint32_t* addresses, uint32_t* values, uint16_t* index, _GEV_STATUS* status,
                          double timeout, GVCP_FLAGS flags) const;
    // The length is 16 bits wide, so one call covers at most 65535 bytes. A larger number is
    // narrowed on the way in: 70000 arrives as 70000 - 65536 = 4464. Split longer transfers before
    // calling.
    bool GetMemory(uint32_t address, uint16_t length, uint8_t* data, _GEV_STATUS* status, double timeout,
                   GVCP_FLAGS flags) const;
    bool SetMemory(uint32_t address, uint16_t length, uint8_t* data, _GEV_STATUS* status, double timeout,
                   GVCP_FLAGS flags) const;
    // Differs from GetMemory in its 64-bit address; the length has the same 16-bit limit.
    bool GetMemoryU3V(uint64_t address, uint16_t length, uint8_t* data, _GEV_STATUS* status, double timeout,
                      GVCP_FLAGS flags) const;
    bool SetMemoryU3V(uint64_t address, uint16_t length, uint8_t* data, _GEV_STATUS* status, double timeout,
                      GVCP_FLAGS flags) const;
    bool WaitForImage(double timeout) const;
    // Takes the image by its info handle, the one that GetImageInfo stored. The caller's value is
    // const here and keeps that handle after the call, so it should not be used to read pixels
    // once the image has been given back.
    bool PopImage(const IImageInfoInterface& image) const;
    bool HoldImage(const IImageInfoInterface& image) const;
    bool ClearImageBuffer() const;
    bool IsBufferEmpty() const;
    bool IsBufferFull() const;
    bool SetImageBufferFrameCount(uint32_t count) const;
    uint32_t GetPendingImagesCount() const;
    bool ResetImageQueue() const;
    bool InitKernelImageQueue(uint32_t count) const;
    bool InitUserImageQueue(uint32_t count) const;
    // The buffer is handed over as a bare pointer. The wrapper neither copies nor frees it, so its
    // memory remains the caller's to manage.
    bool AddToUserImageQueue(void* buffer, uint32_t size) const;
    // By node name: GetNode, GetRootNode, IsImplemented, IsAvailable, the typed
    // value operations of ovra_node_ops.h, GetFloatNodeUnit, the enumeration
    // lists, the string value and CommandNodeExecute.
    OVRA_DETAIL_DECLARE_BY_NAME_OPS()
    TInterfaceBase<INodeInterface, void*> GetStatisticsNode(const std::string& name) const;
    // The statistics nodes have lookups of their own, separate from the by-name operations above,
    // and return a null-handle value when the export returns null.
    TInterfaceBase<INodeInterface, void*> GetRootStatisticsNode() const;
    // True and the queued image when one is ready; otherwise false and null
    // handles. The image stays the device's until PopImage gives it back.
    bool GetImageInfo(TInterfaceBase<IImageInfoInterface, void*>* image) const;
};

// One node of a camera's feature tree. Values come from the by-name lookups, from list methods
// such as GetSubFeatures, or from GetAlias, and a failed lookup gives a value with a null handle.
class INodeInterface : public THandleBase<void*>
{
public:
    ovra_ACCESS_MODE GetAccessMode() const;
    std::string GetName(bool fullQualified) const;
    int GetNameSpace() const;
    ovra_VISIBILITY GetVisibility() const;
    void InvalidateNode() const;
    // See ovra_INode_BeginReadSnapshot; CNodeReadSnapshot pairs the calls.
    bool BeginReadSnapshot() const;
    // To be called once for each BeginReadSnapshot that returned true, and not after one that
    // returned false.
    void EndReadSnapshot() const;
    bool IsCachable() const;
    int GetCachingMode() const;
    int64_t GetPollingTime() const;
    std::string GetToolTip() const;
    std::string GetDescription() const;
    std::string GetDisplayName() const;
    std::string GetEventID() const;
    bool IsStreamable() const;
    void GetPropertyNames(std::vector<std::string>& list) const;
    // The two outputs are written independently: whichever text the library leaves null keeps the
    // caller's old content. Clear both strings first if stale text would matter.
    bool GetProperty(const std::string& name, std::string& value, std::string& attribute) const;
    void ImposeAccessMode(ovra_ACCESS_MODE mode) const;
    void ImposeVisibility(ovra_VISIBILITY visibility) const;
    TInterfaceBase<INodeInterface, void*> GetAlias() const;
    ovra_NODE_TYPE GetNodeType() const;
    void GetSubFeatures(std::vector<TInterfaceBase<INodeInterface, void*>>& list) const;
    bool IsSelector() const;
    void GetSelectedFeatures(std::vector<TInterfaceBase<INodeInterface, void*>>& list) const;
    void GetSelectingFeatures(std::vector<TInterfaceBase<INodeInterface, void*>>& list) const;
    // The typed value operations of ovra_node_ops.h (GetIntegerNodeValue …).
    OVRA_DETAIL_DECLARE_NODE_VALUE_OPS()
    bool GetFloatNodeUnit(std::string& unit) const;
    // The list is replaced even when the call returns false; if the library then supplied no list,
    // the caller's vector comes back empty.
    bool GetEnumNodeValuesList(std::vector<std::string>& list) const;
    bool GetEnumNodeEntriesList(std::vector<TInterfaceBase<INodeInterface, void*>>& list) const;
    bool CommandNodeExecute() const;
    bool GetStringNodeValue(std::string& value) const;
    bool SetStringNodeValue(const std::string& value) const;
    // Data and length go to the export unchecked; the buffer has to hold at least length bytes.
    // GetRegisterNodeLength reports a length to size it by.
    bool SetRegisterNodeValue(const uint8_t* data, uint64_t length) const;
    bool GetRegisterNodeValue(uint8_t* data, uint64_t length) const;
    bool GetRegisterNodeLength(uint64_t& value) const;
    bool GetRegisterNodeAddress(uint64_t& value) const;
    // Derived from the access mode (a null node reports 5: implemented and
    // available, neither readable nor writable).
    bool IsWritable() const;
    // IsReadable and its three neighbours query the access mode anew on each call, so two of them
    // asked in succession can reflect different modes if the mode changes in between.
    bool IsReadable() const;
    bool IsImplemented() const;
    bool IsAvailable() const;
};

// A node tree addressed by node name, with the same operations as a device offers. It is also the
// base of IParamsInterface and IResultsInterface, which is why their inherited handle has to be
// the tree and not the set.
class INodeTreeInterface : public THandleBase<void*>
{
public:
    // By node name: GetNode, GetRootNode, IsImplemented, IsAvailable, the typed
    // value operations of ovra_node_ops.h, GetFloatNodeUnit, the enumeration
    // lists, the string value and CommandNodeExecute.
    OVRA_DETAIL_DECLARE_BY_NAME_OPS()
};

// Pixel storage with its geometry. It stands alone for bitmaps made by CreateBitmap and serves as
// the base of received images.
class IImageBitmapInterface : public THandleBase<void*>
{
public:
    // The pointer is passed through without a copy, unlike the texts and lists of this header. It
    // points to memory the wrapper does not own, so fetch it again after Resize or Reset.
    uint8_t* GetRawData(uint32_t line) const;
    uint32_t GetRawDataSize() const;
    uint32_t GetLineSize() const;
    // Both outputs are written by the export directly, so use them only after a true result.
    bool GetSize(uint32_t& x, uint32_t& y) const;
    bool GetPadding(uint32_t& x, uint32_t& y) const;
    bool GetPixelType(uint32_t& type) const;
    bool Resize(uint32_t pixelType, uint32_t sizeX, uint32_t sizeY, uint32_t paddingX, uint32_t paddingY) const;
    void Reset() const;
};

// A received image: the inherited handle is the image's bitmap, so the
// bitmap methods read its pixels; GetHandle gives the image-info handle.
class IImageInfoInterface : public IImageBitmapInterface
{
public:
    // Takes the info handle, never a bitmap handle: the bitmap is looked up from it.
    void SetHandle(void* handle) override;
    void* GetHandle() const { return m_infoHandle; }
    void* GetBitmapHandle() const { return m_handle; }

    uint64_t GetTimestamp() const;
    uint64_t GetCameraTimestamp() const;
    bool GetOffset(uint32_t& x, uint32_t& y) const;
    uint32_t GetImageID() const;
    uint32_t GetMissingPackets() const;
    TInterfaceBase<INodeInterface, void*> GetChunkNode(const std::string& name) const;
    TInterfaceBase<INodeInterface, void*> GetChunkRootNode() const;
    // Answers for the node of the given name, whereas INodeInterface::IsReadable works on the node
    // value itself.
    bool IsReadable(const std::string& name) const;

protected:
    // Kept in step with m_handle by SetHandle: both null, or the bitmap derived from this image.
    // Copying a value copies the pair without asking the library again.
    void* m_infoHandle = nullptr;
};

// A parameter set of an algorithm; the inherited handle is its node tree.
class IParamsInterface : public INodeTreeInterface
{
public:
    // Takes the handle of the set and derives the tree from it, which makes the inherited by-name
    // operations act on this set's nodes.
    void SetHandle(void* handle) override;
    // Gives the set's own handle, the one that DestroyParams and ExecuteAlgorithm need. Seen
    // through INodeTreeInterface, the same call would give the tree handle.
    void* GetHandle() const { return m_setHandle; }
    void* GetNodeTreeHandle() const { return m_handle; }

protected:
    // The set as the library created it; m_handle beside it is derived and must not be changed on
    // its own.
    void* m_setHandle = nullptr;
};

// A result set of an algorithm; the inherited handle is its node tree.
class IResultsInterface : public INodeTreeInterface
{
public:
    // Same scheme as IParamsInterface::SetHandle, with the lookup for result sets.
    void SetHandle(void* handle) override;
    void* GetHandle() const { return m_setHandle; }
    void* GetNodeTreeHandle() const { return m_handle; }

protected:
    // The handle that DestroyResults passes back; the inherited one is merely the view onto its
    // nodes.
    void* m_setHandle = nullptr;
};

// One image-processing algorithm. It creates and destroys its own parameter and result sets, and
// the sets are passed together with it to IImageProcAPIInterface::ExecuteAlgorithm.
class IAlgorithmInterface : public THandleBase<void*>
{
public:
    std::string GetName() const;
    std::string GetDescription() const;
    int GetClass() const;
    bool IsUsingSSE() const;
    void SetUsingSSE(bool use) const;
    // Creation and destruction are explicit: letting the returned value go out of scope releases
    // nothing, so each created set needs a matching DestroyParams.
    bool CreateParams(TInterfaceBase<IParamsInterface, void*>* params) const;
    bool CreateResults(TInterfaceBase<IResultsInterface, void*>* results) const;
    bool DestroyParams(const IParamsInterface& params) const;
    bool DestroyResults(const IResultsInterface& results) const;
};

// Root object for image processing, obtained from GetImageProcAPI. Algorithms are looked up here,
// while parameter and result sets are made by the algorithm itself.
class IImageProcAPIInterface : public THandleBase<void*>
{
public:
    std::vector<TInterfaceBase<IAlgorithmInterface, void*>> GetAllAlgorithms() const;
    uint32_t GetAlgorithmCount() const;
    TInterfaceBase<IAlgorithmInterface, void*> GetAlgorithmByIndex(uint32_t index) const;
    TInterfaceBase<IAlgorithmInterface, void*> GetAlgorithmByName(const std::string& name) const;
    // The setting of the whole API; IAlgorithmInterface has a pair of the same name that acts on a
    // single algorithm.
    bool IsUsingSSE() const;
    void SetUsingSSE(bool use) const;
    // There is no result to test: after the call a null handle in the bitmap value tells that none
    // was created.
    void CreateBitmap(TInterfaceBase<IImageBitmapInterface, void*>* bitmap) const;
    void DestroyBitmap(const IImageBitmapInterface& bitmap) const;
    // Images pass their bitmap handle; a null handle stands for "none".
    bool ExecuteAlgorithm(const IAlgorithmInterface& algorithm, const IImageBitmapInterface& input,
                          const IImageBitmapInterface& output, const IParamsInterface& params,
                          const IResultsInterface& results) const;
};

// The value every getter returns and the application stores: exactly the
// layout of TInterface, copied by value (the handles only). Final: a value
// kept in containers, never a base (the handle base has no virtual
// destructor).
template <class TInterface, class THandle>
class TInterfaceBase final : public TInterface
{
public:
    // The null value, for instance as the target of GetImageInfo or CreateParams, or to stand for
    // an omitted image or set in ExecuteAlgorithm.
    TInterfaceBase() = default;
    // SetHandle is called here and not in THandleBase because the interface part is fully
    // constructed by now, so an override such as IImageInfoInterface::SetHandle runs and fills
    // both handles. Called from the base constructor, it would reach the base version alone.
    explicit TInterfaceBase(THandle handle) { this->SetHandle(handle); }
};

// Handles compare, and order, by the handle value.
template <class TInterface, class THandle>
bool operator==(const TInterfaceBase<TInterface, THandle>& a, const TInterfaceBase<TInterface, THandle>& b)
{
    // Uses the GetHandle of the interface class: two images are equal when their info handles are,
    // without a look at the bitmap handles. Two null values are equal.
    return a.GetHandle() == b.GetHandle();
}

// Both operands must wrap the same interface type, so a device cannot be compared with a node by
// mistake although both hold a void*.
template <class TInterface, class THandle>
bool operator!=(const TInterfaceBase<TInterface, THandle>& a, const TInterfaceBase<TInterface, THandle>& b)
{
    return !(a == b);
}

template <class TInterface, class THandle>
bool operator<(const TInterfaceBase<TInterface, THandle>& a, const TInterfaceBase<TInterface, THandle>& b)
{
    // std::less gives a total order even for pointers to unrelated objects, which the built-in
    // comparison does not guarantee. This makes the values usable as keys of std::map and
    // std::set. The order follows addresses and carries no other meaning.
    return std::less<THandle>()(a.GetHandle(), b.GetHandle());
}

using IDevice = TInterfaceBase<IDeviceInterface, void*>;

// A read snapshot of the maps of the given nodes for the life of the object
// (BeginReadSnapshot and its matching EndReadSnapshot, in reverse order).
// Several nodes of one map simply nest.
class CNodeReadSnapshot
{
public:
    // Accepts any range whose elements convert to a const INodeInterface reference, such as a
    // vector of node values. The range is needed during construction only, because the handles are
    // copied.
    template <class TNodes>
    explicit CNodeReadSnapshot(const TNodes& nodes)
    {
        // An empty range holds nothing, and the destructor then has nothing to end.
        for (const INodeInterface& node : nodes) {
            // Only snapshots that really began are recorded. With nodes A, B and C where B
            // refuses, m_held is A, C, and B never sees an unmatched EndReadSnapshot. A refusal is
            // not reported to the caller.
            if (node.BeginReadSnapshot())
                m_held.emplace_back(node.GetHandle());
        }
    }
    ~CNodeReadSnapshot()
    {
        // Ends run from last to first, so snapshots that nest on one map are closed inner before
        // outer: A, C from above ends C and then A.
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it)
            it->EndReadSnapshot();
    }
    // A copy would end the same snapshots a second time. With copying deleted there is no move
    // either, so the object stays in the scope that created it.
    CNodeReadSnapshot(const CNodeReadSnapshot&) = delete;
    CNodeReadSnapshot& operator=(const CNodeReadSnapshot&) = delete;

private:
    // Nodes whose snapshot is held, in the order they began. The values hold handles only, so the
    // node tree has to outlive this object.
    std::vector<TInterfaceBase<INodeInterface, void*>> m_held;
};

// A library event as the application keeps it.
struct _EventMessage
{
    int priority = 0; // ovra_LOG_PRIORITY: 0 LOW, 1 NORMAL, 2 HIGH
    // The library's time stamp converted to std::time_t; zero when an event came without
    // information.
    std::time_t timestamp = 0;
    int type = 0; // ovra_LOG_TYPE: 0 INFO, 1 WARNING, 2 ERROR
    // Carried over from the library's record unchanged; nothing in this header acts on it.
    int reserved = 0;
    std::string text;
};
using EventMessage = _EventMessage;

// The application's receiver of library events; each operation runs where
// the C callback runs (ovra_CALLBACK_FUNCTION in Opticore.h: the calling
// thread for a call's own events, the camera API's event thread for the
// library's own) and does nothing unless overridden.
class ICallbackEvent
{
public:
    // Virtual so that an application may delete its handler through this base. Unregister it
    // before that: the lookup keeps a bare pointer and would go on calling it.
    virtual ~ICallbackEvent() = default;
    // The device arrives by value, so a handler may store it or pass it to another thread. That
    // copies the handle, not the device, and does not prolong the device's life.
    virtual void OnConnect(IDevice device) { (void)device; }
    virtual void OnDisconnect(IDevice device) { (void)device; }
    virtual void OnLog(IDevice device, _EventMessage message)
    {
        (void)device;
        (void)message;
    }
    // Has its own operation and is not forwarded to OnLog, so a handler that overrides OnLog alone
    // is not told of dropped devices.
    virtual void OnU3VDeviceDropped(IDevice device, _EventMessage message)
    {
        (void)device;
        (void)message;
    }
};

// Camera-API handle -> its registered handler. The mutex guards every access:
// the trampoline reads on the threads that deliver events while registration
// changes it. A call that raises events must not be made under it (its
// events arrive on the calling thread before the call returns).
struct SCallbackLookup
{
    // Not recursive: a handler runs with this mutex held, so it must not call RegisterCallback or
    // UnregisterCallback from inside an event, as the thread would then wait for itself.
    std::mutex mutex;
    // The pointers are not owned. An application keeps its handler alive until UnregisterCallback
    // has returned true.
    std::map<void*, ICallbackEvent*> handlers;
};
// An inline variable, so the source files of a program that include this header share one table.
// Separate copies would let a registration made in one file go unseen by a callback compiled in
// another.
inline SCallbackLookup s_callbackLookup;

// The one C callback: finds the handler of the camera API (user data) and
// calls the operation of the event; unknown types are log messages. The
// lock is held over the call, which only hands the event on (queued signals),
// so an unregistration never returns while a handler runs.
inline void CallbackEvent_Function(void* userData, void* device, uint32_t eventType, const _OVRA_CALLbackInfo* info)
{
    // Held until the function returns, over the handler call too. Events for different camera APIs
    // are therefore delivered one at a time, and a slow handler delays the others as well as any
    // registration.
    std::lock_guard<std::mutex> lock(s_callbackLookup.mutex);
    const auto it = s_callbackLookup.handlers.find(userData);
    // An event can arrive with no entry present, as UnregisterCallback removes the entry before it
    // tells the library. Such an event is dropped, as is one for a registered null handler.
    if (it == s_callbackLookup.handlers.end() || !it->second)
        return;
    ICallbackEvent* handler = it->second;
    // A null device pointer gives a value with a null handle, so a handler has to expect events
    // that belong to no device.
    const IDevice source(device);
    _EventMessage message;
    // Without information the message keeps its defaults: zero in the number fields and an empty
    // text. The text is copied, so the handler may keep the message after the library's record is
    // gone.
    if (info) {
        message.priority = static_cast<int>(info->priority);
        message.timestamp = static_cast<std::time_t>(info->timestamp);
        message.type = static_cast<int>(info->type);
        message.reserved = static_cast<int>(info->reserved);
        message.text = Text(info->message);
    }
    // Connect and disconnect pass the device alone and discard the message. The default branch
    // also catches event types added to the library later, which then show up as log messages
    // instead of getting lost.
    switch (eventType) {
    case OVRA_EVENT_DISCONNECT: handler->OnDisconnect(source); break;
    case OVRA_EVENT_U3V_DEVICE_DROPPED: handler->OnU3VDeviceDropped(source, message); break;
    case OVRA_EVENT_CONNECT: handler->OnConnect(source); break;
    default: handler->OnLog(source, message); break;
    }
}

// Visible to a user of the given level: beginner 0 <= expert 1 <= guru 2.
// The undefined visibility (99) of a missing node is never visible.
inline bool IsVisible(ovra_VISIBILITY visibility, ovra_VISIBILITY level)
{
    // For an expert level of 1, values 0 and 1 pass and 2 does not. A missing node fails at each
    // of the three levels, since 99 exceeds 2.
    return static_cast<int>(visibility) <= static_cast<int>(level);
}

// Initialization is separate from GetCameraAPI, which does not start the API by itself; the same
// holds for the image-processing pair below.
inline void InitCameraAPI()
{
    ovra_InitCameraAPI();
}
// Leaves wrapper values and s_callbackLookup untouched. Unregister handlers before this call and
// discard device, node and image values, as nothing here sets their handles to null.
inline void ExitCameraAPI()
{
    ovra_ExitCameraAPI();
}
// Wraps the library's pointer in a new value on each call. The values are interchangeable, and a
// null pointer from the library gives a value with a null handle.
inline TInterfaceBase<ICameraAPIInterface, void*> GetCameraAPI()
{
    return TInterfaceBase<ICameraAPIInterface, void*>(ovra_GetCameraAPI());
}
inline void InitImageProcAPI()
{
    ovra_InitImageProcAPI();
}
inline void ExitImageProcAPI()
{
    ovra_ExitImageProcAPI();
}
// Counterpart of GetCameraAPI with the same null convention. The two roots are independent values,
// and images move between them as bitmap handles.
inline TInterfaceBase<IImageProcAPIInterface, void*> GetImageProcAPI()
{
    return TInterfaceBase<IImageProcAPIInterface, void*>(ovra_GetImageProcAPI());
}

// ---- Methods that do more than forward ----

inline bool ICameraAPIInterface::RegisterCallback(ICallbackEvent* handler) const
{
    // Check, library call and insertion form one step under the lock. Two threads cannot both find
    // the slot free, and an event on another thread that arrives right after the library accepts
    // waits here until the entry exists instead of being dropped.
    std::lock_guard<std::mutex> lock(s_callbackLookup.mutex);
    // Even the same handler is refused a second time, so each successful registration pairs with
    // exactly one UnregisterCallback.
    if (s_callbackLookup.handlers.count(m_handle))
        return false;
    // The table is written only after the library accepts, so a refusal leaves no entry behind and
    // a later attempt can succeed.
    if (!ovra_ICameraAPI_RegisterCallback(m_handle, CallbackEvent_Function))
        return false;
    // A null handler is stored like any other: it occupies the slot, and its events are discarded
    // by CallbackEvent_Function.
    s_callbackLookup.handlers[m_handle] = handler;
    return true;
}

// The entry goes under the lock, the export is called outside it: the export
// waits for callbacks in progress, which need the lock to finish. When the
// library refuses, the entry comes back.
inline bool ICameraAPIInterface::UnregisterCallback(ICallbackEvent* handler) const
{
    {
        // This inner scope ends the lock before the export is called. Waiting in the export with
        // the lock held would deadlock with a callback that is blocked at its own lock.
        std::lock_guard<std::mutex> lock(s_callbackLookup.mutex);
        const auto it = s_callbackLookup.handlers.find(m_handle);
        // The handler has to match, so one part of an application cannot remove a handler that
        // another part registered.
        if (it == s_callbackLookup.handlers.end() || it->second != handler)
            return false;
        // From here on events find no entry and are dropped, so the handler receives nothing more
        // even while the export is still waiting.
        s_callbackLookup.handlers.erase(it);
    }
    // The same function pointer as in RegisterCallback is passed, together with the same handle.
    if (ovra_ICameraAPI_UnregisterCallback(m_handle, CallbackEvent_Function))
        return true;
    std::lock_guard<std::mutex> lock(s_callbackLookup.mutex);
    // emplace leaves an existing entry alone: if another thread registered a handler while the
    // lock was free, that one stays. Events that arrived in the gap are not repeated.
    s_callbackLookup.handlers.emplace(m_handle, handler);
    return false;
}

// Does not remove the image from the queue. Typical use is WaitForImage, then this call, then
// reading the pixels, then PopImage with the same value.
inline bool IDeviceInterface::GetImageInfo(TInterfaceBase<IImageInfoInterface, void*>* image) const
{
    void* info = nullptr;
    // The local starts out null and takes the export's pointer, so the caller's value is touched
    // just once, after the outcome is known.
    const bool ready = ovra_IDevice_GetImageInfo(m_handle, &info);
    // A null argument skips the store and still returns the result. When no image is ready the
    // value is reset, so a loop that reuses one value cannot go on reading the previous image.
    if (image)
        image->SetHandle(ready ? info : nullptr);
    return ready;
}

inline bool INodeInterface::IsWritable() const
{
    // The mode is read once and compared twice. Reading it for each comparison could mix two modes
    // if it changed in between.
    const ovra_ACCESS_MODE mode = GetAccessMode();
    return mode == ovra_ACCESS_MODE_WO || mode == ovra_ACCESS_MODE_RW;
}

// Together with IsWritable this splits the modes: RW satisfies both, WO and RO one each, and the
// remaining ones neither.
inline bool INodeInterface::IsReadable() const
{
    const ovra_ACCESS_MODE mode = GetAccessMode();
    return mode == ovra_ACCESS_MODE_RO || mode == ovra_ACCESS_MODE_RW;
}

// Any mode other than NI counts, so a node that exists but is currently not available still
// reports true.
inline bool INodeInterface::IsImplemented() const
{
    return GetAccessMode() != ovra_ACCESS_MODE_NI;
}

inline bool INodeInterface::IsAvailable() const
{
    // Relies on the numeric order of ovra_ACCESS_MODE: whatever lies above NA counts as available.
    // A null node with mode 5 therefore passes, and a caller who needs a usable node should ask
    // IsReadable or IsWritable instead.
    return GetAccessMode() > ovra_ACCESS_MODE_NA;
}

// Keeps the two handles in agreement; the bitmap is looked up once here, so reading pixels needs
// no further lookup.
inline void IImageInfoInterface::SetHandle(void* handle)
{
    m_infoHandle = handle;
    // Starting from null matters: if the handle is null or the export supplies nothing, the old
    // bitmap is replaced by null and does not linger beside the new info handle.
    void* bitmap = nullptr;
    if (handle)
        ovra_IImageInfo_GetImageBitmapHandle(handle, &bitmap);
    m_handle = bitmap;
}

// Derives the tree in the same way as the image class derives its bitmap. With a null handle no
// call is made and both members become null.
inline void IParamsInterface::SetHandle(void* handle)
{
    m_setHandle = handle;
    void* tree = nullptr;
    if (handle)
        ovra_IParams_GetINodeTreeHandle(handle, &tree);
    // Assigned directly: calling SetHandle again would re-enter this override.
    m_handle = tree;
}

// The lookup differs from that of parameter sets, so a parameter handle must not be passed here;
// as both are void* the compiler would not object.
inline void IResultsInterface::SetHandle(void* handle)
{
    m_setHandle = handle;
    void* tree = nullptr;
    if (handle)
        ovra_IResults_GetINodeTreeHandle(handle, &tree);
    m_handle = tree;
}

// The value is overwritten whatever the outcome: if the library leaves the handle null, the
// caller's value becomes null too. A set it held before is not destroyed, so destroy that one
// first.
inline bool IAlgorithmInterface::CreateParams(TInterfaceBase<IParamsInterface, void*>* params) const
{
    void* set = nullptr;
    const bool created = ovra_IAlgorithm_CreateParams(m_handle, &set);
    // SetHandle also fetches the node tree, so the parameters can be read and set by name as soon
    // as this returns.
    if (params)
        params->SetHandle(set);
    return created;
}

// Same contract as CreateParams; the value must be kept until DestroyResults, because the
// algorithm wrapper remembers no sets.
inline bool IAlgorithmInterface::CreateResults(TInterfaceBase<IResultsInterface, void*>* results) const
{
    void* set = nullptr;
    const bool created = ovra_IAlgorithm_CreateResults(m_handle, &set);
    if (results)
        results->SetHandle(set);
    return created;
}

inline bool IAlgorithmInterface::DestroyParams(const IParamsInterface& params) const
{
    // Passes the set handle, not the inherited tree handle. The caller's value is const and keeps
    // its handle, so it and its copies must not be used after a successful call.
    return ovra_IAlgorithm_DestroyParams(m_handle, params.GetHandle());
}

// Call it on the algorithm that created the results, since both handles go to the library.
inline bool IAlgorithmInterface::DestroyResults(const IResultsInterface& results) const
{
    return ovra_IAlgorithm_DestroyResults(m_handle, results.GetHandle());
}

// Any bitmap the value held before is merely forgotten, not destroyed. Pair each created bitmap
// with DestroyBitmap.
inline void IImageProcAPIInterface::CreateBitmap(TInterfaceBase<IImageBitmapInterface, void*>* bitmap) const
{
    void* handle = nullptr;
    ovra_IImageProcAPI_CreateBitmap(m_handle, &handle);
    if (bitmap)
        bitmap->SetHandle(handle);
}

inline void IImageProcAPIInterface::DestroyBitmap(const IImageBitmapInterface& bitmap) const
{
    // The qualified call picks the bitmap handle explicitly, independent of the GetHandle that
    // image classes put in front of it.
    ovra_IImageProcAPI_DestroyBitmap(m_handle, bitmap.IImageBitmapInterface::GetHandle());
}

// All arguments are references, so an optional one is omitted by passing a default-constructed
// value, whose handle is null.
inline bool IImageProcAPIInterface::ExecuteAlgorithm(const IAlgorithmInterface& algorithm,
                                                     const IImageBitmapInterface& input,
                                                     const IImageBitmapInterface& output,
                                                     const IParamsInterface& params,
                                                     const IResultsInterface& results) const
{
    return ovra_IImageProcAPI_ExecuteAlgorithm(
        m_handle, algorithm.GetHandle(), input.IImageBitmapInterface::GetHandle(),
        output.IImageBitmapInterface::GetHandle(), params.GetHandle(), results.GetHandle());
}

// ---- Forwarding methods ----

inline bool ICameraAPIInterface::FindGevDevice(uint32_t ip, double timeout) const
{
    return ovra_ICameraAPI_FindGevDevice(m_handle, ip, timeout);
}

inline void ICameraAPIInterface::FindAllDevices(double timeout, uint8_t flags, ovra_DEVICE_TYPE type) const
{
    ovra_ICameraAPI_FindAllDevices(m_handle, timeout, flags, type);
}

inline void ICameraAPIInterface::ClearSocketMap() const
{
    ovra_ICameraAPI_ClearSocketMap(m_handle);
}

inline std::vector<TInterfaceBase<IDeviceInterface, void*>> ICameraAPIInterface::GetAllDevices() const
{
    void** list_ = nullptr;
    uint32_t count_ = 0;
    // The library sets the pointer and the count. If it leaves them alone, the initial null and
    // zero produce an empty result.
    ovra_ICameraAPI_GetAllDevices(m_handle, &list_, &count_);
    std::vector<TInterfaceBase<IDeviceInterface, void*>> result;
    // Copied immediately, before another library call on this thread can reuse the buffer that
    // list_ points into.
    CopyHandles(list_, count_, result);
    return result;
}

inline std::vector<TInterfaceBase<IDeviceInterface, void*>> ICameraAPIInterface::GetDeviceByIp(uint32_t ip) const
{
    void** list_ = nullptr;
    uint32_t count_ = 0;
    ovra_ICameraAPI_GetDeviceByIp(m_handle, ip, &list_, &count_);
    std::vector<TInterfaceBase<IDeviceInterface, void*>> result;
    CopyHandles(list_, count_, result);
    return result;
}

// The address travels as one 64-bit number and is passed on without change of byte order.
inline TInterfaceBase<IDeviceInterface, void*> ICameraAPIInterface::GetDeviceByMac(uint64_t mac) const
{
    return TInterfaceBase<IDeviceInterface, void*>(ovra_ICameraAPI_GetDeviceByMac(m_handle, mac));
}

inline TInterfaceBase<IDeviceInterface, void*>
ICameraAPIInterface::GetDeviceBySerialNumber(const std::string& serial) const
{
    // The serial number is passed as a C string, so characters after an embedded zero would not be
    // seen.
    return TInterfaceBase<IDeviceInterface, void*>(ovra_ICameraAPI_GetDeviceBySerialNumber(m_handle, serial.c_str()));
}

inline void ICameraAPIInterface::SetHeartbeatTime(double seconds) const
{
    ovra_ICameraAPI_SetHeartbeatTime(m_handle, seconds);
}

inline double ICameraAPIInterface::GetHeartbeatTime() const
{
    return ovra_ICameraAPI_GetHeartbeatTime(m_handle);
}

inline bool ICameraAPIInterface::IsUsingKernelDriver() const
{
    return ovra_ICameraAPI_IsUsingKernelDriver(m_handle);
}

// The flag is passed through, so with clear set a second call need not report the same code; keep
// the result if it is needed twice.
inline uint16_t ICameraAPIInterface::GetLastError(bool clear) const
{
    return ovra_ICameraAPI_GetLastError(m_handle, clear);
}

// Like the other text getters, it returns an owned string, which is empty when the library gives
// no text.
inline std::string ICameraAPIInterface::GetAPIVersion() const
{
    return Text(ovra_ICameraAPI_GetAPIVersion(m_handle));
}

inline uint32_t ICameraAPIInterface::GetFrameBufferCount() const
{
    return ovra_ICameraAPI_GetFrameBufferCount(m_handle);
}

inline std::string ICameraAPIInterface::GetGevDriverVersion() const
{
    return Text(ovra_ICameraAPI_GetGevDriverVersion(m_handle));
}

inline std::string ICameraAPIInterface::GetU3VDriverVersion() const
{
    return Text(ovra_ICameraAPI_GetU3VDriverVersion(m_handle));
}

// Nodes of the camera API itself, not of a camera; they are ordinary node values with all node
// operations.
inline TInterfaceBase<INodeInterface, void*> ICameraAPIInterface::GetApiParametersNode(const std::string& name) const
{
    return TInterfaceBase<INodeInterface, void*>(ovra_ICameraAPI_GetApiParametersNode(m_handle, name.c_str()));
}

inline TInterfaceBase<INodeInterface, void*> ICameraAPIInterface::GetApiRootParametersNode() const
{
    return TInterfaceBase<INodeInterface, void*>(ovra_ICameraAPI_GetApiRootParametersNode(m_handle));
}

inline void ICameraAPIInterface::DeleteU3VDevice(const IDeviceInterface& device) const
{
    ovra_ICameraAPI_DeleteU3VDevice(m_handle, device.GetHandle());
}

inline ovra_DEVICE_TYPE IDeviceInterface::GetDeviceType() const
{
    return ovra_IDevice_GetDeviceType(m_handle);
}

inline bool IDeviceInterface::IsU3VDevice() const
{
    return ovra_IDevice_IsU3VDevice(m_handle);
}

inline uint32_t IDeviceInterface::GetIpAddress() const
{
    return ovra_IDevice_GetIpAddress(m_handle);
}

inline uint32_t IDeviceInterface::GetSubnetMask() const
{
    return ovra_IDevice_GetSubnetMask(m_handle);
}

inline uint32_t IDeviceInterface::GetGateway() const
{
    return ovra_IDevice_GetGateway(m_handle);
}

inline uint64_t IDeviceInterface::GetMacAddress() const
{
    return ovra_IDevice_GetMacAddress(m_handle);
}

inline uint32_t IDeviceInterface::GetVersion() const
{
    return ovra_IDevice_GetVersion(m_handle);
}

inline bool IDeviceInterface::IsBigEndianDevice() const
{
    return ovra_IDevice_IsBigEndianDevice(m_handle);
}

inline uint32_t IDeviceInterface::GetCharacterSet() const
{
    return ovra_IDevice_GetCharacterSet(m_handle);
}

// This mask and GetEnabledIpConfiguration are 32 bits wide, while SetIpConfiguration accepts 8.
// Converting a mask for the setter keeps its low byte: 0x105 would arrive as 0x05.
inline uint32_t IDeviceInterface::GetSupportedIpConfiguration() const
{
    return ovra_IDevice_GetSupportedIpConfiguration(m_handle);
}

inline uint32_t IDeviceInterface::GetEnabledIpConfiguration() const
{
    return ovra_IDevice_GetEnabledIpConfiguration(m_handle);
}

inline bool IDeviceInterface::SetIpConfiguration(uint8_t bits) const
{
    return ovra_IDevice_SetIpConfiguration(m_handle, bits);
}

inline std::string IDeviceInterface::GetManufacturerName() const
{
    return Text(ovra_IDevice_GetManufacturerName(m_handle));
}

inline std::string IDeviceInterface::GetModelName() const
{
    return Text(ovra_IDevice_GetModelName(m_handle));
}

inline std::string IDeviceInterface::GetDeviceVersion() const
{
    return Text(ovra_IDevice_GetDeviceVersion(m_handle));
}

inline std::string IDeviceInterface::GetManufacturerSpecificInfo() const
{
    return Text(ovra_IDevice_GetManufacturerSpecificInfo(m_handle));
}

inline std::string IDeviceInterface::GetSerialNumber() const
{
    return Text(ovra_IDevice_GetSerialNumber(m_handle));
}

inline std::string IDeviceInterface::GetUserDefinedName() const
{
    return Text(ovra_IDevice_GetUserDefinedName(m_handle));
}

// The boolean is the library's own verdict; the wrapper keeps no copy of the name, so
// GetUserDefinedName asks the library again.
inline bool IDeviceInterface::SetUserDefinedName(const std::string& name) const
{
    return ovra_IDevice_SetUserDefinedName(m_handle, name.c_str());
}

inline bool IDeviceInterface::ForceIpAddress(uint32_t ip, uint32_t mask, uint32_t gateway, _GEV_STATUS* status,
                                             double timeout, GVCP_FLAGS flags) const
{
    return ovra_IDevice_ForceIpAddress(m_handle, ip, mask, gateway, status, timeout, flags);
}

inline bool IDeviceInterface::IsSameSubnet() const
{
    return ovra_IDevice_IsSameSubnet(m_handle);
}

// Returns an int and not a bool, so the result should not be reduced to true or false without
// consulting Opticore.h.
inline int IDeviceInterface::IsValidIpMaskGw(uint32_t ip, uint32_t mask, uint32_t gateway, bool flag) const
{
    return ovra_IDevice_IsValidIpMaskGw(m_handle, ip, mask, gateway, flag);
}

inline bool IDeviceInterface::IsOnNetwork() const
{
    return ovra_IDevice_IsOnNetwork(m_handle);
}

inline bool IDeviceInterface::Connect() const
{
    return ovra_IDevice_Connect(m_handle);
}

// An explicit step: destroying the device value does not disconnect, since values do not own the
// device.
inline bool IDeviceInterface::Disconnect() const
{
    return ovra_IDevice_Disconnect(m_handle);
}

inline bool IDeviceInterface::IsConnected() const
{
    return ovra_IDevice_IsConnected(m_handle);
}

inline bool IDeviceInterface::SetRegister(uint32_t address, uint32_t value, _GEV_STATUS* status, double timeout,
                                          GVCP_FLAGS flags) const
{
    return ovra_IDevice_SetRegister(m_handle, address, value, status, timeout, flags);
}

inline bool IDeviceInterface::SetRegisterMulti(uint16_t count, uint32_t* addresses, uint32_t* values, uint16_t* index,
                                               _GEV_STATUS* status, double timeout, GVCP_FLAGS flags) const
{
    return ovra_IDevice_SetRegisterMulti(m_handle, count, addresses, values, index, status, timeout, flags);
}

inline bool IDeviceInterface::GetRegister(uint32_t address, uint32_t& value, _GEV_STATUS* status, double timeout,
                                          GVCP_FLAGS flags) const
{
    // The reference becomes the output pointer of the export; the wrapper gives the variable no
    // initial value, so initialize it if it is read after a failure.
    return ovra_IDevice_GetRegister(m_handle, address, &value, status, timeout, flags);
}

inline bool IDeviceInterface::GetRegisterMulti(uint16_t count, uint32_t* addresses, uint32_t* values, uint16_t* index,
                                               _GEV_STATUS* status, double timeout, GVCP_FLAGS flags) const
{
    return ovra_IDevice_GetRegisterMulti(m_handle, count, addresses, values, index, status, timeout, flags);
}

inline bool IDeviceInterface::GetMemory(uint32_t address, uint16_t length, uint8_t* data, _GEV_STATUS* status,
                                        double timeout, GVCP_FLAGS flags) const
{
    return ovra_IDevice_GetMemory(m_handle, address, length, data, status, timeout, flags);
}

// The data pointer is not const although the call writes to the device, so a caller with constant
// data needs a mutable copy.
inline bool IDeviceInterface::SetMemory(uint32_t address, uint16_t length, uint8_t* data, _GEV_STATUS* status,
                                        double timeout, GVCP_FLAGS flags) const
{
    return ovra_IDevice_SetMemory(m_handle, address, length, data, status, timeout, flags);
}

inline bool IDeviceInterface::GetMemoryU3V(uint64_t address, uint16_t length, uint8_t* data, _GEV_STATUS* status,
                                           double timeout, GVCP_FLAGS flags) const
{
    return ovra_IDevice_GetMemoryU3V(m_handle, address, length, data, status, timeout, flags);
}

inline bool IDeviceInterface::SetMemoryU3V(uint64_t address, uint16_t length, uint8_t* data, _GEV_STATUS* status,
                                           double timeout, GVCP_FLAGS flags) const
{
    return ovra_IDevice_SetMemoryU3V(m_handle, address, length, data, status, timeout, flags);
}

inline bool IDeviceInterface::WaitForImage(double timeout) const
{
    return ovra_IDevice_WaitForImage(m_handle, timeout);
}

inline bool IDeviceInterface::PopImage(const IImageInfoInterface& image) const
{
    return ovra_IDevice_PopImage(m_handle, image.GetHandle());
}

// Uses the info handle like PopImage, so a value that stands for a bitmap alone cannot be passed.
inline bool IDeviceInterface::HoldImage(const IImageInfoInterface& image) const
{
    return ovra_IDevice_HoldImage(m_handle, image.GetHandle());
}

inline bool IDeviceInterface::ClearImageBuffer() const
{
    return ovra_IDevice_ClearImageBuffer(m_handle);
}

inline bool IDeviceInterface::IsBufferEmpty() const
{
    return ovra_IDevice_IsBufferEmpty(m_handle);
}

inline bool IDeviceInterface::IsBufferFull() const
{
    return ovra_IDevice_IsBufferFull(m_handle);
}

inline bool IDeviceInterface::SetImageBufferFrameCount(uint32_t count) const
{
    return ovra_IDevice_SetImageBufferFrameCount(m_handle, count);
}

inline uint32_t IDeviceInterface::GetPendingImagesCount() const
{
    return ovra_IDevice_GetPendingImagesCount(m_handle);
}

inline bool IDeviceInterface::ResetImageQueue() const
{
    return ovra_IDevice_ResetImageQueue(m_handle);
}

inline bool IDeviceInterface::InitKernelImageQueue(uint32_t count) const
{
    return ovra_IDevice_InitKernelImageQueue(m_handle, count);
}

inline bool IDeviceInterface::InitUserImageQueue(uint32_t count) const
{
    return ovra_IDevice_InitUserImageQueue(m_handle, count);
}

inline bool IDeviceInterface::AddToUserImageQueue(void* buffer, uint32_t size) const
{
    // Here size is 32 bits wide, so the byte count of a buffer of 4 GiB or more does not fit.
    return ovra_IDevice_AddToUserImageQueue(m_handle, buffer, size);
}

// Expands to complete function definitions, hence no semicolon. It has to stand after
// TInterfaceBase is complete, as the bodies construct node values, and before the #undef lines at
// the end.
OVRA_DETAIL_DEFINE_BY_NAME_OPS(IDeviceInterface, IDevice)

inline TInterfaceBase<INodeInterface, void*> IDeviceInterface::GetStatisticsNode(const std::string& name) const
{
    return TInterfaceBase<INodeInterface, void*>(ovra_IDevice_GetStatisticsNode(m_handle, name.c_str()));
}

inline TInterfaceBase<INodeInterface, void*> IDeviceInterface::GetRootStatisticsNode() const
{
    return TInterfaceBase<INodeInterface, void*>(ovra_IDevice_GetRootStatisticsNode(m_handle));
}

// The basis of IsWritable, IsReadable, IsImplemented and IsAvailable, which interpret this one
// result and hold no state of their own.
inline ovra_ACCESS_MODE INodeInterface::GetAccessMode() const
{
    return ovra_INode_GetAccessMode(m_handle);
}

inline std::string INodeInterface::GetName(bool fullQualified) const
{
    return Text(ovra_INode_GetName(m_handle, fullQualified));
}

inline int INodeInterface::GetNameSpace() const
{
    return ovra_INode_GetNameSpace(m_handle);
}

// Feed the result to IsVisible together with the user's level.
inline ovra_VISIBILITY INodeInterface::GetVisibility() const
{
    return ovra_INode_GetVisibility(m_handle);
}

inline void INodeInterface::InvalidateNode() const
{
    ovra_INode_InvalidateNode(m_handle);
}

// The result decides whether an end call is due. CNodeReadSnapshot relies on this and is the
// simpler choice where a scope fits.
inline bool INodeInterface::BeginReadSnapshot() const
{
    return ovra_INode_BeginReadSnapshot(m_handle);
}

inline void INodeInterface::EndReadSnapshot() const
{
    ovra_INode_EndReadSnapshot(m_handle);
}

inline bool INodeInterface::IsCachable() const
{
    return ovra_INode_IsCachable(m_handle);
}

inline int INodeInterface::GetCachingMode() const
{
    return ovra_INode_GetCachingMode(m_handle);
}

inline int64_t INodeInterface::GetPollingTime() const
{
    return ovra_INode_GetPollingTime(m_handle);
}

inline std::string INodeInterface::GetToolTip() const
{
    return Text(ovra_INode_GetToolTip(m_handle));
}

inline std::string INodeInterface::GetDescription() const
{
    return Text(ovra_INode_GetDescription(m_handle));
}

inline std::string INodeInterface::GetDisplayName() const
{
    return Text(ovra_INode_GetDisplayName(m_handle));
}

inline std::string INodeInterface::GetEventID() const
{
    return Text(ovra_INode_GetEventID(m_handle));
}

inline bool INodeInterface::IsStreamable() const
{
    return ovra_INode_IsStreamable(m_handle);
}

// Has no result to test: an empty list can mean either no properties or a null list from the
// library.
inline void INodeInterface::GetPropertyNames(std::vector<std::string>& list) const
{
    const char** list_ = nullptr;
    uint32_t count_ = 0;
    ovra_INode_GetPropertyNames(m_handle, &list_, &count_);
    CopyTexts(list_, count_, list);
}

inline bool INodeInterface::GetProperty(const std::string& name, std::string& value, std::string& attribute) const
{
    const char* value_ = nullptr;
    const char* attribute_ = nullptr;
    const bool result_ = ovra_INode_GetProperty(m_handle, name.c_str(), &value_, &attribute_);
    // Assigned only when a text came back, unlike Text, which would replace the caller's string
    // with an empty one.
    if (value_)
        value = value_;
    if (attribute_)
        attribute = attribute_;
    return result_;
}

inline void INodeInterface::ImposeAccessMode(ovra_ACCESS_MODE mode) const
{
    ovra_INode_ImposeAccessMode(m_handle, mode);
}

inline void INodeInterface::ImposeVisibility(ovra_VISIBILITY visibility) const
{
    ovra_INode_ImposeVisibility(m_handle, visibility);
}

// A node without an alias is recognized by the null handle of the result when the export returns
// null.
inline TInterfaceBase<INodeInterface, void*> INodeInterface::GetAlias() const
{
    return TInterfaceBase<INodeInterface, void*>(ovra_INode_GetAlias(m_handle));
}

inline ovra_NODE_TYPE INodeInterface::GetNodeType() const
{
    return ovra_INode_GetNodeType(m_handle);
}

// Gives direct children as the export lists them; a walk over the whole tree calls this again for
// each returned node.
inline void INodeInterface::GetSubFeatures(std::vector<TInterfaceBase<INodeInterface, void*>>& list) const
{
    void** list_ = nullptr;
    uint32_t count_ = 0;
    ovra_INode_GetSubFeatures(m_handle, &list_, &count_);
    CopyHandles(list_, count_, list);
}

inline bool INodeInterface::IsSelector() const
{
    return ovra_INode_IsSelector(m_handle);
}

inline void INodeInterface::GetSelectedFeatures(std::vector<TInterfaceBase<INodeInterface, void*>>& list) const
{
    void** list_ = nullptr;
    uint32_t count_ = 0;
    ovra_INode_GetSelectedFeatures(m_handle, &list_, &count_);
    CopyHandles(list_, count_, list);
}

// The reverse direction of GetSelectedFeatures. Both replace the caller's vector, so one vector
// should not be shared between the two calls if both results are needed.
inline void INodeInterface::GetSelectingFeatures(std::vector<TInterfaceBase<INodeInterface, void*>>& list) const
{
    void** list_ = nullptr;
    uint32_t count_ = 0;
    ovra_INode_GetSelectingFeatures(m_handle, &list_, &count_);
    CopyHandles(list_, count_, list);
}

OVRA_NODE_VALUE_GETTERS(OVRA_DETAIL_DEFINE_NODE_GETTER)
OVRA_NODE_VALUE_SETTERS(OVRA_DETAIL_DEFINE_NODE_SETTER)

inline bool INodeInterface::GetFloatNodeUnit(std::string& unit) const
{
    const char* unit_ = nullptr;
    const bool result_ = ovra_INode_GetFloatNodeUnit(m_handle, &unit_);
    // The unit and the result are independent: the string is replaced whenever a text was given,
    // even if the call returned false.
    if (unit_)
        unit = unit_;
    return result_;
}

inline bool INodeInterface::GetEnumNodeValuesList(std::vector<std::string>& list) const
{
    const char** list_ = nullptr;
    uint32_t count_ = 0;
    const bool result_ = ovra_INode_GetEnumNodeValuesList(m_handle, &list_, &count_);
    // Runs without testing result_, so that the vector never keeps entries of an earlier node
    // after a failed call.
    CopyTexts(list_, count_, list);
    return result_;
}

// The entries are themselves nodes, so a caller can ask each for its display name or access mode;
// GetEnumNodeValuesList gives the plain texts instead.
inline bool INodeInterface::GetEnumNodeEntriesList(std::vector<TInterfaceBase<INodeInterface, void*>>& list) const
{
    void** list_ = nullptr;
    uint32_t count_ = 0;
    const bool result_ = ovra_INode_GetEnumNodeEntriesList(m_handle, &list_, &count_);
    CopyHandles(list_, count_, list);
    return result_;
}

inline bool INodeInterface::CommandNodeExecute() const
{
    return ovra_INode_CommandNodeExecute(m_handle);
}

inline bool INodeInterface::GetStringNodeValue(std::string& value) const
{
    const char* value_ = nullptr;
    const bool result_ = ovra_INode_GetStringNodeValue(m_handle, &value_);
    // The text is read up to its first zero character. If the library gives none, the old content
    // stays, so judge by the returned result and not by an empty string.
    if (value_)
        value = value_;
    return result_;
}

inline bool INodeInterface::SetStringNodeValue(const std::string& value) const
{
    // Transfers a C string: a value with an embedded zero is cut there, and binary data belongs in
    // SetRegisterNodeValue, which passes a length.
    return ovra_INode_SetStringNodeValue(m_handle, value.c_str());
}

inline bool INodeInterface::SetRegisterNodeValue(const uint8_t* data, uint64_t length) const
{
    return ovra_INode_SetRegisterNodeValue(m_handle, data, length);
}

// The buffer belongs to the caller and is filled in place, unlike texts, which are copied out of
// the library.
inline bool INodeInterface::GetRegisterNodeValue(uint8_t* data, uint64_t length) const
{
    return ovra_INode_GetRegisterNodeValue(m_handle, data, length);
}

inline bool INodeInterface::GetRegisterNodeLength(uint64_t& value) const
{
    return ovra_INode_GetRegisterNodeLength(m_handle, &value);
}

inline bool INodeInterface::GetRegisterNodeAddress(uint64_t& value) const
{
    return ovra_INode_GetRegisterNodeAddress(m_handle, &value);
}

// The second family of by-name bodies. Parameter and result sets inherit them, and they act on
// m_handle, which those classes keep pointed at their node tree.
OVRA_DETAIL_DEFINE_BY_NAME_OPS(INodeTreeInterface, INodeTree)

inline uint64_t IImageInfoInterface::GetTimestamp() const
{
    // The image's own methods use m_infoHandle. Passing m_handle would give the library the bitmap
    // in place of the image, and as both are void* the compiler could not notice.
    return ovra_IImageInfo_GetTimestamp(m_infoHandle);
}

inline uint64_t IImageInfoInterface::GetCameraTimestamp() const
{
    return ovra_IImageInfo_GetCameraTimestamp(m_infoHandle);
}

inline bool IImageInfoInterface::GetOffset(uint32_t& x, uint32_t& y) const
{
    return ovra_IImageInfo_GetOffset(m_infoHandle, &x, &y);
}

inline uint32_t IImageInfoInterface::GetImageID() const
{
    return ovra_IImageInfo_GetImageID(m_infoHandle);
}

inline uint32_t IImageInfoInterface::GetMissingPackets() const
{
    return ovra_IImageInfo_GetMissingPackets(m_infoHandle);
}

// A chunk node belongs to this image's data, so do not use it after the image has been given back
// with PopImage.
inline TInterfaceBase<INodeInterface, void*> IImageInfoInterface::GetChunkNode(const std::string& name) const
{
    return TInterfaceBase<INodeInterface, void*>(ovra_IImageInfo_GetChunkNode(m_infoHandle, name.c_str()));
}

inline TInterfaceBase<INodeInterface, void*> IImageInfoInterface::GetChunkRootNode() const
{
    return TInterfaceBase<INodeInterface, void*>(ovra_IImageInfo_GetChunkRootNode(m_infoHandle));
}

inline bool IImageInfoInterface::IsReadable(const std::string& name) const
{
    return ovra_IImageInfo_IsReadable(m_infoHandle, name.c_str());
}

inline uint8_t* IImageBitmapInterface::GetRawData(uint32_t line) const
{
    // Bitmap methods use m_handle, which for a received image is the bitmap found by SetHandle.
    // The same code thus serves both kinds of value.
    return ovra_IImageBitmap_GetRawData(m_handle, line);
}

inline uint32_t IImageBitmapInterface::GetRawDataSize() const
{
    return ovra_IImageBitmap_GetRawDataSize(m_handle);
}

inline uint32_t IImageBitmapInterface::GetLineSize() const
{
    return ovra_IImageBitmap_GetLineSize(m_handle);
}

// Order matters at the call site: x is the first output of the export and y the second, in
// GetPadding as well.
inline bool IImageBitmapInterface::GetSize(uint32_t& x, uint32_t& y) const
{
    return ovra_IImageBitmap_GetSize(m_handle, &x, &y);
}

inline bool IImageBitmapInterface::GetPadding(uint32_t& x, uint32_t& y) const
{
    return ovra_IImageBitmap_GetPadding(m_handle, &x, &y);
}

inline bool IImageBitmapInterface::GetPixelType(uint32_t& type) const
{
    return ovra_IImageBitmap_GetPixelType(m_handle, &type);
}

// Acts on the library's bitmap, so every value that holds this handle sees the new geometry.
inline bool IImageBitmapInterface::Resize(uint32_t pixelType, uint32_t sizeX, uint32_t sizeY, uint32_t paddingX,
                                          uint32_t paddingY) const
{
    return ovra_IImageBitmap_Resize(m_handle, pixelType, sizeX, sizeY, paddingX, paddingY);
}

inline void IImageBitmapInterface::Reset() const
{
    ovra_IImageBitmap_Reset(m_handle);
}

// As with devices, the vector holds handles only; copying it creates no further algorithms.
inline std::vector<TInterfaceBase<IAlgorithmInterface, void*>> IImageProcAPIInterface::GetAllAlgorithms() const
{
    void** list_ = nullptr;
    uint32_t count_ = 0;
    ovra_IImageProcAPI_GetAllAlgorithms(m_handle, &list_, &count_);
    std::vector<TInterfaceBase<IAlgorithmInterface, void*>> result;
    CopyHandles(list_, count_, result);
    return result;
}

inline uint32_t IImageProcAPIInterface::GetAlgorithmCount() const
{
    return ovra_IImageProcAPI_GetAlgorithmCount(m_handle);
}

// The index is not checked here against GetAlgorithmCount; what comes back for one out of range is
// the export's answer, wrapped as it is.
inline TInterfaceBase<IAlgorithmInterface, void*> IImageProcAPIInterface::GetAlgorithmByIndex(uint32_t index) const
{
    return TInterfaceBase<IAlgorithmInterface, void*>(ovra_IImageProcAPI_GetAlgorithmByIndex(m_handle, index));
}

inline TInterfaceBase<IAlgorithmInterface, void*>
IImageProcAPIInterface::GetAlgorithmByName(const std::string& name) const
{
    return TInterfaceBase<IAlgorithmInterface, void*>(ovra_IImageProcAPI_GetAlgorithmByName(m_handle, name.c_str()));
}

inline bool IImageProcAPIInterface::IsUsingSSE() const
{
    return ovra_IImageProcAPI_IsUsingSSE(m_handle);
}

inline void IImageProcAPIInterface::SetUsingSSE(bool use) const
{
    ovra_IImageProcAPI_SetUsingSSE(m_handle, use);
}

// Gives an owned copy, so it can be kept as a key for a later GetAlgorithmByName.
inline std::string IAlgorithmInterface::GetName() const
{
    return Text(ovra_IAlgorithm_GetName(m_handle));
}

inline std::string IAlgorithmInterface::GetDescription() const
{
    return Text(ovra_IAlgorithm_GetDescription(m_handle));
}

inline int IAlgorithmInterface::GetClass() const
{
    return ovra_IAlgorithm_GetClass(m_handle);
}

inline bool IAlgorithmInterface::IsUsingSSE() const
{
    return ovra_IAlgorithm_IsUsingSSE(m_handle);
}

// Applies through the algorithm's handle, so every value that refers to the same algorithm shares
// the setting.
inline void IAlgorithmInterface::SetUsingSSE(bool use) const
{
    ovra_IAlgorithm_SetUsingSSE(m_handle, use);
}

// The generating macros are this header's own business.
#undef OVRA_DETAIL_DECLARE_BY_NAME_GETTER
#undef OVRA_DETAIL_DECLARE_BY_NAME_SETTER
#undef OVRA_DETAIL_DECLARE_BY_NAME_OPS
#undef OVRA_DETAIL_DECLARE_NODE_GETTER
#undef OVRA_DETAIL_DECLARE_NODE_SETTER
#undef OVRA_DETAIL_DECLARE_NODE_VALUE_OPS
#undef OVRA_DETAIL_DEFINE_BY_NAME_GETTER
#undef OVRA_DETAIL_DEFINE_BY_NAME_SETTER
#undef OVRA_DETAIL_DEFINE_BY_NAME_OPS
#undef OVRA_DETAIL_BY_NAME_GETTER_OF_IDevice
#undef OVRA_DETAIL_BY_NAME_SETTER_OF_IDevice
#undef OVRA_DETAIL_BY_NAME_GETTER_OF_INodeTree
#undef OVRA_DETAIL_BY_NAME_SETTER_OF_INodeTree
#undef OVRA_DETAIL_DEFINE_NODE_GETTER
#undef OVRA_DETAIL_DEFINE_NODE_SETTER

} // namespace ovra

#endif
