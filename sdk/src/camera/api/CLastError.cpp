// CLastError: the stored code and the calling thread's failure reason.
#include "CLastError.h"

#include "INodeInterface.h"
#include "ovra_types.h"

namespace ovra {

namespace {

thread_local bool t_reasonSet = false;

} // namespace

void CLastError::Set(int code)
{
    if (code != 0)
        m_code.store(static_cast<std::uint16_t>(code));
}

std::uint16_t CLastError::Get(bool clear)
{
    // The exchange reads and zeroes in one atomic step, so a code another thread stores meanwhile
    // is not wiped unread.
    return clear ? m_code.exchange(0) : m_code.load();
}

void CLastError::Fail(int code)
{
    Set(code);
    t_reasonSet = true;
}

bool CLastError::ReasonSet()
{
    return t_reasonSet;
}

void CLastError::ClearReason()
{
    t_reasonSet = false;
}

void CLastError::StartNodeCall()
{
    // A reason left by an earlier call would keep NoteNodeAnswer from recording the wrong kind.
    ClearReason();
    INodeInterface::ForgetWrongKind();
}

bool CLastError::NoteNodeAnswer(bool answer)
{
    // ReasonSet is tested so that a more exact code, such as a time-out, is not overwritten.
    if (!answer && INodeInterface::FailedOnKind() && !ReasonSet())
        Fail(OVRA_ERROR_WRONG_NODE_KIND);
    return answer;
}

} // namespace ovra
