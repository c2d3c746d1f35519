#pragma once
// A small stand-in for the GigE filter driver behind the system-call seam:
// "/dev/netcamdrv" opens (while `present`), every 'K' request on it is kept
// byte for byte, and the image requests are answered from a queue of records
// the test fills. It checks the library's side of the records; the driver's
// own logic is tested with the driver.

#include "OpticoreRecords.h"
#include "SystemCalls.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ovra::test {

class CFakeFilterDriver
{
public:
    static constexpr int kDriverFd = 7001;

    struct SRequest
    {
        unsigned long code = 0;
        std::vector<uint8_t> bytes;
    };

    CFakeFilterDriver()
    {
        m_table.context = this;
        m_table.open = &Open;
        m_table.close = &Close;
        m_table.ioctl = &Ioctl;
    }

    const sys::SystemCallTable& Table() const { return m_table; }

    // Switches: the node exists; requests with these codes fail (-1 with
    // failingErrno).
    bool present = true;
    std::set<unsigned long> failing;
    int failingErrno = EIO;
    // Answers.
    std::string version = "3.1.0.7";
    uint32_t pendingCount = 0;
    uint8_t empty = 1;
    uint8_t full = 0;
    uint64_t apiParameterValue = 0;
    uint64_t statisticValue = 0;
    // Finished images the driver hands out oldest first (request 2); request 3
    // or 17 with the index of the first takes it off.
    std::deque<_ImageInfo> filled;
    // Set before the engine runs: an image is always ready (index 0) and
    // every give-back and hold succeeds, for threads that take images on
    // and on.
    bool endlessImages = false;

    std::vector<SRequest> Requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    void ClearRequests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.clear();
    }
    // Requests with that code, in order.
    std::vector<SRequest> RequestsWith(unsigned long code) const
    {
        std::vector<SRequest> found;
        for (const SRequest& request : Requests()) {
            if (request.code == code)
                found.push_back(request);
        }
        return found;
    }
    int OpenCount() const { return m_opens; }
    int CloseCount() const { return m_closes; }

    static _ImageInfo Image(uint32_t index, uint32_t blockId)
    {
        _ImageInfo record;
        std::memset(&record, 0, sizeof record);
        record.Index = index;
        record.ImageId = blockId;
        return record;
    }

private:
    static int Open(void* context, const char* path, int flags)
    {
        auto* self = static_cast<CFakeFilterDriver*>(context);
        if (std::string(path) != "/dev/netcamdrv")
            return sys::RealSystemCalls().open(nullptr, path, flags);
        if (!self->present) {
            errno = ENOENT;
            return -1;
        }
        ++self->m_opens;
        return kDriverFd;
    }

    static int Close(void* context, int fd)
    {
        auto* self = static_cast<CFakeFilterDriver*>(context);
        if (fd != kDriverFd)
            return sys::RealSystemCalls().close(nullptr, fd);
        ++self->m_closes;
        return 0;
    }

    static int Ioctl(void* context, int fd, unsigned long code, void* argument)
    {
        auto* self = static_cast<CFakeFilterDriver*>(context);
        if (fd != kDriverFd)
            return sys::RealSystemCalls().ioctl(nullptr, fd, code, argument);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        const std::size_t size = (code >> 16) & 0x3FFF;
        const auto* bytes = static_cast<const uint8_t*>(argument);
        self->m_requests.push_back({code, std::vector<uint8_t>(bytes, bytes + size)});
        if (self->failing.count(code) != 0) {
            errno = self->failingErrno;
            return -1;
        }
        return self->Answer(code, argument) ? 0 : (errno = EINVAL, -1);
    }

    bool Answer(unsigned long code, void* argument)
    {
        switch (code) {
        case OVRA_GEV_GET_IMAGE_INFO_32:
            return FillImageInfo(static_cast<_GevGetImageInfoRequest32*>(argument)->ImageInfoAddress);
        case OVRA_GEV_GET_IMAGE_INFO_64:
            return FillImageInfo(static_cast<_GevGetImageInfoRequest64*>(argument)->ImageInfoAddress);
        case OVRA_GEV_POP_IMAGE:
        case OVRA_GEV_HOLD_IMAGE: {
            auto* request = static_cast<_GevImageIndexRequest*>(argument);
            if (endlessImages)
                return true;
            if (filled.empty() || filled.front().Index != request->RecordIndex)
                return code == OVRA_GEV_POP_IMAGE; // a held record goes back too
            filled.pop_front();
            return true;
        }
        case OVRA_GEV_IS_BUFFER_EMPTY:
        case OVRA_GEV_IS_BUFFER_FULL:
        case OVRA_GEV_GET_PENDING_COUNT: {
            auto* state = static_cast<_GevQueueStateRequest*>(argument);
            state->PendingCount = pendingCount;
            state->Empty = empty;
            state->Full = full;
            return true;
        }
        case OVRA_GEV_GET_API_PARAMETER:
            static_cast<_GevGetApiParameterRequest*>(argument)->Value = apiParameterValue;
            return true;
        case OVRA_GEV_GET_DEVICE_STATISTIC:
            static_cast<_GevDeviceStatisticRequest*>(argument)->Value = statisticValue;
            return true;
        case OVRA_GEV_GET_DRIVER_VERSION: {
            auto* request = static_cast<_GevDriverVersionRequest*>(argument);
            std::memset(request->Version, 0, sizeof request->Version);
            std::memcpy(request->Version, version.data(), std::min(version.size(), sizeof request->Version));
            return true;
        }
        default: return true;
        }
    }

    // Request 2 in either form: the oldest image into the caller's record.
    bool FillImageInfo(uint64_t address)
    {
        if (address == 0 || (filled.empty() && !endlessImages))
            return false;
        const _ImageInfo next = filled.empty() ? Image(0, 1) : filled.front();
        // The driver leaves the given-out word as the caller had it.
        auto* out = reinterpret_cast<_ImageInfo*>(static_cast<uintptr_t>(address));
        const uint32_t givenOut = out->GivenOut;
        std::memcpy(out, &next, sizeof(_ImageInfo));
        out->GivenOut = givenOut;
        return true;
    }

    sys::SystemCallTable m_table;
    mutable std::mutex m_mutex;
    std::vector<SRequest> m_requests; // guarded by m_mutex
    std::atomic<int> m_opens{0};
    std::atomic<int> m_closes{0};
};

} // namespace ovra::test
