// IImageEnginesOwner: what the image part (stream/CImageEngines.h) needs of
// the camera API that owns it beyond its worker and its last error, which
// the image part is handed themselves: its log and its default time-out.
#pragma once

#include <string>

namespace ovra {

class IDevice;

class IImageEnginesOwner
{
public:
    // Raises an error log event about the device.
    virtual void LogError(IDevice* device, const std::string& text) = 0;
    // The time-out that replaces a caller's 0.
    virtual double GetDefaultTimeout() const = 0;

protected:
    ~IImageEnginesOwner() = default;
};

} // namespace ovra
