#pragma once
// The fixture of the feature-browser tests: a simulated camera shared by the
// suite, connected through the real library, and a fresh browser per test.

#include "BrowserCamera.h"
#include "CCameraWorker.h"
#include "CPropertyBrowser.h"
#include "QtTestApp.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovra::test {

// A value an integer row can take other than the one it shows: its minimum,
// or one step above it.
inline qint64 AnotherValue(const QtInt64PropertyManager& ints, QtProperty* row)
{
    const qint64 step = qMax<qint64>(1, ints.singleStep(row));
    return ints.value(row) == ints.minimum(row) ? ints.minimum(row) + step : ints.minimum(row);
}

// One camera per suite: connecting to a large description takes a while.
class FeatureBrowserBase : public ::testing::Test
{
protected:
    static void Open(const std::string& description)
    {
        s_camera = new CBrowserCamera;
        s_ready = s_camera->Start(description, s_why);
    }
    static void TearDownTestSuite()
    {
        // The camera's worker runs what is still queued and stops before
        // the camera goes.
        if (s_camera && s_camera->Count() > 0)
            CCameraWorker::End(s_camera->Device()).reset();
        delete s_camera;
        s_camera = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_ready) << s_why;
        browser = std::make_unique<CPropertyBrowser>();
        // As in the viewer: the browser's camera calls run on the camera's
        // worker, their answers come back as events (Settle waits for them).
        browser->SetCamera(s_camera->Device());
        browser->resize(600, 900);
    }
    void TearDown() override
    {
        Settle();
        browser.reset();
    }

    INode Root() const { return s_camera->Device().GetRootNode(); }
    INode Node(const char* name) const { return s_camera->Device().GetNode(name); }

    // Waits until every camera question of the panels is answered: the
    // camera calls run on its worker, and their answers arrive as events.
    static void Settle()
    {
        ASSERT_TRUE(ProcessUntil([] { return CCameraWorker::Outstanding() == 0; }, std::chrono::seconds(120)));
    }

    void Build(ovra_VISIBILITY level)
    {
        browser->clear();
        browser->CreatePropGroup(nullptr, Root(), level);
        Settle();
    }

    // Every browser item, depth first.
    std::vector<QtBrowserItem*> AllItems() const
    {
        std::vector<QtBrowserItem*> items;
        std::function<void(QtBrowserItem*)> walk = [&](QtBrowserItem* item) {
            items.push_back(item);
            for (QtBrowserItem* child : item->children())
                walk(child);
        };
        for (QtBrowserItem* item : browser->topLevelItems())
            walk(item);
        return items;
    }

    QtProperty* Property(const QString& key) const
    {
        for (QtBrowserItem* item : AllItems()) {
            if (item->property()->propertyKey() == key)
                return item->property();
        }
        return nullptr;
    }

    static inline CBrowserCamera* s_camera = nullptr;
    static inline bool s_ready = false;
    static inline std::string s_why;
    std::unique_ptr<CPropertyBrowser> browser;
};

} // namespace ovra::test
