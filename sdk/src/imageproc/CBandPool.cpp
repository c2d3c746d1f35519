#include "CBandPool.h"

#include <algorithm>
#include <system_error>

#include <sched.h>

namespace ovra {

namespace {

// The processors this process may run on: taskset and cgroups narrow them
// below what hardware_concurrency reports.
uint32_t AllowedProcessors()
{
#ifdef CPU_COUNT
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<uint32_t>(CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

// One Run call; lives on its caller's stack until every band has finished.
// Every member is guarded by the pool's m_lock.
struct CBandPool::SJob
{
    SJob(const std::function<void(uint32_t)>& work, uint32_t count) : band(&work), bands(count) {}

    const std::function<void(uint32_t)>* band;
    uint32_t bands;
    uint32_t claimed = 0;
    uint32_t finished = 0;
    std::exception_ptr failure;
    std::condition_variable done; // the caller: finished reached bands
};

CBandPool::CBandPool(uint32_t workers)
{
    m_threads.reserve(workers);
    for (uint32_t i = 0; i < workers; ++i) {
        try {
            m_threads.emplace_back([this] { WorkerLoop(); });
        } catch (const std::system_error&) {
            break; // the callers take the bands of the workers that are missing
        }
    }
}

CBandPool::~CBandPool()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

CBandPool& CBandPool::Shared()
{
    static CBandPool pool(AllowedProcessors() - 1);
    return pool;
}

bool CBandPool::Claim(SJob& job, uint32_t& index)
{
    if (job.claimed == job.bands)
        return false;
    index = job.claimed++;
    return true;
}

void CBandPool::RunClaimed(SJob& job, uint32_t index, std::unique_lock<std::mutex>& lock)
{
    lock.unlock();
    std::exception_ptr failure;
    try {
        (*job.band)(index);
    } catch (...) {
        failure = std::current_exception();
    }
    lock.lock();
    if (failure && !job.failure)
        job.failure = failure;
    if (++job.finished == job.bands)
        job.done.notify_all();
}

void CBandPool::Run(uint32_t bands, const std::function<void(uint32_t)>& band)
{
    if (bands == 0)
        return;
    SJob job(band, bands);
    std::unique_lock<std::mutex> lock(m_lock);
    const bool shared = bands > 1 && !m_threads.empty();
    if (shared) {
        m_jobs.push_back(&job);
        m_wake.notify_all();
    }
    uint32_t index = 0;
    while (Claim(job, index))
        RunClaimed(job, index, lock);
    // Every band is claimed: no worker may find the job any more.
    if (shared) {
        const auto queued = std::find(m_jobs.begin(), m_jobs.end(), &job);
        if (queued != m_jobs.end())
            m_jobs.erase(queued);
    }
    job.done.wait(lock, [&] { return job.finished == job.bands; });
    if (job.failure)
        std::rethrow_exception(job.failure);
}

void CBandPool::WorkerLoop()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_stopping)
            return;
        SJob& job = *m_jobs.front();
        uint32_t index = 0;
        if (!Claim(job, index)) {
            m_jobs.pop_front(); // its caller waits for the bands in progress
            continue;
        }
        if (job.claimed == job.bands)
            m_jobs.pop_front();
        RunClaimed(job, index, lock);
    }
}

} // namespace ovra
