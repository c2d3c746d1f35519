/*
 * Writes a table model out as XML through QXmlStreamWriter. SaveLutFile walks the model column by
 * column and takes each column's label from ChannelName, so the file keeps the model's order.
 */
#include "LutFile.h"

#include <QSaveFile>
#include <QStandardItemModel>
#include <QXmlStreamWriter>

namespace ovra {

namespace {

QString ChannelName(ELutFileKind kind, bool mono, int column)
{
    // Tested before mono, so a camera table gets this label whatever mono says.
    if (kind == ELutFileKind::Camera)
        return QStringLiteral("Luminance");
    if (mono)
        return QStringLiteral("Grayscale");
    static const char* const kColours[3] = {"Red", "Green", "Blue"};
    // The remainder keeps the index inside the array: column 3 would be Red again.
    return QString::fromLatin1(kColours[column % 3]);
}

} // namespace

bool SaveLutFile(const QStandardItemModel& model, const QString& path, ELutFileKind kind, bool mono)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so an earlier
    // return leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QXmlStreamWriter writer(&file);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("values"));
    const QString entry = kind == ELutFileKind::Camera ? QStringLiteral("LUT-CAM") : QStringLiteral("LUT");
    for (int column = 0; column < model.columnCount(); ++column) {
        writer.writeStartElement(QStringLiteral("color"));
        writer.writeAttribute(QStringLiteral("channel"), ChannelName(kind, mono, column));
        for (int row = 0; row < model.rowCount(); ++row) {
            const QStandardItem* item = model.item(row, column);
            writer.writeEmptyElement(entry);
            writer.writeAttribute(QStringLiteral("index"), QString::number(row));
            // A cell that was never set has no item; writing 0 keeps the row indices without gaps.
            writer.writeAttribute(QStringLiteral("value"), item ? item->text() : QStringLiteral("0"));
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return !writer.hasError() && file.commit();
}

} // namespace ovra
