// The panel's two LUT editors: the library LUT filter's table (LUT tab) and
// the camera's own LUT (LUT-CAM tab). Each table is built by a worker in a
// thread of its own and handed over through the queued StdModelReady().
#include "CImageProcessingDlg.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QThread>

#include <vector>

#include "CAsk.h"
#include "CCameraWorker.h"
#include "CFileChooser.h"
#include "CPopulateLUT.h"
#include "ImageProcessingRules.h"
#include "LutFile.h"

namespace ovra {

namespace {

// Turns a table column into the channel name that CLUTTable selects by. Column 0 of a mono table
// is "Grayscale"; otherwise 0, 1 and 2 give Red, Green and Blue, and a higher column is held at
// Blue so the name array is not overrun.
QString LibraryChannel(int column, bool mono)
{
    static const char* const kNames[3] = {"Red", "Green", "Blue"};
    if (column == 0 && mono)
        return QStringLiteral("Grayscale");
    return QLatin1String(kNames[std::min(column, 2)]);
}

uint32_t CellValue(const QStandardItemModel* model, int row, int column)
{
    // A null model takes the same path as a missing cell, so callers need not check for a loaded
    // table first.
    const QStandardItem* item = model ? model->item(row, column) : nullptr;
    return item ? item->text().toUInt() : 0; // a missing cell or a non-number reads as 0
}

// A typed value beyond the table is sent as its last entry.
uint32_t ClampedToRows(uint32_t value, const QAbstractItemModel* model)
{
    // With 256 rows a typed 300 becomes 255, while 255 stays as it is. The rows > 0 test keeps an
    // empty model from turning 0 - 1 into a huge unsigned value; the value then passes unchanged.
    const int rows = model->rowCount();
    return rows > 0 && value >= static_cast<uint32_t>(rows) ? static_cast<uint32_t>(rows - 1) : value;
}

// The camera's LUT as one memory area ("LUTValueAll"). On the camera's worker.
void WriteLutCamArea(const IDevice& camera, std::vector<uint32_t>& area, uint32_t size)
{
    // The size counts bytes, not entries, so the vector must hold at least that many bytes;
    // ApplyLutCam rounds its word count up for this.
    if (!CPopulateLUT::TransferCameraArea(camera, reinterpret_cast<uint8_t*>(area.data()), size, true))
        qWarning("camera LUT: writing the LUT area failed");
}

// The camera's LUT entry by entry, as far as both the camera's and the
// table's rows reach. On the camera's worker.
void WriteLutCamRows(const IDevice& camera, const std::vector<uint32_t>& rows)
{
    // Starting at -1 means the loop writes nothing if the camera reports no maximum. With a
    // maximum of 4095 and a table of 256 rows, entries 0 to 255 are written and the rest of the
    // camera's LUT is left alone.
    int64_t maximum = -1;
    camera.GetIntegerNodeMax("LUTIndex", maximum);
    for (int64_t row = 0; row <= maximum && row < static_cast<int64_t>(rows.size()); ++row) {
        // "LUTIndex" selects the entry that the following "LUTValue" write goes to, so these two
        // calls must stay in this order and together.
        camera.SetIntegerNodeValue("LUTIndex", row);
        camera.SetIntegerNodeValue("LUTValue", rows[static_cast<size_t>(row)]);
    }
}

} // namespace

// Sets up one thread and one worker per editor but starts neither; the first load does that. The
// workers have no parent, because moveToThread() refuses an object that has one. Each start of a
// thread runs GenerateStdModel() once, so a load means preparing the worker and then starting its
// thread.
void CImageProcessingDlgBase::CreateWrkAndThreads()
{
    m_lutThread = new QThread();
    m_lutCamThread = new QThread();
    m_lutWorker = new CPopulateLUT();
    m_lutCamWorker = new CPopulateLUT();
    m_lutWorker->moveToThread(m_lutThread);
    m_lutCamWorker->moveToThread(m_lutCamThread);
    connect(m_lutThread, &QThread::started, m_lutWorker, &CPopulateLUT::GenerateStdModel);
    connect(m_lutCamThread, &QThread::started, m_lutCamWorker, &CPopulateLUT::GenerateStdModel);
    connect(m_lutWorker, &CPopulateLUT::StdModelReady, this, &CImageProcessingDlgBase::AssignLutModel);
    connect(m_lutCamWorker, &CPopulateLUT::StdModelReady, this, &CImageProcessingDlgBase::AssignLutCamModel);
    connect(m_lutEnableCheckBox, &QCheckBox::stateChanged, this, &CImageProcessingDlgBase::OnLutCheckBoxClicked);
}

// Ends both threads and frees workers and models. The order matters: the worker is told to stop,
// its thread ends, and only then are objects deleted that the thread could still be using.
void CImageProcessingDlgBase::CleanWrkAndThreads()
{
    const struct
    {
        // References to the panel's own pointers, so the nullptr assignments below reach the
        // members and not copies.
        QThread*& thread;
        CPopulateLUT*& worker;
        QStandardItemModel*& model;
        QTableView* table;
    } pairs[] = {{m_lutThread, m_lutWorker, m_lutModel, m_lutTable},
                 {m_lutCamThread, m_lutCamWorker, m_lutCamModel, m_lutCamTable}};
    for (const auto& pair : pairs) {
        // quit() only ends the thread's event loop, which cannot react while GenerateStdModel() is
        // still running. Without this request wait() would block until the whole table was built.
        pair.worker->TerminateWorker();
        pair.thread->quit();
        pair.thread->wait();
        // A model handed over but not yet taken: the queued hand-over dies
        // with the panel.
        QStandardItemModel* pending = pair.worker->GetStandardModel();
        // A model the panel already shows is deleted further down, so it is excluded here to avoid
        // freeing it twice. The worker is reset first so that it no longer refers to the model
        // being deleted.
        if (pending && pending != pair.model) {
            pair.worker->ResetWorker();
            delete pending;
        }
        // Deleting a QThread that is still running aborts the program, so this has to follow
        // wait().
        delete pair.thread;
        pair.thread = nullptr;
        delete pair.worker; // frees what a cancelled run still holds
        pair.worker = nullptr;
        // The view lets go of the model before the model is deleted.
        pair.table->setModel(nullptr);
        delete pair.model;
        pair.model = nullptr;
    }
}

uint32_t CImageProcessingDlgBase::GetLutSize() const
{
    return LutSizeOf(m_pixelType);
}

uint32_t CImageProcessingDlgBase::LutCamSizeOf(const IDevice& camera)
{
    int64_t maximum = -1; // without "LUTIndex" the table is empty
    if (!camera.GetHandle() || !camera.GetIntegerNodeMax("LUTIndex", maximum) || maximum < 0)
        return 0;
    // A maximum index of 4095 gives 4096 rows. The cap of 1 << 20 rows bounds the table and keeps
    // the byte count 4 * size in LoadLutFromCAM() within 32 bits.
    return static_cast<uint32_t>(std::min<int64_t>(maximum + 1, 1 << 20));
}

// Loads each table the first time its tab is opened, so a LUT nobody looks at costs no camera or
// library reads. An index of -1, as a tab widget without pages has, is ignored.
void CImageProcessingDlgBase::OnTabChanging(int index)
{
    if (index >= 0 && m_tabWidget->widget(index) == m_lutTab && !m_lutLoaded) {
        // Set before the call, because LoadLutFromAPI() returns at once while the flag is false.
        // The LUT-CAM branch works the same way.
        m_lutLoaded = true;
        LoadLutFromAPI();
    }
    if (index >= 0 && m_tabWidget->widget(index) == m_lutCamTab && !m_lutCamLoaded) {
        m_lutCamLoaded = true;
        LoadLutFromCAM();
    }
    if (m_lutLoaded && m_lutCamLoaded)
        ToggleTabSensitivity(false);
}

// Reads the library filter's table again for the current pixel type. Before the tab was first
// opened it does nothing. Unlike the button loads it may interrupt a load in progress.
void CImageProcessingDlgBase::LoadLutFromAPI()
{
    if (!m_lutLoaded)
        return;
    // Must run while m_lutModel is still set: it also disconnects the edit signal of that model.
    ToggleLutTab(false);
    // start() on a running thread has no effect, so a load in progress is stopped and its thread
    // ended before the worker is prepared again.
    if (m_lutThread->isRunning()) {
        m_lutWorker->TerminateWorker();
        m_lutThread->quit();
        m_lutThread->wait();
        m_lutWorker->ResetWorker();
    }
    // The old model is passed along with the request, after which the panel drops its pointer
    // without deleting it. All this comes before start(), which sets the worker going.
    m_lutWorker->PrepareLoadingFromAPI(GetLutSize(), IsMonoPixelType(m_pixelType), &m_chain.m_lutFilter, m_lutModel);
    m_lutTable->setModel(nullptr);
    m_lutModel = nullptr;
    m_lutThread->start(QThread::InheritPriority);
}

// The camera counterpart of LoadLutFromAPI(), with the same guard and restart steps. The row count
// is the one last read, so no camera call is made here on the GUI thread.
void CImageProcessingDlgBase::LoadLutFromCAM()
{
    if (!m_lutCamLoaded)
        return;
    const uint32_t size = GetLutCamSize();
    ToggleLutCamTab(false);
    if (m_lutCamThread->isRunning()) {
        m_lutCamWorker->TerminateWorker();
        m_lutCamThread->quit();
        m_lutCamThread->wait();
        m_lutCamWorker->ResetWorker();
    }
    m_lutCamWorker->SetDevice(m_device);
    // The second argument is the size in bytes at four bytes per entry: 4096 rows make 16384.
    m_lutCamWorker->PrepareLoadingFromCAM(size, 4 * size, m_lutCamModel);
    m_lutCamFromCamera = true;
    m_lutCamTable->setModel(nullptr);
    m_lutCamModel = nullptr;
    m_lutCamThread->start(QThread::InheritPriority);
}

// The button loads: the buttons are hidden while a worker runs, so a thread
// here has at most its quit after the last hand-over still to finish.
void CImageProcessingDlgBase::HideLutTabForLoad(bool camera)
{
    if (camera)
        ToggleLutCamTab(false);
    else
        ToggleLutTab(false);
    // The last hand-over quit the thread; it must have ended before the
    // worker is prepared, and a running thread would not start again.
    (camera ? m_lutCamThread : m_lutThread)->wait();
}

// Common end of the file and ramp loads. The worker must already be prepared with the old model,
// since the panel's pointer to it is cleared here.
void CImageProcessingDlgBase::StartLutLoad(QThread* thread)
{
    if (thread == m_lutThread) {
        m_lutTable->setModel(nullptr);
        m_lutModel = nullptr;
    } else {
        m_lutCamFromCamera = false;
        m_lutCamTable->setModel(nullptr);
        m_lutCamModel = nullptr;
    }
    thread->start(QThread::InheritPriority);
}

// The callers take an empty result as a cancelled choice and then change nothing.
QString CImageProcessingDlgBase::ChooseLutFile(bool save)
{
    const SFileRequest request{save ? SFileRequest::Save : SFileRequest::Open,
                               save ? tr("Save LUT values to XML file") : tr("Load LUT values from XML file"),
                               m_xmlFolder, tr("XML files (*.xml)")};
    return CFileChooser::Choose(this, request);
}

void CImageProcessingDlgBase::OnLoadLut()
{
    LoadLutFile(false);
}

void CImageProcessingDlgBase::OnLoadLutCam()
{
    LoadLutFile(true);
}

void CImageProcessingDlgBase::LoadLutFile(bool camera)
{
    const QString path = ChooseLutFile(false);
    if (path.isEmpty())
        return;
    // Hidden only after a file was chosen, so cancelling leaves the present table shown and
    // editable.
    HideLutTabForLoad(camera);
    CPopulateLUT* worker = camera ? m_lutCamWorker : m_lutWorker;
    worker->PrepareLoadingFromFILE(camera ? GetLutCamSize() : GetLutSize(), IsMonoPixelType(m_pixelType), path,
                                   camera ? m_lutCamModel : m_lutModel);
    StartLutLoad(camera ? m_lutCamThread : m_lutThread);
}

void CImageProcessingDlgBase::OnResetLut()
{
    LoadLutRamp(false, "Ascending");
}

void CImageProcessingDlgBase::OnInverseLut()
{
    LoadLutRamp(false, "Descending");
}

// The ramp does not stay in the table: once built it arrives in AssignLutCamModel(), which writes
// it into the camera. The same holds for the inverse ramp.
void CImageProcessingDlgBase::OnResetLutCam()
{
    LoadLutRamp(true, "Ascending");
}

void CImageProcessingDlgBase::OnInverseLutCam()
{
    LoadLutRamp(true, "Descending");
}

void CImageProcessingDlgBase::LoadLutRamp(bool camera, const char* mode)
{
    HideLutTabForLoad(camera);
    CPopulateLUT* worker = camera ? m_lutCamWorker : m_lutWorker;
    worker->PrepareLoadingFromGenerated(QLatin1String(mode), camera ? m_lutCamModel : m_lutModel);
    StartLutLoad(camera ? m_lutCamThread : m_lutThread);
}

// The table a worker has just filled replaces the one shown, and the
// worker's thread is let go.
void CImageProcessingDlgBase::TakeLoadedModel(bool camera)
{
    // A reference, so that the new model is stored in the panel's member.
    QStandardItemModel*& model = camera ? m_lutCamModel : m_lutModel;
    QTableView* table = camera ? m_lutCamTable : m_lutTable;
    CPopulateLUT* worker = camera ? m_lutCamWorker : m_lutWorker;
    if (model) {
        table->setModel(nullptr);
        delete model;
    }
    // From here on the panel owns the model. The reset keeps the worker from offering it again,
    // yet ApplyLut() and ApplyLutCam() still ask the worker for its sizes and camera data
    // afterwards.
    model = worker->GetStandardModel();
    table->setModel(model);
    worker->ResetWorker();
    // Only the first row is measured, so the cost does not grow with the table.
    table->resizeRowToContents(0);
    (camera ? m_lutCamThread : m_lutThread)->quit();
}

// With the box unchecked the filter keeps its old table; OnLutCheckBoxClicked() sends the new one
// when the box is checked. The error message comes last, when the tab is usable again.
void CImageProcessingDlgBase::AssignLutModel()
{
    TakeLoadedModel(false);
    if (m_lutEnableCheckBox->isChecked())
        ApplyLut();
    ToggleLutTab(true);
    ReportFileError(*m_lutWorker);
}

// Every table that lands here goes to the camera, except one whose read from
// the camera failed: its data are not the camera's.
void CImageProcessingDlgBase::AssignLutCamModel()
{
    TakeLoadedModel(true);
    // A partly read file is still shown in the table, but it must not reach the camera.
    const bool fileFailed = !m_lutCamWorker->GetFileError().isEmpty();
    if (m_lutCamWorker->IsLutCamDataValid() && !fileFailed) {
        ApplyLutCam();
    } else {
        qWarning("camera LUT: the %s, so the table is not written into the camera",
                 fileFailed ? "file could not be read completely" : "camera's table could not be read");
    }
    ToggleLutCamTab(true);
    ReportFileError(*m_lutCamWorker);
}

void CImageProcessingDlgBase::ReportFileError(const CPopulateLUT& worker)
{
    if (worker.GetFileError().isEmpty())
        return;
    qWarning("LUT file not read completely: %s", qUtf8Printable(worker.GetFileError()));
    SAskRequest request;
    request.icon = QMessageBox::Warning;
    request.text = tr("The LUT file could not be read completely: %1").arg(worker.GetFileError());
    CAsk::Show(nullptr, request);
}

// Swaps the editor for the loading text and connects or disconnects cell edits, so that only edits
// in a visible, finished table reach the filter.
void CImageProcessingDlgBase::ToggleLutTab(bool on)
{
    for (QWidget* widget : {static_cast<QWidget*>(m_lutTable), static_cast<QWidget*>(m_lutInverseBtn),
                            static_cast<QWidget*>(m_lutLoadBtn), static_cast<QWidget*>(m_lutResetBtn),
                            static_cast<QWidget*>(m_lutSaveBtn), static_cast<QWidget*>(m_lutEnableCheckBox)})
        widget->setVisible(on);
    m_lutLoadingText->setVisible(!on);
    if (!m_lutModel)
        return;
    // The unique connection keeps a repeated call from sending each edit twice.
    if (on)
        connect(m_lutModel, &QStandardItemModel::dataChanged, this, &CImageProcessingDlgBase::OnDataLutChanged,
                Qt::UniqueConnection);
    else
        disconnect(m_lutModel, &QStandardItemModel::dataChanged, this, &CImageProcessingDlgBase::OnDataLutChanged);
}

void CImageProcessingDlgBase::ToggleLutCamTab(bool on)
{
    for (QWidget* widget : {static_cast<QWidget*>(m_lutCamTable), static_cast<QWidget*>(m_lutCamInverseBtn),
                            static_cast<QWidget*>(m_lutCamLoadBtn), static_cast<QWidget*>(m_lutCamResetBtn),
                            static_cast<QWidget*>(m_lutCamSaveBtn)})
        widget->setVisible(on);
    m_lutCamLoadingText->setVisible(!on);
    if (!m_lutCamModel)
        return;
    if (on)
        connect(m_lutCamModel, &QStandardItemModel::dataChanged, this, &CImageProcessingDlgBase::OnDataLutCamChanged,
                Qt::UniqueConnection);
    else
        disconnect(m_lutCamModel, &QStandardItemModel::dataChanged, this,
                   &CImageProcessingDlgBase::OnDataLutCamChanged);
}

// The whole table into the library LUT filter, on or off.
void CImageProcessingDlgBase::ApplyLut()
{
    const bool mono = m_lutWorker->IsMono();
    const int channels = static_cast<int>(m_lutWorker->GetChannelNum());
    const uint32_t size = m_lutWorker->GetLutSize();
    CLUTTable& filter = m_chain.m_lutFilter;
    // Held over the whole table, so no other holder of the lock sees it half written or moves the
    // selected index and channel between the calls below.
    std::lock_guard<std::recursive_mutex> lock(filter.Lock());
    for (uint32_t row = 0; row < size; ++row) {
        // Index and channel select the cell that SetLUTValue() writes, so both must be set before
        // it.
        filter.SetLUTIndex(row);
        for (int channel = 0; channel < channels; ++channel) {
            filter.SetLUTChannel(LibraryChannel(channel, mono));
            filter.SetLUTValue(CellValue(m_lutModel, static_cast<int>(row), channel));
        }
    }
}

// The worker's camera data as one memory area, or the table entry by entry
// (both on the camera's worker); then a refresh of the feature panels.
void CImageProcessingDlgBase::ApplyLutCam()
{
    // The call runs in another thread after this function may have returned, so it gets its own
    // copies of the device and the data and does not touch the panel.
    const IDevice camera = m_device;
    const uint32_t size = m_lutCamWorker->GetLutCamDataSize();
    const uint32_t* data = m_lutCamWorker->GetLutCamData();
    // The size is in bytes and is rounded up to whole 32-bit words: 10 bytes give 3 words. Without
    // data the area starts empty and the resize below fills it with zeros.
    std::vector<uint32_t> area(data, data + (data ? (size + 3) / 4 : 0));
    area.resize((size + 3) / 4, 0);
    // The cells are the GUI's: their values are taken here.
    std::vector<uint32_t> rows;
    // The camera's LUT has a single value per entry, so only column 0 is read.
    for (int row = 0; m_lutCamModel && row < m_lutCamModel->rowCount(); ++row)
        rows.push_back(CellValue(m_lutCamModel, row, 0));
    OnCamera(
        [camera, area = std::move(area), rows = std::move(rows), size]() mutable {
            // Whether the camera offers the whole area is asked on its worker, which is why both
            // forms of the table were gathered beforehand.
            if (camera.IsAvailable("LUTValueAll"))
                WriteLutCamArea(camera, area, size);
            else
                WriteLutCamRows(camera, rows);
        },
        [this] { PostRefreshKey(); });
}

void CImageProcessingDlgBase::PostRefreshKey()
{
    // The event must be allocated with new, because the event queue takes ownership and deletes it
    // after delivery.
    QCoreApplication::postEvent(this,
                                new QKeyEvent(QEvent::KeyPress, kRefreshKey, Qt::NoModifier, QString(), false, 1));
}

// Sends one edited cell to the filter, whether or not the filter is enabled. Text that is not a
// number counts as 0.
void CImageProcessingDlgBase::OnDataLutChanged(const QModelIndex& topLeft, const QModelIndex&)
{
    const bool mono = m_lutWorker->IsMono();
    const uint32_t value = ClampedToRows(topLeft.data().toString().toUInt(), topLeft.model());
    CLUTTable& filter = m_chain.m_lutFilter;
    std::lock_guard<std::recursive_mutex> lock(filter.Lock());
    filter.SetLUTChannel(LibraryChannel(topLeft.column(), mono));
    filter.SetLUTIndex(static_cast<uint32_t>(topLeft.row()));
    filter.SetLUTValue(value);
}

void CImageProcessingDlgBase::OnDataLutCamChanged(const QModelIndex& topLeft, const QModelIndex&)
{
    const uint32_t value = ClampedToRows(topLeft.data().toString().toUInt(), topLeft.model());
    // Row and value are captured instead of the model index, which would not stay valid if the
    // model were replaced before the camera's worker runs the call.
    OnCamera(
        [camera = m_device, row = topLeft.row(), value] {
            camera.SetIntegerNodeValue("LUTIndex", row);
            camera.SetIntegerNodeValue("LUTValue", value);
        },
        [this] {
            PostRefreshKey();
            m_filtersChanged = true;
        });
}

void CImageProcessingDlgBase::OnLutCheckBoxClicked(int state)
{
    if (state == Qt::Checked) {
        m_chain.m_lutFilter.SetEnabled(true);
        ApplyLut();
    } else {
        m_chain.m_lutFilter.SetEnabled(false);
    }
}

void CImageProcessingDlgBase::ChangeLUTValue(uint32_t value)
{
    // Shared by both lambdas: the first fills it on the camera's worker, the second reads it on
    // the GUI thread after that call has ended.
    auto index = std::make_shared<int64_t>(0);
    OnCamera([index, camera = m_device] { camera.GetIntegerNodeValue("LUTIndex", *index); },
             [this, index, value] {
                 // The camera's index may lie beyond the loaded table, or no table may be loaded.
                 // While the tab is shown, changing the cell also triggers OnDataLutCamChanged(),
                 // which sends the value to the camera.
                 if (m_lutCamModel && *index >= 0 && *index < m_lutCamModel->rowCount())
                     m_lutCamModel->setData(m_lutCamModel->index(static_cast<int>(*index), 0), value, Qt::EditRole);
                 m_filtersChanged = true;
             });
}

void CImageProcessingDlgBase::OnSaveLut()
{
    SaveLutTable(m_lutModel, false);
}

void CImageProcessingDlgBase::OnSaveLutCam()
{
    SaveLutTable(m_lutCamModel, true);
}

// A file that cannot be written is reported as such, never as finished.
void CImageProcessingDlgBase::SaveLutTable(QStandardItemModel* model, bool camera)
{
    const QString path = ChooseLutFile(true);
    if (path.isEmpty())
        return;
    // Remembered before the file is written, so the next file dialog opens in this folder even if
    // saving fails.
    m_xmlFolder = QFileInfo(path).absolutePath();
    m_settingsFiles.SetXmlFolder(m_xmlFolder);
    // Without a loaded table nothing is written and the failure message is shown.
    const bool saved = model && SaveLutFile(*model, path, camera ? ELutFileKind::Camera : ELutFileKind::Library,
                                            IsMonoPixelType(m_pixelType));
    SAskRequest request;
    if (saved) {
        request.text = camera ? tr("Saving LUT-CAM to file finished.") : tr("Saving LUT to file finished.");
    } else {
        qWarning("LUT file %s could not be written", qUtf8Printable(path));
        request.icon = QMessageBox::Critical;
        request.text = camera ? tr("Saving LUT-CAM to file failed.") : tr("Saving LUT to file failed.");
    }
    CAsk::Show(nullptr, request);
}

} // namespace ovra
