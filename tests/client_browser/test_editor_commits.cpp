// Every editor kind of the feature tree in the properties panel, edited and
// committed the three ways a user does (Enter, Tab, a click on another row),
// many times, while the camera streams and while it is stopped. A commit
// starts a camera write inside the editor's own key or focus handler; the
// panel takes no input until the answer is in, which closes the editor. The
// editor must come out of its handler untouched by that (under the address
// sanitizer a use after free shows here), and once the answer is in the row
// shows what the camera holds.
#include "CPropertiesDlg.h"
#include "CPropertyBrowser.h"
#include "QAbstractSpinBox64.h"

#include "FeatureBrowserFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace ovra::test {
namespace {

using namespace std::chrono_literals;

enum class ECommit { Enter, Tab, Click };

const char* CommitName(ECommit commit)
{
    switch (commit) {
    case ECommit::Enter: return "Enter";
    case ECommit::Tab: return "Tab";
    default: return "click elsewhere";
    }
}

class EditorCommits : public FeatureBrowserBase
{
protected:
    static void SetUpTestSuite() { Open(SSimCameraConfig::DefaultDescriptionPath()); }
    void SetUp() override
    {
        FeatureBrowserBase::SetUp();
        // A narrow image leaves OffsetX a range to move in.
        ASSERT_TRUE(s_camera->Device().GetIntegerNodeValue("Width", width));
        ASSERT_TRUE(s_camera->Device().SetIntegerNodeValue("Width", 64));
        panel = std::make_unique<CPropertiesDlg>();
        panel->VisibilityBox()->setCurrentIndex(2);
        panel->ConnectModel(s_camera->Device());
        panel->resize(470, 900);
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        Settle();
    }
    void TearDown() override
    {
        if (panel && panel->IsRunningMode()) {
            panel->OnStop();
            Settle();
        }
        panel.reset();
        s_camera->Device().SetIntegerNodeValue("OffsetX", 0);
        s_camera->Device().SetIntegerNodeValue("Width", width);
    }

    CPropertyBrowser& Tree() { return *panel->Browser(); }

    QtBrowserItem* Item(const char* key)
    {
        std::function<QtBrowserItem*(const QList<QtBrowserItem*>&)> find =
            [&](const QList<QtBrowserItem*>& items) -> QtBrowserItem* {
            for (QtBrowserItem* item : items) {
                if (item->property()->propertyKey() == QLatin1String(key))
                    return item;
                if (QtBrowserItem* below = find(item->children()))
                    return below;
            }
            return nullptr;
        };
        return find(Tree().topLevelItems());
    }

    // The row's open editor: the one shown directly in the tree's viewport
    // (a closed one is hidden until it is deleted).
    template <class TEditor>
    TEditor* OpenEditor(QtBrowserItem* item)
    {
        Tree().editItem(item);
        TEditor* editor = nullptr;
        ProcessUntil(
            [&] {
                const auto shown = Tree().treeWidget()->viewport()->findChildren<TEditor*>(QString(),
                                                                                           Qt::FindDirectChildrenOnly);
                for (TEditor* candidate : shown) {
                    if (candidate->isVisible())
                        editor = candidate;
                }
                return editor != nullptr;
            },
            5s);
        return editor;
    }

    void Commit(QWidget* editor, QtBrowserItem* item, ECommit commit)
    {
        switch (commit) {
        case ECommit::Enter: QTest::keyClick(editor, Qt::Key_Return); break;
        case ECommit::Tab: QTest::keyClick(editor, Qt::Key_Tab); break;
        case ECommit::Click: {
            QTreeWidget* tree = Tree().treeWidget();
            QTreeWidgetItem* row = Tree().treeItem(item);
            QTreeWidgetItem* other = tree->itemBelow(row) ? tree->itemBelow(row) : tree->itemAbove(row);
            ASSERT_NE(other, nullptr);
            tree->scrollToItem(other);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(other).center());
            break;
        }
        }
    }

    // Types `text` over the editor's whole text.
    static void Retype(QWidget* editor, const QString& text)
    {
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, text);
    }

    // Opens the row's editor, gives it the input, commits it the given way,
    // waits for the camera's answer and checks the row.
    template <class TEditor>
    void Edit(const char* key, ECommit commit, const std::function<void(TEditor*)>& input,
              const std::function<void(QtProperty*)>& check)
    {
        SCOPED_TRACE(key);
        QtBrowserItem* item = Item(key);
        ASSERT_NE(item, nullptr);
        TEditor* editor = OpenEditor<TEditor>(item);
        ASSERT_NE(editor, nullptr) << "no editor";
        input(editor);
        Commit(editor, item, commit);
        Settle();
        check(item->property());
    }

    // One edit of every kind, committed the given way; after each the panel
    // takes input again and the row shows the camera's value.
    void EditEveryKind(ECommit commit, int round, bool streaming)
    {
        SCOPED_TRACE(std::string(CommitName(commit)) + (streaming ? ", streaming" : ", stopped") + ", round " +
                     std::to_string(round));
        const IDevice& device = s_camera->Device();

        // Integer: a value of the row's range and increment.
        QtProperty* offsetX = Item("OffsetX") ? Item("OffsetX")->property() : nullptr;
        ASSERT_NE(offsetX, nullptr);
        auto* ints = qobject_cast<QtInt64PropertyManager*>(offsetX->propertyManager());
        const qint64 wantedX = AnotherValue(*ints, offsetX);
        Edit<QAbstractSpinBox64>(
            "OffsetX", commit, [&](QAbstractSpinBox64* editor) { Retype(editor, QString::number(wantedX)); },
            [&](QtProperty* row) {
                int64_t onCamera = -1;
                ASSERT_TRUE(device.GetIntegerNodeValue("OffsetX", onCamera));
                EXPECT_EQ(onCamera, wantedX);
                EXPECT_EQ(row->valueText(), QString::number(onCamera));
            });

        const double wantedGain = round % 2 ? 2.5 : 1.5;
        Edit<QDoubleSpinBox>(
            "Gain", commit, [&](QDoubleSpinBox* editor) { Retype(editor, QString::number(wantedGain)); },
            [&](QtProperty*) {
                double onCamera = -1;
                ASSERT_TRUE(device.GetFloatNodeValue("Gain", onCamera));
                EXPECT_NEAR(onCamera, wantedGain, 0.01);
            });

        // Enumeration: the next entry (each accepted change is written).
        Edit<QComboBox>(
            "TestPattern", commit,
            [](QComboBox* editor) {
                QTest::keyClick(editor, editor->currentIndex() + 1 < editor->count() ? Qt::Key_Down : Qt::Key_Up);
            },
            [&](QtProperty* row) {
                std::string onCamera;
                ASSERT_TRUE(device.GetNode("TestPattern").GetStringNodeValue(onCamera));
                EXPECT_EQ(row->valueText().toStdString(), onCamera);
            });

        // String: a whole word typed into one editor is written when the
        // edit is committed, not letter by letter.
        const QString wantedId = QStringLiteral("Station%1").arg(round);
        Edit<QLineEdit>(
            "DeviceUserID", commit, [&](QLineEdit* editor) { Retype(editor, wantedId); },
            [&](QtProperty* row) {
                std::string onCamera;
                ASSERT_TRUE(device.GetStringNodeValue("DeviceUserID", onCamera));
                EXPECT_EQ(onCamera, wantedId.toStdString());
                EXPECT_EQ(row->valueText(), wantedId);
            });

        Edit<QCheckBox>(
            "ReverseX", commit, [](QCheckBox* editor) { QTest::keyClick(editor, Qt::Key_Space); },
            [&](QtProperty* row) {
                bool onCamera = false;
                ASSERT_TRUE(device.GetBooleanNodeValue("ReverseX", onCamera));
                EXPECT_EQ(qobject_cast<QtBoolPropertyManager*>(row->propertyManager())->value(row), onCamera);
            });

        // Command: executed once, the row comes back to its prompt.
        Edit<QComboBox>(
            "GevTimestampControlLatch", commit, [](QComboBox* editor) { QTest::keyClick(editor, Qt::Key_Down); },
            [](QtProperty* row) { EXPECT_EQ(row->valueText(), QStringLiteral("--> Show command <--")); });
        EXPECT_TRUE(panel->isEnabled());
    }

    std::unique_ptr<CPropertiesDlg> panel;
    int64_t width = 0;
};

TEST_F(EditorCommits, EveryEditorKindCommitsWithEnterTabAndAClickWhileStoppedAndStreaming)
{
    constexpr int kRounds = 3;
    for (const bool streaming : {false, true}) {
        if (streaming) {
            panel->OnStart();
            Settle();
            ASSERT_TRUE(panel->IsRunningMode());
        }
        for (int round = 0; round < kRounds; ++round) {
            for (const ECommit commit : {ECommit::Enter, ECommit::Tab, ECommit::Click}) {
                EditEveryKind(commit, round, streaming);
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

// A typed value the feature refuses (off its increment, above its maximum)
// is not written, and the panel says why under the tree, with what the
// feature takes, after the editor has closed; the window's status bar gets
// the same text.
TEST_F(EditorCommits, ARefusedValueSaysWhyUnderTheTreeWithTheRangeAndIncrement)
{
    QSignalSpy said(panel.get(), &CPropertiesDlgBase::ValueRefused);
    QLabel* line = panel->RefusalLabel();
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isVisibleTo(panel.get()));

    QtBrowserItem* width = Item("Width");
    ASSERT_NE(width, nullptr);
    auto* ints = qobject_cast<QtInt64PropertyManager*>(width->property()->propertyManager());
    const qint64 before = ints->value(width->property());
    const qint64 offStep = ints->minimum(width->property()) + 3;
    auto* editor = OpenEditor<QAbstractSpinBox64>(width);
    ASSERT_NE(editor, nullptr);
    Retype(editor, QString::number(offStep));
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();
    ASSERT_EQ(said.count(), 1);
    EXPECT_TRUE(line->isVisibleTo(panel.get()));
    const QString text = line->text();
    EXPECT_TRUE(text.startsWith("Width: " + QString::number(offStep) + " is not a step of 4")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("Width takes %1 to %2 in steps of 4.")
                                  .arg(ints->minimum(width->property()))
                                  .arg(ints->maximum(width->property()))))
        << text.toStdString();
    int64_t onCamera = 0;
    ASSERT_TRUE(s_camera->Device().GetIntegerNodeValue("Width", onCamera));
    EXPECT_EQ(onCamera, before) << "nothing was written";

    QtBrowserItem* rate = Item("AcquisitionFrameRate");
    ASSERT_NE(rate, nullptr);
    auto* doubles = qobject_cast<QtDoublePropertyManager*>(rate->property()->propertyManager());
    const double maximum = doubles->maximum(rate->property());
    auto* rateEditor = OpenEditor<QDoubleSpinBox>(rate);
    ASSERT_NE(rateEditor, nullptr);
    Retype(rateEditor, QString::number(maximum + 380));
    Commit(rateEditor, rate, ECommit::Tab);
    Settle();
    ASSERT_EQ(said.count(), 2);
    EXPECT_TRUE(line->text().contains(QStringLiteral("is above the maximum %1").arg(maximum)))
        << line->text().toStdString();
    EXPECT_TRUE(
        line->text().contains(QStringLiteral("takes %1 to %2").arg(doubles->minimum(rate->property())).arg(maximum)))
        << line->text().toStdString();
}

} // namespace
} // namespace ovra::test
