// CAravisReader: aravis's register read (arv_device_read_register of its C
// library, libaravis-0.8) against one GigE Vision camera, as the reference a
// benchmark measures our own register read against.
//
// The library is loaded at run time (aravis ships no headers in the packages
// the build installs); the few functions it needs are looked up by name with
// their documented signatures. Ok() is false when the library or the camera
// could not be opened; Why() says which.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CAravisReader
{
public:
    // Opens the camera at `cameraAddress` through the local `hostAddress`
    // (dotted IPv4 texts).
    CAravisReader(const char* hostAddress, const char* cameraAddress);
    ~CAravisReader();
    CAravisReader(const CAravisReader&) = delete;
    CAravisReader& operator=(const CAravisReader&) = delete;

    bool Ok() const { return m_device != nullptr; }
    const std::string& Why() const { return m_why; }

    // `count` reads of the register; the microseconds of each that succeeded.
    std::vector<double> Series(std::uint32_t address, int count);

private:
    struct SError
    { // GLib's GError
        std::uint32_t domain;
        int code;
        char* message;
    };
    using OpenAddress = void* (*)(const char* text);
    using NewDevice = void* (*)(void* interfaceAddress, void* deviceAddress, SError** error);
    using ReadRegister = int (*)(void* device, std::uint64_t address, std::uint32_t* value, SError** error);
    using Unref = void (*)(void* object);
    using FreeError = void (*)(SError* error);

    bool Resolve();
    void Fail(const std::string& why, SError* error);

    void* m_library = nullptr;
    OpenAddress m_inetAddress = nullptr;
    NewDevice m_newDevice = nullptr;
    ReadRegister m_readRegister = nullptr;
    Unref m_unref = nullptr;
    FreeError m_freeError = nullptr;
    void* m_device = nullptr;
    std::string m_why;
};
