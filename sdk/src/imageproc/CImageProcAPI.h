// The process-wide image-processing API: builds every registered algorithm
// once, keeps them in registry order, finds them by name and runs them.
#ifndef OVRA_IMAGEPROC_CIMAGEPROCAPI_H
#define OVRA_IMAGEPROC_CIMAGEPROCAPI_H

#include "IImageProcAPI.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ovra {

// Final: the library owns its one instance by this type (the interface has no
// virtual destructor).
class CImageProcAPI final : public IImageProcAPI
{
public:
    // Builds the algorithms; if one cannot be built, everything built so far
    // is released and the exception leaves the constructor.
    CImageProcAPI();
    CImageProcAPI(const CImageProcAPI&) = delete;
    CImageProcAPI& operator=(const CImageProcAPI&) = delete;
    ~CImageProcAPI();

    void CreateBitmap(IImageBitmap** bitmap) override;
    void DestroyBitmap(IImageBitmap* bitmap) override;
    std::vector<IAlgorithm*> GetAllAlgorithms() override;
    uint32_t GetAlgorithmCount() override;
    IAlgorithm* GetAlgorithmByIndex(uint32_t index) override;
    IAlgorithm* GetAlgorithmByName(const std::string& name) override;
    bool ExecuteAlgorithm(IAlgorithm* algorithm, const IImageBitmap* input, IImageBitmap* output, const IParams* params,
                          IResults* results) override;
    bool IsUsingSSE() override { return m_useSSE.load(std::memory_order_relaxed); }
    void SetUsingSSE(bool use) override;

private:
    std::vector<std::unique_ptr<IAlgorithm>> m_algorithms;
    std::vector<std::pair<std::string, IAlgorithm*>> m_names;
    std::atomic<bool> m_useSSE{true};
};

// The process-wide instance. Init builds a complete new instance before it
// destroys the old one; an instance still alive at unload is destroyed then.
// Callers must not init or exit while another thread uses the API.
void InitImageProcAPIInstance();
void ExitImageProcAPIInstance();
IImageProcAPI* GetImageProcAPIInstance();

} // namespace ovra

#endif
