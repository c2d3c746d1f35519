// The stream of an engine reached by the camera's address
// (CAddressedImageEngine.h).
#include "CAddressedImageEngine.h"

#include "IImageStream.h"

#include <utility>

namespace ovra {

namespace {

class CAddressedImageStream final : public IImageStream
{
public:
    CAddressedImageStream(std::weak_ptr<CAddressedImageEngine> engine, std::uint32_t ip)
        : m_engine(std::move(engine)), m_ip(ip)
    {}

    // Once the engine is gone: no image, an empty queue, nothing done.
    bool GetImageInfo(_ImageInfo*& record) override
    {
        record = nullptr;
        const auto engine = m_engine.lock();
        return engine && engine->GetImageInfo(m_ip, record);
    }
    bool PopImage(_ImageInfo* record) override
    {
        const auto engine = m_engine.lock();
        return engine && engine->PopImage(m_ip, record);
    }
    bool HoldImage(_ImageInfo* record) override
    {
        const auto engine = m_engine.lock();
        return engine && engine->HoldImage(m_ip, record);
    }
    bool ClearImageBuffer() override
    {
        const auto engine = m_engine.lock();
        return engine && engine->ClearImageBuffer(m_ip);
    }
    bool IsBufferEmpty() override
    {
        const auto engine = m_engine.lock();
        return !engine || engine->IsBufferEmpty(m_ip);
    }
    bool IsBufferFull() override
    {
        const auto engine = m_engine.lock();
        return engine && engine->IsBufferFull(m_ip);
    }
    std::uint32_t GetPendingImagesCount() override
    {
        const auto engine = m_engine.lock();
        return engine ? engine->GetPendingImagesCount(m_ip) : 0;
    }
    bool ResetImageQueue() override
    {
        const auto engine = m_engine.lock();
        return engine && engine->ResetImageQueue(m_ip);
    }
    bool InitImageQueue(std::uint32_t frameCount, bool ownBuffers) override
    {
        const auto engine = m_engine.lock();
        return engine && engine->InitImageQueue(m_ip, frameCount, ownBuffers);
    }
    bool AddToUserImageQueue(std::uintptr_t buffer, std::uint32_t bufferSize) override
    {
        const auto engine = m_engine.lock();
        return engine && engine->AddToUserImageQueue(m_ip, buffer, bufferSize);
    }
    bool AllocateBuffers(std::uint32_t bufferSize) override
    {
        const auto engine = m_engine.lock();
        return engine && engine->AllocateBuffers(m_ip, bufferSize);
    }
    std::uint64_t GetStatistic(std::uint32_t statistic) override
    {
        const auto engine = m_engine.lock();
        return engine ? engine->GetDeviceStatistic(m_ip, statistic) : 0;
    }
    bool SetStatistic(std::uint32_t statistic, std::uint32_t value) override
    {
        const auto engine = m_engine.lock();
        return engine && engine->SetDeviceParameter(m_ip, statistic, value);
    }
    // The driver keeps its own counts: a refusal of the library's adds none.
    void CountRefusedImage(const std::string&) override {}
    // The driver keeps the queue: only a look tells that an image is there.
    bool SignalsReady() const override { return false; }

private:
    const std::weak_ptr<CAddressedImageEngine> m_engine;
    const std::uint32_t m_ip;
};

} // namespace

std::shared_ptr<IImageStream> CAddressedImageEngine::BindStream(uint32_t ip, std::shared_ptr<CImageWaiter>)
{
    // The owner's share, cast to this class; none when no shared pointer
    // owns the engine.
    std::weak_ptr<CAddressedImageEngine> self;
    if (const std::shared_ptr<IImageEngine> owner = weak_from_this().lock())
        self = std::static_pointer_cast<CAddressedImageEngine>(owner);
    return std::make_shared<CAddressedImageStream>(std::move(self), ip);
}

} // namespace ovra
