#include "RowBands.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace ovra {

namespace {

// Joins every started thread when it goes out of scope, also when the
// caller's own band throws.
class CBandThreads
{
public:
    CBandThreads() = default;
    CBandThreads(const CBandThreads&) = delete;
    CBandThreads& operator=(const CBandThreads&) = delete;
    ~CBandThreads()
    {
        for (std::thread& t : m_threads)
            t.join();
    }

    bool Start(const std::function<void(uint32_t, uint32_t)>& work, uint32_t first, uint32_t end)
    {
        try {
            m_threads.emplace_back([&work, first, end] { work(first, end); });
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    void Reserve(size_t n) { m_threads.reserve(n); }

private:
    std::vector<std::thread> m_threads;
};

} // namespace

void ForEachRowBand(uint32_t lines, uint32_t minLines, uint32_t maxBands,
                    const std::function<void(uint32_t first, uint32_t end)>& work)
{
    if (lines == 0)
        return;
    uint32_t bands = maxBands != 0 ? maxBands : std::max(1u, std::thread::hardware_concurrency());
    bands = std::min(bands, std::max(1u, lines / std::max(1u, minLines)));
    if (bands <= 1) {
        work(0, lines);
        return;
    }
    const uint32_t step = lines / bands;
    const uint32_t extra = lines % bands; // the first `extra` bands take one line more
    auto bandStart = [&](uint32_t band) { return band * step + std::min(band, extra); };
    std::vector<uint32_t> leftOver; // bands whose thread could not start
    {
        CBandThreads threads;
        threads.Reserve(bands - 1);
        for (uint32_t band = 1; band < bands; ++band)
            if (!threads.Start(work, bandStart(band), bandStart(band + 1)))
                leftOver.push_back(band);
        work(0, bandStart(1));
        for (uint32_t band : leftOver)
            work(bandStart(band), bandStart(band + 1));
    }
}

} // namespace ovra
