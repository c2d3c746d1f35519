// The log record handed to ICallbackEvent::OnLog.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace ovra {

struct _EventMessage
{
    std::int32_t priority = 0; // 0 low, 1 normal, 2 high
    std::time_t timestamp = 0; // seconds since the epoch when the record was built
    std::int32_t type = 0;     // 0 information, 1 warning, 2 error
    std::int32_t value = 0;    // passed through from whoever raised the event
    std::string text;          // "<source>: <message>"
};

// The record for one event, time-stamped now.
inline _EventMessage MakeEventMessage(std::int32_t priority, std::int32_t type, std::int32_t value,
                                      const std::string& message, const std::string& source)
{
    _EventMessage record;
    record.priority = priority;
    record.timestamp = std::time(nullptr);
    record.type = type;
    record.value = value;
    record.text = source + ": " + message;
    return record;
}

// Source name of every event the camera API raises.
constexpr const char* kEventSource = "OpticoreAPI";

} // namespace ovra
