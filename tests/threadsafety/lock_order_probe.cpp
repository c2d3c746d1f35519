// Proof that the thread-safety build refuses a lock taken out of order.
// Built by the threadsafety preset (scripts/ci-extra.sh) twice: as it stands
// it takes a stream's receive lock, then its list lock, the order the
// stream's annotations state, and must compile; with
// OVRA_PROBE_WRONG_ORDER it takes them the other way round, and the
// analysis must fail the build. Were the second build to pass, the check
// would check nothing.
#include "stream/CSocketImageEngine.h"

namespace ovra {

void LockOrderProbe(CSocketImageEngine::Stream& stream)
{
#ifdef OVRA_PROBE_WRONG_ORDER
    CLock lists(stream.lock);
    CLock receive(stream.receiveLock);
#else
    CLock receive(stream.receiveLock);
    CLock lists(stream.lock);
#endif
    stream.removed = false;
}

} // namespace ovra
