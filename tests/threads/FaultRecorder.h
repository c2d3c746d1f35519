// Records the texts that a building block's fault handler receives, for the
// tests of every block that reports through CFaultHook. Waits have deadlines.
#pragma once

#include "CFaultHook.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace ovra_test {

class CFaultRecorder
{
public:
    // The handler to install; the recorder must outlive the object holding it.
    ovra::CFaultHook::Handler Handler()
    {
        return [this](const std::string& text) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_texts.push_back(text);
            m_changed.notify_all();
        };
    }

    bool WaitForCount(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, deadline, [&] { return m_texts.size() >= count; });
    }

    std::vector<std::string> Texts() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_texts;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_texts;
};

} // namespace ovra_test
