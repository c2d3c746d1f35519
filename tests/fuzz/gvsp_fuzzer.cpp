// Arbitrary datagrams into the GVSP packet handler of one stream. The input
// is cut into datagrams by a 2-byte length prefix (big-endian), so one run
// can build a block across several packets; the first byte picks the sender
// (camera or foreign) and whether the stream has its own buffers or a small
// buffer of the caller's. Every record must stay in exactly one list.
#include "stream/CSocketImageEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t kCamera = 0x0A000002;
constexpr uint32_t kForeign = 0x0A000003;
constexpr uint32_t kRecords = 3;
// Keeps leaders from making the fuzzer allocate gigabytes per input.
constexpr uint32_t kCallerBufferSize = 4096;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;

    std::vector<std::vector<uint8_t>> callerBuffers(kRecords, std::vector<uint8_t>(kCallerBufferSize));
    ovra::CSocketImageEngine engine;
    engine.SetMaxImageSize(kCallerBufferSize);
    engine.InitDevice(kCamera, 0, kRecords);
    if (mode & 1) {
        engine.ResetImageQueue(kCamera);
        engine.InitImageQueue(kCamera, kRecords, false);
        for (auto& buffer : callerBuffers)
            engine.AddToUserImageQueue(kCamera, reinterpret_cast<uintptr_t>(buffer.data()), kCallerBufferSize);
        engine.AllocateBuffers(kCamera, kCallerBufferSize);
    } else {
        engine.AllocateBuffers(kCamera, kCallerBufferSize);
    }

    while (size >= 2) {
        std::size_t length = (std::size_t(data[0]) << 8) | data[1];
        data += 2;
        size -= 2;
        if (length > size)
            length = size;
        const uint32_t sender = (mode & 2) && length % 7 == 3 ? kForeign : kCamera;
        engine.DeliverDatagram(sender, data, length);
        data += length;
        size -= length;

        _ImageInfo* record = nullptr;
        if ((mode & 4) && engine.GetImageInfo(kCamera, record)) {
            if (record->Index % 2)
                engine.HoldImage(kCamera, record);
            else
                engine.PopImage(kCamera, record);
        }
        if (!engine.IsQueueConsistent(kCamera))
            std::abort();
    }
    return 0;
}
