/*
 * Fills a Qt table model with look-up table values, one row per entry and one column per channel,
 * from an API filter, a camera, an XML file or a generated ramp. One of the PrepareLoadingFrom
 * calls stores the source and its parameters, then GenerateStdModel builds the headers, runs the
 * matching fill and emits StdModelReady. The stop and ready flags are shared between threads under
 * m_mutex, and the loops poll the stop flag to end early. For a camera table, m_cameraData keeps
 * the same entries in the device's byte order beside the text shown in the model.
 */
#include "CPopulateLUT.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QStandardItemModel>
#include <QXmlStreamReader>

#include <algorithm>

#include "ImageFilters.h"

namespace ovra {

namespace {

// Column 2 is the fallback for every name not tested here, so "Blue" and an unknown name both land
// there.
int ColumnOfChannel(const QStringRef& channel)
{
    if (channel == QLatin1String("Red") || channel == QLatin1String("Grayscale") ||
        channel == QLatin1String("Luminance"))
        return 0;
    return channel == QLatin1String("Green") ? 1 : 2;
}

QStandardItem* HeaderItem(const QString& text, const QColor& background)
{
    auto* item = new QStandardItem(text);
    item->setData(QBrush(background), Qt::BackgroundRole);
    return item;
}

} // namespace

CPopulateLUT::CPopulateLUT() = default;

CPopulateLUT::~CPopulateLUT()
{
    CleanUp();
}

// The object owns m_oldModel, so a replaced one is deleted here. Passing the same pointer again
// must not delete it, since it stays in use as m_oldModel.
void CPopulateLUT::TakeOldModel(QStandardItemModel* model)
{
    if (m_oldModel != model)
        delete m_oldModel;
    m_oldModel = model;
}

void CPopulateLUT::PrepareLoadingFromAPI(uint32_t size, bool mono, CLUTTable* filter, QStandardItemModel* model)
{
    TakeOldModel(model);
    m_source = FromAPI;
    m_lutSize = size;
    m_mono = mono;
    m_lutFilter = filter;
    SetChannels();
}

void CPopulateLUT::PrepareLoadingFromCAM(uint32_t size, uint32_t dataSize, QStandardItemModel* model)
{
    TakeOldModel(model);
    m_source = FromCamera;
    m_mono = true;
    // The byte size may not be a multiple of four, so the buffer length below rounds up to whole
    // 32-bit words: 1022 bytes give (1022 + 3) / 4 = 256 words.
    m_cameraDataSize = dataSize;
    m_lutSize = size;
    m_cameraLut = true;
    m_channelCount = 1;
    // Zeroed, and sized for the larger of the entries and the area, so that
    // neither the rows nor the memory read run past it.
    m_cameraData.assign(std::max<size_t>(size, (dataSize + 3) / 4), 0);
    m_cameraDataValid = false;
}

void CPopulateLUT::PrepareLoadingFromFILE(uint32_t size, bool mono, const QString& path, QStandardItemModel* model)
{
    TakeOldModel(model);
    m_source = FromFile;
    m_lutSize = size;
    m_mono = mono;
    m_filePath = path;
    SetChannels();
}

// Sets neither size nor channels: the ramp takes m_lutSize, m_mono and m_channelCount as an
// earlier prepare call left them. After a camera load m_cameraLut is still set too, so the ramp
// also refills m_cameraData.
void CPopulateLUT::PrepareLoadingFromGenerated(const QString& mode, QStandardItemModel* model)
{
    TakeOldModel(model);
    m_source = Generated;
    m_generateMode = mode;
}

void CPopulateLUT::TerminateWorker()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_terminated = true;
}

bool CPopulateLUT::IsTerminated() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_terminated;
}

// Needed before the next run once TerminateWorker was called, because GenerateStdModel leaves the
// stop flag set and would end at once. m_newModel is only forgotten here, not deleted, so its
// ownership must be settled beforehand.
void CPopulateLUT::ResetWorker()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_terminated = false;
    m_modelReady = false;
    m_newModel = nullptr;
}

// GigE Vision registers are big-endian, so a word is reversed for that device type and passed
// through for others: 0x12345678 becomes 0x78563412. The swap is its own inverse, so the same call
// serves reading and writing.
uint32_t CPopulateLUT::SwapBytes(const uint32_t& value) const
{
    if (m_device.GetDeviceType() != ovra_DEVICE_TYPE_GEV)
        return value;
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

void CPopulateLUT::GenerateStdModel()
{
    {
        // The stop request stays: one made before the thread reached this
        // run must still end it. ResetWorker clears it for the next run.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_modelReady = false;
    }
    delete m_oldModel;
    m_oldModel = nullptr;
    // Cleared per run, so that a non-empty text afterwards belongs to this load.
    m_fileError.clear();
    m_newModel = new QStandardItemModel();
    // Has to precede the fills: it sets the column count that PresizeModel relies on and the
    // channel names that FillFromAPI selects by.
    BuildHeaders();

    // The fills' results are not checked here, so a failed load still yields a model with whatever
    // rows it got. Only a stop request discards the model.
    switch (m_source) {
    case FromAPI: FillFromAPI(); break;
    case FromFile: FillFromFile(); break;
    case FromCamera: FillFromCamera(); break;
    case Generated: FillGenerated(); break;
    case Nothing: break;
    }
    for (int row = 0; row < m_newModel->rowCount(); ++row) {
        if (IsTerminated())
            break;
        // Labels rows by table index from 0; Qt's default header would count from 1.
        m_newModel->setHeaderData(row, Qt::Vertical, row, Qt::EditRole);
    }
    if (IsTerminated()) {
        // m_modelReady is still false at this point, so CleanUp deletes the partly filled model
        // along with the camera data.
        CleanUp();
        return;
    }
    // The GUI view takes the model over: queued events and deleteLater on
    // it must go to the GUI thread, not to this finished one.
    if (QCoreApplication::instance())
        m_newModel->moveToThread(QCoreApplication::instance()->thread());
    emit StdModelReady();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_modelReady = true;
}

void CPopulateLUT::BuildHeaders()
{
    if (m_mono) {
        // The channel name stays "Grayscale" even when the header shows "Luminance", as the name
        // is what goes to the filter's channel selector.
        m_channelNames[0] = "Grayscale";
        m_newModel->setColumnCount(1);
        m_newModel->setHorizontalHeaderItem(
            0,
            HeaderItem(m_cameraLut ? QStringLiteral("Luminance") : QStringLiteral("Grayscale"), QColor(236, 233, 216)));
        return;
    }
    m_channelNames[0] = "Red";
    m_channelNames[1] = "Green";
    m_channelNames[2] = "Blue";
    m_newModel->setColumnCount(3);
    m_newModel->setHorizontalHeaderItem(0, HeaderItem(QStringLiteral("Red"), QColor(170, 0, 0)));
    m_newModel->setHorizontalHeaderItem(1, HeaderItem(QStringLiteral("Green"), QColor(0, 170, 0)));
    m_newModel->setHorizontalHeaderItem(2, HeaderItem(QStringLiteral("Blue"), QColor(0, 0, 255)));
}

// The values must match the model's columns in number and order. The model takes ownership of the
// new items.
void CPopulateLUT::AppendRow(const std::vector<uint32_t>& values)
{
    QList<QStandardItem*> row;
    for (uint32_t value : values)
        row << new QStandardItem(QString::number(value));
    m_newModel->appendRow(row);
}

bool CPopulateLUT::FillFromAPI()
{
    if (!m_lutFilter)
        return false;
    std::vector<uint32_t> values(m_channelCount);
    for (uint32_t i = 0; i < m_lutSize; ++i) {
        if (IsTerminated())
            return false;
        {
            // One selector-index-value sequence at a time against the chain.
            std::lock_guard<std::recursive_mutex> lock(m_lutFilter->Lock());
            // Channel and index are selected before the value is read, because GetLUTValue takes
            // no arguments and depends on both. The lock is released after each row, so other
            // users of the filter can get in between rows.
            for (uint32_t j = 0; j < m_channelCount; ++j) {
                m_lutFilter->SetLUTChannel(QString::fromStdString(m_channelNames[j]));
                m_lutFilter->SetLUTIndex(i);
                values[j] = m_lutFilter->GetLUTValue();
            }
        }
        AppendRow(values);
    }
    return true;
}

bool CPopulateLUT::FillGenerated()
{
    for (uint32_t i = 0; i < m_lutSize; ++i) {
        if (IsTerminated())
            return false;
        // With 256 entries, "Ascending" runs from 0 to 255 and "Descending" from 255 to 0. Any
        // other mode gives a table of zeros.
        uint32_t value = 0;
        if (m_generateMode == QLatin1String("Ascending"))
            value = i;
        else if (m_generateMode == QLatin1String("Descending"))
            value = m_lutSize - 1 - i;
        AppendRow(std::vector<uint32_t>(m_channelCount, value));
    }
    UpdateCameraData();
    return true;
}

bool CPopulateLUT::FillFromCamera()
{
    if (QStandardItem* header = m_newModel->horizontalHeaderItem(0))
        header->setText(QStringLiteral("Luminance"));
    // Prefers one block read over selecting entries singly. The buffer keeps the device's byte
    // order and only the displayed value is swapped. Rows are added even when the read fails, with
    // the result recorded in m_cameraDataValid.
    if (m_device.IsAvailable("LUTValueAll")) {
        m_cameraDataValid = ReadCameraArea();
        const size_t rows = std::min<size_t>(m_lutSize, m_cameraData.size());
        for (size_t i = 0; i < rows; ++i)
            AppendRow({SwapBytes(m_cameraData[i])});
        return m_cameraDataValid;
    }
    const auto index = m_device.GetNode("LUTIndex");
    const auto value = m_device.GetNode("LUTValue");
    bool allRead = true;
    for (uint32_t i = 0; i < m_lutSize; ++i) {
        if (IsTerminated())
            return false;
        int64_t entry = 0;
        // A failed entry does not stop the loop. allRead stands last in the chain so that later
        // entries are still tried after a failure, and it can never turn true again. If the index
        // cannot be set, the row shows 0.
        allRead = index.SetIntegerNodeValue(i) && value.GetIntegerNodeValue(entry) && allRead;
        AppendRow({static_cast<uint32_t>(entry)});
    }
    m_cameraDataValid = allRead;
    return allRead;
}

// The whole table as one memory area: GigE Vision in 536-byte pieces at the
// 32-bit address, USB3 Vision in pieces of at most 65532 bytes at the full
// 64-bit address. Any failed piece marks the data invalid.
bool CPopulateLUT::ReadCameraArea()
{
    auto* bytes = reinterpret_cast<uint8_t*>(m_cameraData.data());
    // Capped at the buffer's own size, so a larger announced area cannot write past its end. An
    // empty buffer gives size 0, which the transfer reports as failure.
    const uint32_t size = std::min<uint64_t>(m_cameraDataSize, m_cameraData.size() * 4ull);
    return TransferCameraArea(m_device, bytes, size, false);
}

// Walks the area in either direction: bytes is the source when write is true and the destination
// otherwise. The first failed piece ends the loop, and pieces already transferred stay as they
// are.
bool CPopulateLUT::TransferCameraArea(const IDevice& device, uint8_t* bytes, uint32_t size, bool write)
{
    uint64_t address = 0;
    if (!device.GetNode("LUTValueAll").GetRegisterNodeAddress(address))
        return false;
    const bool u3v = device.GetDeviceType() == ovra_DEVICE_TYPE_U3V;
    const uint32_t pieceLimit = u3v ? kU3VPiece : kGigEPiece;
    bool ok = size != 0;
    for (uint32_t offset = 0; offset < size && ok;) {
        // The last piece is just the remainder: 4096 bytes in pieces of 536 make seven full ones
        // and a final 344. Both limits fit the 16-bit length.
        const auto piece = static_cast<uint16_t>(std::min(pieceLimit, size - offset));
        if (u3v)
            ok = write ? device.SetMemoryU3V(address + offset, piece, bytes + offset, nullptr, 0.0, 1)
                       : device.GetMemoryU3V(address + offset, piece, bytes + offset, nullptr, 0.0, 1);
        else
            ok = write
                     ? device.SetMemory(static_cast<uint32_t>(address + offset), piece, bytes + offset, nullptr, 0.0, 1)
                     : device.GetMemory(static_cast<uint32_t>(address + offset), piece, bytes + offset, nullptr, 0.0,
                                        1);
        offset += piece;
    }
    return ok;
}

void CPopulateLUT::PresizeModel()
{
    m_newModel->setRowCount(static_cast<int>(m_lutSize));
    for (int column = 0; column < m_newModel->columnCount(); ++column)
        for (int row = 0; row < m_newModel->rowCount(); ++row)
            m_newModel->setItem(row, column, new QStandardItem(QStringLiteral("0")));
}

// Replacing an item makes the model delete the previous one, so when an index occurs twice for a
// channel the last value wins. The row must already exist, which PresizeModel and the caller's
// index check ensure.
void CPopulateLUT::SetCell(int row, int column, uint32_t value)
{
    // A further column (a "Green" channel in a mono table) starts as zeros.
    while (m_newModel->columnCount() <= column) {
        const int added = m_newModel->columnCount();
        m_newModel->insertColumn(added);
        for (int r = 0; r < m_newModel->rowCount(); ++r)
            m_newModel->setItem(r, added, new QStandardItem(QStringLiteral("0")));
    }
    m_newModel->setItem(row, column, new QStandardItem(QString::number(value)));
}

// Every row exists from the start (a short file leaves zeros, never empty
// cells); entries outside the table are ignored; the run ends at the end of
// the document or at its first error, keeping what was read.
bool CPopulateLUT::FillFromFile()
{
    PresizeModel();
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        m_fileError = file.errorString();
        return false;
    }
    QXmlStreamReader reader(&file);
    const bool complete = ReadFileEntries(reader);
    if (reader.hasError())
        m_fileError = reader.errorString();
    // Returning before UpdateCameraData keeps a partly read file out of m_cameraData, though the
    // model still shows the entries read so far.
    if (!complete || !m_fileError.isEmpty())
        return false;
    UpdateCameraData();
    return true;
}

bool CPopulateLUT::ReadFileEntries(QXmlStreamReader& reader)
{
    // The column holds until the next element with a channel attribute, so entries ahead of any
    // such element go to the first column.
    int column = 0;
    while (!reader.atEnd()) {
        if (IsTerminated())
            return false;
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (attributes.hasAttribute(QLatin1String("channel"))) {
            column = ColumnOfChannel(attributes.value(QLatin1String("channel")));
            continue;
        }
        if (!attributes.hasAttribute(QLatin1String("index")))
            continue;
        bool ok = false;
        const qulonglong index = attributes.value(QLatin1String("index")).toULongLong(&ok);
        if (!ok || index >= m_lutSize)
            continue;
        const qulonglong value = attributes.value(QLatin1String("value")).toULongLong(&ok);
        // Values are limited to the highest index: in a 256-entry table 300 becomes 255. A missing
        // or unreadable value counts as 0. The subtraction cannot wrap, since a table of size 0
        // has every index skipped above.
        const uint32_t clamped = !ok ? 0 : static_cast<uint32_t>(std::min<qulonglong>(value, m_lutSize - 1));
        SetCell(static_cast<int>(index), column, clamped);
    }
    return !reader.hasError();
}

// Carries the first column back into the device-order buffer, for camera tables only. The valid
// flag is set after the last entry, so an interrupted pass does not set it.
void CPopulateLUT::UpdateCameraData()
{
    if (!m_cameraLut)
        return;
    const size_t rows = std::min<size_t>(m_lutSize, m_cameraData.size());
    for (size_t i = 0; i < rows; ++i) {
        if (IsTerminated())
            return;
        const QStandardItem* item = m_newModel->item(static_cast<int>(i), 0);
        const uint32_t value = item ? item->text().toUInt() : 0;
        m_cameraData[i] = SwapBytes(value);
    }
    m_cameraDataValid = true;
}

// Frees what the object still owns. A finished model is left alone, because the view has taken it
// over; an unfinished one is deleted here. Pointers are nulled so that a second call, such as the
// destructor's after a stopped run, does no harm.
void CPopulateLUT::CleanUp()
{
    bool terminated = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        terminated = m_terminated && !m_modelReady;
    }
    if (terminated || (!m_modelReady && m_newModel)) {
        delete m_newModel;
        m_newModel = nullptr;
    }
    m_cameraData.clear();
    m_cameraDataValid = false;
    delete m_oldModel;
    m_oldModel = nullptr;
}

} // namespace ovra
