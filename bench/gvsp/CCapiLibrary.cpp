/*
 * Opens one shared library by path and fills the header's function pointers from it. Load opens
 * the library and then has Take look up one export after another, stopping at the first that is
 * absent, with the reason left in m_error. The pointers lead into the mapped library, so they may
 * be called only after Load returned true and while this object lives.
 */
#include "CCapiLibrary.h"

#include <dlfcn.h>

namespace ovra::bench {

CCapiLibrary::~CCapiLibrary()
{
    // Null when nothing was opened; a library that opened but lacked an export is closed here too.
    if (m_handle != nullptr)
        ::dlclose(m_handle);
}

template <typename TFunction>
bool CCapiLibrary::Take(TFunction& function, const char* name)
{
    // dlsym matches the name alone; the type comes from the declaration in Opticore.h, by way of
    // the member passed in.
    function = reinterpret_cast<TFunction>(::dlsym(m_handle, name));
    if (function == nullptr)
        m_error = m_path + " has no " + name;
    return function != nullptr;
}

bool CCapiLibrary::Load(const std::string& path)
{
    m_path = path;
    // Local: the exports bind to this build alone, whatever else the
    // process holds.
    m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        // Reading dlerror also clears it, so it is called once and the result kept.
        const char* why = ::dlerror();
        m_error = why != nullptr ? why : ("cannot load " + path);
        return false;
    }
#define OVRA_BENCH_TAKE(name) Take(name, "ovra_" #name)
    return OVRA_BENCH_TAKE(InitCameraAPI) && OVRA_BENCH_TAKE(ExitCameraAPI) && OVRA_BENCH_TAKE(GetCameraAPI) &&
           OVRA_BENCH_TAKE(ICameraAPI_FindGevDevice) && OVRA_BENCH_TAKE(ICameraAPI_GetDeviceByIp) &&
           OVRA_BENCH_TAKE(ICameraAPI_GetLastError) && OVRA_BENCH_TAKE(IDevice_SetImageBufferFrameCount) &&
           OVRA_BENCH_TAKE(IDevice_Connect) && OVRA_BENCH_TAKE(IDevice_Disconnect) &&
           OVRA_BENCH_TAKE(IDevice_GetRegister) && OVRA_BENCH_TAKE(IDevice_GetIntegerNodeValue) &&
           OVRA_BENCH_TAKE(IDevice_CommandNodeExecute) && OVRA_BENCH_TAKE(IDevice_WaitForImage) &&
           OVRA_BENCH_TAKE(IDevice_GetImageInfo) && OVRA_BENCH_TAKE(IDevice_PopImage) &&
           OVRA_BENCH_TAKE(IImageInfo_GetImageID) && OVRA_BENCH_TAKE(IImageInfo_GetSize) &&
           OVRA_BENCH_TAKE(IImageInfo_GetOffset) && OVRA_BENCH_TAKE(IImageInfo_GetPixelType) &&
           OVRA_BENCH_TAKE(IImageInfo_GetRawData) && OVRA_BENCH_TAKE(IImageInfo_GetRawDataSize);
#undef OVRA_BENCH_TAKE
}

} // namespace ovra::bench
