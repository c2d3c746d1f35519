// Proof that the thread-safety build refuses a real path's locks taken
// wrongly. Built by the threadsafety preset (scripts/ci-extra.sh) three
// times: as it stands it takes a stream's two locks as the engine does
// (receive, then lists, the pair an inactive stream's removal takes) and
// hands a datagram to the stream under its own receive lock, as a socket
// thread's batch does, and must compile. With OVRA_PROBE_WRONG_ORDER it
// takes the pair the other way round; with OVRA_PROBE_WRONG_STREAM it
// hands the datagram over under the other stream's receive lock. Each of
// these must fail the build; were one to pass, the check would check
// nothing.
#include "stream/CSocketImageEngine.h"

#include <cstdint>

namespace ovra {

void LockOrderProbe(CSocketImageEngine::Stream& stream, CSocketImageEngine::Stream& other, const uint8_t* datagram,
                    std::size_t size)
{
#if defined(OVRA_PROBE_WRONG_ORDER)
    {
        CLockPair both(stream.lock, stream.receiveLock);
        stream.removed = true;
    }
#else
    {
        CLockPair both(stream.receiveLock, stream.lock);
        stream.removed = true;
    }
#endif
#if defined(OVRA_PROBE_WRONG_STREAM)
    CLock receive(other.receiveLock);
#else
    (void)other;
    CLock receive(stream.receiveLock);
#endif
    CSocketImageEngine::ProcessGvspPacket(stream, datagram, size);
}

} // namespace ovra
