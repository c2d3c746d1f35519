// The image-processing panel without a camera (the main window's default
// panel, then fed pixel formats): the status text, the standardised pixel
// format with its bit depth, LUT size and AE target, the tabs and filter
// states per format, the parameter files of the settings, the AE tab's
// wiring to the library's AutoExposure set, and the LUT tab's table with
// the library LUT filter.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>

#include <cstring>

#include "CopyToQImage.h"
#include "PanelTestSupport.h"
#include "QtTestApp.h"

namespace ovra {
namespace {

using namespace std::chrono_literals;
using test::Child;

// Drives a panel that has a default-constructed device and no API pointer. A test feeds it
// formats, frames or status values, operates its widgets by object name, and then compares what
// the widgets show with what the filter chain, the AutoExposure set or a written file holds. File
// dialogs are answered from a queue, so a test fills dialogs.paths before it clicks Save or Load.
// LUT loads finish in the event loop, so LutShown has to succeed before the table's model is read.
class ImageProcessingPanel : public ::testing::Test
{
protected:
    // Runs once, before the first fixture object builds its panel: Qt needs the application object
    // before a widget can be constructed, so TestApp comes first.
    static void SetUpTestSuite()
    {
        test::TestApp();
        InitImageProcAPI();
    }
    // Built anew for each test, so pixel format, pending restart flag, filter settings and queued
    // dialog answers do not carry over from one test to the next.
    CImageProcessingDlg panel{nullptr, Qt::WindowFlags(), nullptr, IDevice()};
    test::CAnsweredDialogs dialogs;
    QTemporaryDir dir;

    QTableView* LutTable() { return Child<QTableView>(panel, "m_lutTable"); }
    // Waits until the LUT tab shows a table again after a load.
    bool LutShown()
    {
        // Tests isHidden rather than isVisible: a child of a window that is not on screen is not
        // visible, yet it is not hidden either. The 60 s are an upper bound; the wait ends as soon
        // as the condition holds.
        return test::ProcessUntil([this] { return LutTable()->model() && !LutTable()->isHidden(); }, 60s);
    }
};

TEST_F(ImageProcessingPanel, StatusTextPieces)
{
    // The text is read after an UpdateData call throughout this test, as the setters come first
    // and UpdateData then brings their values into it.
    panel.UpdateData(false);
    EXPECT_EQ(
        panel.GetStatusText(),
        "Image Size: No Image   |   Framerate (Acquisition / Display):   0.00 FPS, 0.00 FPS   |   Position Cursor "
        "(X, Y): (0, 0)   |   Pixel Value RGB (Cursor): (0, 0, 0)   |   Data Transfer Rate: 0 MBps");

    // The rate is payload times acquisition rate in decimal units: 3996 * 25 = 99900 bytes is
    // 99.90 KBps, 4000 * 25 = 100000 is already 0.10 MBps, and 4004 * 25 = 100100 still rounds to
    // 0.10 MBps. A frame rate of zero gives a rate of zero in KBps, unlike the "0 MBps" of the
    // untouched panel.
    struct Rate
    {
        uint32_t payload;
        double fps;
        const char* text;
    };
    // From exactly 100000 bytes a second on the rate reads in MBps.
    const Rate rates[] = {{3996, 25, "99.90 KBps"},
                          {4000, 25, "0.10 MBps"},
                          {4004, 25, "0.10 MBps"},
                          {1000000, 30, "30.00 MBps"},
                          {4000, 0, "0.00 KBps"}};
    for (const Rate& r : rates) {
        panel.SetPayloadSize(r.payload);
        panel.SetSnapSpeed(r.fps);
        panel.UpdateData(false);
        // The rate is the last piece as long as no recording is marked, so endsWith also shows
        // that nothing follows it.
        EXPECT_TRUE(panel.GetStatusText().endsWith(QStringLiteral("Data Transfer Rate: ") + r.text))
            << panel.GetStatusText().toStdString();
    }

    // Frame rates in one form, whatever the measured value.
    const struct
    {
        double fps;
        const char* text;
    } frameRates[] = {{5.98802, "5.99 FPS, 5.99 FPS"}, {1.998, "2.00 FPS, 2.00 FPS"}, {4, "4.00 FPS, 4.00 FPS"}};
    // Both rates get the same value here, which checks the two decimals (5.98802 becomes 5.99) but
    // not which rate stands first; the 0.00 and 12.50 pair further down settles that.
    for (const auto& r : frameRates) {
        panel.SetSnapSpeed(r.fps);
        panel.SetDisplaySpeed(r.fps);
        panel.UpdateData(false);
        EXPECT_TRUE(panel.GetStatusText().contains(r.text)) << panel.GetStatusText().toStdString();
    }
    // The loop left 4 in the acquisition rate; zero makes it differ from the display rate set
    // next.
    panel.SetSnapSpeed(0);

    // The bytes 0x10, 0x20 and 0x30 read as 16, 32 and 48; the top byte 0xFF does not appear in
    // the text.
    panel.SetPixelValue(0xFF102030);
    panel.SetCursorPos(QPoint(-3, 7));
    panel.SetDisplaySpeed(12.5);
    // The recording mark stays on for the rest of the test and ends the text, which is why the
    // later checks use contains.
    panel.UpdateRecordingText(true);
    panel.UpdateData(false);
    const QString text = panel.GetStatusText();
    EXPECT_TRUE(text.contains("   |   Pixel Value RGB (Cursor): (16, 32, 48)")) << text.toStdString();
    EXPECT_TRUE(text.contains("Position Cursor (X, Y): (-3, 7)")) << text.toStdString();
    EXPECT_TRUE(text.contains("0.00 FPS, 12.50 FPS")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("   |   <font color=red>RECORDING</font>")) << text.toStdString();

    // Off the image there is neither a position nor a pixel to show.
    panel.SetCursorOffImage();
    panel.UpdateData(false);
    EXPECT_TRUE(panel.GetStatusText().contains(
        "   |   Position Cursor (X, Y): (-, -)   |   Pixel Value RGB (Cursor): (-, -, -)   |   "))
        << panel.GetStatusText().toStdString();
    // No new pixel value is set here, yet the 16 from before is expected again: leaving the image
    // hides the stored value and does not discard it.
    panel.SetCursorPos(QPoint(4, 5));
    panel.UpdateData(false);
    EXPECT_TRUE(panel.GetStatusText().contains("Position Cursor (X, Y): (4, 5)   |   Pixel Value RGB (Cursor): (16, "))
        << panel.GetStatusText().toStdString();
}

TEST_F(ImageProcessingPanel, PixelFormatIsStandardisedWithItsDepthLutSizeAndTarget)
{
    // The numbers of a row follow from its bit depth: the LUT has 2^bits entries and the target is
    // half the highest value. For 8 bits that is 256 entries and 255 / 2 = 127.5, for 16 bits
    // 65536 and 65535 / 2 = 32767.5. The label shows the target rounded to a whole number, so
    // 127.5 reads 128.
    struct Case
    {
        uint32_t format;
        uint32_t standard;
        uint32_t bits;
        uint32_t lutSize;
        double target;
        const char* label;
    };
    // In these rows, Mono and Bayer formats above 8 bits widen to 16 bits, packed or not, while
    // the RGB formats keep their 10 or 12 bits. Signed Mono8 becomes plain Mono8.
    const Case cases[] = {{pixel::BayerGB12Packed, pixel::BayerGB16, 16, 65536, 32767.5, "32768"},
                          {pixel::Mono8Signed, pixel::Mono8, 8, 256, 127.5, "128"},
                          {pixel::RGB10Packed, pixel::RGB10Packed, 10, 1024, 511.5, "512"},
                          {pixel::Mono12, pixel::Mono16, 16, 65536, 32767.5, "32768"},
                          {pixel::BayerRG10, pixel::BayerRG16, 16, 65536, 32767.5, "32768"},
                          {pixel::RGB12Packed, pixel::RGB12Packed, 12, 4096, 2047.5, "2048"},
                          {pixel::Mono10Packed, pixel::Mono16, 16, 65536, 32767.5, "32768"},
                          {pixel::BayerBG8, pixel::BayerBG8, 8, 256, 127.5, "128"}};
    QLabel* label = Child<QLabel>(panel, "m_aeTargetGrayscaleDisplayLabel");
    double value = 0;
    // One panel takes the rows in turn, so a row also checks that nothing of the previous depth is
    // left behind.
    for (const Case& c : cases) {
        panel.ChangePixelType(c.format);
        EXPECT_EQ(panel.PixelType(), c.standard) << std::hex << c.format;
        EXPECT_EQ(panel.BitDepth(), c.bits) << std::hex << c.format;
        EXPECT_EQ(panel.GetLutSize(), c.lutSize) << std::hex << c.format;
        EXPECT_DOUBLE_EQ(panel.AutoExposureTarget(), c.target) << std::hex << c.format;
        EXPECT_EQ(label->text(), c.label) << std::hex << c.format;
        // The set stores single precision, but these targets are whole numbers plus one half and
        // fit it exactly, so the strict comparison holds.
        panel.AutoExposure().Params().GetFloatNodeValue("TargetPixelAverage", value);
        EXPECT_DOUBLE_EQ(value, c.target) << "the algorithm aims at the shown target";
    }

    // An arrangement asks for one restart; UpdateData answers it as well.
    panel.ChangePixelType(pixel::Mono8);
    // Asking also clears the request. The loop above changed the format eight times without
    // asking, and still one true answer covers those changes and this one: it is a flag, not a
    // counter.
    EXPECT_TRUE(panel.ShouldFiltersRestart());
    EXPECT_FALSE(panel.ShouldFiltersRestart());
    panel.ChangePixelType(pixel::BayerRG8);
    // UpdateData takes the pending request itself, so a caller that asks afterwards gets false.
    panel.UpdateData(false);
    EXPECT_FALSE(panel.ShouldFiltersRestart());
    panel.ChangePixelType(pixel::BayerRG8);
    EXPECT_FALSE(panel.ShouldFiltersRestart()) << "the same format arranges nothing";
}

// The Mono page's average is on the camera's own scale, which its label
// names: a 12-bit camera's image reaches the panel widened to 16 bits.
TEST_F(ImageProcessingPanel, TheGrayAverageIsOnTheCamerasOwnDepth)
{
    // The bitmap comes from the library's API and goes back through DestroyBitmap at the end; the
    // panel itself was given no API pointer.
    TInterfaceBase<IImageProcAPIInterface, void*> api = GetImageProcAPI();
    Bitmap image;
    api.CreateBitmap(&image);
    // The sample is the camera's value shifted to the top of 16 bits: 3000 << 4 = 48000 for 12
    // bits and 700 << 6 = 44800 for 10 bits. The average is shifted back before it is shown, so
    // 48000 reads 3000 again.
    struct Case
    {
        uint32_t camera, shown;
        uint16_t sample; // every pixel of the shown image
        const char* average;
        const char* label;
    };
    // The Mono12 and Mono16 rows hold the same pixels, 48000 in a Mono16 image. What tells them
    // apart is the camera format given to ChangePixelType, so the panel has to remember it beside
    // the standardised one.
    const Case cases[] = {{pixel::Mono12, pixel::Mono16, 3000 << 4, "3000", "Average (12-bit)"},
                          {pixel::Mono10, pixel::Mono16, 700 << 6, "700", "Average (10-bit)"},
                          {pixel::Mono16, pixel::Mono16, 48000, "48000", "Average (16-bit)"},
                          {pixel::Mono8, pixel::Mono8, 200, "200", "Average"}};
    for (const Case& c : cases) {
        panel.ChangePixelType(c.camera);
        // The image reaches the measure as it is (the gamma's table is the
        // camera's business, not this test's).
        panel.FilterChain().m_gammaFilter.SetEnabled(false);
        // The pixel size changes between rows, so the bitmap is sized again for each. Lines are
        // addressed through GetRawData(y), which assumes nothing about padding between them.
        ASSERT_TRUE(image.Resize(c.shown, 64, 64, 0, 0));
        for (uint32_t y = 0; y < 64; ++y) {
            uint8_t* line = image.GetRawData(y);
            for (uint32_t x = 0; x < 64; ++x) {
                // An 8-bit pixel takes one byte, the others two, hence the offset 2 * x. The copy
                // through memcpy writes a 16-bit value into a byte buffer without alignment or
                // aliasing trouble.
                if (c.shown == pixel::Mono8)
                    line[x] = static_cast<uint8_t>(c.sample);
                else
                    std::memcpy(line + 2 * x, &c.sample, 2);
            }
        }
        // The frame has to pass the chain first, since that is where its average is measured;
        // UpdateData(true) then brings the result into the labels. All pixels are equal, so the
        // average is the sample itself and no rounding enters.
        panel.DoFilterImage(image);
        panel.UpdateData(true);
        EXPECT_EQ(Child<QLabel>(panel, "m_avgGray")->text().toStdString(), c.average) << std::hex << c.camera;
        EXPECT_EQ(Child<QLabel>(panel, "m_monoAverageLabel")->text().toStdString(), c.label) << std::hex << c.camera;
    }
    api.DestroyBitmap(image);
}

TEST_F(ImageProcessingPanel, TabsAndFilterStatesFollowThePixelFormat)
{
    EXPECT_TRUE(test::TabTitles(panel).isEmpty()) << "the default panel has no tabs";
    // Taken once and read after each format change: the panel rearranges the filters inside this
    // one chain.
    CFilterChain& chain = panel.FilterChain();
    QCheckBox* gimpEnable = Child<QCheckBox>(panel, "m_gimpEnableCheckBox");

    // The whiteBalance column also stands for "a colour format" and serves as the expected state
    // of the matrix filter. The demosaic column is true for RGB8Packed as well, so that filter's
    // enabled state follows colour, not a Bayer pattern.
    struct Case
    {
        uint32_t format;
        QStringList tabs;
        bool gimpEnabled;
        bool whiteBalance;
        bool demosaic;
    };
    // The order matters: the mono row lies between colour rows, so the last one checks the way
    // back from mono. RGB8Packed has an AE tab here, though the camera test expects none for that
    // format with a camera connected.
    const Case cases[] = {{pixel::BayerRG8, {"Color", "AE", "Matrix", "GIMP", "LUT", "Other"}, true, true, true},
                          {pixel::RGB8Packed, {"Color", "AE", "Matrix", "GIMP", "LUT", "Other"}, false, true, true},
                          {pixel::Mono12, {"Mono", "AE", "LUT", "Other"}, false, false, false},
                          {pixel::BayerGB8, {"Color", "AE", "Matrix", "GIMP", "LUT", "Other"}, true, true, true}};
    // Matrix and GIMP stay checked across a mono format: back in colour the
    // filters follow their boxes again.
    Child<QCheckBox>(panel, "m_matrixEnableCheckBox")->setChecked(true);
    for (const Case& c : cases) {
        // Checked again for each row because RGB8Packed unchecks it; without this the last Bayer
        // row would find GIMP off. The matrix box is set once before the loop, since it has to
        // survive the changes.
        gimpEnable->setChecked(true);
        panel.ChangePixelType(c.format);
        EXPECT_EQ(chain.m_matrixFilter.IsEnabled(), c.whiteBalance) << std::hex << c.format;
        EXPECT_EQ(test::TabTitles(panel), c.tabs) << std::hex << c.format;
        QTabWidget* tabs = Child<QTabWidget>(panel, "m_tabWidget");
        EXPECT_EQ(tabs->currentIndex(), 0) << std::hex << c.format;
        // The page is found by its object name even when it is not among the tabs, so the mono row
        // can expect it to be disabled.
        QWidget* gimpTab = Child<QWidget>(panel, "m_gimpTab");
        EXPECT_EQ(gimpTab->isEnabled(), c.gimpEnabled) << std::hex << c.format;
        // This singles out the RGB8Packed row. In the mono row the filter is off too, but the
        // state of the box is not checked there.
        if (!c.gimpEnabled && c.whiteBalance) {
            EXPECT_FALSE(gimpEnable->isChecked()) << "an unsuitable format unchecks GIMP";
        }
        EXPECT_EQ(chain.m_gimpFilter.IsEnabled(), c.gimpEnabled) << std::hex << c.format;
        EXPECT_EQ(chain.m_whiteBalanceFilter.IsEnabled(), c.whiteBalance) << std::hex << c.format;
        EXPECT_EQ(chain.m_demosaicFilter.IsEnabled(), c.demosaic) << std::hex << c.format;
    }
}

TEST_F(ImageProcessingPanel, ColorizedAndDemosaicAreExclusiveWithTheBorderItems)
{
    panel.ChangePixelType(pixel::BayerRG8);
    CDemosaicFilter& demosaic = panel.FilterChain().m_demosaicFilter;
    QCheckBox* demosaicBox = Child<QCheckBox>(panel, "m_colorDemosaicCheckBox");
    QCheckBox* colorized = Child<QCheckBox>(panel, "m_colorColorizedCheckBox");
    QCheckBox* toGray = Child<QCheckBox>(panel, "m_colorRGBToGrayCheckBox");
    QComboBox* border = Child<QComboBox>(panel, "m_colorBorderTypeComboBox");
    // QStandardItem keeps its flags under the role Qt::UserRole - 1. A role that was not set also
    // reads as 0, so the test first sees row 3 with its selectable and enabled flags before it
    // takes 0 to mean disabled.
    auto borderFlags = [border](int row) { return border->model()->index(row, 0).data(Qt::UserRole - 1).toInt(); };

    ASSERT_TRUE(demosaicBox->isChecked());
    EXPECT_EQ(demosaic.GetDemosaicType(), CDemosaicFilter::HQLinear);
    EXPECT_EQ(borderFlags(3), int(Qt::ItemIsSelectable | Qt::ItemIsEnabled));

    // Colorized is a type of the same demosaic filter, not a filter of its own: the filter stays
    // enabled, the other box gives way, and the border choices are switched off.
    colorized->setChecked(true);
    EXPECT_FALSE(demosaicBox->isChecked());
    EXPECT_TRUE(demosaic.IsEnabled());
    EXPECT_EQ(demosaic.GetDemosaicType(), CDemosaicFilter::Colorized);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(borderFlags(row), 0) << row;

    // Checked first so that its clearing can be seen: with neither Colorized nor Demosaic left,
    // the filter goes off and RGB-to-gray is both unchecked and disabled.
    toGray->setChecked(true);
    colorized->setChecked(false);
    EXPECT_FALSE(demosaic.IsEnabled());
    EXPECT_FALSE(toGray->isChecked());
    EXPECT_FALSE(toGray->isEnabled());

    demosaicBox->setChecked(true);
    Child<QComboBox>(panel, "m_colorDemosaicAlgComboBox")->setCurrentText("Pixel Group");
    EXPECT_EQ(demosaic.GetDemosaicType(), CDemosaicFilter::PixelGroup);
}

// Each group's values go to a parameter file and come back after a reset;
// a corrupt file leaves the group at its reset values after the message.
TEST_F(ImageProcessingPanel, SettingsSaveAndLoadThroughParameterFiles)
{
    // A Bayer format keeps the GIMP tab enabled; RGB8Packed would uncheck its box.
    panel.ChangePixelType(pixel::BayerRG8);
    CFilterChain& chain = panel.FilterChain();
    // The values differ from the reset values (gamma 1, matrix element 0, hue 0), so a load that
    // did nothing would show. 1.5, 0.25 and 0.5 are exact in binary, which allows strict
    // comparison after the trip through text.
    Child<QDoubleSpinBox>(panel, "m_colorRedGammaDoubleSpinBox")->setValue(1.5);
    Child<QDoubleSpinBox>(panel, "m_colorBlueOffsetDoubleSpinBox")->setValue(0.25);
    Child<QCheckBox>(panel, "m_matrixEnableCheckBox")->setChecked(true);
    Child<QDoubleSpinBox>(panel, "m_matrixDoubleSpinbox01")->setValue(0.5);
    Child<QCheckBox>(panel, "m_gimpEnableCheckBox")->setChecked(true);
    Child<QSlider>(panel, "m_gimpHueSlider")->setValue(30);

    const QString gamma = dir.filePath("gamma.xml"), matrix = dir.filePath("matrix.xml"),
                  gimp = dir.filePath("gimp.xml");
    // The dialogs take the paths in order, so the list has to match the order of the three clicks
    // below.
    dialogs.paths = {gamma, matrix, gimp};
    Child<QPushButton>(panel, "m_colorGammaSaveBtn")->click();
    Child<QPushButton>(panel, "m_matrixSaveBtn")->click();
    Child<QPushButton>(panel, "m_gimpSaveBtn")->click();
    ASSERT_TRUE(QFile::exists(gamma) && QFile::exists(matrix) && QFile::exists(gimp));
    EXPECT_EQ(dialogs.captions[0], "Save Gamma values to XML file");

    // Without these resets the widgets would still hold the saved values and the load would prove
    // nothing.
    Child<QPushButton>(panel, "m_colorGammaResetBtn")->click();
    Child<QPushButton>(panel, "m_matrixResetBtn")->click();
    Child<QPushButton>(panel, "m_gimpResetBtn")->click();
    EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(panel, "m_colorRedGammaDoubleSpinBox")->value(), 1.0);
    EXPECT_EQ(Child<QSpinBox>(panel, "m_gimpHueSpinBox")->value(), 0);

    dialogs.paths = {gamma, matrix, gimp};
    Child<QPushButton>(panel, "m_colorGammaLoadBtn")->click();
    Child<QPushButton>(panel, "m_matrixLoadBtn")->click();
    Child<QPushButton>(panel, "m_gimpLoadBtn")->click();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(panel, "m_colorRedGammaDoubleSpinBox")->value(), 1.5);
    EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(panel, "m_colorBlueOffsetDoubleSpinBox")->value(), 0.25);
    EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(panel, "m_matrixDoubleSpinbox01")->value(), 0.5);
    EXPECT_EQ(Child<QSpinBox>(panel, "m_gimpHueSpinBox")->value(), 30);
    // Reads the filter as well, since the spin boxes alone would not show that the load reached
    // it. The first gamma is the red one and offsets[2] belongs to blue.
    double g[9] = {}, offsets[3] = {};
    bool inverse = true;
    chain.m_gammaFilter.GetGammaParametersRGB(g[0], g[1], g[2], g[3], g[4], g[5], offsets[0], offsets[1], offsets[2],
                                              inverse);
    EXPECT_DOUBLE_EQ(g[0], 1.5);
    EXPECT_DOUBLE_EQ(offsets[2], 0.25);
    EXPECT_EQ(panel.XmlFolder(), dir.path()) << "a load remembers the folder";

    // A corrupt matrix file: identity in the filter and the spin boxes.
    const QString corrupt = dir.filePath("corrupt.xml");
    // Two elements are opened and not closed, so the text is not well-formed XML.
    QFile file(corrupt);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<CSimpleMatrixMultRGBParams><Matrix00>");
    file.close();
    dialogs.paths = {corrupt};
    // The load above left 0.5 in element 01, so the 0 expected below comes from the reset and not
    // from an untouched group.
    Child<QPushButton>(panel, "m_matrixLoadBtn")->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].startsWith("Error: The selected XML file seems to be corrupt"));
    double m[9] = {};
    chain.m_matrixFilter.GetMatrixParameters(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
    EXPECT_DOUBLE_EQ(m[0], 1.0);
    EXPECT_DOUBLE_EQ(m[1], 0.0);
    EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(panel, "m_matrixDoubleSpinbox01")->value(), 0.0);

    // A name typed without a suffix gets ".xml".
    dialogs.paths = {dir.filePath("plain")};
    Child<QPushButton>(panel, "m_matrixSaveBtn")->click();
    EXPECT_TRUE(QFile::exists(dir.filePath("plain.xml")));
    EXPECT_FALSE(QFile::exists(dir.filePath("plain")));
    // Removed so that the count at the end of the test covers just gamma, matrix, gimp and
    // corrupt.
    QFile::remove(dir.filePath("plain.xml"));

    // A cancelled save writes nothing.
    dialogs.paths = {QString()};
    // An empty name is what Qt's file dialog returns on cancel. The suffix rule must not turn it
    // into a file called ".xml"; the four files counted below show that none was added.
    Child<QPushButton>(panel, "m_matrixSaveBtn")->click();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4);
}

// The AE tab edits the library's AutoExposure set: target per depth, limits,
// enable, and its own parameter file with the whole-percent rounding.
TEST_F(ImageProcessingPanel, AutoExposureTabDrivesTheAlgorithmSet)
{
    panel.ChangePixelType(pixel::Mono8);
    const ParamSet& params = panel.AutoExposure().Params();
    // Starts at -1, a value no check here expects, so a read that delivers nothing cannot pass for
    // a result.
    auto param = [&params](const char* name) {
        double value = -1;
        params.GetFloatNodeValue(name, value);
        return value;
    };
    QCheckBox* enable = Child<QCheckBox>(panel, "m_aeEnableCheckBox");
    QSlider* slider = Child<QSlider>(panel, "m_aeTargetSlider");
    EXPECT_FALSE(panel.IsAutoExposureEnabled());
    EXPECT_FALSE(slider->isEnabled()) << "the tab's widgets follow the enable box";
    enable->setChecked(true);
    EXPECT_TRUE(panel.IsAutoExposureEnabled());
    EXPECT_TRUE(slider->isEnabled());

    // 40 percent of the 8-bit maximum is 0.4 * 255 = 102. The spin box, the slider, the label and
    // the algorithm's parameter all have to agree on it.
    Child<QDoubleSpinBox>(panel, "m_aeTargetPercentValueDoubleSpinBox")->setValue(40);
    EXPECT_EQ(slider->value(), 40);
    EXPECT_DOUBLE_EQ(param("TargetPixelAverage"), 102.0);
    EXPECT_EQ(Child<QLabel>(panel, "m_aeTargetGrayscaleDisplayLabel")->text(), "102");
    Child<QDoubleSpinBox>(panel, "m_aeMinExpDoubleSpinBox")->setValue(250);
    Child<QDoubleSpinBox>(panel, "m_aeExpTresholdDoubleSpinBox")->setValue(5);
    EXPECT_DOUBLE_EQ(param("MinExposure"), 250);
    EXPECT_DOUBLE_EQ(param("ExposureThreshold"), 5);

    const QString path = dir.filePath("ae.xml");
    dialogs.paths = {path};
    Child<QPushButton>(panel, "m_aeSaveBtn")->click();
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(dialogs.captions.back(), "Save AutoExposure values to XML file");
    // Back to the default target of 50 percent, so the 40 seen after the load must come from the
    // file.
    Child<QPushButton>(panel, "m_aeResetBtn")->click();
    EXPECT_DOUBLE_EQ(param("MinExposure"), CAutoExposure::kDefaultMinExposure);
    EXPECT_EQ(slider->value(), 50);

    dialogs.paths = {path};
    Child<QPushButton>(panel, "m_aeLoadBtn")->click();
    EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(panel, "m_aeMinExpDoubleSpinBox")->value(), 250);
    EXPECT_EQ(slider->value(), 40);

    // A stored 100.4 at 8 bits is the whole percent 39: the target 99.45.
    params.SetFloatNodeValue("TargetPixelAverage", 100.4);
    const QString odd = dir.filePath("ae-odd.xml");
    // Two dialogs follow, so the path is queued twice: once for the save and once for the load.
    dialogs.paths = {odd, odd};
    Child<QPushButton>(panel, "m_aeSaveBtn")->click();
    Child<QPushButton>(panel, "m_aeLoadBtn")->click();
    EXPECT_EQ(slider->value(), 39);
    EXPECT_DOUBLE_EQ(panel.AutoExposureTarget(), 99.45);
    // 99.45 has no exact single-precision form, unlike the 102 and 250 compared strictly above, so
    // a small tolerance is needed.
    EXPECT_NEAR(param("TargetPixelAverage"), 99.45, 1e-4) << "the set holds single precision";
    EXPECT_TRUE(dialogs.messages.empty());
}

// The LUT tab fills on its first showing from the library filter; reset,
// inverse, an edit beyond the table, the enable box and a file round trip
// reach the filter.
TEST_F(ImageProcessingPanel, LutTabEditsTheLibraryLutFilter)
{
    panel.ChangePixelType(pixel::Mono8);
    CLUTTable& lut = panel.FilterChain().m_lutFilter;
    // Channel and index are selections held in the filter, so selecting and reading have to happen
    // under one lock; otherwise another user of the filter could move them in between. The call
    // leaves the selection where it put it.
    auto filterValue = [&lut](uint32_t index) {
        std::lock_guard<std::recursive_mutex> lock(lut.Lock());
        lut.SetLUTChannel("Grayscale");
        lut.SetLUTIndex(index);
        return lut.GetLUTValue();
    };
    // Clears the request left by ChangePixelType; otherwise the wait below would succeed at once
    // without the answer to ChangeLUTValue.
    panel.ShouldFiltersRestart();
    panel.ChangeLUTValue(7); // no LUT-CAM table yet: nothing but the flag, once the answer is in
    EXPECT_TRUE(test::ProcessUntil([&] { return panel.ShouldFiltersRestart(); }, 10s));

    // Showing the tab starts the first load, so the model may be fetched only after LutShown has
    // returned true.
    test::ShowTab(panel, "LUT");
    ASSERT_TRUE(LutShown());
    auto* model = qobject_cast<QStandardItemModel*>(LutTable()->model());
    ASSERT_EQ(model->columnCount(), 1);
    EXPECT_EQ(model->horizontalHeaderItem(0)->text(), "Grayscale");
    EXPECT_EQ(test::Column(*LutTable(), 0), test::Ramp(256));

    Child<QPushButton>(panel, "m_lutInverseBtn")->click();
    ASSERT_TRUE(LutShown());
    EXPECT_EQ(test::Column(*LutTable(), 0), test::Ramp(256, true));
    // The table on screen is inverted by now, where entry 255 would be 0; the filter still answers
    // with the old ramp. Checking the enable box is what hands the table over.
    EXPECT_EQ(filterValue(255), 255u) << "the filter keeps its table until the LUT is enabled";
    Child<QCheckBox>(panel, "m_lutEnableCheckBox")->setChecked(true);
    EXPECT_TRUE(lut.IsEnabled());
    EXPECT_EQ(filterValue(0), 255u);
    EXPECT_EQ(filterValue(255), 0u);

    // Fetched again because a load can put a new model into the view; the pointer from before the
    // inversion may be stale.
    model = qobject_cast<QStandardItemModel*>(LutTable()->model());
    // Entry 3 of the inverted ramp is 255 - 3 = 252, so the 255 read back is the clamped 9999 and
    // not the old value.
    model->setData(model->index(3, 0), "9999");
    EXPECT_EQ(filterValue(3), 255u) << "a value beyond the table is its last entry";
    EXPECT_EQ(model->item(3, 0)->text(), "9999") << "the cell keeps the typed text";
    // 17 differs from both the inverted ramp's 252 and the reset ramp's 3, so the entry shows
    // which table is in place after the save, reset and load.
    model->setData(model->index(3, 0), "17");

    const QString path = dir.filePath("lut.xml");
    dialogs.paths = {path};
    Child<QPushButton>(panel, "m_lutSaveBtn")->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], "Saving LUT to file finished.");
    Child<QPushButton>(panel, "m_lutResetBtn")->click();
    ASSERT_TRUE(LutShown());
    // With the LUT enabled, the reset ramp reaches the filter straight away, unlike the inversion
    // made before the box was checked.
    EXPECT_EQ(filterValue(3), 3u);
    dialogs.paths = {path};
    Child<QPushButton>(panel, "m_lutLoadBtn")->click();
    ASSERT_TRUE(LutShown());
    std::vector<uint32_t> expected = test::Ramp(256, true);
    expected[3] = 17;
    EXPECT_EQ(test::Column(*LutTable(), 0), expected);
    EXPECT_EQ(filterValue(3), 17u);

    // A save that cannot open its file says so.
    dialogs.paths = {dir.filePath("missing/folder/lut.xml")};
    Child<QPushButton>(panel, "m_lutSaveBtn")->click();
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1], "Saving LUT to file failed.");

    // A format of the same LUT size keeps the table; another size reloads.
    QAbstractItemModel* before = LutTable()->model();
    panel.ChangePixelType(pixel::BayerRG8);
    EXPECT_EQ(LutTable()->model(), before);
    panel.ChangePixelType(pixel::Mono12);
    ASSERT_TRUE(LutShown());
    EXPECT_EQ(LutTable()->model()->rowCount(), 65536);
}

// Saves a picture of each tab for a mono, a Bayer and an RGB format, and checks nothing itself.
TEST_F(ImageProcessingPanel, TabScreenshots)
{
    struct Case
    {
        uint32_t format;
        const char* prefix;
    };
    for (const Case& c :
         {Case{pixel::Mono8, "Mono8"}, Case{pixel::BayerRG8, "BayerRG8"}, Case{pixel::RGB8Packed, "RGB8Packed"}}) {
        // A new panel for each format, in place of the fixture's own, so that the pictures show
        // that format's initial state and no leftovers of the one before.
        CImageProcessingDlg formatPanel(nullptr, Qt::WindowFlags(), nullptr, IDevice());
        formatPanel.ChangePixelType(c.format);
        for (const QString& title : test::TabTitles(formatPanel))
            test::SaveTabScreenshot(formatPanel, c.prefix, title);
    }
}

} // namespace
} // namespace ovra
