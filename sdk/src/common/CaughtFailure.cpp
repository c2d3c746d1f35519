#include "CaughtFailure.h"

#include "CLogThrottle.h"
#include "LibraryLog.h"
#include "ovra_types.h"

#include "GenICam/GCException.h"

#include <chrono>
#include <cstdint>
#include <exception>

namespace ovra {

namespace {

const char kSource[] = "OpticoreAPI";

CLogThrottle& Throttle()
{
    // Three events a second per operation and subject; a few hundred keys
    // cover every node a refresh touches.
    static CLogThrottle throttle(3, std::chrono::seconds(1), 512);
    return throttle;
}

// The text of the exception being handled.
std::string DescribeCurrentException()
{
    try {
        throw;
    } catch (const GenICam::GenericException& e) {
        return e.GetDescription();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception of unknown type";
    }
}

} // namespace

void ReportCaughtException(const char* operation, const std::string& subject) noexcept
{
    try {
        const std::string key = std::string(operation) + '\n' + subject;
        std::uint64_t heldBack = 0;
        if (!Throttle().Admit(key, CLogThrottle::Clock::now(), heldBack))
            return;
        std::string text = std::string(operation) + " failed" + (subject.empty() ? "" : " on " + subject) + ": " +
                           DescribeCurrentException();
        if (heldBack > 0)
            text += " (" + std::to_string(heldBack) + " more of the same not reported)";
        LogLibraryEvent(ovra_LOG_PRIORITY_NORMAL, kSource, text + ".");
    } catch (...) {
        // Reporting is best effort: a barrier must never throw.
    }
}

void ForgetCaughtExceptions()
{
    Throttle().Forget();
}

} // namespace ovra
