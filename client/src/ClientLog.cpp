// The Log dock: library log events and dropped USB3 Vision cameras as rows,
// the newest on top.
#include "COpticoreClientBase.h"

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>

#include <ctime>

namespace ovra {

namespace {

// ctime's text without its newline.
QString TimeText(std::time_t timestamp)
{
    char buffer[64] = {};
    if (!ctime_r(&timestamp, buffer))
        return QString();
    QString text = QString::fromLocal8Bit(buffer);
    while (text.endsWith('\n'))
        text.chop(1);
    return text;
}

QString TypeText(int type)
{
    switch (type) {
    case ovra_LOG_TYPE_INFO: return "INFO";
    case ovra_LOG_TYPE_WARNING: return "WARNING";
    case ovra_LOG_TYPE_ERROR: return "ERROR";
    default: return QString::number(type);
    }
}

QString PriorityText(int priority)
{
    switch (priority) {
    case ovra_LOG_PRIORITY_LOW: return "LOW";
    case ovra_LOG_PRIORITY_NORMAL: return "NORMAL";
    case ovra_LOG_PRIORITY_HIGH: return "HIGH";
    default: return QString::number(priority);
    }
}

constexpr int kMessageColumn = 4;

// A row refers to its record by position: records are only appended. The
// message's whole text is its tooltip as well.
QTreeWidgetItem* LogRow(const QStringList& texts, size_t record)
{
    auto* row = new TTreeWidgetItem<size_t>(texts, record);
    row->setToolTip(kMessageColumn, texts.value(kMessageColumn));
    return row;
}

// Row heights for wrapped messages: the view asks its delegate for a row's
// height without the column's width, which the wrap needs.
class CLogRowDelegate : public QStyledItemDelegate
{
public:
    explicit CLogRowDelegate(QTreeView* tree) : QStyledItemDelegate(tree), m_tree(tree) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem sized(option);
        if (index.column() == kMessageColumn)
            sized.rect = QRect(0, 0, m_tree->header()->sectionSize(kMessageColumn), 1 << 16);
        return QStyledItemDelegate::sizeHint(sized, index);
    }

private:
    QTreeView* m_tree;
};

} // namespace

// The message takes the width the other columns leave and wraps there, so
// a long message reads whole in a narrow dock instead of running past its
// edge; rows take the height their message needs.
void COpticoreClientBase::SetUpLogColumns()
{
    QHeaderView* header = logTree->header();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(kMessageColumn, QHeaderView::Stretch);
    logTree->setWordWrap(true);
    logTree->setUniformRowHeights(false);
    logTree->setTextElideMode(Qt::ElideNone);
    logTree->setItemDelegate(new CLogRowDelegate(logTree));
    // Rows keep the heights of the width they were laid out at: a new width
    // lays them out again, once the resizes of one pass are in.
    connect(header, &QHeaderView::sectionResized, logTree, [this](int logical) {
        if (logical != kMessageColumn || logRelayoutPending)
            return;
        logRelayoutPending = true;
        QTimer::singleShot(0, logTree, [this] {
            logRelayoutPending = false;
            logTree->doItemsLayout();
        });
    });
}

void COpticoreClientBase::OnLog(ovra::IDevice device, ovra::EventMessage eMessage)
{
    if (!device.GetHandle())
        return;
    logMessages.push_back(eMessage);
    const QStringList texts = {TimeText(eMessage.timestamp), QString::fromStdString(device.GetSerialNumber()).toUpper(),
                               TypeText(eMessage.type), PriorityText(eMessage.priority),
                               QString::fromStdString(eMessage.text)};
    logTree->insertTopLevelItem(0, LogRow(texts, logMessages.size() - 1));
    // The first error after a camera was lost is why it was lost.
    const auto lost = lostCameras.find(device.GetSerialNumber());
    if (lost != lostCameras.end() && lost->second.isEmpty() && eMessage.type == ovra_LOG_TYPE_ERROR)
        MarkLost(lost->first, QString::fromStdString(eMessage.text));
}

void COpticoreClientBase::AddLogRow(const EventMessage& message, const QStringList& texts)
{
    logMessages.push_back(message);
    logTree->insertTopLevelItem(0, LogRow(texts, logMessages.size() - 1));
}

void COpticoreClientBase::LogViewerError(const QString& source, const QString& text)
{
    EventMessage message;
    message.priority = ovra_LOG_PRIORITY_NORMAL;
    message.timestamp = std::time(nullptr);
    message.type = ovra_LOG_TYPE_ERROR;
    message.text = text.toStdString();
    AddLogRow(message,
              {TimeText(message.timestamp), source, TypeText(message.type), PriorityText(message.priority), text});
}

void COpticoreClientBase::OnU3VDeviceDropped(ovra::IDevice device, ovra::EventMessage eMessage)
{
    const QString serial = QString::fromStdString(eMessage.text);
    AddLogRow(eMessage, {TimeText(eMessage.timestamp), serial, "ERROR", "NORMAL",
                         "U3V device with serial number " + serial + " dropped connection."});
    DroppedU3VDevice(device, eMessage.text);
    OnFindAllDevices();
}

} // namespace ovra
