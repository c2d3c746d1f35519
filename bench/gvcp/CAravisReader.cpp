/*
 * Loads aravis at run time, opens one camera with it and times register reads one by one. The
 * constructor goes through load, lookup, address parsing and device creation; if one of them
 * fails, m_device stays null and m_why holds the reason. Series() checks that null before it
 * reads, and the destructor drops the device reference.
 */
#include "CAravisReader.h"

#include <dlfcn.h>

#include <chrono>

namespace {

constexpr const char* kLibrary = "libaravis-0.8.so.0";

// F is deduced from the member passed in, so the address is cast to the signature declared in the
// header. dlsym checks the name alone, so that signature must match the library's.
template <class F>
bool Look(void* library, const char* name, F& function)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

} // namespace

CAravisReader::CAravisReader(const char* hostAddress, const char* cameraAddress)
{
    m_library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (m_library == nullptr) {
        const char* why = dlerror();
        m_why = std::string(kLibrary) + " did not load: " + (why != nullptr ? why : "unknown");
        return;
    }
    if (!Resolve()) {
        m_why = std::string(kLibrary) + " lacks a function it should have";
        return;
    }
    void* host = m_inetAddress(hostAddress);
    void* camera = m_inetAddress(cameraAddress);
    SError* error = nullptr;
    // An address text that does not parse gives null; the device is then not created and Fail()
    // runs with a null error.
    if (host != nullptr && camera != nullptr)
        m_device = m_newDevice(host, camera, &error);
    if (m_device == nullptr)
        Fail("arv_gv_device_new failed", error);
    if (host != nullptr)
        m_unref(host);
    if (camera != nullptr)
        m_unref(camera);
}

CAravisReader::~CAravisReader()
{
    if (m_device != nullptr)
        m_unref(m_device); // releases the control channel and ends its threads
    // The library stays loaded: GLib's types cannot be unloaded.
}

bool CAravisReader::Resolve()
{
    // dlsym on the library's handle also searches GLib, GObject and GIO,
    // which it depends on.
    return Look(m_library, "g_inet_address_new_from_string", m_inetAddress) &&
           Look(m_library, "arv_gv_device_new", m_newDevice) &&
           Look(m_library, "arv_device_read_register", m_readRegister) && Look(m_library, "g_object_unref", m_unref) &&
           Look(m_library, "g_error_free", m_freeError);
}

// Takes over `error`: its message is copied into m_why before the GError is freed.
void CAravisReader::Fail(const std::string& why, SError* error)
{
    m_why = why;
    if (error != nullptr) {
        if (error->message != nullptr)
            m_why += std::string(": ") + error->message;
        m_freeError(error);
    }
}

std::vector<double> CAravisReader::Series(std::uint32_t address, int count)
{
    std::vector<double> times;
    if (m_device == nullptr)
        return times;
    times.reserve(count);
    for (int i = 0; i < count; ++i) {
        std::uint32_t value = 0;
        SError* error = nullptr;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = m_readRegister(m_device, address, &value, &error) != 0;
        const auto end = std::chrono::steady_clock::now();
        if (error != nullptr)
            m_freeError(error);
        // A failed read leaves no entry, so the result can be shorter than `count`; with a count
        // of 1, empty means failed.
        if (ok)
            times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    return times;
}
