#pragma once
// A GigE image engine that records what reaches it and answers from its own
// knobs, put in place of the socket engine through the camera API's seam.
// It is asked by address, as the kernel engine is: its streams are the
// adapter's, which ask it under the bound camera's address.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "stream/CAddressedImageEngine.h"

namespace ovra::test {

class CRecordingEngine : public CAddressedImageEngine
{
public:
    // One call: its name and arguments as far as they matter.
    struct SCall
    {
        std::string name;
        uint64_t a = 0;
        uint64_t b = 0;
        uint64_t c = 0;
        bool operator==(const SCall& o) const { return name == o.name && a == o.a && b == o.b && c == o.c; }
        friend std::ostream& operator<<(std::ostream& out, const SCall& call)
        {
            return out << call.name << std::hex << "(0x" << call.a << ", 0x" << call.b << ", 0x" << call.c << ")"
                       << std::dec;
        }
    };

    // Knobs, set before the engine is handed over.
    bool initDeviceResult = true;
    bool emptyQueue = true;
    uint16_t streamPort = 0xBEEF;
    uint64_t apiParameterValue = 0x1122334455667788ull;
    uint64_t statisticValue = 77;
    // Runs in every IsBufferEmpty with its call's number (1 first), on the
    // asking thread, as long as a driver request would take.
    std::function<void(int)> onLook;

    std::vector<SCall> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // The calls of one name, in order.
    std::vector<SCall> Calls(const std::string& name) const
    {
        std::vector<SCall> found;
        for (const SCall& call : Calls()) {
            if (call.name == name)
                found.push_back(call);
        }
        return found;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }

    bool Start() override { return Add({"Start"}), true; }
    void Stop() override { Add({"Stop"}); }
    uint16_t GetStreamPort() override { return streamPort; }
    bool InitDevice(uint32_t ip, uint32_t host, uint32_t frames) override
    {
        Add({"InitDevice", ip, host, frames});
        return initDeviceResult;
    }
    bool ExitDevice(uint32_t ip) override { return Add({"ExitDevice", ip}), true; }
    // A device with no stream of this engine is asked under address 0, the
    // address of none (a USB3 Vision device has it).
    std::shared_ptr<IImageStream> StreamOfUnknownCamera() override { return BindStream(0, nullptr); }
    bool GetImageInfo(uint32_t ip, _ImageInfo*& record) override
    {
        record = nullptr;
        return Add({"GetImageInfo", ip}), false;
    }
    bool PopImage(uint32_t ip, _ImageInfo*) override { return Add({"PopImage", ip}), false; }
    bool HoldImage(uint32_t ip, _ImageInfo*) override { return Add({"HoldImage", ip}), false; }
    bool ClearImageBuffer(uint32_t ip) override { return Add({"ClearImageBuffer", ip}), true; }
    bool IsBufferEmpty(uint32_t) override // polled: not recorded
    {
        if (onLook)
            onLook(++m_looks);
        return emptyQueue;
    }
    bool IsBufferFull(uint32_t ip) override { return Add({"IsBufferFull", ip}), false; }
    uint32_t GetPendingImagesCount(uint32_t ip) override { return Add({"GetPendingImagesCount", ip}), 3; }
    bool SetApiParameter(uint32_t id, uint32_t value) override { return Add({"SetApiParameter", id, value}), false; }
    uint64_t GetApiParameter(uint32_t id) override { return Add({"GetApiParameter", id}), apiParameterValue; }
    uint64_t GetDeviceStatistic(uint32_t ip, uint32_t id) override
    {
        return Add({"GetDeviceStatistic", ip, id}), statisticValue;
    }
    bool SetDeviceParameter(uint32_t ip, uint32_t id, uint32_t value) override
    {
        return Add({"SetDeviceParameter", ip, id, value}), true;
    }
    std::string GetDriverVersion() override { return "3.9.9.9-recording"; }
    bool ResetImageQueue(uint32_t ip) override { return Add({"ResetImageQueue", ip}), true; }
    bool InitImageQueue(uint32_t ip, uint32_t frames, bool own) override
    {
        return Add({"InitImageQueue", ip, frames, own ? 1u : 0u}), true;
    }
    bool AddToUserImageQueue(uint32_t ip, uintptr_t buffer, uint32_t size) override
    {
        return Add({"AddToUserImageQueue", ip, buffer, size}), true;
    }
    bool AllocateBuffers(uint32_t ip, uint32_t size) override { return Add({"AllocateBuffers", ip, size}), true; }

private:
    void Add(SCall call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(call));
    }

    mutable std::mutex m_mutex;
    std::vector<SCall> m_calls;
    std::atomic<int> m_looks{0};
};

} // namespace ovra::test
