// Reading and writing files whose paths a user hands to the library (a custom
// camera description, parameter files of the image processing).
//
// A user's path may name anything: a FIFO that blocks an open() or a read()
// forever, a directory whose size reads as 2^63, a device, or a file far too
// large to hold. Files are therefore opened without blocking and with
// close-on-exec, checked on the opened descriptor (so nothing can be swapped
// in between the check and the use), and read only when they are regular
// files of bounded size. Every refusal comes with a text that says why, for
// the caller's log event.
#pragma once

#include <cstdint>
#include <string>

namespace ovra {

enum class EUserFileResult {
    Ok,
    CannotOpen, // missing, no permission, ... (the text carries the system's reason)
    NotRegular, // a FIFO, a directory, a device, a socket
    TooLarge,   // larger than the caller's bound
    IoFailed,   // a read or write failed part-way
};

// Reads the whole file into `text` when it is a regular file of at most
// `maxSize` bytes. On failure `text` is left empty and `problem` names the
// path and the reason.
EUserFileResult ReadUserFile(const std::string& path, std::uint64_t maxSize, std::string& text, std::string& problem);

// Replaces the content of the file with `text`, creating it when it does not
// exist. Only a regular file (or a new one) is written: a directory, a FIFO or
// a device is refused without being touched.
EUserFileResult WriteUserFile(const std::string& path, const std::string& text, std::string& problem);

} // namespace ovra
