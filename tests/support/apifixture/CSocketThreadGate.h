#pragma once
// Parks the camera API's socket threads at their next datagram until the
// gate opens (at the latest when it goes): a datagram that comes meanwhile
// waits on its socket, as on a busy machine that does not run those threads.

#include "api/COpticoreAPI.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace ovra::test {

class CSocketThreadGate
{
public:
    explicit CSocketThreadGate(COpticoreAPI& api) : m_api(api)
    {
        // The hook holds the state: a thread parked in it outlives the gate
        // by the moment it takes to wake.
        m_api.SetSocketArrivalHook([state = m_state] { state->Park(); });
    }
    ~CSocketThreadGate()
    {
        m_api.SetSocketArrivalHook(nullptr);
        Open();
    }
    CSocketThreadGate(const CSocketThreadGate&) = delete;
    CSocketThreadGate& operator=(const CSocketThreadGate&) = delete;

    void Open() { m_state->Open(); }
    // How many datagrams parked a thread so far.
    int Parked() const { return m_state->parked.load(); }

private:
    struct SState
    {
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
        std::atomic<int> parked{0};

        void Park()
        {
            parked.fetch_add(1);
            std::unique_lock<std::mutex> hold(lock);
            opened.wait(hold, [&] { return open; });
        }
        void Open()
        {
            {
                std::lock_guard<std::mutex> hold(lock);
                open = true;
            }
            opened.notify_all();
        }
    };

    COpticoreAPI& m_api;
    std::shared_ptr<SState> m_state = std::make_shared<SState>();
};

} // namespace ovra::test
