// The stream of an engine reached by the camera's address (IImageStream.h).
#include "IImageStream.h"

#include "IImageEngine.h"

#include <utility>

namespace ovra {

namespace {

class CAddressedImageStream final : public IImageStream
{
public:
    CAddressedImageStream(std::weak_ptr<IImageEngine> engine, std::uint32_t ip) : m_engine(std::move(engine)), m_ip(ip)
    {}

    bool GetImageInfo(_ImageInfo*& record) override
    {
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
    bool IsBufferEmpty() override
    {
        const auto engine = m_engine.lock();
        return !engine || engine->IsBufferEmpty(m_ip);
    }
    // The driver keeps the queue: only a look tells that an image is there.
    bool SignalsReady() const override { return false; }

private:
    const std::weak_ptr<IImageEngine> m_engine;
    const std::uint32_t m_ip;
};

} // namespace

std::shared_ptr<IImageStream> MakeAddressedImageStream(std::weak_ptr<IImageEngine> engine, std::uint32_t ip)
{
    return std::make_shared<CAddressedImageStream>(std::move(engine), ip);
}

} // namespace ovra
