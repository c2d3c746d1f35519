// Log events of library parts that have no camera API object to report
// through (the image processing's users' files). One sink per process; with
// none installed an event is dropped, never printed on the caller's streams.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ovra {

using LibraryLogSink = std::function<void(std::int32_t priority, const std::string& source, const std::string& text)>;

// Installs `sink` (empty: none) and answers the sink that was installed
// before. The sink is called outside of any lock of the library but may be
// called from several threads at once.
LibraryLogSink SetLibraryLogSink(LibraryLogSink sink);

// Hands one event to the installed sink. An event raised on a thread while
// that thread is inside the sink is dropped.
void LogLibraryEvent(std::int32_t priority, const std::string& source, const std::string& text);

} // namespace ovra
