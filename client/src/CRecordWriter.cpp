/*
 * Takes frames from callers and writes them to numbered image files on one background thread.
 * Enqueue claims a free bitmap slot, copies the frame into it and queues a job; Run takes the jobs
 * in order, has WriteJob save each one and hands the slot back. One mutex guards the free list,
 * the queue, the flags and the counts, and is released while a frame is copied or written. The
 * thread starts last in the constructor and is joined before the bitmaps it reads are destroyed.
 */
#include "CRecordWriter.h"

#include "CImageFileWriter.h"

#include <algorithm>

namespace ovra {

CRecordWriter::CRecordWriter(const TInterfaceBase<IImageProcAPIInterface, void*>& api) : m_api(api)
{
    m_copy = m_api.GetAlgorithmByName("CopyImageBitmap");
    m_fileSave = m_api.GetAlgorithmByName("FileSave");
    m_fileSave.CreateParams(&m_fileSaveParams);
    m_slots.resize(kPoolSize);
    for (size_t i = 0; i < kPoolSize; ++i) {
        m_api.CreateBitmap(&m_slots[i]);
        m_free.push_back(i);
    }
    m_thread = std::thread(&CRecordWriter::Run, this);
}

CRecordWriter::~CRecordWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so the writer cannot check its wait condition, miss the flag and
        // then sleep through the notify.
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    for (auto& slot : m_slots)
        m_api.DestroyBitmap(slot);
    m_fileSave.DestroyParams(m_fileSaveParams);
}

bool CRecordWriter::Enqueue(const TInterfaceBase<IImageBitmapInterface, void*>& frame, const QString& path,
                            const QString& source)
{
    size_t slot = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A full pool turns the frame away at once instead of waiting. It is counted, but its path
        // does not go to m_failures, unlike a failed copy.
        if (m_free.empty()) {
            CountNotWritten(source);
            return false;
        }
        slot = m_free.back();
        m_free.pop_back();
    }
    // The slot is this thread's until it is queued.
    const bool copied = frame.GetHandle() && frame.GetRawDataSize() != 0 &&
                        m_api.ExecuteAlgorithm(m_copy, frame, m_slots[slot], TInterfaceBase<IParamsInterface, void*>(),
                                               TInterfaceBase<IResultsInterface, void*>());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A null or empty frame ends here too. The claimed slot must go back, or the pool would
        // shrink for good.
        if (!copied) {
            m_free.push_back(slot);
            CountNotWritten(source);
            m_failures.push_back(path);
            return false;
        }
        m_jobs.push_back({slot, path, source});
    }
    m_wake.notify_one();
    return true;
}

void CRecordWriter::Run()
{
    const CImageFileWriter writer(m_api, m_fileSave, m_fileSaveParams);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        if (m_jobs.empty())
            return; // stopping, and everything queued is written
        const SJob job = m_jobs.front();
        m_jobs.pop_front();
        // The job has left the queue but is not on disk yet; this flag keeps WaitIdle from
        // returning in between.
        m_writing = true;
        lock.unlock();
        const bool written = WriteJob(writer, job);
        lock.lock();
        m_writing = false;
        m_free.push_back(job.slot);
        if (!written) {
            CountNotWritten(job.source);
            m_failures.push_back(job.path);
        }
        if (m_jobs.empty())
            m_idle.notify_all();
    }
}

// Runs with m_mutex released, as it locks it itself. The job's own name is tried first, then up to
// 16 others, so 17 tries at most; an empty next name ends them early as a failure.
bool CRecordWriter::WriteJob(const CImageFileWriter& writer, const SJob& job)
{
    // Each move jumps past the folder's highest number; another writer
    // filling the folder as fast as this one is all that needs a second.
    constexpr int kMoves = 16;
    QString path = job.path;
    for (int move = 0; move <= kMoves && !path.isEmpty(); ++move) {
        switch (writer.WriteNew(m_slots[job.slot], path)) {
        case CImageFileWriter::EResult::Written:
            if (move > 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                // A frame that ended up as number 12 leaves 13 here; max keeps the highest when
                // several have moved.
                m_numberAfterMove = std::max(m_numberAfterMove, CImageFileWriter::RecordNumber(path) + 1);
            }
            return true;
        case CImageFileWriter::EResult::NameTaken: path = CImageFileWriter::NextRecordFileName(path); break;
        case CImageFileWriter::EResult::Failed: return false;
        }
    }
    return false;
}

int CRecordWriter::TakeNumberAfterMove()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int number = m_numberAfterMove;
    m_numberAfterMove = -1;
    return number;
}

void CRecordWriter::WaitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_writing; });
}

size_t CRecordWriter::NotWritten() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_notWritten;
}

size_t CRecordWriter::NotWritten(const QString& source) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto counted = m_notWrittenBySource.find(source);
    return counted == m_notWrittenBySource.end() ? 0 : counted->second;
}

// Takes no lock itself: the callers hold m_mutex, and one thread must not lock a std::mutex twice.
void CRecordWriter::CountNotWritten(const QString& source)
{
    ++m_notWritten;
    ++m_notWrittenBySource[source];
}

std::vector<QString> CRecordWriter::TakeFailures()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<QString> failures;
    failures.swap(m_failures);
    return failures;
}

void CRecordWriter::ResetCounts()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notWritten = 0;
    m_notWrittenBySource.clear();
    m_failures.clear();
}

} // namespace ovra
