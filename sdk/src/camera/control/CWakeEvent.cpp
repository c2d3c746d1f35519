#include "CWakeEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace ovra {

CWakeEvent::CWakeEvent() : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{}

CWakeEvent::~CWakeEvent()
{
    if (m_fd >= 0)
        close(m_fd);
}

void CWakeEvent::Signal() noexcept
{
    if (m_fd < 0)
        return;
    const std::uint64_t one = 1;
    // A counter that is already signalled stays so; nothing else can fail.
    [[maybe_unused]] const ssize_t written = write(m_fd, &one, sizeof one);
}

void CWakeEvent::Clear() noexcept
{
    if (m_fd < 0)
        return;
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t taken = read(m_fd, &count, sizeof count);
}

} // namespace ovra
