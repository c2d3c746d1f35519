// The Log dock: library log events and dropped USB3 Vision cameras as rows,
// the newest on top.
#include "COpticoreClientBase.h"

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

} // namespace

// A row refers to its record by position: records are only appended.
void COpticoreClientBase::OnLog(ovra::IDevice device, ovra::EventMessage eMessage)
{
    if (!device.GetHandle())
        return;
    logMessages.push_back(eMessage);
    const QStringList texts = {TimeText(eMessage.timestamp), QString::fromStdString(device.GetSerialNumber()).toUpper(),
                               TypeText(eMessage.type), PriorityText(eMessage.priority),
                               QString::fromStdString(eMessage.text)};
    logTree->insertTopLevelItem(0, new TTreeWidgetItem<size_t>(texts, logMessages.size() - 1));
    // The first error after a camera was lost is why it was lost.
    const auto lost = lostCameras.find(device.GetSerialNumber());
    if (lost != lostCameras.end() && lost->second.isEmpty() && eMessage.type == ovra_LOG_TYPE_ERROR)
        MarkLost(lost->first, QString::fromStdString(eMessage.text));
}

void COpticoreClientBase::AddLogRow(const EventMessage& message, const QStringList& texts)
{
    logMessages.push_back(message);
    logTree->insertTopLevelItem(0, new TTreeWidgetItem<size_t>(texts, logMessages.size() - 1));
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
