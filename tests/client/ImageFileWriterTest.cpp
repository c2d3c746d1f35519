// Recorded and saved image files: names built from a hostile serial number,
// and files written atomically through the library's "FileSave", read back
// with OpenCV.
#include <gtest/gtest.h>

#include "CImageFileWriter.h"
#include "CRecordWriter.h"
#include "CopyToQImage.h"

#include <QDir>

#include <cstring>
#include <QFile>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>

namespace ovra {
namespace {

TEST(ImageFileNames, SerialNumbersBecomeSafeComponents)
{
    const struct
    {
        QString serial;
        QString expected;
    } cases[] = {
        {"S12", "S12"},         {"../../etc/passwd", "______etc_passwd"},
        {"..", "__"},           {".", "_"},
        {".hidden", "_hidden"}, {"a..b", "a__b"},
        {"a.b", "a.b"},         {QString("ab\ncd") + QChar(0) + "e\x7f", "ab_cd_e_"},
        {"C:\\cam", "C:_cam"},  {"", "_"},
    };
    for (const auto& c : cases) {
        const QString clean = CImageFileWriter::SanitizedFileNameComponent(c.serial);
        EXPECT_EQ(clean, c.expected) << c.serial.toStdString();
        EXPECT_FALSE(clean.contains('/'));
        EXPECT_FALSE(clean.contains(".."));
    }
    EXPECT_EQ(CImageFileWriter::RecordFileName("/data", "S12", 0, ".jpeg"), "/data/S12_0.jpeg");
    EXPECT_EQ(CImageFileWriter::RecordFileName("/data", "../x", 17, ".png"), "/data/___x_17.png");
    const char* const extensions[] = {".bmp", ".jpeg", ".tiff", ".png", ".bmp", ".bmp"};
    const int formats[] = {0, 1, 2, 3, 4, -1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(CImageFileWriter::RecordExtension(formats[i]), extensions[i]) << formats[i];
}

class ImageFileWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        InitImageProcAPI();
        m_api = GetImageProcAPI();
        m_fileSave = m_api.GetAlgorithmByName("FileSave");
        ASSERT_NE(m_fileSave.GetHandle(), nullptr);
        ASSERT_TRUE(m_fileSave.CreateParams(&m_params));
        m_api.CreateBitmap(&m_bitmap);
        ASSERT_TRUE(m_bitmap.Resize(pixel::Mono8, 16, 8, 0, 0));
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                m_bitmap.GetRawData(y)[x] = uint8_t(x * 16 + y);
    }
    void TearDown() override
    {
        m_api.DestroyBitmap(m_bitmap);
        m_fileSave.DestroyParams(m_params);
        ExitImageProcAPI();
    }
    QStringList Files(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir m_dir;
    TInterfaceBase<IImageProcAPIInterface, void*> m_api;
    TInterfaceBase<IAlgorithmInterface, void*> m_fileSave;
    TInterfaceBase<IParamsInterface, void*> m_params;
    TInterfaceBase<IImageBitmapInterface, void*> m_bitmap;
};

TEST_F(ImageFileWriterTest, WritesDecodableFilesAndNothingElse)
{
    const QString folder = m_dir.filePath(QString::fromUtf8("Bilder-\xc3\xa4\xc3\xb6")); // not ASCII
    ASSERT_TRUE(QDir().mkpath(folder));
    const CImageFileWriter writer(m_api, m_fileSave, m_params);
    for (int format = 0; format < 4; ++format) {
        const QString name = CImageFileWriter::RecordFileName(folder, "S12", 0,
                                                              CImageFileWriter::RecordExtension(format));
        ASSERT_TRUE(writer.Write(m_bitmap, name)) << name.toStdString();
        const cv::Mat read = cv::imread(QFile::encodeName(name).toStdString(), cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(read.empty()) << name.toStdString();
        EXPECT_EQ(read.cols, 16);
        EXPECT_EQ(read.rows, 8);
        if (format != 1) { // lossless formats read back exactly
            EXPECT_EQ(read.at<uint8_t>(3, 5), 5 * 16 + 3) << name.toStdString();
        }
    }
    EXPECT_EQ(Files(folder), QStringList({"S12_0.bmp", "S12_0.jpeg", "S12_0.png", "S12_0.tiff"}));
}

TEST_F(ImageFileWriterTest, FailedWriteLeavesNoFileAndKeepsTheOldOne)
{
    const CImageFileWriter writer(m_api, m_fileSave, m_params);
    EXPECT_FALSE(writer.Write(m_bitmap, m_dir.filePath("missing/S12_0.png")));

    const QString name = m_dir.filePath("S12_0.png");
    ASSERT_TRUE(writer.Write(m_bitmap, name));
    TInterfaceBase<IImageBitmapInterface, void*> empty;
    m_api.CreateBitmap(&empty);
    EXPECT_FALSE(writer.Write(empty, name));
    m_api.DestroyBitmap(empty);
    EXPECT_FALSE(cv::imread(QFile::encodeName(name).toStdString()).empty());
    EXPECT_EQ(Files(m_dir.path()), QStringList({"S12_0.png"}));
}

// A recording never replaces a file it did not write: the numbering goes on
// after the camera's highest file of that format in the folder, and a name
// that is taken all the same (another writer, files still queued when the
// numbering restarted) moves the frame to the next free number.
TEST_F(ImageFileWriterTest, ARecordingNeverReplacesAnExistingFile)
{
    const QString folder = m_dir.path();
    const auto plant = [&](const QString& name) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier recording");
    };
    for (const char* name : {"S12_0.png", "S12_1.png", "S12_7.png", "S12_9.bmp", "S12_x.png", "S1_20.png",
                             "S12_12.png.old", "xS12_30.png"})
        plant(name);
    const struct
    {
        const char* serial;
        const char* extension;
        int first;
    } numbering[] = {{"S12", ".png", 8}, {"S12", ".bmp", 10}, {"S12", ".tiff", 0},
                     {"S1", ".png", 21}, {"S", ".png", 0},    {"*", ".png", 0}};
    for (const auto& c : numbering)
        EXPECT_EQ(CImageFileWriter::FirstFreeRecordNumber(folder, c.serial, c.extension), c.first)
            << c.serial << c.extension;
    EXPECT_EQ(CImageFileWriter::RecordNumber(folder + "/a_b_17.png"), 17);
    EXPECT_EQ(CImageFileWriter::RecordNumber(folder + "/F.png"), -1);
    EXPECT_EQ(CImageFileWriter::NextRecordFileName(folder + "/S12_1.png"), folder + "/S12_8.png");
    EXPECT_EQ(CImageFileWriter::NextRecordFileName(folder + "/S12_9.png"), folder + "/S12_10.png");
    EXPECT_EQ(CImageFileWriter::NextRecordFileName(folder + "/F.png"), QString());

    const CImageFileWriter writer(m_api, m_fileSave, m_params);
    EXPECT_EQ(writer.WriteNew(m_bitmap, folder + "/S12_1.png"), CImageFileWriter::EResult::NameTaken);
    EXPECT_EQ(writer.WriteNew(m_bitmap, folder + "/S12_2.png"), CImageFileWriter::EResult::Written);
    {
        CRecordWriter recorder(m_api);
        EXPECT_EQ(recorder.TakeNumberAfterMove(), -1);
        ASSERT_TRUE(recorder.Enqueue(m_bitmap, folder + "/S12_0.png", "S12"));
        recorder.WaitIdle();
        EXPECT_EQ(recorder.NotWritten(), 0u);
        EXPECT_EQ(recorder.TakeNumberAfterMove(), 9) << "moved to S12_8.png";
        EXPECT_EQ(recorder.TakeNumberAfterMove(), -1);
    }
    for (const char* name : {"S12_0.png", "S12_1.png", "S12_7.png", "S12_9.bmp"}) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "earlier recording") << name;
    }
    EXPECT_FALSE(cv::imread(QFile::encodeName(folder + "/S12_8.png").toStdString()).empty());
    EXPECT_FALSE(cv::imread(QFile::encodeName(folder + "/S12_2.png").toStdString()).empty());
    EXPECT_FALSE(Files(folder).join(' ').contains(".partial")) << Files(folder).join(' ').toStdString();
}

// The file a frame is written into before it takes its name is the
// writer's own, made anew for each write: a file already in the folder, a
// hidden one of a name a temporary once had included, stays as it was
// (two viewers recording into one folder never write into one file).
TEST_F(ImageFileWriterTest, AFramesTemporaryFileIsItsOwn)
{
    const QString folder = m_dir.path();
    const QString planted = folder + "/.S12_3.partial.png";
    {
        QFile file(planted);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not the writer's");
    }
    const CImageFileWriter writer(m_api, m_fileSave, m_params);
    EXPECT_EQ(writer.WriteNew(m_bitmap, folder + "/S12_3.png"), CImageFileWriter::EResult::Written);
    EXPECT_TRUE(writer.Write(m_bitmap, folder + "/S12_3.png"));
    QFile file(planted);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "not the writer's");
    EXPECT_EQ(Files(folder), QStringList({".S12_3.partial.png", "S12_3.png"}));
    EXPECT_FALSE(cv::imread(QFile::encodeName(folder + "/S12_3.png").toStdString()).empty());
}

// The recording's writer: each frame handed in is written once, with the
// content it had when handed in (the caller's bitmap is reused at once);
// frames that find the pool full are counted, never written as copies; a
// write that fails is counted and named; the destructor writes what is queued.
TEST(RecordWriter, WritesEachFrameOnceCountsTheRestAndFinishesTheQueueWhenDestroyed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    InitImageProcAPI();
    auto api = GetImageProcAPI();
    TInterfaceBase<IImageBitmapInterface, void*> frame;
    api.CreateBitmap(&frame);
    ASSERT_TRUE(frame.Resize(pixel::Mono8, 64, 48, 0, 0));
    constexpr int kFrames = 40;
    int handed = 0;
    size_t notWritten = 0;
    {
        CRecordWriter writer(api);
        for (int i = 0; i < kFrames; ++i) {
            std::memset(frame.GetRawData(0), i, frame.GetRawDataSize());
            if (writer.Enqueue(frame, dir.filePath(QString("F_%1.png").arg(i))))
                ++handed;
        }
        notWritten = writer.NotWritten();
        EXPECT_EQ(size_t(handed) + notWritten, size_t(kFrames)) << "pool full: counted at once";
        writer.WaitIdle();
        EXPECT_TRUE(writer.TakeFailures().empty());
        EXPECT_EQ(writer.NotWritten(), notWritten);
        // Into a folder that does not exist: counted (for its source too) and named.
        writer.ResetCounts();
        ASSERT_TRUE(writer.Enqueue(frame, dir.filePath("missing/F.png"), "S12"));
        writer.WaitIdle();
        EXPECT_EQ(writer.NotWritten(), 1u);
        EXPECT_EQ(writer.NotWritten("S12"), 1u);
        EXPECT_EQ(writer.NotWritten("S13"), 0u);
        const auto failures = writer.TakeFailures();
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_TRUE(failures.front().endsWith("missing/F.png"));
    }
    const QStringList files = QDir(dir.path()).entryList({"F_*.png"}, QDir::Files | QDir::Hidden);
    EXPECT_EQ(files.size(), handed);
    for (const QString& name : files) {
        const int index = name.mid(2, name.indexOf('.') - 2).toInt();
        const cv::Mat image = cv::imread(QFile::encodeName(dir.filePath(name)).toStdString(), cv::IMREAD_GRAYSCALE);
        ASSERT_EQ(image.cols, 64) << name.toStdString();
        EXPECT_EQ(image.at<uint8_t>(47, 63), index) << name.toStdString() << " holds another frame";
    }
    api.DestroyBitmap(frame);
    ExitImageProcAPI();
}

} // namespace
} // namespace ovra
