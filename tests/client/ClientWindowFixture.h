#pragma once
// The whole window over the real library, for tests that start it
// themselves once their simulated cameras (and driver stand-ins) are in
// place: the window, its asked questions, and the library's start and stop
// in the one order every such test needs.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CAsk.h"
#include "COpticoreClient.h"
#include "NetnsFixture.h"
#include "QtTestApp.h"
#include "SimCamera.h"

namespace ovra::test {

class CClientWindowFixture : public ::testing::Test
{
protected:
    // The window goes before the library stops, the cameras after it.
    void TearDown() override
    {
        window.reset();
        CAsk::SetHandler(nullptr);
        if (started) {
            ExitImageProcAPI();
            ExitCameraAPI();
        }
        cameras.clear();
    }

    // Starts the library and shows the window; the window's questions are
    // kept in `asked` instead of being shown.
    void StartWindow()
    {
        AssertOnlyOwnInterfaces();
        InitCameraAPI();
        InitImageProcAPI();
        started = true;
        CAsk::SetHandler([this](const SAskRequest& request) { asked.push_back(request); });
        window = std::make_unique<COpticoreClient>();
        window->show();
        asked.clear();
    }

    CTestNetwork network;
    std::vector<std::unique_ptr<CSimCamera>> cameras;
    std::unique_ptr<COpticoreClient> window;
    std::vector<SAskRequest> asked;
    bool started = false;
};

} // namespace ovra::test
