// The LUT worker and the LUT file: ramps, the library fill, the golden file
// round trip, hostile files (malformed, truncated, missing, huge indexes,
// short), a failed save, and cancellation without signal or model.
#include <gtest/gtest.h>

#include <QFile>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>

#include "CPopulateLUT.h"
#include "ImageFilters.h"
#include "LutFile.h"
#include "QtTestApp.h"

namespace ovra {
namespace {

using namespace std::chrono_literals;

// One worker in its own thread, started once, stopped and joined by Finish.
class CWorkerRun
{
public:
    // Moving the worker to the thread makes GenerateStdModel run there, straight from the started
    // signal and before the thread's event loop begins. A call to Worker() from a test still runs
    // in the test's own thread, so the Prepare calls belong before Start.
    CWorkerRun()
    {
        m_worker.moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::started, &m_worker, &CPopulateLUT::GenerateStdModel);
        // The direct connection counts the signal in the thread that emits it, so the count is
        // complete once that thread is joined and needs no event loop to deliver it.
        QObject::connect(
            &m_worker, &CPopulateLUT::StdModelReady, &m_worker, [this] { ++m_signals; }, Qt::DirectConnection);
    }
    // The run owns the model its worker ends up with, so a pointer returned by Run is valid only
    // while the run lives. The join must come first: deleting the model or destroying a running
    // QThread would pull them from under the generation.
    ~CWorkerRun()
    {
        Finish();
        delete m_worker.GetStandardModel();
    }
    CPopulateLUT& Worker() { return m_worker; }
    void Start() { m_thread.start(); }
    // Quitting does not interrupt a generation in progress; it ends the event loop that follows,
    // and the wait lasts until then. A second call is harmless, which matters because Run calls
    // this and the destructor calls it again.
    void Finish()
    {
        m_thread.quit();
        m_thread.wait();
    }
    // Runs to the end and returns the model handed over, or null.
    QStandardItemModel* Run(std::chrono::milliseconds timeout = 10s)
    {
        Start();
        // After a normal run the thread stays in its event loop, so the signal count is what ends
        // this wait. A timeout is recorded as a failure and the thread is still joined below.
        EXPECT_TRUE(test::ProcessUntil([this] { return m_signals > 0 || m_thread.isFinished(); }, timeout))
            << "the run did not end";
        Finish();
        return m_signals > 0 ? m_worker.GetStandardModel() : nullptr;
    }
    int Signals() const { return m_signals; }

private:
    QThread m_thread;
    CPopulateLUT m_worker;
    // Atomic because the worker's thread increments it while the test's thread polls it.
    std::atomic<int> m_signals{0};
};

// Copies the texts row by row, so that whole tables can be compared at once. A cell without an
// item becomes "<null>", which keeps it distinct from an item with empty text.
std::vector<std::vector<QString>> Cells(const QStandardItemModel& model)
{
    std::vector<std::vector<QString>> cells(model.rowCount());
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < model.columnCount(); ++column) {
            const QStandardItem* item = model.item(row, column);
            cells[row].push_back(item ? item->text() : QStringLiteral("<null>"));
        }
    return cells;
}

class LutWorker : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        test::TestApp();
        InitImageProcAPI();
    }
    // Returns the full path. The local QFile closes when the function returns, so the text is
    // flushed before a worker opens the file.
    QString WriteFile(const char* name, const QByteArray& text)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    }
    // The caller supplies the run because it owns the returned model and is asked for the file
    // error afterwards.
    QStandardItemModel* LoadFile(CWorkerRun& run, const QString& path, uint32_t size, bool mono)
    {
        run.Worker().PrepareLoadingFromFILE(size, mono, path, nullptr);
        return run.Run();
    }
    QTemporaryDir dir;
};

TEST_F(LutWorker, RampsAscendDescendOrStayZero)
{
    struct Case
    {
        const char* mode;
        std::vector<QString> column;
    };
    // A mode name that is neither of the two ramps is no failure: it still yields a full table,
    // with zero in each cell.
    const Case cases[] = {
        {"Ascending", {"0", "1", "2", "3"}}, {"Descending", {"3", "2", "1", "0"}}, {"Sideways", {"0", "0", "0", "0"}}};
    for (const Case& c : cases) {
        CWorkerRun run;
        // The generated variant takes neither a size nor a channel choice, so this call has to set
        // them first; the next one then selects the ramp as the source.
        run.Worker().PrepareLoadingFromFILE(4, false, QString(), nullptr); // size and channels
        run.Worker().PrepareLoadingFromGenerated(c.mode, nullptr);
        QStandardItemModel* model = run.Run();
        ASSERT_NE(model, nullptr) << c.mode;
        ASSERT_EQ(model->columnCount(), 3);
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 3; ++column)
                EXPECT_EQ(model->item(row, column)->text(), c.column[row]) << c.mode;
        // The row header holds the table index as a number, so row 3 reads back as 3.
        EXPECT_EQ(model->headerData(3, Qt::Vertical, Qt::EditRole).toInt(), 3);
    }
}

TEST_F(LutWorker, LibraryFillReadsGrayscaleForMonoAndThreeChannelsForColour)
{
    // The worker gets only a pointer to this table. Declared before the runs, it is destroyed
    // after them, when their threads have been joined.
    CLUTTable lut;
    lut.SetLUTChannel("Grayscale");
    // Channel and index select the entry that the value is then written to, so the value has to
    // come last.
    lut.SetLUTIndex(5);
    lut.SetLUTValue(77);
    CWorkerRun mono;
    mono.Worker().PrepareLoadingFromAPI(256, true, &lut, nullptr);
    QStandardItemModel* model = mono.Run();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->columnCount(), 1);
    EXPECT_EQ(model->rowCount(), 256);
    EXPECT_EQ(model->horizontalHeaderItem(0)->text(), "Grayscale");
    EXPECT_EQ(model->item(5, 0)->text(), "77");

    CWorkerRun colour;
    colour.Worker().PrepareLoadingFromAPI(256, false, &lut, nullptr);
    model = colour.Run();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->columnCount(), 3);
    EXPECT_EQ(model->horizontalHeaderItem(2)->text(), "Blue");
    EXPECT_EQ(model->item(5, 2)->text(), "77") << "Grayscale sets all three tables";
}

TEST_F(LutWorker, GoldenFileRoundTrip)
{
    QStandardItemModel table(2, 3);
    // Rows are table indexes and columns are channels, while the file lists one channel after
    // another: Green gets 10 and 128, the middle column read downwards.
    const char* values[2][3] = {{"0", "10", "20"}, {"255", "128", "7"}};
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 3; ++column)
            table.setItem(row, column, new QStandardItem(values[row][column]));
    const QString path = dir.filePath("colour.xml");
    ASSERT_TRUE(SaveLutFile(table, path, ELutFileKind::Library, false));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                            "<values>\n"
                                            "    <color channel=\"Red\">\n"
                                            "        <LUT index=\"0\" value=\"0\"/>\n"
                                            "        <LUT index=\"1\" value=\"255\"/>\n"
                                            "    </color>\n"
                                            "    <color channel=\"Green\">\n"
                                            "        <LUT index=\"0\" value=\"10\"/>\n"
                                            "        <LUT index=\"1\" value=\"128\"/>\n"
                                            "    </color>\n"
                                            "    <color channel=\"Blue\">\n"
                                            "        <LUT index=\"0\" value=\"20\"/>\n"
                                            "        <LUT index=\"1\" value=\"7\"/>\n"
                                            "    </color>\n"
                                            "</values>\n");

    CWorkerRun run;
    QStandardItemModel* loaded = LoadFile(run, path, 256, false);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->rowCount(), 256);
    auto cells = Cells(*loaded);
    // The file fills only two of the 256 rows. Those must equal the saved table, and the rest are
    // filled with "0", as the last row shows.
    EXPECT_EQ(std::vector<std::vector<QString>>(cells.begin(), cells.begin() + 2), Cells(table));
    EXPECT_EQ(cells[255], (std::vector<QString>{"0", "0", "0"}));
    EXPECT_TRUE(run.Worker().GetFileError().isEmpty());
}

TEST_F(LutWorker, FileValuesAreClampedAndChannelsChooseColumns)
{
    const QString path = WriteFile("cam.xml", "<?xml version=\"1.0\"?>\n<values>\n"
                                              "    <color channel=\"Luminance\">\n"
                                              "        <LUT-CAM index=\"0\" value=\"9999\"/>\n"
                                              "        <LUT-CAM index=\"1\" value=\"abc\"/>\n"
                                              "    </color>\n"
                                              "    <color channel=\"Green\">\n"
                                              "        <LUT-CAM index=\"2\" value=\"3\"/>\n"
                                              "    </color>\n</values>\n");
    CWorkerRun run;
    QStandardItemModel* model = LoadFile(run, path, 4, true);
    ASSERT_NE(model, nullptr);
    // Values are limited to the table's range, so 9999 becomes 3 with four entries, and "abc"
    // counts as 0. Luminance goes to column 0 and Green to column 1, which appears although the
    // load was asked for mono.
    EXPECT_EQ(Cells(*model), (std::vector<std::vector<QString>>{{"3", "0"}, {"0", "0"}, {"0", "3"}, {"0", "0"}}));
}

// Hostile files: each run ends (no hang), keeps whatever it read, leaves no
// empty cell and grows no row beyond the table.
TEST_F(LutWorker, HostileFilesEndTheRunWithAFullTable)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        bool error;
    };
    // An error is expected only where the XML itself is broken. The index 4000000000 is skipped
    // without one, and the entry after it is still read; as a signed 32-bit number it would be
    // negative, so a check against the upper end alone could miss it.
    const Case cases[] = {
        {"truncated",
         "<?xml version=\"1.0\"?>\n<values>\n    <color channel=\"Red\">\n        <LUT index=\"1\" value=\"5\"/>\n     "
         "   <LUT ind",
         true},
        {"garbage", "\x01\x02 this is not xml <<<>>>", true},
        {"unterminated", "<values><color channel=\"Red\"><LUT index=\"1\" value=\"5\"/>", true},
        {"no layout", "<values><color channel=\"Red\"><LUT index=\"1\" value=\"5\"/></color></values>", false},
        {"huge index",
         "<values><color channel=\"Red\"><LUT index=\"4000000000\" value=\"5\"/>"
         "<LUT index=\"1\" value=\"5\"/></color></values>",
         false},
        {"short", "<values><color channel=\"Red\"><LUT index=\"1\" value=\"5\"/></color></values>", false},
    };
    for (const Case& c : cases) {
        CWorkerRun run;
        QStandardItemModel* model = LoadFile(run, WriteFile(c.name, c.text), 8, true);
        ASSERT_NE(model, nullptr) << c.name;
        EXPECT_EQ(model->rowCount(), 8) << c.name;
        for (int row = 0; row < 8; ++row)
            ASSERT_NE(model->item(row, 0), nullptr) << c.name << " row " << row;
        // Each of the other texts holds a complete entry for index 1, even the truncated one,
        // whose cut comes in the entry after it. The garbage has no entry to keep.
        if (QString(c.name) != "garbage") {
            EXPECT_EQ(model->item(1, 0)->text(), "5") << c.name;
        }
        EXPECT_EQ(!run.Worker().GetFileError().isEmpty(), c.error) << c.name;
    }
    // A file that cannot be opened is reported as an error too, yet the run still hands over a
    // table of full size.
    CWorkerRun missing;
    QStandardItemModel* model = LoadFile(missing, dir.filePath("missing.xml"), 8, true);
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(missing.Worker().GetFileError().isEmpty());
    EXPECT_EQ(model->rowCount(), 8);
}

TEST_F(LutWorker, SaveIntoAnUnwritablePlaceReportsFailure)
{
    QStandardItemModel table(1, 1);
    table.setItem(0, 0, new QStandardItem("1"));
    // Saving does not create missing folders; it returns false.
    EXPECT_FALSE(SaveLutFile(table, dir.filePath("no/such/folder/lut.xml"), ELutFileKind::Library, true));
}

// A stop request that comes before the thread has started the run still
// stops it: only ResetWorker clears the request.
TEST_F(LutWorker, TerminateDuringALargeLibraryFillEmitsNothingAndKeepsNoModel)
{
    CLUTTable lut;
    CWorkerRun run;
    // Three channels of 65536 entries make 196608 values, enough work for the stop to matter if
    // the fill has already begun.
    run.Worker().PrepareLoadingFromAPI(65536, false, &lut, new QStandardItemModel());
    run.Start();
    // Called directly from the test's thread: a queued call would wait in the worker's event loop
    // until the fill was over.
    run.Worker().TerminateWorker();
    run.Finish();
    EXPECT_EQ(run.Signals(), 0);
    EXPECT_EQ(run.Worker().GetStandardModel(), nullptr);
    // Cleared only after the join, so the stopped run cannot miss the request.
    run.Worker().ResetWorker();
    EXPECT_FALSE(run.Worker().IsTerminated());
}

} // namespace
} // namespace ovra
