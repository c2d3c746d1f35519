// Every dock, panel, tab and dialog of the viewer at its default window
// size, on a private Xvfb screen, with one simulated camera connected where
// a panel needs one and without a camera where a dock shows something
// anyway: no text of a button, label, check box, radio button, group box,
// tab or header section may be cut off or elided, no button may reach past
// what shows it (unless a scroll area brings it into view), no column
// narrower than its header or its widest visible item, and no child of a
// dialog outside the dialog. The image-processing panel is looked at on a
// laptop's screen at scale 1 and 2 as well, with the program's look and each
// common font set. A screenshot of each goes to
// artefacts/client/layout-<name>.png.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CElidedLabel.h"
#include "CImageSavingDlg.h"
#include "CStatusLabel.h"
#include "CopyToQImage.h"
#include "GvspImage.h"
#include "ClientTestPaths.h"
#include "ClientWindowFixture.h"
#include "FontSets.h"

namespace ovra {
namespace {

using namespace std::chrono_literals;
using test::ProcessUntil;

QString Plain(QString text)
{
    // "&&" is a literal ampersand, a single one marks the shortcut.
    text.replace("&&", "\x01");
    text.remove('&');
    text.replace('\x01', '&');
    return text;
}

// A widget's place in the faults: class, object name and text.
QString Describe(const QWidget* widget, const QString& text)
{
    return QString("%1 '%2' \"%3\"").arg(widget->metaObject()->className(), widget->objectName(), text);
}

// Whether the widget lies in the scrolled contents of a scroll area (whose
// contents are meant to be larger than what is in view).
bool InScrolledContents(const QWidget* widget, const QWidget* root)
{
    for (const QWidget* w = widget->parentWidget(); w && w != root; w = w->parentWidget())
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget()); area && area->viewport() == w)
            return true;
    return false;
}

void CheckLabel(const QLabel* label, QStringList& faults)
{
    // The status labels and the preview's captions elide on purpose and
    // show the whole text as tooltip.
    if (qobject_cast<const CStatusLabel*>(label) || qobject_cast<const CElidedLabel*>(label))
        return;
    if (label->text().isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull() || label->textFormat() == Qt::RichText)
        return;
    const QString text = label->text();
    if (label->wordWrap()) {
        if (label->height() < label->heightForWidth(label->width()))
            faults << Describe(label, text) + QString(" wrapped text needs %1 px, has %2")
                                                  .arg(label->heightForWidth(label->width()))
                                                  .arg(label->height());
        return;
    }
    const QSize need = label->sizeHint();
    if (label->width() < need.width() || label->height() < label->fontMetrics().height())
        faults << Describe(label, text) + QString(" needs %1 x %2, has %3 x %4")
                                              .arg(need.width())
                                              .arg(label->fontMetrics().height())
                                              .arg(label->width())
                                              .arg(label->height());
}

void CheckButton(const QAbstractButton* button, QStringList& faults)
{
    const QString text = Plain(button->text());
    if (text.isEmpty())
        return;
    int need = 0;
    if (qobject_cast<const QPushButton*>(button)) {
        // The text, the icon and the style's margins; not the style's
        // minimum button width.
        const QStyle* style = button->style();
        need = button->fontMetrics().horizontalAdvance(text) +
               style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
               2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        if (!button->icon().isNull())
            need += button->iconSize().width() + 4;
    } else if (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button)) {
        need = button->sizeHint().width();
    } else {
        return; // tool buttons show icons
    }
    if (button->width() < need || button->height() < button->fontMetrics().height())
        faults << Describe(button, text) +
                      QString(" needs %1 px wide, has %2 x %3").arg(need).arg(button->width()).arg(button->height());
}

// A button the user can see whole: inside each widget up to the root, where
// a scroll area's contents count as in view along the way the area scrolls
// (if the button fits its view), unless `scrolls` is false: then only what
// is in view without scrolling counts. A page squeezed below its controls
// clips its buttons however wide each one is.
void CheckShownWhole(const QWidget* root, const QAbstractButton* button, bool scrolls, QStringList& faults)
{
    if (Plain(button->text()).isEmpty())
        return;
    QRect placed = button->rect();
    for (const QWidget* w = button; w != root && w->parentWidget(); w = w->parentWidget()) {
        placed.translate(w->pos());
        const QWidget* parent = w->parentWidget();
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
            scrolls && area && area->viewport() == parent) {
            if (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && placed.width() <= parent->width())
                placed.moveLeft(0);
            if (area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && placed.height() <= parent->height())
                placed.moveTop(0);
        }
        if (!parent->rect().contains(placed)) {
            faults << Describe(button, Plain(button->text())) +
                          QString(" at %1,%2 %3 x %4 reaches past %5 '%6' of %7 x %8")
                              .arg(placed.x())
                              .arg(placed.y())
                              .arg(placed.width())
                              .arg(placed.height())
                              .arg(parent->metaObject()->className(), parent->objectName())
                              .arg(parent->width())
                              .arg(parent->height());
            return;
        }
    }
}

void CheckGroupBox(const QGroupBox* box, QStringList& faults)
{
    if (box->title().isEmpty())
        return;
    const int need = box->minimumSizeHint().width();
    if (box->width() < need)
        faults << Describe(box, box->title()) + QString(" needs %1 px, has %2").arg(need).arg(box->width());
}

void CheckTabBar(const QTabBar* bar, QStringList& faults)
{
    const int space = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
    for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i))
            continue;
        const QString text = Plain(bar->tabText(i));
        const QRect tab = bar->tabRect(i);
        const int need = bar->fontMetrics().horizontalAdvance(text) + space;
        if (tab.width() < need || tab.right() >= bar->width() + 1 || tab.left() < 0)
            faults << Describe(bar, text) + QString(" tab needs %1 px inside a bar of %2, has %3..%4")
                                                .arg(need)
                                                .arg(bar->width())
                                                .arg(tab.left())
                                                .arg(tab.right());
    }
}

void CheckHeader(const QHeaderView* header, QStringList& faults)
{
    if (header->orientation() != Qt::Horizontal)
        return;
    auto* view = qobject_cast<QAbstractItemView*>(header->parentWidget());
    for (int logical = 0; logical < header->count(); ++logical) {
        if (header->isSectionHidden(logical))
            continue;
        const QString title = header->model()->headerData(logical, Qt::Horizontal).toString();
        // A column may reach past the view (the view scrolls sideways), but
        // its title and its widest item in view must fit it.
        const int size = header->sectionSize(logical);
        const int need = header->sectionSizeHint(logical);
        if (size < need)
            faults << Describe(header, title) + QString(" section needs %1 px, has %2").arg(need).arg(size);
        // Stretched columns share the view's width: a long item is elided
        // there rather than pushing its neighbour out of view.
        const bool shared = header->sectionResizeMode(logical) == QHeaderView::Stretch;
        if (!shared && view && view->model() && view->model()->rowCount() > 0) {
            const int widest = view->sizeHintForColumn(logical);
            if (widest > size)
                faults << Describe(view, title) +
                              QString(" column needs %1 px for its items, has %2").arg(widest).arg(size);
        }
    }
}

// Every child of a dialog inside the dialog.
void CheckInside(const QWidget* root, const QWidget* widget, QStringList& faults)
{
    const QRect placed(widget->mapTo(root, QPoint(0, 0)), widget->size());
    if (!root->rect().contains(placed))
        faults << Describe(widget, "") + QString(" at %1,%2 %3 x %4 leaves the %5 x %6 dialog")
                                             .arg(placed.x())
                                             .arg(placed.y())
                                             .arg(placed.width())
                                             .arg(placed.height())
                                             .arg(root->width())
                                             .arg(root->height());
}

// The docks in a tab behind another, which Qt keeps visible out of the
// window's sight: the user sees them when their tab is chosen.
QList<const QWidget*> DocksBehindTabs(const QWidget* root)
{
    QList<const QWidget*> behind;
    const auto* window = qobject_cast<const QMainWindow*>(root);
    if (!window)
        return behind;
    for (const QTabBar* bar : window->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly))
        for (int i = 0; i < bar->count(); ++i)
            if (bar->isVisible() && i != bar->currentIndex())
                for (const QDockWidget* dock : window->findChildren<QDockWidget*>())
                    if (dock->windowTitle() == bar->tabText(i))
                        behind << dock;
    return behind;
}

QStringList LayoutFaults(QWidget* root, bool scrolls)
{
    QStringList faults;
    const bool dialog = qobject_cast<QDialog*>(root) != nullptr;
    const QList<const QWidget*> behind = DocksBehindTabs(root);
    const auto isBehind = [&](const QWidget* widget) {
        for (const QWidget* w = widget; w && w != root; w = w->parentWidget())
            if (behind.contains(w))
                return true;
        return false;
    };
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(root) || widget->isWindow() || isBehind(widget))
            continue;
        if (auto* label = qobject_cast<QLabel*>(widget))
            CheckLabel(label, faults);
        else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            CheckButton(button, faults);
            CheckShownWhole(root, button, scrolls, faults);
        } else if (auto* box = qobject_cast<QGroupBox*>(widget))
            CheckGroupBox(box, faults);
        else if (auto* bar = qobject_cast<QTabBar*>(widget))
            CheckTabBar(bar, faults);
        else if (auto* header = qobject_cast<QHeaderView*>(widget))
            CheckHeader(header, faults);
        if (dialog && !InScrolledContents(widget, root))
            CheckInside(root, widget, faults);
    }
    return faults;
}

// Whether the page shows its loading note in place of its controls.
bool ShowsLoading(const QWidget* page)
{
    for (const QTextEdit* note : page->findChildren<QTextEdit*>())
        if (note->isVisibleTo(page) && note->toPlainText() == QLatin1String("Loading..."))
            return true;
    return false;
}

QAction* ActionOf(const QWidget* window, const QString& text)
{
    for (QAction* action : window->findChildren<QAction*>())
        if (Plain(action->text()) == text)
            return action;
    return nullptr;
}

class Layout;

// How a case opens what it shows: a widget of the window to look at, or
// (modal) a call that runs a dialog, which is looked at while it runs.
struct SLayoutCase
{
    std::string name;
    bool camera;
    bool modal;
    std::function<QWidget*(Layout&)> open;
    // The shown widget must offer a text to read (not an empty box).
    bool saysSomething = false;
    // What the case checks beyond the layout, once it is shown.
    std::function<void(Layout&)> more = nullptr;
    // The camera's pixel format: a colour camera's panel has pages of its own.
    uint32_t pixelFormat = pixel::Mono8;
    // The Xvfb screen and Qt's scale; the default size's screen otherwise.
    const char* screen = "1680x1050x24";
    const char* scale = "1";
    // The program's look (its font and style) with only this font set;
    // the system's fonts and Qt's default style when null.
    const test::SFontSet* fonts = nullptr;
    // The log dock shown beside the case's widget.
    bool log = false;
    // The camera's maker: an Aldrex camera's panel has an AE page.
    const char* maker = nullptr;
    // Whether a scroll area may bring a button into view; where it may not,
    // every page shows its controls and its buttons without scrolling.
    bool scrolls = true;
    // Looked at once more with the log dock in the other state.
    bool logBothWays = false;
};

// The case on a laptop's screen (1366 x 768) at `scale` (2: a screen of
// twice the pixels), under its own name.
SLayoutCase OnALaptop(SLayoutCase c, const char* name, const char* scale = "1")
{
    c.name = name;
    c.screen = std::string(scale) == "2" ? "2732x1536x24" : "1366x768x24";
    c.scale = scale;
    return c;
}

std::ostream& operator<<(std::ostream& out, const SLayoutCase& c)
{
    return out << c.name;
}

class Layout : public test::CClientWindowFixture, public ::testing::WithParamInterface<SLayoutCase>
{
public:
    // Shown as a user shows it: from the Control menu (a dock that is open
    // is closed first, so that the menu shows it). A dock that shares its
    // place in tabs must then be the one in front.
    QDockWidget* Dock(const char* title)
    {
        auto* dock = window->findChild<QDockWidget*>(title);
        EXPECT_NE(dock, nullptr) << title;
        if (!dock)
            return nullptr;
        QAction* shows = dock->toggleViewAction();
        if (shows->isChecked())
            shows->trigger();
        shows->trigger();
        EXPECT_TRUE(dock->isVisible()) << title;
        return dock;
    }

    QWidget* Trigger(const char* text)
    {
        QAction* action = ActionOf(window.get(), text);
        EXPECT_NE(action, nullptr) << text;
        // The camera's actions follow its state, which the camera's own
        // thread reads after the connect.
        EXPECT_TRUE(action && ProcessUntil([&] { return action->isEnabled(); }, 10s)) << text;
        if (action && action->isEnabled())
            action->trigger();
        return nullptr;
    }

    QWidget* Window() { return window.get(); }
    bool Settled() const { return window->DockRoomSettled(); }
    QTreeWidget* LogTree() { return window->LogTree(); }
    QWidget* RecordSettings() { return window->ImageSavingDlg(); }
    CImageBox* PreviewBox()
    {
        return window->ConnectedDevices().empty() ? nullptr : window->ConnectedDevices().front()->previewBox;
    }
    QAction* ConnectedFloatingAction() { return window->FloatingDisplayAction(); }
    QWidget* CurrentFloatingWindow()
    {
        return window->ConnectedDevices().empty() ? nullptr : window->ConnectedDevices().front()->floatingDock;
    }

    // The selected camera, connected and streaming, when connect is true;
    // only listed otherwise.
    void SelectCamera(bool connect)
    {
        ASSERT_TRUE(test::SearchUntilListed(*window, 1));
        window->DeviceTree()->setCurrentItem(window->DeviceTree()->topLevelItem(0));
        if (!connect)
            return;
        ASSERT_NO_FATAL_FAILURE(test::ConnectAndStartSelected(*window));
        ASSERT_TRUE(ProcessUntil([&] { return window->ImageBox()->HasImage(); }, 10s));
    }

protected:
    void SetUp() override
    {
        // Fonts are read when the application starts: a case with a font set
        // needs a process of its own.
        if (const test::SFontSet* fonts = GetParam().fonts) {
            if (QCoreApplication::instance()) {
                test::RunThisCaseInAProcessOfItsOwn();
                return;
            }
            const QString missing = test::UseFontSet(*fonts);
            if (!missing.isEmpty())
                GTEST_SKIP() << missing.toStdString();
        }
        artefacts = test::ClientArtefactsFolder();
        QDir().mkpath(artefacts);
        if (GetParam().camera) {
            test::SSimCameraConfig config;
            config.serial = "lay01";
            config.stream.sensorWidth = config.stream.width = 640;
            config.stream.sensorHeight = config.stream.height = 480;
            config.stream.frameRateHz = 10.0F;
            config.stream.pixelFormat = GetParam().pixelFormat;
            if (GetParam().maker)
                config.manufacturer = GetParam().maker;
            auto camera = test::OpenSimCamera(network, "vly0", "10.86.0.1/24", "10.86.0.2", config);
            ASSERT_NE(camera, nullptr);
            cameras.push_back(std::move(camera));
        }
        setenv("QT_SCALE_FACTOR", GetParam().scale, 1);
        xvfb = test::StartXvfbScreen(GetParam().screen);
        ASSERT_FALSE(xvfb->Display().empty()) << "Xvfb did not start";
        if (const test::SFontSet* fonts = GetParam().fonts) {
            test::UseTheProgramsLook();
            // The set is the one fontconfig gave (foundry names aside).
            ASSERT_EQ(QFontInfo(QApplication::font()).family().section(" [", 0, 0).toStdString(), fonts->sansFace);
        }
        StartWindow();
        ASSERT_TRUE(ProcessUntil([&] { return window->isVisible(); }, 10s));
    }

    void TearDown() override
    {
        CClientWindowFixture::TearDown();
        xvfb.reset();
        unsetenv("QT_SCALE_FACTOR");
    }

    // Looks at the widget and each page of every tab widget in it, with a
    // screenshot of each.
    void Inspect(QWidget* root, const QString& name)
    {
        QCoreApplication::processEvents();
        const auto tabWidgets = root->findChildren<QTabWidget*>();
        Look(root, name);
        for (QTabWidget* tabs : tabWidgets) {
            if (!tabs->isVisibleTo(root))
                continue;
            const int shown = tabs->currentIndex();
            for (int i = 0; i < tabs->count(); ++i) {
                if (i == shown || !tabs->isTabEnabled(i))
                    continue;
                tabs->setCurrentIndex(i);
                // A page that loads its contents (a LUT) hides its controls
                // until they are there.
                EXPECT_TRUE(ProcessUntil([&] { return !ShowsLoading(tabs->widget(i)); }, 30s))
                    << Plain(tabs->tabText(i)).toStdString() << " still loading";
                Look(root, name + "-" + Plain(tabs->tabText(i)).toLower().replace(' ', '-'));
            }
            tabs->setCurrentIndex(shown);
        }
    }

    void Look(QWidget* root, const QString& name)
    {
        // Layouts settle over a few passes of the event loop.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_TRUE(root->grab().save(artefacts + "/layout-" + name + ".png")) << name.toStdString();
        const QStringList faults = LayoutFaults(root, GetParam().scrolls);
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n  " << faults.join("\n  ").toStdString();
        if (GetParam().saysSomething) {
            bool text = false;
            for (const QLabel* label : root->findChildren<QLabel*>())
                text = text || (label->isVisibleTo(root) && !label->text().trimmed().isEmpty());
            EXPECT_TRUE(text) << name.toStdString() << " shows no text";
        }
    }

    std::unique_ptr<test::CXvfbServer> xvfb;
    QString artefacts;
};

QWidget* DockContents(Layout& t, const char* title)
{
    QDockWidget* dock = t.Dock(title);
    return dock ? dock->widget() : nullptr;
}

// A dock with the window around it: the dock's own contents are looked at.
SLayoutCase DockCase(const char* name, const char* title, bool camera, bool saysSomething = false,
                     std::function<void(Layout&)> more = nullptr)
{
    return {name,          camera, false,       [title](Layout& t) { return DockContents(t, title); },
            saysSomething, more,   pixel::Mono8};
}

// A row of the preview that is black from edge to edge is a band the image
// does not fill (the camera's noise pattern has no black row).
void PreviewHasNoBlackBand(Layout& t)
{
    CImageBox* box = t.PreviewBox();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(ProcessUntil([&] { return box->HasImage(); }, 10s));
    QCoreApplication::processEvents();
    const QImage shown = box->grab().toImage();
    for (int y = 0; y < shown.height(); ++y) {
        bool black = true;
        for (int x = 0; x < shown.width() && black; ++x)
            black = (shown.pixel(x, y) & 0xFFFFFF) == 0;
        ASSERT_FALSE(black) << "row " << y << " of " << shown.height() << " is black";
    }
}

// Every message of the log reads whole: its column ends inside the view
// and its row is high enough for its text wrapped at the column's width.
void LogMessagesReadWhole(Layout& t)
{
    QTreeWidget* tree = t.LogTree();
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(ProcessUntil([&] { return tree->topLevelItemCount() > 0; }, 10s));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const int margin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
    for (int row = 0; row < tree->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = tree->topLevelItem(row);
        const QString text = item->text(4);
        const QRect cell = tree->visualItemRect(item).intersected(
            tree->header()->sectionViewportPosition(4) < 0
                ? QRect()
                : QRect(tree->header()->sectionViewportPosition(4), 0, tree->header()->sectionSize(4), 1 << 20));
        EXPECT_LE(cell.right(), tree->viewport()->width()) << text.toStdString() << ": runs past the view";
        const QRect need = tree->fontMetrics().boundingRect(QRect(0, 0, cell.width() - 2 * margin, 1 << 20),
                                                            Qt::TextWordWrap, text);
        EXPECT_LE(need.width(), cell.width() - 2 * margin) << text.toStdString() << ": a word is wider than the column";
        EXPECT_GE(cell.height(), need.height())
            << text.toStdString() << ": " << need.height() << " px of text in a row of " << cell.height();
    }
}

const SLayoutCase kCases[] = {
    {"main-window", false, false, [](Layout& t) { return t.Window(); }},
    DockCase("devices", "Devices", false),
    DockCase("device-properties", "Device Properties", false),
    DockCase("image-processing", "Image Processing Properties", false, true),
    DockCase("api-settings", "API Settings", false),
    DockCase("histogram", "Histogram", false),
    DockCase("device-property-info", "Device Property Info", false),
    DockCase("log", "Log", false),
    DockCase("preview", "Preview", false),
    {"record-settings", false, false,
     [](Layout& t) {
         t.Trigger("Image record settings");
         return t.RecordSettings();
     }},
    {"about", false, true, [](Layout& t) { return t.Trigger("About"); }},
    {"acknowledgements", false, true, [](Layout& t) { return t.Trigger("Acknowledgements"); }},
    {"camera-main-window", true, false, [](Layout& t) { return t.Window(); }},
    DockCase("camera-devices", "Devices", true),
    DockCase("camera-device-properties", "Device Properties", true),
    DockCase("camera-image-processing", "Image Processing Properties", true),
    {"colour-camera-image-processing", true, false,
     [](Layout& t) { return DockContents(t, "Image Processing Properties"); }, false, nullptr, pixel::BayerRG8},
    DockCase("camera-api-settings", "API Settings", true),
    DockCase("camera-histogram", "Histogram", true),
    DockCase("camera-device-property-info", "Device Property Info", true),
    DockCase("camera-log", "Log", true),
    DockCase("camera-preview", "Preview", true, false, PreviewHasNoBlackBand),
    {"camera-floating-display", true, false,
     [](Layout& t) {
         QAction* toggle = t.ConnectedFloatingAction();
         if (toggle)
             toggle->setChecked(true);
         return toggle ? t.CurrentFloatingWindow() : nullptr;
     }},
    {"camera-firmware-update", true, true, [](Layout& t) { return t.Trigger("Firmware Update"); }},
    {"camera-set-ip", true, true, [](Layout& t) { return t.Trigger("Set Ip To Device"); }},
    OnALaptop(DockCase("", "Image Processing Properties", true), "laptop-camera-image-processing"),
    OnALaptop(DockCase("", "Image Processing Properties", true), "laptop-scale-2-camera-image-processing", "2"),
    OnALaptop({"", true, false, [](Layout& t) { return DockContents(t, "Image Processing Properties"); }, false,
               nullptr, pixel::BayerRG8},
              "laptop-colour-camera-image-processing"),
    OnALaptop(DockCase("", "Log", true, false, LogMessagesReadWhole), "laptop-camera-log"),
    OnALaptop(DockCase("", "Devices", true), "laptop-camera-devices"),
};

std::string CaseName(const ::testing::TestParamInfo<SLayoutCase>& info)
{
    std::string name;
    bool upper = true;
    for (const char* c = info.param.name.c_str(); *c; ++c) {
        if (*c == '-') {
            upper = true;
            continue;
        }
        name += upper ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
        upper = false;
    }
    return name;
}

TEST_P(Layout, NothingIsCutOffAtTheDefaultSize)
{
    const SLayoutCase& c = GetParam();
    // "Set Ip" is for a camera that is not connected.
    if (c.camera) {
        ASSERT_NO_FATAL_FAILURE(SelectCamera(c.name != "camera-set-ip"));
    }
    if (c.log) {
        ASSERT_NE(Dock("Log"), nullptr);
    }
    const QString name = QString::fromStdString(c.name);
    if (!c.modal) {
        QWidget* root = c.open(*this);
        ASSERT_NE(root, nullptr);
        ASSERT_TRUE(ProcessUntil([&] { return root->isVisible(); }, 10s));
        if (c.more) {
            ASSERT_NO_FATAL_FAILURE(c.more(*this));
        }
        // The docks as the window shares its height once the panel and the
        // log have come, not as they stood before.
        EXPECT_TRUE(ProcessUntil([&] { return Settled(); }, 10s));
        for (const QWidget* behind : DocksBehindTabs(Window()))
            EXPECT_FALSE(behind->isAncestorOf(root) || behind == root) << name.toStdString() << ": behind a tab";
        Inspect(root, name);
        if (c.logBothWays) {
            auto* log = Window()->findChild<QDockWidget*>("Log");
            ASSERT_NE(log, nullptr);
            log->setVisible(!c.log);
            ASSERT_TRUE(ProcessUntil([&] { return log->isVisible() == !c.log && Settled(); }, 10s));
            Inspect(root, name + (c.log ? "-log-hidden" : "-with-log"));
        }
        return;
    }
    // The dialog is looked at while it runs, then closed.
    bool seen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        watch.stop();
        seen = true;
        Inspect(dialog, name);
        dialog->reject();
    });
    watch.start(20);
    c.open(*this);
    EXPECT_TRUE(seen) << "no dialog ran";
}

INSTANTIATE_TEST_SUITE_P(Viewer, Layout, ::testing::ValuesIn(kCases), CaseName);

// The image-processing panel as a laptop's user first meets it, with the
// program's look and each common font set, at scale 1 and 2: a mono camera's
// pages with the log hidden, and with the log shown an Aldrex colour
// camera's, which has the most pages (Color, AE, Matrix, GIMP). At scale 1
// every page shows its controls and its buttons without scrolling, with the
// log shown and hidden; at scale 2 (a screen of 683 x 384) the dock may
// scroll to them.
std::vector<SLayoutCase> PanelWithEveryFontSet()
{
    std::vector<SLayoutCase> cases;
    for (const test::SFontSet& fonts : test::kFontSets) {
        for (const char* scale : {"1", "2"}) {
            for (const bool colour : {false, true}) {
                const std::string name = std::string("laptop-scale-") + scale + "-" + fonts.name +
                                         (colour ? "-colour-camera-with-log" : "-camera") + "-image-processing";
                SLayoutCase c = OnALaptop(DockCase("", "Image Processing Properties", true), "", scale);
                c.name = name;
                c.pixelFormat = colour ? pixel::BayerRG8 : pixel::Mono8;
                c.fonts = &fonts;
                c.log = colour;
                c.maker = colour ? "Aldrex" : nullptr;
                c.scrolls = std::string(scale) != "1";
                c.logBothWays = !c.scrolls;
                cases.push_back(c);
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(FontSets, Layout, ::testing::ValuesIn(PanelWithEveryFontSet()), CaseName);

} // namespace
} // namespace ovra
