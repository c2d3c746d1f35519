#include "OpenCVBayerJob.h"

#include <dlfcn.h>

#include <string>

// Defined where the program links OpenCV's code directly (the static
// parts); absent in the shared library, which loads it instead.
extern "C" int ovra_opencv_bayer_to_rgb(const SOpenCVBayerJob* job) __attribute__((weak));

namespace ovra {

namespace {

using FBayerToRGB = int (*)(const SOpenCVBayerJob*);

constexpr const char* kModuleName = "libOpticoreOpenCV.so";

// The module beside the object this code is in (the shared library), else
// wherever the loader finds it. Loaded once, kept for the process's life.
FBayerToRGB LoadModule()
{
    std::string path = kModuleName;
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&LoadModule), &self) != 0 && self.dli_fname != nullptr) {
        const std::string object = self.dli_fname;
        const std::size_t slash = object.rfind('/');
        if (slash != std::string::npos)
            path = object.substr(0, slash + 1) + kModuleName;
    }
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        module = dlopen(kModuleName, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return nullptr;
    return reinterpret_cast<FBayerToRGB>(dlsym(module, "ovra_opencv_bayer_to_rgb"));
}

FBayerToRGB Converter()
{
    static const FBayerToRGB converter = &ovra_opencv_bayer_to_rgb != nullptr ? &ovra_opencv_bayer_to_rgb
                                                                              : LoadModule();
    return converter;
}

} // namespace

bool OpenCVBayerToRGB(const SOpenCVBayerJob& job)
{
    const FBayerToRGB converter = Converter();
    return converter != nullptr && converter(&job) == 0;
}

} // namespace ovra
