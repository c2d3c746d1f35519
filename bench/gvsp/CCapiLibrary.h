#pragma once
// A build of libOpticore loaded by path (this build's or an earlier one), and
// the ovra_ exports an application on the C interface calls while it
// streams or reads registers, taken from it by name. Both builds are driven through the same
// calls, so that the one measured against the other does the same work.

#include "Opticore.h"

#include <string>

namespace ovra::bench {

class CCapiLibrary
{
public:
    CCapiLibrary() = default;
    ~CCapiLibrary();
    CCapiLibrary(const CCapiLibrary&) = delete;
    CCapiLibrary& operator=(const CCapiLibrary&) = delete;

    // False, with the reason in Error(), when the library cannot be loaded
    // or lacks an export.
    bool Load(const std::string& path);
    const std::string& Error() const { return m_error; }

#define OVRA_BENCH_EXPORT(name) decltype(&::ovra_##name) name = nullptr
    OVRA_BENCH_EXPORT(InitCameraAPI);
    OVRA_BENCH_EXPORT(ExitCameraAPI);
    OVRA_BENCH_EXPORT(GetCameraAPI);
    OVRA_BENCH_EXPORT(ICameraAPI_FindGevDevice);
    OVRA_BENCH_EXPORT(ICameraAPI_GetDeviceByIp);
    OVRA_BENCH_EXPORT(ICameraAPI_GetLastError);
    OVRA_BENCH_EXPORT(IDevice_SetImageBufferFrameCount);
    OVRA_BENCH_EXPORT(IDevice_Connect);
    OVRA_BENCH_EXPORT(IDevice_Disconnect);
    OVRA_BENCH_EXPORT(IDevice_GetRegister);
    OVRA_BENCH_EXPORT(IDevice_GetIntegerNodeValue);
    OVRA_BENCH_EXPORT(IDevice_CommandNodeExecute);
    OVRA_BENCH_EXPORT(IDevice_WaitForImage);
    OVRA_BENCH_EXPORT(IDevice_GetImageInfo);
    OVRA_BENCH_EXPORT(IDevice_PopImage);
    OVRA_BENCH_EXPORT(IImageInfo_GetImageID);
    OVRA_BENCH_EXPORT(IImageInfo_GetSize);
    OVRA_BENCH_EXPORT(IImageInfo_GetOffset);
    OVRA_BENCH_EXPORT(IImageInfo_GetPixelType);
    OVRA_BENCH_EXPORT(IImageInfo_GetRawData);
    OVRA_BENCH_EXPORT(IImageInfo_GetRawDataSize);
#undef OVRA_BENCH_EXPORT

private:
    template <typename TFunction>
    bool Take(TFunction& function, const char* name);

    void* m_handle = nullptr;
    std::string m_path;
    std::string m_error;
};

} // namespace ovra::bench
