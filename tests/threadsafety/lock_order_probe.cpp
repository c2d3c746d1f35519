// Proof that the thread-safety build refuses a real path's locks taken
// wrongly. Built by the threadsafety preset (scripts/ci-extra.sh) once as it
// stands and once per wrong variant. As it stands it takes a stream's two
// locks as the engine does (receive, then lists, the pair an inactive
// stream's removal takes), hands a datagram to the stream under its own
// receive lock, as a socket thread's batch does, and hands the head of the
// ready list out under the stream's own list lock, as the application's
// GetImageInfo does; it must compile. Each variant must fail the build:
// OVRA_PROBE_WRONG_ORDER takes the pair the other way round;
// OVRA_PROBE_WRONG_STREAM hands the datagram over under the other stream's
// receive lock; OVRA_PROBE_WRONG_LISTS reads the ready list under the
// stream's receive lock alone (the lock a batch holds, which does not guard
// the lists the application takes from); OVRA_PROBE_WRONG_LISTS_STREAM reads
// it under the other stream's list lock. Were one to build, the check would
// check nothing.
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
    {
#if defined(OVRA_PROBE_WRONG_STREAM)
        CLock receive(other.receiveLock);
#else
        CLock receive(stream.receiveLock);
#endif
        CSocketImageEngine::ProcessGvspPacket(stream, datagram, size);
    }
    {
#if defined(OVRA_PROBE_WRONG_LISTS)
        CLock lists(stream.receiveLock);
#elif defined(OVRA_PROBE_WRONG_LISTS_STREAM)
        CLock lists(other.lock);
#else
        CLock lists(stream.lock);
#endif
        (void)CSocketImageEngine::HandOutReadyImage(stream);
    }
}

} // namespace ovra
