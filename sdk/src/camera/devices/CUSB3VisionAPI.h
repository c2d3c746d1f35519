// The role in which USB3 Vision device objects hold their camera API: they
// keep this base pointer and the API converts it back where it needs itself.
#pragma once

namespace ovra {

class CUSB3VisionAPI
{
public:
    CUSB3VisionAPI() = default;
    CUSB3VisionAPI(const CUSB3VisionAPI&) = delete;
    CUSB3VisionAPI& operator=(const CUSB3VisionAPI&) = delete;
    virtual ~CUSB3VisionAPI() = default;
};

} // namespace ovra
