// CBandPool: worker threads, started once, that run the bands of
// ForEachRowBand calls, so a filter run no longer starts and joins a thread
// per band.
//
// Threads: the pool owns its workers from construction to destruction; the
// destructor stops and joins them. A caller of Run takes bands itself as
// well and returns only when every band of its call has finished, so a call
// always completes, also when every worker is busy with another call (or the
// call comes from a worker, inside a band). Calls from several threads may
// overlap; each waits for its own bands only.
#pragma once

#include "ThreadSafety.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ovra {

class CBandPool
{
public:
    // Starts up to `workers` threads (fewer when the system refuses one).
    explicit CBandPool(uint32_t workers);
    ~CBandPool();
    CBandPool(const CBandPool&) = delete;
    CBandPool& operator=(const CBandPool&) = delete;

    uint32_t Workers() const { return static_cast<uint32_t>(m_threads.size()); }

    // Calls band(i) once for every i < bands, on the workers and the
    // caller's thread, and returns when all have returned. An exception
    // from a band is rethrown here once every band has finished.
    void Run(uint32_t bands, const std::function<void(uint32_t)>& band);

    // The library's pool: one worker fewer than the processors this process
    // may run on, started on first use and joined when the library unloads.
    static CBandPool& Shared();

private:
    struct SJob;

    void WorkerLoop();
    // Claims and runs the job's bands until none is left; m_lock not held.
    void Work(SJob& job);
    // Runs one claimed band and keeps the job's first exception.
    void RunBand(SJob& job, uint32_t index);

    COvraMutex m_lock{ELockLevel::BandPool, "CBandPool::m_lock"};
    std::condition_variable m_wake;              // workers: a job arrived or the pool stops
    std::deque<SJob*> m_jobs GUARDED_BY(m_lock); // calls with bands left to claim
    bool m_stopping GUARDED_BY(m_lock) = false;
    std::vector<std::thread> m_threads; // written by the constructor only
};

} // namespace ovra
