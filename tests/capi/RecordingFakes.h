// Fakes of the camera API and of one device that write every call they
// receive, with its arguments, into a call list, and answer values that differ
// per operation: a forward that reaches the wrong operation, drops or swaps an
// argument, or loses an out-parameter shows up in the list or the result.
// With `failWith` set, every operation throws after recording its call.
#pragma once

#include "devices/IDevice.h"
#include "stream/IImageInfo.h"
#include "api/IOpticoreAPI.h"

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <string>
#include <vector>

namespace capitest {

using namespace ovra;

// The quotes keep text apart from the bare words the other overloads write: the string "null" is
// logged with quotes, a null pointer without. Quotes inside the text are not escaped.
inline std::string Arg(const std::string& text)
{
    return "\"" + text + "\"";
}
// The null test has to come first, because building a std::string from a null pointer is
// undefined. String literals passed to Note land here too, since a non-template overload wins over
// the equally good templates.
inline std::string Arg(const char* text)
{
    return text == nullptr ? "null" : Arg(std::string(text));
}
// Without this overload a bool would reach the stream in the general template and be logged as 1
// or 0, the same as an integer argument.
inline std::string Arg(bool value)
{
    return value ? "true" : "false";
}
// Pointers are logged only as null or not null, since their addresses change from run to run and
// could not be compared with a fixed text.
template <class T>
std::string Arg(const T* pointer)
{
    return pointer == nullptr ? "null" : "ptr";
}
// Needed beside the const version: for a pointer to non-const data the general template would
// otherwise be the better match and would print the address.
template <class T>
std::string Arg(T* pointer)
{
    return pointer == nullptr ? "null" : "ptr";
}
// Enums are logged by number. Eight-bit integers are widened first because a stream prints them as
// characters: 7 must appear as "7", not as a control character. Other numbers use the stream's
// defaults, so integers are decimal (0xCAFE becomes 51966) and doubles show six significant
// digits.
template <class T>
std::string Arg(const T& value)
{
    std::ostringstream text;
    if constexpr (std::is_enum_v<T>)
        text << static_cast<long long>(value);
    else if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int8_t>)
        text << static_cast<int>(value);
    else
        text << value;
    return text.str();
}

// Base of both fakes. Each object has its own list, in the order the calls arrived. Nothing locks
// it, so calls on one object must not overlap between threads.
class CCallLog
{
public:
    // Mutable because const operations record themselves too.
    mutable std::vector<std::string> calls;
    bool failWith = false;

protected:
    // Builds one entry from the operation and its arguments. The comma fold runs left to right, so
    // arguments keep their order and `first` suppresses the comma before the first one:
    // Note("FindDevice", 1, 0.5) gives FindDevice(1,0.5), and no arguments give empty brackets.
    // The Arg overloads must stay declared above this class, as argument-dependent lookup would
    // not find them for built-in types or std::string.
    template <class... A>
    void Note(const char* op, const A&... args) const
    {
        std::string call = std::string(op) + "(";
        bool first = true;
        ((call += (first ? "" : ",") + Arg(args), first = false), ...);
        calls.push_back(call + ")");
        // The throw comes after the entry is stored but before the operation does anything else,
        // so out-parameters and the fake's state keep their earlier values.
        if (failWith)
            throw std::out_of_range("forward failed");
    }
};

// The handle the C interface hands out for an object: its interface's address.
inline void* Handle(IOpticoreAPI& api)
{
    // Taking the interface by reference converts a fake to its interface before the address loses
    // its type. A void pointer made straight from the concrete object could differ, as the fakes
    // have two bases, and casting it back to the interface would then go wrong.
    return static_cast<void*>(&api);
}
inline void* Handle(IDevice& device)
{
    return static_cast<void*>(&device);
}

// Gives a recognisable handle per number: FakeNode(7) is 0x1070. There is no object at that
// address, so it may be compared but not dereferenced. The fakes use 1 to 8 once each, which lets
// a test tell which operation a node came from.
inline void* FakeNode(int n)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x1000 + 0x10 * n));
}

// Answers are fixed and independent of each other; they do not describe one consistent device.
// Where a lookup has a const and a non-const form, the const one logs " const" after its name and
// returns an empty node, so a test can see which of them was reached.
class CRecordingDevice : public IDevice, public CCallLog
{
public:
    // What the list operations hand out.
    std::vector<std::string> enumValues{"Mono8", "BayerRG8"};
    std::vector<INodeInterface> enumEntries{INodeInterface(FakeNode(7)), INodeInterface(FakeNode(8))};
    // Set by the test and not owned here. While it is null, GetImageInfo reports failure.
    IImageInfo* image = nullptr;

    ovra_DEVICE_TYPE GetDeviceType() const override
    {
        Note("GetDeviceType");
        return ovra_DEVICE_TYPE_GEV;
    }
    bool IsU3VDevice() const override
    {
        Note("IsU3VDevice");
        return true;
    }
    std::uint32_t GetIpAddress() const override
    {
        Note("GetIpAddress");
        // CRecordingApi::GetDeviceByIp compares against this value, so a search for any other
        // address does not find the fake.
        return 0x0A4D000A;
    }
    std::uint32_t GetSubnetMask() const override
    {
        Note("GetSubnetMask");
        return 0xFFFFFF00;
    }
    std::uint32_t GetGateway() const override
    {
        Note("GetGateway");
        return 0x0A4D0001;
    }
    std::uint64_t GetMacAddress() const override
    {
        Note("GetMacAddress");
        // Bits above the 48th are set, so cutting the value to 32 or 48 bits on the way shows in
        // the result.
        return 0x0011223344556677ull;
    }
    std::uint32_t GetVersion() const override
    {
        Note("GetVersion");
        return 0x00020001;
    }
    bool IsBigEndianDevice() const override
    {
        Note("IsBigEndianDevice");
        return true;
    }
    std::uint32_t GetCharacterSet() const override
    {
        Note("GetCharacterSet");
        return 1;
    }
    std::uint32_t GetSupportedIpConfiguration() const override
    {
        Note("GetSupportedIpConfiguration");
        return 7;
    }
    std::uint32_t GetEnabledIpConfiguration() const override
    {
        Note("GetEnabledIpConfiguration");
        // Differs from the supported configuration's 7, so a mix-up of the two getters is visible.
        return 6;
    }
    bool SetIpConfiguration(std::uint8_t bits) override
    {
        Note("SetIpConfiguration", bits);
        return true;
    }
    std::string GetManufacturerName() const override
    {
        Note("GetManufacturerName");
        return "maker";
    }
    std::string GetModelName() const override
    {
        Note("GetModelName");
        return "model";
    }
    std::string GetDeviceVersion() const override
    {
        Note("GetDeviceVersion");
        return "1.2";
    }
    std::string GetManufacturerSpecificInfo() const override
    {
        Note("GetManufacturerSpecificInfo");
        return "info";
    }
    std::string GetSerialNumber() const override
    {
        Note("GetSerialNumber");
        return "SN1";
    }
    std::string GetUserDefinedName() const override
    {
        Note("GetUserDefinedName");
        return "user";
    }
    bool SetUserDefinedName(const std::string& name) override
    {
        Note("SetUserDefinedName", name);
        return true;
    }
    bool ForceIpAddress(std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway, _GEV_STATUS* status,
                        double timeout, GVCP_FLAGS flags) override
    {
        Note("ForceIpAddress", ip, mask, gateway, status, timeout, flags);
        return Status(status);
    }
    bool Connect() override
    {
        // The `connected` field is left alone here: after a Disconnect, IsConnected stays false
        // until a test sets the field again.
        Note("Connect");
        return true;
    }
    void Disconnect() override
    {
        Note("Disconnect");
        connected = false;
    }
    bool IsConnected() const override
    {
        Note("IsConnected");
        return connected;
    }
    bool IsSameSubnet() const override
    {
        Note("IsSameSubnet");
        return true;
    }
    std::int32_t IsValidIpMaskGw(std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway, bool flag) override
    {
        Note("IsValidIpMaskGw", ip, mask, gateway, flag);
        // Neither 0 nor 1, so a forward that squeezes the result into a bool changes it.
        return 4;
    }
    bool IsOnNetwork() const override
    {
        Note("IsOnNetwork");
        return true;
    }
    bool SetRegister(std::uint32_t address, std::uint32_t value, _GEV_STATUS* status, double timeout,
                     GVCP_FLAGS flags) override
    {
        Note("SetRegister", address, value, status, timeout, flags);
        return Status(status);
    }
    bool SetRegisterMulti(std::uint16_t count, const std::uint32_t* addresses, const std::uint32_t* values,
                          std::uint16_t* index, _GEV_STATUS* status, double timeout, GVCP_FLAGS flags) override
    {
        // Logging the last element of both arrays ties them to the count: with a count of 3,
        // elements 2 are logged and the index becomes 2. The count must be at least 1 and both
        // arrays present, as a count of 0 would read before their start.
        Note("SetRegisterMulti", count, addresses[count - 1], values[count - 1], index, status, timeout, flags);
        if (index != nullptr)
            *index = static_cast<std::uint16_t>(count - 1);
        return Status(status);
    }
    bool GetRegister(std::uint32_t address, std::uint32_t* value, _GEV_STATUS* status, double timeout,
                     GVCP_FLAGS flags) override
    {
        Note("GetRegister", address, value, status, timeout, flags);
        if (value != nullptr)
            *value = 0xCAFE;
        return Status(status);
    }
    bool GetRegisterMulti(std::uint16_t count, const std::uint32_t* addresses, std::uint32_t* values,
                          std::uint16_t* index, _GEV_STATUS* status, double timeout, GVCP_FLAGS flags) override
    {
        Note("GetRegisterMulti", count, addresses[count - 1], values, index, status, timeout, flags);
        // Only the last value is written; earlier ones stay as the caller left them. The index
        // becomes the count itself, 3 for three registers, where SetRegisterMulti answers 2. The
        // count must be at least 1.
        values[count - 1] = 0xBEEF;
        if (index != nullptr)
            *index = count;
        return Status(status);
    }
    bool GetMemory(std::uint32_t address, std::uint16_t length, std::uint8_t* data, _GEV_STATUS* status, double timeout,
                   GVCP_FLAGS flags) override
    {
        Note("GetMemory", address, length, data, status, timeout, flags);
        // Writing the last byte shows that the caller's full length is carried back. The length
        // must be at least 1 and the buffer present.
        data[length - 1] = 0x5A;
        return Status(status);
    }
    bool SetMemory(std::uint32_t address, std::uint16_t length, const std::uint8_t* data, _GEV_STATUS* status,
                   double timeout, GVCP_FLAGS flags) override
    {
        // The content is logged through its last byte, since a pointer would appear only as "ptr".
        // A length of 0 is not allowed here.
        Note("SetMemory", address, length, static_cast<int>(data[length - 1]), status, timeout, flags);
        return Status(status);
    }
    bool GetMemoryU3V(std::uint64_t address, std::uint16_t length, std::uint8_t* data, _GEV_STATUS* status,
                      double timeout, GVCP_FLAGS flags) override
    {
        Note("GetMemoryU3V", address, length, data, status, timeout, flags);
        // The first byte is written with another value than in GetMemory, which writes the last,
        // so the two reads cannot be confused.
        data[0] = 0xA5;
        return Status(status);
    }
    bool SetMemoryU3V(std::uint64_t address, std::uint16_t length, const std::uint8_t* data, _GEV_STATUS* status,
                      double timeout, GVCP_FLAGS flags) override
    {
        Note("SetMemoryU3V", address, length, static_cast<int>(data[0]), status, timeout, flags);
        return Status(status);
    }
    bool WaitForImage(double timeout) override
    {
        Note("WaitForImage", timeout);
        return true;
    }
    bool GetImageInfo(IImageInfo** info) override
    {
        // The out-pointer is logged before it is written, and must not be null. With no image set,
        // the caller gets a null image as well as false.
        Note("GetImageInfo", info);
        *info = image;
        return image != nullptr;
    }
    bool PopImage(IImageInfo* info) override
    {
        // Logs whether the caller passed back the very pointer that GetImageInfo hands out, which
        // a plain "ptr" would not tell.
        Note("PopImage", info == image ? "image" : "other");
        return true;
    }
    bool HoldImage(IImageInfo* info) override
    {
        Note("HoldImage", info == image ? "image" : "other");
        return true;
    }
    bool ClearImageBuffer() override
    {
        Note("ClearImageBuffer");
        return true;
    }
    bool IsBufferEmpty() override
    {
        Note("IsBufferEmpty");
        return true;
    }
    bool IsBufferFull() override
    {
        Note("IsBufferFull");
        return true;
    }
    bool SetImageBufferFrameCount(std::uint32_t count) override
    {
        Note("SetImageBufferFrameCount", count);
        return true;
    }
    std::uint32_t GetPendingImagesCount() override
    {
        Note("GetPendingImagesCount");
        return 3;
    }
    INodeInterface GetNode(const std::string& name) override
    {
        Note("GetNode", name);
        return INodeInterface(FakeNode(1));
    }
    INodeInterface GetNode(const std::string& name) const override
    {
        Note("GetNode const", name);
        return INodeInterface();
    }
    INodeInterface GetRootNode() override
    {
        Note("GetRootNode");
        return INodeInterface(FakeNode(2));
    }
    bool IsImplemented(const std::string& name) override
    {
        Note("IsImplemented", name);
        return true;
    }
    bool IsAvailable(const std::string& name) override
    {
        Note("IsAvailable", name);
        return true;
    }
    bool GetIntegerNodeValue(const std::string& name, std::int64_t& value) const override
    {
        // A negative answer shows whether the sign survives the forward.
        return Out("GetIntegerNodeValue", name, value, std::int64_t{-5});
    }
    bool SetIntegerNodeValue(const std::string& name, std::int64_t value) override
    {
        Note("SetIntegerNodeValue", name, value);
        return true;
    }
    bool GetIntegerNodeMin(const std::string& name, std::int64_t& value) const override
    {
        return Out("GetIntegerNodeMin", name, value, std::int64_t{16});
    }
    bool GetIntegerNodeMax(const std::string& name, std::int64_t& value) const override
    {
        return Out("GetIntegerNodeMax", name, value, std::int64_t{4096});
    }
    bool GetIntegerNodeIncrement(const std::string& name, std::int64_t& value) const override
    {
        return Out("GetIntegerNodeIncrement", name, value, std::int64_t{8});
    }
    bool GetIntegerNodeRepresentation(const std::string& name, ovra_REPRESENTATION& value) const override
    {
        return Out("GetIntegerNodeRepresentation", name, value, ovra_REPRESENTATION_HEX_NUMBER);
    }
    bool GetFloatNodeValue(const std::string& name, double& value) const override
    {
        return Out("GetFloatNodeValue", name, value, 2.5);
    }
    bool SetFloatNodeValue(const std::string& name, double value) override
    {
        Note("SetFloatNodeValue", name, value);
        return true;
    }
    bool GetFloatNodeMin(const std::string& name, double& value) const override
    {
        return Out("GetFloatNodeMin", name, value, -1.5);
    }
    bool GetFloatNodeMax(const std::string& name, double& value) const override
    {
        return Out("GetFloatNodeMax", name, value, 99.5);
    }
    bool GetFloatNodeIncrement(const std::string& name, double& value) const override
    {
        return Out("GetFloatNodeIncrement", name, value, 0.25);
    }
    bool GetFloatNodeUnit(const std::string& name, std::string& unit) const override
    {
        return Out("GetFloatNodeUnit", name, unit, std::string("us"));
    }
    bool GetFloatNodeRepresentation(const std::string& name, ovra_REPRESENTATION& value) const override
    {
        return Out("GetFloatNodeRepresentation", name, value, ovra_REPRESENTATION_LOGARITHMIC);
    }
    bool GetEnumNodeValuesList(const std::string& name, std::vector<std::string>& symbolics) const override
    {
        // The whole list is copied over the caller's, replacing what was in it.
        return Out("GetEnumNodeValuesList", name, symbolics, enumValues);
    }
    bool GetEnumNodeEntriesList(const std::string& name, std::vector<INodeInterface>& entries) const override
    {
        return Out("GetEnumNodeEntriesList", name, entries, enumEntries);
    }
    bool GetStringNodeValue(const std::string& name, std::string& value) const override
    {
        return Out("GetStringNodeValue", name, value, std::string("text"));
    }
    bool SetStringNodeValue(const std::string& name, const std::string& value) override
    {
        Note("SetStringNodeValue", name, value);
        return true;
    }
    // Like the real device: always false, output untouched.
    bool GetStringNodeMaxLength(const std::string& name, std::int64_t&) const override
    {
        Note("GetStringNodeMaxLength", name);
        return false;
    }
    bool GetBooleanNodeValue(const std::string& name, bool& value) const override
    {
        return Out("GetBooleanNodeValue", name, value, true);
    }
    bool SetBooleanNodeValue(const std::string& name, bool value) override
    {
        Note("SetBooleanNodeValue", name, value);
        return true;
    }
    bool CommandNodeExecute(const std::string& name) override
    {
        Note("CommandNodeExecute", name);
        return true;
    }
    bool CommandNodeIsDone(const std::string& name, bool& done) const override
    {
        return Out("CommandNodeIsDone", name, done, true);
    }
    INodeInterface GetStatisticsNode(const std::string& name) override
    {
        Note("GetStatisticsNode", name);
        return INodeInterface(FakeNode(3));
    }
    INodeInterface GetStatisticsNode(const std::string& name) const override
    {
        Note("GetStatisticsNode const", name);
        return INodeInterface();
    }
    INodeInterface GetRootStatisticsNode() override
    {
        Note("GetRootStatisticsNode");
        return INodeInterface(FakeNode(4));
    }
    bool ResetImageQueue() override
    {
        Note("ResetImageQueue");
        return true;
    }
    bool InitKernelImageQueue(std::uint32_t count) override
    {
        Note("InitKernelImageQueue", count);
        return true;
    }
    bool InitUserImageQueue(std::uint32_t count) override
    {
        Note("InitUserImageQueue", count);
        return true;
    }
    bool AddToUserImageQueue(void* buffer, std::uint32_t size) override
    {
        // The buffer appears only as null or not null; the size is logged by value.
        Note("AddToUserImageQueue", buffer, size);
        return true;
    }

    bool connected = true;
    // The answer of the lookups by name; "missing" is a feature that is not there.
    bool NameFound(const std::string& name) const { return name != "missing"; }

private:
    // Reports a busy status together with a true result, so a test can check that both travel
    // separately. A null status pointer is accepted.
    bool Status(_GEV_STATUS* status) const
    {
        if (status != nullptr)
            *status = GEV_STATUS_BUSY;
        return true;
    }
    // Common path of the getters by name: log the name, then either return false with the output
    // untouched or store the answer. T is deduced from both value and answer, so their types must
    // match exactly; hence the explicit std::int64_t and std::string at the calls.
    template <class T>
    bool Out(const char* op, const std::string& name, T& value, const T& answer) const
    {
        Note(op, name);
        if (!NameFound(name))
            return false;
        value = answer;
        return true;
    }
};

// The API counterpart, with a call list separate from those of its devices. Its public fields let
// a test choose the answers before the call.
class CRecordingApi : public IOpticoreAPI, public CCallLog
{
public:
    // Borrowed pointers: the test keeps the devices alive for as long as the fake may use them.
    std::vector<IDevice*> devices;
    ICallbackEvent* handler = nullptr;
    // When false, registering and unregistering are refused and `handler` keeps its previous
    // value.
    bool callbackAnswer = true;
    std::string gevVersion = "gev 1.0";
    std::string u3vVersion = "u3v 2.0";

    bool FindDevice(std::uint32_t ip, double timeout) override
    {
        Note("FindDevice", ip, timeout);
        return true;
    }
    void FindAllDevices(double timeout, std::uint8_t flags, ovra_DEVICE_TYPE filter) override
    {
        Note("FindAllDevices", timeout, flags, filter);
    }
    void ClearSocketMap() override { Note("ClearSocketMap"); }
    std::vector<IDevice*> GetAllDevices() override
    {
        Note("GetAllDevices");
        return devices;
    }
    std::vector<IDevice*> GetDeviceByIp(std::uint32_t ip) override
    {
        Note("GetDeviceByIp", ip);
        std::vector<IDevice*> found;
        // Asking a device for its address adds a GetIpAddress entry to that device's own list, and
        // throws if that device has failWith set.
        for (IDevice* device : devices)
            if (device->GetIpAddress() == ip)
                found.push_back(device);
        return found;
    }
    IDevice* GetDeviceByMac(std::uint64_t mac) override
    {
        Note("GetDeviceByMac", mac);
        // The MAC is logged but not matched. This lookup answers the first device and the one by
        // serial number the last, so two devices in the list are needed to tell them apart.
        return devices.empty() ? nullptr : devices.front();
    }
    IDevice* GetDeviceBySerialNumber(const std::string& serial) override
    {
        Note("GetDeviceBySerialNumber", serial);
        return devices.empty() ? nullptr : devices.back();
    }
    void SetHeartbeatTime(double seconds) override { Note("SetHeartbeatTime", seconds); }
    double GetHeartbeatTime() override
    {
        Note("GetHeartbeatTime");
        return 3.5;
    }
    bool RegisterCallback(ICallbackEvent* h) override
    {
        Note("RegisterCallback", h);
        if (callbackAnswer)
            handler = h;
        return callbackAnswer;
    }
    bool UnregisterCallback() override
    {
        Note("UnregisterCallback");
        if (callbackAnswer)
            handler = nullptr;
        return callbackAnswer;
    }
    bool IsUsingKernelDriver() override
    {
        Note("IsUsingKernelDriver");
        return true;
    }
    std::uint16_t GetLastError(bool clear) override
    {
        Note("GetLastError", clear);
        // The code is copied before it is cleared: the first clearing read returns 8 and the next
        // 0, while a read without clearing changes nothing.
        const std::uint16_t code = lastError;
        if (clear)
            lastError = 0;
        return code;
    }
    std::string GetAPIVersion() override
    {
        Note("GetAPIVersion");
        return "4.1.0";
    }
    std::uint32_t GetFrameBufferCount() override
    {
        Note("GetFrameBufferCount");
        return 10;
    }
    std::string GetGevDriverVersion() override
    {
        Note("GetGevDriverVersion");
        return gevVersion;
    }
    std::string GetU3VDriverVersion() override
    {
        Note("GetU3VDriverVersion");
        return u3vVersion;
    }
    INodeInterface GetApiParametersNode(const std::string& name) override
    {
        Note("GetApiParametersNode", name);
        // The name "missing" gives a null handle, the same convention as in the device's lookups.
        return INodeInterface(name == "missing" ? nullptr : FakeNode(5));
    }
    INodeInterface GetApiParametersNode(const char* name) override
    {
        // Logged under its own name and answered with an empty node whatever the name, so a call
        // that picks this overload is visible. A null name is logged as null.
        Note("GetApiParametersNode char", name);
        return INodeInterface();
    }
    INodeInterface GetApiRootParametersNode() override
    {
        Note("GetApiRootParametersNode");
        return INodeInterface(FakeNode(6));
    }
    // The device is neither destroyed nor taken out of `devices`.
    void DeleteU3VDevice(IDevice* device) override { Note("DeleteU3VDevice", device); }

    // Starts at a nonzero code so that the first read can be told from an empty answer.
    std::uint16_t lastError = 8;
};

} // namespace capitest
