#include "CBandPool.h"

#include <algorithm>
#include <atomic>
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

// One Run call; lives on its caller's stack until no worker is inside it.
// Bands are claimed with an atomic counter, so a band costs no lock: the
// lock is taken once per worker and call (to join and to leave), not twice
// per band, and a call's bands no longer queue behind the workers that
// wake for it.
struct CBandPool::SJob
{
    SJob(const std::function<void(uint32_t)>& work, uint32_t count) : band(&work), bands(count) {}

    const std::function<void(uint32_t)>* const band;
    const uint32_t bands;
    std::atomic<uint32_t> next{0}; // the next band to claim; bands and above: none left
    uint32_t helpers = 0;          // guarded by m_lock: workers inside the job
    std::exception_ptr failure;    // guarded by m_lock
    std::condition_variable done;  // the caller: helpers fell to zero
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
        CLock guard(m_lock);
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

void CBandPool::RunBand(SJob& job, uint32_t index)
{
    try {
        (*job.band)(index);
    } catch (...) {
        CLock guard(m_lock);
        if (!job.failure)
            job.failure = std::current_exception();
    }
}

void CBandPool::Work(SJob& job)
{
    for (;;) {
        const uint32_t index = job.next.fetch_add(1, std::memory_order_relaxed);
        if (index >= job.bands)
            return;
        RunBand(job, index);
    }
}

void CBandPool::Run(uint32_t bands, const std::function<void(uint32_t)>& band)
{
    if (bands == 0)
        return;
    SJob job(band, bands);
    // The first band is the caller's before any worker can see the job.
    const uint32_t first = job.next.fetch_add(1, std::memory_order_relaxed);
    const bool shared = bands > 1 && !m_threads.empty();
    if (shared) {
        {
            CLock guard(m_lock);
            m_jobs.push_back(&job);
        }
        // Outside the lock: the workers it wakes take the lock at once.
        m_wake.notify_all();
    }
    RunBand(job, first);
    Work(job);
    if (shared) {
        // Every band is claimed: no worker may join the job any more. The
        // workers inside it leave under the lock once their bands are done,
        // which also makes their bands' writes visible here.
        CLock lock(m_lock);
        const auto queued = std::find(m_jobs.begin(), m_jobs.end(), &job);
        if (queued != m_jobs.end())
            m_jobs.erase(queued);
        job.done.wait(lock.Native(), [&] { return job.helpers == 0; });
    }
    // No worker is inside the job any more: its failure is settled.
    if (job.failure)
        std::rethrow_exception(job.failure);
}

void CBandPool::WorkerLoop()
{
    CLock lock(m_lock);
    for (;;) {
        m_wake.wait(lock.Native(), [this]() REQUIRES(m_lock) { return m_stopping || !m_jobs.empty(); });
        if (m_stopping)
            return;
        SJob& job = *m_jobs.front();
        if (job.next.load(std::memory_order_relaxed) >= job.bands) {
            m_jobs.pop_front(); // its caller waits for the bands in progress
            continue;
        }
        ++job.helpers;
        lock.Unlock();
        Work(job);
        lock.Lock();
        // Notified under the lock: once the caller sees no helper it
        // returns, and the job (with its condition) is gone.
        if (--job.helpers == 0)
            job.done.notify_all();
    }
}

} // namespace ovra
