// The recording's file writer: frames handed in by the display loop are
// copied into a small pool of the library's bitmaps and written to their
// files on a thread of the writer's own, so encoding (PNG, TIFF) never holds
// up the display loop and with it the camera's queue. Each frame handed in
// is written at most once; a frame that finds the pool full is not written
// and counted, never replaced by a copy of another frame.
#pragma once

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "OpticoreInterfaces.h"

namespace ovra {

class CImageFileWriter;

class CRecordWriter
{
public:
    // Frames that may wait for the writer at one time.
    static constexpr size_t kPoolSize = 8;

    explicit CRecordWriter(const TInterfaceBase<IImageProcAPIInterface, void*>& api);
    // Writes what is queued, then stops and joins the writer thread.
    ~CRecordWriter();
    CRecordWriter(const CRecordWriter&) = delete;
    CRecordWriter& operator=(const CRecordWriter&) = delete;

    // Copies the frame and queues it for path, a recording's file name
    // (CImageFileWriter::RecordFileName). A file of that name is never
    // replaced: the frame goes to the next free number instead. False (and counted as not
    // written, for its source too) when the pool is full or the copy fails.
    // The source names where the frame came from (the camera).
    bool Enqueue(const TInterfaceBase<IImageBitmapInterface, void*>& frame, const QString& path,
                 const QString& source = QString());
    // Blocks until every queued frame is written or has failed.
    void WaitIdle();

    // Since the last ResetCounts: frames not written (pool full or write failed).
    size_t NotWritten() const;
    // The same, of the frames handed in from one source.
    size_t NotWritten(const QString& source) const;
    // File names whose write failed since the last call (for the log).
    std::vector<QString> TakeFailures();
    void ResetCounts();
    // The number after the last one the writer had to move a frame to
    // because its name was taken (-1 when none since the last call): the
    // names handed in next start there, so they do not meet it again.
    int TakeNumberAfterMove();

private:
    struct SJob
    {
        size_t slot = 0;
        QString path;
        QString source;
    };

    void Run();
    // Writes the job's frame under its name or, when that is taken, the next
    // free one; the number used is noted for TakeNumberAfterMove.
    bool WriteJob(const CImageFileWriter& writer, const SJob& job);
    void CountNotWritten(const QString& source); // under m_mutex

    TInterfaceBase<IImageProcAPIInterface, void*> m_api;
    TInterfaceBase<IAlgorithmInterface, void*> m_copy;
    TInterfaceBase<IAlgorithmInterface, void*> m_fileSave;
    TInterfaceBase<IParamsInterface, void*> m_fileSaveParams;
    std::vector<TInterfaceBase<IImageBitmapInterface, void*>> m_slots;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<size_t> m_free;
    std::deque<SJob> m_jobs;
    bool m_writing = false;
    bool m_stop = false;
    size_t m_notWritten = 0;
    std::map<QString, size_t> m_notWrittenBySource;
    std::vector<QString> m_failures;
    int m_numberAfterMove = -1;
    std::thread m_thread; // last: started once everything above exists
};

} // namespace ovra
