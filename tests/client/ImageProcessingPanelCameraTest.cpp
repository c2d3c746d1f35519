// The image-processing panel of a connected camera: the real libOpticore and
// a simulated GigE Vision camera in a namespace of the test's own. The tabs
// per maker, pixel format and features (with a screenshot of every tab), the
// camera LUT read and written through the LUT-CAM tab, a failed camera read
// kept out of the camera, and the auto-exposure step writing the camera.
#include <gtest/gtest.h>

#include <QFile>
#include <QKeyEvent>

#include <fstream>
#include <sstream>

#include "BrowserCamera.h"
#include "CCameraWorker.h"
#include "CaseName.h"
#include "CopyToQImage.h"
#include "GvspImage.h"
#include "PanelTestSupport.h"
#include "QtTestApp.h"

namespace ovra {
namespace {

using namespace std::chrono_literals;
using test::Child;

constexpr uint32_t kLuminanceTable = 0xB000; // LUTValueAll of LUTSelector Luminance
constexpr uint32_t kLutEntries = 256;

std::string DescriptionText()
{
    std::ifstream file(test::SSimCameraConfig::DefaultDescriptionPath());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The description with every mention of a feature renamed: the camera then
// has no such feature.
std::string Without(std::string text, const std::string& feature)
{
    for (size_t at = text.find(feature); at != std::string::npos; at = text.find(feature, at + 1))
        text.insert(at + feature.size(), "Gone");
    return text;
}

// Counts the refresh key presses posted to the panel.
class CRefreshKeys : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == CImageProcessingDlgBase::kRefreshKey)
            ++count;
        return false;
    }
};

class ImageProcessingPanelCamera : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InitImageProcAPI(); }

    struct SCamera
    {
        std::string manufacturer = "Aldrex";
        uint32_t pixelFormat = pixel::Mono8;
        bool lut = true;
        bool chunk = false;
    };

    // The camera, then its panel set up as the main window does.
    void Start(const SCamera& setup)
    {
        std::string text = DescriptionText();
        if (!setup.lut)
            text = Without(text, "LUTEnable");
        if (!setup.chunk)
            text = Without(text, "ChunkModeActive");
        std::string why;
        ASSERT_TRUE(m_camera.Start(test::SSimCameraConfig::DefaultDescriptionPath(), why,
                                   [&](test::SSimCameraConfig& config) {
                                       config.manufacturer = setup.manufacturer;
                                       config.descriptionText = text;
                                   }))
            << why;
        ASSERT_TRUE(Device().SetIntegerNodeValue("PixelFormat", setup.pixelFormat));
        if (setup.chunk) {
            ASSERT_TRUE(Device().SetBooleanNodeValue("ChunkModeActive", true));
        }
        TInterfaceBase<IImageProcAPIInterface, void*> api = GetImageProcAPI();
        m_panel = std::make_unique<CImageProcessingDlg>(nullptr, Qt::WindowFlags(), &api, Device());
        m_panel->installEventFilter(&m_refreshKeys);
        m_panel->SetCommonValues();
        Settle();
    }

    // Every camera question of the panel answered: the calls run on the
    // camera's worker and their answers arrive as events.
    static void Settle()
    {
        ASSERT_TRUE(test::ProcessUntil([] { return CCameraWorker::Outstanding() == 0; }, 60s));
    }

    IDevice& Device() { return m_camera.Device(); }
    CImageProcessingDlg& Panel() { return *m_panel; }

    std::vector<uint32_t> CameraLut()
    {
        std::vector<uint32_t> values;
        const auto bytes = m_camera.Camera().GetMemory(kLuminanceTable, kLutEntries * 4);
        EXPECT_TRUE(bytes.has_value());
        for (size_t i = 0; bytes && i + 3 < bytes->size(); i += 4)
            values.push_back(uint32_t((*bytes)[i]) << 24 | uint32_t((*bytes)[i + 1]) << 16 |
                             uint32_t((*bytes)[i + 2]) << 8 | (*bytes)[i + 3]);
        return values;
    }

    QTableView* LutCamTable() { return Child<QTableView>(*m_panel, "m_lutCamTable"); }
    // Waits until the LUT-CAM tab shows its table again after a load.
    bool LutCamShown()
    {
        return test::ProcessUntil(
            [this] {
                return LutCamTable()->model() && !LutCamTable()->isHidden() && CCameraWorker::Outstanding() == 0;
            },
            20s);
    }
    // Lets the posted refresh keys arrive.
    int RefreshKeys()
    {
        QCoreApplication::processEvents();
        return m_refreshKeys.count;
    }

    test::CBrowserCamera m_camera;
    CRefreshKeys m_refreshKeys;
    std::unique_ptr<CImageProcessingDlg> m_panel;
    test::CAnsweredDialogs m_dialogs;
};

struct STabCase
{
    const char* manufacturer;
    uint32_t pixelFormat;
    bool lut;
    bool chunk;
    QStringList tabs;
    bool gimpEnabled;
};

class PanelTabs : public ImageProcessingPanelCamera, public ::testing::WithParamInterface<STabCase>
{
};

// Maker, pixel format and the features the camera has.
std::string TabCaseName(const ::testing::TestParamInfo<STabCase>& info)
{
    const STabCase& c = info.param;
    const auto format = test::FindPixelFormat(c.pixelFormat);
    return test::CaseName(c.manufacturer) + "_" + (format ? format->name : "Format") + (c.lut ? "_Lut" : "") +
           (c.chunk ? "_Chunks" : "");
}

TEST_P(PanelTabs, FollowMakerPixelFormatAndFeatures)
{
    const STabCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start({c.manufacturer, c.pixelFormat, c.lut, c.chunk}));
    EXPECT_EQ(test::TabTitles(Panel()), c.tabs);
    EXPECT_EQ(Child<QTabWidget>(Panel(), "m_tabWidget")->currentIndex(), 0);
    EXPECT_EQ(Child<QWidget>(Panel(), "m_gimpTab")->isEnabled(), c.gimpEnabled);
    if (c.chunk) {
        EXPECT_FALSE(test::TabPage(Panel(), "Chunk")->isEnabled()) << "no chunk tree before the first frame";
        Panel().ChangeChunkMode(false);
        EXPECT_TRUE(test::TabTitles(Panel()).contains("Chunk")) << "the camera's state counts, not the argument";
    }
    if (c.lut && c.chunk && c.pixelFormat == pixel::BayerRG8)
        for (const QString& title : test::TabTitles(Panel()))
            test::SaveTabScreenshot(Panel(), "camera-BayerRG8", title);
}

INSTANTIATE_TEST_SUITE_P(
    PerCamera, PanelTabs,
    ::testing::Values(
        STabCase{"Aldrex",
                 pixel::BayerRG8,
                 true,
                 true,
                 {"Color", "AE", "Matrix", "GIMP", "LUT", "LUT-CAM", "Other", "Chunk"},
                 true},
        STabCase{"Aldrex", pixel::BayerRG8, false, false, {"Color", "AE", "Matrix", "GIMP", "LUT", "Other"}, true},
        STabCase{
            "aldrex", pixel::RGB8Packed, true, false, {"Color", "Matrix", "GIMP", "LUT", "LUT-CAM", "Other"}, false},
        STabCase{"Aldrex", pixel::Mono12, false, true, {"Mono", "AE", "LUT", "Other", "Chunk"}, false},
        STabCase{"Opticore Test Systems", pixel::Mono8, true, false, {"Mono", "LUT", "LUT-CAM", "Other"}, false}),
    TabCaseName);

// The LUT-CAM tab reads the camera's table on its first showing and writes
// every table that lands in it back into the camera: ramps, files, edits
// and values changed in the feature browser.
TEST_F(ImageProcessingPanelCamera, CameraLutIsReadAndWritten)
{
    ASSERT_NO_FATAL_FAILURE(Start({}));
    std::vector<uint32_t> documented(kLutEntries);
    for (uint32_t i = 0; i < kLutEntries; ++i)
        documented[i] = 16 * i;
    ASSERT_EQ(CameraLut(), documented);
    EXPECT_EQ(Panel().GetLutCamSize(), kLutEntries);

    test::ShowTab(Panel(), "LUT-CAM");
    ASSERT_TRUE(LutCamShown());
    EXPECT_EQ(LutCamTable()->model()->headerData(0, Qt::Horizontal).toString(), "Luminance");
    EXPECT_EQ(test::Column(*LutCamTable(), 0), documented);
    EXPECT_EQ(CameraLut(), documented) << "the table read goes back unchanged";
    EXPECT_EQ(RefreshKeys(), 1);

    Child<QPushButton>(Panel(), "m_lutCamResetBtn")->click();
    ASSERT_TRUE(LutCamShown());
    EXPECT_EQ(CameraLut(), test::Ramp(kLutEntries));
    Child<QPushButton>(Panel(), "m_lutCamInverseBtn")->click();
    ASSERT_TRUE(LutCamShown());
    EXPECT_EQ(CameraLut(), test::Ramp(kLutEntries, true));
    EXPECT_EQ(RefreshKeys(), 3);

    // An edit goes to the camera entry by entry, clamped to the table.
    auto* model = qobject_cast<QStandardItemModel*>(LutCamTable()->model());
    model->setData(model->index(5, 0), "77");
    model->setData(model->index(6, 0), "5000");
    Settle();
    std::vector<uint32_t> expected = test::Ramp(kLutEntries, true);
    expected[5] = 77;
    expected[6] = kLutEntries - 1;
    EXPECT_EQ(CameraLut(), expected);
    EXPECT_TRUE(Panel().ShouldFiltersRestart());

    // A value written in the feature browser at the camera's LUTIndex.
    ASSERT_TRUE(Device().SetIntegerNodeValue("LUTIndex", 9));
    Panel().ChangeLUTValue(123);
    Settle();
    EXPECT_EQ(model->item(9, 0)->text(), "123");
    expected[9] = 123;
    EXPECT_EQ(CameraLut(), expected);

    // Round trip: the edited table to a file, a reset, the file back into
    // the camera.
    QTemporaryDir dir;
    const QString path = dir.filePath("lut-cam.xml");
    m_dialogs.paths = {path};
    Child<QPushButton>(Panel(), "m_lutCamSaveBtn")->click();
    ASSERT_EQ(m_dialogs.messages.size(), 1u);
    EXPECT_EQ(m_dialogs.messages[0], "Saving LUT-CAM to file finished.");
    Child<QPushButton>(Panel(), "m_lutCamResetBtn")->click();
    ASSERT_TRUE(LutCamShown());
    EXPECT_EQ(CameraLut(), test::Ramp(kLutEntries));
    m_dialogs.paths = {path};
    Child<QPushButton>(Panel(), "m_lutCamLoadBtn")->click();
    ASSERT_TRUE(LutCamShown());
    EXPECT_EQ(test::Column(*LutCamTable(), 0), expected);
    EXPECT_EQ(CameraLut(), expected);
}

// A table the camera could not deliver is not the camera's: it must not be
// written into the camera's LUT.
TEST_F(ImageProcessingPanelCamera, FailedCameraReadIsNotWrittenBack)
{
    ASSERT_NO_FATAL_FAILURE(Start({}));
    std::vector<uint32_t> documented(kLutEntries);
    for (uint32_t i = 0; i < kLutEntries; ++i)
        documented[i] = 16 * i;
    m_camera.Camera().InjectFault(test::EFault::ErrorStatus, 1000, 0x8006);
    test::ShowTab(Panel(), "LUT-CAM");
    ASSERT_TRUE(LutCamShown());
    m_camera.Camera().ClearFaults();
    EXPECT_EQ(CameraLut(), documented);
    EXPECT_EQ(RefreshKeys(), 0);

    // A ramp is still written.
    Child<QPushButton>(Panel(), "m_lutCamResetBtn")->click();
    ASSERT_TRUE(LutCamShown());
    EXPECT_EQ(CameraLut(), test::Ramp(kLutEntries));
}

// The AE step of the panel: the averages its chain measured on a dark frame
// make the camera's exposure longer, and the AE tab shows the new time.
TEST_F(ImageProcessingPanelCamera, AutoExposureStepWritesTheCamera)
{
    ASSERT_NO_FATAL_FAILURE(Start({}));
    double before = 0;
    ASSERT_TRUE(Device().GetFloatNodeValue("ExposureTime", before));
    QLabel* display = Child<QLabel>(Panel(), "m_aeExpTimeDisplay");
    EXPECT_EQ(display->text(), QString::asprintf("%.0f", before)) << "shown at set-up for an Aldrex camera";

    TInterfaceBase<IImageProcAPIInterface, void*> api = GetImageProcAPI();
    Bitmap frame;
    api.CreateBitmap(&frame);
    ASSERT_TRUE(frame.Resize(pixel::Mono8, 64, 48, 0, 0));
    for (uint32_t y = 0; y < 48; ++y)
        std::fill_n(frame.GetRawData(y), 64, uint8_t(20));
    Child<QCheckBox>(Panel(), "m_aeEnableCheckBox")->setChecked(true);
    ASSERT_TRUE(Panel().IsAutoExposureEnabled());
    Panel().DoFilterImage(frame);
    // The step runs on the camera's worker: the display loop's first call
    // after its write was answered says that it wrote.
    EXPECT_TRUE(test::ProcessUntil([&] { return Panel().DoAutoExposure(); }, 10s));
    double after = 0;
    ASSERT_TRUE(Device().GetFloatNodeValue("ExposureTime", after));
    EXPECT_GT(after, before);
    EXPECT_EQ(display->text(), QString::asprintf("%.0f", after));
    api.DestroyBitmap(frame);
}

} // namespace
} // namespace ovra
