#pragma once
// The camera API object a test owns, held as the application holds it: its
// members are reached through IOpticoreAPI. The concrete class stays in the
// test-support library, so that a change to the facade's declaration
// rebuilds this library and the few tests of the facade's own internals,
// not every test that talks to a camera. Those few include
// "api/COpticoreAPI.h" themselves and reach it through Facade().

#include <memory>
#include <string>

#include "api/IOpticoreAPI.h"

namespace ovra {
class COpticoreAPI;
}

namespace ovra::test {

class CTestApi
{
public:
    CTestApi();
    ~CTestApi();
    CTestApi(const CTestApi&) = delete;
    CTestApi& operator=(const CTestApi&) = delete;

    // A new API object in place of the one held (destroyed first), with its
    // thread started; false when the start failed (InitFailure says why).
    bool Start();
    std::string InitFailure() const;
    // A new API object whose thread never starts: no socket, no worker.
    void CreateWithoutStart();
    // Destroys the object held, as the application's exit does.
    void reset();

    explicit operator bool() const { return m_api != nullptr; }
    IOpticoreAPI* get() const;
    IOpticoreAPI* operator->() const { return get(); }
    IOpticoreAPI& operator*() const { return *get(); }
    // The concrete object, for the tests of the facade's own internals.
    COpticoreAPI& Facade() const;

private:
    std::unique_ptr<COpticoreAPI> m_api;
};

} // namespace ovra::test
