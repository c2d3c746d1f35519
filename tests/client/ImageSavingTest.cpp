// Saving one image and opening image files, through the whole window over
// the real library (no camera, the test's private namespace): the depth
// question and what each answer writes (read back with OpenCV), the boxes of
// an empty display and a failed write, and which opened files are shown.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <sys/stat.h>

#include "CAsk.h"
#include "CFileChooser.h"
#include "COpticoreClient.h"
#include "CopyToQImage.h"
#include "NetnsFixture.h"
#include "QtTestApp.h"

namespace ovra {
namespace {

class ImageSaving : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        test::TestApp();
        ASSERT_TRUE(folder.isValid());
        test::AssertOnlyOwnInterfaces();
        InitCameraAPI();
        InitImageProcAPI();
        api = GetImageProcAPI();
        api.CreateBitmap(&bitmap);
        CAsk::SetHandler([this](const SAskRequest& request) { asked.push_back(request); });
        CFileChooser::SetHandler([this](const SFileRequest& request) {
            chooser = request;
            if (request.selectedFilter)
                *request.selectedFilter = chosenFilter;
            return answer;
        });
        window = std::make_unique<COpticoreClient>();
    }
    void TearDown() override
    {
        window.reset();
        CAsk::SetHandler(nullptr);
        CAsk::SetChoice(0);
        CFileChooser::SetHandler(nullptr);
        api.DestroyBitmap(bitmap);
        ExitImageProcAPI();
        ExitCameraAPI();
    }

    // A 12-bit Bayer frame: a ramp of 16-bit samples up to 4095.
    void MakeBayer12()
    {
        ASSERT_TRUE(bitmap.Resize(pixel::BayerRG12, 32, 16, 0, 0));
        for (uint32_t y = 0; y < 16; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(bitmap.GetRawData(y));
            for (uint32_t x = 0; x < 32; ++x)
                row[x] = uint16_t((y * 32 + x) * 8);
        }
    }
    cv::Mat Read(const QString& name) const
    {
        return cv::imread(QFile::encodeName(folder.filePath(name)).toStdString(), cv::IMREAD_UNCHANGED);
    }
    QSize Shown() const
    {
        uint32_t width = 0, height = 0;
        window->CurrentImageProcessingDlg()->GetFilteredImage()->GetSize(width, height);
        return QSize(int(width), int(height));
    }

    TInterfaceBase<IImageProcAPIInterface, void*> api;
    TInterfaceBase<IImageBitmapInterface, void*> bitmap;
    std::unique_ptr<COpticoreClient> window;
    std::vector<SAskRequest> asked;
    SFileRequest chooser;
    QString answer;
    QString chosenFilter; // what the user picked in the dialog's filter list
    QTemporaryDir folder;
};

TEST_F(ImageSaving, DeepImagesAskBeforeLossyFormatsAndEachAnswerWritesItsFile)
{
    ASSERT_NO_FATAL_FAILURE(MakeBayer12());
    // Saved as it is, the image fails in every 8-bit format: only what works
    // is offered, and Enter chooses it.
    const auto depthQuestion = [](const char* format) {
        return QString("%1 files hold 8 bits a sample, and this image is 12 bits deep. Save it with its bit depth "
                       "lowered to 8, or cancel and save it as TIFF or PNG to keep every bit.")
            .arg(format);
    };
    const struct
    {
        const char* name;
        const char* asks; // the format the question names; null: no question
        int choice;
        int depth;
    } cases[] = {
        // "Save as 8bit", the default, in both formats; "Cancel": nothing written.
        {"eight.jpg", "JPG", 0, CV_8U},
        {"eight.bmp", "BMP", 0, CV_8U},
        {"cancel.jpeg", "JPEG", 1, -1},
        {"deep.tif", nullptr, 0, CV_16U},
        {"deep.png", nullptr, 0, CV_16U},
        {"upper.TIFF", nullptr, 0, -1}, // asks nothing (the library writes by exact extension)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        CAsk::SetChoice(c.choice);
        answer = folder.filePath(c.name);
        EXPECT_TRUE(window->SaveImage(bitmap, nullptr, true));
        EXPECT_EQ(chooser.kind, SFileRequest::Save);
        EXPECT_EQ(chooser.caption, "Save image");
        // The list of all, then one filter per format.
        EXPECT_EQ(chooser.filter, "Image files (*.bmp *.jpg *.tif *.tiff *.png);;BMP (*.bmp);;JPEG (*.jpg);;TIFF "
                                  "(*.tif);;PNG (*.png)");
        ASSERT_FALSE(asked.empty() && c.asks);
        const SAskRequest& question = asked.empty() ? SAskRequest() : asked.front();
        EXPECT_EQ(c.asks != nullptr, question.text.endsWith("to keep every bit.")) << question.text.toStdString();
        if (c.asks) {
            EXPECT_EQ(question.text, depthQuestion(c.asks));
            EXPECT_EQ(question.informativeText, "Do you want to continue?");
            ASSERT_EQ(question.buttons.size(), 2u);
            EXPECT_EQ(question.buttons[0].text, "Save as 8bit");
            EXPECT_EQ(question.defaultButton, 0);
            EXPECT_EQ(question.buttons[1].text, "Cancel");
            EXPECT_EQ(question.buttons[1].role, QMessageBox::NoRole);
            EXPECT_EQ(question.escapeButton, 1);
        }
        const cv::Mat image = Read(c.name);
        // A file not written was either cancelled or reported.
        EXPECT_EQ(image.empty(), c.depth < 0);
        EXPECT_EQ(asked.size(), size_t(c.asks != nullptr) + size_t(c.depth < 0 && !c.asks));
        if (image.empty())
            continue;
        EXPECT_EQ(image.depth(), c.depth);
        EXPECT_EQ(image.cols, 32);
        EXPECT_EQ(image.rows, 16);
    }
    // "Save as 8bit" keeps the highest 8 bits of each sample: the ramp
    // 0..4088 becomes 0..255, with its mean (lossy JPEG aside).
    EXPECT_NEAR(cv::mean(Read("eight.jpg"))[0], 127.75, 2.0);
    // The deep files keep every sample.
    const cv::Mat deep = Read("deep.png");
    ASSERT_EQ(deep.type(), CV_16UC1);
    EXPECT_EQ(deep.at<uint16_t>(15, 31), uint16_t(511 * 8));
    // An 8-bit frame is never asked about.
    asked.clear();
    ASSERT_TRUE(bitmap.Resize(pixel::Mono8, 8, 8, 0, 0));
    answer = folder.filePath("mono.jpg");
    EXPECT_TRUE(window->SaveImage(bitmap, nullptr, true));
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(Read("mono.jpg").depth(), CV_8U);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).filter(".partial").size(), 0);
}

TEST_F(ImageSaving, AnEmptyDisplayOrAFailedWriteSaysSo)
{
    window->OnSaveImage(); // nothing shown yet
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().title, "Saving image...");
    EXPECT_EQ(asked.front().text, "Error: Nothing to save.");

    asked.clear();
    ASSERT_TRUE(bitmap.Resize(pixel::Mono8, 8, 8, 0, 0));
    answer = folder.filePath("no-such-folder/a.png");
    EXPECT_TRUE(window->SaveImage(bitmap, nullptr, true));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().icon, QMessageBox::Warning);
    EXPECT_EQ(asked.front().title, "DAVODO Zirira OpticoreClient warning...");
    EXPECT_TRUE(asked.front().text.startsWith("Could not save image to file name: \n" + answer + "\n\n"))
        << asked.front().text.toStdString();
    EXPECT_TRUE(asked.front().text.contains("does not exist")) << asked.front().text.toStdString();

    asked.clear();
    answer.clear(); // the file dialog cancelled: nothing happens
    EXPECT_TRUE(window->SaveImage(bitmap, nullptr, true));
    EXPECT_TRUE(asked.empty());
}

// A name without an extension takes the one of the filter chosen; an
// extension the writer does not know is refused with the reason, and
// nothing is written.
TEST_F(ImageSaving, ANameWithoutExtensionTakesTheFiltersAndAnUnknownOneIsRefusedWithTheReason)
{
    ASSERT_TRUE(bitmap.Resize(pixel::Mono8, 8, 8, 0, 0));
    const struct
    {
        const char* chosen;
        const char* filter;
        const char* written;
        const char* refusal;
    } cases[] = {
        {"plain", "PNG (*.png)", "plain.png", nullptr},
        {"jay", "JPEG (*.jpg)", "jay.jpg", nullptr},
        {"any", "", "any.bmp", nullptr}, // no filter reported: the first of the list
        {"odd.xyz", "PNG (*.png)", nullptr, "The extension \".xyz\" is not an image format that can be written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        asked.clear();
        answer = folder.filePath(c.chosen);
        chosenFilter = c.filter;
        EXPECT_TRUE(window->SaveImage(bitmap, nullptr, true));
        EXPECT_TRUE(chooser.filter.startsWith("Image files (*.bmp *.jpg *.tif *.tiff *.png);;"))
            << chooser.filter.toStdString();
        if (c.written) {
            EXPECT_TRUE(asked.empty());
            EXPECT_EQ(Read(c.written).cols, 8);
        } else {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_TRUE(asked.front().text.startsWith("Could not save image to file name: \n" + answer + "\n\n"));
            EXPECT_TRUE(asked.front().text.contains(c.refusal)) << asked.front().text.toStdString();
            EXPECT_TRUE(asked.front().text.contains(".png")) << "the extensions that work are named";
            EXPECT_FALSE(QFile::exists(answer));
        }
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).filter(".partial").size(), 0);
}

TEST_F(ImageSaving, OpensGreyAndColourImagesAndShowsNothingForOthers)
{
    QImage colour(40, 30, QImage::Format_RGB888);
    colour.fill(QColor(200, 30, 10));
    ASSERT_TRUE(colour.save(folder.filePath("colour.bmp"))); // 24-bit
    QImage grey(20, 10, QImage::Format_Grayscale8);
    grey.fill(77);
    ASSERT_TRUE(grey.save(folder.filePath("grey.png")));
    QImage mono(16, 16, QImage::Format_Mono);
    mono.fill(1);
    ASSERT_TRUE(mono.save(folder.filePath("mono.bmp"))); // 1-bit
    ASSERT_TRUE(QDir(folder.path()).mkdir("dir.png"));
    const QByteArray fifo = QFile::encodeName(folder.filePath("fifo.png"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    {
        QFile corrupt(folder.filePath("corrupt.png")); // a PNG signature, then rubbish
        ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
        corrupt.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(200, '\x5a'));
        QFile text(folder.filePath("notes.txt"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("exposure 1000 us, gain 0 dB\n");
    }

    // Channels by the pixel type's top byte: 1 grey, 2 colour, 0 nothing
    // shown; whatever is not shown is told, with the reason.
    const struct
    {
        const char* name;
        QSize shown;
        uint32_t channels;
        bool logged;
        const char* reason;
    } cases[] = {
        {"colour.bmp", QSize(40, 30), 2, false, nullptr},
        {"grey.png", QSize(20, 10), 1, false, nullptr},
        {"mono.bmp", QSize(0, 0), 0, false, "pixel layout (1 bits per pixel)"},
        {"dir.png", QSize(0, 0), 0, true, "not a regular file"},
        {"fifo.png", QSize(0, 0), 0, true, "not a regular file"}, // would block a plain read for ever
        {"missing.png", QSize(0, 0), 0, true, ""},
        {"corrupt.png", QSize(0, 0), 0, false, "not an image in a format the viewer reads"},
        {"notes.txt", QSize(0, 0), 0, false, "not an image in a format the viewer reads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int rows = window->LogTree()->topLevelItemCount();
        answer = folder.filePath(c.name);
        asked.clear();
        window->OnOpenImage();
        if (c.reason) {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_TRUE(asked.front().text.startsWith("Could not open the image file " + answer + ": "))
                << asked.front().text.toStdString();
            EXPECT_TRUE(asked.front().text.contains(c.reason)) << asked.front().text.toStdString();
        } else {
            EXPECT_TRUE(asked.empty());
        }
        EXPECT_EQ(chooser.kind, SFileRequest::Open);
        EXPECT_EQ(chooser.caption, "Load image");
        EXPECT_EQ(Shown(), c.shown);
        EXPECT_EQ(window->ImageBox()->HasImage(), !c.shown.isEmpty());
        EXPECT_EQ(window->LogTree()->topLevelItemCount(), rows + (c.logged ? 1 : 0));
        // Home at first, then the last file's folder.
        EXPECT_EQ(chooser.folder, &c == &cases[0] ? QDir::homePath() : folder.path());
        uint32_t type = 0;
        if (c.channels) {
            EXPECT_TRUE(window->CurrentImageProcessingDlg()->GetFilteredImage()->GetPixelType(type));
        }
        EXPECT_EQ(type >> 24, c.channels);
    }
}

} // namespace
} // namespace ovra
