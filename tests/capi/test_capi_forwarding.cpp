// Every camera-API and device export reaches the operation of its name with
// its arguments, hands back its result and out-parameters, and answers its
// neutral value when the handle is null or the operation throws.
#include "Opticore.h"

#include "RecordingFakes.h"
#include "CaughtFailure.h"
#include "LibraryLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <set>
#include <functional>
#include <string>
#include <vector>

using namespace capitest;

namespace {

// Turns one result or out-parameter into the text a row compares. At an equal match a plain
// overload beats the template, so bool, const char* and void* take the routes written for them,
// and other types, such as integers, doubles and enumerations, fall to the template.
std::string R(bool value)
{
    return Arg(value);
}
std::string R(const char* text)
{
    return Arg(text);
}
template <class T>
std::string R(const T& value)
{
    return Arg(value);
}
// A pointer's value differs from run to run, so it is reduced to whether it is null. A row that
// must tell one pointer from another compares it inside its body, as the GetNode row does with
// FakeNode(1), and reports the bool.
std::string R(void* pointer)
{
    return pointer == nullptr ? "null" : "ptr";
}

// Braces with commas cannot appear in a row's body (it is a macro argument).
// One export: how to call it on a handle (result and out-parameters as text),
// the calls the object must see, the result, and the neutral answer.
struct SRow
{
    // The text up to the first space must be the export's name without its prefix, because the log
    // check and the header coverage test both cut it there. What follows the space is a free label
    // for a variant, as in "GetRegister null status".
    const char* name;
    // CheckTable runs this three times: on a recording object, on a throwing one and on null. The
    // body must therefore set its out-variables afresh on each run, or a value written by the
    // first call would show up in the neutral answer.
    std::function<std::string(void*)> call;
    std::vector<std::string> calls;
    std::string result;
    // One text serves both the throwing operation and the null handle. Where the body prints an
    // out-variable, this also pins what the variable holds after the failure: "false 77" means the
    // caller's 77 was left alone.
    std::string neutral;
};

// The body brings its own semicolons and return. The lambda captures nothing, so the body sees h,
// its own locals and names at namespace scope. A Calls list of two or more entries needs
// parentheses of its own, as in the Disconnect row, because the preprocessor would split it at the
// comma inside the braces.
#define ROW(name, body, calls, result, neutral)                           \
    SRow                                                                  \
    {                                                                     \
        name, [](void* h) -> std::string { body }, calls, result, neutral \
    }

using Calls = std::vector<std::string>;

// The primary template has no definition, so a table for a further object type needs a
// specialization here before CheckTable can be used with it.
template <class Object>
const char* ExportPrefix();
template <>
const char* ExportPrefix<CRecordingDevice>()
{
    return "ovra_IDevice_";
}
template <>
const char* ExportPrefix<CRecordingApi>()
{
    return "ovra_ICameraAPI_";
}

// The library log's events while it lives.
class CLogCapture
{
public:
    CLogCapture()
    {
        // Done for each capture and before the sink goes in, so that failures caught in earlier
        // rows have no bearing on the events counted for this one.
        ovra::ForgetCaughtExceptions();
        // The sink holds a pointer to this object, so it must be taken out before the object dies;
        // the destructor does that by putting the former sink back. Captures that overlap have to
        // end in reverse order of creation, which scoped variables give. The number and the first
        // string of an event are dropped and its text alone is kept.
        m_previous = ovra::SetLibraryLogSink([this](std::int32_t, const std::string&, const std::string& text) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_texts.push_back(text);
        });
    }
    ~CLogCapture() { ovra::SetLibraryLogSink(m_previous); }
    // Returns a copy made under the lock, so the caller can look through the events while the sink
    // may still be adding more.
    std::vector<std::string> Texts()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_texts;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_texts;
    ovra::LibraryLogSink m_previous;
};

// Runs each row on two fresh objects, one that records and one set to throw, and then on null.
// Fresh objects keep the recorded calls of one row out of the next. The setup runs on both, so
// they differ in failWith alone.
template <class Object, class Setup>
void CheckTable(const std::vector<SRow>& rows, Setup setup)
{
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        Object object;
        setup(object);
        EXPECT_EQ(row.call(Handle(object)), row.result);
        // Compares the whole list, so an extra, missing or reordered call fails the row. For rows
        // whose result equals their neutral answer, such as GetDeviceByMac with "null", this is
        // what shows that the export reached the object.
        EXPECT_EQ(object.calls, row.calls);

        Object failing;
        setup(failing);
        failing.failWith = true;
        // Created after the successful call, so an event logged by that call is not counted
        // against this row.
        CLogCapture log;
        EXPECT_EQ(row.call(Handle(failing)), row.neutral) << "operation threw";
        // The reason is not lost at the barrier: one event names the export,
        // the handle and the exception's text.
        const std::vector<std::string> texts = log.Texts();
        // Must be fatal, since texts[0] is read below. It returns from CheckTable, so a wrong
        // number of events also ends the check of the rows that follow. The texts were copied
        // before the null call, so an event from a null handle is not counted.
        ASSERT_EQ(texts.size(), 1u);
        const std::string rowName = row.name;
        // Rebuilds the full export name. For the row "SetRegister null status" on a device, the
        // text before the first space gives "ovra_IDevice_SetRegister". A name without a space is
        // taken whole, because find then returns npos.
        const std::string export_ = ExportPrefix<Object>() + rowName.substr(0, rowName.find(' '));
        // A reverse search starting at position 0 can match at the very start and nowhere else, so
        // this is a prefix test. The handle's value follows the prefix and is left unchecked
        // because it varies.
        EXPECT_EQ(texts[0].rfind(export_ + " failed on handle ", 0), 0u) << texts[0];
        EXPECT_NE(texts[0].find(": forward failed."), std::string::npos) << texts[0];

        EXPECT_EQ(row.call(nullptr), row.neutral) << "null handle";
    }
}

// The numbers are chosen so that a narrowed or sign-changed type shows. 4294967040 is 0xFFFFFF00
// and would turn negative as a signed 32-bit value, and 4822678189205111 does not fit 32 bits at
// all. Arguments within a call differ, as in IsValidIpMaskGw(1,2,3,true), so swapped ones are
// noticed. Disconnect makes two calls on the device in a fixed order, and a null name reaches
// SetUserDefinedName as an empty string.
const std::vector<SRow> kDeviceScalars = {
    ROW("GetDeviceType", return R(ovra_IDevice_GetDeviceType(h));, Calls{"GetDeviceType()"}, "2", "99"),
    ROW("IsU3VDevice", return R(ovra_IDevice_IsU3VDevice(h));, Calls{"IsU3VDevice()"}, "true", "false"),
    ROW("GetIpAddress", return R(ovra_IDevice_GetIpAddress(h));, Calls{"GetIpAddress()"}, "172818442", "0"),
    ROW("GetSubnetMask", return R(ovra_IDevice_GetSubnetMask(h));, Calls{"GetSubnetMask()"}, "4294967040", "0"),
    ROW("GetGateway", return R(ovra_IDevice_GetGateway(h));, Calls{"GetGateway()"}, "172818433", "0"),
    ROW("GetMacAddress", return R(ovra_IDevice_GetMacAddress(h));, Calls{"GetMacAddress()"}, "4822678189205111", "0"),
    ROW("GetVersion", return R(ovra_IDevice_GetVersion(h));, Calls{"GetVersion()"}, "131073", "0"),
    ROW("IsBigEndianDevice", return R(ovra_IDevice_IsBigEndianDevice(h));
        , Calls{"IsBigEndianDevice()"}, "true", "false"),
    ROW("GetCharacterSet", return R(ovra_IDevice_GetCharacterSet(h));, Calls{"GetCharacterSet()"}, "1", "0"),
    ROW("GetSupportedIpConfiguration", return R(ovra_IDevice_GetSupportedIpConfiguration(h));
        , Calls{"GetSupportedIpConfiguration()"}, "7", "0"),
    ROW("GetEnabledIpConfiguration", return R(ovra_IDevice_GetEnabledIpConfiguration(h));
        , Calls{"GetEnabledIpConfiguration()"}, "6", "0"),
    ROW("SetIpConfiguration", return R(ovra_IDevice_SetIpConfiguration(h, 5));
        , Calls{"SetIpConfiguration(5)"}, "true", "false"),
    ROW("SetUserDefinedName", return R(ovra_IDevice_SetUserDefinedName(h, "line 3"));
        , Calls{"SetUserDefinedName(\"line 3\")"}, "true", "false"),
    ROW("SetUserDefinedName null", return R(ovra_IDevice_SetUserDefinedName(h, nullptr));
        , Calls{"SetUserDefinedName(\"\")"}, "true", "false"),
    ROW("IsSameSubnet", return R(ovra_IDevice_IsSameSubnet(h));, Calls{"IsSameSubnet()"}, "true", "false"),
    ROW("IsValidIpMaskGw", return R(ovra_IDevice_IsValidIpMaskGw(h, 1, 2, 3, true));
        , Calls{"IsValidIpMaskGw(1,2,3,true)"}, "4", "0"),
    ROW("IsOnNetwork", return R(ovra_IDevice_IsOnNetwork(h));, Calls{"IsOnNetwork()"}, "true", "false"),
    ROW("Connect", return R(ovra_IDevice_Connect(h));, Calls{"Connect()"}, "true", "false"),
    ROW("Disconnect", return R(ovra_IDevice_Disconnect(h));, (Calls{"Disconnect()", "IsConnected()"}), "true", "false"),
    ROW("IsConnected", return R(ovra_IDevice_IsConnected(h));, Calls{"IsConnected()"}, "true", "false"),
    ROW("WaitForImage", return R(ovra_IDevice_WaitForImage(h, 0.75));, Calls{"WaitForImage(0.75)"}, "true", "false"),
    ROW("ClearImageBuffer", return R(ovra_IDevice_ClearImageBuffer(h));, Calls{"ClearImageBuffer()"}, "true", "false"),
    ROW("IsBufferEmpty", return R(ovra_IDevice_IsBufferEmpty(h));, Calls{"IsBufferEmpty()"}, "true", "false"),
    ROW("IsBufferFull", return R(ovra_IDevice_IsBufferFull(h));, Calls{"IsBufferFull()"}, "true", "false"),
    ROW("SetImageBufferFrameCount", return R(ovra_IDevice_SetImageBufferFrameCount(h, 12));
        , Calls{"SetImageBufferFrameCount(12)"}, "true", "false"),
    ROW("GetPendingImagesCount", return R(ovra_IDevice_GetPendingImagesCount(h));
        , Calls{"GetPendingImagesCount()"}, "3", "0"),
    ROW("ResetImageQueue", return R(ovra_IDevice_ResetImageQueue(h));, Calls{"ResetImageQueue()"}, "true", "false"),
    ROW("InitKernelImageQueue", return R(ovra_IDevice_InitKernelImageQueue(h, 4));
        , Calls{"InitKernelImageQueue(4)"}, "true", "false"),
    ROW("InitUserImageQueue", return R(ovra_IDevice_InitUserImageQueue(h, 5));
        , Calls{"InitUserImageQueue(5)"}, "true", "false"),
    ROW("AddToUserImageQueue", static char buffer[8]; return R(ovra_IDevice_AddToUserImageQueue(h, buffer, 8));
        , Calls{"AddToUserImageQueue(ptr,8)"}, "true", "false"),
};

// The neutral answer is an empty string, written here with its quotes, so a C caller can use the
// returned text without testing it for null first.
const std::vector<SRow> kDeviceTexts = {
    ROW("GetManufacturerName", return R(ovra_IDevice_GetManufacturerName(h));
        , Calls{"GetManufacturerName()"}, "\"maker\"", "\"\""),
    ROW("GetModelName", return R(ovra_IDevice_GetModelName(h));, Calls{"GetModelName()"}, "\"model\"", "\"\""),
    ROW("GetDeviceVersion", return R(ovra_IDevice_GetDeviceVersion(h));
        , Calls{"GetDeviceVersion()"}, "\"1.2\"", "\"\""),
    ROW("GetManufacturerSpecificInfo", return R(ovra_IDevice_GetManufacturerSpecificInfo(h));
        , Calls{"GetManufacturerSpecificInfo()"}, "\"info\"", "\"\""),
    ROW("GetSerialNumber", return R(ovra_IDevice_GetSerialNumber(h));, Calls{"GetSerialNumber()"}, "\"SN1\"", "\"\""),
    ROW("GetUserDefinedName", return R(ovra_IDevice_GetUserDefinedName(h));
        , Calls{"GetUserDefinedName()"}, "\"user\"", "\"\""),
};

// Status pointers are passed through: written when given, null passed on.
// SetRegister and GetRegister always hand the device a status of their own:
// a failure leaves it for GetLastError, and the caller's pointer gets it.
const std::vector<SRow> kDeviceRegisters = {
    ROW("ForceIpAddress", _GEV_STATUS s = GEV_STATUS_SUCCESS;
        bool ok = ovra_IDevice_ForceIpAddress(h, 10, 11, 12, &s, 0.5, 1); return R(ok) + " " + R(s);
        , Calls{"ForceIpAddress(10,11,12,ptr,0.5,1)"}, "true 32775", "false 0"),
    ROW("SetRegister", _GEV_STATUS s = GEV_STATUS_SUCCESS; bool ok = ovra_IDevice_SetRegister(h, 0x10, 5, &s, 0.25, 1);
        return R(ok) + " " + R(s);, Calls{"SetRegister(16,5,ptr,0.25,1)"}, "true 32775", "false 0"),
    ROW("SetRegister null status", return R(ovra_IDevice_SetRegister(h, 0x10, 5, nullptr, 0.25, 0));
        , Calls{"SetRegister(16,5,ptr,0.25,0)"}, "true", "false"),
    ROW("GetRegister", uint32_t v = 1; _GEV_STATUS s = GEV_STATUS_SUCCESS;
        bool ok = ovra_IDevice_GetRegister(h, 0x20, &v, &s, 0.5, 1); return R(ok) + " " + R(v) + " " + R(s);
        , Calls{"GetRegister(32,ptr,ptr,0.5,1)"}, "true 51966 32775", "false 1 0"),
    ROW("GetRegister null status", uint32_t v = 1; bool ok = ovra_IDevice_GetRegister(h, 0x20, &v, nullptr, 0.5, 1);
        return R(ok) + " " + R(v);, Calls{"GetRegister(32,ptr,ptr,0.5,1)"}, "true 51966", "false 1"),
    ROW("SetRegisterMulti", uint32_t a[2] = {}; uint32_t v[2] = {}; a[1] = 8; v[1] = 2; uint16_t i = 9;
        bool ok = ovra_IDevice_SetRegisterMulti(h, 2, a, v, &i, nullptr, 1.0, 1); return R(ok) + " " + R(i);
        , Calls{"SetRegisterMulti(2,8,2,ptr,ptr,1,1)"}, "true 1", "false 9"),
    ROW("GetRegisterMulti", uint32_t a[2] = {}; uint32_t v[2] = {}; a[1] = 8; uint16_t i = 9;
        _GEV_STATUS s = GEV_STATUS_SUCCESS; bool ok = ovra_IDevice_GetRegisterMulti(h, 2, a, v, &i, &s, 1.0, 1);
        return R(ok) + " " + R(v[1]) + " " + R(i) + " " + R(s);
        , Calls{"GetRegisterMulti(2,8,ptr,ptr,ptr,1,1)"}, "true 48879 2 32775", "false 0 9 0"),
    ROW("GetMemory", uint8_t d[4] = {}; bool ok = ovra_IDevice_GetMemory(h, 0x100, 4, d, nullptr, 0.5, 1);
        return R(ok) + " " + R(int(d[3]));, Calls{"GetMemory(256,4,ptr,ptr,0.5,1)"}, "true 90", "false 0"),
    ROW("SetMemory", uint8_t d[4] = {}; d[3] = 7; _GEV_STATUS s = GEV_STATUS_SUCCESS;
        bool ok = ovra_IDevice_SetMemory(h, 0x100, 4, d, &s, 0.5, 1); return R(ok) + " " + R(s);
        , Calls{"SetMemory(256,4,7,ptr,0.5,1)"}, "true 32775", "false 0"),
    ROW("GetMemoryU3V", uint8_t d[2] = {};
        bool ok = ovra_IDevice_GetMemoryU3V(h, 0x100000000ull, 2, d, nullptr, 0.5, 0);
        return R(ok) + " " + R(int(d[0]));, Calls{"GetMemoryU3V(4294967296,2,ptr,null,0.5,0)"}, "true 165", "false 0"),
    ROW("SetMemoryU3V", uint8_t d[2] = {}; d[0] = 3;
        bool ok = ovra_IDevice_SetMemoryU3V(h, 0x100000000ull, 2, d, nullptr, 0.5, 0); return R(ok);
        , Calls{"SetMemoryU3V(4294967296,2,3,null,0.5,0)"}, "true", "false"),
};

// Features by name: the name goes through as text, values come back through
// the pointer, a missing feature leaves the caller's value alone.
const std::vector<SRow> kDeviceFeatures = {
    ROW("GetNode", return R(ovra_IDevice_GetNode(h, "Width") == FakeNode(1));
        , Calls{"GetNode(\"Width\")"}, "true", "false"),
    ROW("GetRootNode", return R(ovra_IDevice_GetRootNode(h) == FakeNode(2));, Calls{"GetRootNode()"}, "true", "false"),
    ROW("GetStatisticsNode", return R(ovra_IDevice_GetStatisticsNode(h, "Frames") == FakeNode(3));
        , Calls{"GetStatisticsNode(\"Frames\")"}, "true", "false"),
    ROW("GetRootStatisticsNode", return R(ovra_IDevice_GetRootStatisticsNode(h) == FakeNode(4));
        , Calls{"GetRootStatisticsNode()"}, "true", "false"),
    ROW("IsImplemented", return R(ovra_IDevice_IsImplemented(h, "Gain"));
        , Calls{"IsImplemented(\"Gain\")"}, "true", "false"),
    ROW("IsAvailable", return R(ovra_IDevice_IsAvailable(h, "Gain"));, Calls{"IsAvailable(\"Gain\")"}, "true", "false"),
    ROW("GetIntegerNodeValue", int64_t v = 77; bool ok = ovra_IDevice_GetIntegerNodeValue(h, "Width", &v);
        return R(ok) + " " + R(v);, Calls{"GetIntegerNodeValue(\"Width\")"}, "true -5", "false 77"),
    ROW("GetIntegerNodeValue missing", int64_t v = 77; bool ok = ovra_IDevice_GetIntegerNodeValue(h, "missing", &v);
        return R(ok) + " " + R(v);, Calls{"GetIntegerNodeValue(\"missing\")"}, "false 77", "false 77"),
    ROW("GetIntegerNodeValue null out", return R(ovra_IDevice_GetIntegerNodeValue(h, "Width", nullptr));
        , Calls{"GetIntegerNodeValue(\"Width\")"}, "true", "false"),
    ROW("SetIntegerNodeValue", return R(ovra_IDevice_SetIntegerNodeValue(h, "Width", -640));
        , Calls{"SetIntegerNodeValue(\"Width\",-640)"}, "true", "false"),
    ROW("GetIntegerNodeMin", int64_t v = 0; bool ok = ovra_IDevice_GetIntegerNodeMin(h, "Width", &v);
        return R(ok) + " " + R(v);, Calls{"GetIntegerNodeMin(\"Width\")"}, "true 16", "false 0"),
    ROW("GetIntegerNodeMax", int64_t v = 0; bool ok = ovra_IDevice_GetIntegerNodeMax(h, "Width", &v);
        return R(ok) + " " + R(v);, Calls{"GetIntegerNodeMax(\"Width\")"}, "true 4096", "false 0"),
    ROW("GetIntegerNodeIncrement", int64_t v = 0; bool ok = ovra_IDevice_GetIntegerNodeIncrement(h, "Width", &v);
        return R(ok) + " " + R(v);, Calls{"GetIntegerNodeIncrement(\"Width\")"}, "true 8", "false 0"),
    ROW("GetIntegerNodeRepresentation", ovra_REPRESENTATION v = ovra_REPRESENTATION_UNDEFINED;
        bool ok = ovra_IDevice_GetIntegerNodeRepresentation(h, "Width", &v); return R(ok) + " " + R(v);
        , Calls{"GetIntegerNodeRepresentation(\"Width\")"}, "true 4", "false 7"),
    ROW("GetFloatNodeValue", double v = 0; bool ok = ovra_IDevice_GetFloatNodeValue(h, "Gain", &v);
        return R(ok) + " " + R(v);, Calls{"GetFloatNodeValue(\"Gain\")"}, "true 2.5", "false 0"),
    ROW("SetFloatNodeValue", return R(ovra_IDevice_SetFloatNodeValue(h, "Gain", 1.25));
        , Calls{"SetFloatNodeValue(\"Gain\",1.25)"}, "true", "false"),
    ROW("GetFloatNodeMin", double v = 0; bool ok = ovra_IDevice_GetFloatNodeMin(h, "Gain", &v);
        return R(ok) + " " + R(v);, Calls{"GetFloatNodeMin(\"Gain\")"}, "true -1.5", "false 0"),
    ROW("GetFloatNodeMax", double v = 0; bool ok = ovra_IDevice_GetFloatNodeMax(h, "Gain", &v);
        return R(ok) + " " + R(v);, Calls{"GetFloatNodeMax(\"Gain\")"}, "true 99.5", "false 0"),
    ROW("GetFloatNodeIncrement", double v = 0; bool ok = ovra_IDevice_GetFloatNodeIncrement(h, "Gain", &v);
        return R(ok) + " " + R(v);, Calls{"GetFloatNodeIncrement(\"Gain\")"}, "true 0.25", "false 0"),
    ROW("GetFloatNodeRepresentation", ovra_REPRESENTATION v = ovra_REPRESENTATION_UNDEFINED;
        bool ok = ovra_IDevice_GetFloatNodeRepresentation(h, "Gain", &v); return R(ok) + " " + R(v);
        , Calls{"GetFloatNodeRepresentation(\"Gain\")"}, "true 1", "false 7"),
    ROW("GetFloatNodeUnit", const char* u = nullptr; bool ok = ovra_IDevice_GetFloatNodeUnit(h, "Gain", &u);
        return R(ok) + " " + R(u);, Calls{"GetFloatNodeUnit(\"Gain\")"}, "true \"us\"", "false \"us\""),
    ROW("GetStringNodeValue", const char* t = nullptr; bool ok = ovra_IDevice_GetStringNodeValue(h, "Name", &t);
        return R(ok) + " " + R(t);, Calls{"GetStringNodeValue(\"Name\")"}, "true \"text\"", "false \"text\""),
    ROW("SetStringNodeValue", return R(ovra_IDevice_SetStringNodeValue(h, "Name", "abc"));
        , Calls{"SetStringNodeValue(\"Name\",\"abc\")"}, "true", "false"),
    ROW("GetStringNodeMaxLength", int64_t v = 3; bool ok = ovra_IDevice_GetStringNodeMaxLength(h, "Name", &v);
        return R(ok) + " " + R(v);, Calls{"GetStringNodeMaxLength(\"Name\")"}, "false 3", "false 3"),
    ROW("GetBooleanNodeValue", bool v = false; bool ok = ovra_IDevice_GetBooleanNodeValue(h, "Flag", &v);
        return R(ok) + " " + R(v);, Calls{"GetBooleanNodeValue(\"Flag\")"}, "true true", "false false"),
    ROW("SetBooleanNodeValue", return R(ovra_IDevice_SetBooleanNodeValue(h, "Flag", true));
        , Calls{"SetBooleanNodeValue(\"Flag\",true)"}, "true", "false"),
    ROW("CommandNodeExecute", return R(ovra_IDevice_CommandNodeExecute(h, "AcquisitionStart"));
        , Calls{"CommandNodeExecute(\"AcquisitionStart\")"}, "true", "false"),
    ROW("CommandNodeIsDone", bool v = false; bool ok = ovra_IDevice_CommandNodeIsDone(h, "AcquisitionStart", &v);
        return R(ok) + " " + R(v);, Calls{"CommandNodeIsDone(\"AcquisitionStart\")"}, "true true", "false false"),
    ROW("GetEnumNodeValuesList", const char** l = nullptr; uint32_t n = 9;
        bool ok = ovra_IDevice_GetEnumNodeValuesList(h, "PixelFormat", &l, &n);
        return R(ok) + " " + R(n) + (n == 2 ? " " + R(l[0]) + " " + R(l[1]) : std::string());
        , Calls{"GetEnumNodeValuesList(\"PixelFormat\")"}, "true 2 \"Mono8\" \"BayerRG8\"", "false 9"),
    ROW("GetEnumNodeEntriesList", void** l = nullptr; uint32_t n = 9;
        bool ok = ovra_IDevice_GetEnumNodeEntriesList(h, "PixelFormat", &l, &n);
        return R(ok) + " " + R(n) +
               (n == 2 ? " " + R(l[0] == FakeNode(7)) + " " + R(l[1] == FakeNode(8)) : std::string());
        , Calls{"GetEnumNodeEntriesList(\"PixelFormat\")"}, "true 2 true true", "false 9"),
};

// FindGevDevice arrives at the object as FindDevice, and its argument 0x0A4D000A is recorded in
// decimal as 172818442. Exports without a result return "" in both cases, so their recorded call
// and the log event carry the check. The device given to DeleteU3VDevice is cast to IDevice*
// before it becomes a void*, because a base class may sit at another address than the whole object
// and the void* would lose that difference.
const std::vector<SRow> kCameraApi = {
    ROW("FindGevDevice", return R(ovra_ICameraAPI_FindGevDevice(h, 0x0A4D000A, 1.5));
        , Calls{"FindDevice(172818442,1.5)"}, "true", "false"),
    ROW("FindAllDevices", ovra_ICameraAPI_FindAllDevices(h, 1.0, 0x11, ovra_DEVICE_TYPE_GEV); return "";
        , Calls{"FindAllDevices(1,17,2)"}, "", ""),
    ROW("FindAllDevices any", ovra_ICameraAPI_FindAllDevices(h, 0.5, 0x01, OVRA_DEVICE_TYPE_ANY); return "";
        , Calls{"FindAllDevices(0.5,1,0)"}, "", ""),
    ROW("ClearSocketMap", ovra_ICameraAPI_ClearSocketMap(h); return "";, Calls{"ClearSocketMap()"}, "", ""),
    ROW("GetDeviceByMac", return R(ovra_ICameraAPI_GetDeviceByMac(h, 0x0011223344556677ull));
        , Calls{"GetDeviceByMac(4822678189205111)"}, "null", "null"),
    ROW("GetDeviceBySerialNumber", return R(ovra_ICameraAPI_GetDeviceBySerialNumber(h, "SN1"));
        , Calls{"GetDeviceBySerialNumber(\"SN1\")"}, "null", "null"),
    ROW("SetHeartbeatTime", ovra_ICameraAPI_SetHeartbeatTime(h, 3.0); return "";, Calls{"SetHeartbeatTime(3)"}, "", ""),
    ROW("GetHeartbeatTime", return R(ovra_ICameraAPI_GetHeartbeatTime(h));, Calls{"GetHeartbeatTime()"}, "3.5", "0"),
    ROW("IsUsingKernelDriver", return R(ovra_ICameraAPI_IsUsingKernelDriver(h));
        , Calls{"IsUsingKernelDriver()"}, "true", "false"),
    ROW("GetLastError", return R(ovra_ICameraAPI_GetLastError(h, false));, Calls{"GetLastError(false)"}, "8", "0"),
    ROW("GetAPIVersion", return R(ovra_ICameraAPI_GetAPIVersion(h));, Calls{"GetAPIVersion()"}, "\"4.1.0\"", "\"\""),
    ROW("GetFrameBufferCount", return R(ovra_ICameraAPI_GetFrameBufferCount(h));
        , Calls{"GetFrameBufferCount()"}, "10", "0"),
    ROW("GetGevDriverVersion", return R(ovra_ICameraAPI_GetGevDriverVersion(h));
        , Calls{"GetGevDriverVersion()"}, "\"gev 1.0\"", "\"\""),
    ROW("GetU3VDriverVersion", return R(ovra_ICameraAPI_GetU3VDriverVersion(h));
        , Calls{"GetU3VDriverVersion()"}, "\"u3v 2.0\"", "\"\""),
    ROW("GetApiParametersNode", return R(ovra_ICameraAPI_GetApiParametersNode(h, "FrameBufferCount") == FakeNode(5));
        , Calls{"GetApiParametersNode(\"FrameBufferCount\")"}, "true", "false"),
    ROW("GetApiParametersNode missing", return R(ovra_ICameraAPI_GetApiParametersNode(h, "missing"));
        , Calls{"GetApiParametersNode(\"missing\")"}, "null", "null"),
    ROW("GetApiRootParametersNode", return R(ovra_ICameraAPI_GetApiRootParametersNode(h) == FakeNode(6));
        , Calls{"GetApiRootParametersNode()"}, "true", "false"),
    ROW("DeleteU3VDevice", static CRecordingDevice device;
        ovra_ICameraAPI_DeleteU3VDevice(h, static_cast<IDevice*>(&device)); return "";
        , Calls{"DeleteU3VDevice(ptr)"}, "", ""),
};

// CheckTable requires a setup step; the device tables run on a device just as it was constructed.
void NoSetup(CRecordingDevice&)
{}

TEST(CapiForwarding, DeviceScalarsAndConnection)
{
    CheckTable<CRecordingDevice>(kDeviceScalars, NoSetup);
}
TEST(CapiForwarding, DeviceIdentityTexts)
{
    CheckTable<CRecordingDevice>(kDeviceTexts, NoSetup);
}
TEST(CapiForwarding, DeviceRegistersAndMemoryPassStatusThrough)
{
    CheckTable<CRecordingDevice>(kDeviceRegisters, NoSetup);
}
TEST(CapiForwarding, DeviceFeaturesByName)
{
    CheckTable<CRecordingDevice>(kDeviceFeatures, NoSetup);
}
// A C caller may hand over an output variable it never set. The export
// writes it and never reads it: read, an enumeration's variable that holds no
// value of its type is undefined behaviour, which the asan preset's
// UndefinedBehaviorSanitizer stops at.
TEST(CapiForwarding, RepresentationOutputsAreWrittenNeverRead)
{
    using FExport = bool (*)(void*, const char*, ovra_REPRESENTATION*);
    // Pairs each export with the value the recording device reports through it, so the same check
    // runs on both.
    const struct
    {
        FExport call;
        ovra_REPRESENTATION expected;
    } exports[] = {{ovra_IDevice_GetIntegerNodeRepresentation, ovra_REPRESENTATION_HEX_NUMBER},
                   {ovra_IDevice_GetFloatNodeRepresentation, ovra_REPRESENTATION_LOGARITHMIC}};
    for (const auto& e : exports) {
        CRecordingDevice device;
        ovra_REPRESENTATION unset;
        // Fills the variable byte by byte, so the test itself neither reads it nor forms an
        // enumeration value out of range. The pattern matches neither expected value, so an export
        // that returned true without writing would still be noticed.
        std::memset(&unset, 0xA5, sizeof unset);
        // Fatal on purpose: after a failed call the variable may still hold the byte pattern, and
        // the comparison below would then be the one to read it.
        ASSERT_TRUE(e.call(Handle(device), "Width", &unset));
        EXPECT_EQ(unset, e.expected);
    }
}
TEST(CapiForwarding, CameraApi)
{
    CheckTable<CRecordingApi>(kCameraApi, [](CRecordingApi&) {});
}

// The image handle is the image seen as IImageInfo, both ways. The fake
// never touches the image, so an address of our own stands in for it.
TEST(CapiForwarding, DeviceImageQueueHandsOutAndTakesBackTheImage)
{
    // One device serves the whole test, so its recorded calls add up, and the list is compared
    // before the failing calls begin.
    CRecordingDevice device;
    void* handle = Handle(device);
    // Starts at a value other than null, so that the clearing by GetImageInfo can be seen. The
    // address is never dereferenced.
    void* info = reinterpret_cast<void*>(0x1);
    EXPECT_FALSE(ovra_IDevice_GetImageInfo(handle, &info));
    EXPECT_EQ(info, nullptr) << "no image: the handle is cleared";

    // From here on the device has an image to hand out. Just the pointer's value is carried
    // through the exports and compared, so no object needs to exist at 0x5000.
    device.image = reinterpret_cast<IImageInfo*>(static_cast<std::uintptr_t>(0x5000));
    ASSERT_TRUE(ovra_IDevice_GetImageInfo(handle, &info));
    // The pointer is converted from IImageInfo* to void* just as the handle is, so the comparison
    // also fails if the export hands out the address of some other base or of the whole object.
    EXPECT_EQ(info, static_cast<void*>(device.image));
    EXPECT_TRUE(ovra_IDevice_HoldImage(handle, info));
    EXPECT_TRUE(ovra_IDevice_PopImage(handle, info));
    // GetImageInfo appears twice because the first attempt, which found no image, also reached the
    // device.
    EXPECT_EQ(device.calls,
              (Calls{"GetImageInfo(ptr)", "GetImageInfo(ptr)", "HoldImage(\"image\")", "PopImage(\"image\")"}));

    EXPECT_FALSE(ovra_IDevice_GetImageInfo(nullptr, &info));
    EXPECT_FALSE(ovra_IDevice_PopImage(nullptr, info));
    EXPECT_FALSE(ovra_IDevice_HoldImage(nullptr, info));
    // From here the device's operations throw, and the exports must turn that into false instead
    // of letting the exception out to the caller.
    device.failWith = true;
    EXPECT_FALSE(ovra_IDevice_GetImageInfo(handle, &info));
    EXPECT_FALSE(ovra_IDevice_PopImage(handle, info));
}

// Every device and camera-API export of the public header has a row above,
// or a test of its own (image queue, device lists, callback pair).
TEST(CapiForwarding, TablesCoverEveryDeviceAndCameraApiExportOfTheHeader)
{
    // The test reads the header from the source tree, so this variable must name the tree's root.
    // The null check has to be fatal, since building a std::string from a null pointer is
    // undefined.
    const char* source = std::getenv("OVRA_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::ifstream header(std::string(source) + "/sdk/include/Opticore.h");
    ASSERT_TRUE(header.good());
    std::set<std::string> exported;
    // Group 3 is the name without its prefix, the form the rows use. The opening parenthesis must
    // follow the name directly, so a mention of an export without one does not match.
    const std::regex name(R"(\b(ovra_(IDevice|ICameraAPI)_(\w+))\()");
    for (std::string line; std::getline(header, line);) {
        // Takes only lines that begin with OVRA_API. A declaration must have its export's name on
        // that same line to be found; if it is wrapped before the name, the count below comes out
        // short.
        if (line.rfind("OVRA_API", 0) != 0)
            continue;
        std::smatch match;
        if (std::regex_search(line, match, name))
            exported.insert(match[3]);
    }
    // These exports are exercised outside the tables and so have to be listed by hand. A name
    // added here counts as covered without anything else being checked.
    std::set<std::string> covered{"GetImageInfo",  "PopImage",         "HoldImage",         "GetAllDevices",
                                  "GetDeviceByIp", "RegisterCallback", "UnregisterCallback"};
    // Rows for variants of one export, such as "GetRegister" and "GetRegister null status", shrink
    // to the same name, and the set keeps it once.
    for (const auto* table : {&kDeviceScalars, &kDeviceTexts, &kDeviceRegisters, &kDeviceFeatures, &kCameraApi})
        for (const SRow& row : *table)
            covered.insert(std::string(row.name).substr(0, std::string(row.name).find(' ')));
    // Guards the check below against an empty success: if the pattern stopped matching, exported
    // would be empty and nothing would be missing. The number has to be changed whenever an export
    // is added or removed. Prefixes are dropped, so a name shared by a device and a camera-API
    // export would count once.
    EXPECT_EQ(exported.size(), 75u + 20u);
    std::vector<std::string> missing;
    // Requires both ranges to be sorted alike, which std::set provides. It works one way: names in
    // the header without a row are reported, but a row whose name is not in the header is not.
    std::set_difference(exported.begin(), exported.end(), covered.begin(), covered.end(), std::back_inserter(missing));
    EXPECT_TRUE(missing.empty()) << "no forwarding row for: " << ::testing::PrintToString(missing);
}

} // namespace
